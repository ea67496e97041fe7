kvo_bundle(kvo.notesheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.notesheet.cpp
           MODULES kvo_boxbind kvo_musicscore kvo_scorebox kvo_boxframe)
