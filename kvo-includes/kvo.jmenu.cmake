kvo_module(kvo_jmenu SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jmenu.cpp MODULES kvo_jxmlstash kvo_resourceowner_stash)
