kvo_bundle(kvo.imagereel SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.imagereel.cpp MODULES kvo_boxbind kvo_jlist kvo_jsurface)
