kvo_module(kvo_joffscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.joffscreen.cpp MODULES kvo_jsurface)
