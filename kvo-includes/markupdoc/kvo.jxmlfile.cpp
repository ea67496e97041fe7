/* The XML document layer on the host's XML tree: the record, its files and the text editor, the walk along an
   atom path and the element operations built on it. */
#include "markupdoc/kvo.jxmlfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "kvo.hexBinary.h"
#include "kvo.pathname.h"
#include "kvo.xmldocfile.h"

namespace {

/* An index step in create mode appends at most this many elements: a larger index is taken as a mistake
   rather than a reason to fill the document (and the memory) with empty elements. */
const long JXMLFILE_MAX_APPENDED = 65536;

bool empty(t_symbol *s) { return !s || !*s->s_name; }

t_symbol *ps_attr() { return gensym("attr"); }

/* The lookups by name visit the host's elements in place: no list is built per step. */
long count_named(t_xmltree_node *n, t_symbol *tag)
{
    long k = 0;
    xmltree_element_visitbytagname(
        n, tag,
        [](t_xmltree_node *, void *count) {
            ++*(long *)count;
            return 0L;
        },
        &k);
    return k;
}

t_xmltree_node *nth_named(t_xmltree_node *n, t_symbol *tag, long index)
{
    if (index < 0)
        return nullptr;
    return xmltree_element_visitbytagname(
        n, tag, [](t_xmltree_node *, void *left) { return (*(long *)left)-- == 0 ? 1L : 0L; }, &index);
}

/* The elements a create-mode walk appended to elements that were there before it: taking these out again
   takes out everything it made. */
struct Made {
    std::vector<t_xmltree_node *> all, tops;

    void add(t_xmltree_node *parent, t_xmltree_node *e)
    {
        if (std::find(all.begin(), all.end(), parent) == all.end())
            tops.push_back(e);
        all.push_back(e);
    }
    void undo()
    {
        for (auto it = tops.rbegin(); it != tops.rend(); ++it)
            xmltree_node_removechild(xmltree_node_getparent(*it), *it);
        all.clear();
        tops.clear();
    }
};

/* Appends an element (with an attribute when one is given) to a node; 0 when the host refuses the tag, the
   attribute or the place. */
t_xmltree_node *append_element(t_kvo_jxmlfile *x, t_xmltree_node *parent, t_symbol *tag, Made *made,
                               t_symbol *attr = nullptr, t_atom *value = nullptr)
{
    t_xmltree_node *e = xmltree_document_createelement(x->document, tag);
    if (e && ((attr && xmltree_element_setattribute(e, attr, value)) || xmltree_node_appendchild(parent, e))) {
        xmltree_node_free(e);
        e = nullptr;
    }
    if (e && made)
        made->add(parent, e);
    return e;
}

/* strtoll in base 10 without its locale work: the attribute of every sibling is read on an attr step. */
long long read_long(const char *s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    const unsigned long long limit = negative ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
    unsigned long long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        unsigned d = (unsigned)(*s - '0');
        if (v > (limit - d) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        v = v * 10 + d;
    }
    return negative ? (long long)(0 - v) : (long long)v;
}

/* Compared at the width the attribute is read with, so a float finds the value it was written as; a symbol
   is the same symbol exactly when its text is the same. */
bool attr_matches(t_xmltree_node *el, t_symbol *name, const t_atom *value)
{
    const char *v = xmltree_element_getattribute_text(el, name);
    if (!v)
        return false;
    switch (value->a_type) {
    case A_SYM:
        return !strcmp(v, value->a_w.w_sym->s_name);
    case A_LONG:
        return read_long(v) == (long long)value->a_w.w_long;
    case A_FLOAT:
        return strtof(v, nullptr) == (float)value->a_w.w_float;
    default:
        return false;
    }
}

/* The last element named tag under n whose attribute reads the value; in create mode a new one when none. */
t_xmltree_node *attr_step(t_kvo_jxmlfile *x, t_xmltree_node *n, t_symbol *tag, t_symbol *name, t_atom *value,
                          char create, Made *made)
{
    struct Search {
        t_symbol *name;
        const t_atom *value;
        t_xmltree_node *found;
    } search{name, value, nullptr};
    xmltree_element_visitbytagname(
        n, tag,
        [](t_xmltree_node *e, void *data) {
            Search *s = (Search *)data;
            if (attr_matches(e, s->name, s->value))
                s->found = e;
            return 0L;
        },
        &search);
    if (search.found || !create)
        return search.found;
    return append_element(x, n, tag, made, name, value);
}

/* Element number k (from 0) named tag under n; in create mode elements are appended until it exists. */
t_xmltree_node *index_step(t_kvo_jxmlfile *x, t_xmltree_node *n, t_symbol *tag, long k, char create, Made *made)
{
    if (k < 0)
        return nullptr;
    if (create) {
        long have = count_named(n, tag);
        if (k - have >= JXMLFILE_MAX_APPENDED)
            return nullptr;
        t_xmltree_node *last = nullptr;
        for (; have <= k; have++)
            if (!(last = append_element(x, n, tag, made)))
                return nullptr;
        if (last)
            return last;
    }
    return nth_named(n, tag, k);
}

/* A position: a long, or a float rounded half away from zero; false for a float that has no long value. */
bool position(const t_atom *a, long *k)
{
    if (a->a_type == A_LONG) {
        *k = (long)a->a_w.w_long;
        return true;
    }
    double r = std::round(a->a_w.w_float);
    if (!std::isfinite(r) || std::fabs(r) > 9e18)
        return false;
    *k = (long)r;
    return true;
}

/* The walk; in create mode `made` (when given) learns what it appended. */
t_xmltree_node *walk(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_symbol **tag, t_xmltree_node **node, char create,
                     char verbose, Made *made)
{
    if (!x || !ac || !av || !tag || !node)
        return nullptr;
    kvo_critical region;
    t_xmltree_node *n = *node, *parent = *node;
    t_symbol *t = nullptr;
    bool pending = false; /* t is named but not stepped into yet */
    auto step_into = [&]() {
        parent = n;
        t_xmltree_node *c = nth_named(n, t, 0);
        n = c || !create ? c : append_element(x, n, t, made);
        pending = false;
    };
    while (*ac > 0 && n) {
        t_atom *a = *av;
        long used = 1;
        if (a->a_type == A_SYM && a->a_w.w_sym != ps_attr()) {
            if (pending)
                step_into();
            if (!n)
                break;
            t = a->a_w.w_sym;
            pending = true;
        } else if (a->a_type == A_SYM) {
            pending = false;
            if (*ac >= 2 && a[1].a_type == A_SYM) {
                /* A name without a value reaches nothing. */
                used = *ac >= 3 ? 3 : 2;
                parent = n;
                n = used == 3 ? attr_step(x, n, t, a[1].a_w.w_sym, &a[2], create, made) : nullptr;
            } else {
                used = *ac >= 2 ? 2 : 1;
            }
        } else if (a->a_type == A_LONG || a->a_type == A_FLOAT) {
            pending = false;
            long k = -1;
            parent = n;
            n = position(a, &k) ? index_step(x, n, t, k, create, made) : nullptr;
        }
        if (!n)
            break;
        *ac -= used;
        *av += used;
    }
    if (n && pending)
        step_into();
    if (!n && verbose)
        object_warn(x->owner, "no node at given path");
    *node = parent;
    *tag = t;
    return n;
}

/* The walk from the document; answers JXML_FAIL unless it reaches an element. A create-mode walk that fails takes
   out what it appended; one that succeeds tells `made` (when given) what it appended. */
long element_at(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_xmltree_node **element, char create, char verbose,
                Made *made = nullptr)
{
    t_symbol *tag = nullptr;
    t_xmltree_node *parent = x->document;
    Made own;
    if (!made)
        made = &own;
    t_xmltree_node *e = walk(x, ac, av, &tag, &parent, create, verbose, create ? made : nullptr);
    if (!e) {
        made->undo();
        return JXML_FAIL;
    }
    /* An empty path reaches the document itself, which has no content or attributes of an element. */
    if (e == x->document) {
        if (verbose)
            object_warn(x->owner, "no node at given path");
        return JXML_FAIL;
    }
    *element = e;
    return JXML_OK;
}

/* The element of a path that `tail` argument atoms follow, in a loaded document: JXML_OK, JXML_FAIL when
   there is no document or no element, JXML_BADARG when the atoms are too few. */
long element_before(t_kvo_jxmlfile *x, long ac, t_atom *av, long tail, t_xmltree_node **element, char verbose)
{
    if (!x->loaded)
        return JXML_FAIL;
    if (ac < tail || (ac > 0 && !av))
        return JXML_BADARG;
    long pac = ac - tail;
    return element_at(x, &pac, &av, element, 0, verbose);
}

/* Bytes 1 to 32 are cut at both ends; bytes from 128 on stay. */
void trim(const char *text, const char **begin, const char **end)
{
    const char *b = text, *e = text + strlen(text);
    while (b < e && (unsigned char)*b >= 1 && (unsigned char)*b <= 32)
        b++;
    while (e > b && (unsigned char)e[-1] >= 1 && (unsigned char)e[-1] <= 32)
        e--;
    *begin = b;
    *end = e;
}

/* The whole text of the element's first character child of that kind ("" without one); the caller frees. */
char *first_data(t_xmltree_node *el, t_symbol *kind)
{
    t_xmltree_node *c = nth_named(el, kind, 0);
    return c ? xmltree_charnode_substringdata(c, 0, -1) : nullptr;
}

void put_bytes(const char *b, const char *e, long *count, t_atom *out)
{
    long n = (long)(e - b) / 2;
    unsigned char *bytes = kvo_hexBinary_decode(b, (long)(e - b));
    if (*count < 2) {
        atom_setobj(out, bytes);
        *count = 1;
        return;
    }
    long m = n < *count ? n : *count;
    for (long i = 0; i < m; i++)
        atom_setlong(&out[i], (signed char)bytes[i]);
    *count = m;
    sysmem_freeptr(bytes);
}

void put_text(const char *b, const char *e, t_symbol *outtype, t_atom *out)
{
    std::string t(b, e);
    if (outtype == gensym("int"))
        atom_setlong(out, strtoll(t.c_str(), nullptr, 10));
    else if (outtype == gensym("float"))
        atom_setfloat(out, strtof(t.c_str(), nullptr));
    else
        atom_setsym(out, gensym(t.c_str()));
}

/* The block an object atom hands over, or 0 for anything that is no live memory block. */
const char *block_of(t_kvo_jxmlfile *x, const t_atom *a)
{
    if (sysmem_isblock(a->a_w.w_obj))
        return (const char *)a->a_w.w_obj;
    object_error(x->owner, "can't use an object that is not a memory block");
    return nullptr;
}

/* The values of a "text" set, each followed by a blank, the last blank cut. */
bool text_of(t_kvo_jxmlfile *x, long ac, const t_atom *av, std::string &out)
{
    char buf[64];
    for (long i = 0; i < ac; i++) {
        const t_atom *a = &av[i];
        switch (a->a_type) {
        case A_SYM:
            out += a->a_w.w_sym->s_name;
            break;
        case A_LONG:
            snprintf(buf, sizeof buf, "%lld", (long long)a->a_w.w_long);
            out += buf;
            break;
        case A_FLOAT:
            snprintf(buf, sizeof buf, "%f", a->a_w.w_float);
            out += buf;
            break;
        case A_OBJ: {
            const char *b = block_of(x, a);
            if (!b)
                return false;
            out.append(b, strnlen(b, (size_t)sysmem_ptrsize(a->a_w.w_obj)));
            break;
        }
        default:
            continue;
        }
        out += ' ';
    }
    if (!out.empty())
        out.pop_back();
    return true;
}

/* The bytes of a "cdata" set; an atom of no kind that stands for bytes adds none, an object that is no
   memory block refuses the set. */
bool bytes_of(t_kvo_jxmlfile *x, long ac, const t_atom *av, std::string &out)
{
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type == A_OBJ && !block_of(x, &av[i]))
            return false;
        xmldocfile_atom_bytes(&av[i], out);
    }
    return true;
}

/* The element's content becomes the node; false (the node freed, the content kept) when it can't. */
bool replace_content(t_xmltree_node *el, t_xmltree_node *node)
{
    if (!node)
        return false;
    xmltree_node_removeallchildren(el);
    if (xmltree_node_appendchild(el, node)) {
        xmltree_node_free(node);
        return false;
    }
    return true;
}

/* Replaces the element's content by the text or the bytes of the values: JXML_OK, or JXML_BADARG for a
   value that is neither, JXML_FAIL for content XML can't hold (the element stays as it was). */
long set_content(t_kvo_jxmlfile *x, t_xmltree_node *el, bool text, long nvalues, const t_atom *values)
{
    if (text) {
        std::string t;
        if (!text_of(x, nvalues, values, t))
            return JXML_BADARG;
        if (!replace_content(el, xmltree_document_createtextnode(x->document, t.c_str()))) {
            object_error(x->owner, "unable to create text data %s (err %ld)", t.c_str(), (long)JXML_FAIL);
            return JXML_FAIL;
        }
        return JXML_OK;
    }
    std::string bytes;
    if (!bytes_of(x, nvalues, values, bytes))
        return JXML_BADARG;
    char *hex = kvo_hexBinary_encode((const unsigned char *)bytes.data(), (long)bytes.size());
    bool done = hex && replace_content(el, xmltree_document_createcdatasection(x->document, hex));
    if (!done)
        object_error(x->owner, "unable to create cdata %s (err %ld)", hex ? hex : "", (long)JXML_FAIL);
    sysmem_freeptr(hex);
    return done ? JXML_OK : JXML_FAIL;
}

/* Parses a file into the document; `shown` names it in the error. */
bool parse(t_kvo_jxmlfile *x, const char *name, const char *shown)
{
    t_atom a;
    atom_setsym(&a, gensym(name));
    t_max_err err;
    {
        kvo_critical region;
        err = xmltree_document_read(x->document, &a);
        x->loaded = err ? 0 : 1;
    }
    if (err)
        xmldocfile_parse_failed(x->owner, shown, err);
    return !err;
}

void forget_file(t_kvo_jxmlfile *x)
{
    kvo_critical region;
    x->fullpath = nullptr;
    x->posixpath = nullptr;
    x->loaded = 0;
}

/* Host path name of a name in a folder; 0 when the name can't be one. */
t_symbol *full_name(short folder, const char *name)
{
    char full[MAX_PATH_CHARS];
    return path_topotentialname(folder, name, full, 0) ? nullptr : gensym(full);
}

} // namespace

/* ----- life ----- */

t_kvo_jxmlfile *kvo_jxmlfile_new(t_object *owner)
{
    t_kvo_jxmlfile *x = (t_kvo_jxmlfile *)sysmem_newptrclear(sizeof(t_kvo_jxmlfile));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->root = gensym("resourcefile");
    x->xmlpath[0] = gensym("resource");
    x->xmlpath[1] = gensym("long");
    kvo_jxmlfile_newdoc(x, nullptr);
    if (!x->document) {
        sysmem_freeptr(x);
        return nullptr;
    }
    return x;
}

void kvo_jxmlfile_free(t_kvo_jxmlfile *x)
{
    if (!x)
        return;
    xmldocfile_freeeditor(&x->editor);
    {
        kvo_critical region;
        xmltree_document_free(x->document);
        x->document = nullptr;
    }
    sysmem_freeptr(x);
}

/* ----- files ----- */

void kvo_jxmlfile_filename(t_kvo_jxmlfile *x, t_symbol *name)
{
    /* These documents are files a script or patch makes as well as reads: a name the search path does not
       find is taken in the default folder, where new files go, and a later write makes it there. */
    static const t_xmldocfile_naming naming = {XMLDOCFILE_DEFAULT_FOLDER, "can't use the file name %s"};
    if (!x)
        return;
    if (empty(name)) {
        kvo_critical region;
        x->fullpath = nullptr;
        x->posixpath = nullptr;
        return;
    }
    t_symbol *full = nullptr, *posix = nullptr;
    if (xmldocfile_locate(&naming, x->owner, x->editor, name, &full, &posix)) {
        forget_file(x);
        return;
    }
    kvo_critical region;
    x->fullpath = full;
    /* The document is always there (made empty with the record; a failed read leaves it as it was), so
       naming the file already named marks it loaded whatever it holds: a document started by newdoc under a
       name becomes usable by giving that name again. */
    x->loaded = xmldocfile_named(&x->posixpath, posix, true);
}

/* The naming and the parse are one step for a call on another thread: it meets the document before the read or
   after it, never one named anew and not parsed yet. */
void kvo_jxmlfile_read(t_kvo_jxmlfile *x, t_symbol *name)
{
    kvo_critical region;
    kvo_jxmlfile_filename(x, name);
    kvo_jxmlfile_doread(x);
}

void kvo_jxmlfile_doread(t_kvo_jxmlfile *x)
{
    if (!x)
        return;
    kvo_critical region;
    t_symbol *full = x->fullpath;
    kvo_jxmlfile_do_document_read(x, full ? full->s_name : nullptr);
}

void kvo_jxmlfile_bang(t_kvo_jxmlfile *x) { kvo_jxmlfile_doread(x); }

void kvo_jxmlfile_do_document_read(t_kvo_jxmlfile *x, const char *name)
{
    if (!x)
        return;
    if (!name || !*name) {
        object_post(x->owner, "please provide a filename");
        return;
    }
    parse(x, name, name);
}

void kvo_jxmlfile_newdoc(t_kvo_jxmlfile *x, t_symbol *name)
{
    if (!x)
        return;
    /* The tags are read, and the new document and its name take the old one's place, in one step. */
    kvo_critical region;
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc)
        return;
    xmltree_document_createheader(doc, gensym("utf-8"));
    t_symbol *refused = nullptr;
    t_xmltree_node *root = xmltree_document_createelement(doc, x->root);
    if (!root || xmltree_node_appendchild(doc, root)) {
        xmltree_node_free(root);
        refused = x->root;
    } else {
        t_xmltree_node *container = xmltree_document_createelement(doc, x->xmlpath[0]);
        if (!container || xmltree_node_appendchild(root, container)) {
            xmltree_node_free(container);
            refused = x->xmlpath[0];
        }
    }
    if (refused)
        object_error(x->owner, "invalid xml name \"%s\"", refused->s_name);
    xmltree_document_free(x->document);
    x->document = doc;
    kvo_jxmlfile_filename(x, name);
}

t_symbol *kvo_jxmlfile_writepath(t_kvo_jxmlfile *x, t_symbol *name)
{
    if (!x)
        return nullptr;
    if (empty(name)) {
        object_post(x->owner, "please provide a filename");
        return nullptr;
    }
    t_symbol *full = strlen(name->s_name) < MAX_PATH_CHARS ? full_name(0, name->s_name) : nullptr;
    if (!full) {
        object_error(x->owner, "can't use the file name %s", name->s_name);
        return nullptr;
    }
    kvo_critical region;
    x->fullpath = full;
    return full;
}

void kvo_jxmlfile_write(t_kvo_jxmlfile *x, t_symbol *name)
{
    if (t_symbol *full = kvo_jxmlfile_writepath(x, name))
        kvo_jxmlfile_do_document_write(x, full->s_name);
}

void kvo_jxmlfile_writeagain(t_kvo_jxmlfile *x) { kvo_jxmlfile_dowrite(x); }

void kvo_jxmlfile_dowrite(t_kvo_jxmlfile *x)
{
    if (!x)
        return;
    kvo_critical region;
    if (x->fullpath)
        kvo_jxmlfile_do_document_write(x, x->fullpath->s_name);
}

long kvo_jxmlfile_do_document_write(t_kvo_jxmlfile *x, const char *name)
{
    if (!x || !name)
        return JXML_FAIL;
    t_atom a;
    atom_setsym(&a, gensym(name));
    t_max_err err;
    {
        kvo_critical region;
        err = xmltree_document_write(x->document, &a);
    }
    if (err) {
        object_error(x->owner, "error saving xml into %s", name);
        return JXML_FAIL;
    }
    return JXML_OK;
}

void kvo_jxmlfile_print(t_kvo_jxmlfile *x)
{
    if (!x)
        return;
    kvo_critical region;
    xmltree_document_print(x->document);
}

/* ----- the host's text editor ----- */

void kvo_jxmlfile_open(t_kvo_jxmlfile *x) { kvo_jxmlfile_openeditor(x); }

void kvo_jxmlfile_openeditor(t_kvo_jxmlfile *x)
{
    if (!x)
        return;
    if (xmldocfile_showeditor(x->editor))
        return;
    t_symbol *fullpath, *posixpath;
    {
        kvo_critical region;
        fullpath = x->fullpath;
        posixpath = x->posixpath;
    }
    if (!fullpath) {
        object_post(x->owner, "please provide a filename");
        return;
    }
    if (!xmldocfile_neweditor(x->owner, &x->editor, posixpath))
        return;

    /* The text goes through a copy of the document under its own name in our temporary folder. */
    const char *slash = strrchr(fullpath->s_name, '/');
    const char *file = slash ? slash + 1 : fullpath->s_name;
    short temp = kvo_path_tempfolder("jxmlfile");
    t_symbol *copy = temp ? full_name(temp, file) : nullptr;
    short err = PATH_ERR_NO_FOLDER;
    if (copy) {
        t_atom a;
        atom_setsym(&a, copy);
        kvo_critical region;
        err = xmltree_document_write(x->document, &a) ? (short)PATH_ERR_IO : (short)0;
    }
    t_filehandle fh = nullptr;
    if (!err)
        err = path_opensysfile(file, temp, &fh, READ_PERM);
    if (err) {
        object_post(x->owner, "err %ld opening %s", (long)err, file);
        return;
    }
    char *block = nullptr;
    sysfile_readtoptr(fh, &block);
    sysfile_close(fh);
    path_deletefile(file, temp);
    std::string text(block ? block : "", block ? (size_t)sysmem_ptrsize(block) : 0);
    sysmem_freeptr(block);
    xmldocfile_settext(x->editor, text.c_str());
}

void kvo_jxmlfile_edclose(t_kvo_jxmlfile *x)
{
    if (x)
        xmldocfile_edclose(&x->editor);
}

long kvo_jxmlfile_edsave(t_kvo_jxmlfile *x, char **text, long size, const char *filename, short path)
{
    if (!x || !text || !*text || size < 0 || !filename)
        return JED_SAVE_FAILED;
    /* Only a plain file name is written into the temporary folder. */
    short temp = kvo_path_tempfolder("jxmlfile");
    short err = 0;
    if (!*filename || strchr(filename, '/') || strchr(filename, ':'))
        err = PATH_ERR_BAD_NAME;
    else if (!temp)
        err = PATH_ERR_NO_FOLDER;
    t_filehandle fh = nullptr;
    if (!err)
        err = path_createsysfile(filename, temp, fourcc_fromtext("TEXT"), &fh);
    if (!err) {
        t_ptr_size n = (t_ptr_size)size;
        t_max_err werr = sysfile_write(fh, &n, *text);
        if (!werr)
            werr = sysfile_seteof(fh, (t_ptr_size)size);
        sysfile_close(fh);
        if (werr || n != (t_ptr_size)size)
            err = PATH_ERR_IO;
    }
    if (err) {
        object_post(x->owner, "err %ld opening %s", (long)err, filename);
        return JED_SAVE_FAILED;
    }
    t_symbol *copy = full_name(temp, filename);
    /* The parse and the write are one step: a call on another thread answers from the document before the save
       or after it. */
    kvo_critical region;
    bool parsed = copy && parse(x, copy->s_name, filename);
    path_deletefile(filename, temp);
    /* A text that does not parse is not taken: the document's file stays, and so does the editor's text. */
    if (!parsed)
        return JED_SAVE_FAILED;
    if (x->fullpath && kvo_jxmlfile_do_document_write(x, x->fullpath->s_name))
        return JED_SAVE_FAILED;
    return JED_SAVE_HANDLED;
}

/* ----- attribute accessors ----- */

t_max_err kvo_jxmlfile_getroot(t_kvo_jxmlfile *x, void *attr, long *ac, t_atom **av)
{
    if (!x)
        return JXML_BADARG;
    char alloc;
    if (atom_alloc(ac, av, &alloc))
        return JXML_BADARG;
    atom_setsym(*av, x->root);
    return JXML_OK;
}

t_max_err kvo_jxmlfile_root(t_kvo_jxmlfile *x, void *attr, long ac, t_atom *av)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM)
        return JXML_BADARG;
    if (!x)
        return JXML_BADARG;
    x->root = av[0].a_w.w_sym;
    return JXML_OK;
}

t_max_err kvo_jxmlfile_getxmlpath(t_kvo_jxmlfile *x, void *attr, long *ac, t_atom **av)
{
    if (!x)
        return JXML_BADARG;
    char alloc;
    if (atom_alloc_array(2, ac, av, &alloc))
        return JXML_BADARG;
    atom_setsym(*av, x->xmlpath[0]);
    atom_setsym(*av + 1, x->xmlpath[1]);
    return JXML_OK;
}

t_max_err kvo_jxmlfile_xmlpath(t_kvo_jxmlfile *x, void *attr, long ac, t_atom *av)
{
    for (long i = 0; i < ac && i < 2 && av[i].a_type == A_SYM; i++) {
        if (!x)
            return JXML_BADARG;
        x->xmlpath[i] = av[i].a_w.w_sym;
    }
    return JXML_OK;
}

const t_xmldocfile_attrs kvo_jxmlfile_attrs = {
    [](void *d, void *attr, long *ac, t_atom **av) { return kvo_jxmlfile_getroot((t_kvo_jxmlfile *)d, attr, ac, av); },
    [](void *d, void *attr, long ac, t_atom *av) { return kvo_jxmlfile_root((t_kvo_jxmlfile *)d, attr, ac, av); },
    [](void *d, void *attr, long *ac, t_atom **av) {
        return kvo_jxmlfile_getxmlpath((t_kvo_jxmlfile *)d, attr, ac, av);
    },
    [](void *d, void *attr, long ac, t_atom *av) { return kvo_jxmlfile_xmlpath((t_kvo_jxmlfile *)d, attr, ac, av); },
};

/* ----- the walk ----- */

t_xmltree_node *kvo_jxmlfile_walk_xmlpath(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_symbol **tag,
                                          t_xmltree_node **node, char create, char verbose)
{
    return walk(x, ac, av, tag, node, create, verbose, nullptr);
}

long kvo_jxmlfile_get_node(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_xmltree_node **element, char verbose)
{
    if (!x || !element)
        return JXML_BADARG;
    kvo_critical region;
    return element_at(x, ac, av, element, 0, verbose);
}

long kvo_jxmlfile_set_node(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_xmltree_node **element, char verbose)
{
    if (!x || !element)
        return JXML_BADARG;
    kvo_critical region;
    return element_at(x, ac, av, element, 1, verbose);
}

long kvo_jxmlfile_get_nodeset(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_linklist **list, char verbose)
{
    if (!x || !ac || !av || !list)
        return JXML_BADARG;
    kvo_critical region;
    t_symbol *tag = nullptr;
    t_xmltree_node *parent = x->document;
    t_xmltree_node *e = kvo_jxmlfile_walk_xmlpath(x, ac, av, &tag, &parent, 0, verbose);
    /* A walk that stopped before the path's end names no set of elements. */
    if (!e && *ac > 0)
        return JXML_FAIL;
    t_linklist *l = xmltree_element_getelementsbytagname(parent, tag);
    if (!linklist_getsize(l)) {
        object_free(l);
        return JXML_FAIL;
    }
    *list = l;
    return JXML_OK;
}

/* ----- element operations ----- */

long kvo_jxmlfile_get(t_kvo_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, long *count, t_atom *out,
                      char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded)
        return JXML_FAIL;
    if (!count || *count < 1 || !out)
        return JXML_NOCTX;
    t_xmltree_node *el = nullptr;
    if (kvo_jxmlfile_get_node(x, &ac, &av, &el, verbose))
        return JXML_FAIL;
    const char *b, *e;
    if (char *data = first_data(el, gensym("cdata"))) {
        trim(data, &b, &e);
        put_bytes(b, e, count, out);
        sysmem_freeptr(data);
        return JXML_OK;
    }
    /* An element without text reads as an empty text. */
    char *data = first_data(el, gensym("text"));
    trim(data ? data : "", &b, &e);
    put_text(b, e, outtype, out);
    *count = 1;
    sysmem_freeptr(data);
    return JXML_OK;
}

long kvo_jxmlfile_getattr(t_kvo_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, long *count, t_atom *out,
                          char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (x->loaded && (!count || *count < 1 || !out))
        return JXML_NOCTX;
    t_xmltree_node *el = nullptr;
    long err = element_before(x, ac, av, 1, &el, verbose);
    if (err)
        return err;
    const t_atom *name = &av[ac - 1];
    if (name->a_type != A_SYM)
        return JXML_FAIL;
    t_symbol *attr = name->a_w.w_sym;
    t_max_err missing;
    if (outtype == gensym("int")) {
        t_atom_long v = 0;
        if (!(missing = xmltree_element_getattribute_long(el, attr, &v)))
            atom_setlong(out, v);
    } else if (outtype == gensym("float")) {
        float v = 0;
        if (!(missing = xmltree_element_getattribute_float(el, attr, &v)))
            atom_setfloat(out, v);
    } else {
        t_symbol *v = nullptr;
        if (!(missing = xmltree_element_getattribute_sym(el, attr, &v)))
            atom_setsym(out, v);
    }
    /* An attribute the element does not have is nothing found, not a value. */
    if (missing)
        return JXML_FAIL;
    *count = 1;
    return JXML_OK;
}

long kvo_jxmlfile_set(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose)
{
    if (!x || ac < 0 || (ac > 0 && !av))
        return JXML_BADARG;
    t_symbol *s_text = gensym("text"), *s_cdata = gensym("cdata");
    long k = 0;
    while (k < ac && !(av[k].a_type == A_SYM && (av[k].a_w.w_sym == s_text || av[k].a_w.w_sym == s_cdata)))
        k++;
    kvo_critical region;
    long pac = k;
    t_atom *pav = av;
    t_xmltree_node *el = nullptr;
    /* A refused value changes nothing: the elements the path made for it are taken out again. A path without
       a value keeps the elements it made. */
    Made made;
    if (element_at(x, &pac, &pav, &el, 1, verbose, &made))
        return JXML_FAIL;
    if (k == ac)
        return JXML_BADARG;
    long err = set_content(x, el, av[k].a_w.w_sym == s_text, ac - k - 1, av + k + 1);
    if (err)
        made.undo();
    return err;
}

long kvo_jxmlfile_setattr(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    t_xmltree_node *el = nullptr;
    long err = element_before(x, ac, av, 2, &el, verbose);
    if (err)
        return err;
    const t_atom *name = &av[ac - 2], *value = &av[ac - 1];
    if (name->a_type != A_SYM) {
        if (name->a_type == A_FLOAT)
            object_error(x->owner, "can't set attribute %f", name->a_w.w_float);
        else
            object_error(x->owner, "can't set attribute %ld", (long)atom_getlong(name));
        return JXML_BADARG;
    }
    t_symbol *attr = name->a_w.w_sym;
    switch (value->a_type) {
    case A_SYM:
        err = xmltree_element_setattribute_sym(el, attr, value->a_w.w_sym);
        break;
    case A_LONG:
        err = xmltree_element_setattribute_long(el, attr, value->a_w.w_long);
        break;
    case A_FLOAT:
        err = xmltree_element_setattribute_float(el, attr, (float)value->a_w.w_float);
        break;
    default:
        return JXML_OK;
    }
    if (!err)
        return JXML_OK;
    if (verbose)
        object_warn(x->owner, "unable to set attribute %s", attr->s_name);
    return JXML_FAIL;
}

long kvo_jxmlfile_remove(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded)
        return JXML_FAIL;
    t_symbol *tag = nullptr;
    t_xmltree_node *parent = x->document;
    t_xmltree_node *e = kvo_jxmlfile_walk_xmlpath(x, &ac, &av, &tag, &parent, 0, verbose);
    /* Taken out of the element that holds it, whichever level of the walk that was. */
    if (e && e != x->document)
        xmltree_node_removechild(xmltree_node_getparent(e), e);
    return JXML_OK;
}

long kvo_jxmlfile_removeattr(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    t_xmltree_node *el = nullptr;
    long err = element_before(x, ac, av, 1, &el, verbose);
    if (err)
        return err;
    if (av[ac - 1].a_type != A_SYM)
        return JXML_FAIL;
    xmltree_element_removeattribute(el, av[ac - 1].a_w.w_sym);
    return JXML_OK;
}

long kvo_jxmlfile_count(t_kvo_jxmlfile *x, long ac, t_atom *av, long *count, char verbose)
{
    if (!x || !count)
        return JXML_BADARG;
    kvo_critical region;
    if (!x->loaded)
        return JXML_FAIL;
    /* The elements of the set are counted where they stand, as kvo_jxmlfile_get_nodeset would list them. */
    t_symbol *tag = nullptr;
    t_xmltree_node *parent = x->document;
    t_xmltree_node *e = kvo_jxmlfile_walk_xmlpath(x, &ac, &av, &tag, &parent, 0, verbose);
    *count = !e && ac > 0 ? 0 : count_named(parent, tag);
    return JXML_OK;
}
