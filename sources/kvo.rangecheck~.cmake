kvo_bundle(kvo.rangecheck~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.rangecheck~.cpp)
