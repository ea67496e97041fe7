kvo_module(kvo_spectral SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.spectral.cpp)
