# Graphics of the host: cairo, pango with fontconfig, libpng, zlib (chunk check sums) and libjpeg; the project's
# font folder with the "MusicText" font generated from Debian's lilypond-fonts by fontforge (a module of the
# system interpreter).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_GFX REQUIRED IMPORTED_TARGET cairo pangocairo pangoft2 fontconfig libpng zlib libjpeg)
target_link_libraries(kvohost PRIVATE PkgConfig::KVO_GFX)

set(KVO_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
set(KVO_FONTFORGE_PYTHON /usr/bin/python3 CACHE FILEPATH "Python interpreter with the fontforge module")
target_compile_definitions(kvohost PRIVATE KVO_FONT_DIR="${KVO_FONT_DIR}")
add_custom_command(
  OUTPUT ${KVO_FONT_DIR}/MusicText.otf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KVO_FONT_DIR}
  COMMAND ${KVO_FONTFORGE_PYTHON} ${CMAKE_SOURCE_DIR}/resources/make_musictext.py ${KVO_FONT_DIR}/MusicText.otf
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_musictext.py
  COMMENT "Generating the MusicText font"
  VERBATIM)
add_custom_target(kvo_fonts ALL DEPENDS ${KVO_FONT_DIR}/MusicText.otf)
add_dependencies(kvohost kvo_fonts)
