kvo_module(kvo_resourceowner SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.resourceowner.cpp MODULES kvo_xmldocfile)
kvo_module(kvo_resourceowner_stash SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.resourceowner.stash.cpp
           MODULES kvo_resourceowner kvo_jxmlstash)
