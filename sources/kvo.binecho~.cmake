kvo_bundle(kvo.binecho~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binecho~.cpp MODULES kvo_spectral)
