kvo_bundle(kvo.assetpicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.assetpicker.cpp)
