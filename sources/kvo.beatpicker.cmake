kvo_bundle(kvo.beatpicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.beatpicker.cpp MODULES kvo_boxbind kvo_jlist)
