kvo_module(kvo_markupdoc_jxmlstash SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jxml-stash.cpp
           MODULES kvo_markupdoc_jxmlfile)
