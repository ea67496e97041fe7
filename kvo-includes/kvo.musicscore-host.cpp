/* musicscore: the host services of the engine. Services whose host side does not exist yet (boxes and
   layers, the offscreen, the scroll bar, held keys, the alert sound, cursors) answer as a box without them
   would: nothing is drawn until the next full repaint, no key is held, the scroll offset is 0. */
#include "kvo.musicscore-internal.h"

static void musicscore_host_measure(t_symbol *font, short face, double size, const char *text, double *width,
                                    double *height)
{
    *width = 0;
    *height = 0;
}

static t_symbol *musicscore_host_fontname(long number) { return symbol_empty(); }

static void musicscore_host_getkeys(unsigned char map[16])
{
    for (int i = 0; i < 16; i++)
        map[i] = 0;
}

static void musicscore_host_alert(void) {}

static void musicscore_host_refresh(t_musicscore *x) {}

/* Without a renderer the new entry appears with the next full repaint. */
static void musicscore_host_show(t_musicscore *x, t_drawlist_entry *e)
{
    x->dirty = 1;
    musicscore_host.refresh(x);
}

static long musicscore_host_boxrect(t_musicscore *x, t_symbol *name, t_rect *r) { return -1; }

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

static long musicscore_host_view_locked(t_object *view) { return 0; }

static void musicscore_host_cursor(t_musicscore *x, t_object *view, long number) {}

static void musicscore_host_load_cursors(const void *bundle) {}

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
