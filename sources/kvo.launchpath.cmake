kvo_bundle(kvo.launchpath SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.launchpath.cpp)
