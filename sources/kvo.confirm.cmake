kvo_bundle(kvo.confirm SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.confirm.cpp
           RESOURCES ${CMAKE_SOURCE_DIR}/resources/confirmView.json
           MODULES kvo_beeps)
