kvo_bundle(kvo.proseview SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.proseview.cpp
           MODULES kvo_textwindow kvo_joffscreen kvo_jattributes kvo_pathname)
