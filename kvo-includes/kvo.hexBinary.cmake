kvo_module(kvo.hexBinary SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.hexBinary.cpp)
