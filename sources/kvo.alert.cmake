kvo_bundle(kvo.alert SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.alert.cpp MODULES kvo_beeps)
