kvo_bundle(kvo.binpick~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binpick~.cpp)
