kvo_module(kvo_print SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.print.cpp)
