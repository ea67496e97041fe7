kvo_bundle(kvo.mastergain SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.mastergain.cpp)
