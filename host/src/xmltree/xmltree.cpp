// The host's XML tree. Documents live in a tree of our own nodes; libxml2 only parses files into it and
// writes it out, so a document keeps its address while a file is read into it, and the rules of what a tree
// may hold are checked where nodes are made.
#include <algorithm>
#include <climits>
#include <deque>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libxml/chvalid.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlstring.h>

#include "kvo/files.h"
#include "kvo/xmltree.h"

namespace {

enum Kind { DOCUMENT, ELEMENT, TEXT, CDATA, COMMENT, PI };

} // namespace

namespace {
struct NodeBlocks;
}

struct _xmltree_node {
    Kind kind;
    bool header = false;                                    // documents: written with an XML declaration
    t_symbol *name;                                         // tag, PI target; fixed names for the others
    std::string data;                                       // character data, comment or PI text
    std::vector<std::pair<t_symbol *, std::string>> attrs;  // elements, in order
    std::vector<t_xmltree_node *> children;
    t_xmltree_node *parent = nullptr;
    t_xmltree_node *doc = nullptr;                          // the document that made it (itself for one)
    t_symbol *encoding = nullptr;                           // documents: the declaration's encoding name
    NodeBlocks *blocks = nullptr;                           // the blocks it was cut from, or none
};
static_assert(sizeof(t_xmltree_node) <= 128, "a node stays small");

namespace {

// libxml2 is set up when the host starts and never cleaned up: documents may live until the process ends.
const bool parser_ready = (xmlInitParser(), true);

// Blank text between elements is dropped; nothing is fetched from the network, no DTD is loaded, the parser
// substitutes no entity (internal ones are replaced here, within a budget), and libxml2 prints nothing of its
// own.
const int READ_OPTIONS =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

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

t_xmltree_node *make(Kind kind, t_xmltree_node *doc, t_symbol *name, NodeBlocks *from = nullptr)
{
    t_xmltree_node *n = new (from ? from->take() : ::operator new(sizeof(t_xmltree_node))) t_xmltree_node;
    n->kind = kind;
    n->name = name;
    n->doc = doc ? doc : n;
    n->blocks = from;
    return n;
}

void destroy(t_xmltree_node *n)
{
    for (t_xmltree_node *c : n->children)
        destroy(c);
    NodeBlocks *from = n->blocks;
    n->~t_xmltree_node();
    if (!from)
        ::operator delete(n);
    else if (from->release())
        delete from;
}

bool is_doc(const t_xmltree_node *n) { return n && n->kind == DOCUMENT; }
bool is_element(const t_xmltree_node *n) { return n && n->kind == ELEMENT; }
bool is_char(const t_xmltree_node *n) { return n && (n->kind == TEXT || n->kind == CDATA); }

bool xml_name(const char *s) { return s && *s && xmlValidateName((const xmlChar *)s, 0) == 0; }

// UTF-8 made only of characters XML 1.0 allows.
bool xml_text(const char *s, size_t n)
{
    const unsigned char *p = (const unsigned char *)s;
    while (n > 0) {
        int len = n > INT_MAX ? INT_MAX : (int)n;
        int c = xmlGetUTF8Char(p, &len);
        if (c < 0 || !xmlIsCharQ(c))
            return false;
        p += len;
        n -= (size_t)len;
    }
    return true;
}

bool xml_text(const std::string &s) { return xml_text(s.data(), s.size()); }

bool utf8_encoding(const char *e) { return !xmlStrcasecmp((const xmlChar *)e, (const xmlChar *)"utf-8"); }

std::pair<t_symbol *, std::string> *find_attr(t_xmltree_node *el, t_symbol *name)
{
    for (auto &a : el->attrs)
        if (a.first == name)
            return &a;
    return nullptr;
}

// The elements of that name below n in document order, or n's own character children for "text" and "cdata",
// each handed to visit until it answers nonzero; answers that node.
t_xmltree_node *visit_elements(t_xmltree_node *n, t_symbol *name, t_xmltree_visitor visit, void *data)
{
    for (t_xmltree_node *c : n->children) {
        if (c->kind != ELEMENT)
            continue;
        if (c->name == name && visit(c, data))
            return c;
        if (!c->children.empty())
            if (t_xmltree_node *found = visit_elements(c, name, visit, data))
                return found;
    }
    return nullptr;
}

t_xmltree_node *visit_named(t_xmltree_node *n, t_symbol *name, t_xmltree_visitor visit, void *data)
{
    static t_symbol *s_text = gensym("text"), *s_cdata = gensym("cdata");
    if (name != s_text && name != s_cdata)
        return visit_elements(n, name, visit, data);
    Kind k = name == s_text ? TEXT : CDATA;
    for (t_xmltree_node *c : n->children)
        if (c->kind == k && visit(c, data))
            return c;
    return nullptr;
}

// ---------- from libxml2 ----------

std::string prefixed(xmlNsPtr ns, const xmlChar *name)
{
    std::string s;
    if (ns && ns->prefix)
        s = std::string((const char *)ns->prefix) + ":";
    return s + (const char *)name;
}

// What entity references may bring into one document: a small file whose entity is used thousands of times
// would otherwise become gigabytes of text. The larger of a fixed amount and a small multiple of the file.
const size_t ENTITY_TEXT_FLOOR = 4u << 20;
const size_t ENTITY_TEXT_PER_FILE_BYTE = 4;
size_t entity_text_allowed(size_t file_size)
{
    return std::max(ENTITY_TEXT_FLOOR, ENTITY_TEXT_PER_FILE_BYTE * file_size);
}
// Entities referring to entities deeper than this are taken as a loop.
const int ENTITY_DEPTH = 40;

// The text entity references may still bring in; every reference costs a byte too, so references to empty
// entities can't make the read run long either.
struct EntityBudget {
    size_t left;
    bool over = false;

    bool charge(size_t n)
    {
        if (over || n > left)
            over = true;
        else
            left -= n;
        return !over;
    }
};

void entity_text(xmlNodePtr ref, std::string &out, EntityBudget &budget, int depth);

// The text of a node inside an entity, as libxml2's xmlNodeGetContent reads it: character data, element
// content with entity references replaced, comment and PI texts.
void node_text(xmlNodePtr n, std::string &out, EntityBudget &budget, int depth)
{
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        if (n->content && budget.charge(strlen((const char *)n->content)))
            out += (const char *)n->content;
        return;
    case XML_ENTITY_REF_NODE:
        entity_text(n, out, budget, depth);
        return;
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        for (xmlNodePtr c = n->children; c && !budget.over; c = c->next) {
            if (c->type == XML_ELEMENT_NODE || c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
                c->type == XML_ENTITY_REF_NODE)
                node_text(c, out, budget, depth);
        }
        return;
    default:
        return;
    }
}

void entity_text(xmlNodePtr ref, std::string &out, EntityBudget &budget, int depth)
{
    if (depth >= ENTITY_DEPTH) {
        budget.over = true;
        return;
    }
    if (!budget.charge(1))
        return;
    xmlEntityPtr ent = xmlGetDocEntity(ref->doc, ref->name);
    for (xmlNodePtr c = ent ? ent->children : nullptr; c && !budget.over; c = c->next)
        node_text(c, out, budget, depth + 1);
}

// The text of an attribute value's nodes, entity references replaced within the budget.
std::string list_text(xmlNodePtr first, EntityBudget &budget)
{
    std::string s;
    for (xmlNodePtr c = first; c && !budget.over; c = c->next) {
        if (c->type == XML_TEXT_NODE)
            s += c->content ? (const char *)c->content : "";
        else
            node_text(c, s, budget, 0);
    }
    return s;
}

// A text node's or an attribute's text, entity references replaced within the budget.
std::string content_of(xmlNodePtr n, EntityBudget &budget)
{
    std::string s;
    if (n->type == XML_TEXT_NODE)
        s = n->content ? (const char *)n->content : "";
    else if (n->type == XML_ENTITY_REF_NODE)
        entity_text(n, s, budget, 0);
    else
        s = list_text(n->children, budget);
    return s;
}

// What one read carries: the document the nodes are made for, the entity budget, and the symbols of the names
// met so far. libxml2 keeps each name once in its dictionary, so a name's address stands for its text while
// the parsed document lives, and a name costs one gensym per read rather than one per element.
struct Reader {
    t_xmltree_node *doc;
    EntityBudget budget;
    std::unordered_map<const xmlChar *, t_symbol *> names;

    t_symbol *name(xmlNsPtr ns, const xmlChar *local)
    {
        if (ns && ns->prefix)
            return gensym(prefixed(ns, local).c_str());
        t_symbol *&s = names[local];
        if (!s)
            s = gensym((const char *)local);
        return s;
    }
};

t_xmltree_node *from_xml(xmlNodePtr n, Reader &r)
{
    static t_symbol *s_text = gensym("text"), *s_cdata = gensym("cdata"), *s_comment = gensym("comment");
    t_xmltree_node *t = nullptr;
    switch (n->type) {
    case XML_ELEMENT_NODE:
        t = make(ELEMENT, r.doc, r.name(n->ns, n->name));
        // Namespace declarations are kept as the attributes they were written as.
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
            t->attrs.emplace_back(gensym(ns->prefix ? (std::string("xmlns:") + (const char *)ns->prefix).c_str()
                                                    : "xmlns"),
                                  ns->href ? (const char *)ns->href : "");
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            t->attrs.emplace_back(r.name(a->ns, a->name), content_of((xmlNodePtr)a, r.budget));
        if (n->children != n->last) {
            size_t k = 0;
            for (xmlNodePtr c = n->children; c; c = c->next)
                k++;
            t->children.reserve(k);
        }
        for (xmlNodePtr c = n->children; c && !r.budget.over; c = c->next) {
            t_xmltree_node *k = from_xml(c, r);
            if (!k)
                continue;
            /* Text around an entity reference is one text, as it reads. */
            if (k->kind == TEXT && !t->children.empty() && t->children.back()->kind == TEXT) {
                t->children.back()->data += k->data;
                destroy(k);
                continue;
            }
            k->parent = t;
            t->children.push_back(k);
        }
        break;
    case XML_TEXT_NODE:
    case XML_ENTITY_REF_NODE:
        t = make(TEXT, r.doc, s_text);
        t->data = content_of(n, r.budget);
        break;
    case XML_CDATA_SECTION_NODE:
        t = make(CDATA, r.doc, s_cdata);
        t->data = n->content ? (const char *)n->content : "";
        break;
    case XML_COMMENT_NODE:
        t = make(COMMENT, r.doc, s_comment);
        t->data = n->content ? (const char *)n->content : "";
        break;
    case XML_PI_NODE:
        t = make(PI, r.doc, gensym((const char *)n->name));
        t->data = n->content ? (const char *)n->content : "";
        break;
    default:
        break;
    }
    return t;
}

// A file with a document type declaration, the only kind that declares entities, default attributes or
// element content, is read through libxml2's tree: entity references become text from the entities' parsed
// content, and blank text follows the declarations. Answers the document's new top-level nodes.
t_max_err read_through_tree(const char *block, int size, const char *name, t_xmltree_node *doc,
                            std::vector<t_xmltree_node *> &read, std::string &encoding)
{
    xmlDocPtr parsed = xmlReadMemory(block, size, name, nullptr, READ_OPTIONS);
    if (!parsed)
        return MAX_ERR_GENERIC;
    Reader r{doc, {entity_text_allowed((size_t)size)}, {}};
    for (xmlNodePtr c = parsed->children; c && !r.budget.over; c = c->next)
        if (t_xmltree_node *k = from_xml(c, r))
            read.push_back(k);
    if (parsed->encoding)
        encoding = (const char *)parsed->encoding;
    xmlFreeDoc(parsed);
    return r.budget.over ? MAX_ERR_OUT_OF_MEM : MAX_ERR_NONE;
}

// ---------- from the parser's events ----------

// Any other file is read straight from the parser's events into our nodes, with no libxml2 tree in between.
// Which blank text is dropped the parser decides from the element it is filling: whether it has children yet
// and whether the first and the last of them are text. Each open element therefore has a stand-in libxml2
// node on the parser's node stack whose first and last children point at one of two shared nodes, a text and
// an element, so the parser sees what it would see in its own tree (and keeps its own depth limit).
xmlNode stand_in(xmlElementType type)
{
    xmlNode n;
    memset(&n, 0, sizeof n);
    n.type = type;
    return n;
}
xmlNode text_child = stand_in(XML_TEXT_NODE), other_child = stand_in(XML_ELEMENT_NODE);

struct Events {
    t_xmltree_node *doc;
    std::vector<t_xmltree_node *> &read; // the document's new top-level nodes
    std::vector<t_xmltree_node *> open;  // the elements being filled, innermost last
    std::deque<xmlNode> stand_ins;       // one for each open element; a deque, as the parser keeps their addresses
    std::unordered_map<const xmlChar *, t_symbol *> names; // by the name's address in the parser's dictionary
    EntityBudget budget;
    std::string encoding;
    bool has_encoding = false;
    bool doctype = false;
    bool out_of_memory = false;
    NodeBlocks *blocks = nullptr;

    Events(t_xmltree_node *d, std::vector<t_xmltree_node *> &r, size_t entity_text)
        : doc(d), read(r), budget{entity_text}
    {
    }
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;
    ~Events()
    {
        if (blocks && blocks->release())
            delete blocks;
    }

    t_xmltree_node *node(Kind kind, t_symbol *name)
    {
        if (!blocks)
            blocks = new NodeBlocks;
        return make(kind, doc, name, blocks);
    }

    t_symbol *name(xmlParserCtxtPtr ctxt, const xmlChar *prefix, const xmlChar *local)
    {
        const xmlChar *key = prefix ? xmlDictQLookup(ctxt->dict, prefix, local) : local;
        if (!key)
            return gensym((std::string((const char *)prefix) + ":" + (const char *)local).c_str());
        t_symbol *&s = names[key];
        if (!s)
            s = gensym((const char *)key);
        return s;
    }

    // Appends a node to the element being filled, or to the document outside the root element.
    void add(t_xmltree_node *k)
    {
        std::vector<t_xmltree_node *> &into = open.empty() ? read : open.back()->children;
        try {
            into.push_back(k);
        } catch (...) {
            destroy(k);
            throw;
        }
        if (open.empty())
            return;
        k->parent = open.back();
        xmlNode &s = stand_ins.back();
        s.last = k->kind == TEXT ? &text_child : &other_child;
        if (!s.children)
            s.children = s.last;
    }

    // The last child of the element being filled when it is of that kind: more character data joins it.
    t_xmltree_node *last_of(Kind kind)
    {
        if (open.empty() || open.back()->children.empty())
            return nullptr;
        t_xmltree_node *k = open.back()->children.back();
        return k->kind == kind ? k : nullptr;
    }
};

Events &events_of(void *ctx) { return *(Events *)((xmlParserCtxtPtr)ctx)->_private; }

// The encoding the file declares, taken as libxml2 records it for a document: when the document starts, or
// else the input's own when it ends.
void on_start_document(void *ctx)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    Events &e = events_of(ctx);
    if (ctxt->encoding) {
        e.encoding = (const char *)ctxt->encoding;
        e.has_encoding = true;
    }
}

void on_end_document(void *ctx)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    Events &e = events_of(ctx);
    if (e.has_encoding)
        return;
    const xmlChar *enc = ctxt->encoding;
    if (!enc && ctxt->inputNr > 0 && ctxt->inputTab && ctxt->inputTab[0])
        enc = ctxt->inputTab[0]->encoding;
    if (enc) {
        e.encoding = (const char *)enc;
        e.has_encoding = true;
    }
}

// A document type declaration: this file goes through libxml2's tree.
void on_doctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    events_of(ctx).doctype = true;
    xmlStopParser((xmlParserCtxtPtr)ctx);
}

void on_start_element(void *ctx, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri,
                      int nb_namespaces, const xmlChar **namespaces, int nb_attributes, int nb_defaulted,
                      const xmlChar **attributes)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
    Events &e = events_of(ctx);
    (void)uri;
    t_xmltree_node *el = e.node(ELEMENT, e.name(ctxt, prefix, local));
    e.add(el);
    e.stand_ins.push_back(stand_in(XML_ELEMENT_NODE));
    if (nodePush(ctxt, &e.stand_ins.back()) < 0) {
        // Too deep: the parser has stopped with an error.
        e.stand_ins.pop_back();
        return;
    }
    e.open.push_back(el);
    // Attributes a DTD would default are not added.
    if (nb_defaulted && !(ctxt->loadsubset & XML_COMPLETE_ATTRS))
        nb_attributes -= nb_defaulted;
    if (nb_namespaces + nb_attributes > 0)
        el->attrs.reserve((size_t)(nb_namespaces + nb_attributes));
    // Namespace declarations are kept as the attributes they were written as; one for the prefix "xml" is
    // none (libxml2 makes no declaration of it).
    for (int i = 0; i < nb_namespaces; i++) {
        const xmlChar *pre = namespaces[2 * i], *href = namespaces[2 * i + 1];
        if (pre && xmlStrEqual(pre, (const xmlChar *)"xml"))
            continue;
        el->attrs.emplace_back(gensym(pre ? (std::string("xmlns:") + (const char *)pre).c_str() : "xmlns"),
                               href ? (const char *)href : "");
    }
    for (int i = 0; i < nb_attributes; i++) {
        const xmlChar **a = attributes + 5 * i;
        t_symbol *aname = e.name(ctxt, a[1], a[0]);
        int n = (int)(a[4] - a[3]);
        // The parser hands a value holding a reference on with the reference written out ("&#38;" for a
        // "&"); it is read as libxml2 reads it into an attribute.
        if (memchr(a[3], '&', (size_t)n)) {
            xmlNodePtr list = xmlStringLenGetNodeList(nullptr, a[3], n);
            el->attrs.emplace_back(aname, list_text(list, e.budget));
            xmlFreeNodeList(list);
        } else {
            el->attrs.emplace_back(aname, std::string((const char *)a[3], (size_t)n));
        }
    }
}

void on_end_element(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    Events &e = events_of(ctx);
    if (e.open.empty())
        return;
    nodePop((xmlParserCtxtPtr)ctx);
    e.stand_ins.pop_back();
    e.open.pop_back();
}

// Character data joins the text or CDATA section just before it.
void character_data(void *ctx, Kind kind, const xmlChar *ch, int len)
{
    static t_symbol *s_text = gensym("text"), *s_cdata = gensym("cdata");
    Events &e = events_of(ctx);
    if (e.open.empty())
        return;
    if (t_xmltree_node *last = e.last_of(kind)) {
        last->data.append((const char *)ch, (size_t)len);
        return;
    }
    t_xmltree_node *t = e.node(kind, kind == TEXT ? s_text : s_cdata);
    t->data.assign((const char *)ch, (size_t)len);
    e.add(t);
}

void on_characters(void *ctx, const xmlChar *ch, int len) { character_data(ctx, TEXT, ch, len); }

void on_cdata(void *ctx, const xmlChar *ch, int len) { character_data(ctx, CDATA, ch, len); }

void on_comment(void *ctx, const xmlChar *value)
{
    static t_symbol *s_comment = gensym("comment");
    Events &e = events_of(ctx);
    t_xmltree_node *c = e.node(COMMENT, s_comment);
    c->data = value ? (const char *)value : "";
    e.add(c);
}

void on_instruction(void *ctx, const xmlChar *target, const xmlChar *data)
{
    Events &e = events_of(ctx);
    t_xmltree_node *pi = e.node(PI, gensym((const char *)target));
    pi->data = data ? (const char *)data : "";
    e.add(pi);
}

// No exception may cross libxml2's frames: memory running out in a handler stops the parse instead.
template <auto handler, class... Args>
void guarded(void *ctx, Args... args)
{
    try {
        handler(ctx, args...);
    } catch (const std::bad_alloc &) {
        events_of(ctx).out_of_memory = true;
        xmlStopParser((xmlParserCtxtPtr)ctx);
    }
}

// Reads a file from the parser's events; MAX_ERR_NONE with `doctype` set when the file has to go through the
// tree instead.
t_max_err read_from_events(const char *block, int size, Events &e)
{
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(block, size);
    if (!ctxt)
        return MAX_ERR_GENERIC;
    // The parser's own handlers, but every one that would build or reach into libxml2's tree is ours or none.
    xmlSAXHandler &h = *ctxt->sax;
    h.startDocument = guarded<on_start_document>;
    h.endDocument = guarded<on_end_document>;
    h.internalSubset = on_doctype;
    h.externalSubset = nullptr;
    h.startElement = nullptr;
    h.endElement = nullptr;
    h.startElementNs = guarded<on_start_element>;
    h.endElementNs = on_end_element;
    h.characters = guarded<on_characters>;
    h.cdataBlock = guarded<on_cdata>;
    h.comment = guarded<on_comment>;
    h.processingInstruction = guarded<on_instruction>;
    h.reference = nullptr;
    ctxt->_private = &e;
    xmlCtxtUseOptions(ctxt, READ_OPTIONS);
    xmlParseDocument(ctxt);
    bool ok = (ctxt->wellFormed || e.doctype) && !e.out_of_memory;
    xmlFreeParserCtxt(ctxt);
    if (!ok)
        return MAX_ERR_GENERIC;
    return e.budget.over ? MAX_ERR_OUT_OF_MEM : MAX_ERR_NONE;
}

// ---------- to libxml2 ----------

xmlNodePtr to_xml(const t_xmltree_node *t, xmlDocPtr doc)
{
    switch (t->kind) {
    case ELEMENT: {
        xmlNodePtr n = xmlNewDocNode(doc, nullptr, (const xmlChar *)t->name->s_name, nullptr);
        for (const auto &a : t->attrs)
            xmlNewProp(n, (const xmlChar *)a.first->s_name, (const xmlChar *)a.second.c_str());
        for (const t_xmltree_node *c : t->children)
            if (xmlNodePtr k = to_xml(c, doc))
                xmlAddChild(n, k);
        return n;
    }
    case TEXT:
        return xmlNewDocTextLen(doc, (const xmlChar *)t->data.data(), (int)t->data.size());
    case CDATA:
        return xmlNewCDataBlock(doc, (const xmlChar *)t->data.data(), (int)t->data.size());
    case COMMENT:
        return xmlNewDocComment(doc, (const xmlChar *)t->data.c_str());
    case PI:
        return xmlNewDocPI(doc, (const xmlChar *)t->name->s_name, (const xmlChar *)t->data.c_str());
    default:
        return nullptr;
    }
}

// The document as indented UTF-8 text; false when libxml2 could not make it.
bool document_text(const t_xmltree_node *d, std::string &out)
{
    xmlDocPtr doc = xmlNewDoc((const xmlChar *)"1.0");
    if (!doc)
        return false;
    for (const t_xmltree_node *c : d->children)
        if (xmlNodePtr k = to_xml(c, doc))
            xmlAddChild((xmlNodePtr)doc, k);
    const char *encoding = d->encoding && utf8_encoding(d->encoding->s_name) ? d->encoding->s_name : "UTF-8";
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save =
        buf ? xmlSaveToBuffer(buf, encoding, XML_SAVE_FORMAT | (d->header ? 0 : XML_SAVE_NO_DECL)) : nullptr;
    bool ok = save && xmlSaveDoc(save, doc) >= 0;
    if (save)
        ok = xmlSaveClose(save) >= 0 && ok;
    if (ok)
        out.assign((const char *)xmlBufferContent(buf), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    xmlFreeDoc(doc);
    return ok;
}

const char *path_text(const t_atom *path)
{
    return path && path->a_type == A_SYM && path->a_w.w_sym && *path->a_w.w_sym->s_name ? path->a_w.w_sym->s_name
                                                                                          : nullptr;
}

void clear_children(t_xmltree_node *n)
{
    for (t_xmltree_node *c : n->children)
        destroy(c);
    n->children.clear();
}

} // namespace

// ---------- documents ----------

t_xmltree_document *xmltree_document_new(void)
{
    (void)parser_ready;
    return make(DOCUMENT, nullptr, gensym("#document"));
}

void xmltree_document_free(t_xmltree_document *doc)
{
    if (is_doc(doc))
        destroy(doc);
}

t_max_err xmltree_document_createheader(t_xmltree_document *doc, t_symbol *encoding)
{
    if (!is_doc(doc))
        return MAX_ERR_INVALID_PTR;
    doc->header = true;
    doc->encoding = encoding && *encoding->s_name ? encoding : gensym("UTF-8");
    return MAX_ERR_NONE;
}

t_max_err xmltree_document_read(t_xmltree_document *doc, t_atom *path)
{
    const char *name = path_text(path);
    if (!is_doc(doc) || !name)
        return MAX_ERR_INVALID_PTR;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, 0, &fh, READ_PERM))
        return MAX_ERR_GENERIC;
    char *block = nullptr;
    t_max_err err = sysfile_readtoptr(fh, &block);
    sysfile_close(fh);
    long size = block ? sysmem_ptrsize(block) : 0;
    if (err || !block || size > INT_MAX)
        err = MAX_ERR_GENERIC;
    std::vector<t_xmltree_node *> read;
    Events e(doc, read, entity_text_allowed((size_t)size));
    if (!err)
        err = read_from_events(block, (int)size, e);
    if (!err && e.doctype) {
        for (t_xmltree_node *k : read)
            destroy(k);
        read.clear();
        e.encoding.clear();
        err = read_through_tree(block, (int)size, name, doc, read, e.encoding);
        e.has_encoding = !e.encoding.empty();
    }
    sysmem_freeptr(block);
    if (err) {
        for (t_xmltree_node *k : read)
            destroy(k);
        return err;
    }
    clear_children(doc);
    for (t_xmltree_node *k : read) {
        k->parent = doc;
        doc->children.push_back(k);
    }
    // The text now held is UTF-8, whatever the file declared.
    doc->header = true;
    doc->encoding = gensym(e.has_encoding && utf8_encoding(e.encoding.c_str()) ? e.encoding.c_str() : "UTF-8");
    return MAX_ERR_NONE;
}

t_max_err xmltree_document_write(t_xmltree_document *doc, t_atom *path)
{
    const char *name = path_text(path);
    if (!is_doc(doc) || !name)
        return MAX_ERR_INVALID_PTR;
    std::string text;
    if (!document_text(doc, text))
        return MAX_ERR_GENERIC;
    t_filehandle fh = nullptr;
    if (path_createsysfile(name, 0, fourcc_fromtext("TEXT"), &fh))
        return MAX_ERR_GENERIC;
    t_ptr_size n = text.size();
    t_max_err err = sysfile_write(fh, &n, text.data());
    t_max_err cerr = sysfile_close(fh);
    return !err && !cerr && n == text.size() ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

void xmltree_document_print(t_xmltree_document *doc)
{
    std::string text;
    if (!is_doc(doc) || !document_text(doc, text))
        return;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        post("%s", text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

t_xmltree_element *xmltree_document_createelement(t_xmltree_document *doc, t_symbol *name)
{
    if (!is_doc(doc) || !name || !xml_name(name->s_name))
        return nullptr;
    return make(ELEMENT, doc, name);
}

t_xmltree_charnode *xmltree_document_createtextnode(t_xmltree_document *doc, const char *text)
{
    if (!is_doc(doc) || !text || !xml_text(text, strlen(text)))
        return nullptr;
    t_xmltree_node *n = make(TEXT, doc, gensym("text"));
    n->data = text;
    return n;
}

t_xmltree_charnode *xmltree_document_createcdatasection(t_xmltree_document *doc, const char *text)
{
    if (!is_doc(doc) || !text || !xml_text(text, strlen(text)) || strstr(text, "]]>"))
        return nullptr;
    t_xmltree_node *n = make(CDATA, doc, gensym("cdata"));
    n->data = text;
    return n;
}

// ---------- nodes ----------

t_symbol *xmltree_node_getname(t_xmltree_node *node) { return node ? node->name : symbol_empty(); }

t_xmltree_node *xmltree_node_getparent(t_xmltree_node *node) { return node ? node->parent : nullptr; }

t_max_err xmltree_node_appendchild(t_xmltree_node *parent, t_xmltree_node *child)
{
    if (!parent || !child || (!is_doc(parent) && !is_element(parent)) || is_doc(child))
        return MAX_ERR_INVALID_PTR;
    if (child->parent || child->doc != parent->doc)
        return MAX_ERR_GENERIC;
    for (t_xmltree_node *p = parent; p; p = p->parent)
        if (p == child)
            return MAX_ERR_GENERIC;
    if (is_doc(parent)) {
        if (is_char(child))
            return MAX_ERR_GENERIC;
        if (child->kind == ELEMENT)
            for (t_xmltree_node *c : parent->children)
                if (c->kind == ELEMENT)
                    return MAX_ERR_GENERIC;
    }
    child->parent = parent;
    parent->children.push_back(child);
    return MAX_ERR_NONE;
}

t_max_err xmltree_node_removechild(t_xmltree_node *parent, t_xmltree_node *child)
{
    if (!parent || !child)
        return MAX_ERR_INVALID_PTR;
    auto &v = parent->children;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == child) {
            v.erase(v.begin() + (long)i);
            destroy(child);
            return MAX_ERR_NONE;
        }
    return MAX_ERR_GENERIC;
}

t_max_err xmltree_node_removeallchildren(t_xmltree_node *node)
{
    if (!node)
        return MAX_ERR_INVALID_PTR;
    clear_children(node);
    return MAX_ERR_NONE;
}

t_max_err xmltree_node_free(t_xmltree_node *node)
{
    if (!node || is_doc(node))
        return MAX_ERR_INVALID_PTR;
    if (node->parent)
        return MAX_ERR_GENERIC;
    destroy(node);
    return MAX_ERR_NONE;
}

// ---------- elements ----------

t_linklist *xmltree_element_getelementsbytagname(t_xmltree_node *node, t_symbol *name)
{
    if (!node || !name)
        return nullptr;
    t_linklist *list = linklist_new();
    visit_named(
        node, name,
        [](t_xmltree_node *n, void *l) {
            linklist_append((t_linklist *)l, n);
            return 0L;
        },
        list);
    return list;
}

t_xmltree_node *xmltree_element_visitbytagname(t_xmltree_node *node, t_symbol *name, t_xmltree_visitor visit,
                                               void *data)
{
    return node && name && visit ? visit_named(node, name, visit, data) : nullptr;
}

const char *xmltree_element_getattribute_text(t_xmltree_element *el, t_symbol *name)
{
    auto *a = is_element(el) ? find_attr(el, name) : nullptr;
    return a ? a->second.c_str() : nullptr;
}

t_max_err xmltree_element_getattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol **value)
{
    const char *v = value ? xmltree_element_getattribute_text(el, name) : nullptr;
    if (!v)
        return MAX_ERR_GENERIC;
    *value = gensym(v);
    return MAX_ERR_NONE;
}

t_max_err xmltree_element_getattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long *value)
{
    const char *v = value ? xmltree_element_getattribute_text(el, name) : nullptr;
    if (!v)
        return MAX_ERR_GENERIC;
    *value = strtoll(v, nullptr, 10);
    return MAX_ERR_NONE;
}

t_max_err xmltree_element_getattribute_float(t_xmltree_element *el, t_symbol *name, float *value)
{
    const char *v = value ? xmltree_element_getattribute_text(el, name) : nullptr;
    if (!v)
        return MAX_ERR_GENERIC;
    *value = strtof(v, nullptr);
    return MAX_ERR_NONE;
}

static t_max_err set_attr(t_xmltree_element *el, t_symbol *name, const std::string &value)
{
    if (!is_element(el) || !name)
        return MAX_ERR_INVALID_PTR;
    if (!xml_name(name->s_name) || !xml_text(value))
        return MAX_ERR_GENERIC;
    if (auto *a = find_attr(el, name))
        a->second = value;
    else
        el->attrs.emplace_back(name, value);
    return MAX_ERR_NONE;
}

t_max_err xmltree_element_setattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol *value)
{
    if (!value)
        return MAX_ERR_INVALID_PTR;
    return set_attr(el, name, value->s_name);
}

t_max_err xmltree_element_setattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long value)
{
    return set_attr(el, name, std::to_string((long long)value));
}

t_max_err xmltree_element_setattribute_float(t_xmltree_element *el, t_symbol *name, float value)
{
    /* The fewest digits that read back as the same float, written without an exponent where one of those
       forms needs none. */
    std::string shortest;
    char buf[64];
    for (int digits = 1; digits <= 9; digits++) {
        snprintf(buf, sizeof buf, "%.*g", digits, (double)value);
        if (strtof(buf, nullptr) != value)
            continue;
        if (shortest.empty())
            shortest = buf;
        if (!strchr(buf, 'e')) {
            shortest = buf;
            break;
        }
    }
    return set_attr(el, name, shortest.empty() ? buf : shortest);
}

t_max_err xmltree_element_setattribute(t_xmltree_element *el, t_symbol *name, t_atom *value)
{
    if (!value)
        return MAX_ERR_INVALID_PTR;
    switch (value->a_type) {
    case A_SYM:
        return xmltree_element_setattribute_sym(el, name, value->a_w.w_sym);
    case A_LONG:
        return xmltree_element_setattribute_long(el, name, value->a_w.w_long);
    case A_FLOAT:
        return xmltree_element_setattribute_float(el, name, (float)value->a_w.w_float);
    default:
        return MAX_ERR_GENERIC;
    }
}

t_max_err xmltree_element_removeattribute(t_xmltree_element *el, t_symbol *name)
{
    if (!is_element(el))
        return MAX_ERR_INVALID_PTR;
    auto &v = el->attrs;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].first == name) {
            v.erase(v.begin() + (long)i);
            break;
        }
    return MAX_ERR_NONE;
}

// ---------- character nodes ----------

long xmltree_charnode_getlength(t_xmltree_charnode *node) { return is_char(node) ? (long)node->data.size() : -1; }

char *xmltree_charnode_substringdata(t_xmltree_charnode *node, long offset, long count)
{
    if (!is_char(node))
        return nullptr;
    const std::string &d = node->data;
    size_t size = d.size();
    size_t begin = offset < 0 ? 0 : (size_t)offset < size ? (size_t)offset : size;
    size_t end = count < 0 || (size_t)count >= size - begin ? size : begin + (size_t)count;
    // Continuation bytes belong to the character before them: a range starts and ends on whole characters.
    while (begin < size && ((unsigned char)d[begin] & 0xC0) == 0x80)
        begin++;
    while (end < size && end > begin && ((unsigned char)d[end] & 0xC0) == 0x80)
        end--;
    if (end < begin)
        end = begin;
    char *out = sysmem_newptr((long)(end - begin + 1));
    if (!out)
        return nullptr;
    memcpy(out, d.data() + begin, end - begin);
    out[end - begin] = 0;
    return out;
}
