kvo_module(kvo_jxmlstash SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jxml-stash.cpp MODULES kvo_jxmlfile kvo_pathname)
