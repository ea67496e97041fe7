kvo_bundle(kvo.echofeeder~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.echofeeder~.cpp MODULES kvo_spectral)
