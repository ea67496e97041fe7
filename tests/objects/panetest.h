// What the picture pane tests share, besides the list box tests' patcher, scratch folder and leak checks:
// picture files and resource files written by the test into the scratch folder, put on the search path with
// panes/ (a JPEG beside the tests), pictures painted by the host and probed with their alpha.
#ifndef KVO_PANETEST_H
#define KVO_PANETEST_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kvo/files.h"
#include "listtest.h"

// A pixel as red, green, blue and alpha, 0..255 (not premultiplied).
using Px = std::vector<long>;

inline const Px WHITE = {255, 255, 255, 255};
inline const Px CLEAR = {0, 0, 0, 0};

inline std::string pane_fixtures() { return std::string(KVO_SOURCE_DIR) + "/tests/objects/panes"; }

inline Px rgba(t_jsurface *s, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    return {std::lround(c.red * 255), std::lround(c.green * 255), std::lround(c.blue * 255),
            std::lround(c.alpha * 255)};
}

// Within `tolerance` steps in every component; the colour of an (almost) transparent pixel does not count.
inline bool close_to(const Px &got, const Px &want, long tolerance = 2)
{
    if (std::labs(got[3] - want[3]) > tolerance)
        return false;
    if (want[3] < 8)
        return true;
    for (size_t i = 0; i < 3; i++)
        if (std::labs(got[i] - want[i]) > tolerance)
            return false;
    return true;
}

inline std::string show(const Px &p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
           std::to_string(p[3]);
}

// `over` at alpha a painted over an opaque colour (0..1 components), as an opaque pixel.
inline Px mixed(std::vector<double> under, std::vector<double> over, double a)
{
    Px v = blend(under, over, a);
    v.push_back(255);
    return v;
}

// A picture of rectangles of solid colours, painted in order over a transparent w by h surface.
struct Patch {
    double x, y, w, h;
    double r, g, b;
};
inline t_jsurface *picture(long w, long h, std::vector<Patch> patches)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = jgraphics_create(s);
    for (const Patch &p : patches) {
        jgraphics_set_source_rgba(g, p.r, p.g, p.b, 1);
        jgraphics_rectangle(g, p.x, p.y, p.w, p.h);
        jgraphics_fill(g);
    }
    jgraphics_destroy(g);
    return s;
}

// A picture that does not compress: its PNG data is about four bytes a pixel.
inline t_jsurface *noise(long w, long h)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = jgraphics_create(s);
    unsigned v = 2024;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            v = v * 1103515245u + 12345u;
            jgraphics_set_source_rgba(g, (v >> 8 & 255) / 255., (v >> 16 & 255) / 255., (v >> 24) / 255., 1);
            jgraphics_rectangle(g, (double)x, (double)y, 1, 1);
            jgraphics_fill(g);
        }
    jgraphics_destroy(g);
    return s;
}

inline std::vector<unsigned char> png_of(t_jsurface *s)
{
    void *data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size);
    std::vector<unsigned char> bytes((unsigned char *)data, (unsigned char *)data + size);
    sysmem_freeptr(data);
    return bytes;
}

inline V picture_messages(t_jsurface *s) { return picture_messages(png_of(s)); }

class PaneTest : public ListBoxTest {
protected:
    t_object *prv = nullptr; // presentation view

    void SetUp() override
    {
        ListBoxTest::SetUp();
        host_searchpath_add(scratch.c_str());
        host_searchpath_add(pane_fixtures().c_str());
        host_dialog_clear();
        prv = host_patcher_view((t_object *)patcher, 1);
    }

    void TearDown() override
    {
        host_dialog_clear();
        ListBoxTest::TearDown();
    }

    void expect_attrs(void *x, std::vector<std::pair<const char *, const char *>> attrs)
    {
        for (auto &a : attrs)
            EXPECT_EQ(attr(x, a.first), a.second) << a.first;
    }

    // The pixels of a painted box at the given points, in the patching view unless another is given.
    std::vector<Px> probe(void *x, std::vector<std::pair<long, long>> points, t_object *view = nullptr)
    {
        t_jsurface *s = host_paint_box((t_object *)x, view ? view : pv);
        std::vector<Px> got;
        for (auto p : points)
            got.push_back(rgba(s, p.first, p.second));
        jgraphics_surface_destroy(s);
        return got;
    }

    // Each probed pixel close to the one wanted.
    void expect_pixels(void *x, std::vector<std::pair<long, long>> points, std::vector<Px> want,
                       const std::string &what, long tolerance = 2, t_object *view = nullptr)
    {
        std::vector<Px> got = probe(x, points, view);
        for (size_t i = 0; i < got.size() && i < want.size(); i++)
            EXPECT_TRUE(close_to(got[i], want[i], tolerance))
                << what << " at " << points[i].first << "," << points[i].second << ": " << show(got[i]);
    }

    void write_png(const std::string &name, t_jsurface *s)
    {
        ASSERT_EQ(host_surface_write_png(s, (scratch + "/" + name).c_str(), 0), 0);
    }

    // A picture of solid rectangles written as a PNG file.
    void write_picture(const std::string &name, long w, long h, std::vector<Patch> patches)
    {
        t_jsurface *s = picture(w, h, std::move(patches));
        write_png(name, s);
        jgraphics_surface_destroy(s);
    }

    // A resource file holding each picture as an "image" element with its number, its PNG data as
    // upper-case hexBinary in a CDATA section.
    void write_resources(const std::string &name, std::vector<std::pair<long, t_jsurface *>> pictures)
    {
        std::vector<std::pair<long, std::vector<unsigned char>>> files;
        for (auto &p : pictures)
            files.push_back({p.first, png_of(p.second)});
        write_resource_files(name, files);
    }

    // Dialog and other transcript lines written while f runs.
    template <class F>
    V transcript(F f)
    {
        V lines;
        host_transcript_listen([](const char *line, void *arg) { ((V *)arg)->push_back(line); }, &lines);
        f();
        host_transcript_listen(nullptr, nullptr);
        return lines;
    }

    void mouse(int kind, double x, double y, t_object *view = nullptr)
    {
        host_mouse(view ? view : pv, kind, x, y, 0);
    }
};

#endif
