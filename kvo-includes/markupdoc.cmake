# The XML document layer of the file objects keeps its modules in a folder of its own.
file(GLOB KVO_MARKUPDOC_FRAGMENTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/markupdoc/*.cmake)
list(SORT KVO_MARKUPDOC_FRAGMENTS)
foreach(f ${KVO_MARKUPDOC_FRAGMENTS})
  include(${f})
endforeach()
