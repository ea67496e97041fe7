kvo_bundle(kvo.binflip~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binflip~.cpp)
