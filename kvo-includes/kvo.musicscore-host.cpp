/* musicscore: the host services of the engine. The offscreen, the scroll bar and the drawing of single
   entries belong to the drawing side; until it is plugged in here they answer as a score without them: a new
   entry appears with the next full repaint, there is no scroll bar and the scroll offset is 0. */
#include "kvo.musicscore-internal.h"

#include <cstring>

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

static void musicscore_host_show(t_musicscore *x, t_drawlist_entry *e)
{
    x->dirty = 1;
    musicscore_host.refresh(x);
}

static long musicscore_host_boxrect(t_musicscore *x, t_symbol *name, t_rect *r)
{
    return jbox_get_rect_for_sym(x->owner, name, r) == MAX_ERR_NONE ? 0 : -1;
}

static void musicscore_host_surface(t_musicscore *x, double width, double height) {}

static void musicscore_host_surface_size(const t_musicscore *x, double *width, double *height)
{
    *width = 0;
    *height = 0;
}

static void musicscore_host_release(t_musicscore *x) {}

static void musicscore_host_scrollbar(t_musicscore *x, const t_rect *patching, const t_rect *presentation) {}

static void musicscore_host_scrollbar_frame(t_musicscore *x, double width) {}

static void musicscore_host_scrollbar_framecolor(t_musicscore *x, long index) {}

static void musicscore_host_scrollbar_top(t_musicscore *x) {}

static void musicscore_host_scrollbar_update(t_musicscore *x, void *view) {}

static double musicscore_host_scroll(t_musicscore *x, t_object *view) { return 0; }

static long musicscore_host_scrollbar_mouse(t_musicscore *x, t_object *view, long event, t_pt pt, long modifiers)
{
    return 0;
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
