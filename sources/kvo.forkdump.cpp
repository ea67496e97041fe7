/* kvo.forkdump: copies one resource of an XML resource file into an ordinary file, the data file, and tells
   the patch where it is with "read" and the file's full path, so that a player or reader can load it. Data
   files that do not exist yet are made in a temporary folder of our own. */
#include <cstdio>
#include <cstring>
#include <string>

#include "kvo.jxml-stash.h"
#include "kvo.pathname.h"
#include "kvo.resourceowner.stash.h"

typedef struct _forkdump {
    t_object ob;
    t_jxmlfile *doc;       /* 0 when memory was short at creation */
    t_outlet *outlet;      /* "read" and the data file's full path */
    t_outlet *bangout;     /* a bang when the copy or the removal fails */
    t_qelem *qelem;        /* runs forkdump_copy */
    t_atom_long number;    /* the resource number */
    char warn;             /* post when a removal fails */
    t_symbol *restype;     /* the resource type */
    t_symbol *filetype;    /* type code of a data file made new */
    t_symbol *datafile;    /* the data file's name, or 0 */
    t_symbol *sourcefile;  /* the resource file's name, or 0 */
} t_forkdump;

/* The record begins as every resource file owner's does. */
static_assert(offsetof(t_forkdump, doc) == offsetof(t_resourceowner_stash, doc), "resource file owner head");

static t_class *forkdump_class;

/* The folder data files are made in when the search path does not find them. */
static const char *const FORKDUMP_FOLDER = "kvo.forkdump";

static void forkdump_copy(t_forkdump *x);

/* ----- life ----- */

static void *forkdump_new(t_symbol *s, long ac, t_atom *av)
{
    t_forkdump *x = (t_forkdump *)object_alloc(forkdump_class);
    if (!x)
        return nullptr;
    x->doc = jxmlfile_new(&x->ob);
    x->qelem = qelem_new(x, (method)forkdump_copy);
    x->number = 0;
    x->sourcefile = nullptr;
    x->bangout = bangout(x);
    x->outlet = outlet_new(x, nullptr);
    x->warn = 0;
    /* Each field takes the next argument when it has the field's type, else leaves it for the next field. */
    long i = 0;
    x->datafile = i < ac && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i++) : nullptr;
    x->restype = i < ac && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i++) : gensym("TEXT");
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->number = atom_getlong(av + i++);
    x->filetype = i < ac && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i++) : x->restype;
    return x;
}

static void forkdump_free(t_forkdump *x)
{
    qelem_free(x->qelem);
    jxmlfile_free(x->doc);
}

/* ----- helpers ----- */

/* A name the host's path buffers can hold; longer ones are refused, never cut. */
static bool forkdump_fits(t_forkdump *x, t_symbol *name)
{
    if (strlen(name->s_name) < MAX_PATH_CHARS)
        return true;
    object_error((t_object *)x, "path too long! (%s)", name->s_name);
    return false;
}

/* Where a data file is: its folder on the search path (*found set), else our temporary folder. name receives
   the file name. Answers a host error when neither holds it: no temporary folder, or a name that would lead
   out of it. */
static short forkdump_datafolder(t_forkdump *x, char *name, short *folder, bool *found)
{
    t_fourcc type = 0;
    strcpy(name, x->datafile->s_name);
    *found = !locatefile_extended(name, folder, &type, nullptr, 0);
    if (*found)
        return PATH_ERR_NONE;
    strcpy(name, x->datafile->s_name);
    return kvo_path_tempfile(FORKDUMP_FOLDER, name, folder);
}

static t_symbol *forkdump_element(t_forkdump *x)
{
    bool legacy = jxmlfile_roottag(x->doc) == gensym("quorvane");
    return x->restype == gensym("Midi") && legacy ? gensym("mididata") : x->restype;
}

static t_symbol *forkdump_outtype(t_symbol *type)
{
    return type == gensym("long") ? gensym("int") : type == gensym("float") ? gensym("float") : type;
}

/* The resource's bytes into data; false after a bang (and a text) when there are none to copy. */
static bool forkdump_resource(t_forkdump *x, std::string &data)
{
    short n = 1;
    t_atom value;
    if (jxmlstash_get_resource(x->doc, forkdump_element(x), (long)x->number, forkdump_outtype(x->restype), &n, &value,
                               1)) {
        outlet_bang(x->bangout);
        return false;
    }
    if (value.a_type == A_OBJ) {
        data.assign((const char *)value.a_w.w_obj, (size_t)sysmem_ptrsize(value.a_w.w_obj));
        sysmem_freeptr(value.a_w.w_obj);
        return true;
    }
    if (value.a_type == A_SYM) {
        data = value.a_w.w_sym->s_name;
        return true;
    }
    object_error((t_object *)x, "resource %s %ld holds no data", x->restype->s_name, (long)x->number);
    outlet_bang(x->bangout);
    return false;
}

/* ----- the copy ----- */

static void forkdump_copy(t_forkdump *x)
{
    if (!x->doc || !x->sourcefile || !x->datafile || !x->restype)
        return;
    if (!forkdump_fits(x, x->sourcefile) || !forkdump_fits(x, x->datafile)) {
        outlet_bang(x->bangout);
        return;
    }
    char source[MAX_PATH_CHARS];
    short sourcefolder = 0;
    t_fourcc type = 0;
    strcpy(source, x->sourcefile->s_name);
    if (locatefile_extended(source, &sourcefolder, &type, nullptr, 0)) {
        object_error((t_object *)x, "can't find %s", x->sourcefile->s_name);
        outlet_bang(x->bangout);
        return;
    }
    t_fourcc code = fourcc_fromtext(x->filetype->s_name);
    std::string data;
    if (!jxmlfile_load(x->doc, source, sourcefolder)) {
        outlet_bang(x->bangout);
        return;
    }
    if (!forkdump_resource(x, data))
        return;

    char name[MAX_PATH_CHARS];
    bool exists = false;
    short folder = 0;
    t_filehandle fh = nullptr;
    short err = forkdump_datafolder(x, name, &folder, &exists);
    if (!err)
        err = exists ? path_opensysfile(name, folder, &fh, WRITE_PERM) : path_createsysfile(name, folder, code, &fh);
    if (err) {
        object_error((t_object *)x, "error %ld opening %s", (long)err, x->datafile->s_name);
        outlet_bang(x->bangout);
        return;
    }
    t_ptr_size n = data.size();
    t_max_err werr = sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
    if (!werr)
        werr = sysfile_write(fh, &n, data.data());
    if (!werr)
        werr = sysfile_seteof(fh, data.size());
    sysfile_close(fh);
    if (werr) {
        object_error((t_object *)x, "error %ld writing %s", (long)werr, x->datafile->s_name);
        outlet_bang(x->bangout);
        return;
    }
    char full[MAX_PATH_CHARS];
    if (path_topathname(folder, name, full))
        return;
    t_atom a;
    atom_setsym(&a, gensym(full));
    outlet_anything(x->outlet, gensym("read"), 1, &a);
}

/* ----- messages ----- */

static void forkdump_bang(t_forkdump *x) { qelem_set(x->qelem); }

static void forkdump_int(t_forkdump *x, t_atom_long n) { qelem_set(x->qelem); }

static void forkdump_read(t_forkdump *x, t_symbol *name)
{
    if (!forkdump_fits(x, name))
        return;
    x->sourcefile = name;
    qelem_set(x->qelem);
}

static void forkdump_resource_number(t_forkdump *x, t_atom_long n)
{
    x->number = n;
    qelem_set(x->qelem);
}

static void forkdump_data(t_forkdump *x, t_symbol *name)
{
    if (forkdump_fits(x, name))
        x->datafile = name;
}

static void forkdump_remove(t_forkdump *x)
{
    if (!x->datafile || !forkdump_fits(x, x->datafile))
        return;
    char name[MAX_PATH_CHARS];
    bool exists = false;
    short folder = 0;
    /* Without our temporary folder there is nothing of ours to delete: never the default folder's file. */
    short err = forkdump_datafolder(x, name, &folder, &exists);
    bool refused = err == PATH_ERR_BAD_NAME;
    if (!err)
        err = path_deletefile(name, folder);
    if (!err)
        return;
    outlet_bang(x->bangout);
    /* A name refused for leading out of our folder is told whatever the warning setting: nothing was tried. */
    if (x->warn || refused)
        object_error((t_object *)x, "error %ld while removing %s", (long)err, x->datafile->s_name);
}

static void forkdump_assist(t_forkdump *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        snprintf(s, 512, "%s", "Bang or Int to put into datafork, read and resource to load.");
    else if (a == 0)
        snprintf(s, 512, "%s", "Bang if succeeded in putting resource into datafork of temp file.");
    else
        snprintf(s, 512, "%s", "Bang if resource not found");
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.forkdump", (method)forkdump_new, (method)forkdump_free, sizeof(t_forkdump), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)forkdump_bang, "bang", 0);
    class_addmethod(c, (method)forkdump_int, "int", A_LONG, 0);
    class_addmethod(c, (method)forkdump_read, "read", A_SYM, 0);
    class_addmethod(c, (method)forkdump_resource_number, "resource", A_LONG, 0);
    class_addmethod(c, (method)forkdump_data, "data", A_SYM, 0);
    class_addmethod(c, (method)forkdump_remove, "remove", 0);
    kvo_resourceowner_stash_addmethods(c);
    class_addmethod(c, (method)forkdump_assist, "assist", A_CANT, 0);

    kvo_resourceowner_stash_addattrs(c);
    class_addattr(c, attr_offset_new("warn if delete fails", gensym("char"), 0, 0L, 0L, calcoffset(t_forkdump, warn)));
    class_attr_addattr_parse(c, "warn if delete fails", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "warn if delete fails", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "warn if delete fails", "label", gensym("symbol"), 0, "0");

    class_register(gensym("box"), c);
    finder_addclass("Interaction", "kvo.forkdump");
    forkdump_class = c;
    return 0;
}
