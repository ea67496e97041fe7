kvo_bundle(kvo.binmoments~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binmoments~.cpp MODULES kvo_spectral)
