/* jxmlfile: XML documents addressed by atom paths. An atom path is turned into an XPath 1.0 location path
   (positions from 1); on that addressing the library reads, writes and counts element content. A deferred
   parse replaces the document inside critical region 0, so everything that uses it holds the region. */
#include "kvo.jxmlfile.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <libxml/parser.h>

#include "kvo.hexBinary.h"
#include "kvo.pathname.h"
#include "kvo.xmldocfile.h"
#include "kvo/xmltree.h"

namespace {

/* One "/name[...]" step of an XPath text; predicates before the first named step form a step without a
   name. */
struct PathStep {
    std::string text;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs; /* attribute predicates, values as stored */
};

struct XmlPath {
    std::vector<PathStep> steps;
    bool ok = true;
    std::string refused; /* the name or value that made the path invalid */

    std::string text() const
    {
        std::string t;
        for (const PathStep &s : steps)
            t += s.text;
        return t;
    }
};

t_symbol *ps_attr() { return gensym("attr"); }

/* Only plain XML names reach an XPath text as element or attribute names, so no name can add steps,
   predicates or functions to what a path selects. Names with a colon need namespaces, which paths lack. */
bool valid_name(const char *s) { return *s && xmlValidateNCName((const xmlChar *)s, 0) == 0; }

/* UTF-8 made only of characters XML 1.0 allows: anything else would be written as a reference that no
   parser reads back, and the file would be lost. */
bool valid_xml_text(const char *s, size_t n)
{
    const unsigned char *p = (const unsigned char *)s, *end = p + n;
    while (p < end) {
        unsigned c = *p;
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!len || end - p < len)
            return false;
        unsigned long cp = len == 1 ? c : c & (0x7F >> len);
        for (int i = 1; i < len; i++) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len])
            return false;
        bool ok = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                  (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!ok)
            return false;
        p += len;
    }
    return true;
}

/* A symbol as its text, a long in decimal, a float as "%f". */
std::string atom_text(const t_atom *a)
{
    char buf[512];
    switch (a->a_type) {
    case A_SYM:
        return a->a_w.w_sym->s_name;
    case A_LONG:
        snprintf(buf, sizeof buf, "%lld", (long long)a->a_w.w_long);
        return buf;
    case A_FLOAT:
        snprintf(buf, sizeof buf, "%f", a->a_w.w_float);
        return buf;
    default:
        return "";
    }
}

/* The number form of a position or attribute value; false for a float that has no XPath number form. */
bool number_text(const t_atom *a, std::string &out)
{
    out = atom_text(a);
    return a->a_type == A_LONG || std::isfinite(a->a_w.w_float);
}

/* XPath 1.0 string literal: single quotes, or double quotes when the text holds a single quote. A text
   with both has no literal. */
bool quote_literal(const std::string &v, std::string &out)
{
    bool single = v.find('\'') != std::string::npos, dbl = v.find('"') != std::string::npos;
    if (single && dbl)
        return false;
    char q = single ? '"' : '\'';
    out = q + v + q;
    return true;
}

/* Reads the remaining atoms as a path and consumes them. */
XmlPath build_path(long *ac, t_atom **av)
{
    XmlPath p;
    auto current = [&p]() -> PathStep & {
        if (p.steps.empty())
            p.steps.push_back(PathStep{});
        return p.steps.back();
    };
    auto refuse = [&p](const std::string &what) {
        if (p.ok)
            p.refused = what;
        p.ok = false;
    };
    while (*ac > 0) {
        t_atom *a = *av;
        long used = 1;
        if (a->a_type == A_SYM && a->a_w.w_sym != ps_attr()) {
            const char *name = a->a_w.w_sym->s_name;
            if (!valid_name(name))
                refuse(name);
            p.steps.push_back(PathStep{std::string("/") + name, name, {}});
        } else if (a->a_type == A_LONG || a->a_type == A_FLOAT) {
            std::string n;
            if (!number_text(a, n))
                refuse(atom_text(a));
            current().text += "[" + n + "]";
        } else if (a->a_type == A_SYM) {
            if (*ac < 3) {
                used = *ac;
            } else if (a[1].a_type != A_SYM) {
                used = 2;
            } else {
                used = 3;
                std::string name = a[1].a_w.w_sym->s_name, v, lit;
                if (!valid_name(name.c_str()))
                    refuse(name);
                PathStep &s = current();
                s.text += "[@" + name + "=";
                switch (a[2].a_type) {
                case A_LONG:
                case A_FLOAT:
                    if (!number_text(&a[2], v))
                        refuse(atom_text(&a[2]));
                    s.text += v + "]";
                    s.attrs.emplace_back(name, v);
                    break;
                case A_SYM:
                    v = a[2].a_w.w_sym->s_name;
                    if (!quote_literal(v, lit) || !valid_xml_text(v.data(), v.size()))
                        refuse(v);
                    s.text += lit + "]";
                    s.attrs.emplace_back(name, v);
                    break;
                default:
                    /* An object has no XPath form: the predicate stays open and the path does not evaluate. */
                    break;
                }
            }
        }
        *ac -= used;
        *av += used;
    }
    return p;
}

void quiet_xml_error(void *, xmlErrorPtr) {}

xmlXPathContextPtr new_context(t_jxmlfile *x)
{
    xmlXPathContextPtr ctx = xmlXPathNewContext(x->doc);
    if (!ctx) {
        object_error(x->owner, "unable to create new xpath context");
        return nullptr;
    }
    /* Failures are reported on the console with the expression; libxml2 need not print them too. */
    ctx->error = quiet_xml_error;
    return ctx;
}

xmlXPathObjectPtr evaluate(t_jxmlfile *x, xmlXPathContextPtr ctx, const std::string &text)
{
    xmlXPathObjectPtr r = xmlXPathEvalExpression((const xmlChar *)text.c_str(), ctx);
    if (!r)
        object_error(x->owner, "unable to evaluate xpath expression \"%s\"", text.c_str());
    return r;
}

long refused_path(t_jxmlfile *x, const XmlPath &p)
{
    object_error(x->owner, "invalid name or value \"%s\" in xml path", p.refused.c_str());
    return JXML_FAIL;
}

long nodeset_size(xmlXPathObjectPtr r) { return r && r->nodesetval ? r->nodesetval->nodeNr : 0; }

/* A new element for a step that selects nothing, appended as the last child of `parent` and given every
   attribute predicate of the step as an attribute, so the same path finds it next time; 0 after posting why,
   with nothing of it left behind. `prefix` is the path's text up to the step. */
xmlNodePtr make_element(t_jxmlfile *x, xmlNodePtr parent, const PathStep &s, const std::string &prefix)
{
    xmlNodePtr made = parent && !s.name.empty() ? xmlNewChild(parent, nullptr, (const xmlChar *)s.name.c_str(), nullptr)
                                                : nullptr;
    if (!made) {
        object_error(x->owner, "unable to create node at xpath expression \"%s\"", prefix.c_str());
        return nullptr;
    }
    bool refused = false;
    for (const auto &av : s.attrs)
        if (!av.first.empty() && !av.second.empty() &&
            !xmlNewProp(made, (const xmlChar *)av.first.c_str(), (const xmlChar *)av.second.c_str())) {
            object_error(x->owner, "unable to create attribute at xpath expression \"%s\"", prefix.c_str());
            refused = true;
        }
    if (refused) {
        xmlUnlinkNode(made);
        xmlFreeNode(made);
        return nullptr;
    }
    return made;
}

/* The element at the end of a path, creating each missing element; *node is 0 for an empty path. */
long find_or_create(t_jxmlfile *x, const XmlPath &p, xmlNodePtr *node)
{
    if (!p.ok)
        return refused_path(x, p);
    if (!x->doc)
        return JXML_FAIL;
    xmlXPathContextPtr ctx = new_context(x);
    if (!ctx)
        return JXML_NOCTX;
    xmlNodePtr cur = nullptr, first_made = nullptr;
    std::string prefix;
    long err = JXML_OK;
    for (const PathStep &s : p.steps) {
        prefix += s.text;
        xmlXPathObjectPtr r = evaluate(x, ctx, prefix);
        if (!r) {
            err = JXML_FAIL;
            break;
        }
        if (nodeset_size(r) > 0) {
            cur = r->nodesetval->nodeTab[0];
            xmlXPathFreeObject(r);
            continue;
        }
        xmlXPathFreeObject(r);
        xmlNodePtr made = make_element(x, cur, s, prefix);
        if (!made) {
            err = JXML_FAIL;
            break;
        }
        if (!first_made)
            first_made = made;
        cur = made;
    }
    xmlXPathFreeContext(ctx);
    /* A path that can't be made whole leaves nothing of itself behind: everything made hangs below the first
       element made. */
    if (err && first_made) {
        xmlUnlinkNode(first_made);
        xmlFreeNode(first_made);
    }
    if (!err)
        *node = cur;
    return err;
}

/* Text of the value atoms of a "text" set, each followed by a blank, the last blank removed. */
bool join_text(long ac, const t_atom *av, std::string &out)
{
    for (long i = 0; i < ac; i++) {
        const t_atom *a = &av[i];
        std::string t;
        if (a->a_type == A_OBJ) {
            void *b = a->a_w.w_obj;
            if (!sysmem_isblock(b))
                return false;
            t.assign((const char *)b, strnlen((const char *)b, (size_t)sysmem_ptrsize(b)));
        } else if (a->a_type == A_SYM || a->a_type == A_LONG || a->a_type == A_FLOAT) {
            t = atom_text(a);
        } else {
            return false;
        }
        out += t;
        out += ' ';
    }
    if (!out.empty())
        out.pop_back();
    return true;
}

/* Bytes of the value atoms of a "cdata" set; false when one stands for none. */
bool join_bytes(const t_atom *av, long ac, std::string &out)
{
    for (long i = 0; i < ac; i++)
        if (!xmldocfile_atom_bytes(&av[i], out))
            return false;
    return true;
}

void put_text(const char *text, t_symbol *outtype, short *count, t_atom *out)
{
    const char *b = text, *e = text + strlen(text);
    while (b < e && (unsigned char)*b >= 1 && (unsigned char)*b <= 32)
        b++;
    while (e > b && (unsigned char)e[-1] >= 1 && (unsigned char)e[-1] <= 32)
        e--;
    std::string t(b, e);
    if (outtype == gensym("int")) {
        atom_setlong(out, strtoll(t.c_str(), nullptr, 10));
    } else if (outtype == gensym("float")) {
        atom_setfloat(out, strtof(t.c_str(), nullptr));
    } else {
        atom_setsym(out, gensym(t.c_str()));
    }
    *count = 1;
}

void put_bytes(const char *hex, short *count, t_atom *out)
{
    size_t len = strlen(hex);
    unsigned char *bytes = kvo_hexBinary_decode(hex, (long)len);
    if (!bytes)
        return;
    size_t n = len / 2;
    if (*count == 1) {
        atom_setobj(out, bytes);
        return;
    }
    short m = n < (size_t)*count ? (short)n : *count;
    for (short i = 0; i < m; i++)
        atom_setlong(&out[i], (signed char)bytes[i]);
    *count = m;
    sysmem_freeptr(bytes);
}

/* Blank text between elements is dropped; libxml2's own error printing is left out, since failures are
   reported on the console. Texts are parsed by the host (xmltree_parse_memory), which refuses an internal
   subset whose parameter entities multiply (MAX_ERR_OUT_OF_MEM), where libxml2 alone may never return. A
   picture's data is one text of twice its bytes, past libxml2's usual limit of 10 MB on a text for a picture
   of 5 MB: the limit is lifted, which the host does only for a file that declares no entities. */
const int PARSE_OPTIONS = XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

/* Parses a text as the layer does. */
xmlDocPtr parse_text(const char *text, long size, const char *name, t_max_err *err)
{
    xmlDocPtr doc = nullptr;
    *err = xmltree_parse_memory(text, size, name, PARSE_OPTIONS, &doc);
    return doc;
}

/* The document of a file, read through the host's files; 0 with the reason in *err. */
xmlDocPtr parse_file(t_symbol *posix, t_max_err *err)
{
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    t_filehandle fh = nullptr;
    *err = MAX_ERR_GENERIC;
    if (path_frompathname(posix->s_name, &path, name) || path_opensysfile(name, path, &fh, READ_PERM))
        return nullptr;
    char *block = nullptr;
    *err = sysfile_readtoptr(fh, &block);
    sysfile_close(fh);
    long size = block ? sysmem_ptrsize(block) : 0;
    xmlDocPtr doc = nullptr;
    if (*err || !block)
        *err = MAX_ERR_GENERIC;
    else
        doc = parse_text(block, size, posix->s_name, err);
    sysmem_freeptr(block);
    return doc;
}

/* Writes a document through the host's files. libxml2's own file output would take "%xx" in a path as an
   escape and write to another file than the one named. */
bool save_file(xmlDocPtr doc, t_symbol *posix)
{
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    if (!text)
        return false;
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    t_filehandle fh = nullptr;
    bool ok = false;
    if (!path_frompathname(posix->s_name, &path, name) &&
        !path_createsysfile(name, path, fourcc_fromtext("TEXT"), &fh)) {
        t_ptr_size n = (t_ptr_size)size;
        ok = !sysfile_write(fh, &n, text) && n == (t_ptr_size)size;
        ok = !sysfile_close(fh) && ok;
    }
    xmlFree(text);
    return ok;
}

/* POSIX path of a name: absolute names as they are, others in the host's default folder. */
t_symbol *posix_of(t_jxmlfile *x, t_symbol *name)
{
    char full[MAX_PATH_CHARS];
    if (!name || path_topotentialname(0, name->s_name, full, 0))
        return nullptr;
    return kvo_path_to_OSX_path(x->owner, gensym(full));
}

/* The content of an element: text as one atom, or byte data (see jxmlfile_get). */
long get_content(xmlNodePtr node, t_symbol *outtype, short *count, t_atom *out)
{
    xmlNodePtr first = node->children;
    if (!first || (first->type != XML_CDATA_SECTION_NODE && first->type != XML_TEXT_NODE))
        return JXML_FAIL;
    /* Content holding an entity reference is refused wherever the reference stands: replaced, one entity used
       thousands of times would make gigabytes of text out of a small file. */
    for (xmlNodePtr c = first; c; c = c->next)
        if (c->type == XML_ENTITY_REF_NODE)
            return JXML_FAIL;
    xmlChar *content = xmlNodeGetContent(node);
    if (!content)
        return JXML_FAIL;
    if (first->type == XML_CDATA_SECTION_NODE)
        put_bytes((const char *)content, count, out);
    else
        put_text((const char *)content, outtype, count, out);
    xmlFree(content);
    return JXML_OK;
}

/* An element or attribute an XPath name test without a prefix selects: that name, in no namespace. */
bool element_named(xmlNodePtr n, const char *name)
{
    return n->type == XML_ELEMENT_NODE && !n->ns && !strcmp((const char *)n->name, name);
}

bool attribute_named(xmlAttrPtr a, const char *name)
{
    return (!a->ns || !a->ns->prefix) && !strcmp((const char *)a->name, name);
}

/* The number an attribute's value stands for when XPath compares it with a number: its string value read as
   an XPath number, NaN for any other text. */
double attribute_number(xmlAttrPtr a)
{
    xmlNodePtr t = a->children;
    if (t && !t->next && t->type == XML_TEXT_NODE)
        return xmlXPathCastStringToNumber(t->content ? t->content : (const xmlChar *)"");
    xmlChar *v = xmlNodeGetContent((xmlNodePtr)a);
    double d = xmlXPathCastStringToNumber(v ? v : (const xmlChar *)"");
    xmlFree(v);
    return d;
}

/* For each number i below n, the first element in document order that (root container type attr number i)
   selects, or 0: what that path's XPath text selects, found for every number in one walk over the
   containers' children instead of one walk per number. */
std::vector<xmlNodePtr> numbered_elements(xmlDocPtr doc, const char *root, const char *container, const char *type,
                                          long n)
{
    std::vector<xmlNodePtr> found((size_t)n, nullptr);
    for (xmlNodePtr r = doc->children; r; r = r->next) {
        if (!element_named(r, root))
            continue;
        for (xmlNodePtr c = r->children; c; c = c->next) {
            if (!element_named(c, container))
                continue;
            for (xmlNodePtr e = c->children; e; e = e->next) {
                if (!element_named(e, type))
                    continue;
                for (xmlAttrPtr a = e->properties; a; a = a->next) {
                    if (!attribute_named(a, "number"))
                        continue;
                    double v = attribute_number(a);
                    if (v >= 0 && v < (double)n && v == std::floor(v) && !found[(size_t)v])
                        found[(size_t)v] = e;
                }
            }
        }
    }
    return found;
}

/* The path (root container TYPE) of every resource of a type. */
XmlPath type_path(t_jxmlfile *x, t_symbol *type)
{
    t_atom where[6];
    jxmlfile_resource_path(x, type, 0, where);
    long ac = 3;
    t_atom *av = where;
    return build_path(&ac, &av);
}

/* The first container of a resource file: what (root container) selects first. */
xmlNodePtr first_container(xmlDocPtr doc, const char *root, const char *container)
{
    for (xmlNodePtr r = doc->children; r; r = r->next)
        if (element_named(r, root))
            for (xmlNodePtr c = r->children; c; c = c->next)
                if (element_named(c, container))
                    return c;
    return nullptr;
}

/* The content a set writes: the text of the value atoms, or their bytes. It is checked before any element of the
   path is made, so a refused value leaves no empty element behind; false after posting why. */
bool take_value(t_jxmlfile *x, bool is_text, const t_atom *values, long n, const std::string &where,
                std::string &content)
{
    const char *refused = nullptr;
    if (is_text && !join_text(n, values, content))
        refused = "a value is not text";
    else if (is_text && !valid_xml_text(content.data(), content.size()))
        refused = "not valid xml text";
    else if (!is_text && !join_bytes(values, n, content))
        refused = "a value is not data";
    if (refused)
        object_error(x->owner, "unable to set %s at xpath expression \"%s\": %s", is_text ? "text" : "cdata",
                     where.c_str(), refused);
    return !refused;
}

/* Writes content taken by take_value into an element: the text in place of all it holds, or the bytes as
   hexBinary in a CDATA section in place of its first child. */
long put_value(t_jxmlfile *x, xmlNodePtr node, bool is_text, const std::string &content)
{
    if (is_text) {
        /* The text is stored as it is: "&" and "<" are characters, not markup or entity references. */
        xmlNodeSetContent(node, nullptr);
        xmlNodeAddContentLen(node, (const xmlChar *)content.data(), (int)content.size());
        return JXML_OK;
    }
    char *hex = kvo_hexBinary_encode((const unsigned char *)content.data(), (long)content.size());
    xmlNodePtr section = hex ? xmlNewCDataBlock(x->doc, (const xmlChar *)hex, (int)(2 * content.size())) : nullptr;
    bool added = false;
    if (section && node->children) {
        xmlNodePtr old = xmlReplaceNode(node->children, section);
        added = old != nullptr;
        xmlFreeNode(old);
    } else if (section) {
        added = xmlAddChild(node, section) != nullptr;
    }
    if (!added) {
        xmlFreeNode(section);
        object_error(x->owner, "unable to create cdata %s (err %ld)", hex ? hex : "", -1L);
    }
    sysmem_freeptr(hex);
    return added ? JXML_OK : JXML_FAIL;
}

void replace_doc(t_jxmlfile *x, xmlDocPtr doc)
{
    xmlDocPtr old = x->doc;
    x->doc = doc;
    if (old)
        xmlFreeDoc(old);
}

enum class Start { refused, short_of_memory, made };

/* A new document, its root element holding one empty container, in place of the record's; the caller holds the
   region, so the tags are read and the document replaced in one step of it. A tag that is no XML name is
   posted and changes nothing, since the tags become element names of a file. */
Start start_document(t_jxmlfile *x)
{
    for (t_symbol *tag : {x->root, x->xmlpath[0]})
        if (!valid_name(tag->s_name)) {
            object_error(x->owner, "invalid xml name \"%s\"", tag->s_name);
            return Start::refused;
        }
    xmlDocPtr doc = xmlNewDoc((const xmlChar *)"1.0");
    xmlNodePtr root = doc ? xmlNewNode(nullptr, (const xmlChar *)x->root->s_name) : nullptr;
    xmlNodePtr container = nullptr;
    if (root) {
        xmlDocSetRootElement(doc, root);
        container = xmlNewChild(root, nullptr, (const xmlChar *)x->xmlpath[0]->s_name, nullptr);
    }
    replace_doc(x, doc);
    return container ? Start::made : Start::short_of_memory;
}

} // namespace

/* ----- life ----- */

t_jxmlfile *jxmlfile_new(t_object *owner)
{
    t_jxmlfile *x = (t_jxmlfile *)sysmem_newptr(sizeof(t_jxmlfile));
    if (!x)
        return nullptr;
    /* libxml2 is shared by every plug-in: it is set up once here and never cleaned up while any document
       may live. */
    xmlInitParser();
    x->owner = owner;
    x->readqelem = qelem_new(x, (method)jxmlfile_doread);
    x->writeqelem = qelem_new(x, (method)jxmlfile_dowrite);
    x->editor = nullptr;
    x->doc = nullptr;
    x->readpath = nullptr;
    x->writepath = nullptr;
    x->loaded = 0;
    x->root = gensym("resourcefile");
    x->xmlpath[0] = gensym("resource");
    x->xmlpath[1] = gensym("long");
    return x;
}

void jxmlfile_free(t_jxmlfile *x)
{
    if (!x)
        return;
    qelem_free(x->readqelem);
    qelem_free(x->writeqelem);
    if (x->editor) {
        t_object *ed = x->editor;
        x->editor = nullptr;
        freeobject(ed);
    }
    {
        kvo_critical region;
        replace_doc(x, nullptr);
    }
    sysmem_freeptr(x);
}

/* ----- document files ----- */

void jxmlfile_filename(t_jxmlfile *x, t_symbol *name)
{
    /* The files of these documents are resource files the patch names: one the search path does not find is
       a mistake to report, and the document stays with the file it has. */
    static const t_xmldocfile_naming naming = {XMLDOCFILE_REFUSE, "can't find %s"};
    t_symbol *full = nullptr, *posix = nullptr;
    if (!x || !name || xmldocfile_locate(&naming, x->owner, x->editor, name, &full, &posix))
        return;
    kvo_critical region;
    if (posix != x->readpath)
        x->writepath = posix;
    /* A failed parse frees the document: the file named again counts as loaded only when its document is
       there, so no get, set or count walks a document that is not. */
    x->loaded = xmldocfile_named(&x->readpath, posix, x->doc != nullptr);
}

void jxmlfile_read(t_jxmlfile *x, t_symbol *name)
{
    if (!x)
        return;
    jxmlfile_filename(x, name);
    qelem_set(x->readqelem);
}

void jxmlfile_doread(t_jxmlfile *x)
{
    if (!x)
        return;
    kvo_critical region;
    if (!x->readpath)
        return;
    t_max_err err;
    xmlDocPtr doc = parse_file(x->readpath, &err);
    replace_doc(x, doc);
    if (!doc) {
        xmldocfile_parse_failed(x->owner, x->readpath->s_name, err);
        x->loaded = 0;
    } else {
        x->loaded = 1;
    }
}

long jxmlfile_load(t_jxmlfile *x, const char *name, short path)
{
    if (!x || !name)
        return 0;
    char full[MAX_PATH_CHARS], posix[MAX_PATH_CHARS];
    short err = path_topathname(path, name, full);
    if (!err)
        err = path_nameconform(full, posix, PATH_STYLE_SLASH, PATH_TYPE_BOOT);
    {
        kvo_critical region;
        if (!err && x->loaded && x->readpath == gensym(posix))
            return 1;
    }
    t_filehandle fh = nullptr;
    if (!err)
        err = path_opensysfile(name, path, &fh, READ_PERM);
    if (err) {
        object_post(x->owner, "err %ld opening %s", (long)err, name);
        return 0;
    }
    char head[5];
    t_ptr_size n = sizeof head;
    sysfile_read(fh, &n, head);
    sysfile_close(fh);
    if (n != sizeof head || memcmp(head, "<?xml", sizeof head))
        return 0;
    /* Named and parsed in one step: a call on the other thread meets the document before the load or after it. */
    kvo_critical region;
    jxmlfile_filename(x, gensym(posix));
    jxmlfile_doread(x);
    return 1;
}

void jxmlfile_newdoc(t_jxmlfile *x, t_symbol *name)
{
    if (!x)
        return;
    t_symbol *writepath;
    {
        kvo_critical region;
        if (start_document(x) == Start::refused)
            return;
        writepath = x->writepath = posix_of(x, name);
    }
    if (!writepath) {
        object_error(x->owner, "unable to write file %s", name ? name->s_name : "");
        return;
    }
    jxmlfile_dowrite(x);
}

long jxmlfile_dowrite(t_jxmlfile *x)
{
    if (!x)
        return -1;
    t_symbol *written;
    {
        kvo_critical region;
        if (!x->writepath)
            return -1;
        if (!x->doc || !save_file(x->doc, x->writepath)) {
            /* A failed write is reported, and the file stays the one last read or written. */
            object_error(x->owner, "unable to write file %s", x->writepath->s_name);
            return -1;
        }
        written = x->readpath = x->writepath;
    }
    kvo_set_editorfile_from_pathname(x->editor, written);
    return 0;
}

long jxmlfile_writeto(t_jxmlfile *x, t_symbol *posix)
{
    if (!x || !posix)
        return -1;
    {
        kvo_critical region;
        x->writepath = posix;
    }
    return jxmlfile_dowrite(x);
}

void jxmlfile_write(t_jxmlfile *x, t_symbol *name)
{
    if (!x)
        return;
    t_symbol *posix = posix_of(x, name);
    if (!posix) {
        object_error(x->owner, "unable to write file %s", name ? name->s_name : "");
        return;
    }
    {
        kvo_critical region;
        x->writepath = posix;
    }
    qelem_set(x->writeqelem);
}

void jxmlfile_writeagain(t_jxmlfile *x)
{
    if (x)
        qelem_set(x->writeqelem);
}

/* ----- the host's text editor ----- */

void jxmlfile_open(t_jxmlfile *x)
{
    if (!x || xmldocfile_showeditor(x->editor))
        return;
    t_symbol *readpath;
    {
        kvo_critical region;
        readpath = x->readpath;
    }
    if (!xmldocfile_neweditor(x->owner, &x->editor, readpath))
        return;
    xmlChar *text = nullptr;
    int size = 0;
    {
        kvo_critical region;
        if (x->doc)
            xmlDocDumpFormatMemoryEnc(x->doc, &text, &size, "UTF-8", 1);
    }
    xmldocfile_settext(x->editor, text ? (const char *)text : "");
    xmlFree(text);
}

void jxmlfile_openeditor(t_jxmlfile *x) { jxmlfile_open(x); }

void jxmlfile_edclose(t_jxmlfile *x)
{
    if (x)
        xmldocfile_edclose(&x->editor);
}

long jxmlfile_edsave(t_jxmlfile *x, char **text, long size, const char *filename, short path)
{
    if (!x || !text || !*text || size < 0 || size > INT_MAX || !filename)
        return JED_SAVE_FAILED;
    t_max_err err;
    xmlDocPtr doc = parse_text(*text, size, filename, &err);
    if (!doc) {
        /* A text that does not parse changes nothing: the document and its file stay as they were. */
        xmldocfile_parse_failed(x->owner, filename, err);
        return JED_SAVE_FAILED;
    }
    {
        kvo_critical region;
        replace_doc(x, doc);
    }
    char full[MAX_PATH_CHARS];
    t_symbol *posix =
        path_topotentialname(path, filename, full, 0) ? nullptr : kvo_path_to_OSX_path(x->owner, gensym(full));
    if (!posix) {
        object_error(x->owner, "unable to write file %s", filename);
        return JED_SAVE_FAILED;
    }
    /* Written at once, so the editor learns whether the save worked. */
    return jxmlfile_writeto(x, posix) ? JED_SAVE_FAILED : JED_SAVE_HANDLED;
}

/* ----- attribute accessors ----- */

t_max_err jxmlfile_getroot(t_jxmlfile *x, void *attr, long *ac, t_atom **av)
{
    if (!x)
        return JXML_BADARG;
    char alloc;
    atom_alloc(ac, av, &alloc);
    atom_setsym(*av, jxmlfile_roottag(x));
    return JXML_OK;
}

t_max_err jxmlfile_root(t_jxmlfile *x, void *attr, long ac, t_atom *av)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM)
        return JXML_BADARG;
    jxmlfile_settags(x, av[0].a_w.w_sym, nullptr, nullptr);
    return JXML_OK;
}

t_max_err jxmlfile_getxmlpath(t_jxmlfile *x, void *attr, long *ac, t_atom **av)
{
    if (!x)
        return JXML_BADARG;
    char alloc;
    atom_alloc_array(2, ac, av, &alloc);
    kvo_critical region;
    atom_setsym(*av, x->xmlpath[0]);
    atom_setsym(*av + 1, x->xmlpath[1]);
    return JXML_OK;
}

t_max_err jxmlfile_xmlpath(t_jxmlfile *x, void *attr, long ac, t_atom *av)
{
    t_symbol *tags[2] = {nullptr, nullptr};
    for (long i = 0; i < ac && i < 2 && av[i].a_type == A_SYM; i++) {
        if (!x)
            return JXML_BADARG;
        tags[i] = av[i].a_w.w_sym;
    }
    jxmlfile_settags(x, nullptr, tags[0], tags[1]);
    return JXML_OK;
}

/* ----- the record's state ----- */

long jxmlfile_isloaded(t_jxmlfile *x)
{
    if (!x)
        return 0;
    kvo_critical region;
    return x->loaded;
}

t_symbol *jxmlfile_roottag(t_jxmlfile *x)
{
    if (!x)
        return gensym("");
    kvo_critical region;
    return x->root;
}

t_symbol *jxmlfile_resourcetype(t_jxmlfile *x)
{
    if (!x)
        return gensym("");
    kvo_critical region;
    return x->xmlpath[1];
}

void jxmlfile_settags(t_jxmlfile *x, t_symbol *root, t_symbol *container, t_symbol *type)
{
    if (!x)
        return;
    kvo_critical region;
    if (root)
        x->root = root;
    if (container)
        x->xmlpath[0] = container;
    if (type)
        x->xmlpath[1] = type;
}

long jxmlfile_begin(t_jxmlfile *x)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    Start s = start_document(x);
    if (s != Start::refused)
        x->loaded = x->doc != nullptr;
    return s == Start::made ? JXML_OK : JXML_FAIL;
}

const t_xmldocfile_attrs jxmlfile_attrs = {
    [](void *d, void *attr, long *ac, t_atom **av) { return jxmlfile_getroot((t_jxmlfile *)d, attr, ac, av); },
    [](void *d, void *attr, long ac, t_atom *av) { return jxmlfile_root((t_jxmlfile *)d, attr, ac, av); },
    [](void *d, void *attr, long *ac, t_atom **av) { return jxmlfile_getxmlpath((t_jxmlfile *)d, attr, ac, av); },
    [](void *d, void *attr, long ac, t_atom *av) { return jxmlfile_xmlpath((t_jxmlfile *)d, attr, ac, av); },
};

/* ----- atom paths ----- */

long jxmlfile_to_xmlXPath(long *ac, t_atom **av, char *xpath)
{
    XmlPath p = build_path(ac, av);
    std::string t = p.text();
    size_t have = strlen(xpath);
    if (!p.ok || have + t.size() >= JXMLFILE_XPATH_SIZE)
        return JXML_FAIL;
    memcpy(xpath + have, t.c_str(), t.size() + 1);
    return JXML_OK;
}

long jxmlfile_get_nodeset(t_jxmlfile *x, long *ac, t_atom **av, xmlXPathObjectPtr *result)
{
    if (!x)
        return JXML_BADARG;
    XmlPath p = build_path(ac, av);
    if (!p.ok)
        return refused_path(x, p);
    kvo_critical region;
    if (!x->doc)
        return JXML_FAIL;
    xmlXPathContextPtr ctx = new_context(x);
    if (!ctx)
        return JXML_NOCTX;
    xmlXPathObjectPtr r = evaluate(x, ctx, p.text());
    xmlXPathFreeContext(ctx);
    if (!r)
        return JXML_FAIL;
    *result = r;
    return JXML_OK;
}

long jxmlfile_get_node(t_jxmlfile *x, long *ac, t_atom **av, xmlNodePtr *node, char verbose)
{
    kvo_critical region;
    xmlXPathObjectPtr r = nullptr;
    long err = jxmlfile_get_nodeset(x, ac, av, &r);
    if (err)
        return err;
    long n = nodeset_size(r);
    xmlNodePtr first = n ? r->nodesetval->nodeTab[0] : nullptr;
    xmlXPathFreeObject(r);
    if (!first) {
        if (verbose)
            object_warn(x->owner, "no node at given path");
        return JXML_FAIL;
    }
    if (first->type != XML_ELEMENT_NODE) {
        if (verbose)
            object_warn(x->owner, "invalid node at given path");
        return JXML_FAIL;
    }
    *node = first;
    return JXML_OK;
}

long jxmlfile_set_node(t_jxmlfile *x, long *ac, t_atom **av, xmlNodePtr *node, char verbose)
{
    if (!x)
        return JXML_BADARG;
    XmlPath p = build_path(ac, av);
    kvo_critical region;
    return find_or_create(x, p, node);
}

/* ----- content ----- */

long jxmlfile_get(t_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, short *count, t_atom *out, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded || !x->doc)
        return JXML_FAIL;
    if (!count || *count < 1 || !out)
        return JXML_NOCTX;
    xmlNodePtr node = nullptr;
    long err = jxmlfile_get_node(x, &ac, &av, &node, verbose);
    if (err)
        return err;
    return get_content(node, outtype, count, out);
}

long jxmlfile_get_resources(t_jxmlfile *x, t_symbol *type, long n, t_symbol *outtype, t_atom *out)
{
    if (!x || !type || n < 0 || (n && !out))
        return JXML_BADARG;
    for (long i = 0; i < n; i++) {
        out[i].a_type = A_NOTHING;
        out[i].a_w.w_long = 0;
    }
    kvo_critical region;
    if (!x->loaded || !x->doc)
        return JXML_FAIL;
    XmlPath p = type_path(x, type);
    if (!p.ok)
        return refused_path(x, p);
    std::vector<xmlNodePtr> found = numbered_elements(x->doc, x->root->s_name, x->xmlpath[0]->s_name, type->s_name, n);
    for (long i = 0; i < n; i++) {
        if (!found[(size_t)i])
            continue;
        t_atom value;
        atom_setlong(&value, 0);
        short count = 1;
        if (!get_content(found[(size_t)i], outtype, &count, &value))
            out[i] = value;
    }
    return JXML_OK;
}

long jxmlfile_set(t_jxmlfile *x, long ac, t_atom *av, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded || !x->doc)
        return JXML_FAIL;
    t_symbol *text = gensym("text"), *cdata = gensym("cdata");
    long k = 0;
    while (k < ac && !(av[k].a_type == A_SYM && (av[k].a_w.w_sym == text || av[k].a_w.w_sym == cdata)))
        k++;
    long pac = k;
    t_atom *pav = av;
    XmlPath p = build_path(&pac, &pav);
    const bool is_text = k < ac && av[k].a_w.w_sym == text;
    std::string content;
    if (p.ok && k < ac && !p.steps.empty() && !take_value(x, is_text, av + k + 1, ac - k - 1, p.text(), content))
        return JXML_FAIL;
    xmlNodePtr node = nullptr;
    long err = find_or_create(x, p, &node);
    if (err)
        return err;
    if (k == ac)
        return JXML_BADARG;
    if (!node)
        return JXML_OK;
    return put_value(x, node, is_text, content);
}

long jxmlfile_set_resources(t_jxmlfile *x, t_symbol *type, long n, char binary,
                            long (*value)(void *arg, long i, t_atom *out), void *arg)
{
    if (!x || !type || n < 0 || !value)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded || !x->doc)
        return JXML_FAIL;
    XmlPath p = type_path(x, type);
    xmlNodePtr container = p.ok ? first_container(x->doc, x->root->s_name, x->xmlpath[0]->s_name) : nullptr;
    /* Every resource is looked for among those the document held before (the numbers differ, so none written
       here is found again for another number), and a missing one goes after the last child of the first
       container: what each path's find or create would find and make, without a walk of the rows before it. */
    std::vector<xmlNodePtr> found;
    if (container)
        found = numbered_elements(x->doc, x->root->s_name, x->xmlpath[0]->s_name, type->s_name, n);
    const bool is_text = !binary;
    for (long i = 0; i < n; i++) {
        t_atom v;
        if (value(arg, i, &v))
            continue;
        t_atom where[8];
        jxmlfile_resource_path(x, type, i, where);
        if (!container) {
            /* No container to add to, or a tag that is no XML name: the set of each path says what it says. */
            atom_setsym(&where[6], gensym(is_text ? "text" : "cdata"));
            where[7] = v;
            jxmlfile_set(x, 8, where, 0);
            continue;
        }
        long ac = 6;
        t_atom *av = where;
        XmlPath one = build_path(&ac, &av);
        std::string content;
        if (!take_value(x, is_text, &v, 1, one.text(), content))
            continue;
        xmlNodePtr node = found[(size_t)i] ? found[(size_t)i] : make_element(x, container, one.steps.back(), one.text());
        if (node)
            put_value(x, node, is_text, content);
    }
    return JXML_OK;
}

void jxmlfile_resource_path(t_jxmlfile *x, t_symbol *type, long number, t_atom path[6])
{
    kvo_critical region;
    atom_setsym(&path[0], x->root);
    atom_setsym(&path[1], x->xmlpath[0]);
    atom_setsym(&path[2], type);
    atom_setsym(&path[3], ps_attr());
    atom_setsym(&path[4], gensym("number"));
    atom_setlong(&path[5], number);
}

long jxmlfile_count(t_jxmlfile *x, long ac, t_atom *av, long *count, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded || !x->doc)
        return JXML_FAIL;
    xmlXPathObjectPtr r = nullptr;
    long err = jxmlfile_get_nodeset(x, &ac, &av, &r);
    if (err)
        return err;
    bool nodes = r->type == XPATH_NODESET;
    long n = nodeset_size(r);
    xmlXPathFreeObject(r);
    if (!nodes)
        return JXML_BADARG;
    *count = n;
    return JXML_OK;
}

t_symbol *jxmlfile_readpath(t_jxmlfile *x)
{
    if (!x)
        return nullptr;
    kvo_critical region;
    return x->readpath;
}
