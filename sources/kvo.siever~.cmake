kvo_bundle(kvo.siever~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.siever~.cpp MODULES kvo_xrandom)
