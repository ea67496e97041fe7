kvo_module(kvo_drawpane SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.drawpane.cpp
           MODULES kvo_drawlist kvo_joffscreen kvo_jscrollbar kvo_jxmlfile kvo_jsurface)
