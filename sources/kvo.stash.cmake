kvo_bundle(kvo.stash SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.stash.cpp
           MODULES kvo_jxmlstash kvo_jxmlfile kvo_pathname kvo.hexBinary kvo_resourceowner kvo_resourceowner_stash)
