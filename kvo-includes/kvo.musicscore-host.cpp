/* musicscore: the host services of the engine: fonts, held keys, the alert, the box and its layer, the
   offscreen, the scroll bar and the cursors. A new entry is drawn into the offscreen at once. */
#include "kvo.musicscore-internal.h"

#include <cstring>

#include "kvo.joffscreen.h"
#include "kvo.jscrollbar.h"
#include "kvo.musicscore-paint.h"
#include "kvo/box.h"

static const char *const cursor_names[] = {"rhythm",   "note",     "tick",        "barline", "del_rhythm",
                                           "del_note", "del_tick", "del_barline", "timesig", "no_access"};
static const int cursor_hotspots[][2] = {{2, 9}, {8, 8}, {6, 6}, {8, 7}, {2, 9},
                                         {8, 8}, {6, 6}, {8, 7}, {8, 7}, {7, 7}};
/* The cursor images of the bundle, loaded once by the class registration. */
static t_jsurface *cursors[10];

static void musicscore_host_measure(t_symbol *font, short face, double size, const char *text, double *width,
                                    double *height)
{
    t_jfont *f = jfont_create(font->s_name, (face & 1) ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                              (face & 2) ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, size);
    jfont_text_measure(f, text, width, height);
    jfont_destroy(f);
}

static t_symbol *musicscore_host_fontname(long number)
{
    if (number < 0 || number > 32767)
        return symbol_empty();
    return fontinfo_getname((short)number);
}

static void musicscore_host_getkeys(unsigned char map[16])
{
    KeyMap keys;
    GetKeys(keys);
    memcpy(map, keys, 16);
}

static void musicscore_host_alert(void)
{
    AudioServicesPlayAlertSound(kUserPreferredAlert);
}

static void musicscore_host_refresh(t_musicscore *x)
{
    jbox_invalidate_layer(x->owner, nullptr, gensym(MUSICSCORE_LAYER));
    jbox_redraw((t_jbox *)x->owner);
}

/* A score that waits for its full repaint gets the new entry with it. Entries are drawn on the thread of the
   command that made them, so the offscreen is drawn into only inside the critical region. */
static void musicscore_host_show(t_musicscore *x, t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x->dirty)
        musicscore_drawmyPtr(x, e);
    musicscore_host.refresh(x);
}

static long musicscore_host_boxrect(t_musicscore *x, t_symbol *name, t_rect *r)
{
    return jbox_get_rect_for_sym(x->owner, name, r) == MAX_ERR_NONE ? 0 : -1;
}

static void musicscore_host_surface(t_musicscore *x, double width, double height)
{
    t_rect r = {0, 0, width, height};
    kvo_critical region;
    if (!x->offscreen)
        x->offscreen = joffscreen_new(&r);
    else
        joffscreen_set_trect(x->offscreen, &r);
    if (x->scrollbar)
        jscrollbar_setmax(x->scrollbar, height);
}

static void musicscore_host_surface_size(const t_musicscore *x, double *width, double *height)
{
    t_rect r = {0, 0, 0, 0};
    if (x->offscreen)
        joffscreen_get_trect(x->offscreen, &r);
    *width = r.width;
    *height = r.height;
}

static void musicscore_host_release(t_musicscore *x)
{
    kvo_critical region;
    joffscreen_free(x->offscreen);
    x->offscreen = nullptr;
    if (x->scrollbar)
        jscrollbar_free(x->scrollbar);
    x->scrollbar = nullptr;
}

static void musicscore_host_scrollbar(t_musicscore *x, const t_rect *patching, const t_rect *presentation)
{
    if (!patching) {
        if (x->scrollbar)
            jscrollbar_free(x->scrollbar);
        x->scrollbar = nullptr;
        return;
    }
    if (x->scrollbar)
        return;
    x->scrollbar = jscrollbar_new(x->owner, patching, presentation);
    if (!x->scrollbar)
        return;
    double w, h;
    musicscore_host_surface_size(x, &w, &h);
    jscrollbar_setmax(x->scrollbar, h);
    jscrollbar_setcontentlayername(x->scrollbar, gensym(MUSICSCORE_LAYER));
}

static void musicscore_host_scrollbar_frame(t_musicscore *x, double width)
{
    if (x->scrollbar)
        jscrollbar_frame(x->scrollbar, width);
}

static void musicscore_host_scrollbar_framecolor(t_musicscore *x, long index)
{
    if (x->scrollbar)
        jscrollbar_framecolor(x->scrollbar, index);
}

static void musicscore_host_scrollbar_top(t_musicscore *x)
{
    if (x->scrollbar)
        jscrollbar_scrolltop(x->scrollbar);
}

static void musicscore_host_scrollbar_update(t_musicscore *x, t_symbol *name)
{
    if (x->scrollbar)
        jscrollbar_update_trect(x->scrollbar, name);
}

static double musicscore_host_scroll(t_musicscore *x, t_object *view)
{
    return x->scrollbar ? jscrollbar_curval(x->scrollbar, view) : 0;
}

/* A press on the bar is the bar's, and so is every drag of a press it took (a thumb dragged past the bar's
   edge keeps scrolling); moves give the bar its hover, releases end its press. */
static long musicscore_host_scrollbar_mouse(t_musicscore *x, t_object *view, long event, t_pt pt, long modifiers)
{
    t_jscrollbar *b = x->scrollbar;
    if (!b)
        return 0;
    long on = jscrollbar_isInScrollbar(b, view, pt.x, pt.y);
    switch (event) {
    case MUSICSCORE_MOUSE_DOWN:
        if (on)
            jscrollbar_mousedown(b, view, modifiers, pt.x, pt.y);
        return on;
    case MUSICSCORE_MOUSE_DRAG:
        if (!on && b->drag_anchor < 0 && !b->held)
            return 0;
        jscrollbar_mousedrag(b, view, modifiers, pt.x, pt.y);
        return 1;
    case MUSICSCORE_MOUSE_MOVE:
        jscrollbar_mousemove(b, view, modifiers, pt.x, pt.y);
        return on;
    default:
        jscrollbar_mouseup(b, view, modifiers, pt.x, pt.y);
        return 0;
    }
}

static long musicscore_host_view_locked(t_object *view)
{
    return patcherview_get_locked(view);
}

static void musicscore_host_cursor(t_musicscore *x, t_object *view, long number)
{
    /* a cursor image missing from the bundle shows the arrow */
    if (number < 0 || number >= 10 || !cursors[number] || jgraphics_image_surface_get_width(cursors[number]) < 1)
        jmouse_setcursor(view, x->owner, JMOUSE_CURSOR_ARROW);
    else
        jmouse_setcursor_surface(view, x->owner, cursors[number], cursor_hotspots[number][0],
                                 cursor_hotspots[number][1]);
}

static void musicscore_host_load_cursors(const void *bundle)
{
    for (int i = 0; i < 10; i++)
        cursors[i] = jgraphics_image_surface_create_from_resource(bundle, cursor_names[i]);
}

const t_musicscore_host musicscore_host_defaults = {
    musicscore_host_measure,
    musicscore_host_fontname,
    musicscore_host_getkeys,
    musicscore_host_alert,
    musicscore_host_show,
    musicscore_host_refresh,
    musicscore_host_boxrect,
    musicscore_host_surface,
    musicscore_host_surface_size,
    musicscore_host_release,
    musicscore_host_scrollbar,
    musicscore_host_scrollbar_frame,
    musicscore_host_scrollbar_framecolor,
    musicscore_host_scrollbar_top,
    musicscore_host_scrollbar_update,
    musicscore_host_scroll,
    musicscore_host_scrollbar_mouse,
    musicscore_host_view_locked,
    musicscore_host_cursor,
    musicscore_host_load_cursors,
};

t_musicscore_host musicscore_host = musicscore_host_defaults;
