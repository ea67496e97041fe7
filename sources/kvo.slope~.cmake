kvo_bundle(kvo.slope~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.slope~.cpp)
