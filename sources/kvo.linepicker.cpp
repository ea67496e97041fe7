/* kvo.linepicker: a list of single-line texts in the box's font, from messages, a resource file or the patch
   itself. A selected row sends its text as a message of that name, and its number. */
#include <cstring>
#include <string>
#include <vector>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.jlist.h"

typedef struct _linepicker {
    t_jbox j_box;
    t_jlist *list;             /* text items */
    t_jxmlfile *xml;           /* root, xmlpath and the resource file read */
    t_qelem *read_qelem;
    t_qelem *delete_qelem;
    t_outlet *text_outlet;     /* the text of a row, as the selector of a message */
    t_outlet *count_outlet;
    t_outlet *row_outlet;
    t_symbol *filename;        /* the resource file of "read"; 0 none */
    char embed;                /* the texts are saved with the patch */
    t_atom_long cellh;         /* stored and saved only */
    t_atom_long cellv;         /* stored and saved only: rows follow the font */
} t_linepicker;

/* The record begins as every editing list box's does. */
static_assert(offsetof(t_linepicker, embed) == offsetof(t_jlist_editbox, embed), "list box head");
static_assert(offsetof(t_linepicker, filename) == offsetof(t_jlist_editbox, filename), "list box head");

static t_class *linepicker_class;
static t_symbol *mycolumname;

/* Longest restored text taken. */
static const long RESTORE_MAX = 2048;

static void linepicker_restoreitems(t_linepicker *x, t_symbol *s, long ac, t_atom *av);

/* ----- life ----- */

static void *linepicker_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_linepicker *x = (t_linepicker *)object_alloc(linepicker_class);
    if (!x)
        return nullptr;
    jlist_editbox_new((t_jlist_editbox *)x, mycolumname, 1, ac, av);
    t_object *self = &x->j_box.b_ob;
    long n = 0;
    t_atom *saved = nullptr;
    if (!dictionary_getatoms(d, gensym("restoreitems"), &n, &saved)) {
        /* The box restores its own texts: nothing saved for it is left to arrive through "#X". */
        boxbind_unbind();
        defer_low(x, (method)linepicker_restoreitems, nullptr, n, saved);
    }
    jlist_initdataview(self, x->list, jbox_get_fontsize(self));
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

static void linepicker_free(t_linepicker *x)
{
    jlist_editbox_free((t_jlist_editbox *)x);
}

/* ----- output ----- */

static void linepicker_sendout(t_linepicker *x)
{
    t_symbol *text = (t_symbol *)jlist_bang(x->list);
    if (!text)
        return;
    outlet_anything(x->text_outlet, text, 0, nullptr);
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

static void linepicker_selected(t_linepicker *x, t_symbol *colname, t_rowref row)
{
    jlist_selected(x->list, colname, row);
    linepicker_sendout(x);
}

static void linepicker_bang(t_linepicker *x)
{
    t_symbol *text = (t_symbol *)jlist_bang(x->list);
    if (!text)
        return;
    outlet_anything(x->text_outlet, text, 0, nullptr);
    outlet_int(x->count_outlet, jlist_numrows(x->list));
    outlet_int(x->row_outlet, jlist_currow(x->list));
}

static void linepicker_set(t_linepicker *x, t_atom_long n) { jlist_set(x->list, n); }

/* Every row: its text, then its number; the texts are taken first, so a receiver that edits the list changes
   nothing the dump still reads. */
static void linepicker_dump(t_linepicker *x)
{
    std::vector<t_symbol *> texts;
    {
        /* one region over all rows: no edit on the other thread falls between two of them */
        kvo_critical region;
        for (t_atom_long row = 1; row <= jlist_numrows(x->list); row++)
            texts.push_back((t_symbol *)jlist_getdata(x->list, row));
    }
    for (size_t i = 0; i < texts.size(); i++)
        if (!outlet_anything(x->text_outlet, texts[i], 0, nullptr) || !outlet_int(x->row_outlet, (t_atom_long)i + 1))
            return;
}

/* ----- edits ----- */

/* The text an atom stands for: a symbol, a host string's text, or a number written out (a text such as "12"
   may come back from a patch as a number and stays a text); 0 for anything else. */
static t_symbol *linepicker_text(const t_atom *a)
{
    switch (atom_gettype(a)) {
    case A_SYM:
        return atom_getsym(a);
    case A_LONG:
    case A_FLOAT: {
        char *t = atoms_totext(1, (t_atom *)a);
        t_symbol *s = gensym(t ? t : "");
        sysmem_freeptr(t);
        return s;
    }
    case A_OBJ:
        if (object_isvalid(atom_getobj(a)) && object_classname(atom_getobj(a)) == gensym("string"))
            return gensym(string_getptr((t_string *)atom_getobj(a)));
        return nullptr;
    default:
        return nullptr;
    }
}

/* Deferred: av[0] is the text; av[1] holds the row of "insert" and "replace". */
static void linepicker_doappend(t_linepicker *x, t_symbol *msg, long ac, t_atom *av)
{
    if (ac >= 1 && atom_gettype(av) == A_SYM)
        jlist_edit(x->list, msg, atom_getsym(av), ac, av);
}

static void linepicker_edit(t_linepicker *x, t_symbol *msg, long ac, t_atom *av, long withrow)
{
    t_symbol *text = ac > withrow ? linepicker_text(av + withrow) : nullptr;
    if (!text) {
        object_error(&x->j_box.b_ob, "%s: no text", msg->s_name);
        return;
    }
    jlist_editbox_edited((t_jlist_editbox *)x);
    t_atom a[2];
    atom_setsym(a, text);
    atom_setlong(a + 1, withrow ? atom_getlong(av) : 0);
    defer_low(x, (method)linepicker_doappend, msg, withrow ? 2 : 1, a);
}

static void linepicker_append(t_linepicker *x, t_symbol *s, long ac, t_atom *av) { linepicker_edit(x, s, ac, av, 0); }

static void linepicker_insert(t_linepicker *x, t_symbol *s, long ac, t_atom *av) { linepicker_edit(x, s, ac, av, 1); }

static void linepicker_replace(t_linepicker *x, t_symbol *s, long ac, t_atom *av) { linepicker_edit(x, s, ac, av, 1); }

/* ----- saved state: the texts, and the older saved forms ----- */

static void linepicker_restoreappend(t_linepicker *x, t_symbol *text)
{
    t_atom a;
    atom_setsym(&a, text);
    defer_low(x, (method)linepicker_doappend, gensym("append"), 1, &a);
}

static void linepicker_restore(t_linepicker *x, t_atom_long size, t_atom_long font)
{
    if (size != -1)
        jbox_set_fontsize(&x->j_box.b_ob, (double)size);
    if (font != -1) {
        t_symbol *name = fontinfo_getname((short)font);
        if (*name->s_name)
            jbox_set_fontname(&x->j_box.b_ob, name);
        else
            object_error(&x->j_box.b_ob, "restore: no font number %ld", (long)font);
    }
    jbox_redraw(&x->j_box);
}

static void linepicker_restoreitem(t_linepicker *x, t_symbol *text)
{
    if ((long)strlen(text->s_name) > RESTORE_MAX) {
        object_error(&x->j_box.b_ob, "item to restore > %ld characters", RESTORE_MAX);
        return;
    }
    linepicker_restoreappend(x, text);
}

/* Every text up to the first atom that stands for none; a long text is reported and kept. */
static void linepicker_restoreitems(t_linepicker *x, t_symbol *s, long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++) {
        t_symbol *text = linepicker_text(av + i);
        if (!text)
            return;
        if ((long)strlen(text->s_name) > RESTORE_MAX)
            object_error(&x->j_box.b_ob, "item %ld to restore > %ld characters", ac - i, RESTORE_MAX);
        linepicker_restoreappend(x, text);
    }
}

static void linepicker_save(t_linepicker *x, t_dictionary *d)
{
    std::vector<t_atom> texts;
    {
        kvo_critical region;
        if (!x->embed || !jlist_hasdata(x->list))
            return;
        for (t_atom_long row = 1; row <= jlist_numrows(x->list); row++) {
            t_atom a;
            atom_setsym(&a, (t_symbol *)jlist_getdata(x->list, row));
            texts.push_back(a);
        }
    }
    dictionary_appendatoms(d, gensym("restoreitems"), (long)texts.size(), texts.data());
}

/* ----- the box ----- */

static t_max_err linepicker_notify(t_linepicker *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified")) {
        t_symbol *name = attr_getname(data);
        t_object *self = &x->j_box.b_ob;
        /* the attributes are set from either thread, inside the region */
        kvo_critical region;
        if (jlist_hasdataview(x->list) && name == gensym("fontname"))
            jlist_setfontname(x->list, jbox_get_fontname(self));
        if (jlist_hasdataview(x->list) && name == gensym("fontsize"))
            jlist_setfontsize(x->list, jbox_get_fontsize(self));
        if (jlist_hasdataview(x->list) && name == gensym("embed") && x->embed)
            jlist_box_setdirty((t_jlist_box *)x);
        jbox_redraw(&x->j_box);
    }
    return jbox_notify(&x->j_box, s, msg, sender, data);
}

static void linepicker_assist(t_linepicker *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {"itemnumber selected", "number of items in response to length message",
                                          "text of selected item"};
    if (m == 1)
        strcpy(s, "read file/resource");
    else if (m == 2 && a >= 0 && a < 3)
        strcpy(s, outlets[a]);
}

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.linepicker", (method)linepicker_new, (method)linepicker_free, sizeof(t_linepicker),
                           0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0xc2000);

    jlist_box_addmethods(c);
    jlist_editbox_addmethods(c);
    class_addmethod(c, (method)linepicker_selected, "selected", A_CANT, 0);
    class_addmethod(c, (method)linepicker_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)linepicker_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)linepicker_save, "jsave", A_CANT, 0);
    class_addmethod(c, (method)linepicker_bang, "bang", 0);
    class_addmethod(c, (method)linepicker_set, "set", A_LONG, 0);
    class_addmethod(c, (method)linepicker_append, "append", A_GIMME, 0);
    class_addmethod(c, (method)linepicker_insert, "insert", A_GIMME, 0);
    class_addmethod(c, (method)linepicker_replace, "replace", A_GIMME, 0);
    class_addmethod(c, (method)linepicker_dump, "dump", 0);
    class_addmethod(c, (method)linepicker_restore, "restore", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)linepicker_restoreitem, "restoreitem", A_SYM, 0);
    class_addmethod(c, (method)linepicker_restoreitems, "restoreitems", A_GIMME, 0);
    class_addmethod(c, (method)boxbind_done, "done", 0);

    jlist_box_addattrs(c, calcoffset(t_linepicker, cellh), calcoffset(t_linepicker, cellv), "0",
                       calcoffset(t_linepicker, embed), "resourcefile", "resource string");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 120. 90.");

    class_register(gensym("box"), c);
    linepicker_class = c;
    mycolumname = gensym("kvo.linepicker");
    class_alias(c, gensym("linepicker"));
    return 0;
}
