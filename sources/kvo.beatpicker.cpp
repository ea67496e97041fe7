/* kvo.beatpicker: a read-only list of the pictures of a resource file (rhythm pictures by default), one per
   row; it reports only row numbers and the row count. */
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.jlist.h"

typedef struct _beatpicker {
    t_jbox j_box;
    t_jlist *list;          /* picture items */
    t_jxmlfile *xml;        /* root, xmlpath and the resource file read */
    t_qelem *read_qelem;
    t_outlet *count_outlet;
    t_outlet *row_outlet;
    t_atom_long cellh;      /* stored and saved only */
    t_atom_long cellv;      /* row height */
    t_symbol *filename;     /* the resource file of "read"; 0 none */
} t_beatpicker;

static t_class *beatpicker_class;
// Set in main to the class name symbol and given to jlist_new as the list's column name.
static t_symbol *mycolumname;

/* Longest file name taken. */
static const long NAME_SIZE = 2048;

// Declared ahead because the constructor hands it to the queue element.
static void beatpicker_doread(t_beatpicker *x);

/* ----- life ----- */

static void *beatpicker_new(t_symbol *s, long ac, t_atom *av)
{
    // The host supplies a dictionary because the class sets CLASS_FLAG_NEWDICTIONARY; without one
    // no box is made.
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_beatpicker *x = (t_beatpicker *)object_alloc(beatpicker_class);
    if (!x)
        return nullptr;
    t_object *self = &x->j_box.b_ob;
    x->xml = jxmlfile_new(self);
    /* The binding is the host's weak kind: it is gone with the box, so it never outlives it. */
    boxbind_bind(self);
    x->read_qelem = qelem_new(x, (method)beatpicker_doread);
    x->filename = nullptr;
    x->list = jlist_new(self, mycolumname, 0);
    // 16 matches the cellv default in main; the data view is set up with it before
    // attr_dictionary_process applies any saved value.
    x->cellv = 16;
    jbox_new(&x->j_box, 0x47, ac, av);
    x->j_box.b_firstin = self;
    // Outlets are created right to left, so the count outlet is the right one and the row outlet,
    // created last, the left, as assist lists them.
    x->count_outlet = intout(x);
    x->row_outlet = intout(x);
    jlist_initdataview(self, x->list, (double)x->cellv);
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

static void beatpicker_free(t_beatpicker *x)
{
    jbox_free(&x->j_box);
    if (x->xml)
        jxmlfile_free(x->xml);
    jlist_free(x->list);
    qelem_free(x->read_qelem);
}

/* ----- messages ----- */

static void beatpicker_selected(t_beatpicker *x, t_symbol *colname, t_rowref row)
{
    // The list records the selection first, so the row sent is the one just chosen.
    jlist_selected(x->list, colname, row);
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

static void beatpicker_bang(t_beatpicker *x)
{
    // The count goes out before the row, right outlet first.
    outlet_int(x->count_outlet, jlist_numrows(x->list));
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

static void beatpicker_length(t_beatpicker *x) { outlet_int(x->count_outlet, jlist_numrows(x->list)); }

static void beatpicker_clear(t_beatpicker *x)
{
    {
        /* the read task takes the name inside the region */
        kvo_critical region;
        // Clearing the name too means a read task still queued finds no file name.
        jlist_clear(x->list);
        x->filename = nullptr;
    }
    outlet_int(x->count_outlet, 0);
}

static void beatpicker_read(t_beatpicker *x, t_symbol *name)
{
    // Names of up to 2048 characters pass; one of 2049 is refused and leaves the stored name as it
    // was.
    if ((long)strlen(name->s_name) > NAME_SIZE) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name->s_name);
        return;
    }
    {
        kvo_critical region;
        x->filename = name;
    }
    // The load runs later on the main thread; several reads before it runs load once, with the
    // last name stored.
    qelem_set(x->read_qelem);
}

static void beatpicker_doread(t_beatpicker *x)
{
    t_symbol *name;
    {
        kvo_critical region;
        name = x->filename;
    }
    // The list is loaded outside the region, so the region is held only while the name is copied.
    jlist_load_from_xml(x->list, x->xml, name);
}

/* ----- the box ----- */

static t_max_err beatpicker_notify(t_beatpicker *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified")) {
        /* "cellv" is set from either thread, inside the region */
        kvo_critical region;
        // A changed cellv is passed to the list only once its data view exists; every modified
        // attribute redraws the box.
        if (jlist_hasdataview(x->list) && attr_getname(data) == gensym("cellv"))
            jlist_setcellv(x->list, (double)x->cellv);
        jbox_redraw(&x->j_box);
    }
    // Every notification, handled or not, also goes to the host box.
    return jbox_notify(&x->j_box, s, msg, sender, data);
}

static void beatpicker_assist(t_beatpicker *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {"itemnumber selected",
                                          "number of items in list in response to length message"};
    // Inlet help is for m 1, outlet help for m 2 with index 0 or 1; any other request leaves s
    // untouched.
    if (m == 1)
        strcpy(s, "read file/resource");
    else if (m == 2 && a >= 0 && a < 2)
        strcpy(s, outlets[a]);
}

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.beatpicker", (method)beatpicker_new, (method)beatpicker_free, sizeof(t_beatpicker),
                           0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x82000);

    jlist_box_addmethods(c);
    class_addmethod(c, (method)beatpicker_selected, "selected", A_CANT, 0);
    class_addmethod(c, (method)beatpicker_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)beatpicker_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)beatpicker_bang, "bang", 0);
    class_addmethod(c, (method)beatpicker_read, "read", A_SYM, 0);
    class_addmethod(c, (method)beatpicker_length, "length", 0);
    class_addmethod(c, (method)beatpicker_clear, "clear", 0);

    // The cellh and cellv offsets make both fields attributes, cellv defaulting to "16".
    jlist_box_addattrs(c, calcoffset(t_beatpicker, cellh), calcoffset(t_beatpicker, cellv), "16", -1, "quorvane",
                       "resource image");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 120. 90.");

    class_register(gensym("box"), c);
    beatpicker_class = c;
    mycolumname = gensym("kvo.beatpicker");
    // The alias lets a patch create the box as beatpicker as well.
    class_alias(c, gensym("beatpicker"));
    return 0;
}
