kvo_bundle(kvo.popnotice SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.popnotice.cpp)
