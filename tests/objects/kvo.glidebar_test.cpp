// kvo.glidebar loaded from its bundle: a picture taller than the box drawn from its top left corner at the
// scroll position of each view, the scroll range from the picture or from a number, the bar's presses and the
// picture's bangs and highlight, the frame, dialogs, pictures from the patch and the picture saved with it.
#include <cmath>
#include <limits>

#include "panetest.h"

namespace {

const Px RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255};

class GlidebarTest : public PaneTest {
protected:
    // 100 by 200: the picture area is 82 wide, the bar takes x 82 to 100.
    void *glide(const std::string &saved = "@patching_rect 0 0 100 200") { return box("kvo.glidebar", saved); }

    void SetUp() override
    {
        PaneTest::SetUp();
        // 60 by 600 in three bands of 200 rows: red, green, blue.
        t_jsurface *s = picture(60, 600, {{0, 0, 60, 200, 1, 0, 0}, {0, 200, 60, 200, 0, 1, 0},
                                          {0, 400, 60, 200, 0, 0, 1}});
        write_png("bands.png", s);
        jgraphics_surface_destroy(s);
        write_text("old.pict", "not a picture any more\n");
        // Locked, a frame of 0 is not drawn: rows 0 and 199 show the picture.
        host_view_set_locked(pv, 1);
        host_view_set_locked(prv, 1);
    }

    // A click on the bar's track below the thumb pages down by the box's height; released at once, so the
    // held-button repetition never runs.
    void page(void *x, t_object *view = nullptr)
    {
        paint(x, view);
        click(91, 150, view);
    }

    // The bar knows where its parts are once it was painted.
    void paint(void *x, t_object *view = nullptr)
    {
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view ? view : pv));
    }

    void click(double px, double py, t_object *view = nullptr)
    {
        mouse(HOST_MOUSE_DOWN, px, py, view);
        mouse(HOST_MOUSE_UP, px, py, view);
        host_run_pending(0);
    }

    // What the picture area shows at x 30 on rows 0, 100 and 199.
    std::vector<Px> column(void *x, t_object *view = nullptr)
    {
        return probe(x, {{30, 0}, {30, 100}, {30, 199}}, view);
    }
};

} // namespace

TEST_F(GlidebarTest, ClassSetUpAttributesAndHelp)
{
    void *frame = box("kvo.imageframe");
    void *x = box("kvo.glidebar");
    ASSERT_NE(x, nullptr);
    expect_attrs(x, {
                        {"patching_rect", "0.0 0.0 60.0 45.0"}, {"embed", "0"}, {"frame", "0"}, {"framecolor", "0"},
                        {"transparent", "0"}, {"selectcolor", "0.05 0.91 0.91 0.3"}, {"root", "resourcefile"},
                        {"xmlpath", "resource image"},
                    });
    EXPECT_EQ(attr(x, "resample"), ""); // the picture pane's only
    EXPECT_EQ(assist_text(x, 1, 0), "read file/resource");
    EXPECT_EQ(assist_text(x, 2, 0), "bang on mousedown when clicked in pane");
    EXPECT_EQ(assist_text(x, 2, 1), "bang on mouseup when mousedown was in pane also");
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("glidebar")), nullptr);
    // The scrollable pane takes no part in "#X".
    EXPECT_EQ(gensym("#X")->s_thing, frame);
    sendrun(x, "surfacedone");
    EXPECT_EQ(gensym("#X")->s_thing, frame);
    // Numbers are no older box form here.
    void *numbers = box("kvo.glidebar", "", "10 20 80 50 2 3");
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(attr(numbers, "patching_rect"), "0.0 0.0 60.0 45.0");
    EXPECT_EQ(attr(numbers, "frame"), "0");
}

TEST_F(GlidebarTest, ThePictureScrollsOverItsHeightInEachView)
{
    void *x = glide("@patching_rect 0 0 100 200 @presentation 1");
    sendrun(x, "read bands.png");
    // Rows v to v + 199 of the picture; x 70 lies beyond its 60 pixels.
    EXPECT_EQ(column(x), (std::vector<Px>{RED, RED, RED}));
    EXPECT_EQ(probe(x, {{59, 100}, {60, 100}, {70, 100}}), (std::vector<Px>{RED, WHITE, WHITE}));
    struct {
        const char *what;
        double px, py;
        std::vector<Px> shown;
    } steps[] = {
        {"page to 200", 91, 150, {GREEN, GREEN, GREEN}},
        {"page to 400", 91, 150, {BLUE, BLUE, BLUE}},
        // 600 rows in 200 scroll over 0..400: the thumb lies under the point now, nothing moves.
        {"stay at 400", 91, 150, {BLUE, BLUE, BLUE}},
        // The up arrow scrolls by one pixel: row 399 of the picture at the top.
        {"arrow up to 399", 91, 10, {GREEN, BLUE, BLUE}},
    };
    for (auto &s : steps) {
        paint(x);
        click(s.px, s.py);
        EXPECT_EQ(column(x), s.shown) << s.what;
    }
    // The presentation view keeps its own position.
    EXPECT_EQ(column(x, prv), (std::vector<Px>{RED, RED, RED}));
    page(x, prv);
    EXPECT_EQ(column(x, prv), (std::vector<Px>{GREEN, GREEN, GREEN}));
    EXPECT_EQ(column(x), (std::vector<Px>{GREEN, BLUE, BLUE}));
    // A dragged thumb moves the picture as far as the mouse moved, while the mouse stays on the bar.
    sendrun(x, "read bands.png"); // the same height: the positions stay
    page(x, prv);
    page(x, prv); // 400 in the presentation view
    paint(x, prv);
    mouse(HOST_MOUSE_DOWN, 91, 160, prv); // on the thumb
    mouse(HOST_MOUSE_DRAG, 91, 100, prv); // 60 up: 340
    mouse(HOST_MOUSE_DRAG, 40, 60, prv);  // off the bar: passed over
    mouse(HOST_MOUSE_UP, 91, 60, prv);
    EXPECT_EQ(probe(x, {{30, 59}, {30, 60}}, prv), (std::vector<Px>{GREEN, BLUE}));
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(GlidebarTest, ANumberSetsTheRangeUntilTheNextPicture)
{
    void *x = glide();
    sendrun(x, "read bands.png");
    sendrun(x, "int 1000");
    for (int i = 0; i < 3; i++)
        page(x);
    // At 600 the picture has ended: the background shows (from row 1, inside the frame's place).
    EXPECT_EQ(column(x), (std::vector<Px>{CLEAR, WHITE, WHITE}));
    // A new picture brings the range back to its height, and the position inside it.
    sendrun(x, "read bands.png");
    EXPECT_EQ(column(x), (std::vector<Px>{BLUE, BLUE, BLUE}));
    sendrun(x, "float 300.");
    EXPECT_EQ(column(x), (std::vector<Px>{RED, GREEN, GREEN})); // 300 - 200 = 100: rows 100..299
    sendrun(x, "int -5");
    EXPECT_EQ(column(x), (std::vector<Px>{RED, RED, RED}));
    t_atom nan;
    atom_setfloat(&nan, std::numeric_limits<double>::quiet_NaN());
    object_method_typed(x, gensym("float"), 1, &nan, nullptr);
    EXPECT_EQ(console_lines(), V{"error kvo.glidebar: scroll range must be a finite number"});
    sendrun(x, "clear");
    EXPECT_EQ(column(x), (std::vector<Px>{CLEAR, WHITE, WHITE}));
}

TEST_F(GlidebarTest, PressesOnThePictureBangAndHighlightPressesOnTheBarScroll)
{
    void *x = glide();
    sendrun(x, "read bands.png");
    Tap out(x);
    const Px lit = mixed({1, 0, 0}, {0.05, 0.91, 0.91}, 0.3), lit_white = mixed({1, 1, 1}, {0.05, 0.91, 0.91}, 0.3);
    std::vector<Px> bar = probe(x, {{84, 100}, {91, 5}});

    mouse(HOST_MOUSE_DOWN, 30, 100);
    EXPECT_EQ(out.all(), V{"0: bang"});
    // The picture area is highlighted, the bar is not.
    expect_pixels(x, {{30, 100}, {70, 100}, {80, 100}, {84, 100}, {91, 5}}, {lit, lit_white, lit_white, bar[0], bar[1]},
                  "pressed");
    // Released over the bar: nothing is sent and the highlight stays until a release beside it.
    mouse(HOST_MOUSE_UP, 91, 100);
    EXPECT_EQ(out.all(), V{"0: bang"});
    EXPECT_TRUE(close_to(probe(x, {{30, 100}})[0], lit));
    click(30, 100);
    EXPECT_EQ(out.all(), (V{"0: bang", "0: bang", "1: bang"}));
    EXPECT_EQ(probe(x, {{30, 100}})[0], RED);

    // A press on the bar scrolls and sends nothing, wherever it is released.
    out.clear();
    paint(x);
    mouse(HOST_MOUSE_DOWN, 91, 150);
    mouse(HOST_MOUSE_UP, 30, 150);
    host_run_pending(0);
    EXPECT_EQ(out.all(), V{});
    EXPECT_EQ(column(x), (std::vector<Px>{GREEN, GREEN, GREEN}));

    // The bar follows the box: at 150 wide it takes x 132 to 150.
    sendrun(x, "patching_rect 0 0 150 200");
    paint(x);
    click(140, 150);
    EXPECT_EQ(out.all(), V{});
    EXPECT_EQ(column(x), (std::vector<Px>{BLUE, BLUE, BLUE}));
    click(120, 100);
    EXPECT_EQ(out.all(), (V{"0: bang", "1: bang"}));
}

TEST_F(GlidebarTest, TheFrameIsDrawnAtSevenTenthsAndTakesOnlyNumbers)
{
    void *x = glide("@patching_rect 0 0 100 200 @embed 1");
    struct {
        V setup;
        bool locked;
        std::vector<std::pair<long, long>> points;
        std::vector<Px> want;
    } cases[] = {
        // Frame 0: 1 pixel on the edge, half inside, black at alpha 0.7 (0.35 of the pixel).
        {{"framecolor 1"}, false, {{0, 100}, {1, 100}, {50, 0}}, {{0, 0, 0, 89}, WHITE, {0, 0, 0, 89}}},
        {{}, true, {{0, 100}, {1, 100}, {50, 0}}, {CLEAR, WHITE, CLEAR}},
        // Frame 3 in red: pixel 0 covered, pixel 1 half; the background from 4.
        {{"frame 3", "framecolor 2"}, true, {{0, 100}, {1, 100}, {2, 100}, {4, 100}},
         {{255, 0, 0, 179}, {255, 0, 0, 89}, CLEAR, WHITE}},
        // Only numbers are taken.
        {{"frame 2.5", "framecolor foo"}, true, {{0, 100}, {2, 100}}, {{255, 0, 0, 179}, CLEAR}},
    };
    for (auto &c : cases) {
        for (const std::string &m : c.setup) {
            patcher_setdirty(patcher, 0);
            sendrun(x, m);
            EXPECT_TRUE(patcher_getdirty(patcher)) << m; // marked even when the value is refused
        }
        host_view_set_locked(pv, c.locked);
        expect_pixels(x, c.points, c.want, c.setup.empty() ? "locked" : c.setup[0]);
    }
    EXPECT_EQ(attr(x, "frame"), "3");
    EXPECT_EQ(attr(x, "framecolor"), "2");
    // With frame 3 the highlight covers the picture area from 3, 3 to the bar.
    sendrun(x, "read bands.png");
    mouse(HOST_MOUSE_DOWN, 30, 100);
    const Px lit = mixed({1, 0, 0}, {0.05, 0.91, 0.91}, 0.3);
    expect_pixels(x, {{2, 100}, {3, 100}, {30, 2}, {30, 3}, {80, 100}},
                  {RED, lit, RED, lit, mixed({1, 1, 1}, {0.05, 0.91, 0.91}, 0.3)}, "pressed, frame 3");
    mouse(HOST_MOUSE_UP, 30, 100);
}

TEST_F(GlidebarTest, ImportAsksForPictFilesOnly)
{
    void *x = glide();
    struct {
        const char *msg, *answer;
        V dialog, console;
        Px shown;
    } steps[] = {
        {"read", "bands.png", {"dialog open \"Read\" -> \"bands.png\""}, {}, RED},
        {"import", "bands.png", {"dialog open \"Import\" types \"PICT\" -> cancel (not of the asked types)"}, {}, RED},
        {"import", "old.pict", {"dialog open \"Import\" types \"PICT\" -> \"old.pict\""},
         {host_refusal(scratch + "/old.pict", "is not a PNG or JPEG picture")},
         RED},
        {"import", nullptr, {"dialog open \"Import\" types \"PICT\" -> cancel"}, {}, RED},
    };
    for (auto &s : steps) {
        if (s.answer)
            host_dialog_answer(scratch.c_str(), s.answer);
        host_console_clear();
        V lines = transcript([&] { sendrun(x, s.msg); });
        EXPECT_EQ(lines, s.dialog) << s.msg;
        EXPECT_EQ(console_lines(), s.console) << s.msg;
        EXPECT_EQ(probe(x, {{30, 100}})[0], s.shown) << s.msg;
    }
    host_console_clear();
    sendrun(x, "read nowhere.png");
    EXPECT_EQ(console_lines(), V{"error kvo.glidebar: can't find nowhere.png"});
}

TEST_F(GlidebarTest, PicturesTheHostCannotReadLeaveTheOldOneAndTheHostSaysWhy)
{
    // A file of another kind, an empty one, a damaged one and a kind the host does not read, as a file, as
    // picture 0 of a resource file and from the patch: the host's one text says why, and the picture and its
    // scroll range stay.
    std::vector<BadPicture> bad = bad_pictures();
    write_bad_pictures(bad);
    for (const BadPicture &b : bad)
        for (const BadWay &w : bad_picture_ways(b)) {
            void *x = glide();
            sendrun(x, "read bands.png");
            host_console_clear();
            for (const std::string &m : w.sent)
                send(x, m);
            host_run_pending(0);
            EXPECT_EQ(console_lines(), V{w.said}) << b.what << ", " << w.way;
            EXPECT_EQ(column(x), (std::vector<Px>{RED, RED, RED})) << b.what << ", " << w.way;
            page(x);
            EXPECT_EQ(column(x), (std::vector<Px>{GREEN, GREEN, GREEN})) << b.what << ", " << w.way;
            object_free(x);
        }
}

TEST_F(GlidebarTest, PicturesFromThePatchAndTheSavedPicture)
{
    void *x = glide("@patching_rect 0 0 100 200 @embed 1");
    // Received from the patch: the range is the picture's height.
    t_jsurface *s = picture(60, 600, {{0, 0, 60, 200, 1, 0, 0}, {0, 200, 60, 200, 0, 1, 0},
                                      {0, 400, 60, 200, 0, 0, 1}});
    for (const std::string &m : picture_messages(s))
        send(x, m);
    jgraphics_surface_destroy(s);
    host_run_pending(0);
    for (int i = 0; i < 3; i++)
        page(x);
    EXPECT_EQ(column(x), (std::vector<Px>{BLUE, BLUE, BLUE}));

    void *plain = glide("@patching_rect 0 200 100 200");
    sendrun(plain, "read bands.png");
    std::string file = scratch + "/glide.json";
    ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);
    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    EXPECT_FALSE(patcher_getdirty(loaded));
    t_object *view = host_patcher_view((t_object *)loaded, 0);
    host_view_set_locked(view, 1);
    void *back = patcher_getbox(loaded, 0);
    // The host keeps no box rectangles in patch files: the box gets its size again.
    sendrun(back, "patching_rect 0 0 100 200");
    EXPECT_EQ(column(back, view), (std::vector<Px>{RED, RED, RED}));
    for (int i = 0; i < 3; i++)
        page(back, view);
    EXPECT_EQ(column(back, view), (std::vector<Px>{BLUE, BLUE, BLUE}));
    void *other = patcher_getbox(loaded, 1);
    sendrun(other, "patching_rect 0 200 100 200");
    EXPECT_EQ(column(other, view), (std::vector<Px>{CLEAR, WHITE, WHITE})); // saved without embed
    EXPECT_EQ(console_lines(), V{});
    patcher_free(loaded);
}
