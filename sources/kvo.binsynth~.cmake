kvo_bundle(kvo.binsynth~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.binsynth~.cpp)
