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

// A surface is an image surface while its pixels fit one (cairo's limit, and an area that memory holds
// lightly); a larger one is a recording surface of fixed extents: drawing into it is recorded, and its
// pixels are made on demand, only for the part that is drawn elsewhere, read or written out.
struct _jsurface {
    cairo_surface_t *cs;
    std::atomic<long> refs;
    std::string name; // resource name of pictures loaded from a bundle (cursors are recorded by it)
    long width = 0;
    long height = 0;
    bool recorded = false;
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

// The largest image surface cairo makes, each way.
constexpr long IMAGE_MAX = 32767;
// The most pixels a decoded picture holds (256 MB of ARGB); its size is checked from its header first.
constexpr long IMAGE_PIXELS_MAX = 1L << 26;
// Surfaces of more pixels than this are recorded rather than held as pixels (16 MB of ARGB).
constexpr long IMAGE_AREA_MAX = 2048L * 2048L;
// The largest surface the host makes, each way: well inside cairo's fixed-point coordinates (about 8.3
// million pixels), so drawing anywhere in it, moved by any place in a view, keeps its precision.
constexpr long SURFACE_MAX = 1L << 21;
// The largest font size the host draws (larger sizes are drawn at it).
constexpr double FONT_SIZE_MAX = 10000;

t_jsurface *surface_wrap(cairo_surface_t *cs);
// A transparent surface of any size up to SURFACE_MAX (image or recorded); 0 with one console error naming
// the size and the limit when it cannot be made.
t_jsurface *surface_new(long width, long height);
// The pixels of a part of a surface, in a new image surface of that part's size (0 when it can't be made),
// given back with pixels_release.
cairo_surface_t *surface_pixels(t_jsurface *s, long x, long y, long w, long h);
void pixels_release(cairo_surface_t *img);
// The size a PNG or JPEG file's header gives, read without decoding the picture; false for anything else.
bool picture_file_size(const char *posix_path, unsigned long *width, unsigned long *height);
// A PNG of the surface (straight alpha), with a pHYs chunk when dpi > 0. Empty on failure.
std::vector<unsigned char> encode_png(t_jsurface *s, long dpi);

} // namespace kvo_gfx

#endif
