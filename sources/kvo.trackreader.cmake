kvo_bundle(kvo.trackreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.trackreader.cpp MODULES kvo.midifile)
