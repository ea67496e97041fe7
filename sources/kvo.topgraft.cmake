kvo_bundle(kvo.topgraft SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.topgraft.cpp MODULES kvo_jmenu
           RESOURCES ${CMAKE_SOURCE_DIR}/resources/kvo.topgraft.xml)
