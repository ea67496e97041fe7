kvo_module(kvo_drawlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.drawlist.cpp)
