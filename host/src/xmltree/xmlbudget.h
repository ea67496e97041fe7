// What entity references may bring into one read, and what each thing they bring in costs: the one place the
// readers (xmlread.cpp) and the parser's hooks (xmlhooks.cpp) take a charge from.
#ifndef KVO_XMLTREE_XMLBUDGET_H
#define KVO_XMLTREE_XMLBUDGET_H

#include <algorithm>
#include <cstddef>

#include "xmlnode.h"

namespace xmltree {

// A small file whose entity is used thousands of times would otherwise become gigabytes. The budget measures
// amplification: what the entities bring in against what the file holds, both measured alike, text by its bytes
// and every node (element, text, comment, instruction, CDATA section) by the size of the host's node record. A
// read may bring in the larger of a fixed amount and eight times what the file holds: a long file whose
// references stand for a few times their size reads like any long file, while one whose entities multiply stops
// at the fixed amount, early and in little memory.
const size_t ENTITY_FLOOR = 4u << 20;
const size_t ENTITY_AMPLIFICATION = 8;
const size_t NODE_COST = sizeof(t_xmltree_node);
inline size_t entity_text_allowed(size_t file_holds)
{
    return std::max(ENTITY_FLOOR, ENTITY_AMPLIFICATION * file_holds);
}

// What a node costs: its record and the text it holds, an element's being the values of its attributes (its
// namespace declarations among them). Text that joins a text already there costs what the node grew by.
inline size_t node_cost(const t_xmltree_node &n)
{
    size_t text = n.data.size();
    for (const auto &a : n.attrs)
        text += a.second.size();
    return NODE_COST + text;
}

// What entity references may still bring in. Every reference costs a byte too, so references to empty
// entities can't make the read run long either; text an entity brings into an attribute value costs its bytes,
// a node its node_cost, and every reference to a parameter entity (which the parser reads as declarations) a
// node record and the entity's text.
// Each charge answers whether the budget still holds; once over, it stays over.
struct EntityBudget {
    size_t left;
    bool over = false;

    // A node, or what a node grew by since it cost `had`.
    bool charge_node(const t_xmltree_node &n, size_t had = 0) { return charge(node_cost(n) - had); }
    bool charge_reference() { return charge(1); }
    bool charge_value_text(size_t bytes) { return charge(bytes); }
    bool charge_declarations(size_t text) { return charge(NODE_COST + text); }

private:
    bool charge(size_t n)
    {
        if (over || n > left)
            over = true;
        else
            left -= n;
        return !over;
    }
};

} // namespace xmltree

#endif
