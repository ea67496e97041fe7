kvo_module(kvo_beeps SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.beeps.cpp)
