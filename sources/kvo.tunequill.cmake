file(GLOB KVO_CURSOR_IMAGES ${CMAKE_SOURCE_DIR}/resources/cursors/*.png)
kvo_bundle(kvo.tunequill SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.tunequill.cpp
           MODULES kvo_boxbind kvo_musicscore kvo_scorebox kvo_boxframe kvo_drawpane kvo_jxmlfile kvo_resourceowner
           RESOURCES ${KVO_CURSOR_IMAGES})
