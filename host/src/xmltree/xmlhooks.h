// The parts of reading a file that reach past libxml2's SAX interface into its parser (xmlhooks.cpp): the
// handlers put into libxml2's own tree parse, the guard against a parse that would never end, the parser's node
// stack as the event reader fills it, and where the parser keeps the declared encoding. They were checked against
// libxml2 2.9.14 (Debian 12, package 2.9.14+dfsg-1.3~deb12u6, xmlParserVersion "20914") and are what a newer
// libxml2 makes change; tests/host/xmltree_read_test.cpp fails where one behaves otherwise.
#ifndef KVO_XMLTREE_XMLHOOKS_H
#define KVO_XMLTREE_XMLHOOKS_H

#include <deque>

#include <libxml/parser.h>

#include "xmlbudget.h"

namespace xmltree {

// libxml2's tree of a text, each parameter entity its document type declaration reads charged to the budget
// first: 0 with the budget over when they asked for more (the document the stopped parser began is freed), or
// else 0 for no well-formed XML. The host's own tree read (`as_written`) also keeps an entity's names as
// written and an unresolvable reference in its attribute value.
xmlDocPtr parse_charged(const char *block, int size, const char *name, int options, EntityBudget &budget,
                        bool as_written);

// The deepest elements nest in a file the parser reads, the document's element at depth 1.
int element_depth_allowed();

// The encoding the file declares as libxml2 records it for a document: when the document starts, or else (at
// its end) the input's own. 0 for none.
const xmlChar *declared_encoding(xmlParserCtxtPtr ctxt, bool at_end);

// The parser's node stack as the event reader, which builds no libxml2 tree, fills it. Which blank text is
// dropped the parser decides from the element it is filling: whether it has children yet and whether the first
// and the last of them are text. Each open element therefore has a stand-in libxml2 node on the stack whose
// first and last children point at one of two shared nodes, a text and an element, so the parser sees what it
// would see in its own tree (and keeps its own depth limit).
class StandIns {
public:
    // Pushes the stand-in of an element just opened; false when the parser refused it as too deep (it has
    // stopped with an error).
    bool open(xmlParserCtxtPtr ctxt);
    // Pops the innermost element's stand-in.
    void close(xmlParserCtxtPtr ctxt);
    // The innermost element got a child, text or not.
    void child_added(bool text);

private:
    std::deque<xmlNode> nodes_; // a deque, as the parser keeps their addresses
};

} // namespace xmltree

#endif
