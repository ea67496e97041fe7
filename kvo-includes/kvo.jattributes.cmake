kvo_module(kvo_jattributes SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jattributes.cpp)
