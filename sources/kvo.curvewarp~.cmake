kvo_bundle(kvo.curvewarp~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.curvewarp~.cpp MODULES kvo_xrandom)
