// The host's graphics: contexts and paths checked by pixels, image surfaces, PNG and JPEG, text and fonts, text
// layouts, the palette and the font numbers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <zlib.h>

#include "kvo/hostview.h"
#include "picturefiles.h"
#include "testsupport.h"

namespace {

class GraphicsTest : public HostTest {
protected:
    t_jsurface *s = nullptr;
    t_jgraphics *g = nullptr;
    long live_before = 0;

    void SetUp() override
    {
        HostTest::SetUp();
        live_before = host_live_surfaces();
    }

    void TearDown() override
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
        EXPECT_EQ(host_live_surfaces(), live_before);
        HostTest::TearDown();
    }

    void canvas(long w, long h)
    {
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
        g = jgraphics_create(s);
    }

    t_jrgba px(long x, long y, t_jsurface *from = nullptr)
    {
        t_jrgba c;
        jgraphics_image_surface_get_pixel(from ? from : s, x, y, &c);
        return c;
    }

    // Any pixel in the area with alpha above one half.
    bool ink(long x0, long y0, long x1, long y1, t_jsurface *from = nullptr)
    {
        for (long y = y0; y < y1; y++)
            for (long x = x0; x < x1; x++)
                if (px(x, y, from).alpha > 0.5)
                    return true;
        return false;
    }

    void expect_color(t_jrgba c, double r, double gr, double b, double a, const char *where)
    {
        EXPECT_NEAR(c.red, r, 0.01) << where;
        EXPECT_NEAR(c.green, gr, 0.01) << where;
        EXPECT_NEAR(c.blue, b, 0.01) << where;
        EXPECT_NEAR(c.alpha, a, 0.01) << where;
    }
};

std::vector<unsigned char> file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string scratch(const char *name) { return std::string(KVO_BINARY_DIR) + "/graphics_test_" + name; }

// The pHYs chunk's pixels per metre (x, y) and unit; -1 when the file has none.
void phys(const std::vector<unsigned char> &png, long *ppm_x, long *ppm_y, int *unit)
{
    *ppm_x = *ppm_y = -1;
    *unit = -1;
    for (size_t i = 8; i + 12 <= png.size();) {
        size_t len = (size_t)png[i] << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
        if (!memcmp(&png[i + 4], "pHYs", 4) && i + 17 <= png.size()) {
            const unsigned char *d = &png[i + 8];
            *ppm_x = (long)d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3];
            *ppm_y = (long)d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7];
            *unit = d[8];
        }
        i += 12 + len;
    }
}

} // namespace

TEST_F(GraphicsTest, NewSurfacesAreTransparentAndCounted)
{
    canvas(30, 20);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 30);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 20);
    expect_color(px(0, 0), 0, 0, 0, 0, "fresh");
    EXPECT_EQ(host_live_surfaces(), live_before + 1);
    // The context keeps its surface: dropping the caller's reference first leaves the surface alive.
    t_jsurface *other = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
    t_jgraphics *og = jgraphics_create(other);
    jgraphics_surface_destroy(other);
    EXPECT_EQ(host_live_surfaces(), live_before + 2);
    jgraphics_destroy(og);
    EXPECT_EQ(host_live_surfaces(), live_before + 1);
    // An empty surface is a valid surface that draws nothing.
    t_jsurface *empty = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(empty), 0);
    jgraphics_image_surface_draw(g, empty, t_rect{0, 0, 1, 1}, t_rect{0, 0, 1, 1});
    void *data = nullptr;
    long size = 0;
    EXPECT_NE(jgraphics_write_image_surface_to_filedata(empty, JGRAPHICS_FILEFORMAT_PNG, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    jgraphics_surface_destroy(empty);
}

TEST_F(GraphicsTest, FillsStrokesAndState)
{
    canvas(60, 60);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle(g, 10, 10, 20, 20);
    jgraphics_fill(g);
    expect_color(px(10, 10), 1, 0, 0, 1, "fill top left");
    expect_color(px(29, 29), 1, 0, 0, 1, "fill bottom right");
    expect_color(px(30, 30), 0, 0, 0, 0, "past the fill");
    expect_color(px(9, 15), 0, 0, 0, 0, "left of the fill");

    // A 1-pixel line on a half-pixel centre covers exactly one row.
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    jgraphics_move_to(g, 0, 40.5);
    jgraphics_line_to(g, 50, 40.5);
    jgraphics_stroke(g);
    expect_color(px(25, 40), 0, 0, 1, 1, "line");
    expect_color(px(25, 39), 0, 0, 0, 0, "above the line");
    expect_color(px(25, 41), 0, 0, 0, 0, "below the line");

    // Colour and line width come back with restore; a width-3 line covers three rows.
    jgraphics_set_source_rgba(g, 0, 1, 0, 1);
    jgraphics_set_line_width(g, 3);
    jgraphics_save(g);
    jgraphics_set_source_rgba(g, 1, 0, 1, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_restore(g);
    EXPECT_EQ(jgraphics_get_line_width(g), 3);
    jgraphics_move_to(g, 0, 51.5);
    jgraphics_line_to(g, 50, 51.5);
    jgraphics_stroke(g);
    for (long y : {50, 51, 52})
        expect_color(px(5, y), 0, 1, 0, 1, "wide line");
    expect_color(px(5, 49), 0, 0, 0, 0, "above the wide line");
    // An unbalanced restore changes nothing.
    jgraphics_restore(g);
    EXPECT_EQ(jgraphics_get_line_width(g), 3);
}

TEST_F(GraphicsTest, TransformsMoveAndScaleDrawing)
{
    canvas(40, 40);
    jgraphics_save(g);
    jgraphics_translate(g, 10, 10);
    jgraphics_scale(g, 2, 2);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, 5, 5);
    jgraphics_fill(g);
    jgraphics_restore(g);
    EXPECT_FALSE(ink(0, 0, 10, 40));
    EXPECT_EQ(px(10, 10).alpha, 1);
    EXPECT_EQ(px(19, 19).alpha, 1);
    EXPECT_EQ(px(20, 20).alpha, 0);
    // After restore the transform is gone.
    jgraphics_rectangle(g, 0, 0, 2, 2);
    jgraphics_fill(g);
    EXPECT_EQ(px(1, 1).alpha, 1);
}

TEST_F(GraphicsTest, CurrentPointFollowsThePath)
{
    canvas(50, 50);
    struct Case {
        const char *what;
        void (*build)(t_jgraphics *);
        long has;
        double x, y;
    } cases[] = {
        {"none at start", [](t_jgraphics *) {}, 0, 0, 0},
        {"move", [](t_jgraphics *c) { jgraphics_move_to(c, 3, 4); }, 1, 3, 4},
        {"relative line", [](t_jgraphics *c) { jgraphics_move_to(c, 3, 4), jgraphics_rel_line_to(c, 5, 6); }, 1, 8, 10},
        {"relative move without a point starts at the origin", [](t_jgraphics *c) { jgraphics_rel_move_to(c, 5, 7); },
         1, 5, 7},
        {"curve ends at its end point",
         [](t_jgraphics *c) { jgraphics_move_to(c, 1, 1), jgraphics_curve_to(c, 5, 0, 9, 20, 12, 13); }, 1, 12, 13},
        {"stroke clears the path", [](t_jgraphics *c) { jgraphics_move_to(c, 1, 1), jgraphics_line_to(c, 9, 9),
                                                        jgraphics_stroke(c); }, 0, 0, 0},
        {"preserve keeps it", [](t_jgraphics *c) { jgraphics_move_to(c, 1, 1), jgraphics_line_to(c, 9, 9),
                                                   jgraphics_stroke_preserve(c); }, 1, 9, 9},
    };
    for (const Case &c : cases) {
        jgraphics_new_path(g);
        c.build(g);
        double x = -1, y = -1;
        EXPECT_EQ(jgraphics_get_current_point(g, &x, &y), c.has) << c.what;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
}

TEST_F(GraphicsTest, RoundedRectanglesArcsAndEllipses)
{
    canvas(100, 50);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    // Corners are quarter ellipses of 10 by 10: the corner pixel lies outside, the side middles inside.
    jgraphics_rectangle_rounded(g, 0, 0, 40, 40, 20, 20);
    jgraphics_fill(g);
    EXPECT_EQ(px(1, 1).alpha, 0);
    EXPECT_EQ(px(20, 0).alpha, 1);
    EXPECT_EQ(px(0, 20).alpha, 1);
    EXPECT_EQ(px(38, 38).alpha, 0);
    // A full circle of radius 10 around (70, 20).
    jgraphics_arc(g, 70, 20, 10, 0, 2 * M_PI);
    jgraphics_fill(g);
    EXPECT_EQ(px(70, 20).alpha, 1);
    EXPECT_EQ(px(78, 20).alpha, 1);
    EXPECT_EQ(px(81, 20).alpha, 0);
    EXPECT_EQ(px(61, 11).alpha, 0);
    // An ellipse in (50, 35, 40, 10): wide, not tall.
    jgraphics_ellipse(g, 50, 35, 40, 10);
    jgraphics_fill(g);
    EXPECT_EQ(px(52, 40).alpha, 1);
    EXPECT_EQ(px(70, 36).alpha, 1);
    EXPECT_EQ(px(51, 36).alpha, 0);
}

TEST_F(GraphicsTest, SurfaceDrawCopiesScalesAndClipsToThePicture)
{
    t_jsurface *red = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 10, 10);
    t_jgraphics *rg = jgraphics_create(red);
    jgraphics_set_source_rgba(rg, 1, 0, 0, 1);
    jgraphics_paint(rg);
    jgraphics_destroy(rg);
    struct Case {
        const char *what;
        t_rect src, dst;
        std::vector<std::pair<long, long>> inked, empty;
    } cases[] = {
        {"same size", {0, 0, 10, 10}, {5, 5, 10, 10}, {{5, 5}, {14, 14}}, {{4, 4}, {15, 15}}},
        {"part", {5, 0, 5, 10}, {0, 0, 5, 10}, {{0, 0}, {4, 9}}, {{5, 0}}},
        {"stretched", {0, 0, 10, 10}, {0, 0, 20, 30}, {{0, 0}, {19, 29}}, {{20, 30}, {21, 5}}},
        {"source partly outside: only what exists, unstretched", {-5, -5, 10, 10}, {0, 0, 10, 10},
         {{5, 5}, {9, 9}}, {{2, 2}, {4, 9}}},
        {"source wholly outside", {20, 20, 5, 5}, {0, 0, 5, 5}, {}, {{0, 0}, {4, 4}}},
    };
    for (const Case &c : cases) {
        canvas(40, 40);
        jgraphics_image_surface_draw(g, red, c.src, c.dst);
        for (auto p : c.inked)
            expect_color(px(p.first, p.second), 1, 0, 0, 1, c.what);
        for (auto p : c.empty)
            EXPECT_EQ(px(p.first, p.second).alpha, 0) << c.what << " at " << p.first << "," << p.second;
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
        g = nullptr;
        s = nullptr;
    }
    // Drawing a picture leaves the path being built alone.
    canvas(10, 10);
    jgraphics_move_to(g, 1, 2);
    jgraphics_line_to(g, 3, 4);
    jgraphics_image_surface_draw(g, red, t_rect{0, 0, 10, 10}, t_rect{0, 0, 10, 10});
    double x, y;
    EXPECT_EQ(jgraphics_get_current_point(g, &x, &y), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    jgraphics_surface_destroy(red);
}

TEST_F(GraphicsTest, PngRoundTripKeepsPixelsAndWritesTheResolution)
{
    canvas(3, 2);
    // Opaque red, half-transparent green, transparent, opaque blue, grey, white.
    const double colors[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 1},
                                 {1, 1, 1, 1}};
    for (int i = 0; i < 6; i++) {
        jgraphics_set_source_rgba(g, colors[i][0], colors[i][1], colors[i][2], colors[i][3]);
        jgraphics_rectangle(g, i % 3, i / 3, 1, 1);
        jgraphics_fill(g);
    }
    // 1200 dpi = 1200 / 0.0254 = 47244.09 pixels per metre; 72 dpi = 2834.6.
    struct Case {
        long dpi, ppm;
    } cases[] = {{1200, 47244}, {72, 2835}, {0, -1}};
    for (const Case &c : cases) {
        std::string path = scratch("roundtrip.png");
        ASSERT_EQ(host_surface_write_png(s, path.c_str(), c.dpi), 0);
        std::vector<unsigned char> bytes = file_bytes(path);
        long ppm_x, ppm_y;
        int unit;
        phys(bytes, &ppm_x, &ppm_y, &unit);
        EXPECT_EQ(ppm_x, c.ppm) << c.dpi;
        EXPECT_EQ(ppm_y, c.ppm) << c.dpi;
        EXPECT_EQ(unit, c.ppm < 0 ? -1 : 1) << c.dpi;
        t_jsurface *back = host_surface_read_file(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(jgraphics_image_surface_get_width(back), 3);
        EXPECT_EQ(jgraphics_image_surface_get_height(back), 2);
        for (int i = 0; i < 6; i++) {
            t_jrgba p = px(i % 3, i / 3, back);
            EXPECT_NEAR(p.alpha, colors[i][3], 0.01) << i;
            if (colors[i][3] > 0)
                expect_color(p, colors[i][0], colors[i][1], colors[i][2], colors[i][3], "read back");
        }
        jgraphics_surface_destroy(back);
        remove(path.c_str());
    }
    // The same picture as file data in a host memory block of exactly its size.
    void *data = nullptr;
    long size = 0;
    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size), 0);
    EXPECT_EQ(sysmem_ptrsize(data), size);
    EXPECT_EQ(memcmp(data, "\x89PNG", 4), 0);
    t_jsurface *again = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    ASSERT_NE(again, nullptr);
    expect_color(px(0, 1, again), 0, 0, 1, 1, "from file data");
    jgraphics_surface_destroy(again);
    sysmem_freeptr(data);
}

TEST_F(GraphicsTest, FileDataThatIsNoPictureGivesNone)
{
    canvas(4, 4);
    void *data = nullptr;
    long size = 0;
    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size), 0);
    std::string png((const char *)data, (size_t)size);
    sysmem_freeptr(data);
    const std::string cases[] = {"", "GIF89a....", "plain text", png.substr(0, 20), png.substr(0, png.size() / 2),
                                 std::string("\xff\xd8\xff\xe0 broken jpeg", 17), "PICT"};
    for (const std::string &c : cases)
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(c.data(), c.size()), nullptr) << c.size();
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
    EXPECT_EQ(host_surface_read_file("/nonexistent/picture.png"), nullptr);
}

TEST_F(GraphicsTest, APathToSomethingElseThanAFileGivesNoPicture)
{
    // A folder named like a picture, a pipe nobody writes to (reading it would wait for ever) and a device
    // that never ends: each is refused, and the host goes on.
    std::string folder = scratch("folder.png"), pipe = scratch("pipe.png");
    rmdir(folder.c_str());
    remove(pipe.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string &path : {folder, pipe, std::string("/dev/zero")})
        EXPECT_EQ(host_surface_read_file(path.c_str()), nullptr) << path;
    rmdir(folder.c_str());
    remove(pipe.c_str());
}

TEST_F(GraphicsTest, JpegFileDataDecodes)
{
    // 16 by 8: the left half red, the right half blue.
    std::vector<unsigned char> jpg = file_bytes(std::string(KVO_SOURCE_DIR) + "/tests/fixtures/pictures/redblue.jpg");
    ASSERT_FALSE(jpg.empty());
    t_jsurface *p = jgraphics_image_surface_create_from_filedata(jpg.data(), jpg.size());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(p), 16);
    EXPECT_EQ(jgraphics_image_surface_get_height(p), 8);
    t_jrgba left = px(2, 4, p), right = px(13, 4, p);
    EXPECT_GT(left.red, 0.9);
    EXPECT_LT(left.blue, 0.1);
    EXPECT_GT(right.blue, 0.9);
    EXPECT_LT(right.red, 0.1);
    EXPECT_EQ(left.alpha, 1);
    jgraphics_surface_destroy(p);
}

// Premultiplied 0xAARRGGBB of a pixel, as the host's colour of it gives it back.
uint32_t argb_at(t_jsurface *p, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(p, x, y, &c);
    auto byte = [&](double v) { return (uint32_t)std::lround(v * c.alpha * 255); };
    return byte(1) << 24 | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

TEST_F(GraphicsTest, EveryKindOfPngReadsAsCairoReadsIt)
{
    // Every colour type at every depth it allows, with and without transparency, interlaced or not, and with
    // a gamma chunk: the host's pixels equal those of cairo's own PNG reader, byte for byte. (A palette has an
    // entry for every index its depth can hold.)
    struct Kind {
        int color, depth;
        bool trns, interlace, gamma;
    };
    std::vector<Kind> kinds;
    const int depths[7][5] = {{1, 2, 4, 8, 16}, {}, {8, 16}, {1, 2, 4, 8}, {8, 16}, {}, {8, 16}};
    for (int color : {0, 2, 3, 4, 6})
        for (int depth : depths[color])
            if (depth)
                for (int v = 0; v < 4; v++) {
                    bool trns = v & 1, interlace = v & 2;
                    if (!trns || color < 4)
                        kinds.push_back({color, depth, trns, interlace, false});
                }
    kinds.push_back({6, 8, false, false, true});
    kinds.push_back({0, 8, false, true, true});
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const long w = 13, h = 11;
    unsigned v = 99;
    for (const Kind &k : kinds) {
        size_t rowbytes = (w * channels[k.color] * k.depth + 7) / 8;
        Bytes rows(rowbytes * h);
        for (size_t i = 0; i < rows.size(); i++) {
            v = v * 1103515245u + 12345u;
            // A few zero bytes, so the transparent colour (all samples 0) appears.
            rows[i] = i % 7 == 0 ? 0 : (unsigned char)(v >> 23);
        }
        Bytes png = png_file(w, h, k.color, k.depth, k.interlace, rows, k.trns, k.gamma);
        std::string what = "colour " + std::to_string(k.color) + " depth " + std::to_string(k.depth) +
                           (k.trns ? " tRNS" : "") + (k.interlace ? " interlaced" : "") + (k.gamma ? " gAMA" : "");
        ASSERT_FALSE(png.empty()) << what;
        long cw, ch;
        std::vector<uint32_t> want = cairo_png_pixels(png, &cw, &ch);
        ASSERT_EQ(cw, w) << what;
        t_jsurface *p = jgraphics_image_surface_create_from_filedata(png.data(), png.size());
        ASSERT_NE(p, nullptr) << what;
        EXPECT_EQ(jgraphics_image_surface_get_width(p), w);
        EXPECT_EQ(jgraphics_image_surface_get_height(p), h);
        long differ = 0;
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                if (argb_at(p, x, y) != want[y * w + x] && differ++ == 0)
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << argb_at(p, x, y)
                                  << " want " << want[y * w + x];
        EXPECT_EQ(differ, 0) << what;
        jgraphics_surface_destroy(p);
    }
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

TEST_F(GraphicsTest, PremultipliedAlphaIsRoundedToTheNearest)
{
    // One RGBA pixel each: colour * alpha / 255 rounded, worked out by hand. Drawn stretched over opaque black
    // it gives the same colour, opaque: a pixel that is transparent adds nothing, whatever colour it holds.
    struct {
        unsigned char rgba[4];
        uint32_t want;
    } cases[] = {
        {{200, 100, 50, 128}, 0x80643219},  // 100.39, 50.20, 25.10
        {{255, 255, 255, 1}, 0x01010101},   // 1
        {{1, 128, 254, 127}, 0x7f00407f},   // 0.498, 63.75, 126.50
        {{9, 9, 9, 0}, 0x00000000},         // fully transparent is black
        {{255, 255, 255, 0}, 0x00000000},   // white too
        {{12, 34, 56, 255}, 0xff0c2238},    // opaque as it is
    };
    canvas(8, 8);
    for (auto &c : cases) {
        Bytes png = png_file(1, 1, 6, 8, false, Bytes(c.rgba, c.rgba + 4));
        t_jsurface *p = jgraphics_image_surface_create_from_filedata(png.data(), png.size());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(argb_at(p, 0, 0), c.want) << std::hex << c.want;
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_paint(g);
        jgraphics_image_surface_draw(g, p, t_rect{0, 0, 1, 1}, t_rect{0, 0, 8, 8});
        EXPECT_EQ(argb_at(s, 4, 4), c.want | 0xff000000u) << std::hex << c.want;
        jgraphics_surface_destroy(p);
    }
}

TEST_F(GraphicsTest, PicturesPastTheBudgetAreRefusedFromTheirHeader)
{
    // Each claims a size its few bytes never hold; each is refused at once with one text naming it, its size
    // and the limits.
    Bytes jpg = jpeg_file(16, 16, 3, false), progressive = jpeg_file(16, 16, 3, true);
    Bytes grey = png_zeros(16, 16, 0, 8), bit = png_zeros(16, 16, 0, 1), rgba = png_zeros(4, 4, 6, 8);
    struct {
        const char *what;
        Bytes data;
        const char *size;
    } cases[] = {
        {"baseline JPEG", jpeg_resized(jpg, 30000, 30000), "30000 by 30000"},
        {"progressive JPEG", jpeg_resized(progressive, 20000, 20000), "20000 by 20000"},
        {"grey JPEG one side too long", jpeg_resized(jpeg_file(8, 8, 1, false), 32768, 8), "32768 by 8"},
        {"grey PNG", png_resized(grey, 20000, 20000), "20000 by 20000"},
        {"one-bit PNG", png_resized(bit, 20000, 20000), "20000 by 20000"},
        {"PNG past the side limit", png_resized(rgba, 30000, 30000), "30000 by 30000"},
        {"PNG far past it", png_resized(rgba, 0x7fffffff, 1), "2147483647 by 1"},
        {"PNG one side too long", png_resized(rgba, 32768, 1), "32768 by 1"},
        {"PNG one column too tall", png_resized(rgba, 1, 32768), "1 by 32768"},
        {"grey JPEG one column too tall", jpeg_resized(jpeg_file(8, 8, 1, false), 8, 32768), "8 by 32768"},
        {"PNG one row past 2^26 pixels", png_resized(grey, 8192, 8193), "8192 by 8193"},
        {"JPEG one row past 2^26 pixels", jpeg_resized(jpg, 8193, 8192), "8193 by 8192"},
    };
    for (auto &c : cases) {
        host_console_clear();
        long before = host_pictures_refused();
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(c.data.data(), c.data.size()), nullptr) << c.what;
        EXPECT_EQ(host_pictures_refused(), before + 1) << c.what;
        EXPECT_EQ(console_lines(), std::vector<std::string>{host_size_refusal("the picture received", c.size)})
            << c.what;
    }
    // The same through a file, which the text names.
    host_console_clear();
    std::string path = scratch("claims.png");
    std::ofstream(path, std::ios::binary).write((const char *)cases[3].data.data(), cases[3].data.size());
    EXPECT_EQ(host_surface_read_file(path.c_str()), nullptr);
    EXPECT_EQ(console_lines(), std::vector<std::string>{host_size_refusal(path, "20000 by 20000")});
    remove(path.c_str());
}

TEST_F(GraphicsTest, APictureOfExactlyTheBudgetReads)
{
    // 8192 by 8192 is 2^26 pixels: the largest picture the host reads, here from small files; 32,767 is the
    // longest side, either way. A progressive JPEG keeps every coefficient of its three components while it
    // reads (2 bytes a sample: 384 MB at 8192 by 8192 with full-resolution colour), more than the pixels take.
    struct {
        const char *what;
        Bytes data;
        long w, h;
    } cases[] = {
        {"grey PNG", png_zeros(8192, 8192, 0, 8), 8192, 8192},
        {"grey JPEG", jpeg_file(8192, 8192, 1, false), 8192, 8192},
        {"progressive 4:4:4 colour JPEG", jpeg_file(8192, 8192, 3, true, true), 8192, 8192},
        {"PNG of the longest row", png_zeros(32767, 1, 0, 1), 32767, 1},
        {"PNG of the longest column", png_zeros(1, 32767, 0, 1), 1, 32767},
        {"JPEG of the longest rows", jpeg_file(32767, 8, 1, false), 32767, 8},
        {"JPEG of the longest columns", jpeg_file(8, 32767, 1, false), 8, 32767},
    };
    for (auto &c : cases) {
        long before = host_pictures_refused();
        t_jsurface *p = jgraphics_image_surface_create_from_filedata(c.data.data(), c.data.size());
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(jgraphics_image_surface_get_width(p), c.w) << c.what;
        EXPECT_EQ(jgraphics_image_surface_get_height(p), c.h) << c.what;
        EXPECT_EQ(host_pictures_refused(), before) << c.what;
        // A PNG of zeros is opaque black everywhere, to its last pixel.
        if (c.data[0] == 0x89) {
            for (long k : {0L, 1L, 2L})
                EXPECT_EQ(argb_at(p, (c.w - 1) * k / 2, (c.h - 1) * k / 2), 0xff000000u) << c.what << " " << k;
        }
        jgraphics_surface_destroy(p);
    }
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

TEST_F(GraphicsTest, PicturesWhoseDataEndsEarlyAreRefused)
{
    // Cut anywhere after the header, a picture is refused, never filled in; no size is blamed.
    Bytes png = png_file(40, 30, 2, 8, false, Bytes(40 * 3 * 30, 77));
    Bytes interlaced = png_file(40, 30, 2, 8, true, Bytes(40 * 3 * 30, 77));
    Bytes jpg = jpeg_file(64, 48, 3, false), progressive = jpeg_file(64, 48, 3, true);
    auto cut = [](const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + (long)n); };
    // The scan of a JPEG stopped by its end marker half way.
    Bytes stopped = cut(jpg, jpg.size() * 2 / 3);
    stopped.push_back(0xff);
    stopped.push_back(0xd9);
    struct {
        const char *what;
        Bytes data;
    } cases[] = {
        {"PNG after its header", cut(png, 40)},
        {"PNG half way", cut(png, png.size() / 2)},
        {"PNG without its end chunk", cut(png, png.size() - 12)},
        {"PNG one byte short", cut(png, png.size() - 1)},
        {"interlaced PNG half way", cut(interlaced, interlaced.size() / 2)},
        {"JPEG half way", cut(jpg, jpg.size() / 2)},
        {"JPEG without its end marker", cut(jpg, jpg.size() - 2)},
        {"JPEG whose scan stops early", stopped},
        {"progressive JPEG half way", cut(progressive, progressive.size() / 2)},
        {"progressive JPEG without its last scan", cut(progressive, progressive.size() - 40)},
    };
    for (auto &c : cases) {
        long before = host_pictures_refused();
        host_console_clear();
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(c.data.data(), c.data.size()), nullptr) << c.what;
        EXPECT_EQ(host_pictures_refused(), before) << c.what;
        // Refused as damaged, not for its size, with one text that says so in the library's words.
        EXPECT_EQ(host_picture_cause(), HOST_PICTURE_DAMAGED) << c.what;
        std::vector<std::string> said = console_lines();
        ASSERT_EQ(said.size(), 1u) << c.what;
        EXPECT_EQ(said[0].rfind("error: graphics: the picture received is damaged (", 0), 0u) << said[0];
    }
    host_console_clear();
    // Whole, each reads.
    for (const Bytes *b : {&png, &interlaced, &jpg, &progressive}) {
        t_jsurface *p = jgraphics_image_surface_create_from_filedata(b->data(), b->size());
        EXPECT_NE(p, nullptr);
        jgraphics_surface_destroy(p);
    }
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

// Bytes of a text, and pseudo-random bytes that do not compress.
Bytes text_bytes(const std::string &t) { return Bytes(t.begin(), t.end()); }

Bytes noise(size_t n, unsigned seed)
{
    Bytes out(n);
    for (unsigned char &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = (unsigned char)(seed >> 23);
    }
    return out;
}

Bytes deflated(const Bytes &raw)
{
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    compress(out.data(), &size, raw.data(), raw.size());
    out.resize(size);
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The host's pixels of a picture equal cairo's reading of the same file, with nothing said.
void expect_read_as_cairo(const Bytes &png, const std::string &what)
{
    long w, h;
    std::vector<uint32_t> want = cairo_png_pixels(png, &w, &h);
    ASSERT_GT(w, 0) << what;
    host_console_clear();
    t_jsurface *p = jgraphics_image_surface_create_from_filedata(png.data(), png.size());
    ASSERT_NE(p, nullptr) << what;
    EXPECT_EQ(jgraphics_image_surface_get_width(p), w) << what;
    EXPECT_EQ(jgraphics_image_surface_get_height(p), h) << what;
    long differ = 0;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            differ += argb_at(p, x, y) != want[y * w + x];
    EXPECT_EQ(differ, 0) << what;
    jgraphics_surface_destroy(p);
    EXPECT_EQ(console_lines(), std::vector<std::string>{}) << what;
}

TEST_F(GraphicsTest, ChunksThePixelsDoNotNeedChangeNothing)
{
    // Texts (compressed ones too, and one whose compression is broken), a colour profile, a suggested palette,
    // camera data, a private chunk, animation chunks, a gamma of zero and more texts than the library keeps:
    // each PNG reads as it does without them, as cairo reads it, and nothing is said.
    Bytes rows = noise(9 * 3 * 7, 5);
    Bytes plain = png_file(9, 7, 2, 8, false, rows), palette = png_file(9, 7, 3, 4, true, noise(5 * 7, 9), true);
    Bytes letters = deflated(Bytes(200000, 'a'));
    Bytes many;
    for (int i = 0; i < 200; i++)
        many = joined({many, png_chunk("tEXt", text_bytes("Comment" + std::string(1, '\0') + std::to_string(i)))});
    struct {
        const char *what;
        Bytes before, after;
    } cases[] = {
        {"a text", png_chunk("tEXt", text_bytes(std::string("Title\0a picture", 15))), {}},
        {"a compressed text", png_chunk("zTXt", joined({text_bytes(std::string("Comment\0\0", 9)), letters})), {}},
        {"an international text",
         png_chunk("iTXt", joined({text_bytes(std::string("Comment\0\1\0en\0Note\0", 19)), letters})), {}},
        {"a text whose compression is broken", png_chunk("zTXt", text_bytes(std::string("Comment\0\0broken", 15))),
         {}},
        {"a colour profile", png_chunk("iCCP", joined({text_bytes(std::string("icc\0\0", 5)), letters})), {}},
        {"a suggested palette", png_chunk("sPLT", text_bytes(std::string("pal\0\x08\1\2\3\4\0\5", 11))), {}},
        {"camera data", png_chunk("eXIf", text_bytes(std::string("MM\0*\0\0\0\x08", 8))), {}},
        {"a private chunk", png_chunk("prVt", noise(3000, 3)), {}},
        {"animation", joined({png_chunk("acTL", Bytes(8, 1)), png_chunk("fcTL", Bytes(26, 0))}),
         png_chunk("fdAT", noise(100, 4))},
        {"a gamma of zero", png_chunk("gAMA", Bytes(4, 0)), {}},
        {"more texts than the library keeps", many, many},
        {"a compressed text after the pixels", {}, png_chunk("zTXt", joined({text_bytes(std::string("k\0\0", 3)),
                                                                              letters}))},
    };
    for (auto &c : cases) {
        expect_read_as_cairo(png_with_chunks(plain, c.before, c.after), c.what);
        expect_read_as_cairo(png_with_chunks(palette, c.before, c.after), std::string(c.what) + " (palette)");
    }
}

TEST_F(GraphicsTest, ImageDataPastTheLastRowIsNotInflatedButItsChunksAreChecked)
{
    // The compressed image data goes on after the last row: for a few bytes or for more than the reader
    // inflates (64 KB that do not compress), in one chunk or in many, plain or interlaced, down to one pixel
    // and up to a picture whose own data is larger than that bound. Each reads as cairo reads it.
    const Bytes longer = noise(1 << 16, 11), few = noise(100, 12);
    Bytes plain = png_file(13, 11, 2, 8, false, noise(13 * 3 * 11, 1));
    Bytes interlaced = png_file(13, 11, 6, 16, true, noise(13 * 8 * 11, 2));
    Bytes one = png_file(1, 1, 0, 8, true, Bytes(1, 77)), small = png_file(3, 2, 4, 8, true, noise(12, 3));
    Bytes big = png_file(200, 150, 2, 8, true, noise(200 * 3 * 150, 4));
    struct {
        const char *what;
        Bytes data;
    } reads[] = {
        {"a few bytes", png_with_tail(plain, few, 1 << 20)},
        {"more than is inflated", png_with_tail(plain, longer, 1 << 20)},
        {"more, in many chunks", png_with_tail(plain, longer, 1000)},
        {"more, followed by a text", png_with_chunks(png_with_tail(plain, longer, 4096), {},
                                                     png_chunk("tEXt", text_bytes(std::string("k\0v", 3))))},
        {"interlaced", png_with_tail(interlaced, longer, 5000)},
        {"interlaced, one pixel", png_with_tail(one, longer, 1 << 20)},
        {"interlaced, three by two", png_with_tail(small, longer, 1 << 20)},
        {"interlaced, rows of more than is inflated", png_with_tail(big, longer, 8192)},
    };
    for (auto &c : reads)
        expect_read_as_cairo(c.data, c.what);

    // What is past the rows is refused as the library refuses it: the data ends early, a chunk is damaged, or a
    // critical chunk other than image data comes after the pixels.
    Bytes tail = png_with_tail(plain, longer, 1 << 20);
    Bytes bad_crc = tail;
    bad_crc[bad_crc.size() - 13] ^= 1; // the image data's check sum, just before the end chunk
    Bytes header_after = png_with_chunks(tail, {}, png_chunk("ABCD", Bytes(4, 0)));
    // Interlaced, the rows still to come are those of every pass: past the last of them the rest is checked by
    // its chunks, not inflated (the library would call the chunk unhandled once it got there).
    Bytes interlaced_header_after =
        png_with_chunks(png_with_tail(big, longer, 8192), {}, png_chunk("ABCD", Bytes(4, 0)));
    struct {
        const char *what;
        Bytes data;
        const char *why;
    } refused[] = {
        {"without its end chunk", Bytes(tail.begin(), tail.end() - 12), "the data ends early"},
        {"cut in the image data", Bytes(tail.begin(), tail.end() - 20000), "the data ends early"},
        {"a wrong check sum", bad_crc, "IDAT: CRC error"},
        {"a critical chunk after the pixels", header_after, "ABCD: out of place"},
        {"a critical chunk after the pixels of an interlaced picture", interlaced_header_after, "ABCD: out of place"},
    };
    for (auto &c : refused) {
        host_console_clear();
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(c.data.data(), c.data.size()), nullptr) << c.what;
        EXPECT_EQ(host_picture_cause(), HOST_PICTURE_DAMAGED) << c.what;
        EXPECT_EQ(console_lines(), std::vector<std::string>{std::string("error: graphics: the picture received is "
                                                                        "damaged (") + c.why + ")"})
            << c.what;
    }
}

TEST_F(GraphicsTest, ImageDataWhoseHeaderStatesTooSmallAWindowReads)
{
    // Some encoders state in the zlib header of the image data a smaller window than the data reaches back:
    // here rows that repeat the row before the last, 602 bytes back, in a stream whose header says 256 bytes.
    // Inflated with the header's window the stream is refused (checked here, and so cairo's reader refuses
    // the file); the host reads it with the largest window, as PIL does, into the rows' own pixels.
    const long w = 100, h = 6, row = 1 + 3 * w;
    Bytes first = noise(2 * row, 21), raw;
    for (long y = 0; y < h; y++) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), first.begin() + (y % 2) * row + 1, first.begin() + (y % 2 + 1) * row);
    }
    Bytes stream = deflated(raw);
    ASSERT_EQ(stream[0], 0x78); // a window of 32 KB, as zlib writes it
    stream[0] = 0x08;           // a window of 256 bytes
    stream[1] = (unsigned char)(stream[1] & 0xe0);
    stream[1] = (unsigned char)(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);
    // Inflated a row at a time, as a reader does, with the window the header states.
    z_stream z{};
    Bytes out(raw.size());
    ASSERT_EQ(inflateInit2(&z, 0), Z_OK);
    z.next_in = stream.data();
    z.avail_in = (uInt)stream.size();
    int inflated = Z_OK;
    for (long y = 0; y < h && inflated == Z_OK; y++) {
        z.next_out = out.data() + y * row;
        z.avail_out = (uInt)row;
        inflated = inflate(&z, Z_NO_FLUSH);
    }
    EXPECT_EQ(inflated, Z_DATA_ERROR);
    EXPECT_STREQ(z.msg, "invalid distance too far back");
    inflateEnd(&z);

    Bytes header(13);
    header[3] = (unsigned char)w;
    header[7] = (unsigned char)h;
    header[8] = 8; // bits a sample
    header[9] = 2; // RGB
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes png = joined({Bytes(signature, signature + 8), png_chunk("IHDR", header), png_chunk("IDAT", stream),
                        png_chunk("IEND", {})});
    long cw = 0, ch = 0;
    EXPECT_TRUE(cairo_png_pixels(png, &cw, &ch).empty());
    host_console_clear();
    t_jsurface *p = jgraphics_image_surface_create_from_filedata(png.data(), png.size());
    ASSERT_NE(p, nullptr);
    long differ = 0;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            const unsigned char *rgb = &raw[(size_t)(y * row + 1 + 3 * x)];
            differ += argb_at(p, x, y) != (0xff000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        }
    EXPECT_EQ(differ, 0);
    jgraphics_surface_destroy(p);
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
}

TEST_F(GraphicsTest, AJpegOfMoreScansThanTheHostReadsIsRefused)
{
    // One DC scan and 99 AC scans make 100, the most the host reads; one more is refused with a text that says
    // so, as a picture past the host's limits.
    Bytes most = jpeg_scans(64, 48, 99), past = jpeg_scans(64, 48, 100);
    long before = host_pictures_refused();
    t_jsurface *p = jgraphics_image_surface_create_from_filedata(most.data(), most.size());
    ASSERT_NE(p, nullptr);
    expect_color(px(63, 47, p), 128 / 255.0, 128 / 255.0, 128 / 255.0, 1, "the flat grey");
    jgraphics_surface_destroy(p);
    EXPECT_EQ(console_lines(), std::vector<std::string>{});
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(past.data(), past.size()), nullptr);
    EXPECT_EQ(host_picture_cause(), HOST_PICTURE_TOO_LARGE);
    EXPECT_EQ(host_pictures_refused(), before + 1);
    EXPECT_EQ(console_lines(), std::vector<std::string>{"error: graphics: the picture received has more than 100 "
                                                        "scans, more than the host reads"});

    // The scans are counted from the markers before any is decoded: a picture 8,192 pixels wide of 101 scans
    // whose first (its DC scan, which counts as any other) asks for coefficients a DC scan never holds is
    // refused for its scans. A count made late, or only by the decoder as the scans begin, would meet the damage
    // first, as it does in the same picture with one scan fewer.
    auto damaged_dc = [](Bytes jpg) {
        size_t at = 2;
        while (at + 9 < jpg.size() && jpg[at + 1] != 0xda)
            at += 2 + (jpg[at + 2] << 8 | jpg[at + 3]);
        jpg[at + 8] = 63; // the end of its band: 0 in every DC scan
        return jpg;
    };
    struct {
        int ac_scans;
        long cause;
        const char *text;
    } counted[] = {
        {100, HOST_PICTURE_TOO_LARGE, "has more than 100 scans, more than the host reads"},
        {99, HOST_PICTURE_DAMAGED, "is damaged (Invalid progressive parameters Ss=0 Se=63 Ah=0 Al=0)"},
    };
    for (auto &c : counted) {
        Bytes wide = damaged_dc(jpeg_scans(8192, 8, c.ac_scans));
        host_console_clear();
        EXPECT_EQ(jgraphics_image_surface_create_from_filedata(wide.data(), wide.size()), nullptr) << c.ac_scans;
        EXPECT_EQ(host_picture_cause(), c.cause) << c.ac_scans;
        EXPECT_EQ(console_lines(), std::vector<std::string>{std::string("error: graphics: the picture received ") +
                                                            c.text})
            << c.ac_scans;
    }
}

TEST_F(GraphicsTest, EachRefusalOfAFileSaysWhyOnce)
{
    // Read from a file, each is refused for its cause. The reader says why, naming the file, for a picture it
    // began to read; a file that is no PNG or JPEG is said by the caller, which may still read it another way,
    // with the host's text for the cause.
    Bytes png = png_file(8, 8, 2, 8, false, noise(8 * 3 * 8, 6));
    Bytes bad_crc = png;
    bad_crc[bad_crc.size() - 13] ^= 1; // the last byte of the image data's check sum
    Bytes first_chunk_text = png, text = png_chunk("tEXt", text_bytes(std::string("Title\0first", 11)));
    first_chunk_text.insert(first_chunk_text.begin() + 8, text.begin(), text.end());
    struct {
        const char *what;
        Bytes data;
        long cause;
        const char *text; // after "error: graphics: FILE "
    } cases[] = {
        {"GIF", text_bytes(std::string("GIF89a\1\0\1\0\0\0\0;", 14)), HOST_PICTURE_NOT_PICTURE,
         "is not a PNG or JPEG picture"},
        {"BMP", text_bytes(std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14)), HOST_PICTURE_NOT_PICTURE,
         "is not a PNG or JPEG picture"},
        {"TIFF", text_bytes(std::string("II*\0\x08\0\0\0", 8)), HOST_PICTURE_NOT_PICTURE,
         "is not a PNG or JPEG picture"},
        {"WebP", text_bytes(std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16)), HOST_PICTURE_NOT_PICTURE,
         "is not a PNG or JPEG picture"},
        {"empty", {}, HOST_PICTURE_NOT_PICTURE, "is not a PNG or JPEG picture"},
        {"PNG with a wrong check sum", bad_crc, HOST_PICTURE_DAMAGED, "is damaged (IDAT: CRC error)"},
        {"PNG that ends early", Bytes(png.begin(), png.end() - 30), HOST_PICTURE_DAMAGED,
         "is damaged (the data ends early)"},
        {"CMYK JPEG", jpeg_file(16, 16, 4, false), HOST_PICTURE_NOT_READ,
         "is a kind of picture the host does not read (CMYK JPEG)"},
        {"YCCK JPEG", jpeg_file(16, 16, 4, true, false, true), HOST_PICTURE_NOT_READ,
         "is a kind of picture the host does not read (YCCK JPEG)"},
        {"12-bit JPEG", jpeg_precision(jpeg_file(16, 16, 3, false), 12), HOST_PICTURE_NOT_READ,
         "is a kind of picture the host does not read (Unsupported JPEG data precision 12)"},
        {"JPEG of too many scans", jpeg_scans(16, 16, 200), HOST_PICTURE_TOO_LARGE,
         "has more than 100 scans, more than the host reads"},
        {"JPEG too large", jpeg_resized(jpeg_file(16, 16, 1, false), 40000, 2), HOST_PICTURE_TOO_LARGE,
         "is larger than the host reads (40000 by 2 pixels; 32767 by 32767 and 67108864 pixels at most)"},
        // Kinds of JPEG that libjpeg does not decode are not damage.
        {"hierarchical JPEG", jpeg_hierarchical(jpeg_file(16, 16, 3, false)), HOST_PICTURE_NOT_READ,
         "is a kind of picture the host does not read (hierarchical JPEG)"},
        {"JPEG of a differential frame", jpeg_hierarchical(jpeg_file(16, 16, 3, false), true),
         HOST_PICTURE_NOT_READ, "is a kind of picture the host does not read (hierarchical JPEG)"},
        {"JPEG whose height is in a DNL marker", jpeg_dnl(jpeg_file(16, 16, 3, false)), HOST_PICTURE_NOT_READ,
         "is a kind of picture the host does not read (JPEG whose height comes in a DNL marker)"},
        // A frame of no columns is no kind of JPEG; a PNG must begin with its header chunk.
        {"JPEG of no columns", jpeg_resized(jpeg_file(16, 16, 3, false), 0, 16), HOST_PICTURE_DAMAGED,
         "is damaged (Empty JPEG image (DNL not supported))"},
        {"PNG whose first chunk is not its header", first_chunk_text, HOST_PICTURE_DAMAGED,
         "is damaged (no header chunk first)"},
        {"PNG of its signature alone", Bytes(png.begin(), png.begin() + 8), HOST_PICTURE_DAMAGED,
         "is damaged (no header chunk first)"},
    };
    std::string path = scratch("refused.png");
    for (auto &c : cases) {
        std::ofstream(path, std::ios::binary).write((const char *)c.data.data(), (std::streamsize)c.data.size());
        host_console_clear();
        EXPECT_EQ(host_surface_read_file(path.c_str()), nullptr) << c.what;
        EXPECT_EQ(host_picture_cause(), c.cause) << c.what;
        if (c.cause == HOST_PICTURE_NOT_PICTURE) {
            EXPECT_EQ(console_lines(), std::vector<std::string>{}) << c.what;
            host_picture_post(host_picture_cause(), path.c_str());
        }
        EXPECT_EQ(console_lines(), std::vector<std::string>{"error: graphics: " + path + " " + c.text}) << c.what;
    }
    remove(path.c_str());
}

TEST_F(GraphicsTest, MissingResourceGivesAnEmptyPicture)
{
    t_jsurface *p = jgraphics_image_surface_create_from_resource(nullptr, "note");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(p), 0);
    jgraphics_surface_destroy(p);
}

TEST_F(GraphicsTest, FontNamesResolveToMetricCompatibleFamilies)
{
    const char *cases[][2] = {{"Arial", "Liberation Sans"}, {"Helvetica", "Liberation Sans"},
                              {"Times", "Liberation Serif"}, {"Courier", "Liberation Mono"},
                              {"Geneva", "DejaVu Sans"},    {"Verdana", "DejaVu Sans"},
                              {"MusicText", "MusicText"}};
    for (auto &c : cases)
        EXPECT_STREQ(host_font_resolve(c[0])->s_name, c[1]) << c[0];
    // Arial's advance widths in units of its 2048-unit em: space 569, "i" 455, "m" 1706.
    t_jfont *f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 2048);
    const std::pair<const char *, double> widths[] = {{" ", 569}, {"i", 455}, {"m", 1706}};
    for (auto &w : widths) {
        double width = 0, height = 0;
        jfont_text_measure(f, w.first, &width, &height);
        EXPECT_NEAR(width, w.second, 0.5) << w.first;
    }
    jfont_destroy(f);
}

TEST_F(GraphicsTest, TextMeasuresLinearlyAndShowTextAdvances)
{
    canvas(200, 60);
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, 12);
    double a = 0, aaaa = 0, h = 0, big = 0, empty = -1;
    jgraphics_text_measure(g, "a", &a, &h);
    jgraphics_text_measure(g, "aaaa", &aaaa, nullptr);
    jgraphics_text_measure(g, "", &empty, nullptr);
    EXPECT_GT(a, 0);
    EXPECT_GT(h, 0);
    EXPECT_NEAR(aaaa, 4 * a, 0.01); // unhinted: no rounding per glyph
    EXPECT_EQ(empty, 0);
    jgraphics_set_font_size(g, 24);
    jgraphics_text_measure(g, "a", &big, nullptr);
    EXPECT_NEAR(big, 2 * a, 0.01);

    // The same font through a font record measures the same.
    t_jfont *f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    double fw = 0;
    jfont_text_measure(f, "a", &fw, nullptr);
    EXPECT_EQ(fw, big);
    // Bold is wider; a context set from the record measures as the record.
    t_jfont *bold = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 24);
    double bw = 0;
    jfont_text_measure(bold, "mmm", &bw, nullptr);
    jgraphics_set_font(g, bold);
    double gw = 0;
    jgraphics_text_measure(g, "mmm", &gw, nullptr);
    EXPECT_EQ(gw, bw);
    jfont_text_measure(f, "mmm", &fw, nullptr);
    EXPECT_GT(bw, fw);
    jfont_destroy(bold);
    jfont_destroy(f);

    // Text stands on the current point and moves it along its advance width.
    jgraphics_set_font_size(g, 20);
    double w = 0;
    jgraphics_text_measure(g, "HH", &w, nullptr);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_move_to(g, 10, 40);
    jgraphics_show_text(g, "HH");
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10 + w);
    EXPECT_DOUBLE_EQ(y, 40);
    EXPECT_TRUE(ink(10, 26, (long)(10 + w), 40));
    EXPECT_FALSE(ink(0, 41, 200, 60)); // nothing below the baseline
    EXPECT_FALSE(ink(0, 0, 200, 20));  // capitals of 20 points are about 14 high
}

TEST_F(GraphicsTest, BytesThatAreNoUtf8AreTakenAsLatin1)
{
    canvas(10, 10);
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    double raw = 0, utf8 = 0;
    jgraphics_text_measure(g, "caf\xe9", &raw, nullptr);
    jgraphics_text_measure(g, "caf\xc3\xa9", &utf8, nullptr);
    EXPECT_GT(raw, 0);
    EXPECT_EQ(raw, utf8);
    jgraphics_move_to(g, 0, 8);
    jgraphics_show_text(g, "\x80\xff\xfe");
}

TEST_F(GraphicsTest, MusicFontHasEveryCodeTheNotationUses)
{
    // ASCII codes the notation draws, and for the twelve mapped glyphs and the deleted-rhythm head the Unicode
    // point of their old single-byte code (Mac Roman), which must draw the same glyph as its ASCII place.
    const char *ascii = "&?#bnNO0123456789%./-,>B(;A<:@wWvVhHiIqQrReEdDxXyY";
    const std::pair<const char *, const char *> aliases[] = {
        {"\xc2\xae", "("}, {"\xe2\x89\xa0", "-"}, {"\xc3\x86", ","}, {"\xe2\x88\x91", ":"}, {"\xe2\x88\xab", "N"},
        {"\xe2\x89\x88", ";"}, {"\xc5\x92", "<"}, {"\xc5\x93", ">"}, {"\xe2\x80\x93", "B"}, {"\xe2\x80\xb9", "O"},
        {"\xe2\x80\xb0", "A"}, {"\xc3\x93", "@"}};
    t_jfont *music = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    auto draws = [&](const char *text, t_jsurface **out) {
        t_jsurface *p = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 80, 120);
        t_jgraphics *pg = jgraphics_create(p);
        jgraphics_set_font(pg, music);
        jgraphics_move_to(pg, 20, 60);
        jgraphics_show_text(pg, text);
        jgraphics_destroy(pg);
        *out = p;
    };
    for (const char *c = ascii; *c; c++) {
        char one[2] = {*c, 0};
        double w = 0;
        jfont_text_measure(music, one, &w, nullptr);
        EXPECT_GT(w, 0) << one;
        t_jsurface *p;
        draws(one, &p);
        EXPECT_TRUE(ink(0, 0, 80, 120, p)) << one;
        jgraphics_surface_destroy(p);
    }
    for (auto &a : aliases) {
        t_jsurface *p, *q;
        draws(a.first, &p);
        draws(a.second, &q);
        bool same = true;
        for (long y = 0; y < 120 && same; y++)
            for (long x = 0; x < 80 && same; x++)
                same = px(x, y, p).alpha == px(x, y, q).alpha;
        EXPECT_TRUE(same) << a.second;
        jgraphics_surface_destroy(p);
        jgraphics_surface_destroy(q);
    }
    t_jsurface *deleted;
    draws("\xe2\x88\x86", &deleted);
    EXPECT_TRUE(ink(0, 0, 80, 120, deleted));
    jgraphics_surface_destroy(deleted);

    // Stems: a stem-up quarter reaches well above its baseline (the note's line), a stem-down one well below.
    // The font at 24 points has 6-pixel staff spaces; a stem is 3.5 spaces.
    t_jsurface *up, *down;
    draws("q", &up);
    draws("Q", &down);
    EXPECT_TRUE(ink(0, 60 - 20, 80, 60 - 10, up));
    EXPECT_FALSE(ink(0, 60 + 10, 80, 120, up));
    EXPECT_TRUE(ink(0, 60 + 10, 80, 60 + 20, down));
    EXPECT_FALSE(ink(0, 0, 80, 60 - 10, down));
    jgraphics_surface_destroy(up);
    jgraphics_surface_destroy(down);
    // Heads line up whatever the accidental: every accidental and the blank have one width.
    double blank, sharp, flat, natural;
    jfont_text_measure(music, " ", &blank, nullptr);
    jfont_text_measure(music, "#", &sharp, nullptr);
    jfont_text_measure(music, "b", &flat, nullptr);
    jfont_text_measure(music, "n", &natural, nullptr);
    EXPECT_EQ(blank, sharp);
    EXPECT_EQ(blank, flat);
    EXPECT_EQ(blank, natural);
    jfont_destroy(music);
}

TEST_F(GraphicsTest, TextLayoutBreaksMeasuresAndJustifies)
{
    t_jfont *f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
    t_jtextlayout *tl = jtextlayout_create();
    double one_w, one_h;
    jfont_text_measure(f, "ab", &one_w, &one_h);
    struct Case {
        const char *text;
        double width;
        long lines;
    } cases[] = {{"ab", 200, 1}, {"ab\rab", 200, 2}, {"ab\ncd\ref", 200, 3}, {"ab ab ab ab", 1.5 * one_w, 4}, {"ab ab ab ab", 2.5 * one_w, 2},
                 {"", 200, 1}};
    for (const Case &c : cases) {
        jtextlayout_set(tl, c.text, f, 0, 0, c.width, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
        double w, h;
        long n;
        jtextlayout_measure(tl, 0, -1, 1, &w, &h, &n);
        EXPECT_EQ(n, c.lines) << c.text;
        EXPECT_NEAR(h, c.lines * one_h, 0.5) << c.text;
    }
    // Trailing blanks count only when asked for; a part of the text measures only that part.
    jtextlayout_set(tl, "ab   ", f, 0, 0, 200, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    double with, without, part;
    jtextlayout_measure(tl, 0, -1, 1, &with, nullptr, nullptr);
    jtextlayout_measure(tl, 0, -1, 0, &without, nullptr, nullptr);
    jtextlayout_measure(tl, 0, 1, 0, &part, nullptr, nullptr);
    EXPECT_NEAR(without, one_w, 0.01);
    EXPECT_GT(with, without);
    double a;
    jfont_text_measure(f, "a", &a, nullptr);
    EXPECT_NEAR(part, a, 0.01);

    // Right and centred justification place the ink; the layout's colour is used.
    struct Place {
        long justification;
        long x0, x1, y0, y1; // where the ink must be
    } places[] = {{JGRAPHICS_TEXT_JUSTIFICATION_RIGHT, 80, 100, 0, 20},
                  {JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 40, 60, 40, 60},
                  {JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM, 0, 20, 80, 100}};
    for (const Place &p : places) {
        canvas(100, 100);
        jtextlayout_set(tl, "ab", f, 0, 0, 100, 100, p.justification, 0);
        t_jrgba red{1, 0, 0, 1};
        jtextlayout_settextcolor(tl, &red);
        jtextlayout_draw(tl, g);
        long inked = 0, outside = 0;
        for (long y = 0; y < 100; y++)
            for (long x = 0; x < 100; x++)
                if (px(x, y).alpha > 0.5) {
                    bool in = x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1;
                    (in ? inked : outside)++;
                    if (in) {
                        EXPECT_GT(px(x, y).red, 0.9);
                    }
                }
        EXPECT_GT(inked, 0) << p.justification;
        EXPECT_EQ(outside, 0) << p.justification;
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
        g = nullptr;
        s = nullptr;
    }
    jtextlayout_destroy(tl);
    jfont_destroy(f);
}

TEST(Palette, FixedAndGeneratedEntries)
{
    struct Case {
        short index;
        double r, g, b;
    } cases[] = {{0, 1, 1, 1},       {1, 0, 0, 0},         {5, 0, 0.6, 0},  {25, 0.75, 0.75, 0.75},
                 {33, 0.8, 0, 0},    {2, 1, 0, 0},         {16, 0, 0, 0},   {21, 0, 0, 1},
                 {22, 0, 0.2, 0},    {52, 0.2, 0, 0},      {231, 1, 1, 1},  {232, 0.04, 0.04, 0.04},
                 {255, 0.96, 0.96, 0.96}, {256, 1, 1, 1},  {-1, 0.96, 0.96, 0.96}, {257, 0, 0, 0}};
    for (const Case &c : cases) {
        t_jrgba col{-1, -1, -1, -1};
        set_jrgba_from_palette_index(c.index, &col);
        EXPECT_NEAR(col.red, c.r, 1e-9) << c.index;
        EXPECT_NEAR(col.green, c.g, 1e-9) << c.index;
        EXPECT_NEAR(col.blue, c.b, 1e-9) << c.index;
        EXPECT_EQ(col.alpha, 1) << c.index;
    }
}

TEST(FontNumbers, OneTableBothWays)
{
    const char *names[] = {"Arial", "Geneva", "Verdana", "Helvetica", "Courier", "Times", "MusicText"};
    for (short i = 0; i < 7; i++) {
        EXPECT_STREQ(fontinfo_getname(i)->s_name, names[i]);
        EXPECT_EQ(fontinfo_getnumber(gensym(names[i])), i);
    }
    EXPECT_STREQ(fontinfo_getname(7)->s_name, "");
    EXPECT_STREQ(fontinfo_getname(-1)->s_name, "");
    EXPECT_EQ(fontinfo_getnumber(gensym("Comic")), 0);
    EXPECT_EQ(fontinfo_getnumber(gensym("arial")), 0);
    EXPECT_EQ(fontinfo_getnumber(nullptr), 0);
}

TEST(PointInRect, ClosedOnEveryEdge)
{
    t_rect r{8, 18, 42, 22}; // (8, 18) to (50, 40)
    struct Case {
        double x, y;
        long in;
    } cases[] = {{8, 18, 1}, {50, 40, 1}, {50, 18, 1}, {8, 40, 1}, {30, 30, 1},
                 {7.9, 18, 0}, {8, 17.9, 0}, {50.1, 40, 0}, {30, 40.1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(jgraphics_ptinrect(t_pt{c.x, c.y}, r), c.in) << c.x << "," << c.y;
}

TEST_F(GraphicsTest, PicturesByPathIdAndName)
{
    canvas(5, 4);
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    jgraphics_paint(g);
    short path = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(KVO_BINARY_DIR, &path, name), 0);
    ASSERT_EQ(jgraphics_image_surface_writepng(s, "graphics_test_byid.png", path, 1200), 0);
    std::string file = std::string(KVO_BINARY_DIR) + "/graphics_test_byid.png";
    long ppm_x, ppm_y;
    int unit;
    phys(file_bytes(file), &ppm_x, &ppm_y, &unit);
    EXPECT_EQ(ppm_x, 47244);
    t_jsurface *back = jgraphics_image_surface_create_referenced("graphics_test_byid.png", path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(back), 5);
    expect_color(px(4, 3, back), 0, 0, 1, 1, "by path id");
    jgraphics_surface_destroy(back);
    remove(file.c_str());
    // A missing file, a file that is no picture, and no name at all give none.
    std::ofstream(std::string(KVO_BINARY_DIR) + "/graphics_test_text.png") << "not a picture";
    for (const char *n : {"graphics_test_missing.png", "graphics_test_text.png", ""})
        EXPECT_EQ(jgraphics_image_surface_create_referenced(n, path), nullptr) << n;
    EXPECT_NE(jgraphics_image_surface_writepng(s, "", path, 72), 0);
    remove((std::string(KVO_BINARY_DIR) + "/graphics_test_text.png").c_str());
}

// Content past what one image holds: surfaces of 40,000 pixels one way (over cairo's 32,767) and of 3,000 by
// 3,000 (over the host's area for pixels held at once) draw, read and write like any other.
TEST_F(GraphicsTest, SurfacesBeyondOneImageDrawReadAndWriteWhole)
{
    struct Case {
        long w, h;
    } cases[] = {{200, 40000}, {40000, 30}, {3000, 3000}};
    for (const Case &c : cases) {
        canvas(c.w, c.h);
        ASSERT_NE(g, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(jgraphics_image_surface_get_width(s), c.w);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), c.h);
        // A blue square at the far corner, drawn in the surface's own coordinates.
        jgraphics_set_source_rgba(g, 0, 0, 1, 1);
        jgraphics_rectangle(g, c.w - 10, c.h - 10, 10, 10);
        jgraphics_fill(g);
        expect_color(px(c.w - 5, c.h - 5), 0, 0, 1, 1, "far corner");
        expect_color(px(c.w - 15, c.h - 15), 0, 0, 0, 0, "beside it");
        // Drawn elsewhere, only the part asked for is made.
        t_jsurface *part = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 20, 20);
        t_jgraphics *pg = jgraphics_create(part);
        jgraphics_image_surface_draw(pg, s, t_rect{(double)c.w - 20, (double)c.h - 20, 20, 20},
                                     t_rect{0, 0, 20, 20});
        expect_color(px(15, 15, part), 0, 0, 1, 1, "copied corner");
        expect_color(px(5, 5, part), 0, 0, 0, 0, "copied beside");
        jgraphics_destroy(pg);
        jgraphics_surface_destroy(part);
        // Written whole: the header has the full size; a picture that fits an image reads back.
        std::string path = scratch("large.png");
        ASSERT_EQ(host_surface_write_png(s, path.c_str(), 1200), 0);
        std::vector<unsigned char> bytes = file_bytes(path);
        ASSERT_GT(bytes.size(), 24u);
        long w = (long)bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        long h = (long)bytes[20] << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        if (c.w <= 32767 && c.h <= 32767) {
            t_jsurface *back = host_surface_read_file(path.c_str());
            ASSERT_NE(back, nullptr);
            expect_color(px(c.w - 5, c.h - 5, back), 0, 0, 1, 1, "read back");
            expect_color(px(5, 5, back), 0, 0, 0, 0, "read back, top left");
            jgraphics_surface_destroy(back);
        }
        remove(path.c_str());
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
        g = nullptr;
        s = nullptr;
    }
}

TEST_F(GraphicsTest, AbsurdSurfacesAndFontSizesAreRefusedWithOneError)
{
    t_jsurface *none = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 10, 1000000000);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(jgraphics_create(none), nullptr);
    std::vector<std::string> lines = console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error: graphics: a surface of 10 by 1000000000 pixels is larger than the host makes "
                        "(2097152 by 2097152 at most)");

    // A font size past what the host draws is drawn at the largest, said once for that size.
    host_console_clear();
    double w_huge = 0, h_huge = 0, w_max = 0, h_max = 0;
    for (int i = 0; i < 2; i++) {
        t_jfont *huge = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 1e10);
        jfont_text_measure(huge, "x", &w_huge, &h_huge);
        jfont_destroy(huge);
    }
    t_jfont *most = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 10000);
    jfont_text_measure(most, "x", &w_max, &h_max);
    jfont_destroy(most);
    EXPECT_EQ(w_huge, w_max);
    EXPECT_EQ(h_huge, h_max);
    EXPECT_EQ(console_lines(),
              std::vector<std::string>{"error: graphics: a font size of 1e+10 is more than the host draws; using 10000"});
}
