/* kvo.stash: one XML resource file in a patch. It outputs a resource as a message (later, on the main thread),
   counts the resources of a type, writes resources, stores disk files as resources and writes resources into
   disk files, and shows the file in the host's text editor. It reads the older documents whose root is
   "quorvane" too, whose resource types are four-character codes. */
#include <cstdio>
#include <cstring>
#include <string>

#include "kvo.jxml-stash.h"
#include "kvo.resourceowner.h"
#include "kvo.resourceowner.stash.h"

typedef struct _stash {
    t_object ob;
    t_jxmlfile *doc;        /* 0 when memory was short at creation */
    t_outlet *outlet;       /* the resource as a message, the count as an int */
    t_outlet *bangout;      /* a bang when a resource can't be found or read */
    t_qelem *qelem;         /* runs stash_output */
    t_atom_long number;     /* the current resource number */
    t_atom_long third;      /* the optional third argument of get: kept, not used */
    t_symbol *path;         /* the resource file: the box argument as given, or the full path read found; or 0 */
    t_symbol *type;         /* the current resource type */
} t_stash;

/* The record begins as every resource file owner's does. */
static_assert(offsetof(t_stash, doc) == offsetof(t_resourceowner_stash, doc), "resource file owner head");

static t_class *stash_class;

/* A resource read: what leaves the outlet, and the atom it came from. */
typedef struct _stash_resource {
    t_symbol *selector;
    short count;
    t_atom value;
} t_stash_resource;

enum { STASH_FOUND = 0, STASH_NOT_LOADED = -1, STASH_MISSING = -2 };

static void stash_output(t_stash *x);

/* ----- life ----- */

static void *stash_new(t_symbol *name)
{
    t_stash *x = (t_stash *)object_alloc(stash_class);
    if (!x)
        return nullptr;
    x->doc = jxmlfile_new(&x->ob);
    x->qelem = qelem_new(x, (method)stash_output);
    x->number = 0;
    x->third = 0;
    x->type = gensym("TEXT");
    x->bangout = bangout(x);
    x->outlet = outlet_new(x, nullptr);
    x->path = name && *name->s_name ? name : nullptr;
    return x;
}

static void stash_free(t_stash *x)
{
    qelem_free(x->qelem);
    jxmlfile_free(x->doc);
}

/* ----- helpers ----- */

/* Loads the resource file, unless it is loaded already; false when there is none or it can't be. A name that
   is no full path is looked for on the search path, else taken in the default folder. */
static bool stash_load(t_stash *x)
{
    if (!x->doc || !x->path)
        return false;
    char name[MAX_PATH_CHARS];
    short folder = 0;
    if (path_frompathname(x->path->s_name, &folder, name)) {
        t_fourcc type = 0;
        if (strlen(x->path->s_name) >= MAX_FILENAME_CHARS)
            return false;
        strcpy(name, x->path->s_name);
        if (locatefile_extended(name, &folder, &type, nullptr, 0)) {
            strcpy(name, x->path->s_name);
            folder = 0;
        }
    }
    return jxmlfile_load(x->doc, name, folder) != 0;
}

/* The element name of a resource type; this object's legacy codes begin with "&". */
static t_symbol *stash_element(t_stash *x, t_symbol *type, char *verbose)
{
    return kvo_resourceowner_element(jxmlfile_roottag(x->doc), type, '&', verbose);
}

/* Reads a resource. A resource that is missing bangs the right outlet; a file that can't be loaded is only
   posted, and its bang is the caller's. */
static long stash_lookup(t_stash *x, t_symbol *type, long number, t_stash_resource *r)
{
    if (!stash_load(x)) {
        object_error((t_object *)x, "unable to load %s", x->path ? x->path->s_name : "");
        return STASH_NOT_LOADED;
    }
    r->count = 1;
    r->selector = kvo_resourceowner_outtype(type);
    char verbose;
    t_symbol *element = stash_element(x, type, &verbose);
    if (jxmlstash_get_resource(x->doc, element, number, r->selector, &r->count, &r->value, verbose)) {
        outlet_bang(x->bangout);
        return STASH_MISSING;
    }
    /* A text resource is a message of the text alone. */
    if (r->value.a_type == A_SYM) {
        r->selector = r->value.a_w.w_sym;
        r->count = 0;
    }
    return STASH_FOUND;
}

/* A byte block read from the file is ours; receivers had it for the call. */
static void stash_release(t_stash_resource *r)
{
    if (r->value.a_type == A_OBJ)
        sysmem_freeptr(r->value.a_w.w_obj);
}

/* ----- output ----- */

static void stash_output(t_stash *x)
{
    if (!x->path)
        return;
    t_stash_resource r;
    long found = stash_lookup(x, x->type, (long)x->number, &r);
    if (found == STASH_NOT_LOADED)
        outlet_bang(x->bangout);
    if (found != STASH_FOUND)
        return;
    outlet_anything(x->outlet, r.selector, r.count, &r.value);
    stash_release(&r);
}

static void stash_bang(t_stash *x) { qelem_set(x->qelem); }

static void stash_int(t_stash *x, t_atom_long n) { qelem_set(x->qelem); }

static void stash_get(t_stash *x, t_symbol *type, t_atom_long number, t_atom_long third)
{
    x->type = type;
    x->number = number;
    x->third = third;
    qelem_set(x->qelem);
}

static void stash_read(t_stash *x, t_symbol *name)
{
    if (!*name->s_name) {
        object_error((t_object *)x, "no file name given");
        return;
    }
    if (strlen(name->s_name) >= MAX_PATH_CHARS) {
        object_error((t_object *)x, "path too long (%s)", name->s_name);
        return;
    }
    if (x->doc)
        x->path = jxmlstash_read(x->doc, name);
}

static void stash_count(t_stash *x, t_symbol *type)
{
    if (!stash_load(x))
        return;
    char verbose;
    long n = 0;
    if (jxmlstash_count_resource(x->doc, stash_element(x, type, &verbose), &n, 0))
        outlet_bang(x->bangout);
    else
        outlet_int(x->outlet, n);
}

/* ----- writing resources ----- */

static void stash_set(t_stash *x, t_symbol *s, long ac, t_atom *av)
{
    if (!stash_load(x))
        return;
    t_symbol *type;
    long number;
    t_atom *value;
    char binary;
    if (!kvo_resourceowner_setargs(x, ac, av, &type, &number, &value, &binary)) {
        outlet_bang(x->bangout);
        return;
    }
    jxmlstash_set_resource(x->doc, type, number, value, binary, 1);
    jxmlfile_writeagain(x->doc);
}

static void stash_doimport(t_stash *x, t_symbol *s, long ac, t_atom *av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error((t_object *)x, "wrong arguments to message import: no valid file path");
        return;
    }
    const char *name = atom_getsym(av)->s_name;
    char found[MAX_FILENAME_CHARS];
    short folder = 0;
    t_fourcc filetype = 0;
    if (strlen(name) >= sizeof found || (strcpy(found, name), locatefile_extended(found, &folder, &filetype, nullptr, 0))) {
        object_error((t_object *)x, "can't find %s", name);
        return;
    }
    t_filehandle fh = nullptr;
    char *block = nullptr;
    t_max_err err = path_opensysfile(found, folder, &fh, READ_PERM);
    if (!err) {
        err = sysfile_readtoptr(fh, &block);
        sysfile_close(fh);
    }
    if (err) {
        object_error((t_object *)x, "can't open %s", name);
        sysmem_freeptr(block);
        return;
    }
    const char *wrong = ac < 2 || atom_gettype(av + 1) != A_SYM    ? "no valid resource type"
                        : ac < 3 || atom_gettype(av + 2) != A_LONG ? "no valid resource number"
                                                                   : nullptr;
    if (wrong) {
        object_error((t_object *)x, "wrong arguments to message import: %s", wrong);
        sysmem_freeptr(block);
        return;
    }
    t_atom args[4];
    args[0] = av[1];
    args[1] = av[2];
    atom_setobj(&args[2], block);
    atom_setlong(&args[3], ac > 3 && atom_gettype(av + 3) == A_LONG ? atom_getlong(av + 3) : 1);
    stash_set(x, s, 4, args);
    sysmem_freeptr(block);
}

static void stash_import(t_stash *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)stash_doimport, s, ac, av);
}

/* ----- writing resources into files ----- */

/* The bytes of a resource as a file holds them: data whole, text as its characters, a number as text. */
static std::string stash_filedata(const t_stash_resource *r)
{
    char buf[64];
    switch (r->value.a_type) {
    case A_OBJ:
        return std::string((const char *)r->value.a_w.w_obj, (size_t)sysmem_ptrsize(r->value.a_w.w_obj));
    case A_SYM:
        return r->value.a_w.w_sym->s_name;
    case A_LONG:
        snprintf(buf, sizeof buf, "%lld ", (long long)r->value.a_w.w_long);
        return buf;
    default:
        snprintf(buf, sizeof buf, "%f ", r->value.a_w.w_float);
        return buf;
    }
}

static void stash_doexport(t_stash *x, t_symbol *s, long ac, t_atom *av)
{
    if (!x->path)
        return;
    const char *wrong = ac < 1 || atom_gettype(av) != A_SYM        ? "no valid resource type"
                        : ac < 2 || atom_gettype(av + 1) != A_LONG ? "no valid resource number"
                                                                   : nullptr;
    if (wrong) {
        object_error((t_object *)x, "wrong arguments to message export: %s", wrong);
        return;
    }
    t_symbol *type = atom_getsym(av);
    long number = (long)atom_getlong(av + 1);
    long i = ac > 2 && atom_gettype(av + 2) == A_LONG ? 3 : 2;
    t_stash_resource r;
    if (stash_lookup(x, type, number, &r) != STASH_FOUND) {
        object_error((t_object *)x, "can't get %s %ld", type->s_name, number);
        return;
    }
    std::string data = stash_filedata(&r);
    stash_release(&r);
    wrong = ac <= i || atom_gettype(av + i) != A_SYM           ? "no valid file path"
            : ac <= i + 1 || atom_gettype(av + i + 1) != A_SYM ? "no valid filetype"
                                                               : nullptr;
    if (wrong) {
        object_error((t_object *)x, "wrong arguments to message export: %s", wrong);
        return;
    }
    const char *name = atom_getsym(av + i)->s_name;
    t_fourcc code = fourcc_fromtext(atom_getsym(av + i + 1)->s_name);
    char found[MAX_FILENAME_CHARS];
    short folder = 0;
    t_fourcc filetype = 0;
    t_filehandle fh = nullptr;
    short err;
    if (strlen(name) < sizeof found && (strcpy(found, name), !locatefile_extended(found, &folder, &filetype, nullptr, 0)))
        err = path_opensysfile(found, folder, &fh, WRITE_PERM);
    else
        err = path_createsysfile(name, path_getdefault(), code, &fh);
    if (err) {
        object_error((t_object *)x, "can't open %s", name);
        return;
    }
    t_ptr_size n = data.size();
    t_max_err werr = sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
    if (!werr)
        werr = sysfile_write(fh, &n, data.data());
    if (!werr)
        werr = sysfile_seteof(fh, data.size());
    sysfile_close(fh);
    if (werr)
        object_error((t_object *)x, "can't write %s", name);
}

static void stash_export(t_stash *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)stash_doexport, s, ac, av);
}

static void stash_assist(t_stash *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        snprintf(s, 512, "%s", "Bang or Int to output text, read and resource to load.");
    else if (a == 0)
        snprintf(s, 512, "%s", "Outputs resource as a message.");
    else
        snprintf(s, 512, "%s", "Bang if resource not found");
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.stash", (method)stash_new, (method)stash_free, sizeof(t_stash), 0L, A_DEFSYM, 0);
    class_addmethod(c, (method)stash_bang, "bang", 0);
    class_addmethod(c, (method)stash_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stash_read, "read", A_SYM, 0);
    class_addmethod(c, (method)stash_get, "get", A_SYM, A_LONG, A_DEFLONG, 0);
    class_addmethod(c, (method)stash_count, "count", A_SYM, 0);
    class_addmethod(c, (method)stash_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)stash_import, "import", A_GIMME, 0);
    class_addmethod(c, (method)stash_export, "export", A_GIMME, 0);
    kvo_resourceowner_stash_addmethods(c);
    class_addmethod(c, (method)stash_assist, "assist", A_CANT, 0);

    kvo_resourceowner_stash_addattrs(c);

    class_register(gensym("box"), c);
    finder_addclass("Interaction", "kvo.stash");
    stash_class = c;
    return 0;
}
