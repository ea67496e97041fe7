/* kvo.markupdoc: an XML document for scripts, resource files in particular. Every message does its work at
   once, file dialogs and file writing included, and value messages answer with an atom array. It also reads
   the older resource documents whose root is "quorvane" and whose types are four-character codes. */
#include <cstring>
#include <string>
#include <vector>

#include "kvo.hexBinary.h"
#include "kvo.resourceowner.h"
#include "markupdoc/kvo.jxml-stash.h"

// Holds one XML document layer in doc and answers script messages against it at once, with no
// deferral. Element and attribute messages go straight to the jxmlfile layer. Resource messages
// turn a resource type into an element name and go through the stash layer. They hold the
// kvo_critical region and check the loaded flag, so they never see an editor save half done.
// Reading and writing open a system dialog when no file name is given. Messages that return values
// wrap their atoms in a new atomarray placed in rv, and every message handler returns early when
// doc is 0.
typedef struct _markupdoc {
    t_object ob;
    t_kvo_jxmlfile *doc;  /* 0 when memory was short at creation */
    t_atom_long numbufs;  /* the most atoms a get answers */
} t_markupdoc;

// Set once by main at registration; markupdoc_new allocates every instance from it.
static t_class *markupdoc_class;

/* numbufs is kept below this, so an answer never asks for more memory than a script can mean. */
static const char *const MARKUPDOC_MAX_NUMBUFS = "1048576";

// Declared ahead so markupdoc_new can read a file named in its creation arguments.
static void markupdoc_read(t_markupdoc *x, t_symbol *name);

/* ----- life ----- */

static void *markupdoc_new(t_symbol *s, long ac, t_atom *av)
{
    t_markupdoc *x = (t_markupdoc *)object_alloc(markupdoc_class);
    if (!x)
        return nullptr;
    // doc can come back 0, which is why every handler below tests it before use.
    x->doc = kvo_jxmlfile_new(&x->ob);
    // Starts at 1, matching the default registered for the numbufs attribute in main.
    x->numbufs = 1;
    // Only a first argument that is a non-empty symbol is read as a file; with no argument, an
    // empty symbol or a number, the document starts unread.
    if (ac > 0 && atom_gettype(av) == A_SYM && *atom_getsym(av)->s_name)
        markupdoc_read(x, atom_getsym(av));
    return x;
}

static void markupdoc_free(t_markupdoc *x) { kvo_jxmlfile_free(x->doc); }

/* ----- helpers ----- */

static bool markupdoc_empty(t_symbol *s) { return !s || !*s->s_name; }

// Sets rv to a new atomarray built from the n atoms, the form an A_GIMMEBACK method answers with;
// as shown it returns 0 in every case.
static t_max_err markupdoc_answer(t_atom *rv, long n, t_atom *av)
{
    atom_setobj(rv, atomarray_new(n, av));
    return 0;
}

// Wraps a single long in a stack atom so counts answer through the same atomarray path as values.
static t_max_err markupdoc_answer_long(t_atom *rv, long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return markupdoc_answer(rv, 1, &a);
}

/* The element name of a resource type; this object's legacy codes begin with "#". */
static t_symbol *markupdoc_element(t_markupdoc *x, t_symbol *type, char *verbose)
{
    // The root is passed along with the type, so the element chosen can depend on the document's
    // root as well as on the type.
    return kvo_resourceowner_element(x->doc->root, type, '#', verbose);
}

/* Called inside the critical region, which the caller holds on to for the work the answer allows: the editor's
   save on the main thread parses the document and sets the flag in one step of the region, so a call on the
   scheduler thread answers from the document before the save or after it. */
static bool markupdoc_loaded(t_markupdoc *x)
{
    if (x->doc->loaded)
        return true;
    // The error is posted on each failed check; callers then return -1 or change nothing.
    object_error((t_object *)x, "no file loaded");
    return false;
}

/* The save dialog: the typed name, a point and the extension, in the chosen folder; 0 when cancelled. */
static t_symbol *markupdoc_savedialog(t_markupdoc *x, t_symbol *extension, t_symbol *prompt)
{
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    // The one entry in types limits the dialog to TEXT files; type receives the chosen type but
    // the name is built from the extension alone.
    t_fourcc type = 0, types[1] = {fourcc_fromtext("TEXT")};
    if (!markupdoc_empty(prompt))
        saveas_promptset(prompt->s_name);
    // saveasdialog_extended returns nonzero when the user cancels, which ends the write with 0.
    if (saveasdialog_extended(name, &folder, &type, types, 1))
        return nullptr;
    // Example: typed name "presets" with extension "rsrc" gives "presets.rsrc"; with an empty
    // extension it gives "presets.xml".
    std::string file = std::string(name) + "." + (markupdoc_empty(extension) ? "xml" : extension->s_name);
    char full[MAX_PATH_CHARS];
    // The name plus extension must fit in MAX_FILENAME_CHARS before a full path is built; both an
    // overlong name and a failed path are reported and give 0.
    if (file.size() >= MAX_FILENAME_CHARS || path_topotentialname(folder, file.c_str(), full, 0)) {
        object_error((t_object *)x, "Could not locate %s", file.c_str());
        return nullptr;
    }
    // gensym interns the path, so the symbol stays valid after the local buffer is gone.
    return gensym(full);
}

/* Written documents open as text with their creator's application. */
static void markupdoc_filecodes(t_symbol *file, t_symbol *creator)
{
    // A 0 file, as from a failed write path, sets nothing; creator is passed unchanged with type
    // TEXT.
    if (file)
        kvo_set_file_creator_and_type(file->s_name, 0, creator, fourcc_fromtext("TEXT"));
}

/* ----- files ----- */

static void markupdoc_bang(t_markupdoc *x)
{
    if (x->doc)
        kvo_jxmlfile_bang(x->doc);
}

static void markupdoc_print(t_markupdoc *x)
{
    if (x->doc)
        kvo_jxmlfile_print(x->doc);
}

static void markupdoc_filename(t_markupdoc *x, t_symbol *name)
{
    if (x->doc)
        kvo_jxmlfile_filename(x->doc, name);
}

static void markupdoc_read(t_markupdoc *x, t_symbol *name)
{
    if (!x->doc)
        return;
    t_symbol *file = name;
    // An empty name opens the open dialog instead; cancelling it ends the read with nothing
    // changed.
    if (markupdoc_empty(name)) {
        char chosen[MAX_PATH_CHARS] = "", full[MAX_PATH_CHARS];
        short folder = 0;
        t_fourcc type = 0;
        if (open_dialog(chosen, &folder, &type, nullptr, 0))
            return;
        // The chosen folder and file name are joined into a full path symbol for the layer to
        // read.
        file = path_topotentialname(folder, chosen, full, 0) ? nullptr : gensym(full);
    }
    kvo_jxmlfile_read(x->doc, file);
}

static void markupdoc_write(t_markupdoc *x, t_symbol *name, t_symbol *extension, t_symbol *prompt, t_symbol *creator)
{
    if (!x->doc)
        return;
    // An empty name asks through the save dialog, which uses extension and prompt; a cancel or an
    // unusable name gives 0 and nothing is written.
    t_symbol *file = markupdoc_empty(name) ? markupdoc_savedialog(x, extension, prompt) : name;
    if (!file)
        return;
    // The layer turns the name into the full path it writes to; 0 from it ends the message before
    // any writing.
    t_symbol *full = kvo_jxmlfile_writepath(x->doc, file);
    if (!full)
        return;
    kvo_jxmlfile_do_document_write(x->doc, full->s_name);
    // File codes are set after the write so they apply to the file just written.
    markupdoc_filecodes(full, creator);
}

static void markupdoc_writeagain(t_markupdoc *x)
{
    if (x->doc)
        kvo_jxmlfile_writeagain(x->doc);
}

static void markupdoc_newdoc(t_markupdoc *x, t_symbol *root, t_symbol *name, t_symbol *extension, t_symbol *prompt,
                             t_symbol *creator)
{
    if (!x->doc)
        return;
    t_symbol *file = markupdoc_empty(name) ? markupdoc_savedialog(x, extension, prompt) : name;
    if (!file)
        return;
    t_symbol *full;
    {
        // The new root, the new document and the read of fullpath happen in one region, so other
        // holders of the region see all three changes together.
        kvo_critical region;
        x->doc->root = root;
        kvo_jxmlfile_newdoc(x->doc, file);
        full = x->doc->fullpath;
    }
    // File codes are set outside the region, since they touch only the file on disk.
    markupdoc_filecodes(full, creator);
}

/* ----- elements ----- */

static t_max_err markupdoc_get(t_markupdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // -2 answers missing doc or bad arguments; -1 answers a failed lookup in the layer.
    if (!x->doc)
        return -2;
    // The first atom names the output type and the rest form the element path.
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error((t_object *)x, "invalid output type");
        return -2;
    }
    long n;
    {
        kvo_critical region;
        // numbufs is read inside the region; a value below 1 is taken as 1, so the buffer always
        // has room for at least one atom, e.g. numbufs 0 gives n 1.
        n = x->numbufs < 1 ? 1 : (long)x->numbufs;
    }
    std::vector<t_atom> out((size_t)n);
    // n goes in as the buffer size and comes back as the number of atoms written, which is what
    // the answer uses.
    if (kvo_jxmlfile_get(x->doc, ac - 1, av + 1, atom_getsym(av), &n, out.data(), 1))
        return -1;
    return markupdoc_answer(rv, n, out.data());
}

static t_max_err markupdoc_getattr(t_markupdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!x->doc)
        return -2;
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error((t_object *)x, "invalid output type");
        return -2;
    }
    // An attribute answers in one atom, so the buffer holds just one.
    long n = 1;
    t_atom out;
    if (kvo_jxmlfile_getattr(x->doc, ac - 1, av + 1, atom_getsym(av), &n, &out, 1))
        return -1;
    return markupdoc_answer(rv, n, &out);
}

static void markupdoc_set(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_set(x->doc, ac, av, 1);
}

static void markupdoc_setattr(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_setattr(x->doc, ac, av, 1);
}

static void markupdoc_remove(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_remove(x->doc, ac, av, 1);
}

static void markupdoc_removeattr(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_removeattr(x->doc, ac, av, 1);
}

static t_max_err markupdoc_count(t_markupdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    long n = 0;
    // Both a missing doc and a failed count give -2, unlike get, which gives -1 for a layer
    // failure.
    if (!x->doc || kvo_jxmlfile_count(x->doc, ac, av, &n, 1))
        return -2;
    return markupdoc_answer_long(rv, n);
}

/* ----- resources ----- */

static t_max_err markupdoc_getresource(t_markupdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!x->doc)
        return -2;
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error((t_object *)x, "first argument to getresource should be the name of a resource");
        return -2;
    }
    if (ac < 2 || atom_gettype(av + 1) != A_LONG) {
        object_error((t_object *)x, "second argument to getresource should be the number of a resource");
        return -2;
    }
    // The region is held to the end of the function, covering the loaded check, the element lookup
    // and the read.
    kvo_critical region;
    if (!markupdoc_loaded(x))
        return -1;
    t_symbol *type = atom_getsym(av);
    char verbose;
    // verbose is filled in here and handed on to the stash call below.
    t_symbol *element = markupdoc_element(x, type, &verbose);
    long n = 1;
    t_atom out;
    // The output type is derived from the resource type itself, not given by the caller.
    if (kvo_jxmlstash_get_resource(x->doc, element, (long)atom_getlong(av + 1), kvo_resourceowner_outtype(type), &n,
                                   &out, verbose))
        return -1;
    return markupdoc_answer(rv, n, &out);
}

static void markupdoc_setresource(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (!x->doc)
        return;
    kvo_critical region;
    if (!markupdoc_loaded(x))
        return;
    t_symbol *type;
    long number;
    t_atom *value;
    char binary;
    // A false return from kvo_resourceowner_setargs ends the message with the document unchanged.
    if (!kvo_resourceowner_setargs(x, ac, av, &type, &number, &value, &binary))
        return;
    kvo_jxmlstash_set_resource(x->doc, type, number, value, binary, 1);
    // Each successful set saves the document back to its file while the region is still held.
    kvo_jxmlfile_writeagain(x->doc);
}

static void markupdoc_importresource(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (!x->doc)
        return;
    {
        /* Asked again when the resource is set: the file is read outside the region. */
        kvo_critical region;
        if (!markupdoc_loaded(x))
            return;
    }
    // The first atom is the file to import; the remaining atoms become the leading arguments of
    // setresource.
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    const char *name = atom_getsym(av)->s_name;
    char found[MAX_FILENAME_CHARS];
    short folder = 0;
    t_fourcc type = 0;
    /* A name too long for the buffer is not looked for rather than cut into another name. */
    if (strlen(name) >= sizeof found)
        return;
    strcpy(found, name);
    // locatefile_extended searches for the name and fills in folder; a nonzero return means it was
    // not found and the message ends silently.
    if (locatefile_extended(found, &folder, &type, nullptr, 0))
        return;
    t_filehandle fh = nullptr;
    char *block = nullptr;
    // The whole file goes into one block, and the handle is closed whether or not the read
    // succeeded.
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
    // Example: "importresource data.txt T 128" gives setresource the atoms "T 128" followed by an
    // object atom holding the file's bytes.
    std::vector<t_atom> args(av + 1, av + ac);
    t_atom data;
    atom_setobj(&data, block);
    args.push_back(data);
    // setresource takes the region itself; the block is freed as soon as it returns.
    markupdoc_setresource(x, s, (long)args.size(), args.data());
    sysmem_freeptr(block);
}

static void markupdoc_removeresource(t_markupdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (!x->doc)
        return;
    kvo_critical region;
    if (!markupdoc_loaded(x))
        return;
    // Arguments are checked inside the region; a missing type symbol or number is ignored without
    // an error.
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_LONG)
        return;
    char verbose;
    kvo_jxmlstash_remove_resource(x->doc, markupdoc_element(x, atom_getsym(av), &verbose), (long)atom_getlong(av + 1),
                                  0);
}

static t_max_err markupdoc_countresource(t_markupdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!x->doc)
        return -2;
    kvo_critical region;
    if (!markupdoc_loaded(x))
        return -1;
    // A missing type argument gives -1 here, while -2 is kept for a missing doc.
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return -1;
    char verbose;
    long n = 0;
    if (kvo_jxmlstash_count_resource(x->doc, markupdoc_element(x, atom_getsym(av), &verbose), &n, 0))
        return -1;
    return markupdoc_answer_long(rv, n);
}

/* ----- the text editor ----- */

static void markupdoc_openeditor(t_markupdoc *x)
{
    if (x->doc)
        kvo_jxmlfile_open(x->doc);
}

static void markupdoc_edclose(t_markupdoc *x)
{
    if (x->doc)
        kvo_jxmlfile_edclose(x->doc);
}

static long markupdoc_edsave(t_markupdoc *x, char **text, long size, const char *filename, short path)
{
    // With no doc, the editor is told the save failed.
    return x->doc ? kvo_jxmlfile_edsave(x->doc, text, size, filename, path) : (long)JED_SAVE_FAILED;
}

/* ----- attributes ----- */

KVO_EXPORT int main(void)
{
    // A_GIMME hands all creation arguments to markupdoc_new, whose first symbol may name a file.
    t_class *c = class_new("kvo.markupdoc", (method)markupdoc_new, (method)markupdoc_free, sizeof(t_markupdoc), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_bang, "bang", 0);
    class_addmethod(c, (method)markupdoc_print, "print", 0);
    class_addmethod(c, (method)markupdoc_filename, "filename", A_SYM, 0);
    // newdoc needs a root symbol; name, extension, prompt and creator may be left out and arrive
    // as empty symbols.
    class_addmethod(c, (method)markupdoc_newdoc, "newdoc", A_SYM, A_DEFSYM, A_DEFSYM, A_DEFSYM, A_DEFSYM, 0);
    // A_GIMMEBACK methods answer a script call through their rv atom.
    class_addmethod(c, (method)markupdoc_get, "get", A_GIMMEBACK, 0);
    class_addmethod(c, (method)markupdoc_getattr, "getattr", A_GIMMEBACK, 0);
    class_addmethod(c, (method)markupdoc_getresource, "getresource", A_GIMMEBACK, 0);
    class_addmethod(c, (method)markupdoc_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_setattr, "setattr", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_setresource, "setresource", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_importresource, "importresource", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_remove, "remove", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_removeattr, "removeattr", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_removeresource, "removeresource", A_GIMME, 0);
    class_addmethod(c, (method)markupdoc_count, "count", A_GIMMEBACK, 0);
    class_addmethod(c, (method)markupdoc_countresource, "countresource", A_GIMMEBACK, 0);
    class_addmethod(c, (method)markupdoc_read, "read", A_DEFSYM, 0);
    class_addmethod(c, (method)markupdoc_write, "write", A_DEFSYM, A_DEFSYM, A_DEFSYM, A_DEFSYM, 0);
    class_addmethod(c, (method)markupdoc_writeagain, "writeagain", 0);
    class_addmethod(c, (method)markupdoc_openeditor, "openeditor", 0);
    // A_CANT marks the editor's callbacks, which cannot be sent as messages.
    class_addmethod(c, (method)markupdoc_edclose, "edclose", A_CANT, 0);
    class_addmethod(c, (method)markupdoc_edsave, "edsave", A_CANT, 0);

    // numbufs is bounded from 1 to MARKUPDOC_MAX_NUMBUFS, defaults to 1 and is saved with the
    // object.
    class_addattr(c, attr_offset_new("numbufs", gensym("long"), 0, 0L, 0L, calcoffset(t_markupdoc, numbufs)));
    class_attr_addattr_parse(c, "numbufs", "min", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "numbufs", "max", gensym("long"), 0, MARKUPDOC_MAX_NUMBUFS);
    class_attr_addattr_parse(c, "numbufs", "default", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "numbufs", "save", gensym("long"), 0, "1");
    // Resource-file attributes are bound to the doc pointer at its offset in the object.
    kvo_resourceowner_docattrs(c, calcoffset(t_markupdoc, doc), &kvo_jxmlfile_attrs, "resourcefile", "resource");

    // CLASS_FLAG_POLYGLOT lets the class be created from JavaScript, and registering it under
    // nobox keeps it out of patcher boxes.
    class_setflags(c, CLASS_FLAG_POLYGLOT);
    class_register(gensym("nobox"), c);
    markupdoc_class = c;
    return 0;
}
