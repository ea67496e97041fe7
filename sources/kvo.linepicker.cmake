kvo_bundle(kvo.linepicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.linepicker.cpp MODULES kvo_boxbind kvo_jlist)
