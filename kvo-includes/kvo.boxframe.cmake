kvo_module(kvo_boxframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.boxframe.cpp MODULES kvo_jattributes)
