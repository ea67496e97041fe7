kvo_bundle(kvo.glidebar SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.glidebar.cpp MODULES kvo_picturepane kvo_jscrollbar)
