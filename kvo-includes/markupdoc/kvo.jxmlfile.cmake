kvo_module(kvo_markupdoc_jxmlfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jxmlfile.cpp
           MODULES kvo_pathname kvo.hexBinary kvo_xmldocfile)
