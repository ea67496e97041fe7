# Helpers that declare shared modules and plug-in bundles.

# kvo_module(<name> SOURCES ... [LIBS ...]): a static, position-independent module with hidden visibility,
# linked into every bundle that uses it, so each bundle keeps its own copy of the module's file-level state.
function(kvo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;MODULES" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/kvo-includes)
  target_link_libraries(${name} PUBLIC kvohost ${M_LIBS} ${M_MODULES})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY KVO_MODULES ${name})
endfunction()

# kvo_bundle(<class> SOURCES ... [MODULES ...] [LIBS ...] [RESOURCES ...]): the plug-in bundle
# <class>.bundle/<class>.so with its Resources folder. Only the entry is exported.
function(kvo_bundle class)
  cmake_parse_arguments(B "" "" "SOURCES;MODULES;LIBS;RESOURCES" ${ARGN})
  string(REPLACE "~" "_tilde" target "bundle_${class}")
  add_library(${target} MODULE ${B_SOURCES})
  set(dir ${KVO_BUNDLE_DIR}/${class}.bundle)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${class} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE kvohost ${B_MODULES} ${B_LIBS})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  file(MAKE_DIRECTORY ${dir}/Resources)
  foreach(res ${B_RESOURCES})
    get_filename_component(fname ${res} NAME)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${res} ${dir}/Resources/${fname})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KVO_BUNDLES ${target})
endfunction()
