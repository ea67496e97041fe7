// The text windows' shared rules: arguments taken in order when their type fits, the font and alignment
// messages with their texts, and the window made for a text area with its one box.
#include "testsupport.h"

#include "kvo.textwindow.h"
#include "kvo/hostview.h"

namespace {

using V = std::vector<std::string>;

class TextwindowTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        x = (t_object *)host_probe_new();
    }
    void TearDown() override
    {
        object_free(x);
        HostTest::TearDown();
    }
    t_object *x = nullptr;
};

} // namespace

TEST_F(TextwindowTest, ArgumentsAreTakenOnlyWhenTheirTypeFits)
{
    std::vector<t_atom> a = parse("Title 7 Times 12.5 rest");
    long ac = (long)a.size();
    t_atom *av = a.data();
    EXPECT_EQ(textwindow_arg_long(&ac, &av, 40), 40); // a symbol is next: the default, nothing taken
    EXPECT_EQ(std::string(textwindow_arg_sym(&ac, &av, gensym("d"))->s_name), "Title");
    EXPECT_EQ(std::string(textwindow_arg_sym(&ac, &av, gensym("d"))->s_name), "d");
    EXPECT_EQ(textwindow_arg_long(&ac, &av, 40), 7);
    EXPECT_EQ(std::string(textwindow_arg_font(&ac, &av, gensym("Arial"))->s_name), "Times");
    EXPECT_EQ(textwindow_arg_size(x, &ac, &av), 12.5);
    EXPECT_EQ(textwindow_arg_size(x, &ac, &av), 9); // a symbol is no size: the default, without a word
    EXPECT_EQ(ac, 1);
    EXPECT_TRUE(console_lines().empty());

    struct Case {
        std::string args;
        std::string font;
        double size;
        bool posted;
    } cases[] = {
        {"4 10", "Courier", 10, false}, {"-1 10", "Arial", 10, false}, {"99 10", "", 10, false},
        {"Geneva 1", "Geneva", 1, false}, {"Geneva 0", "Geneva", 9, true}, {"Geneva -2", "Geneva", 9, true},
        {"Geneva 0.99", "Geneva", 9, true}, {"Geneva 1.01", "Geneva", 1.01, false}, {"", "Arial", 9, false},
    };
    for (const Case &c : cases) {
        host_console_clear();
        std::vector<t_atom> b = parse(c.args);
        long n = (long)b.size();
        t_atom *p = b.data();
        EXPECT_EQ(std::string(textwindow_arg_font(&n, &p, gensym("Arial"))->s_name), c.font) << c.args;
        EXPECT_EQ(textwindow_arg_size(x, &n, &p), c.size) << c.args;
        EXPECT_EQ(console_lines(), c.posted ? V{"error host.probe: size should be > 0.; using 9. instead"} : V{})
            << c.args;
    }
}

TEST_F(TextwindowTest, FontAndAlignmentMessages)
{
    struct Case {
        std::string args;
        std::string font;
        double size;
        long bynumber;
        V console;
    } cases[] = {
        {"Times", "Times", 9, 0, {}},
        {"Times 14", "Times", 14, 0, {}},
        {"0 0", "Arial", 0, 1, {}},
        {"-1 12", "Verdana", 12, 0, {"error host.probe: typefaceid must be positive"}},
        {"12.5", "Verdana", 12.5, 0, {"error host.probe: invalid first argument for textfont message"}},
        {"", "Verdana", 9, 0, {"error host.probe: invalid first argument for textfont message"}},
        {"Times Bold", "Times", 9, 0, {"error host.probe: invalid second argument for textfont message"}},
    };
    for (const Case &c : cases) {
        host_console_clear();
        std::vector<t_atom> a = parse(c.args);
        t_symbol *font = gensym("Verdana");
        double size = 9;
        EXPECT_EQ(textwindow_textfont(x, (long)a.size(), a.data(), &font, &size), c.bynumber) << c.args;
        EXPECT_EQ(std::string(font->s_name), c.font) << c.args;
        EXPECT_EQ(size, c.size) << c.args;
        EXPECT_EQ(console_lines(), c.console) << c.args;
    }

    host_console_clear();
    double size = 9;
    textwindow_textsize(x, 0, &size);
    textwindow_textsize(x, 3.5, &size);
    EXPECT_EQ(size, 3.5);
    EXPECT_EQ(console_lines(), V{"error host.probe: size should be > 0.; keeping 9.000000 instead"});

    host_console_clear();
    EXPECT_EQ(textwindow_textalign(x, gensym("left")), 1);
    EXPECT_EQ(textwindow_textalign(x, gensym("right")), 2);
    EXPECT_EQ(textwindow_textalign(x, gensym("center")), 4);
    EXPECT_EQ(textwindow_textalign(x, gensym("%s%s")), 1);
    EXPECT_EQ(console_lines(), V{"error host.probe: align %s%s unknown, using left instead"});
    EXPECT_EQ(textwindow_justification(1), JGRAPHICS_TEXT_JUSTIFICATION_LEFT);
    EXPECT_EQ(textwindow_justification(2), JGRAPHICS_TEXT_JUSTIFICATION_RIGHT);
    EXPECT_EQ(textwindow_justification(4), JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED);
}

namespace {

// What the shared handlers asked an owner of the test's style to show.
std::vector<std::string> *shown;

void record_change(t_textwindow_owner *x, t_textwindow_change what, long attribute)
{
    const char *names[] = {"font", "foreground", "background"};
    shown->push_back(std::string(names[what]) + (attribute ? " by attribute" : ""));
}

} // namespace

TEST_F(TextwindowTest, SharedFontAndColourHandlersFollowTheOwnersStyle)
{
    // A divisor of 100 tells the style's divisor from the 255 and 256 of the two owners.
    const t_textwindow_style style = {"test", 100., "test.paintbox", 0, nullptr, {}, nullptr, record_change, nullptr,
                                      nullptr};
    std::vector<std::string> changes;
    shown = &changes;
    t_textwindow_owner o{};
    o.w.style = &style;
    o.w.fontname = gensym("Arial");
    o.w.fontsize = 10;
    textwindow_owner_frgb(&o, 50, 25, 100);
    EXPECT_DOUBLE_EQ(o.w.fgcolor.red, 0.5);
    EXPECT_DOUBLE_EQ(o.w.fgcolor.green, 0.25);
    EXPECT_DOUBLE_EQ(o.w.fgcolor.blue, 1);
    textwindow_owner_brgb(&o, 1, 2, 3);
    EXPECT_DOUBLE_EQ(o.w.bgcolor.blue, 0.03);
    textwindow_owner_textface(&o, 1);
    EXPECT_EQ(o.w.face, 1);
    EXPECT_TRUE(o.w.font);
    textwindow_owner_textalign(&o, gensym("right"));
    EXPECT_EQ(o.w.align, 2);
    EXPECT_EQ(changes, (V{"foreground", "background", "font", "font"}));
    jfont_destroy(o.w.font);
}

TEST_F(TextwindowTest, AWindowIsMadeForATextAreaWithOneBox)
{
    ASSERT_EQ(host_load_class(gensym("test.paintbox")), 0);
    t_rect area = {30, 40, 200, 100};
    t_object *box = nullptr;
    t_object *w = textwindow_new(x, gensym("test.paintbox"), &area, gensym("T"), 1, 0, &box);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(box, nullptr);
    t_host_window s;
    ASSERT_EQ(host_window_get(w, &s), 0);
    EXPECT_EQ(s.rect.x, 30);
    EXPECT_EQ(s.rect.y, 40);
    EXPECT_EQ(s.rect.width, 220);
    EXPECT_EQ(s.rect.height, 100);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(s.hscroll, 0);
    EXPECT_EQ(s.vscroll, 1);
    EXPECT_EQ(s.toolbar, 0);
    EXPECT_EQ(s.noedit, 1);
    EXPECT_EQ(((t_jbox *)box)->b_ignoreclick, 1);
    EXPECT_EQ(host_window_of(x), w);

    // Attached, the box takes the area's size at the window's top left, and the owner hears the view.
    t_object *view = nullptr;
    t_rect r;
    jbox_set_rect_for_view(box, jpatcher_get_firstview(w), &area);
    textwindow_attach(x, w, box, &area, &view);
    EXPECT_EQ(view, jpatcher_get_firstview(w));
    jbox_get_rect_for_view(box, view, &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(host_window_of(x), w);

    // Resized by the user, the box follows the window less the scroll bar's room, and so does the area.
    host_window_resize(w, 420, 300);
    EXPECT_EQ(textwindow_notify(&w, &box, view, &area, gensym("attr_modified"), view,
                                class_attr_get(((t_object *)view)->o_class, gensym("rect"))),
              1);
    jbox_get_rect_for_view(box, view, &r);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 300);
    EXPECT_EQ(area.x, 30);
    EXPECT_EQ(area.y, 40);
    EXPECT_EQ(area.width, 400);
    EXPECT_EQ(area.height, 300);
    EXPECT_EQ(textwindow_resized(box, view, &area), 0); // already the window's size

    // "free" from the window forgets the window and its box.
    t_object *patcher = w;
    EXPECT_EQ(textwindow_notify(&patcher, &box, view, &area, gensym("free"), w, nullptr), 0);
    EXPECT_EQ(patcher, nullptr);
    EXPECT_EQ(box, nullptr);
    object_free(w);
    host_run_pending(0);

    // A class that makes no box leaves no window.
    box = x;
    EXPECT_EQ(textwindow_new(x, gensym("no.such.class"), &area, gensym("T"), 0, 1, &box), nullptr);
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(host_window_of(x), nullptr);
}

TEST_F(TextwindowTest, ABoxGrowsToTheTextAsFarAsTheHostLetsIt)
{
    ASSERT_EQ(host_load_class(gensym("test.paintbox")), 0);
    t_rect area = {0, 0, 200, 100};
    t_object *box = nullptr;
    t_object *w = textwindow_new(x, gensym("test.paintbox"), &area, gensym("T"), 0, 0, &box);
    ASSERT_NE(w, nullptr);
    t_object *view = jpatcher_get_firstview(w);
    t_rect r;
    jbox_get_rect_for_view(box, view, &r);
    EXPECT_EQ(textwindow_box_grow(box, view, &r, 500.5), 1);
    EXPECT_EQ(r.height, 500.5);
    // A box is at most 2^21 pixels high: the host holds it there, and growing it again changes nothing, so the
    // paint that asked does not ask for another paint.
    EXPECT_EQ(textwindow_box_grow(box, view, &r, 3e6), 1);
    EXPECT_EQ(r.height, 2097152);
    EXPECT_EQ(textwindow_box_grow(box, view, &r, 3e6), 0);
    EXPECT_EQ(r.height, 2097152);
    jbox_get_rect_for_view(box, view, &r);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 2097152);
    object_free(w);
    host_run_pending(0);
}
