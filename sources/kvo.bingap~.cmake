kvo_bundle(kvo.bingap~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.bingap~.cpp MODULES kvo_spectral)
