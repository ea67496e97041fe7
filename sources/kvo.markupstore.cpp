/* kvo.markupstore: one XML document in a patch. It outputs the content or an attribute of the element at an
   atom path, counts, changes and removes elements and attributes, and reads and writes its file on the main
   thread, later, through the document layer's queue elements. */
#include <cstdio>
#include <vector>

#include "markupdoc/kvo.jxmlfile-deferred.h"

// Keeps one XML document in a patcher box through a deferred wrapper, doc, whose layer is the
// jxmlfile that queries and most edits use directly. File messages, bang, filename and set go
// through the deferred calls, so file work runs later on the main thread. get and getattr send
// their answer from the left outlet as a message whose selector is the requested output type, and
// count sends an int; a failed get, getattr or count bangs the right outlet instead. numbufs
// bounds how many atoms a get can answer.
typedef struct _markupstore {
    t_object ob;
    t_kvo_jxmlfile_deferred *doc; /* 0 when memory was short at creation */
    t_outlet *outlet;             /* answers */
    t_outlet *failout;            /* a bang for a request that fails */
    t_atom_long numbufs;          /* the most atoms a get answers */
} t_markupstore;

// Set once by main; markupstore_new allocates every instance from it.
static t_class *markupstore_class;

/* numbufs is kept below this, so an answer never asks for more memory than a patch can mean. */
static const char *const MARKUPSTORE_MAX_NUMBUFS = "1048576";

/* ----- life ----- */

static void *markupstore_new(t_symbol *name)
{
    t_markupstore *x = (t_markupstore *)object_alloc(markupstore_class);
    if (!x)
        return nullptr;
    // doc can be 0; the creation read happens only with a doc and a non-empty name, and it runs
    // through the deferred queue.
    x->doc = kvo_jxmlfile_deferred_new(&x->ob);
    if (x->doc && name && *name->s_name)
        kvo_jxmlfile_deferred_read(x->doc, name);
    x->numbufs = 1;
    // Outlets are made right to left, so failout, made first, is the right outlet and outlet the
    // left.
    x->failout = bangout(x);
    x->outlet = outlet_new(x, nullptr);
    return x;
}

static void markupstore_free(t_markupstore *x) { kvo_jxmlfile_deferred_free(x->doc); }

/* ----- files ----- */

static void markupstore_bang(t_markupstore *x) { kvo_jxmlfile_deferred_bang(x->doc); }

static void markupstore_print(t_markupstore *x)
{
    if (x->doc)
        kvo_jxmlfile_print(x->doc->layer);
}

static void markupstore_filename(t_markupstore *x, t_symbol *name) { kvo_jxmlfile_deferred_filename(x->doc, name); }

static void markupstore_read(t_markupstore *x, t_symbol *name) { kvo_jxmlfile_deferred_read(x->doc, name); }

static void markupstore_write(t_markupstore *x, t_symbol *name) { kvo_jxmlfile_deferred_write(x->doc, name); }

static void markupstore_writeagain(t_markupstore *x) { kvo_jxmlfile_deferred_writeagain(x->doc); }

/* ----- elements ----- */

/* get and getattr: the answer leaves with the output type as its selector. */
static void markupstore_answer(t_markupstore *x, long ac, t_atom *av, long room,
                               long (*read)(t_kvo_jxmlfile *, long, t_atom *, t_symbol *, long *, t_atom *, char))
{
    if (!x->doc)
        return;
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error((t_object *)x, "invalid output type");
        outlet_bang(x->failout);
        return;
    }
    t_symbol *outtype = atom_getsym(av);
    // n goes in as the room and comes back as the number of atoms written, so only those are sent.
    long n = room;
    std::vector<t_atom> out((size_t)n);
    if (read(x->doc->layer, ac - 1, av + 1, outtype, &n, out.data(), 1)) {
        outlet_bang(x->failout);
        return;
    }
    // Example: "get text root item" asks for the element at path "root item" and outputs "text"
    // followed by its atoms.
    outlet_anything(x->outlet, outtype, n, out.data());
    /* Bytes handed out in a block are ours: the receiver had them for the call. */
    if (n == 1 && out[0].a_type == A_OBJ)
        sysmem_freeptr(out[0].a_w.w_obj);
}

static void markupstore_get(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    // numbufs below 1 is taken as 1, so get always has room for one atom.
    markupstore_answer(x, ac, av, x->numbufs < 1 ? 1 : (long)x->numbufs, kvo_jxmlfile_get);
}

static void markupstore_getattr(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    // An attribute answers in one atom, so getattr never uses numbufs.
    markupstore_answer(x, ac, av, 1, kvo_jxmlfile_getattr);
}

static void markupstore_count(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    long n = 0;
    if (!x->doc)
        return;
    // A failure bangs failout; otherwise the count leaves the left outlet as an int.
    if (kvo_jxmlfile_count(x->doc->layer, ac, av, &n, 1))
        outlet_bang(x->failout);
    else
        outlet_int(x->outlet, n);
}

static void markupstore_set(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    // set goes through the deferred layer, while setattr, remove and removeattr change the layer
    // at once.
    kvo_jxmlfile_deferred_set(x->doc, ac, av, 1);
}

static void markupstore_setattr(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_setattr(x->doc->layer, ac, av, 1);
}

static void markupstore_remove(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_remove(x->doc->layer, ac, av, 1);
}

static void markupstore_removeattr(t_markupstore *x, t_symbol *s, long ac, t_atom *av)
{
    if (x->doc)
        kvo_jxmlfile_removeattr(x->doc->layer, ac, av, 1);
}

/* ----- the text editor ----- */

static void markupstore_open(t_markupstore *x)
{
    if (x->doc)
        kvo_jxmlfile_open(x->doc->layer);
}

static void markupstore_edclose(t_markupstore *x)
{
    if (x->doc)
        kvo_jxmlfile_edclose(x->doc->layer);
}

static long markupstore_edsave(t_markupstore *x, char **text, long size, const char *filename, short path)
{
    return x->doc ? kvo_jxmlfile_edsave(x->doc->layer, text, size, filename, path) : (long)JED_SAVE_FAILED;
}

static void markupstore_assist(t_markupstore *x, void *b, long m, long a, char *s)
{
    // Only inlet assistance (m == 1) gets text; outlets are left blank, and 512 is the size of the
    // assist string.
    if (m == 1)
        snprintf(s, 512, "%s", "Message to output. Bang outputs last message.");
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.markupstore", (method)markupstore_new, (method)markupstore_free,
                           sizeof(t_markupstore), 0L, A_DEFSYM, 0);
    class_addmethod(c, (method)markupstore_bang, "bang", 0);
    class_addmethod(c, (method)markupstore_print, "print", 0);
    class_addmethod(c, (method)markupstore_filename, "filename", A_SYM, 0);
    class_addmethod(c, (method)markupstore_read, "read", A_SYM, 0);
    class_addmethod(c, (method)markupstore_write, "write", A_SYM, 0);
    class_addmethod(c, (method)markupstore_writeagain, "writeagain", 0);
    class_addmethod(c, (method)markupstore_get, "get", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_getattr, "getattr", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_count, "count", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_setattr, "setattr", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_remove, "remove", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_removeattr, "removeattr", A_GIMME, 0);
    class_addmethod(c, (method)markupstore_open, "open", 0);
    // A double-click opens the text editor, just as the open message does.
    class_addmethod(c, (method)markupstore_open, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)markupstore_edclose, "edclose", A_CANT, 0);
    class_addmethod(c, (method)markupstore_edsave, "edsave", A_CANT, 0);
    class_addmethod(c, (method)markupstore_assist, "assist", A_CANT, 0);

    // numbufs is bounded from 1 to MARKUPSTORE_MAX_NUMBUFS and saved; its starting value of 1
    // comes from markupstore_new.
    class_addattr(c, attr_offset_new("numbufs", gensym("long"), 0, 0L, 0L, calcoffset(t_markupstore, numbufs)));
    class_attr_addattr_parse(c, "numbufs", "min", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "numbufs", "max", gensym("long"), 0, MARKUPSTORE_MAX_NUMBUFS);
    class_attr_addattr_parse(c, "numbufs", "save", gensym("long"), 0, "1");

    // Registered as a box class and listed in the finder under Interaction.
    class_register(gensym("box"), c);
    finder_addclass("Interaction", "kvo.markupstore");
    markupstore_class = c;
    return 0;
}
