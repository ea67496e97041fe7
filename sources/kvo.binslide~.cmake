kvo_bundle(kvo.binslide~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binslide~.cpp)
