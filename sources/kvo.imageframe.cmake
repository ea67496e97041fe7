kvo_bundle(kvo.imageframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.imageframe.cpp MODULES kvo_boxbind kvo_picturepane)
