kvo_bundle(kvo.markupstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.markupstore.cpp
           MODULES kvo_markupdoc_jxmlfile_deferred kvo_markupdoc_jxmlfile kvo_pathname kvo.hexBinary)
