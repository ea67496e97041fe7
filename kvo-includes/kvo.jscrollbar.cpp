/* jscrollbar: a vertical scroll bar drawn in six layers of its box, with a state per kind of view.

   The owner may set the content height from the scheduler thread while the main thread paints: every entry
   holds the global critical region (it is re-entrant, so owners that hold it already call in as they are).
   The position is kept inside the range where the content height or the box changes, and the hit areas are
   placed there too, so the paint only reads the state; what changed invalidates the layers that show it. */
#include "kvo.jscrollbar.h"

#include <algorithm>

/* ----- layers ----- */

enum {
    JSCROLLBAR_LAYER_BACKGROUND,
    JSCROLLBAR_LAYER_SLIDER,
    JSCROLLBAR_LAYER_THUMBFILL,
    JSCROLLBAR_LAYER_THUMBFRAME,
    JSCROLLBAR_LAYER_ARROWUP,
    JSCROLLBAR_LAYER_ARROWDOWN,
    JSCROLLBAR_LAYERS
};

static t_symbol *jscrollbar_layer(int which)
{
    static const char *const names[JSCROLLBAR_LAYERS] = {
        "jscrollbar_background_layer", "jscrollbar_slider_layer",    "jscrollbar_thumbfill_layer",
        "jscrollbar_thumbframe_layer", "jscrollbar_arrowup_layer",   "jscrollbar_arrowdown_layer",
    };
    return gensym(names[which]);
}

static void jscrollbar_invalidate(t_jscrollbar *x, t_object *view, int first, int last)
{
    for (int i = first; i <= last; i++)
        jbox_invalidate_layer(x->owner, view, jscrollbar_layer(i));
}

static void jscrollbar_redraw(t_jscrollbar *x) { jbox_redraw((t_jbox *)x->owner); }

/* ----- views and positions ----- */

static t_jscrollbar_view *jscrollbar_state(t_jscrollbar *x, t_object *view)
{
    return patcherview_get_presentation(view) ? &x->presentation : &x->patching;
}

/* How far the content can scroll in a state: the content height less the visible height, at least 0. */
static double jscrollbar_range(const t_jscrollbar *x, const t_jscrollbar_view *v)
{
    return std::max(x->maximum - v->bar.height, 0.0);
}

static double jscrollbar_clamp(const t_jscrollbar *x, const t_jscrollbar_view *v, double position)
{
    return std::max(std::min(position, jscrollbar_range(x, v)), 0.0);
}

/* Rectangles that were never painted are empty and hit nothing. */
static long jscrollbar_hit(const t_rect &r, double px, double py)
{
    return r.width > 0 && r.height > 0 && jgraphics_ptinrect(t_pt{px, py}, r);
}

static void jscrollbar_invalidate_content(t_jscrollbar *x, t_object *view)
{
    if (x->content_layer_set)
        jbox_invalidate_layer(x->owner, view, x->content_layer);
}

/* Where the parts of a state lie, from its bar, its position and the content height. */
struct t_jscrollbar_parts {
    double range;  /* how far the content scrolls */
    double track;  /* height between the arrow zones */
    double length; /* of the thumb */
    double tx, ty, tw, thumby;
    bool thumb;    /* the content does not fit: track, thumb and arrows are shown */
};

static t_jscrollbar_parts jscrollbar_parts(const t_jscrollbar *x, const t_jscrollbar_view *v)
{
    t_jscrollbar_parts p{};
    p.range = jscrollbar_range(x, v);
    p.track = v->bar.height - 2 * JSCROLLBAR_ARROWZONE;
    p.length = p.range > 0 ? std::max(p.track * v->bar.height / x->maximum, (double)JSCROLLBAR_MINTHUMB) : 0;
    /* Content that fits (nearly) needs no thumb: the bar shows only its background. */
    p.thumb = p.range > 0 && p.length <= p.range;
    p.tx = v->bar.x + 3;
    p.ty = v->bar.y + JSCROLLBAR_ARROWZONE;
    p.tw = v->bar.width - 6;
    p.thumby = p.thumb ? p.ty + v->position * (p.track - p.length) / p.range : p.ty;
    return p;
}

/* The hit areas follow the parts as they will be painted; without a thumb they keep where they were, so a press
   there is clamped like any other. */
static void jscrollbar_place(t_jscrollbar *x, t_jscrollbar_view *v)
{
    const t_jscrollbar_parts p = jscrollbar_parts(x, v);
    if (!p.thumb)
        return;
    v->track = t_rect{p.tx, p.ty, p.tw, p.track};
    v->thumb = t_rect{p.tx, p.thumby, p.tw, p.length};
    v->arrowup = t_rect{p.tx - 0.5, v->bar.y + 5.8, 13, 9.4};
    v->arrowdown = t_rect{p.tx - 0.5, v->bar.y + p.track + 26.8, 13, 9.4};
}

/* A new position (or range) of a state: the hit areas and the thumb's layers follow. */
static void jscrollbar_moved(t_jscrollbar *x, t_jscrollbar_view *v, t_object *view)
{
    jscrollbar_place(x, v);
    jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_THUMBFILL, JSCROLLBAR_LAYER_THUMBFRAME);
}

/* Brings the position back inside the range after the content height or the bar changed; the content follows
   a position that had to move. */
static void jscrollbar_keepinside(t_jscrollbar *x, t_jscrollbar_view *v, t_object *view)
{
    double p = jscrollbar_clamp(x, v, v->position);
    if (p != v->position) {
        v->position = p;
        jscrollbar_invalidate_content(x, view);
    }
    jscrollbar_moved(x, v, view);
}

/* ----- record ----- */

t_jscrollbar *jscrollbar_new(t_object *owner, const t_rect *patching, const t_rect *presentation)
{
    static const t_jrgba palette[JSCROLLBAR_COLOURS] = {
        {0.996, 0.996, 0.996, 1},     {1, 1, 1, 1},
        {0.733, 0.733, 0.869, 0.75},  {0.741, 0.741, 0.871, 1},
        {0.608, 0.608, 0.678, 1},     {0.447, 0.447, 0.522, 1},
        {0.686, 0.686, 0.843, 0.125}, {0.788, 0.788, 0.89, 0.49},
    };
    t_jscrollbar *x = (t_jscrollbar *)sysmem_newptrclear(sizeof(t_jscrollbar));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->maximum = 50;
    x->drag_anchor = -1;
    x->frame_width = 0.5;
    std::copy(palette, palette + JSCROLLBAR_COLOURS, x->palette);
    if (!presentation)
        presentation = patching;
    const t_rect *rects[2] = {patching, presentation};
    t_jscrollbar_view *states[2] = {&x->patching, &x->presentation};
    for (int i = 0; i < 2; i++) {
        jmode_initialise(x, states[i]);
        /* In box coordinates, as every later update keeps it. */
        states[i]->bar = t_rect{rects[i]->width - JSCROLLBAR_WIDTH, 0, JSCROLLBAR_WIDTH, rects[i]->height};
        jscrollbar_place(x, states[i]);
    }
    x->repeat = qelem_new(x, (method)jscrollbar_repeat_mousedown);
    x->frame_colour = 1;
    /* A bar made again for the same box must not show the pictures its predecessor left in the layers. */
    jscrollbar_invalidate(x, nullptr, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_ARROWDOWN);
    return x;
}

void jmode_initialise(t_jscrollbar *x, t_jscrollbar_view *v)
{
    *v = t_jscrollbar_view{};
    v->arrowup_colour = x->palette[JSCROLLBAR_PART];
    v->arrowdown_colour = x->palette[JSCROLLBAR_PART];
    v->groove_colour = x->palette[JSCROLLBAR_GROOVE];
    v->thumbframe_colour = x->palette[JSCROLLBAR_OUTLINE];
    v->thumb_colour = x->palette[JSCROLLBAR_PART];
    v->hovered = JSCROLLBAR_OUTSIDE;
}

void jscrollbar_free(t_jscrollbar *x)
{
    if (!x)
        return;
    qelem_free(x->repeat);
    sysmem_freeptr(x);
}

/* ----- settings ----- */

void jscrollbar_frame(t_jscrollbar *x, double width)
{
    {
        kvo_critical region;
        x->frame_width = width;
        jscrollbar_invalidate(x, nullptr, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_BACKGROUND);
    }
    jscrollbar_redraw(x);
}

void jscrollbar_framecolor(t_jscrollbar *x, long index)
{
    {
        kvo_critical region;
        x->frame_colour = index;
        jscrollbar_invalidate(x, nullptr, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_BACKGROUND);
    }
    jscrollbar_redraw(x);
}

void jscrollbar_setmax(t_jscrollbar *x, double maximum)
{
    {
        kvo_critical region;
        x->maximum = maximum;
        /* Content that shrank must not leave a view scrolled past its end. */
        for (t_jscrollbar_view *v : {&x->patching, &x->presentation})
            jscrollbar_keepinside(x, v, nullptr);
    }
    jscrollbar_redraw(x);
}

void jscrollbar_setcontentlayername(t_jscrollbar *x, t_symbol *name)
{
    kvo_critical region;
    x->content_layer = name;
    x->content_layer_set = name != nullptr;
}

/* ----- geometry ----- */

/* A taller box shows more of the content: a position past the new range comes back at once. */
static void jscrollbar_setbar(t_jscrollbar *x, t_jscrollbar_view *v, const t_rect &box, t_object *view)
{
    t_rect bar = {box.width - JSCROLLBAR_WIDTH, 0, JSCROLLBAR_WIDTH, box.height};
    if (bar.x == v->bar.x && bar.y == v->bar.y && bar.width == v->bar.width && bar.height == v->bar.height)
        return;
    v->bar = bar;
    jscrollbar_keepinside(x, v, view);
    jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_ARROWDOWN);
    jscrollbar_redraw(x);
}

void jscrollbar_updatescrollrect(t_jscrollbar *x, t_object *view)
{
    kvo_critical region;
    t_rect box;
    jbox_get_rect_for_view(x->owner, view, &box);
    jscrollbar_setbar(x, jscrollbar_state(x, view), box, view);
}

void jscrollbar_update_trect(t_jscrollbar *x, t_symbol *which)
{
    kvo_critical region;
    t_rect box;
    if (jbox_get_rect_for_sym(x->owner, which, &box))
        return;
    t_jscrollbar_view *v = which == gensym("presentation_rect") ? &x->presentation : &x->patching;
    jscrollbar_setbar(x, v, box, nullptr);
}

/* The bar follows the box lazily: a state whose bar was never placed is placed on first use. */
static t_jscrollbar_view *jscrollbar_placed(t_jscrollbar *x, t_object *view)
{
    t_jscrollbar_view *v = jscrollbar_state(x, view);
    if (v->bar.width != JSCROLLBAR_WIDTH)
        jscrollbar_updatescrollrect(x, view);
    return v;
}

double jscrollbar_scrollheight(t_jscrollbar *x, t_object *view)
{
    kvo_critical region;
    return jscrollbar_placed(x, view)->bar.height;
}

double jscrollbar_scrollwidth(t_jscrollbar *x, t_object *view)
{
    kvo_critical region;
    return jscrollbar_placed(x, view)->bar.width;
}

double jscrollbar_curval(t_jscrollbar *x, t_object *view)
{
    kvo_critical region;
    return jscrollbar_state(x, view)->position;
}

void jscrollbar_setcurval(t_jscrollbar *x, t_object *view, double position)
{
    {
        kvo_critical region;
        t_jscrollbar_view *v = jscrollbar_placed(x, view);
        v->position = jscrollbar_clamp(x, v, position);
        jscrollbar_moved(x, v, view);
    }
    jscrollbar_redraw(x);
}

void jscrollbar_scrolltop(t_jscrollbar *x)
{
    {
        kvo_critical region;
        for (t_jscrollbar_view *v : {&x->patching, &x->presentation}) {
            v->position = 0;
            jscrollbar_moved(x, v, nullptr);
        }
    }
    jscrollbar_redraw(x);
}

/* ----- painting ----- */

/* Each layer covers the box and is drawn in box coordinates; a cached one is painted as it is. */
template <class Draw>
static void jscrollbar_layerpaint(t_jscrollbar *x, t_object *view, const t_rect &box, int which, Draw draw)
{
    t_symbol *name = jscrollbar_layer(which);
    if (t_jgraphics *g = jbox_start_layer(x->owner, view, name, box.width, box.height)) {
        draw(g);
        jbox_end_layer(x->owner, view, name);
    }
    jbox_paint_layer(x->owner, view, name, 0, 0);
}

static void jscrollbar_paint_background(t_jscrollbar *x, const t_jscrollbar_view *v, t_object *view,
                                        t_jgraphics *g)
{
    const t_rect &b = v->bar;
    jgraphics_set_source_jrgba(g, &x->palette[JSCROLLBAR_BACKGROUND]);
    jgraphics_rectangle(g, b.x, b.y, b.width, b.height);
    jgraphics_fill(g);
    if (x->frame_width == 0 && patcherview_get_locked(view))
        return;
    t_jrgba c;
    set_jrgba_from_palette_index((short)x->frame_colour, &c);
    c.alpha = 0.7;
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, x->frame_width != 0 ? x->frame_width : 1);
    jgraphics_move_to(g, b.x, b.y);
    jgraphics_line_to(g, b.x, b.y + b.height);
    jgraphics_stroke(g);
}

static void jscrollbar_paint_slider(const t_jscrollbar_view *v, const t_jscrollbar_parts &p, t_jgraphics *g)
{
    jgraphics_set_source_jrgba(g, &v->groove_colour);
    jgraphics_set_line_width(g, 1);
    jgraphics_rectangle(g, v->bar.x + (v->bar.width - 5) / 2, p.ty + 1, 5, p.track - 2);
    jgraphics_fill(g);
}

static void jscrollbar_paint_thumbfill(const t_jscrollbar_view *v, const t_jscrollbar_parts &p, t_jgraphics *g)
{
    jgraphics_set_source_jrgba(g, &v->thumb_colour);
    jgraphics_rectangle(g, p.tx, p.thumby, p.tw, p.length);
    jgraphics_fill(g);
}

static void jscrollbar_paint_thumbframe(const t_jscrollbar_view *v, const t_jscrollbar_parts &p, t_jgraphics *g)
{
    jgraphics_set_source_jrgba(g, &v->thumbframe_colour);
    jgraphics_set_line_width(g, 0.5);
    const double gx = p.tx + p.tw / 2 - 5, centre = p.thumby + p.length / 2;
    for (double dy : {-4.0, 0.0, 4.0}) {
        jgraphics_move_to(g, gx, centre + dy);
        jgraphics_line_to(g, gx + 9, centre + dy);
    }
    jgraphics_stroke(g);
    jgraphics_set_line_width(g, 1);
    jgraphics_rectangle(g, p.tx - 0.5, p.thumby - 0.5, p.tw + 0.5, p.length + 0.5);
    jgraphics_stroke(g);
}

/* The two arrows are mirror images: a triangle whose base lies at `base` and whose tip lies `dir` times 8.4
   pixels further, and an outline 0.5 pixels outside it. */
static void jscrollbar_paint_arrow(t_jscrollbar *x, const t_jscrollbar_parts &p, const t_jrgba *fill, double base,
                                   double dir, t_jgraphics *g)
{
    jgraphics_set_source_jrgba(g, fill);
    jgraphics_move_to(g, p.tx, base);
    jgraphics_line_to(g, p.tx + p.tw / 2, base + dir * 8.4);
    jgraphics_line_to(g, p.tx + p.tw, base);
    jgraphics_close_path(g);
    jgraphics_fill(g);
    jgraphics_set_source_jrgba(g, &x->palette[JSCROLLBAR_OUTLINE]);
    jgraphics_set_line_width(g, 1);
    jgraphics_move_to(g, p.tx - 0.5, base - dir * 0.5);
    jgraphics_rel_line_to(g, p.tw / 2, dir * 9.4);
    jgraphics_rel_line_to(g, p.tw / 2 + 0.5, -dir * 9.4);
    jgraphics_rel_line_to(g, -13, 0);
    jgraphics_stroke(g);
}

/* Reads the state only: positions, hit areas and invalidations are settled where they change. */
void jscrollbar_paint(t_jscrollbar *x, t_object *view)
{
    kvo_critical region;
    t_jgraphics *viewg = patcherview_get_jgraphics(view);
    jgraphics_save(viewg);
    const t_jscrollbar_view *v = jscrollbar_placed(x, view);
    t_rect box;
    jbox_get_rect_for_view(x->owner, view, &box);
    jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_BACKGROUND,
                          [&](t_jgraphics *g) { jscrollbar_paint_background(x, v, view, g); });
    const t_jscrollbar_parts p = jscrollbar_parts(x, v);
    if (p.thumb) {
        jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_SLIDER,
                              [&](t_jgraphics *g) { jscrollbar_paint_slider(v, p, g); });
        jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_THUMBFILL,
                              [&](t_jgraphics *g) { jscrollbar_paint_thumbfill(v, p, g); });
        jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_THUMBFRAME,
                              [&](t_jgraphics *g) { jscrollbar_paint_thumbframe(v, p, g); });
        jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_ARROWUP, [&](t_jgraphics *g) {
            jscrollbar_paint_arrow(x, p, &v->arrowup_colour, v->bar.y + 14.7, -1, g);
        });
        jscrollbar_layerpaint(x, view, box, JSCROLLBAR_LAYER_ARROWDOWN, [&](t_jgraphics *g) {
            jscrollbar_paint_arrow(x, p, &v->arrowdown_colour, v->bar.y + p.track + 27.3, 1, g);
        });
    }
    jgraphics_restore(viewg);
}

/* ----- mouse ----- */

long jscrollbar_isInScrollbar(t_jscrollbar *x, t_object *view, double px, double py)
{
    kvo_critical region;
    return jscrollbar_hit(jscrollbar_state(x, view)->bar, px, py);
}

void jscrollbar_mousedown(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    t_jscrollbar_view *v = jscrollbar_placed(x, view);
    x->drag_anchor = -1;
    x->last_view = view;
    x->last_x = px;
    x->last_y = py;
    x->last_modifiers = modifiers;
    double p = v->position;
    const double range = jscrollbar_range(x, v);
    if (jscrollbar_hit(v->arrowdown, px, py)) {
        x->held = 1;
        if (range == 0)
            p = 0;
        else if (p < range)
            p += 1;
        jbox_invalidate_layer(x->owner, view, jscrollbar_layer(JSCROLLBAR_LAYER_ARROWDOWN));
    } else if (jscrollbar_hit(v->arrowup, px, py)) {
        x->held = 1;
        if (p > 0)
            p -= 1;
        jbox_invalidate_layer(x->owner, view, jscrollbar_layer(JSCROLLBAR_LAYER_ARROWUP));
    } else if (jscrollbar_hit(v->thumb, px, py)) {
        x->drag_anchor = py;
    } else if (jscrollbar_hit(v->track, px, py)) {
        x->held = 1;
        t_rect box;
        jbox_get_rect_for_view(x->owner, view, &box);
        if (py > v->thumb.y)
            p = std::min(p + box.height, x->maximum - box.height);
        else
            p = std::max(p - box.height, 0.0);
    }
    /* Hit areas left from a longer content, or a fractional position, never carry it outside. */
    v->position = jscrollbar_clamp(x, v, p);
    jscrollbar_moved(x, v, view);
    if (x->held)
        qelem_set(x->repeat);
    jscrollbar_invalidate_content(x, view);
    jscrollbar_redraw(x);
}

void jscrollbar_repeat_mousedown(t_jscrollbar *x)
{
    kvo_critical region;
    if (!x->held)
        return;
    /* The release may have gone to a part of the owner that never tells the bar: the button decides. */
    if (!jmouse_button_isdown()) {
        x->held = 0;
        return;
    }
    jscrollbar_mousedown(x, x->last_view, x->last_modifiers, x->last_x, x->last_y);
}

void jscrollbar_mouseup(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    x->held = 0;
    qelem_unset(x->repeat);
}

void jscrollbar_mousedrag(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    if (x->drag_anchor <= 0)
        return;
    t_jscrollbar_view *v = jscrollbar_placed(x, view);
    double d = py - x->drag_anchor;
    x->drag_anchor = py;
    const double p = v->position, range = jscrollbar_range(x, v);
    if (p + d < 0)
        d = 0;
    if (p + d > range)
        d = range - p;
    v->position = p + d;
    jscrollbar_moved(x, v, view);
    jscrollbar_invalidate_content(x, view);
    jscrollbar_redraw(x);
}

void jscrollbar_mousemove(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    t_jscrollbar_view *v = jscrollbar_state(x, view);
    const t_jrgba *c = x->palette;
    int part = JSCROLLBAR_OUTSIDE;
    if (jscrollbar_hit(v->arrowup, px, py))
        part = JSCROLLBAR_ARROWUP;
    else if (jscrollbar_hit(v->arrowdown, px, py))
        part = JSCROLLBAR_ARROWDOWN;
    else if (jscrollbar_hit(v->bar, px, py))
        part = JSCROLLBAR_BAR;
    const bool over = part == JSCROLLBAR_BAR;
    v->arrowup_colour = c[part == JSCROLLBAR_ARROWUP ? JSCROLLBAR_ARROW_HOVER : JSCROLLBAR_PART];
    v->arrowdown_colour = c[part == JSCROLLBAR_ARROWDOWN ? JSCROLLBAR_ARROW_HOVER : JSCROLLBAR_PART];
    v->groove_colour = c[over ? JSCROLLBAR_GROOVE_HOVER : JSCROLLBAR_GROOVE];
    v->thumbframe_colour = c[over ? JSCROLLBAR_THUMBFRAME_HOVER : JSCROLLBAR_OUTLINE];
    v->thumb_colour = c[over ? JSCROLLBAR_THUMB_HOVER : JSCROLLBAR_PART];
    if (part == v->hovered)
        return;
    v->hovered = part;
    jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_SLIDER, JSCROLLBAR_LAYER_ARROWDOWN);
    jscrollbar_redraw(x);
}
