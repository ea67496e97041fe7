kvo_module(kvo_jlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jlist.cpp
           MODULES kvo_jxmlfile kvo_jxmlstash kvo_jattributes kvo_pathname)
