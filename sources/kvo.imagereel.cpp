/* kvo.imagereel: a list of pictures, one per row, from image files, a resource file or the patch itself. A
   selected row sends its picture as PNG data ("kvo.surface") for a picture pane, and its number. */
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.jlist.h"
#include "kvo.jsurface.h"

typedef struct _imagereel {
    t_jbox j_box;
    t_jlist *list;              /* picture items */
    t_jxmlfile *xml;            /* root, xmlpath and the resource file read */
    t_qelem *read_qelem;
    t_qelem *delete_qelem;
    t_outlet *surface_outlet;   /* "kvo.surface" with one block of PNG data */
    t_outlet *count_outlet;
    t_outlet *row_outlet;
    t_symbol *filename;         /* the resource file of "read"; 0 none */
    char embed;                 /* the pictures are saved with the patch */
    t_jsurface_recorder record; /* the picture being received from the patch */
    t_atom_long cellh;          /* stored and saved only */
    t_atom_long cellv;          /* row height */
} t_imagereel;

/* The record begins as every editing list box's does. */
static_assert(offsetof(t_imagereel, embed) == offsetof(t_jlist_editbox, embed), "list box head");
static_assert(offsetof(t_imagereel, filename) == offsetof(t_jlist_editbox, filename), "list box head");

static t_class *imagereel_class;
static t_symbol *mycolumname;

/* ----- life ----- */

static void *imagereel_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_imagereel *x = (t_imagereel *)object_alloc(imagereel_class);
    if (!x)
        return nullptr;
    x->record = t_jsurface_recorder{0, 0, nullptr, 0};
    x->cellv = 16;
    jlist_editbox_new((t_jlist_editbox *)x, mycolumname, 0, ac, av);
    t_object *self = &x->j_box.b_ob;
    jlist_initdataview(self, x->list, (double)x->cellv);
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    /* The saved pictures come back as the messages that rebuild them; their work is deferred. */
    kvo_jsurface_replay(self, d, gensym("restoreitems"));
    return x;
}

static void imagereel_free(t_imagereel *x)
{
    jlist_editbox_free((t_jlist_editbox *)x);
    kvo_jsurface_record_stop(&x->record);
}

/* ----- output ----- */

/* The current picture as PNG data in a new block, or 0 (no current picture, or no data). *found tells whether
   the current row holds a picture. Taken under the region the list's edits hold. */
static void *imagereel_current_png(t_imagereel *x, bool *found)
{
    void *png = nullptr;
    long size = 0;
    t_jsurface *s;
    {
        /* an edit on the other thread may destroy the picture once the region is left */
        kvo_critical region;
        s = (t_jsurface *)jlist_bang(x->list);
        if (s && jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &size))
            png = nullptr;
    }
    if (png && size < 1) {
        sysmem_freeptr(png);
        png = nullptr;
    }
    *found = s != nullptr;
    return png;
}

/* The receiver reads the block during the call; it is freed as soon as the call returns. */
static void dump_surface(t_imagereel *x, void *png)
{
    if (!png)
        return;
    t_atom a;
    atom_setobj(&a, png);
    outlet_anything(x->surface_outlet, gensym("kvo.surface"), 1, &a);
    sysmem_freeptr(png);
}

static void imagereel_sendout(t_imagereel *x)
{
    bool found = false;
    void *png = imagereel_current_png(x, &found);
    if (!found)
        return;
    dump_surface(x, png);
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

static void imagereel_selected(t_imagereel *x, t_symbol *colname, t_rowref row)
{
    jlist_selected(x->list, colname, row);
    imagereel_sendout(x);
}

static void imagereel_bang(t_imagereel *x)
{
    bool found = false;
    void *png = imagereel_current_png(x, &found);
    if (!found)
        return;
    dump_surface(x, png);
    outlet_int(x->count_outlet, jlist_numrows(x->list));
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

/* ----- selection ----- */

static void imagereel_set(t_imagereel *x, t_atom_long n) { jlist_set(x->list, n); }

/* ----- edits ----- */

/* A file or data that is no picture still makes a row, an empty one, beside the host's text saying why; a picture
   too large for the host makes none. */
static long imagereel_takesrow(long cause) { return cause != HOST_PICTURE_TOO_LARGE; }

/* Deferred: the picture file of av[0] becomes an item; av[1] holds the row of "insert" and "replace". */
static void imagereel_doappend(t_imagereel *x, t_symbol *msg, long ac, t_atom *av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    const char *name = atom_getsym(av)->s_name;
    /* A name that does not fit is refused whole, never cut to another file's name. */
    if (!jlist_namefits(name)) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name);
        return;
    }
    char file[JLIST_NAME_SIZE];
    strcpy(file, name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        object_error(&x->j_box.b_ob, "can't find %s", name);
        return;
    }
    long cause;
    t_jsurface *picture = kvo_jsurface_read(nullptr, path, file, 0, JSURFACE_IMAGEFILE, 0, &cause);
    if (imagereel_takesrow(cause))
        jlist_edit(x->list, msg, picture, ac, av);
}

static void imagereel_edit(t_imagereel *x, t_symbol *msg, t_atom_long n, t_symbol *file, long withrow)
{
    jlist_editbox_edited((t_jlist_editbox *)x);
    t_atom a[2];
    atom_setsym(a, file);
    atom_setlong(a + 1, n);
    defer_low(x, (method)imagereel_doappend, msg, withrow ? 2 : 1, a);
}

static void imagereel_append(t_imagereel *x, t_symbol *file) { imagereel_edit(x, gensym("append"), 0, file, 0); }

static void imagereel_insert(t_imagereel *x, t_atom_long n, t_symbol *file)
{
    imagereel_edit(x, gensym("insert"), n, file, 1);
}

static void imagereel_replace(t_imagereel *x, t_atom_long n, t_symbol *file)
{
    imagereel_edit(x, gensym("replace"), n, file, 1);
}

/* ----- pictures from the patch: "surface", "part"..., "surfacedone" ----- */

/* Finishes the picture being received (appended and selected), then starts the next. */
static void imagereel_dosurface(t_imagereel *x)
{
    t_jsurface *picture = nullptr;
    long cause;
    if (kvo_jsurface_record_finish(&x->record, &picture, &cause) && imagereel_takesrow(cause)) {
        jlist_append(x->list, picture);
        jbox_redraw(&x->j_box);
    }
    kvo_jsurface_record_start(&x->record);
}

static void imagereel_dopart(t_imagereel *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_jsurface_record_part(&x->record, &x->j_box.b_ob, ac, av);
}

static void imagereel_stoprecording(t_imagereel *x) { kvo_jsurface_record_stop(&x->record); }

static void imagereel_surface(t_imagereel *x) { defer_low(x, (method)imagereel_dosurface, nullptr, 0, nullptr); }

static void imagereel_part(t_imagereel *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)imagereel_dopart, s, ac, av);
}

static void imagereel_surfacedone(t_imagereel *x)
{
    boxbind_surfacedone(&x->j_box.b_ob, (method)imagereel_dosurface, (method)imagereel_stoprecording);
}

/* ----- the box ----- */

static t_max_err imagereel_notify(t_imagereel *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified")) {
        t_symbol *name = attr_getname(data);
        /* the attributes are set from either thread, inside the region */
        kvo_critical region;
        if (jlist_hasdataview(x->list) && name == gensym("cellv"))
            jlist_setcellv(x->list, (double)x->cellv);
        if (jlist_hasdataview(x->list) && name == gensym("embed") && x->embed)
            jlist_box_setdirty((t_jlist_box *)x);
        jbox_redraw(&x->j_box);
    }
    return jbox_notify(&x->j_box, s, msg, sender, data);
}

/* The pictures in order, as one picture message list after another. */
static void imagereel_save(t_imagereel *x, t_dictionary *d)
{
    t_binbuf *b = nullptr;
    t_atom comma;
    atom_setsym(&comma, gensym(","));
    {
        kvo_critical region;
        if (!x->embed || !jlist_hasdata(x->list) || !(b = binbuf_new()))
            return;
        for (t_atom_long row = 1; row <= jlist_numrows(x->list); row++) {
            if (row > 1)
                binbuf_append(b, nullptr, 1, &comma);
            kvo_binbuf_append_surface(b, (t_jsurface *)jlist_getdata(x->list, row));
        }
    }
    long ac = 0;
    t_atom *av = nullptr;
    if (!binbuf_getatoms(b, &ac, &av))
        dictionary_appendatoms(d, gensym("restoreitems"), ac, av);
    object_free(b);
}

static void imagereel_assist(t_imagereel *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {"itemnumber selected", "number of items in response to length message",
                                          "surface message for kvo.imageframe"};
    if (m == 1)
        strcpy(s, "read file/resource");
    else if (m == 2 && a >= 0 && a < 3)
        strcpy(s, outlets[a]);
}

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.imagereel", (method)imagereel_new, (method)imagereel_free, sizeof(t_imagereel),
                           0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x82000);

    jlist_box_addmethods(c);
    jlist_editbox_addmethods(c);
    class_addmethod(c, (method)imagereel_selected, "selected", A_CANT, 0);
    class_addmethod(c, (method)imagereel_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)imagereel_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)imagereel_save, "jsave", A_CANT, 0);
    class_addmethod(c, (method)imagereel_bang, "bang", 0);
    class_addmethod(c, (method)imagereel_set, "set", A_LONG, 0);
    class_addmethod(c, (method)imagereel_append, "append", A_SYM, 0);
    class_addmethod(c, (method)imagereel_insert, "insert", A_LONG, A_SYM, 0);
    class_addmethod(c, (method)imagereel_replace, "replace", A_LONG, A_SYM, 0);
    class_addmethod(c, (method)imagereel_surface, "surface", 0);
    class_addmethod(c, (method)imagereel_part, "part", A_GIMME, 0);
    class_addmethod(c, (method)imagereel_surfacedone, "surfacedone", 0);

    jlist_box_addattrs(c, calcoffset(t_imagereel, cellh), calcoffset(t_imagereel, cellv), "16",
                       calcoffset(t_imagereel, embed), "resourcefile", "resource image");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 120. 90.");

    class_register(gensym("box"), c);
    imagereel_class = c;
    mycolumname = gensym("kvo.imagereel");
    class_alias(c, gensym("imagereel"));
    return 0;
}
