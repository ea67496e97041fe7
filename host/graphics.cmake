# Graphics of the host: cairo, pango with fontconfig, libpng and libjpeg; the project's font folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_GFX REQUIRED IMPORTED_TARGET cairo pangocairo pangoft2 fontconfig libpng libjpeg)
target_link_libraries(kvohost PRIVATE PkgConfig::KVO_GFX)
set(KVO_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
target_compile_definitions(kvohost PRIVATE KVO_FONT_DIR="${KVO_FONT_DIR}")
