kvo_module(kvo_boxbind SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.boxbind.cpp)
