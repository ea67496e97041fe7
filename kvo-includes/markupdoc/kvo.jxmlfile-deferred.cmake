kvo_module(kvo_markupdoc_jxmlfile_deferred SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jxmlfile-deferred.cpp
           MODULES kvo_markupdoc_jxmlfile kvo_pathname)
