kvo_bundle(kvo.slidefeeder~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.slidefeeder~.cpp MODULES kvo_spectral)
