kvo_bundle(kvo.bevelkey SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.bevelkey.cpp MODULES kvo_boxbind kvo_jsurface kvo_jxmlfile kvo_resourceowner)
