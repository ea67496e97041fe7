kvo_module(kvo_musicscore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-host.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-order.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-pitch.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-commands.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-edit.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-rhythm.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-dump.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-checks.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-tuplet.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-mouse.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-render.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvo.musicscore-paint.cpp
  MODULES kvo_drawlist kvo_joffscreen kvo_jscrollbar kvo_jsurface)
