// Reading a file's bytes into new nodes of a host XML document (xmlread.cpp).
#ifndef KVO_XMLTREE_XMLREAD_H
#define KVO_XMLTREE_XMLREAD_H

#include <string>
#include <vector>

#include "xmlnode.h"

namespace xmltree {

// What a read made: the document's new top-level nodes, in order and not yet in the document (the caller
// appends or frees them), and the encoding the file declares.
struct Read {
    std::vector<t_xmltree_node *> nodes;
    std::string encoding;
    bool has_encoding = false;
};

// Reads a file the way the host reads every file: straight from the parser's events, or through libxml2's
// tree when it has a document type declaration. Blank text between elements is dropped, nothing is fetched,
// internal entities (parameter entities in the declaration included) are replaced within a budget for the
// whole read (the larger of 4 MB and eight times what the file holds, text and nodes measured alike; see
// xmlbudget.h), and a reference to an entity the read can't replace is kept in its text.
// Answers MAX_ERR_NONE; MAX_ERR_GENERIC for no well-formed XML (or elements an entity nests deeper than a
// file may); MAX_ERR_OUT_OF_MEM when the entities ask for more than the budget. A failed read leaves `out`
// empty. `name` only names the file in libxml2's own records. Blank text stays where xml:space="preserve" is
// in force, and a reference the read can't replace in an attribute value is kept there, as in a text.
t_max_err read_bytes(const char *block, int size, const char *name, t_xmltree_node *doc, Read &out);

// The two ways alone. Of a file without a document type declaration both must make the same nodes, or both
// refuse it alike. read_events answers MAX_ERR_NONE with `doctype` set and nothing read for a file with one.
t_max_err read_events(const char *block, int size, t_xmltree_node *doc, Read &out, bool &doctype);
t_max_err read_tree(const char *block, int size, const char *name, t_xmltree_node *doc, Read &out);

// Frees what a read made and empties it.
void free_nodes(Read &r);

// The text the host writes for what a read made: what xmltree_document_write writes of a document that read
// it (xmltree.cpp). False when libxml2 could not make it.
bool written(const Read &r, std::string &out);

// Everything a read made, as text: each node on a line of its own, indented by its depth, with its kind,
// name, attributes in order, character data (bytes outside printable ASCII escaped) and the references kept
// in a text ("&name;@offset") or in an attribute value ("&name;@attribute:offset"), after the encoding. Two
// reads made the same nodes when their outlines are equal.
std::string outline(const Read &r);

} // namespace xmltree

#endif
