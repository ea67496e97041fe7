kvo_bundle(kvo.likeness~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.likeness~.cpp MODULES kvo_spectral)
