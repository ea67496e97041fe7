kvo_bundle(kvo.forkdump SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.forkdump.cpp
           MODULES kvo_jxmlstash kvo_jxmlfile kvo_pathname kvo.hexBinary kvo_resourceowner_stash)
