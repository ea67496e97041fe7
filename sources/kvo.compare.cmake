kvo_bundle(kvo.compare SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.compare.cpp)
