// The host XML tree's node record, shared by the tree's operations (xmltree.cpp) and the file readers
// (xmlread.cpp). Callers of the host hold t_xmltree_node handles only; the readers' test looks inside.
#ifndef KVO_XMLTREE_XMLNODE_H
#define KVO_XMLTREE_XMLNODE_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvo/xmltree.h"

namespace xmltree {

// DOCTYPE: a document type declaration read from a file, kept as libxml2 writes it (name: its root name).
enum Kind { DOCUMENT, ELEMENT, TEXT, CDATA, COMMENT, PI, DOCTYPE };

struct NodeBlocks;

// A reference to an entity the read could not replace (one that only an external DTD declares, or an external
// entity), where it stood: at a byte offset of a text's data, or of the value of an element's attribute.
struct Ref {
    size_t at;
    t_symbol *entity;
    t_symbol *attr; // the attribute whose value holds it; none in a text
    Ref(size_t offset, t_symbol *name, t_symbol *attribute = nullptr) : at(offset), entity(name), attr(attribute) {}
};

} // namespace xmltree

struct _xmltree_node {
    xmltree::Kind kind;
    bool header = false;                                    // documents: written with an XML declaration
    t_symbol *name;                                         // tag, PI target; fixed names for the others
    std::string data; // character data, comment, PI or DTD text; a document's declared encoding name
    std::vector<std::pair<t_symbol *, std::string>> attrs;  // elements, in order
    std::vector<t_xmltree_node *> children;
    t_xmltree_node *parent = nullptr;
    t_xmltree_node *doc = nullptr;                          // the document that made it (itself for one)
    // Text or an element read from a file: the references the read could not replace, in order, in the text's
    // data or in the element's attribute values. They add nothing to the data or value, as libxml2's
    // xmlNodeGetContent reads them, and are written back as the references they were; a value set anew holds none.
    std::unique_ptr<std::vector<xmltree::Ref>> refs;
    xmltree::NodeBlocks *blocks = nullptr;                  // the blocks it was cut from, or none
};
static_assert(sizeof(t_xmltree_node) <= 128, "a node stays small");

namespace xmltree {

// The nodes a file read makes, one for every element and every text, are cut from blocks of many rather than
// taken from malloc one by one, and freeing them costs no free each. The blocks go when the last of their
// nodes does and the read that made them is over (the read holds them as one more node).
struct NodeBlocks {
    static const size_t PER_BLOCK = 256;
    std::vector<t_xmltree_node *> blocks;
    size_t used = PER_BLOCK; // nodes cut from the last block
    size_t live = 1;

    void *take()
    {
        if (used == PER_BLOCK) {
            blocks.reserve(blocks.size() + 1);
            blocks.push_back((t_xmltree_node *)::operator new(PER_BLOCK * sizeof(t_xmltree_node)));
            used = 0;
        }
        live++;
        return blocks.back() + used++;
    }
    // Answers whether that was the last hold on the blocks.
    bool release() { return --live == 0; }
    ~NodeBlocks()
    {
        for (t_xmltree_node *b : blocks)
            ::operator delete(b);
    }
};

// A new node of the document (itself for a document), cut from the blocks when given.
t_xmltree_node *make(Kind kind, t_xmltree_node *doc, t_symbol *name, NodeBlocks *from = nullptr);
// Frees the node with everything below it.
void destroy(t_xmltree_node *n);

} // namespace xmltree

#endif
