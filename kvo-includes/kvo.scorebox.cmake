kvo_module(kvo_scorebox SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.scorebox.cpp MODULES kvo_musicscore kvo_boxframe)
