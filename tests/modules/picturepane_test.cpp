// The picture pane module in a small box of the test's own: when the owner hears of a picture shown, when the
// picture's layer is drawn again and when it is reused, the background following frame and transparency, the
// highlight and frame beside a bar of any width at any alpha, and the pictures it owns.
#include <string>
#include <vector>

#include "../objects/panetest.h"
#include "kvo.picturepane.h"

namespace {

struct t_testpane {
    t_picturepane pane;
    long shown;        // calls of the owner's hook
    long shown_height; // the height it saw last
};

t_class *testpane_class;

void testpane_shown(t_picturepane *pane)
{
    t_testpane *x = (t_testpane *)pane;
    x->shown++;
    x->shown_height = picturepane_height(pane);
}

void testpane_doread(t_testpane *x) { picturepane_doread(&x->pane, nullptr, 0); }

void *testpane_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_testpane *x = (t_testpane *)object_alloc(testpane_class);
    picturepane_init(&x->pane, (method)testpane_doread);
    x->pane.shown = testpane_shown;
    picturepane_box(&x->pane, ac, av);
    picturepane_restore(&x->pane, d);
    return x;
}

void testpane_free(t_testpane *x) { picturepane_free(&x->pane); }

// The picture at the top left, at its own size.
void testpane_draw(t_picturepane *x, t_object *view, t_jgraphics *g, const t_rect *box)
{
    double w = (double)jgraphics_image_surface_get_width(x->surface);
    double h = (double)jgraphics_image_surface_get_height(x->surface);
    jgraphics_image_surface_draw(g, x->surface, t_rect{0, 0, w, h}, t_rect{0, 0, w, h});
}

// A bar of 10 pixels at the right, and the frame at half strength.
void testpane_paint(t_testpane *x, t_object *view)
{
    static const t_jrgba grey = {0.5, 0.5, 0.5, 1};
    t_rect box;
    jbox_get_rect_for_view(&x->pane.j_box.b_ob, view, &box);
    picturepane_paint_background(&x->pane, view, &box, &grey);
    picturepane_paint_foreground(&x->pane, view, &box, testpane_draw);
    picturepane_paint_front(&x->pane, view, &box, 10, 0.5);
}

void testpane_mousedown(t_testpane *x, t_object *view, t_pt pt, long m) { picturepane_press(&x->pane); }

void define_class()
{
    if (testpane_class)
        return;
    t_class *c = class_new("test.picturepane", (method)testpane_new, (method)testpane_free, sizeof(t_testpane),
                           nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)testpane_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)testpane_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)picturepane_notify, "notify", A_CANT, 0);
    picturepane_addmethods(c);
    class_addmethod(c, (method)picturepane_surfacedone, "surfacedone", 0);
    picturepane_addattrs(c, (method)picturepane_frame, (method)picturepane_framecolor);
    class_register(gensym("box"), c);
    testpane_class = c;
}

class PicturepaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        define_class();
        // 8 by 50 red and 8 by 30 blue pictures.
        t_jsurface *s = picture(8, 50, {{0, 0, 8, 50, 1, 0, 0}});
        write_png("tall.png", s);
        jgraphics_surface_destroy(s);
        s = picture(8, 30, {{0, 0, 8, 30, 0, 0, 1}});
        write_png("short.png", s);
        jgraphics_surface_destroy(s);
        write_text("nothing.txt", "text");
    }

    t_testpane *pane(const std::string &saved = "@patching_rect 0 0 40 60")
    {
        return (t_testpane *)box("test.picturepane", saved);
    }

    Px at(t_testpane *x, long px, long py) { return probe(x, {{px, py}})[0]; }
};

} // namespace

TEST_F(PicturepaneTest, TheOwnerHearsOfEveryPictureShown)
{
    t_testpane *x = pane();
    struct {
        const char *msg;
        long shown, height;
    } steps[] = {
        {"read tall.png", 1, 50},
        {"read short.png", 2, 30},
        {"read missing.png", 2, 30}, // not found: the load ends before
        {"read", 2, 30},             // the dialog is cancelled
        {"clear", 2, 30},
        {"read nothing.txt", 2, 30}, // tried, but nothing to show: not heard
        {"read tall.png", 3, 50},
        {"read nothing.txt", 4, 50}, // tried while a picture is shown: heard with the old one
    };
    for (auto &s : steps) {
        sendrun(x, s.msg);
        EXPECT_EQ(x->shown, s.shown) << s.msg;
        EXPECT_EQ(x->shown_height, s.height) << s.msg;
    }
    // A picture received from the patch is heard too, and its height is the pane's.
    t_jsurface *s = picture(3, 7, {});
    for (const std::string &m : picture_messages(s))
        send(x, m);
    jgraphics_surface_destroy(s);
    host_run_pending(0);
    EXPECT_EQ(x->shown, 5);
    EXPECT_EQ(picturepane_height(&x->pane), 7);
}

TEST_F(PicturepaneTest, LayersAreDrawnAgainOnlyAfterAChange)
{
    t_testpane *x = pane();
    t_symbol *fg = gensym("foreground_layer"), *bg = gensym("background_layer");
    sendrun(x, "read tall.png");
    jgraphics_surface_destroy(host_paint_box((t_object *)x, pv));
    long fg_opened = host_layer_openings((t_object *)x, pv, fg), bg_opened = host_layer_openings((t_object *)x, pv, bg);
    struct {
        const char *msg;
        long fg, bg; // layers opened again
        Px pixel_4_10;
    } steps[] = {
        {"selectcolor 0 0 0 1", 0, 0, {255, 0, 0, 255}},
        {"read short.png", 1, 0, {0, 0, 255, 255}},
        {"frame 2", 0, 1, {0, 0, 255, 255}},
        {"transparent 1", 0, 1, {0, 0, 255, 255}},
        {"clear", 0, 0, {0, 0, 0, 0}}, // no picture: the layer is not painted at all
        {"read tall.png", 1, 0, {255, 0, 0, 255}},
    };
    for (auto &s : steps) {
        sendrun(x, s.msg);
        EXPECT_EQ(at(x, 4, 10), s.pixel_4_10) << s.msg;
        long f = host_layer_openings((t_object *)x, pv, fg), b = host_layer_openings((t_object *)x, pv, bg);
        EXPECT_EQ(f - fg_opened, s.fg) << s.msg;
        EXPECT_EQ(b - bg_opened, s.bg) << s.msg;
        fg_opened = f;
        bg_opened = b;
    }
}

TEST_F(PicturepaneTest, HighlightAndFrameLeaveTheBarAlone)
{
    t_testpane *x = pane("@patching_rect 0 0 40 60 @framecolor 1");
    host_view_set_locked(pv, 0);
    // The frame at alpha 0.5, half of its pixel: a quarter of black over the grey background at the right edge.
    EXPECT_EQ(at(x, 39, 30), (Px{96, 96, 96, 255}));
    EXPECT_EQ(at(x, 0, 30), (Px{0, 0, 0, 64}));
    host_view_set_locked(pv, 1);
    EXPECT_EQ(at(x, 0, 30), (Px{0, 0, 0, 0}));
    // Pressed: the highlight covers x 0 to 30, not the 10 pixels of the bar.
    sendrun(x, "selectcolor 1 1 1 1");
    host_mouse(pv, HOST_MOUSE_DOWN, 5, 5, 0);
    EXPECT_EQ(at(x, 29, 30), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(x, 30, 30), (Px{128, 128, 128, 255}));
}

// Another thread sets the frame, clears and asks for pictures while this thread runs the loads and paints: the
// picture, the frame and the request are swapped and read inside the region.
TEST_F(PicturepaneTest, FrameClearAndReadsFromAnotherThreadWhilePainting)
{
    t_testpane *x = pane();
    const auto round = [](int i) {
        std::vector<std::string> m = {"frame " + std::to_string(i % 3), "framecolor " + std::to_string(i % 4)};
        if (i % 10 == 0)
            m.push_back("read tall.png");
        if (i % 10 == 2)
            m.push_back("clear");
        if (i % 10 == 5)
            m.push_back("read short.png");
        return m;
    };
    while_sched_sends(x, 200, round, [&](long) {
        host_run_pending(0);
        jgraphics_surface_destroy(host_paint_box((t_object *)x, pv));
    });
    // Round 199 left frame 199 % 3 = 1 and colour 199 % 4 = 3; the last request, after the last clear, was the
    // 30-pixel picture.
    EXPECT_EQ(object_attr_getlong(x, gensym("frame")), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("framecolor")), 3);
    EXPECT_EQ(picturepane_height(&x->pane), 30);
    EXPECT_TRUE(console_lines().empty());
}
