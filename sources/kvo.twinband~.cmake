kvo_bundle(kvo.twinband~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.twinband~.cpp)
