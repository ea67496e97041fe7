kvo_bundle(kvo.driftdc~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.driftdc~.cpp MODULES kvo_xrandom)
