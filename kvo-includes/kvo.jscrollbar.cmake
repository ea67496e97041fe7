kvo_module(kvo_jscrollbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jscrollbar.cpp)
