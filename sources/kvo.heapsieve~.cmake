kvo_bundle(kvo.heapsieve~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.heapsieve~.cpp MODULES kvo_spectral)
