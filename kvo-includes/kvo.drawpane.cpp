/* drawpane: texts, characters and pictures kept as display-list entries, drawn into an offscreen and shown
   at the scroll position. Every entry that takes the pane holds the global critical region itself (it is
   re-entrant): messages may come from the scheduler thread while the main thread paints, clicks or loads. */
#include "kvo.drawpane.h"

#include <cmath>
#include <cstring>

#include "kvo.jsurface.h"
#include "kvo.musicscore.h"

static t_symbol *drawpane_layer(void) { return gensym(DRAWPANE_LAYER); }

/* ----- life ----- */

/* The new bar reaches over all the content there is already, and scrolling it shows the pane's layer. */
static void drawpane_makescrollbar(t_drawpane *x, const t_rect *patching, const t_rect *presentation)
{
    x->scrollbar = jscrollbar_new(x->owner, patching, presentation);
    if (!x->scrollbar)
        return;
    jscrollbar_setcontentlayername(x->scrollbar, drawpane_layer());
    jscrollbar_setmax(x->scrollbar, joffscreen_get_height(x->offscreen));
}

t_drawpane *drawpane_new(t_object *owner, long vscroll, const t_rect *patching, const t_rect *presentation)
{
    t_drawpane *x = (t_drawpane *)sysmem_newptrclear(sizeof(t_drawpane));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->text_size = 9;
    x->colour = 1;
    x->pen_width = 1;
    x->pen_mode = 1;
    x->text_font_name = gensym("Arial");
    t_rect content = {0, 0, patching->width, patching->height};
    x->offscreen = joffscreen_new(&content);
    if (!x->offscreen) {
        sysmem_freeptr(x);
        return nullptr;
    }
    x->vscroll = vscroll != 0;
    if (x->vscroll)
        drawpane_makescrollbar(x, patching, presentation);
    x->redraw = 1;
    return x;
}

/* Entries own their pictures but not their texts, which are symbol names. The caller holds the region. */
static void drawpane_freeentries(t_drawpane *x)
{
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer) {
        jgraphics_surface_destroy(e->picture);
        e->picture = nullptr;
    }
    drawlist_clear(&x->list);
}

void drawpane_free(t_drawpane *x)
{
    if (!x)
        return;
    kvo_critical region;
    drawpane_freeentries(x);
    jscrollbar_free(x->scrollbar);
    joffscreen_free(x->offscreen);
    sysmem_freeptr(x);
}

/* ----- content ----- */

static void drawpane_fillwhite(t_drawpane *x)
{
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_rectangle(g, 0, 0, joffscreen_get_width(x->offscreen), joffscreen_get_height(x->offscreen));
    jgraphics_fill(g);
}

void drawpane_clear(t_drawpane *x)
{
    kvo_critical region;
    x->pen_x = x->pen_y = 0;
    drawpane_freeentries(x);
    if (x->scrollbar)
        jscrollbar_scrolltop(x->scrollbar);
    /* What the freed entries drew must go from the screen too, not only from the list. */
    drawpane_erase(x);
}

void drawpane_erase(t_drawpane *x)
{
    kvo_critical region;
    drawpane_fillwhite(x);
    drawpane_invalidate(x);
}

t_drawlist_entry *drawpane_newobject(t_drawpane *x)
{
    if (!x)
        return nullptr;
    kvo_critical region;
    t_drawlist_entry *e = drawlist_newentry(&x->list);
    if (!e)
        return nullptr;
    e->colour = x->colour;
    e->face = x->style;
    e->pen_width = x->pen_width;
    e->pen_height = x->pen_mode;
    e->font_name = x->text_font_name;
    e->font_size = x->text_size;
    return e;
}

void drawpane_moveto(t_drawpane *x, long px, long py)
{
    kvo_critical region;
    x->pen_x = (double)px;
    x->pen_y = (double)py;
}

void drawpane_move(t_drawpane *x, long dx, long dy)
{
    kvo_critical region;
    x->pen_x += (double)dx;
    x->pen_y += (double)dy;
}

static t_jfont *drawpane_font(t_symbol *name, short face, double size)
{
    return jfont_create(name ? name->s_name : "Arial",
                        face == 1 || face == 3 ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                        face == 2 || face == 3 ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, size);
}

/* A text or character entry standing on the pen's baseline, as wide as `measured` is in the pen's font. */
static void drawpane_addtext(t_drawpane *x, long kind, char *text, const char *measured, long character)
{
    double w = 0, h = 0;
    t_jfont *font = drawpane_font(x->text_font_name, x->style, x->text_size);
    jfont_text_measure(font, measured, &w, &h);
    jfont_destroy(font);
    t_drawlist_entry *e = drawpane_newobject(x);
    if (!e)
        return;
    e->kind = kind;
    e->left = x->pen_x;
    e->bottom = x->pen_y;
    e->right = e->left + w;
    e->top = e->bottom - x->text_size;
    e->text = text;
    e->character = (short)character;
    drawpane_drawmyPtr(x, e);
    x->pen_x += w;
    drawpane_invalidate(x);
}

void drawpane_text(t_drawpane *x, t_symbol *s)
{
    kvo_critical region;
    if (!s)
        return;
    /* the entry points at the symbol's name, which the host keeps for ever; it is never written */
    drawpane_addtext(x, DRAWLIST_TEXT, (char *)s->s_name, s->s_name, 0);
}

void drawpane_ascii(t_drawpane *x, long c)
{
    kvo_critical region;
    char one[2] = {(char)(c & 0xFF), 0}, utf8[8];
    drawlist_macroman_to_utf8(one, utf8, sizeof utf8);
    drawpane_addtext(x, DRAWLIST_ASCII, drawlist_emptytext, utf8, c);
}

void drawpane_picture(t_drawpane *x, t_jxmlfile *xml, t_symbol *name, char centre, char import, long number)
{
    if (!x || !name)
        return;
    kvo_critical region;
    char file[MAX_PATH_CHARS];
    if (strlen(name->s_name) > DRAWPANE_MAXNAME) {
        object_error(x->owner, "path too long! (%s)", name->s_name);
        return;
    }
    strcpy(file, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        object_error(x->owner, "can't find %s", name->s_name);
        return;
    }
    long cause;
    t_jsurface *picture =
        kvo_jsurface_read(xml, path, file, number, import ? JSURFACE_IMAGEFILE : JSURFACE_RESOURCEFILE, 1, &cause);
    x->reload = 0;
    if (!picture) {
        /* The host has said what is wrong with a picture it read; the pane says what it did not find. */
        if (cause == JSURFACE_NO_RESOURCE)
            object_error(x->owner, "can't load %s %ld from %s", jxmlfile_resourcetype(xml)->s_name,
                         number, name->s_name);
        drawpane_invalidate(x);
        return;
    }
    const double W = joffscreen_get_width(x->offscreen), H = joffscreen_get_height(x->offscreen);
    const double w = (double)jgraphics_image_surface_get_width(picture);
    const double h = (double)jgraphics_image_surface_get_height(picture);
    if (h > H)
        drawpane_max(x, (long)std::ceil(h));
    if (centre) {
        const double s = x->scrollbar ? JSCROLLBAR_WIDTH : 0;
        x->pen_x = (W - w - s) / 2;
        /* A picture taller than the pane starts at the top, where the scroll bar can reach it. */
        x->pen_y = std::fmax((H - h) / 2, 0);
    }
    t_drawlist_entry *e = drawpane_newobject(x);
    if (!e) {
        jgraphics_surface_destroy(picture);
        return;
    }
    e->kind = import ? DRAWLIST_PICTUREFILE : DRAWLIST_RESOURCE;
    e->left = x->pen_x;
    e->top = x->pen_y;
    e->right = e->left + w;
    e->bottom = e->top + h;
    e->value1 = (double)number;
    e->text = (char *)name->s_name;
    e->picture = picture;
    drawpane_drawmyPtr(x, e);
    drawpane_invalidate(x);
}

long drawpane_max(t_drawpane *x, long height)
{
    kvo_critical region;
    if (joffscreen_get_height(x->offscreen) == (double)height)
        return 0;
    joffscreen_set_height(x->offscreen, (double)height);
    /* the bar scrolls over the height the offscreen got (it keeps its size when the host can't make that) */
    if (x->scrollbar)
        jscrollbar_setmax(x->scrollbar, joffscreen_get_height(x->offscreen));
    return 1;
}

/* ----- drawing ----- */

void drawpane_drawmyPtr(t_drawpane *x, t_drawlist_entry *e)
{
    kvo_critical region;
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    t_jrgba c;
    set_jrgba_from_palette_index(e->colour, &c);
    jgraphics_set_source_jrgba(g, &c);
    t_jfont *font = drawpane_font(e->font_name, e->face, e->font_size);
    jgraphics_set_font(g, font);
    jgraphics_set_line_width(g, e->pen_width);
    switch (e->kind) {
    case DRAWLIST_LINE:
    case DRAWLIST_TEXT:
    case DRAWLIST_ASCII:
        drawlist_drawmyPtr(g, e);
        break;
    case DRAWLIST_RESOURCE:
    case DRAWLIST_PICTUREFILE:
        if (e->picture) {
            double w = (double)jgraphics_image_surface_get_width(e->picture);
            double h = (double)jgraphics_image_surface_get_height(e->picture);
            jgraphics_image_surface_draw(g, e->picture, t_rect{0, 0, w, h}, t_rect{e->left, e->top, w, h});
        }
        break;
    }
    jfont_destroy(font);
}

void drawpane_redraw(t_drawpane *x)
{
    kvo_critical region;
    drawpane_fillwhite(x);
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
        drawpane_drawmyPtr(x, e);
    x->redraw = 0;
    drawpane_invalidate(x);
}

long drawpane_print(t_drawpane *x, t_symbol *caption)
{
    kvo_critical region;
    return joffscreen_print(x->offscreen, caption);
}

void drawpane_invalidate(t_drawpane *x)
{
    jbox_invalidate_layer(x->owner, nullptr, drawpane_layer());
    jbox_redraw((t_jbox *)x->owner);
}

void drawpane_paint(t_drawpane *x, t_object *view, const t_rect *rect)
{
    kvo_critical region;
    if (x->redraw)
        drawpane_redraw(x);
    t_jsurface *content = joffscreen_get_jsurface(x->offscreen);
    if (content) {
        t_symbol *layer = drawpane_layer();
        if (t_jgraphics *g = jbox_start_layer(x->owner, view, layer, rect->width, rect->height)) {
            double s = x->scrollbar ? jscrollbar_scrollwidth(x->scrollbar, view) : 0;
            double y = x->scrollbar ? jscrollbar_curval(x->scrollbar, view) : 0;
            jgraphics_image_surface_draw(g, content, t_rect{0, y, rect->width - s, rect->height},
                                         t_rect{0, 0, rect->width - s, rect->height});
            jbox_end_layer(x->owner, view, layer);
        }
        /* The owner may give the pane a part of its box (the lower half, say): the layer goes where that
           part lies in the box. */
        t_rect box;
        jbox_get_rect_for_view(x->owner, view, &box);
        jbox_paint_layer(x->owner, view, layer, rect->x - box.x, rect->y - box.y);
    }
    if (x->scrollbar)
        jscrollbar_paint(x->scrollbar, view);
}

/* ----- box and scroll bar ----- */

void drawpane_update_trect(t_drawpane *x, t_object *sender, t_symbol *which)
{
    kvo_critical region;
    /* The notification names the rectangle that changed; its sender is the box, not a view. */
    if (x->scrollbar)
        jscrollbar_update_trect(x->scrollbar, which);
    t_rect r;
    if (jbox_get_rect_for_sym(x->owner, which, &r))
        return;
    r.x = r.y = 0;
    r.height = std::fmax(r.height, joffscreen_get_height(x->offscreen));
    joffscreen_set_trect(x->offscreen, &r);
    drawpane_invalidate(x);
}

long drawpane_vscroll(t_drawpane *x, long on)
{
    kvo_critical region;
    x->vscroll = on != 0;
    if (x->vscroll && !x->scrollbar) {
        t_rect patching, presentation;
        jbox_get_rect_for_sym(x->owner, gensym("patching_rect"), &patching);
        jbox_get_rect_for_sym(x->owner, gensym("presentation_rect"), &presentation);
        drawpane_makescrollbar(x, &patching, &presentation);
        drawpane_invalidate(x);
    } else if (!x->vscroll && x->scrollbar) {
        jscrollbar_free(x->scrollbar);
        x->scrollbar = nullptr;
        /* the content now reaches over the bar's place */
        drawpane_invalidate(x);
    }
    return 0;
}

void drawpane_frame(t_drawpane *x, long on)
{
    kvo_critical region;
    if (x->scrollbar)
        jscrollbar_frame(x->scrollbar, on ? 0.5 : 0);
}

void drawpane_framecolor(t_drawpane *x, long index)
{
    kvo_critical region;
    if (x->scrollbar)
        jscrollbar_framecolor(x->scrollbar, index);
}

/* ----- mouse ----- */

typedef void (*drawpane_barevent)(t_jscrollbar *, t_object *, long, double, double);

static long drawpane_press(t_drawpane *x, t_object *view, long modifiers, t_musicscore_mouse *m, double px, double py,
                           drawpane_barevent event)
{
    kvo_critical region;
    if (x->scrollbar && jscrollbar_isInScrollbar(x->scrollbar, view, px, py)) {
        event(x->scrollbar, view, modifiers, px, py);
        return 0;
    }
    if (m)
        m->keys = x->scrollbar ? (long)jscrollbar_curval(x->scrollbar, view) : 0;
    return 1;
}

long drawpane_mousedown(t_drawpane *x, t_object *view, long modifiers, t_musicscore_mouse *m, double px, double py)
{
    return drawpane_press(x, view, modifiers, m, px, py, jscrollbar_mousedown);
}

long drawpane_mousedrag(t_drawpane *x, t_object *view, long modifiers, t_musicscore_mouse *m, double px, double py)
{
    return drawpane_press(x, view, modifiers, m, px, py, jscrollbar_mousedrag);
}

void drawpane_mouseup(t_drawpane *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    if (x->scrollbar)
        jscrollbar_mouseup(x->scrollbar, view, modifiers, px, py);
}

void drawpane_mousemove(t_drawpane *x, t_object *view, long modifiers, double px, double py)
{
    kvo_critical region;
    if (x->scrollbar)
        jscrollbar_mousemove(x->scrollbar, view, modifiers, px, py);
}
