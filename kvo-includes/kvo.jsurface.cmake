kvo_module(kvo_jsurface SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jsurface.cpp MODULES kvo_jxmlfile kvo_pathname kvo_print)
