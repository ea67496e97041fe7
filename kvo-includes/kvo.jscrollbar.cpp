/* jscrollbar: a vertical scroll bar drawn in six layers of its box, with a state per kind of view. */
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
    v->thumb_dirty = 1;
    v->arrows_dirty = 1;
    v->background_dirty = 1;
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
    x->frame_width = width;
    x->patching.background_dirty = x->presentation.background_dirty = 1;
    jscrollbar_redraw(x);
}

void jscrollbar_framecolor(t_jscrollbar *x, long index)
{
    x->frame_colour = index;
    x->patching.background_dirty = x->presentation.background_dirty = 1;
    jscrollbar_redraw(x);
}

void jscrollbar_setmax(t_jscrollbar *x, double maximum)
{
    x->maximum = maximum;
    for (t_jscrollbar_view *v : {&x->patching, &x->presentation}) {
        v->thumb_dirty = 1;
        /* Content that shrank must not leave a view scrolled past its end. */
        double p = jscrollbar_clamp(x, v, v->position);
        if (p != v->position) {
            v->position = p;
            jscrollbar_invalidate_content(x, nullptr);
        }
    }
    jscrollbar_redraw(x);
}

void jscrollbar_setcontentlayername(t_jscrollbar *x, t_symbol *name)
{
    x->content_layer = name;
    x->content_layer_set = name != nullptr;
}

/* ----- geometry ----- */

static void jscrollbar_setbar(t_jscrollbar *x, t_jscrollbar_view *v, const t_rect &box, t_object *view)
{
    t_rect bar = {box.width - JSCROLLBAR_WIDTH, 0, JSCROLLBAR_WIDTH, box.height};
    if (bar.x == v->bar.x && bar.y == v->bar.y && bar.width == v->bar.width && bar.height == v->bar.height)
        return;
    v->bar = bar;
    v->thumb_dirty = 1;
    v->arrows_dirty = 1;
    jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_ARROWDOWN);
    jscrollbar_redraw(x);
}

void jscrollbar_updatescrollrect(t_jscrollbar *x, t_object *view)
{
    t_rect box;
    jbox_get_rect_for_view(x->owner, view, &box);
    jscrollbar_setbar(x, jscrollbar_state(x, view), box, view);
}

void jscrollbar_update_trect(t_jscrollbar *x, t_symbol *which)
{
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

double jscrollbar_scrollheight(t_jscrollbar *x, t_object *view) { return jscrollbar_placed(x, view)->bar.height; }

double jscrollbar_scrollwidth(t_jscrollbar *x, t_object *view) { return jscrollbar_placed(x, view)->bar.width; }

double jscrollbar_curval(t_jscrollbar *x, t_object *view) { return jscrollbar_state(x, view)->position; }

void jscrollbar_setcurval(t_jscrollbar *x, t_object *view, double position)
{
    t_jscrollbar_view *v = jscrollbar_placed(x, view);
    v->position = jscrollbar_clamp(x, v, position);
    v->thumb_dirty = 1;
    jscrollbar_redraw(x);
}

void jscrollbar_scrolltop(t_jscrollbar *x)
{
    x->patching.position = x->presentation.position = 0;
    x->patching.thumb_dirty = x->presentation.thumb_dirty = 1;
    jscrollbar_redraw(x);
}

/* ----- painting ----- */

void jscrollbar_paint(t_jscrollbar *x, t_object *view)
{
    t_jgraphics *viewg = patcherview_get_jgraphics(view);
    jgraphics_save(viewg);
    t_jscrollbar_view *v = jscrollbar_placed(x, view);
    t_rect box;
    jbox_get_rect_for_view(x->owner, view, &box);
    /* Each layer covers the box and is drawn in box coordinates; a cached one is painted as it is. */
    auto layer = [&](int which, auto draw) {
        t_symbol *name = jscrollbar_layer(which);
        if (t_jgraphics *g = jbox_start_layer(x->owner, view, name, box.width, box.height)) {
            draw(g);
            jbox_end_layer(x->owner, view, name);
        }
        jbox_paint_layer(x->owner, view, name, 0, 0);
    };
    const double bx = v->bar.x, by = v->bar.y, bw = v->bar.width, bh = v->bar.height;

    if (v->background_dirty) {
        jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_BACKGROUND, JSCROLLBAR_LAYER_BACKGROUND);
        v->background_dirty = 0;
    }
    layer(JSCROLLBAR_LAYER_BACKGROUND, [&](t_jgraphics *g) {
        jgraphics_set_source_jrgba(g, &x->palette[JSCROLLBAR_BACKGROUND]);
        jgraphics_rectangle(g, bx, by, bw, bh);
        jgraphics_fill(g);
        if (x->frame_width == 0 && patcherview_get_locked(view))
            return;
        t_jrgba c;
        set_jrgba_from_palette_index((short)x->frame_colour, &c);
        c.alpha = 0.7;
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_set_line_width(g, x->frame_width != 0 ? x->frame_width : 1);
        jgraphics_move_to(g, bx, by);
        jgraphics_line_to(g, bx, by + bh);
        jgraphics_stroke(g);
    });

    /* Content that no longer reaches as far (a taller box) brings the view back inside it. */
    const double range = jscrollbar_range(x, v);
    if (v->position > range) {
        v->position = range;
        v->thumb_dirty = 1;
        jscrollbar_invalidate_content(x, view);
        jscrollbar_redraw(x);
    }
    const double track = bh - 2 * JSCROLLBAR_ARROWZONE;
    const double length = range > 0 ? std::max(track * bh / x->maximum, (double)JSCROLLBAR_MINTHUMB) : 0;
    /* Content that fits (nearly) needs no thumb: the bar shows only its background. */
    if (range <= 0 || length > range) {
        jgraphics_restore(viewg);
        return;
    }
    const double tx = bx + 3, ty = by + JSCROLLBAR_ARROWZONE, tw = bw - 6;
    const double scale = (track - length) / range;
    const double thumby = ty + v->position * scale;

    v->track = t_rect{tx, ty, tw, track};
    layer(JSCROLLBAR_LAYER_SLIDER, [&](t_jgraphics *g) {
        jgraphics_set_source_jrgba(g, &v->groove_colour);
        jgraphics_set_line_width(g, 1);
        jgraphics_rectangle(g, bx + (bw - 5) / 2, ty + 1, 5, track - 2);
        jgraphics_fill(g);
    });

    if (v->thumb_dirty) {
        jscrollbar_invalidate(x, view, JSCROLLBAR_LAYER_THUMBFILL, JSCROLLBAR_LAYER_THUMBFRAME);
        v->thumb_dirty = 0;
    }
    v->thumb = t_rect{tx, thumby, tw, length};
    layer(JSCROLLBAR_LAYER_THUMBFILL, [&](t_jgraphics *g) {
        jgraphics_set_source_jrgba(g, &v->thumb_colour);
        jgraphics_rectangle(g, tx, thumby, tw, length);
        jgraphics_fill(g);
    });
    layer(JSCROLLBAR_LAYER_THUMBFRAME, [&](t_jgraphics *g) {
        jgraphics_set_source_jrgba(g, &v->thumbframe_colour);
        jgraphics_set_line_width(g, 0.5);
        const double gx = tx + tw / 2 - 5, centre = thumby + length / 2;
        for (double dy : {-4.0, 0.0, 4.0}) {
            jgraphics_move_to(g, gx, centre + dy);
            jgraphics_line_to(g, gx + 9, centre + dy);
        }
        jgraphics_stroke(g);
        jgraphics_set_line_width(g, 1);
        jgraphics_rectangle(g, tx - 0.5, thumby - 0.5, tw + 0.5, length + 0.5);
        jgraphics_stroke(g);
    });

    /* The two arrows are mirror images: a triangle whose base lies at `base` and whose tip lies `dir`
       times 8.4 pixels further, and an outline 0.5 pixels outside it. */
    auto arrow = [&](int which, const t_jrgba *fill, double base, double dir) {
        layer(which, [&](t_jgraphics *g) {
            jgraphics_set_source_jrgba(g, fill);
            jgraphics_move_to(g, tx, base);
            jgraphics_line_to(g, tx + tw / 2, base + dir * 8.4);
            jgraphics_line_to(g, tx + tw, base);
            jgraphics_close_path(g);
            jgraphics_fill(g);
            jgraphics_set_source_jrgba(g, &x->palette[JSCROLLBAR_OUTLINE]);
            jgraphics_set_line_width(g, 1);
            jgraphics_move_to(g, tx - 0.5, base - dir * 0.5);
            jgraphics_rel_line_to(g, tw / 2, dir * 9.4);
            jgraphics_rel_line_to(g, tw / 2 + 0.5, -dir * 9.4);
            jgraphics_rel_line_to(g, -13, 0);
            jgraphics_stroke(g);
        });
    };
    arrow(JSCROLLBAR_LAYER_ARROWUP, &v->arrowup_colour, by + 14.7, -1);
    arrow(JSCROLLBAR_LAYER_ARROWDOWN, &v->arrowdown_colour, by + track + 27.3, 1);

    if (v->arrows_dirty) {
        v->arrowup = t_rect{tx - 0.5, by + 5.8, 13, 9.4};
        v->arrowdown = t_rect{tx - 0.5, by + track + 26.8, 13, 9.4};
        v->arrows_dirty = 0;
    }
    jgraphics_restore(viewg);
}

/* ----- mouse ----- */

long jscrollbar_isInScrollbar(t_jscrollbar *x, t_object *view, double px, double py)
{
    return jscrollbar_hit(jscrollbar_state(x, view)->bar, px, py);
}

void jscrollbar_mousedown(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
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
    v->thumb_dirty = 1;
    if (x->held)
        qelem_set(x->repeat);
    jscrollbar_invalidate_content(x, view);
    jscrollbar_redraw(x);
}

void jscrollbar_repeat_mousedown(t_jscrollbar *x)
{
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
    x->held = 0;
    qelem_unset(x->repeat);
}

void jscrollbar_mousedrag(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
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
    v->thumb_dirty = 1;
    jscrollbar_invalidate_content(x, view);
    jscrollbar_redraw(x);
}

void jscrollbar_mousemove(t_jscrollbar *x, t_object *view, long modifiers, double px, double py)
{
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
