kvo_bundle(kvo.faultmark SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.faultmark.cpp
           MODULES kvo_boxbind kvo_drawpane kvo_jxmlfile kvo_jattributes kvo_boxframe kvo_resourceowner)
