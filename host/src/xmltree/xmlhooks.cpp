// The parts of reading a file that reach past libxml2's SAX interface (xmlhooks.h), each with the libxml2 2.9.14
// internals it leans on named where it is used.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "xmlhooks.h"

using namespace xmltree;

namespace {

// ---------- libxml2's own parse ----------

// What one parse into libxml2's tree keeps beside the parser: the read's entity budget, and the entities that
// stand in for references no declaration names (on_entity), one a name.
struct TreeParse {
    EntityBudget *budget;
    std::unordered_map<const xmlChar *, xmlEntity> unnamed;
};

// libxml2 2.9.14 counts the entities it meets (ctxt->nbentities). Reading a document type declaration, once
// it has met more than 10,000, and more than ten for each byte read so far (the bytes taken from every open
// input: consumed plus cur - base), xmlParserEntityCheck in parser.c marks the parse ended without halting it;
// the next parameter entity reference then never ends (xmlSkipBlankChars no longer moves past its "%"). The
// read stops first: libxml2 would refuse such a file anyway.
bool parser_would_hang(xmlParserCtxtPtr ctxt)
{
    if (ctxt->nbentities < 10000)
        return false;
    unsigned long read = 0;
    for (int i = 0; i < ctxt->inputNr; i++)
        read += ctxt->inputTab[i]->consumed + (unsigned long)(ctxt->inputTab[i]->cur - ctxt->inputTab[i]->base);
    return ctxt->nbentities >= 10 * read;
}

// A reference to a parameter entity in the document type declaration, about to be read as declarations (or
// into an entity's value): charged to the read's budget before the parser reads it, so an internal subset
// whose parameter entities multiply is refused within the budget, the parser stopped.
xmlEntityPtr on_parameter_entity(void *ctx, const xmlChar *name)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    EntityBudget &budget = *((TreeParse *)ctxt->_private)->budget;
    xmlEntityPtr ent = xmlSAX2GetParameterEntity(ctx, name);
    if (!ent)
        return nullptr;
    if (!budget.charge_declarations((size_t)std::max(ent->length, 0)) || parser_would_hang(ctxt)) {
        budget.over = true;
        xmlStopParser(ctxt);
        return nullptr;
    }
    return ent;
}

// libxml2 2.9.14 drops a reference to an entity no declaration names from an attribute value, where the file
// still reads because an external DTD may declare it, and hands it as content to the element's parent, or to
// nothing on the document's element (xmlParseEntityRef, xmlParseAttValueComplex, xmlSAX2Reference). There an
// entity that stands for nothing answers the parser's lookup instead, so the value keeps "&name;" where it
// stood, as it keeps a reference to a declared entity, and the value's nodes hold the reference. Only where
// libxml2 itself reads past the reference: an attribute value outside the declarations, in a document that is
// not standalone and has an external subset or parameter entities (an entity's content is parsed by a parser
// of its own, which has neither, and refuses it as before).
xmlEntityPtr on_entity(void *ctx, const xmlChar *name)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    xmlEntityPtr ent = xmlSAX2GetEntity(ctx, name);
    if (ent || ctxt->instate != XML_PARSER_ATTRIBUTE_VALUE || ctxt->inSubset || ctxt->standalone == 1 ||
        (!ctxt->hasExternalSubset && !ctxt->hasPErefs))
        return ent;
    const xmlChar *key = xmlDictLookup(ctxt->dict, name, -1);
    if (!key)
        return nullptr;
    auto made = ((TreeParse *)ctxt->_private)->unnamed.try_emplace(key);
    xmlEntity &e = made.first->second;
    if (made.second) {
        memset(&e, 0, sizeof e);
        e.type = XML_ENTITY_DECL;
        e.etype = XML_INTERNAL_GENERAL_ENTITY;
        e.name = key;
    }
    return &e;
}

// libxml2 2.9.14 adds each attribute of an element at the end of its list by walking the list from its start
// (xmlSAX2AttributeNs, xmlNewNsPropEatName), so an element of n attributes costs n * n / 2 steps: minutes for
// one of 100,000. An element of many attributes is therefore made without them, and its attributes are made
// a few at a time on a stand-in of the same name, the element's child for the call, whose short list is moved
// to the end of the element's. libxml2 still makes every attribute (its value's nodes, namespace, ID and
// reference entries) as it would on the element itself: the stand-in has the element's name and namespace and
// no declarations of its own, so every lookup from it answers what one from the element answers. The stand-in
// may stand one below the deepest element the parser allows (nodePush in parser.c refuses it unless the
// parse is XML_PARSE_HUGE), so the option is on for its making only.
const int ATTRIBUTES_AT_ONCE = 32;

void make_element(xmlParserCtxtPtr ctxt, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri,
                  int nb_namespaces, const xmlChar **namespaces, int nb_attributes, int nb_defaulted,
                  const xmlChar **attributes)
{
    // Those a DTD defaults come last, and count only when the parse asks for them (xmlSAX2StartElementNs).
    const int count =
        nb_defaulted && !(ctxt->loadsubset & XML_COMPLETE_ATTRS) ? nb_attributes - nb_defaulted : nb_attributes;
    if (count <= ATTRIBUTES_AT_ONCE) {
        xmlSAX2StartElementNs(ctxt, local, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                              attributes);
        return;
    }
    xmlNodePtr parent = ctxt->node;
    xmlSAX2StartElementNs(ctxt, local, prefix, uri, nb_namespaces, namespaces, 0, 0, nullptr);
    xmlNodePtr el = ctxt->node;
    if (!el || el == parent)
        return;
    xmlAttrPtr last = nullptr;
    for (int i = 0; i < count && !ctxt->disableSAX; i += ATTRIBUTES_AT_ONCE) {
        const int options = ctxt->options;
        ctxt->options |= XML_PARSE_HUGE;
        xmlSAX2StartElementNs(ctxt, local, prefix, uri, 0, nullptr, std::min(ATTRIBUTES_AT_ONCE, count - i), 0,
                              attributes + 5 * i);
        ctxt->options = options;
        xmlNodePtr some = ctxt->node;
        if (!some || some == el)
            return;
        nodePop(ctxt);
        xmlUnlinkNode(some);
        for (xmlAttrPtr a = some->properties; a; a = a->next) {
            a->parent = el;
            if (!a->next) {
                if (last) {
                    last->next = some->properties;
                    some->properties->prev = last;
                } else {
                    el->properties = some->properties;
                }
                last = a;
                break;
            }
        }
        some->properties = nullptr;
        xmlFreeNode(some);
    }
}

void on_element(void *ctx, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri, int nb_namespaces,
                const xmlChar **namespaces, int nb_attributes, int nb_defaulted, const xmlChar **attributes)
{
    make_element((xmlParserCtxtPtr)ctx, local, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                 nb_defaulted, attributes);
}

// libxml2 2.9.14 parses an internal entity's content apart from the place of its first reference: a parser
// of its own, under a stand-in root, is handed the namespaces in force there but its tree holds none of
// their declarations. An element of the entity in a namespace declared only around the reference gets a
// made-up declaration with no value (xmlns="" or xmlns:p="") and loses its prefix, and so do its prefixed
// attributes (xmlSAX2StartElementNs, xmlSAX2AttributeNs). They keep their names as written instead, as
// libxml2 names an element whose prefix is declared nowhere, and the made-up declarations go: written where a
// reference stands, the names take the namespaces of that place, as a namespace reader reads the file.
void on_tree_element(void *ctx, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri,
                     int nb_namespaces, const xmlChar **namespaces, int nb_attributes, int nb_defaulted,
                     const xmlChar **attributes)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    xmlNodePtr parent = ctxt->node;
    make_element(ctxt, local, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted, attributes);
    xmlNodePtr el = ctxt->node;
    if (!el || el == parent)
        return;
    if (uri && !el->ns) {
        for (xmlNsPtr *ns = &el->nsDef; *ns; ns = &(*ns)->next)
            if (!(*ns)->href && xmlStrEqual((*ns)->prefix, prefix)) {
                xmlNsPtr made = *ns;
                *ns = made->next;
                made->next = nullptr;
                xmlFreeNs(made);
                break;
            }
        if (const xmlChar *qname = prefix ? xmlDictQLookup(ctxt->dict, prefix, local) : nullptr)
            xmlNodeSetName(el, qname);
    }
    // The element's attributes are the first ones given, in order (those a DTD defaults come last).
    xmlAttrPtr a = el->properties;
    for (int i = 0; i < nb_attributes && a; i++, a = a->next) {
        const xmlChar **at = attributes + 5 * i;
        if (at[1] && at[2] && !a->ns)
            if (const xmlChar *qname = xmlDictQLookup(ctxt->dict, at[1], at[0]))
                xmlNodeSetName((xmlNodePtr)a, qname);
    }
}

// libxml2 2.9.14 leaves out its check of what entities expand to (xmlParserEntityCheck in parser.c) in a parse
// asked to be XML_PARSE_HUGE, which also lifts its limits on one text, name or attribute value; and only the
// parameter entities are charged to the budget here. Entities are declared only in a document type
// declaration, so the option is dropped as one begins (the parser calls internalSubset in xmlParseDocTypeDecl,
// before the declarations): a text without one has no entity to expand and reads with no limit beyond its
// bytes, one with it reads within libxml2's own limits.
void on_doctype(void *ctx, const xmlChar *name, const xmlChar *external_id, const xmlChar *system_id)
{
    ((xmlParserCtxtPtr)ctx)->options &= ~XML_PARSE_HUGE;
    xmlSAX2InternalSubset(ctx, name, external_id, system_id);
}

// ---------- the event reader's node stack ----------

// libxml2 internals relied on (2.9.14): areBlanks() in parser.c, given no document (ctxt->myDoc stays 0, as
// startDocument is the event reader's) and xml:space not "preserve", takes blanks as droppable unless the next
// character is no "<", the element has no children and its end tag follows, or ctxt->node's last child, or else
// its first, is a text node (xmlGetLastChild, xmlNodeIsText: node type only). nodePush()/nodePop() keep
// ctxt->node and refuse a push deeper than xmlParserMaxDepth (256) without XML_PARSE_HUGE, halting the parser.
xmlNode stand_in(xmlElementType type)
{
    xmlNode n;
    memset(&n, 0, sizeof n);
    n.type = type;
    return n;
}
xmlNode text_child = stand_in(XML_TEXT_NODE), other_child = stand_in(XML_ELEMENT_NODE);

} // namespace

xmlDocPtr xmltree::parse_charged(const char *block, int size, const char *name, int options, EntityBudget &budget,
                        bool as_written)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return nullptr;
    TreeParse p{&budget, {}};
    ctxt->_private = &p;
    ctxt->sax->getParameterEntity = on_parameter_entity;
    ctxt->sax->startElementNs = on_element;
    ctxt->sax->internalSubset = on_doctype;
    if (as_written) {
        ctxt->sax->getEntity = on_entity;
        ctxt->sax->startElementNs = on_tree_element;
    }
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, block, size, name, nullptr, options);
    xmlFreeParserCtxt(ctxt);
    // Stopped, the parser may still hand on the document it began.
    if (budget.over) {
        xmlFreeDoc(parsed);
        return nullptr;
    }
    return parsed;
}

// The parser refuses an element below xmlParserMaxDepth others (nodePush in parser.c, 2.9.14), and the
// document's element is one more.
int xmltree::element_depth_allowed() { return (int)xmlParserMaxDepth + 1; }

// The encoding the file declares, taken as libxml2 records it for a document: when the document starts, or
// else the input's own when it ends. This is what xmlSAX2StartDocument and xmlSAX2EndDocument do in 2.9.14
// with ctxt->encoding (the XML declaration's, known by startDocument) and ctxt->inputTab[0]->encoding (the
// one found from a byte order mark or switched to later); newer libxml2 reworks both fields.
const xmlChar *xmltree::declared_encoding(xmlParserCtxtPtr ctxt, bool at_end)
{
    const xmlChar *enc = ctxt->encoding;
    if (!enc && at_end && ctxt->inputNr > 0 && ctxt->inputTab && ctxt->inputTab[0])
        enc = ctxt->inputTab[0]->encoding;
    return enc;
}

bool StandIns::open(xmlParserCtxtPtr ctxt)
{
    nodes_.push_back(stand_in(XML_ELEMENT_NODE));
    if (nodePush(ctxt, &nodes_.back()) >= 0)
        return true;
    nodes_.pop_back();
    return false;
}

void StandIns::close(xmlParserCtxtPtr ctxt)
{
    nodePop(ctxt);
    nodes_.pop_back();
}

void StandIns::child_added(bool text)
{
    xmlNode &s = nodes_.back();
    s.last = text ? &text_child : &other_child;
    if (!s.children)
        s.children = s.last;
}
