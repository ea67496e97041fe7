// Offscreen surfaces: pixel sizes from fractional rectangles, white at birth, content kept through resizes,
// printing below a caption, and no surface left behind.
#include "testsupport.h"

#include <filesystem>
#include <string>

#include "kvo/hostview.h"
#include "kvo.joffscreen.h"
#include "kvo/ui.h"

namespace {

// Reads through the surface that joffscreen_get_jsurface returns at call time, so after a resize
// it probes the current surface.
t_jrgba pixel(t_joffscreen *o, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(joffscreen_get_jsurface(o), x, y, &c);
    return c;
}

// Compares channels exactly; solid fills and the initial white are expected to give exact 0 and 1
// values, with no tolerance.
bool is_white(const t_jrgba &c) { return c.red == 1 && c.green == 1 && c.blue == 1 && c.alpha == 1; }
bool is_red(const t_jrgba &c) { return c.red == 1 && c.green == 0 && c.blue == 0 && c.alpha == 1; }

// Draws through the offscreen's own graphics context, so the fill lands on its surface in surface
// pixel coordinates, whatever the rectangle's x and y.
void fill_red(t_joffscreen *o, double x, double y, double w, double h)
{
    t_jgraphics *g = joffscreen_get_jgraphics(o);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_fill(g);
}

// SetUp records the host's live surface count and TearDown expects the same count again, so each
// test must free every offscreen and destroy every surface it reads back.
class OffscreenTest : public HostTest {
protected:
    long surfaces = 0;
    void SetUp() override
    {
        HostTest::SetUp();
        surfaces = host_live_surfaces();
    }
    void TearDown() override
    {
        EXPECT_EQ(host_live_surfaces(), surfaces);
        HostTest::TearDown();
    }
};

} // namespace

// The cases show that pixel sizes drop the fraction: 100.7 gives 100, 1.99 gives 1, and 0.5 gives
// a zero-width surface, while get_trect still returns the fractional rectangle unchanged.
TEST_F(OffscreenTest, SizeInWholePixelsAndWhiteAtBirth)
{
    struct Case {
        t_rect rect;
        double width, height;
    } cases[] = {
        {{0, 0, 100.7, 50.2}, 100, 50},
        {{5, 7, 20.9, 1.99}, 20, 1},
        {{0, 0, 0.5, 10}, 0, 10},
        {{0, 0, 1, 1}, 1, 1},
    };
    for (const Case &c : cases) {
        t_joffscreen *o = joffscreen_new(&c.rect);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(joffscreen_get_width(o), c.width) << c.rect.width;
        EXPECT_EQ(joffscreen_get_height(o), c.height) << c.rect.height;
        EXPECT_EQ(jgraphics_get_target(joffscreen_get_jgraphics(o)), joffscreen_get_jsurface(o));
        t_rect r;
        joffscreen_get_trect(o, &r);
        EXPECT_EQ(r.x, c.rect.x);
        EXPECT_EQ(r.y, c.rect.y);
        EXPECT_EQ(r.width, c.rect.width);
        EXPECT_EQ(r.height, c.rect.height);
        // A zero-width surface has no pixel (0, 0), so it gets no colour probe.
        if (c.width > 0) {
            EXPECT_TRUE(is_white(pixel(o, 0, 0)));
            EXPECT_TRUE(is_white(pixel(o, (long)c.width - 1, (long)c.height - 1)));
        }
        joffscreen_free(o);
    }
    // Freeing null must be accepted without effect.
    joffscreen_free(nullptr);
}

TEST_F(OffscreenTest, ResizingKeepsTheContentInPlace)
{
    // A red band across rows 10..19 and a red square at the bottom right corner of a 40 by 30 surface, then
    // resizes; each probe says what the pixel must be after the resize.
    struct Probe {
        long x, y;
        bool red;
    };
    struct Case {
        const char *what;
        t_rect from, to;
        double width, height;
        std::vector<Probe> probes;
    } cases[] = {
        {"taller", {0, 0, 40, 30}, {0, 0, 40, 60}, 40, 60,
         {{0, 10, true}, {39, 19, true}, {0, 20, false}, {35, 25, true}, {5, 45, false}, {39, 59, false}}},
        {"shorter", {0, 0, 40, 30}, {0, 0, 40, 15}, 40, 15, {{0, 10, true}, {39, 14, true}, {0, 9, false}}},
        {"wider", {0, 0, 40, 30}, {0, 0, 70, 30}, 70, 30,
         {{39, 15, true}, {40, 15, false}, {69, 29, false}, {35, 29, true}}},
        {"narrower and shorter", {0, 0, 40, 30}, {0, 0, 20, 12}, 20, 12, {{19, 11, true}, {19, 9, false}}},
        // The rectangle's place does not move the pixels: they stay at the surface's own origin.
        {"placed elsewhere", {10, 10, 40, 30}, {10, 10, 40, 50}, 40, 50,
         {{0, 10, true}, {0, 9, false}, {35, 25, true}}},
    };
    for (const Case &c : cases) {
        t_joffscreen *o = joffscreen_new(&c.from);
        // A band covering rows 10..19 across the full width, and a square covering columns 30..39
        // and rows 22..29 in the 40 by 30 corner.
        fill_red(o, 0, 10, 40, 10);
        fill_red(o, 30, 22, 10, 8);
        // For example, "shorter" cuts the surface to 15 rows: rows 10..14 of the band remain, so
        // (39, 14) is red, and the square at rows 22..29 is lost.
        joffscreen_set_trect(o, &c.to);
        EXPECT_EQ(joffscreen_get_width(o), c.width) << c.what;
        EXPECT_EQ(joffscreen_get_height(o), c.height) << c.what;
        t_rect r;
        joffscreen_get_trect(o, &r);
        EXPECT_EQ(r.x, c.to.x) << c.what;
        EXPECT_EQ(r.height, c.to.height) << c.what;
        for (const Probe &p : c.probes) {
            t_jrgba px = pixel(o, p.x, p.y);
            EXPECT_EQ(p.red ? is_red(px) : is_white(px), true) << c.what << " at " << p.x << "," << p.y;
        }
        // The context draws into the new surface.
        EXPECT_EQ(jgraphics_get_target(joffscreen_get_jgraphics(o)), joffscreen_get_jsurface(o)) << c.what;
        joffscreen_free(o);
    }
}

// Only the height changes: width 25.5 still gives 25 pixels, and 48.9 gives 48 pixel rows while
// the stored rectangle keeps 48.9 and the place (3, 4).
TEST_F(OffscreenTest, SetHeightKeepsWidthAndPlace)
{
    t_rect start = {3, 4, 25.5, 20};
    t_joffscreen *o = joffscreen_new(&start);
    fill_red(o, 0, 0, 25, 5);
    joffscreen_set_height(o, 48.9);
    EXPECT_EQ(joffscreen_get_width(o), 25);
    EXPECT_EQ(joffscreen_get_height(o), 48);
    t_rect r;
    joffscreen_get_trect(o, &r);
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(r.width, 25.5);
    EXPECT_EQ(r.height, 48.9);
    // The red fill covers rows 0..4, so row 4 is red and row 5 is the white added below it.
    EXPECT_TRUE(is_red(pixel(o, 24, 4)));
    EXPECT_TRUE(is_white(pixel(o, 24, 5)));
    EXPECT_TRUE(is_white(pixel(o, 0, 47)));
    // Shrinking to 2 rows keeps the top of the content, so row 1 of the band is still red.
    joffscreen_set_height(o, 2);
    EXPECT_EQ(joffscreen_get_height(o), 2);
    EXPECT_TRUE(is_red(pixel(o, 0, 1)));
    joffscreen_free(o);
}

TEST_F(OffscreenTest, PrintingPutsTheContentBelowTheCaption)
{
    // A folder per test name keeps page files from different tests apart; it is emptied first so
    // no old page is read.
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-scratch/joffscreen-print/" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(host_print_folder_set(folder.c_str()), 0);
    host_print_clear();
    t_rect r = {0, 0, 40, 30};
    t_joffscreen *o = joffscreen_new(&r);
    fill_red(o, 0, 10, 40, 10);
    EXPECT_EQ(joffscreen_print(o, gensym("Dictation")), 0);
    ASSERT_EQ(host_print_count(), 1);
    const t_host_print_job *job = host_print_get(0);
    EXPECT_STREQ(job->title, "Dictation");
    EXPECT_EQ(job->width, 40);
    // 46 rows is the 30 content rows plus a 16-row caption band on top.
    EXPECT_EQ(job->height, 46);
    // The page: a 16-pixel caption band, then the content row for row.
    t_jsurface *page = host_surface_read_file(job->page);
    ASSERT_NE(page, nullptr);
    t_jrgba c;
    // Content row 10, the first band row, lands at page row 26.
    jgraphics_image_surface_get_pixel(page, 35, 16 + 10, &c);
    EXPECT_TRUE(is_red(c));
    jgraphics_image_surface_get_pixel(page, 35, 16 + 19, &c);
    EXPECT_TRUE(is_red(c));
    jgraphics_image_surface_get_pixel(page, 35, 16 + 9, &c);
    EXPECT_TRUE(is_white(c));
    jgraphics_image_surface_get_pixel(page, 35, 16 + 20, &c);
    EXPECT_TRUE(is_white(c));
    // The page read back is a live surface; destroying it keeps the fixture's surface count
    // balanced.
    jgraphics_surface_destroy(page);
    // A failing print service, and an empty surface that makes no page.
    host_print_fail(1);
    EXPECT_EQ(joffscreen_print(o, gensym("Dictation")), PRINT_ERR_FAILED);
    joffscreen_free(o);
    r = t_rect{0, 0, 0.5, 30};
    o = joffscreen_new(&r);
    // A 0.5-wide rectangle makes a zero-width surface, and printing it returns -2.
    EXPECT_EQ(joffscreen_print(o, gensym("Dictation")), -2);
    EXPECT_EQ(host_print_count(), 2);
    joffscreen_free(o);
    // Clears the recorded jobs and unsets the folder so later tests start with no print state.
    host_print_clear();
    host_print_folder_set(nullptr);
}
