// Private records of the graphics area, shared by its files and by the box area.
#ifndef KVO_HOST_GFX_H
#define KVO_HOST_GFX_H

#include <cairo.h>
#include <pango/pango.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kvo/graphics.h"

struct _jsurface {
    cairo_surface_t *cs;
    std::atomic<long> refs;
    std::string name; // resource name of pictures loaded from a bundle (cursors are recorded by it)
};

struct _jfont {
    std::string family;
    t_jgraphics_font_slant slant;
    t_jgraphics_font_weight weight;
    double size;
    std::atomic<long> refs;
};

struct FontState {
    std::string family = "Arial";
    t_jgraphics_font_slant slant = JGRAPHICS_FONT_SLANT_NORMAL;
    t_jgraphics_font_weight weight = JGRAPHICS_FONT_WEIGHT_NORMAL;
    double size = 12;
};

struct _jgraphics {
    cairo_t *cr;
    t_jsurface *target;
    FontState font;
    std::vector<FontState> saved; // fonts of the save levels, beside cairo's own state stack
};

struct _jtextlayout {
    std::string text;
    FontState font;
    t_rect rect{0, 0, 0, 0};
    long justification = JGRAPHICS_TEXT_JUSTIFICATION_LEFT;
    t_jrgba color{0, 0, 0, 1};
};

namespace kvo_gfx {

// Keeps the caller's path and current point across drawing that clips (clipping consumes the path).
struct PathKeeper {
    cairo_t *cr;
    cairo_path_t *path;
    explicit PathKeeper(cairo_t *c) : cr(c), path(cairo_copy_path(c)) { cairo_new_path(c); }
    ~PathKeeper()
    {
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
    }
};

// Pango's font map and context are not thread safe and objects draw text on the scheduler thread too; every
// use of them holds this lock.
std::recursive_mutex &text_lock();
// The shared pango context, with the project's fonts registered (made on first use).
PangoContext *text_context();
// A layout of one paragraph of text in a font; the caller holds text_lock() and unrefs it.
PangoLayout *make_layout(const FontState &f, const char *utf8, bool single_line);
// Text with every byte that is not valid UTF-8 read as a Latin-1 character.
std::string valid_utf8(const char *text);

t_jsurface *surface_wrap(cairo_surface_t *cs);
// A PNG of the surface (straight alpha), with a pHYs chunk when dpi > 0. Empty on failure.
std::vector<unsigned char> encode_png(t_jsurface *s, long dpi);

} // namespace kvo_gfx

#endif
