// What the tests and the markup document fuzz target hold the host's XML reading and writing to: libxml2's
// own round trip of the same bytes, read with the no-blanks option alone (nothing substituted) and written
// back. The host's written text and libxml2's, both read again by libxml2 with every entity substituted, must
// make the same nodes (xmlcheck.cpp).
#ifndef KVO_XMLTREE_XMLCHECK_H
#define KVO_XMLTREE_XMLCHECK_H

#include <string>

namespace xmltree {

// libxml2's round trip of the bytes (xmlReadMemory with option 256, then xmlDocDumpMemory, as xmlReadFile and
// xmlSaveFile would); false when libxml2 does not read them.
bool libxml2_round_trip(const char *block, int size, std::string &out);

// The nodes libxml2 makes of a written text with every entity substituted, as an outline: each node on a line,
// indented by its depth; elements with their names, namespaces, namespace declarations and attributes;
// adjacent text joined and text of blanks alone left out (the host indents what it writes); CDATA sections,
// comments, instructions, references left unreplaced, the document type declaration as libxml2 writes it.
// An external entity reads as the comment "external" (nothing is fetched). False when libxml2 does not read
// the text. Sets libxml2's external entity loader for the time of the read: for one thread at a time.
bool substituted(const std::string &text, std::string &out);

// Whether libxml2, reading the text with every entity substituted, finds the namespace of every element. It
// reads an entity's content apart from the place of the reference, and for a prefix, or the default
// namespace, declared only around it, it makes up a declaration with no value (written xmlns:p="" or
// xmlns=""): no namespace-well-formed XML, and not the namespaces the file gives. False when libxml2 does not
// read the text. For one thread at a time, as `substituted`.
bool namespaces_found(const std::string &text);

} // namespace xmltree

#endif
