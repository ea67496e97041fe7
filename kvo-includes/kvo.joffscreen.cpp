/* joffscreen: offscreen surfaces that survive resizing. */
#include "kvo.joffscreen.h"

#include "kvo.jsurface.h"

/* A white surface of the rectangle's size with its context. */
static void joffscreen_make(t_joffscreen *x, const t_rect *rect)
{
    x->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)rect->width, (long)rect->height);
    x->graphics = jgraphics_create(x->surface);
    jgraphics_set_source_rgba(x->graphics, 1, 1, 1, 1);
    jgraphics_set_line_width(x->graphics, 1);
    jgraphics_rectangle(x->graphics, 0, 0, rect->width, rect->height);
    jgraphics_fill(x->graphics);
    x->x = rect->x;
    x->y = rect->y;
    x->width = rect->width;
    x->height = rect->height;
}

/* The surface is referenced by its context too: both go when both are released. */
static void joffscreen_release(t_joffscreen *x)
{
    if (x->graphics)
        jgraphics_destroy(x->graphics);
    if (x->surface)
        jgraphics_surface_destroy(x->surface);
    x->graphics = nullptr;
    x->surface = nullptr;
}

t_joffscreen *joffscreen_new(const t_rect *rect)
{
    t_joffscreen *x = (t_joffscreen *)sysmem_newptrclear(sizeof(t_joffscreen));
    if (x)
        joffscreen_make(x, rect);
    return x;
}

void joffscreen_free(t_joffscreen *x)
{
    if (!x)
        return;
    joffscreen_release(x);
    sysmem_freeptr(x);
}

t_jsurface *joffscreen_get_jsurface(t_joffscreen *x) { return x->surface; }

t_jgraphics *joffscreen_get_jgraphics(t_joffscreen *x) { return x->graphics; }

void joffscreen_get_trect(const t_joffscreen *x, t_rect *rect)
{
    *rect = t_rect{x->x, x->y, x->width, x->height};
}

void joffscreen_set_trect(t_joffscreen *x, const t_rect *rect)
{
    t_joffscreen grown = {};
    joffscreen_make(&grown, rect);
    /* A size the host can't make (it has said why) keeps the content there is rather than none. */
    if (!grown.surface && x->surface) {
        joffscreen_release(&grown);
        return;
    }
    /* The surface's pixels start at its own origin whatever the rectangle's x and y, so the old content is
       copied from and to the origin to keep its place. */
    t_rect old = {0, 0, joffscreen_get_width(x), joffscreen_get_height(x)};
    jgraphics_image_surface_draw(grown.graphics, x->surface, old, old);
    joffscreen_release(x);
    *x = grown;
}

double joffscreen_get_width(t_joffscreen *x) { return (double)jgraphics_image_surface_get_width(x->surface); }

double joffscreen_get_height(t_joffscreen *x) { return (double)jgraphics_image_surface_get_height(x->surface); }

void joffscreen_set_height(t_joffscreen *x, double height)
{
    x->height = height;
    t_rect r;
    joffscreen_get_trect(x, &r);
    joffscreen_set_trect(x, &r);
}

long joffscreen_print(t_joffscreen *x, t_symbol *caption) { return kvo_jsurface_print(x->surface, caption); }
