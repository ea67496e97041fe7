kvo_bundle(kvo.list SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.list.cpp)
