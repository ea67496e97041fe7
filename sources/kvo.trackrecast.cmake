kvo_bundle(kvo.trackrecast SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.trackrecast.cpp MODULES kvo.midifile)
