kvo_bundle(kvo.phrasekit SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.phrasekit.cpp)
