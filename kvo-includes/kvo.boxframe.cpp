/* boxframe: the frame, the ground and the bookkeeping the exercise boxes share. */
#include "kvo.boxframe.h"

#include <cstring>

#include "kvo.jattributes.h"

/* ----- size ----- */

/* A saved rectangle at the origin; 0 when the dictionary has it. */
static long boxframe_savedrect(t_dictionary *d, const char *key, t_rect *r)
{
    // Only the width and height (atoms 2 and 3) are kept and x and y are dropped: a saved "10 20
    // 300 200" gives {0, 0, 300, 200}. A missing key or fewer than four numbers answers -1.
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) || ac < 4)
        return -1;
    *r = t_rect{0, 0, atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return 0;
}

void boxframe_savedlayout(t_dictionary *d, const t_rect *fallback, long *vscroll, t_rect *patching,
                          t_rect *presentation)
{
    // v starts at 0 for the case where the dictionary has no "vscroll".
    t_atom_long v = 0;
    dictionary_getlong(d, gensym("vscroll"), &v);
    *vscroll = (long)v;
    // The patching rectangle is settled first because a missing presentation rectangle copies it.
    if (boxframe_savedrect(d, "patching_rect", patching))
        *patching = t_rect{0, 0, fallback->width, fallback->height};
    if (boxframe_savedrect(d, "presentation_rect", presentation))
        *presentation = *patching;
}

t_symbol *boxframe_rectchanged(t_object *box, t_symbol *msg, void *data)
{
    // Every other notification, and every other attribute below, answers null.
    if (msg != gensym("attr_modified"))
        return nullptr;
    t_symbol *name = attr_getname(data);
    t_rect r;
    // A rectangle the box cannot report (nonzero answer) also counts as no change.
    if ((name != gensym("patching_rect") && name != gensym("presentation_rect")) || jbox_get_rect_for_sym(box, name, &r))
        return nullptr;
    // A width or height of 0 or less answers null, so a zero-size presentation rectangle never
    // resizes the content.
    return r.width > 0 && r.height > 0 ? name : nullptr;
}

/* ----- painting ----- */

void boxframe_paint_background(t_object *box, t_object *view, long frame, const t_rect *r)
{
    t_symbol *layer = gensym("background_layer");
    // With no context from jbox_start_layer, nothing is drawn and only the paint call below shows
    // the layer.
    if (t_jgraphics *g = jbox_start_layer(box, view, layer, r->width, r->height)) {
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_set_line_width(g, 1);
        // The fill is inset by frame + 1 at the top left: frame 2 on a box 100 wide fills from x
        // 3, 97 wide.
        jgraphics_rectangle(g, frame + 1, frame + 1, r->width - frame - 1, r->height - frame - 1);
        jgraphics_fill(g);
        jbox_end_layer(box, view, layer);
    }
    jbox_paint_layer(box, view, layer, 0, 0);
}

void boxframe_paint_frame(t_object *view, long frame, long framecolor, const t_rect *r)
{
    /* a frame of 0 is there to be seen while the patch is edited */
    if (frame == 0 && patcherview_get_locked(view))
        return;
    t_jgraphics *g = patcherview_get_jgraphics(view);
    t_jrgba c;
    // The palette gives the colour, then its alpha is overridden to 0.7 whatever the palette
    // holds.
    set_jrgba_from_palette_index((short)framecolor, &c);
    c.alpha = 0.7;
    // The stroke goes straight into the view's own context, so its state is saved here and
    // restored after the stroke.
    jgraphics_save(g);
    jgraphics_set_source_jrgba(g, &c);
    // A frame of 0 (seen only while editing) is stroked 1 pixel wide.
    jgraphics_set_line_width(g, frame ? (double)frame : 1);
    jgraphics_rectangle(g, 0, 0, r->width, r->height);
    jgraphics_stroke(g);
    jgraphics_restore(g);
}

/* ----- attributes ----- */

long boxframe_setlong(t_jbox *box, long *field, void *attr, long ac, t_atom *av)
{
    long stored;
    {
        /* the setter may run on the scheduler thread while the main thread paints the frame */
        kvo_critical region;
        // jattributes_long answers 0 when it stored the value; that becomes the 1 this setter
        // answers.
        stored = jattributes_long(field, attr, ac, av) == 0;
    }
    t_object *patcher = nullptr;
    // object_obex_lookup answers 0 when the box has a "#P" patcher; only then is the patcher
    // marked dirty.
    if (!object_obex_lookup(box, gensym("#P"), &patcher))
        jpatcher_set_dirty(patcher, 1);
    // The redraw happens even when the value was refused.
    jbox_redraw(box);
    return stored;
}

t_max_err boxframe_getlong(const long *field, void *attr, long *ac, t_atom **av)
{
    long value;
    {
        kvo_critical region;
        // Only the copy is made inside the region; the atoms are built from it outside.
        value = *field;
    }
    return jattributes_getlong(value, attr, ac, av);
}

void boxframe_addattr(t_class *c, void *attr, const char *style, long paint, const char *category,
                      const char *dflt)
{
    class_addattr(c, attr);
    const char *name = attr_getname(attr)->s_name;
    t_symbol *symbol = gensym("symbol");
    // Every attribute added here is saved with the patch, whatever the optional arguments are.
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    if (style)
        class_attr_addattr_parse(c, name, "style", symbol, 0, style);
    if (paint)
        class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    if (category)
        class_attr_addattr_parse(c, name, "category", symbol, 0, category);
    if (dflt)
        class_attr_addattr_parse(c, name, "default", symbol, 0, dflt);
}

/* ----- host calls ----- */

void boxframe_assist(long m, long a, char *s, const char *inlet, const char *const *outlets, long count)
{
    // An inlet request ignores a; an outlet request outside 0 to count - 1 writes nothing.
    if (m == 1)
        strcpy(s, inlet);
    else if (m == 2 && a >= 0 && a < count)
        strcpy(s, outlets[a]);
}

void boxframe_stdargs_rect(t_dictionary *d, t_atom *av)
{
    t_atom rect[4];
    // atom_getlong truncates each of the first four atoms, so 10.7 becomes 10; the caller passes
    // at least four.
    for (long i = 0; i < 4; i++)
        atom_setlong(rect + i, atom_getlong(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
}

/* ----- messages the boxes share ----- */

void boxframe_print(t_symbol **caption, t_qelem *task, long ac, t_atom *av)
{
    {
        kvo_critical region;
        *caption = ac > 0 ? atom_getsym(av) : symbol_empty();
    }
    qelem_set(task);
}

t_symbol *boxframe_caption(t_symbol *const *caption)
{
    // The pointer is read inside the region that boxframe_print writes it in.
    kvo_critical region;
    return *caption;
}
