/* musicscore: painting the whole score (staves, rhythm bands, brackets, the gaps between systems, the
   dictation header of every staff, then every entry), showing it in the box layer at the scroll position,
   the print colours, printing and the PNG export. */
#include "kvo.musicscore-paint.h"

#include <cstdio>
#include <cstdlib>

#include "kvo/box.h"
#include "kvo.joffscreen.h"
#include "kvo.jscrollbar.h"
#include "kvo.jsurface.h"
#include "kvo.musicscore-internal.h"

static const long STAFF_LEFT = 12;    /* staff lines start here and end 6 pixels before the right edge */
static const double GAP_GREY = 0.96;  /* the space below a system, on screen */
static const long EXPORT_DPI = 1200;

static void musicscore_palette(t_jgraphics *g, short index)
{
    t_jrgba c;
    set_jrgba_from_palette_index(index, &c);
    jgraphics_set_source_jrgba(g, &c);
}

static double musicscore_textwidth(t_jgraphics *g, const char *text)
{
    double w, h;
    jgraphics_text_measure(g, text, &w, &h);
    return w;
}

/* Clef, key signature and (on the first system) time signature at the start of a staff whose bottom line
   lies at y = bottom. */
static void musicscore_paint_header(t_musicscore *x, t_jgraphics *g, long staff, double bottom, bool first_system)
{
    jgraphics_set_font(g, x->music_font);
    musicscore_palette(g, 1);
    const bool bass = x->clefs[staff < MUSICSCORE_MAXSTAVES ? staff : MUSICSCORE_MAXSTAVES - 1] != 0;
    /* the treble clef curls round the second line from the bottom, the bass clef round the fourth */
    double v = bass ? 18 : 6;
    const char *clef = bass ? "?" : "&";
    jgraphics_move_to(g, 15, bottom - v);
    jgraphics_show_text(g, clef);
    const double p1 = 15 + musicscore_textwidth(g, clef);

    const long key = x->key_signature, count = (long)musicscore_signcount(key);
    const char *sign = " ";
    if (key > 0) {
        sign = "#";
        v = bass ? 18 : 24;
    } else if (key < 0) {
        sign = "b";
        v = bass ? 6 : 12;
    }
    const double wa = musicscore_textwidth(g, sign);
    jgraphics_move_to(g, p1, bottom);
    jgraphics_rel_move_to(g, 5 - wa, -v);
    for (long i = 0; i < count; i++) {
        jgraphics_rel_move_to(g, wa, 0);
        jgraphics_show_text(g, sign);
        jgraphics_rel_move_to(g, -wa, 0);
        jgraphics_rel_move_to(g, 0, musicscore_keysig_step(key, i));
    }
    const double p2 = p1 + 5 + wa * count;

    if (first_system) {
        char numerator[16], denominator[16];
        snprintf(numerator, sizeof numerator, "%ld", (long)x->time_numerator);
        snprintf(denominator, sizeof denominator, "%ld", (long)x->time_denominator);
        const double wn = musicscore_textwidth(g, numerator);
        const double wd = musicscore_textwidth(g, denominator);
        jgraphics_move_to(g, p2 + 3, bottom - 18);
        jgraphics_show_text(g, numerator);
        jgraphics_move_to(g, p2 + 3 + (wn - wd) / 2, bottom - 6);
        jgraphics_show_text(g, denominator);
        x->header_width = (long)((double)(long)wd + (wn - wd) / 2 + wa * count + 4);
    }
    jgraphics_move_to(g, STAFF_LEFT, bottom);
}

/* The bracket that joins the staves of a system, from the top line of its first staff to the bottom line of
   its last. */
static void musicscore_paint_bracket(t_jgraphics *g, double top, double bottom)
{
    jgraphics_set_line_width(g, 1);
    jgraphics_move_to(g, STAFF_LEFT, top);
    jgraphics_line_to(g, STAFF_LEFT, bottom);
    jgraphics_stroke(g);
    jgraphics_set_line_width(g, 2);
    jgraphics_move_to(g, 10, top - 4);
    jgraphics_line_to(g, 7, top - 1);
    jgraphics_stroke(g);
    jgraphics_set_line_width(g, 3);
    jgraphics_move_to(g, 7, top - 1);
    jgraphics_line_to(g, 7, bottom);
    jgraphics_stroke(g);
    jgraphics_set_line_width(g, 2);
    jgraphics_move_to(g, 7, bottom);
    jgraphics_line_to(g, 10, bottom + 3);
    jgraphics_stroke(g);
}

void musicscore_paint_staves(t_musicscore *x, const t_rect *r)
{
    if (!x)
        return;
    kvo_critical region;
    if (!x->offscreen)
        return;
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    const double w = r->width, lines_end = STAFF_LEFT + (w - 18);
    const long R = x->rhythmspace, A = x->abovestaff, T = x->staff_height, B = x->belowstaff;
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_rectangle(g, r->x, r->y, r->width, r->height);
    jgraphics_fill(g);
    double top = 0;
    for (long s = 0; s < x->numsystems; s++) {
        const double system_top = top;
        for (long k = 0; k < x->numstaves; k++) {
            jgraphics_set_line_width(g, 1);
            if (R != 0) {
                musicscore_palette(g, x->printing ? 0 : 25);
                /* the very first band has nothing above it to separate */
                if (s != 0 || k != 0) {
                    jgraphics_move_to(g, 0, top);
                    jgraphics_line_to(g, w, top);
                }
                jgraphics_move_to(g, 0, top + R);
                jgraphics_line_to(g, w, top + R);
                jgraphics_stroke(g);
            }
            musicscore_palette(g, 1);
            for (long line = 0; line < 5; line++) {
                jgraphics_move_to(g, STAFF_LEFT, top + R + A + 6 * line);
                jgraphics_line_to(g, lines_end, top + R + A + 6 * line);
            }
            jgraphics_stroke(g);
            const double bottom = top + R + A + T;
            if (x->dictation)
                musicscore_paint_header(x, g, k, bottom, s == 0);
            top = bottom + B;
        }
        if (x->numstaves > 1) {
            musicscore_palette(g, 1);
            const double unit = (double)musicscore_unitheight(x);
            musicscore_paint_bracket(g, system_top + R + A, system_top + (x->numstaves - 1) * unit + R + A + T);
        }
        const double grey = x->printing ? 1 : GAP_GREY;
        jgraphics_set_source_rgba(g, grey, grey, grey, 1);
        jgraphics_rectangle(g, 0, top, w, x->belowsystem);
        jgraphics_fill(g);
        top += x->belowsystem;
    }
    jgraphics_new_path(g);
}

void musicscore_init(t_musicscore *x)
{
    if (!x)
        return;
    kvo_critical region;
    if (!x->offscreen)
        return;
    t_rect r;
    joffscreen_get_trect(x->offscreen, &r);
    if (x->scrollbar)
        r.width -= MUSICSCORE_SCROLLBAR_WIDTH;
    musicscore_paint_staves(x, &r);
}

void musicscore_paintall(t_musicscore *x)
{
    if (!x)
        return;
    /* commands from the scheduler thread wait, so the chain stays whole while it is walked */
    kvo_critical region;
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
        musicscore_drawmyPtr(x, e);
}

/* Brings the offscreen up to date after changes; answers 1 when it was repainted. The caller holds the region. */
static int musicscore_refresh(t_musicscore *x)
{
    if (!x->dirty)
        return 0;
    musicscore_init(x);
    musicscore_paintall(x);
    x->dirty = 0;
    return 1;
}

/* The whole paint holds the region: a command on the scheduler thread may draw into the offscreen, resize it
   or free the scroll bar. */
void musicscore_paint(t_musicscore *x, t_object *view, const t_rect *r)
{
    if (!x)
        return;
    kvo_critical region;
    t_symbol *layer = gensym(MUSICSCORE_LAYER);
    if (x->scrollbar)
        jscrollbar_updatescrollrect(x->scrollbar, view);
    if (musicscore_refresh(x))
        jbox_invalidate_layer(x->owner, nullptr, layer);
    t_jsurface *surface = musicscore_get_jsurface(x);
    if (surface) {
        if (t_jgraphics *g = jbox_start_layer(x->owner, view, layer, r->width, r->height)) {
            double sw = 0, v = 0;
            if (x->scrollbar) {
                sw = jscrollbar_scrollwidth(x->scrollbar, view);
                v = jscrollbar_curval(x->scrollbar, view);
            }
            const double w = r->width - sw;
            jgraphics_image_surface_draw(g, surface, t_rect{0, v, w, r->height}, t_rect{0, 0, w, r->height});
            jbox_end_layer(x->owner, view, layer);
        }
        jbox_paint_layer(x->owner, view, layer, 0, 0);
    }
    if (x->scrollbar)
        jscrollbar_paint(x->scrollbar, view);
}

void musicscore_set_printing(t_musicscore *x, long on)
{
    if (!x)
        return;
    kvo_critical region;
    x->printing = on ? 1 : 0;
    musicscore_init(x);
    musicscore_paintall(x);
    musicscore_redraw(x);
}

/* The region is held from the print colours to the plain ones, over the copy the printer gets: a layout change
   on the scheduler thread would otherwise replace the offscreen while it is copied. The print panel shows the
   copy outside the region, so it never stalls the scheduler thread. */
long musicscore_print(t_musicscore *x, t_symbol *caption)
{
    t_nativeview *view;
    {
        kvo_critical region;
        if (!musicscore_get_jsurface(x))
            return -2;
        musicscore_set_printing(x, 1);
        view = kvo_jsurface_to_imageview(musicscore_get_jsurface(x), caption);
        musicscore_set_printing(x, 0);
    }
    return kvo_jsurface_print_view(view);
}

t_jsurface *musicscore_get_jsurface(t_musicscore *x)
{
    kvo_critical region;
    return x && x->offscreen ? joffscreen_get_jsurface(x->offscreen) : nullptr;
}

/* The save dialog runs outside the region; the repaint and the file each hold it, so a layout change on the
   scheduler thread never replaces the offscreen while it is drawn or written. */
void musicscore_export(t_musicscore *x, const char *prompt, const char *filename)
{
    if (!musicscore_get_jsurface(x))
        return;
    {
        /* the file shows the score as it stands, also when no paint has run since the last change */
        kvo_critical region;
        musicscore_refresh(x);
    }
    saveas_promptset(prompt);
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s", filename);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[1] = {FOUR_CHAR_CODE('PNGf')};
    if (saveasdialog_extended(name, &path, &type, types, 1) != 0)
        return;
    kvo_critical region;
    if (jgraphics_image_surface_writepng(musicscore_get_jsurface(x), name, path, EXPORT_DPI) != MAX_ERR_NONE)
        object_error(x->owner, "unable to write file %s", name);
}
