find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_JXML_LIBXML2 REQUIRED IMPORTED_TARGET GLOBAL libxml-2.0)
kvo_module(kvo_jxmlfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvo.jxmlfile.cpp LIBS PkgConfig::KVO_JXML_LIBXML2
           MODULES kvo_pathname kvo.hexBinary kvo_xmldocfile)
