/* kvo.faultmark: the mistake-marking pane. It shows one picture of an XML resource file (or an image file) in a
   scrollable pane, the patch writes texts and characters over it where a student's answer went wrong, and a
   click or drag in the pane is reported in content coordinates. */
#include <algorithm>
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.boxframe.h"
#include "kvo.drawpane.h"
#include "kvo.jattributes.h"
#include "kvo.jxmlfile.h"
#include "kvo.resourceowner.h"
#include "kvo.musicscore.h"

/* Messages may come from the scheduler thread while the main thread paints. Every pane call holds the global
   critical region itself; the box takes it where it sets the pane's pen state, reads its own frame fields, or
   keeps several steps together (a height it may take back, a load), so no message draws into, resizes or frees
   what a paint, a click or a load is using. What a message leaves for a task (the file, its mode, the resource
   number, the caption) is written and read only inside it. */

typedef struct _faultmark {
    t_jbox j_box;
    t_drawpane *pane;
    t_jxmlfile *xml;        /* the resource file; holds "root" and "xmlpath" */
    t_qelem *read_qelem;
    t_qelem *redraw_qelem;
    t_qelem *print_qelem;
    t_outlet *y_outlet;     /* with the scroll offset */
    t_outlet *x_outlet;
    t_outlet *drag_outlet;  /* 0 for a click, 1 for a drag step */
    t_symbol *file_name;    /* the file to show; the empty symbol until one is named */
    t_symbol *caption;      /* of the next print */
    long resource_number;   /* the picture of the resource file */
    long frame;             /* frame width; 0: no frame while the patcher is locked */
    long framecolor;        /* palette index */
    char import_mode;       /* file_name is an image file, not a resource file */
} t_faultmark;

static t_class *faultmark_class;

/* The resource number that asks for the solution picture instead of the picture of the record's type. */
static const long SOLUTION_NUMBER = -128;

/* ----- life ----- */

static void faultmark_doread(t_faultmark *x);
static void faultmark_doredraw(t_faultmark *x);
static void faultmark_doprint(t_faultmark *x);

static void *faultmark_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_faultmark *x = (t_faultmark *)object_alloc(faultmark_class);
    if (!x)
        return nullptr;
    t_object *self = &x->j_box.b_ob;
    x->xml = jxmlfile_new(self);
    boxbind_bind(self);
    x->read_qelem = qelem_new(x, (method)faultmark_doread);
    x->redraw_qelem = qelem_new(x, (method)faultmark_doredraw);
    x->print_qelem = qelem_new(x, (method)faultmark_doprint);
    x->resource_number = 0;
    x->file_name = symbol_empty();
    x->framecolor = 1;
    x->frame = 1;
    x->import_mode = 0;
    long vscroll;
    t_rect patching, presentation;
    const t_rect fallback = {0, 0, 60, 45};
    boxframe_savedlayout(d, &fallback, &vscroll, &patching, &presentation);
    if (presentation.width == 0)
        presentation = patching;
    x->pane = drawpane_new(self, vscroll != 0, &patching, &presentation);
    x->caption = symbol_empty();
    /* without its pane or its document record the box could do nothing: none is made */
    if (!x->xml || !x->pane) {
        object_free(x);
        return nullptr;
    }
    jbox_new(&x->j_box, 0x4f, ac, av);
    x->j_box.b_firstin = self;
    x->drag_outlet = intout(x);
    x->y_outlet = intout(x);
    x->x_outlet = intout(x);
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

static void faultmark_free(t_faultmark *x)
{
    jbox_free(&x->j_box);
    qelem_free(x->read_qelem);
    qelem_free(x->redraw_qelem);
    qelem_free(x->print_qelem);
    if (x->xml)
        jxmlfile_free(x->xml);
    if (x->pane)
        drawpane_free(x->pane);
}

/* ----- content height ----- */

/* The content is at least as tall as the box in either view. A height the pane can't keep a picture of leaves
   the content as it was. */
static void faultmark_height(t_faultmark *x, long h)
{
    t_rect patching, presentation;
    jbox_get_rect_for_sym(&x->j_box.b_ob, gensym("patching_rect"), &patching);
    jbox_get_rect_for_sym(&x->j_box.b_ob, gensym("presentation_rect"), &presentation);
    h = std::max(h, (long)std::max(patching.height, presentation.height));
    long changed;
    {
        /* a height the pane could not keep is taken back before a paint sees it */
        kvo_critical region;
        long before = (long)joffscreen_get_height(x->pane->offscreen);
        changed = drawpane_max(x->pane, h);
        if (changed && joffscreen_get_height(x->pane->offscreen) != (double)h) {
            drawpane_max(x->pane, before);
            object_error(x, "height: %ld is more than the pane can hold; keeping %ld", h, before);
        }
    }
    if (changed)
        qelem_set(x->redraw_qelem);
}

/* ----- pen and marks ----- */

/* The pen state is copied into new entries inside the region. */
static void faultmark_color(t_faultmark *x, long n)
{
    kvo_critical region;
    x->pane->colour = (short)n;
}

static void faultmark_moveto(t_faultmark *x, long px, long py) { drawpane_moveto(x->pane, px, py); }
static void faultmark_move(t_faultmark *x, long dx, long dy) { drawpane_move(x->pane, dx, dy); }

static void faultmark_center(t_faultmark *x, long n)
{
    kvo_critical region;
    x->pane->centre = n != 0;
}

/* The font number's name, or 0 after a console text when no font has that number. */
static t_symbol *faultmark_fontname(t_faultmark *x, t_atom_long number)
{
    t_symbol *name = number == (short)number ? fontinfo_getname((short)number) : symbol_empty();
    if (name != symbol_empty())
        return name;
    object_error(x, "font: no font has the number %ld; keeping %s", (long)number, x->pane->text_font_name->s_name);
    return nullptr;
}

/* [name or font number] [size] [face], by position; an atom that is no size ends the walk. */
static void faultmark_font(t_faultmark *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_critical region;
    t_drawpane *p = x->pane;
    long i = 0;
    if (i < ac) {
        if (atom_gettype(av) == A_SYM)
            p->text_font_name = atom_getsym(av);
        else if (atom_gettype(av) == A_LONG)
            if (t_symbol *name = faultmark_fontname(x, atom_getlong(av)))
                p->text_font_name = name;
        i++;
    }
    bool sized = false;
    if (i < ac && (atom_gettype(av + i) == A_LONG || atom_gettype(av + i) == A_FLOAT)) {
        double size = atom_gettype(av + i) == A_LONG ? (double)atom_getlong(av + i) : atom_getfloat(av + i);
        if (atom_gettype(av + i) == A_LONG ? size >= 1 : size > 0)
            p->text_size = size;
        else
            object_error(x, "size should be > 0; keeping %f instead", p->text_size);
        sized = true;
        i++;
    }
    if (sized && i < ac && atom_gettype(av + i) == A_LONG)
        p->style = (short)atom_getlong(av + i);
}

static void faultmark_text(t_faultmark *x, t_symbol *s) { drawpane_text(x->pane, s); }
static void faultmark_ascii(t_faultmark *x, long c) { drawpane_ascii(x->pane, c); }
static void faultmark_clear(t_faultmark *x) { drawpane_clear(x->pane); }
static void faultmark_erase(t_faultmark *x) { drawpane_erase(x->pane); }

static void faultmark_redraw(t_faultmark *x) { qelem_set(x->redraw_qelem); }

/* ----- files and pictures ----- */

/* A name the picture loader can't hold is refused at once, instead of being cut or failing later. */
static int faultmark_nametoolong(t_faultmark *x, t_symbol *name)
{
    if (strlen(name->s_name) <= DRAWPANE_MAXNAME)
        return 0;
    object_error(x, "path too long! (%s)", name->s_name);
    return 1;
}

/* Selecting a file loads nothing: "resource" chooses the picture. */
static int faultmark_select(t_faultmark *x, t_symbol *name, char import)
{
    if (faultmark_nametoolong(x, name))
        return 0;
    kvo_critical region;
    x->file_name = name;
    x->import_mode = import;
    return 1;
}

static void faultmark_read(t_faultmark *x, t_symbol *name) { faultmark_select(x, name, 0); }

/* The load runs on the main thread as a task, never inside a paint. */
static void faultmark_reload(t_faultmark *x)
{
    bool named;
    {
        kvo_critical region;
        named = x->file_name != symbol_empty();
    }
    if (named)
        qelem_set(x->read_qelem);
}

static void faultmark_resource(t_faultmark *x, long n)
{
    {
        kvo_critical region;
        x->resource_number = n;
    }
    faultmark_reload(x);
}

static void faultmark_import(t_faultmark *x, t_symbol *name)
{
    if (faultmark_select(x, name, 1))
        faultmark_reload(x);
}

/* Whether the selected file is a resource file the solution picture can come from. */
static int faultmark_hassolution(t_faultmark *x)
{
    if (x->resource_number != SOLUTION_NUMBER || jxmlfile_resourcetype(x->xml) != gensym("image"))
        return 0;
    char name[MAX_PATH_CHARS];
    strcpy(name, x->file_name->s_name);
    short path = 0;
    t_fourcc type = 0;
    return !locatefile_extended(name, &path, &type, nullptr, 0) && jxmlfile_load(x->xml, name, path);
}

/* A load replaces everything the pane holds, picture and marks alike; a failed one leaves it empty. */
static void faultmark_doread(t_faultmark *x)
{
    /* the file, its mode and the number are read where the messages store them; the old content goes and the
       picture comes in the same region, the record's picture type changed meanwhile */
    kvo_critical region;
    if (x->file_name == symbol_empty() || faultmark_nametoolong(x, x->file_name))
        return;
    if (x->pane->list.first)
        drawpane_clear(x->pane);
    if (faultmark_hassolution(x)) {
        jxmlfile_settags(x->xml, nullptr, nullptr, gensym("solution"));
        drawpane_picture(x->pane, x->xml, x->file_name, x->pane->centre, x->import_mode, 0);
        jxmlfile_settags(x->xml, nullptr, nullptr, gensym("image"));
    } else {
        drawpane_picture(x->pane, x->xml, x->file_name, x->pane->centre, x->import_mode, x->resource_number);
    }
}

static void faultmark_doredraw(t_faultmark *x) { drawpane_redraw(x->pane); }

static void faultmark_print(t_faultmark *x, t_symbol *s, long ac, t_atom *av)
{
    boxframe_print(&x->caption, x->print_qelem, ac, av);
}

static void faultmark_doprint(t_faultmark *x)
{
    if (drawpane_print(x->pane, boxframe_caption(&x->caption)))
        object_error(x, "unable to print");
}

/* ----- host calls ----- */

/* The older form of the box: the rectangle, the frame colour and the frame width. */
static t_max_err faultmark_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    if (!d || ac < 6 || !av)
        return 0;
    boxframe_stdargs_rect(d, av);
    dictionary_appendlong(d, gensym("framecolor"), atom_getlong(av + 4));
    dictionary_appendlong(d, gensym("frame"), atom_getlong(av + 5));
    return 0;
}

static t_max_err faultmark_notify(t_faultmark *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (t_symbol *name = boxframe_rectchanged(&x->j_box.b_ob, msg, data)) {
        drawpane_update_trect(x->pane, (t_object *)sender, name);
        qelem_set(x->redraw_qelem);
    }
    return 0;
}

static void faultmark_assist(t_faultmark *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {
        "Mouse x on mousedown when clicked in pane",
        "Mouse y on mousedown when clicked in pane",
        "1 if dragging, 0 if only click",
    };
    boxframe_assist(m, a, s, "several commands", outlets, (long)(sizeof outlets / sizeof outlets[0]));
}

/* ----- mouse: points in content coordinates, unless the scroll bar takes them ----- */

typedef long (*faultmark_press)(t_drawpane *, t_object *, long, t_musicscore_mouse *, double, double);

static void faultmark_report(t_faultmark *x, t_object *view, t_pt pt, long modifiers, faultmark_press press, long drag)
{
    t_musicscore_mouse m = {};
    if (!press(x->pane, view, modifiers, &m, pt.x, pt.y))
        return;
    /* the pane hands the scroll offset in the held-key field */
    outlet_int(x->drag_outlet, drag);
    outlet_int(x->y_outlet, (t_atom_long)(pt.y + (double)m.keys));
    outlet_int(x->x_outlet, (t_atom_long)pt.x);
}

static void faultmark_mousedown(t_faultmark *x, t_object *view, t_pt pt, long modifiers)
{
    faultmark_report(x, view, pt, modifiers, drawpane_mousedown, 0);
}

static void faultmark_mousedrag(t_faultmark *x, t_object *view, t_pt pt, long modifiers)
{
    faultmark_report(x, view, pt, modifiers, drawpane_mousedrag, 1);
}

static void faultmark_mouseup(t_faultmark *x, t_object *view, t_pt pt, long modifiers)
{
    drawpane_mouseup(x->pane, view, modifiers, pt.x, pt.y);
}

static void faultmark_mousemove(t_faultmark *x, t_object *view, t_pt pt, long modifiers)
{
    drawpane_mousemove(x->pane, view, modifiers, pt.x, pt.y);
}

/* ----- attributes ----- */

/* The scroll bar's frame follows the box's. The value is read again in a region of its own: a setter on the other
   thread may have stored a newer one in between, and then both hand on the newest, so the scroll bar ends with
   the value the box keeps. */
static void faultmark_setframe(t_faultmark *x, long *field, void (*follow)(t_drawpane *, long), void *attr, long ac,
                               t_atom *av)
{
    if (!boxframe_setlong(&x->j_box, field, attr, ac, av))
        return;
    kvo_critical region;
    follow(x->pane, *field);
}

static t_max_err faultmark_getframe(t_faultmark *x, void *attr, long *ac, t_atom **av)
{
    return boxframe_getlong(&x->frame, attr, ac, av);
}

static t_max_err faultmark_getframecolor(t_faultmark *x, void *attr, long *ac, t_atom **av)
{
    return boxframe_getlong(&x->framecolor, attr, ac, av);
}

static t_max_err faultmark_frame(t_faultmark *x, void *attr, long ac, t_atom *av)
{
    faultmark_setframe(x, &x->frame, drawpane_frame, attr, ac, av);
    return 0;
}

static t_max_err faultmark_framecolor(t_faultmark *x, void *attr, long ac, t_atom *av)
{
    faultmark_setframe(x, &x->framecolor, drawpane_framecolor, attr, ac, av);
    return 0;
}

/* The pane switches its scroll bar inside the region. */
static t_max_err faultmark_getvscroll(t_faultmark *x, void *attr, long *ac, t_atom **av)
{
    long on = 0;
    if (x->pane) {
        kvo_critical region;
        on = x->pane->vscroll;
    }
    return jattributes_getlong(on, attr, ac, av);
}

static t_max_err faultmark_vscroll(t_faultmark *x, void *attr, long ac, t_atom *av)
{
    char on;
    if (jattributes_char(&on, attr, ac, av) == 0)
        drawpane_vscroll(x->pane, on != 0);
    return 0;
}

/* ----- paint ----- */

/* The whole paint holds the critical region: the frame and its colour may be set on the scheduler thread. */
static void faultmark_paint(t_faultmark *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view(&x->j_box.b_ob, view, &r);
    kvo_critical region;
    boxframe_paint_background(&x->j_box.b_ob, view, x->frame, &r);
    drawpane_paint(x->pane, view, &r);
    boxframe_paint_frame(view, x->frame, x->framecolor, &r);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.faultmark", (method)faultmark_new, (method)faultmark_free, sizeof(t_faultmark), 0L,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);

    class_addmethod(c, (method)faultmark_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)faultmark_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)faultmark_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)faultmark_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)faultmark_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)faultmark_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)faultmark_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)faultmark_assist, "assist", A_CANT, 0);

    class_addmethod(c, (method)faultmark_height, "height", A_LONG, 0);
    class_addmethod(c, (method)faultmark_color, "color", A_LONG, 0);
    class_addmethod(c, (method)faultmark_moveto, "MoveTo", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)faultmark_moveto, "moveto", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)faultmark_move, "Move", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)faultmark_move, "move", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)faultmark_center, "center", A_LONG, 0);
    class_addmethod(c, (method)faultmark_font, "font", A_GIMME, 0);
    class_addmethod(c, (method)faultmark_text, "text", A_SYM, 0);
    class_addmethod(c, (method)faultmark_ascii, "ascii", A_LONG, 0);
    class_addmethod(c, (method)faultmark_read, "read", A_SYM, 0);
    class_addmethod(c, (method)faultmark_resource, "resource", A_LONG, 0);
    class_addmethod(c, (method)faultmark_import, "import", A_SYM, 0);
    class_addmethod(c, (method)faultmark_print, "print", A_GIMME, 0);
    class_addmethod(c, (method)faultmark_clear, "clear", 0);
    class_addmethod(c, (method)faultmark_erase, "erase", 0);
    class_addmethod(c, (method)faultmark_redraw, "redraw", 0);
    class_addmethod(c, (method)boxbind_done, "done", 0);

    t_symbol *along = gensym("long");
    boxframe_addattr(c, attr_offset_new("frame", along, 0, (method)faultmark_getframe, (method)faultmark_frame, calcoffset(t_faultmark, frame)),
                     nullptr, 1, nullptr, nullptr);
    boxframe_addattr(c,
                     attr_offset_new("framecolor", along, 0, (method)faultmark_getframecolor, (method)faultmark_framecolor,
                                     calcoffset(t_faultmark, framecolor)),
                     nullptr, 1, nullptr, nullptr);
    boxframe_addattr(c,
                     attr_offset_new("vscroll", gensym("char"), 0, (method)faultmark_getvscroll,
                                     (method)faultmark_vscroll, 0),
                     "onoff", 1, "Setup", nullptr);
    kvo_resourceowner_docattrs(c, calcoffset(t_faultmark, xml), &jxmlfile_attrs, "resourcefile", "resource image");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    faultmark_class = c;
    return 0;
}
