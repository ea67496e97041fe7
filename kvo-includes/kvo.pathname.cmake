kvo_module(kvo_pathname SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.pathname.cpp)
