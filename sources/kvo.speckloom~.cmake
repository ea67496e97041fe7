kvo_bundle(kvo.speckloom~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.speckloom~.cpp MODULES kvo_xrandom)
