# The host's XML tree: libxml2 parses files into it and writes it out.
# Its sources come with the rest of host/src; host/src/xmltree/xmlhooks.cpp holds what reaches past libxml2's SAX
# interface into its parser, checked against libxml2 2.9.14.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_XMLTREE_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(kvohost PRIVATE PkgConfig::KVO_XMLTREE_LIBXML2)
