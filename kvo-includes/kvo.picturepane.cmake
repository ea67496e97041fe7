kvo_module(kvo_picturepane SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.picturepane.cpp MODULES kvo_jsurface kvo_jattributes kvo_resourceowner)
