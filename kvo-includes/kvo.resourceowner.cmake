kvo_module(kvo_resourceowner SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.resourceowner.cpp)
