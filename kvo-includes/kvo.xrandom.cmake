kvo_module(kvo_xrandom SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.xrandom.cpp)
