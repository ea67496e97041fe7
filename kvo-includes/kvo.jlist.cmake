kvo_module(kvo_jlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jlist.cpp ${CMAKE_CURRENT_LIST_DIR}/kvo.jlist-view.cpp
           ${CMAKE_CURRENT_LIST_DIR}/kvo.jlist-files.cpp ${CMAKE_CURRENT_LIST_DIR}/kvo.jlist-box.cpp
           MODULES kvo_boxbind kvo_jxmlfile kvo_jxmlstash kvo_jattributes kvo_pathname kvo_resourceowner kvo_jsurface)
