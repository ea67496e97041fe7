kvo_bundle(kvo.toplingo SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.toplingo.cpp MODULES kvo_jmenu
           RESOURCES ${CMAKE_SOURCE_DIR}/resources/kvo.toplingo.xml)
