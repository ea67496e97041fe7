kvo_module(kvo.midifile SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.midifile.cpp)
