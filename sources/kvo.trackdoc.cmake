kvo_bundle(kvo.trackdoc SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.trackdoc.cpp MODULES kvo.midifile kvo.hexBinary)
