kvo_bundle(kvo.quadpan~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.quadpan~.cpp MODULES kvo_spectral)
