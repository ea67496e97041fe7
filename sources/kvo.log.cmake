kvo_bundle(kvo.log SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.log.cpp MODULES kvo_textwindow kvo_jattributes kvo_pathname)
