// A notation engine with the host's own services (fonts, offscreen, boxes) owned by a small object, and what
// the drawing tests look at: pixels of the offscreen, reference pictures drawn at positions worked out by hand,
// and PNG copies in the build folder to look at. Header only: each test program includes it once.
#ifndef MUSICSCORE_DRAW_FIXTURE_H
#define MUSICSCORE_DRAW_FIXTURE_H

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "testsupport.h"
#include "kvo/hostview.h"
#include "kvo.joffscreen.h"
#include "kvo.musicscore-internal.h"
#include "kvo.musicscore-paint.h"

struct t_drawowner {
    t_object ob;
};

inline t_class *drawowner_class;

// Luminance of a pixel as drawn on white.
inline double grey_of(t_jsurface *s, long px, long py)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, px, py, &c);
    double lum = 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
    return lum * c.alpha + (1 - c.alpha);
}

// A picture drawn by the test itself, on white, with the engine's music font in black.
struct RefPicture {
    t_jsurface *surface;
    t_jgraphics *g;
    RefPicture(long w, long h, t_jfont *font)
    {
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
        g = jgraphics_create(surface);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_paint(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_set_font(g, font);
        jgraphics_set_line_width(g, 1);
    }
    ~RefPicture()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    void text(double px, double py, const char *utf8)
    {
        jgraphics_move_to(g, px, py);
        jgraphics_show_text(g, utf8);
    }
    void line(double x1, double y1, double x2, double y2, double width)
    {
        jgraphics_set_line_width(g, width);
        jgraphics_move_to(g, x1, y1);
        jgraphics_line_to(g, x2, y2);
        jgraphics_stroke(g);
    }
};

// Pixels where two pictures differ by more than `tolerance` in luminance; the first one is described.
inline long differing(t_jsurface *a, t_jsurface *b, double tolerance, std::string *first)
{
    long count = 0;
    long w = jgraphics_image_surface_get_width(a), h = jgraphics_image_surface_get_height(a);
    for (long py = 0; py < h; py++)
        for (long px = 0; px < w; px++) {
            double ga = grey_of(a, px, py), gb = grey_of(b, px, py);
            if (std::abs(ga - gb) > tolerance) {
                if (!count && first)
                    *first = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " + std::to_string(ga) +
                             " vs " + std::to_string(gb);
                count++;
            }
        }
    return count;
}

// Writes a picture into the build folder, for a person to look at.
inline void keep_picture(t_jsurface *s, const std::string &name)
{
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures";
    mkdir(folder.c_str(), 0755);
    host_surface_write_png(s, (folder + "/" + name + ".png").c_str(), 0);
}

class DrawTest : public HostTest {
protected:
    static constexpr double WIDTH = 400, HEIGHT = 200;

    void SetUp() override
    {
        HostTest::SetUp();
        musicscore_host = musicscore_host_defaults;
        if (!drawowner_class) {
            drawowner_class = class_new("test.drawowner", nullptr, nullptr, sizeof(t_drawowner), nullptr, 0);
            class_register(gensym("nobox"), drawowner_class);
        }
        owner = (t_drawowner *)object_alloc(drawowner_class);
        x = musicscore_new(&owner->ob, 0, t_rect{0, 0, WIDTH, HEIGHT}, t_rect{0, 0, WIDTH, HEIGHT});
    }
    void TearDown() override
    {
        musicscore_free(x);
        object_free(owner);
        HostTest::TearDown();
    }

    t_jsurface *surface() const { return musicscore_get_jsurface(x); }
    double grey(double px, double py) const { return grey_of(surface(), (long)px, (long)py); }
    bool ink(double px, double py) const { return grey(px, py) < 0.8; }
    bool blank(double px, double py) const { return grey(px, py) > 0.97; }
    // Width of a text in the music font, as the host measures it.
    double width(const char *utf8) const
    {
        double w, h;
        jfont_text_measure(x->music_font, utf8, &w, &h);
        return w;
    }
    // A note or rest made by the "note" command with the pen at (px, py).
    t_drawlist_entry *note(double px, double py, long code = 0)
    {
        musicscore_moveto(x, (long)px, (long)py);
        musicscore_note(x, code);
        return x->list.current;
    }
    // y of the top staff line of staff k in system s.
    double topline(long s = 0, long k = 0) const
    {
        return s * musicscore_systemheight(x) + k * musicscore_unitheight(x) + x->rhythmspace + x->abovestaff;
    }
    std::string compare_with(const RefPicture &ref)
    {
        std::string first;
        long n = differing(surface(), ref.surface, 0.02, &first);
        return n ? std::to_string(n) + " pixels differ, first " + first : "";
    }

    t_drawowner *owner = nullptr;
    t_musicscore *x = nullptr;
};

#endif
