kvo_bundle(kvo.specsieve~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.specsieve~.cpp)
