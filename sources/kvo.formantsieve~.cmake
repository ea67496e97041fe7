kvo_bundle(kvo.formantsieve~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.formantsieve~.cpp)
