kvo_module(kvo_xmldocfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.xmldocfile.cpp MODULES kvo_pathname)
