# The host's XML tree: libxml2 parses files into it and writes it out.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_XMLTREE_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(kvohost PRIVATE PkgConfig::KVO_XMLTREE_LIBXML2)
