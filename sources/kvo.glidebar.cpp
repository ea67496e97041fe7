/* kvo.glidebar: a picture pane for pictures taller than the box. The picture is drawn at its own size from the
   top left corner, and a scroll bar at the right edge moves it up and down over the picture's height, or over a
   range the patch sets. Pictures come from image files, resource files or the patch. */
#include <cmath>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.jscrollbar.h"
#include "kvo.picturepane.h"

typedef struct _glidebar {
    t_picturepane pane;      /* the box, the picture, its loading, the press and the frame */
    t_jscrollbar *scrollbar; /* its content layer is the picture's */
    t_jrgba background;      /* opaque white */
} t_glidebar;

static t_class *glidebar_class;

static void glidebar_doread(t_glidebar *x);
static void glidebar_shown(t_picturepane *pane);

/* ----- life ----- */

/* A rectangle the dictionary lacks counts as empty, at 0, 0. */
static t_rect glidebar_savedrect(t_dictionary *d, const char *key)
{
    t_rect r = {0, 0, 0, 0};
    long ac = 0;
    t_atom *av = nullptr;
    if (!dictionary_getatoms(d, gensym(key), &ac, &av) && ac >= 4)
        r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return r;
}

static void *glidebar_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_glidebar *x = (t_glidebar *)object_alloc(glidebar_class);
    if (!x)
        return nullptr;
    picturepane_init(&x->pane, (method)glidebar_doread);
    x->pane.shown = glidebar_shown;
    x->background = t_jrgba{1, 1, 1, 1};
    t_rect patching = glidebar_savedrect(d, "patching_rect");
    t_rect presentation = glidebar_savedrect(d, "presentation_rect");
    if (presentation.width == 0)
        presentation = patching;
    x->scrollbar = jscrollbar_new(&x->pane.j_box.b_ob, &patching, &presentation);
    if (!x->scrollbar) {
        object_free(x);
        return nullptr;
    }
    jscrollbar_setcontentlayername(x->scrollbar, gensym("foreground_layer"));
    picturepane_box(&x->pane, ac, av);
    picturepane_restore(&x->pane, d);
    return x;
}

static void glidebar_free(t_glidebar *x)
{
    picturepane_free(&x->pane);
    jscrollbar_free(x->scrollbar);
}

/* ----- loading and the scroll range ----- */

static void glidebar_doread(t_glidebar *x)
{
    static const t_fourcc types[] = {FOUR_CHAR_CODE('PICT')};
    picturepane_doread(&x->pane, types, 1);
}

/* A picture shown scrolls over its own height. */
static void glidebar_shown(t_picturepane *pane)
{
    jscrollbar_setmax(((t_glidebar *)pane)->scrollbar, (double)picturepane_height(pane));
}

static void glidebar_float(t_glidebar *x, double f)
{
    if (!std::isfinite(f)) {
        object_error(&x->pane.j_box.b_ob, "scroll range must be a finite number");
        return;
    }
    jscrollbar_setmax(x->scrollbar, f);
}

static void glidebar_int(t_glidebar *x, t_atom_long n) { glidebar_float(x, (double)n); }

static void glidebar_surfacedone(t_glidebar *x) { picturepane_surfacedone(&x->pane); }

/* ----- the box ----- */

static t_max_err glidebar_notify(t_glidebar *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified") && sender == x) {
        t_symbol *name = attr_getname(data);
        if (name == gensym("patching_rect") || name == gensym("presentation_rect"))
            jscrollbar_update_trect(x->scrollbar, name);
    }
    return picturepane_notify(&x->pane, s, msg, sender, data);
}

/* ----- mouse: the bar takes what lands on it ----- */

static long glidebar_onbar(t_glidebar *x, t_object *view, t_pt pt)
{
    return jscrollbar_isInScrollbar(x->scrollbar, view, pt.x, pt.y);
}

static void glidebar_mousedown(t_glidebar *x, t_object *view, t_pt pt, long modifiers)
{
    if (glidebar_onbar(x, view, pt))
        jscrollbar_mousedown(x->scrollbar, view, modifiers, pt.x, pt.y);
    else
        picturepane_press(&x->pane);
}

/* Only a press on the picture is answered by a release: one on the bar sends nothing, wherever it ends. */
static void glidebar_mouseup(t_glidebar *x, t_object *view, t_pt pt, long modifiers)
{
    jscrollbar_mouseup(x->scrollbar, view, modifiers, pt.x, pt.y);
    if (!glidebar_onbar(x, view, pt) && x->pane.pressed)
        picturepane_release(&x->pane);
}

static void glidebar_mousemove(t_glidebar *x, t_object *view, t_pt pt, long modifiers)
{
    jscrollbar_mousemove(x->scrollbar, view, modifiers, pt.x, pt.y);
}

static void glidebar_mousedrag(t_glidebar *x, t_object *view, t_pt pt, long modifiers)
{
    if (glidebar_onbar(x, view, pt))
        jscrollbar_mousedrag(x->scrollbar, view, modifiers, pt.x, pt.y);
}

/* ----- paint ----- */

/* The part of the picture at the view's scroll position, beside the bar; not scaled, not centred. */
static void glidebar_drawpicture(t_picturepane *pane, t_object *view, t_jgraphics *g, const t_rect *box)
{
    t_glidebar *x = (t_glidebar *)pane;
    const double v = jscrollbar_curval(x->scrollbar, view);
    const double w = box->width - jscrollbar_scrollwidth(x->scrollbar, view);
    jgraphics_image_surface_draw(g, pane->surface, t_rect{0, v, w, box->height}, t_rect{0, 0, w, box->height});
}

static void glidebar_paint(t_glidebar *x, t_object *view)
{
    t_rect box;
    jbox_get_rect_for_view(&x->pane.j_box.b_ob, view, &box);
    picturepane_paint_background(&x->pane, view, &box, &x->background);
    picturepane_paint_foreground(&x->pane, view, &box, glidebar_drawpicture);
    jscrollbar_paint(x->scrollbar, view);
    picturepane_paint_front(&x->pane, view, &box, jscrollbar_scrollwidth(x->scrollbar, view), 0.7);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.glidebar", (method)glidebar_new, (method)glidebar_free, sizeof(t_glidebar), 0L,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);

    class_addmethod(c, (method)glidebar_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)glidebar_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)glidebar_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)glidebar_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)glidebar_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)glidebar_notify, "notify", A_CANT, 0);
    picturepane_addmethods(c);
    class_addmethod(c, (method)glidebar_int, "int", A_LONG, 0);
    class_addmethod(c, (method)glidebar_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)glidebar_surfacedone, "surfacedone", 0);

    picturepane_addattrs(c, (method)picturepane_frame, (method)picturepane_framecolor);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    glidebar_class = c;
    return 0;
}
