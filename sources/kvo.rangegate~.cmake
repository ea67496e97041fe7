kvo_bundle(kvo.rangegate~ SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.rangegate~.cpp)
