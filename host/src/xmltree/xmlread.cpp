// The host's two ways of reading a file into a document's nodes: straight from libxml2's parser events, or
// through libxml2's own tree for a file with a document type declaration. Both must make the same nodes of any
// file the first can read; tests/host/xmltree_read_test.cpp holds them to it over every XML file in the
// project and a generated set, so a libxml2 that behaves otherwise fails the tests.
//
// What either leans on past libxml2's SAX interface (the handlers in libxml2's own parse, the event reader's
// stand-ins on the parser's node stack, the declared encoding) is in xmlhooks.cpp; what entities may bring in,
// and what each node costs, in xmlbudget.h. The rest, named where it is used, is libxml2 2.9.14's behaviour
// through its interface.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "xmlhooks.h"
#include "xmlread.h"

using namespace xmltree;

namespace {

// Blank text between elements is dropped; nothing is fetched from the network, no DTD is loaded, the parser
// substitutes no entity (internal ones are replaced here, within a budget), and libxml2 prints nothing of its
// own.
const int READ_OPTIONS =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

// ---------- entity references ----------

// Entities referring to entities deeper than this are taken as a loop.
const int ENTITY_DEPTH = 40;

// The text of an attribute value's nodes (text and entity references), `depth` references deep, entities
// replaced within the budget as libxml2 makes the value when it substitutes them: the text an entity brings
// in has each blank character (tab, line end) made a space, as a value's own have been already (XML 1.0
// attribute-value normalization; libxml2 2.9.14 does it to characters from references in the entity too);
// an entity the document doesn't declare adds nothing, and its reference goes to `refs` where it stood. No
// other node is found in a value: markup in an entity an attribute uses makes the file no well-formed XML.
void value_text(xmlNodePtr first, std::string &out, std::vector<Ref> &refs, EntityBudget &budget, int depth)
{
    for (xmlNodePtr c = first; c && !budget.over; c = c->next) {
        if (c->type == XML_TEXT_NODE && c->content) {
            const char *text = (const char *)c->content;
            size_t n = strlen(text);
            if (depth == 0)
                out.append(text, n);
            else if (budget.charge_value_text(n))
                for (size_t i = 0; i < n; i++)
                    out += text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        } else if (c->type == XML_ENTITY_REF_NODE) {
            if (depth >= ENTITY_DEPTH) {
                budget.over = true;
                return;
            }
            xmlEntityPtr ent = budget.charge_reference() ? xmlGetDocEntity(c->doc, c->name) : nullptr;
            if (ent)
                value_text(ent->children, out, refs, budget, depth + 1);
            else if (!budget.over)
                refs.emplace_back(out.size(), gensym((const char *)c->name));
        }
    }
}

// Adds the attribute with the text of its value's nodes; the references in it the read can't replace are
// kept on the element, under the attribute's name.
void add_attribute(t_xmltree_node *el, t_symbol *name, xmlNodePtr value, EntityBudget &budget)
{
    std::string text;
    std::vector<Ref> refs;
    value_text(value, text, refs, budget, 0);
    el->attrs.emplace_back(name, std::move(text));
    if (refs.empty())
        return;
    if (!el->refs)
        el->refs.reset(new std::vector<Ref>);
    for (const Ref &ref : refs)
        el->refs->emplace_back(ref.at, ref.entity, name);
}

// An attribute or namespace declaration value as the parser hands it on without substituting entities:
// a reference in it stays written out ("&name;", and "&#38;" for a "&"), and is read as libxml2 reads it
// into an attribute (xmlSAX2AttributeNs builds the value's nodes with xmlStringLenGetNodeList), the
// entities the document declares replaced.
void add_value(t_xmltree_node *el, t_symbol *name, const xmlChar *value, int len, xmlDocPtr doc,
               EntityBudget &budget)
{
    if (!memchr(value, '&', (size_t)len)) {
        el->attrs.emplace_back(name, std::string((const char *)value, (size_t)len));
        return;
    }
    xmlNodePtr list = xmlStringLenGetNodeList(doc, value, len);
    add_attribute(el, name, list, budget);
    xmlFreeNodeList(list);
}

// Namespace declarations are kept as the attributes they were written as.
void add_namespace(t_xmltree_node *el, const xmlChar *prefix, const xmlChar *href, xmlDocPtr doc,
                   EntityBudget &budget)
{
    t_symbol *name = gensym(prefix ? (std::string("xmlns:") + (const char *)prefix).c_str() : "xmlns");
    add_value(el, name, href ? href : (const xmlChar *)"", href ? xmlStrlen(href) : 0, doc, budget);
}

// ---------- from libxml2's tree ----------

std::string prefixed(xmlNsPtr ns, const xmlChar *name)
{
    std::string s;
    if (ns && ns->prefix)
        s = std::string((const char *)ns->prefix) + ":";
    return s + (const char *)name;
}

// What one read carries: the document the nodes are made for, the entity budget, and the symbols of the names
// met so far. libxml2 keeps each name once in its dictionary, so a name's address stands for its text while
// the parsed document lives, and a name costs one gensym per read rather than one per element.
struct Reader {
    t_xmltree_node *doc;
    EntityBudget budget;
    // libxml2 could not write out the document type declaration, or an entity nests elements deeper than a
    // file may.
    bool failed = false;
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
    bool stopped() const { return budget.over || failed; }
    // Charges a node made from an entity's content, the file's own costing nothing; `had` is what it cost
    // already, when it grew.
    bool brought(int entities, const t_xmltree_node &k, size_t had = 0)
    {
        return entities == 0 || budget.charge_node(k, had);
    }
};

// The document type declaration, internal subset included, as libxml2 writes it into a file
// (xmlDtdDumpOutput), so the document is written back with the declaration it was read with.
bool declaration_text(xmlNodePtr dtd, std::string &out)
{
    xmlBufferPtr buf = xmlBufferCreate();
    bool ok = buf && xmlNodeDump(buf, dtd->doc, dtd, 0, 0) >= 0;
    if (ok)
        out.assign((const char *)xmlBufferContent(buf), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    return ok;
}

t_xmltree_node *from_xml(xmlNodePtr n, Reader &r, int depth, int entities);

bool ends_in_text(const t_xmltree_node *el) { return !el->children.empty() && el->children.back()->kind == TEXT; }

// The element's last child when it is text, for more character data to join (text around an entity
// reference is one text, as it reads), else a new text node.
t_xmltree_node *text_into(t_xmltree_node *el, Reader &r)
{
    static t_symbol *s_text = gensym("text");
    if (ends_in_text(el))
        return el->children.back();
    t_xmltree_node *t = make(TEXT, r.doc, s_text);
    t->parent = el;
    el->children.push_back(t);
    return t;
}

void add_reference(t_xmltree_node *el, xmlNodePtr ref, Reader &r, int depth, int entities);

// An element's content from libxml2's nodes, `entities` references deep (0: the file's own). The element's
// children are at `depth`.
void add_content(t_xmltree_node *el, xmlNodePtr first, Reader &r, int depth, int entities)
{
    for (xmlNodePtr c = first; c && !r.stopped(); c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            const size_t n = c->content ? strlen((const char *)c->content) : 0;
            const bool joins = ends_in_text(el);
            t_xmltree_node *t = text_into(el, r);
            const size_t had = joins ? node_cost(*t) : 0;
            t->data.append(n ? (const char *)c->content : "", n);
            r.brought(entities, *t, had);
        } else if (c->type == XML_ENTITY_REF_NODE) {
            add_reference(el, c, r, depth, entities);
        } else if (t_xmltree_node *k = from_xml(c, r, depth, entities)) {
            k->parent = el;
            el->children.push_back(k);
        }
    }
}

// An entity reference in content becomes the nodes of the entity's content, as libxml2 makes them when it
// substitutes entities: text, elements with their attributes, comments, instructions, CDATA sections and the
// references in it, within the budget. The parser has read the content of every internal entity the file uses
// (its nodes are the entity's children). A reference the read can't replace stays a reference in the text:
// to an entity only an external DTD declares (the parser reports it and goes on when the file has one), or
// to an external entity, which is never fetched. An internal entity whose content the parser left unread
// stays a reference too, which the declaration written back still resolves.
void add_reference(t_xmltree_node *el, xmlNodePtr ref, Reader &r, int depth, int entities)
{
    if (entities >= ENTITY_DEPTH) {
        r.budget.over = true;
        return;
    }
    if (!r.budget.charge_reference())
        return;
    xmlEntityPtr ent = xmlGetDocEntity(ref->doc, ref->name);
    if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY && (ent->children || !ent->content || !*ent->content)) {
        add_content(el, ent->children, r, depth, entities + 1);
        return;
    }
    t_xmltree_node *t = text_into(el, r);
    if (!t->refs)
        t->refs.reset(new std::vector<Ref>);
    t->refs->emplace_back(t->data.size(), gensym((const char *)ref->name));
}

// A node of the file, or of an entity's content `entities` references deep, at `depth` (1: the document's
// element).
t_xmltree_node *from_xml(xmlNodePtr n, Reader &r, int depth, int entities)
{
    static t_symbol *s_cdata = gensym("cdata"), *s_comment = gensym("comment");
    t_xmltree_node *t = nullptr;
    switch (n->type) {
    case XML_ELEMENT_NODE:
        if (depth > element_depth_allowed()) {
            r.failed = true;
            return nullptr;
        }
        t = make(ELEMENT, r.doc, r.name(n->ns, n->name));
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
            add_namespace(t, ns->prefix, ns->href, n->doc, r.budget);
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            add_attribute(t, r.name(a->ns, a->name), a->children, r.budget);
        if (!r.brought(entities, *t)) {
            destroy(t);
            return nullptr;
        }
        if (n->children != n->last) {
            size_t k = 0;
            for (xmlNodePtr c = n->children; c; c = c->next)
                k++;
            t->children.reserve(k);
        }
        add_content(t, n->children, r, depth + 1, entities);
        break;
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        Kind kind = n->type == XML_CDATA_SECTION_NODE ? CDATA : n->type == XML_COMMENT_NODE ? COMMENT : PI;
        t = make(kind, r.doc, kind == CDATA ? s_cdata : kind == COMMENT ? s_comment : gensym((const char *)n->name));
        t->data = n->content ? (const char *)n->content : "";
        if (!r.brought(entities, *t)) {
            destroy(t);
            return nullptr;
        }
        break;
    }
    case XML_DTD_NODE:
        t = make(DOCTYPE, r.doc, gensym(n->name ? (const char *)n->name : ""));
        if (!declaration_text(n, t->data)) {
            destroy(t);
            t = nullptr;
            r.failed = true;
        }
        break;
    default:
        break;
    }
    return t;
}

// ---------- libxml2's own parse ----------

// The nodes the file's own content makes, without what its entity references stand for: what the file holds,
// besides its bytes, for the entity budget.
size_t own_nodes(xmlNodePtr first)
{
    size_t n = 0;
    for (xmlNodePtr c = first; c; c = c->next) {
        switch (c->type) {
        case XML_ELEMENT_NODE:
            n += 1 + own_nodes(c->children);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            n++;
            break;
        default:
            break;
        }
    }
    return n;
}

} // namespace

t_max_err xmltree_parse_memory(const char *text, long size, const char *name, int options, struct _xmlDoc **out)
{
    if (!out)
        return MAX_ERR_INVALID_PTR;
    *out = nullptr;
    if (!text || size < 0 || size > INT_MAX)
        return MAX_ERR_GENERIC;
    EntityBudget budget{entity_text_allowed((size_t)size)};
    *out = parse_charged(text, (int)size, name, options, budget, false);
    return *out ? MAX_ERR_NONE : budget.over ? MAX_ERR_OUT_OF_MEM : MAX_ERR_GENERIC;
}

// A file with a document type declaration, the only kind that declares entities, default attributes or
// element content, is read through libxml2's tree: entity references become the nodes of the entities' parsed
// content, and blank text follows the declarations. The declaration itself is kept, where it stood. What the
// parameter entities bring into the declaration is charged while the parser reads it, against what the file's
// bytes allow; the content, against what the file holds once its own nodes are known.
t_max_err xmltree::read_tree(const char *block, int size, const char *name, t_xmltree_node *doc, Read &out)
{
    Reader r{doc, {entity_text_allowed((size_t)size)}, false, {}};
    xmlDocPtr parsed = parse_charged(block, size, name, READ_OPTIONS, r.budget, true);
    if (r.budget.over)
        return MAX_ERR_OUT_OF_MEM;
    if (!parsed)
        return MAX_ERR_GENERIC;
    size_t holds = (size_t)size + NODE_COST * own_nodes(parsed->children);
    r.budget.left += entity_text_allowed(holds) - entity_text_allowed((size_t)size);
    for (xmlNodePtr c = parsed->children; c && !r.stopped(); c = c->next)
        if (t_xmltree_node *k = from_xml(c, r, 1, 0))
            out.nodes.push_back(k);
    if (parsed->encoding) {
        out.encoding = (const char *)parsed->encoding;
        out.has_encoding = true;
    }
    xmlFreeDoc(parsed);
    if (!r.stopped())
        return MAX_ERR_NONE;
    free_nodes(out);
    return r.failed ? MAX_ERR_GENERIC : MAX_ERR_OUT_OF_MEM;
}

namespace {

// ---------- from the parser's events ----------

// Any other file is read straight from the parser's events into our nodes, with no libxml2 tree in between;
// each open element has a stand-in on the parser's node stack (StandIns, xmlhooks.h), so the parser drops blank
// text and limits the nesting as it would in its own tree.
struct Events {
    t_xmltree_node *doc;
    Read &out;                           // the document's new top-level nodes and the declared encoding
    std::vector<t_xmltree_node *> open;  // the elements being filled, innermost last
    StandIns stand_ins;                  // the parser's node stack, one for each open element
    std::unordered_map<const xmlChar *, t_symbol *> names; // by the name's address in the parser's dictionary
    EntityBudget budget;
    bool doctype = false;
    bool out_of_memory = false;
    NodeBlocks *blocks = nullptr;

    Events(t_xmltree_node *d, Read &r, size_t entity_text)
        : doc(d), out(r), budget{entity_text}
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
        std::vector<t_xmltree_node *> &into = open.empty() ? out.nodes : open.back()->children;
        try {
            into.push_back(k);
        } catch (...) {
            destroy(k);
            throw;
        }
        if (open.empty())
            return;
        k->parent = open.back();
        stand_ins.child_added(k->kind == TEXT);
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

// The encoding the file declares, as libxml2 records it for a document (declared_encoding).
void take_encoding(void *ctx, bool at_end)
{
    Events &e = events_of(ctx);
    if (e.out.has_encoding)
        return;
    if (const xmlChar *enc = declared_encoding((xmlParserCtxtPtr)ctx, at_end)) {
        e.out.encoding = (const char *)enc;
        e.out.has_encoding = true;
    }
}

void on_start_document(void *ctx) { take_encoding(ctx, false); }

void on_end_document(void *ctx) { take_encoding(ctx, true); }

// A document type declaration: this file goes through libxml2's tree. xmlParseDocument calls internalSubset
// on reading "<!DOCTYPE", before any element and before it loads or reads any declaration; xmlStopParser
// then halts it and turns callbacks off (disableSAX), so nothing more comes.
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
    if (!e.stand_ins.open(ctxt))
        return; // too deep: the parser has stopped with an error
    e.open.push_back(el);
    // Attributes a DTD would default are not added.
    if (nb_defaulted && !(ctxt->loadsubset & XML_COMPLETE_ATTRS))
        nb_attributes -= nb_defaulted;
    if (nb_namespaces + nb_attributes > 0)
        el->attrs.reserve((size_t)(nb_namespaces + nb_attributes));
    // One namespace declaration for the prefix "xml" is none (libxml2 makes no declaration of it).
    for (int i = 0; i < nb_namespaces; i++) {
        const xmlChar *pre = namespaces[2 * i], *href = namespaces[2 * i + 1];
        if (!pre || !xmlStrEqual(pre, (const xmlChar *)"xml"))
            add_namespace(el, pre, href, nullptr, e.budget);
    }
    for (int i = 0; i < nb_attributes; i++) {
        const xmlChar **a = attributes + 5 * i;
        add_value(el, e.name(ctxt, a[1], a[0]), a[3], (int)(a[4] - a[3]), nullptr, e.budget);
    }
}

void on_end_element(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    Events &e = events_of(ctx);
    if (e.open.empty())
        return;
    e.stand_ins.close((xmlParserCtxtPtr)ctx);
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

} // namespace

t_max_err xmltree::read_events(const char *block, int size, t_xmltree_node *doc, Read &out, bool &doctype)
{
    Events e(doc, out, entity_text_allowed((size_t)size));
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
    // XML_PARSE_NOBLANKS makes xmlCtxtUseOptions point ignorableWhitespace at libxml2's handler that keeps
    // nothing; as it differs from `characters`, the parser tells blank text apart (areBlanks in parser.c) and
    // hands what it takes as blank between elements there, where it is dropped.
    xmlCtxtUseOptions(ctxt, READ_OPTIONS);
    xmlParseDocument(ctxt);
    // The parser halted from the declaration's callback goes on to see an early end, which clears wellFormed.
    bool ok = (ctxt->wellFormed || e.doctype) && !e.out_of_memory;
    // No handler of ours builds libxml2's tree, but once an error has turned the callbacks off, an entity
    // declaration read after it still makes a document to hold the entity: it is nobody's but the parser's.
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    doctype = e.doctype;
    t_max_err err = !ok ? MAX_ERR_GENERIC : e.budget.over ? MAX_ERR_OUT_OF_MEM : MAX_ERR_NONE;
    if (err || doctype)
        free_nodes(out);
    return err;
}

t_max_err xmltree::read_bytes(const char *block, int size, const char *name, t_xmltree_node *doc, Read &out)
{
    bool doctype = false;
    t_max_err err = read_events(block, size, doc, out, doctype);
    if (!err && doctype)
        err = read_tree(block, size, name, doc, out);
    return err;
}

void xmltree::free_nodes(Read &r)
{
    for (t_xmltree_node *k : r.nodes)
        destroy(k);
    r.nodes.clear();
    r.encoding.clear();
    r.has_encoding = false;
}

namespace {

// Bytes outside printable ASCII, and the quote and backslash, written as escapes: no two texts look alike.
void outline_text(const std::string &s, std::string &out)
{
    out += '"';
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    out += '"';
}

void outline_node(const t_xmltree_node *n, int depth, std::string &out)
{
    static const char *const kinds[] = {"document", "element", "text", "cdata", "comment", "pi", "doctype"};
    out.append((size_t)depth * 2, ' ');
    out += kinds[n->kind];
    out += ' ';
    out += n->name->s_name;
    for (const auto &a : n->attrs) {
        out += ' ';
        out += a.first->s_name;
        out += '=';
        outline_text(a.second, out);
    }
    if (n->kind != ELEMENT && n->kind != DOCUMENT) {
        out += ' ';
        outline_text(n->data, out);
    }
    if (n->refs)
        for (const Ref &ref : *n->refs)
            out += " &" + std::string(ref.entity->s_name) + ";@" +
                   (ref.attr ? std::string(ref.attr->s_name) + ":" : std::string()) + std::to_string(ref.at);
    out += '\n';
    for (const t_xmltree_node *c : n->children) {
        if (c->parent != n)
            out += "(child of another parent)\n";
        outline_node(c, depth + 1, out);
    }
}

} // namespace

std::string xmltree::outline(const Read &r)
{
    std::string out = r.has_encoding ? "encoding " + r.encoding + "\n" : "no encoding\n";
    for (const t_xmltree_node *n : r.nodes)
        outline_node(n, 0, out);
    return out;
}
