// The host's XML tree. Documents live in a tree of our own nodes; libxml2 only parses files into it (xmlread.cpp)
// and writes it out, so a document keeps its address while a file is read into it, and the rules of what a
// tree may hold are checked where nodes are made.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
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
#include "xmlread.h"

using namespace xmltree;

t_xmltree_node *xmltree::make(Kind kind, t_xmltree_node *doc, t_symbol *name, NodeBlocks *from)
{
    t_xmltree_node *n = new (from ? from->take() : ::operator new(sizeof(t_xmltree_node))) t_xmltree_node;
    n->kind = kind;
    n->name = name;
    n->doc = doc ? doc : n;
    n->blocks = from;
    return n;
}

void xmltree::destroy(t_xmltree_node *n)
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

namespace {

// libxml2 is set up when the host starts and never cleaned up: documents may live until the process ends.
const bool parser_ready = (xmlInitParser(), true);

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

// The references a read kept in the attribute's value go with the value.
void forget_refs(t_xmltree_node *el, t_symbol *name)
{
    if (!el->refs)
        return;
    std::vector<Ref> &refs = *el->refs;
    refs.erase(std::remove_if(refs.begin(), refs.end(), [name](const Ref &r) { return r.attr == name; }), refs.end());
    if (refs.empty())
        el->refs.reset();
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

// ---------- to libxml2 ----------

// A text's data or an attribute's value (`attr`) with the references the read could not replace in it: the
// data between them, and each as the reference it was (an entity reference node the document declares no
// entity for is written "&name;", in content and in an attribute value alike).
void add_with_refs(xmlNodePtr parent, xmlDocPtr doc, const std::string &data, const std::vector<Ref> &refs,
                   t_symbol *attr)
{
    size_t at = 0;
    for (const Ref &ref : refs) {
        if (ref.attr != attr)
            continue;
        if (ref.at > at)
            xmlAddChild(parent, xmlNewDocTextLen(doc, (const xmlChar *)data.data() + at, (int)(ref.at - at)));
        xmlAddChild(parent, xmlNewReference(doc, (const xmlChar *)ref.entity->s_name));
        at = ref.at;
    }
    if (at < data.size())
        xmlAddChild(parent, xmlNewDocTextLen(doc, (const xmlChar *)data.data() + at, (int)(data.size() - at)));
}

// The text is laid out as libxml2 formats a document (xmlsave.c): an element's children each on a line of
// their own, indented two spaces a level up to 60, unless the element or one around it holds character data.
// But libxml2 knows no xml:space, and inside an xml:space="preserve" scope every line end and indent would
// become the element's data: there nothing is laid out, and an xml:space="default" inside it lays its content
// out again. So the lines are made here, as text, and libxml2 writes the document as it stands.
const int INDENT_LEVELS = 30;

// Where an element's children go: their depth (the document's element is 0), whether xml:space="preserve" is
// in force, whether the element or one around it holds character data.
struct Layout {
    int depth;
    bool preserve;
    bool mixed;
};

// An element's xml:space: "preserve" and "default" say; any other value leaves what is in force.
bool preserves(const t_xmltree_node *el, bool outer)
{
    static t_symbol *s_space = gensym("xml:space");
    for (const auto &a : el->attrs)
        if (a.first == s_space)
            return a.second == "preserve" ? true : a.second == "default" ? false : outer;
    return outer;
}

void add_line(xmlNodePtr parent, xmlDocPtr doc, int depth)
{
    std::string line = "\n" + std::string((size_t)(2 * (depth < INDENT_LEVELS ? depth : INDENT_LEVELS)), ' ');
    xmlAddChild(parent, xmlNewDocTextLen(doc, (const xmlChar *)line.data(), (int)line.size()));
}

// Appends the node as libxml2's to the parent (an element or the document), the node at `at`.
void add_xml(const t_xmltree_node *t, xmlNodePtr parent, xmlDocPtr doc, const Layout &at)
{
    xmlNodePtr n = nullptr;
    switch (t->kind) {
    case ELEMENT: {
        n = xmlNewDocNode(doc, nullptr, (const xmlChar *)t->name->s_name, nullptr);
        if (!n)
            return;
        // Each attribute goes after the last one made: xmlNewProp would walk the list from its start for each,
        // and an element of many attributes would cost the square of their number.
        xmlAttrPtr last = nullptr;
        for (const auto &a : t->attrs) {
            xmlAttrPtr p = xmlNewDocProp(doc, (const xmlChar *)a.first->s_name, nullptr);
            if (!p)
                continue;
            p->parent = n;
            (last ? last->next : n->properties) = p;
            p->prev = last;
            last = p;
            // The value as plain text, as xmlNewProp makes it (xmlNewDocProp would read "&" as a reference).
            if (t->refs)
                add_with_refs((xmlNodePtr)p, doc, a.second, *t->refs, a.first);
            else if (xmlNodePtr text = xmlNewDocText(doc, (const xmlChar *)a.second.c_str())) {
                text->parent = (xmlNodePtr)p;
                p->children = p->last = text;
            }
        }
        Layout inner{at.depth + 1, preserves(t, at.preserve), at.mixed};
        for (const t_xmltree_node *c : t->children)
            inner.mixed = inner.mixed || is_char(c);
        bool lines = !inner.preserve && !inner.mixed && !t->children.empty();
        for (const t_xmltree_node *c : t->children) {
            if (lines)
                add_line(n, doc, inner.depth);
            add_xml(c, n, doc, inner);
        }
        if (lines)
            add_line(n, doc, at.depth);
        break;
    }
    case TEXT:
        if (t->refs) {
            add_with_refs(parent, doc, t->data, *t->refs, nullptr);
            return;
        }
        n = xmlNewDocTextLen(doc, (const xmlChar *)t->data.data(), (int)t->data.size());
        break;
    case CDATA:
        n = xmlNewCDataBlock(doc, (const xmlChar *)t->data.data(), (int)t->data.size());
        break;
    case COMMENT:
        n = xmlNewDocComment(doc, (const xmlChar *)t->data.c_str());
        break;
    case PI:
        n = xmlNewDocPI(doc, (const xmlChar *)t->name->s_name, (const xmlChar *)t->data.c_str());
        break;
    case DOCTYPE:
        // The declaration goes out as libxml2 wrote it when it was read. A text node named xmlStringTextNoenc
        // is written as it is, unescaped (xmlNodeDumpOutput; libxslt's disable-output-escaping uses it), and a
        // node of the document is followed by a line end as libxml2's own declaration is (checked against
        // libxml2 2.9.14; tests/host/xmltree_test.cpp holds the text written).
        n = xmlNewDocTextLen(doc, (const xmlChar *)t->data.data(), (int)t->data.size());
        if (n)
            n->name = xmlStringTextNoenc;
        break;
    default:
        return;
    }
    if (n)
        xmlAddChild(parent, n);
}

// The document as indented UTF-8 text; false when libxml2 could not make it.
bool document_text(const t_xmltree_node *d, std::string &out)
{
    xmlDocPtr doc = xmlNewDoc((const xmlChar *)"1.0");
    if (!doc)
        return false;
    for (const t_xmltree_node *c : d->children)
        add_xml(c, (xmlNodePtr)doc, doc, Layout{0, false, false});
    const char *encoding = utf8_encoding(d->data.c_str()) ? d->data.c_str() : "UTF-8";
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = buf ? xmlSaveToBuffer(buf, encoding, d->header ? 0 : XML_SAVE_NO_DECL) : nullptr;
    bool ok = save && xmlSaveDoc(save, doc) >= 0;
    if (save)
        ok = xmlSaveClose(save) >= 0 && ok;
    if (ok)
        out.assign((const char *)xmlBufferContent(buf), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    xmlFreeDoc(doc);
    return ok;
}

// A document that holds what a file read made gets a header: the text now held is UTF-8, whatever the file
// declared.
void read_header(t_xmltree_node *doc, const Read &read)
{
    doc->header = true;
    doc->data = read.has_encoding && utf8_encoding(read.encoding.c_str()) ? read.encoding : "UTF-8";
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
    doc->data = encoding && *encoding->s_name ? encoding->s_name : "UTF-8";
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
    Read read;
    if (!err)
        err = read_bytes(block, (int)size, name, doc, read);
    sysmem_freeptr(block);
    if (err)
        return err;
    clear_children(doc);
    for (t_xmltree_node *k : read.nodes) {
        k->parent = doc;
        doc->children.push_back(k);
    }
    read_header(doc, read);
    return MAX_ERR_NONE;
}

bool xmltree::written(const Read &r, std::string &out)
{
    // The read's nodes are lent to a document of the write's own, not made its children.
    t_xmltree_node *d = make(DOCUMENT, nullptr, gensym("#document"));
    d->children = r.nodes;
    read_header(d, r);
    bool ok = document_text(d, out);
    d->children.clear();
    destroy(d);
    return ok;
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
    if (auto *a = find_attr(el, name)) {
        a->second = value;
        forget_refs(el, name);
    } else {
        el->attrs.emplace_back(name, value);
    }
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
            forget_refs(el, name);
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
