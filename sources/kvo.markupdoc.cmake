kvo_bundle(kvo.markupdoc SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.markupdoc.cpp
           MODULES kvo_markupdoc_jxmlstash kvo_markupdoc_jxmlfile kvo_pathname kvo.hexBinary kvo_resourceowner)
