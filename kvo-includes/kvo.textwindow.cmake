kvo_module(kvo_textwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.textwindow.cpp MODULES kvo_jattributes)
