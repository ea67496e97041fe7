kvo_bundle(kvo.typefaceid SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.typefaceid.cpp)
