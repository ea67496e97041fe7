// The vertical scroll bar in a small box of the test's own that embeds it the way the score and the panes do:
// the box paints a content layer, then the bar; presses and drags inside the bar go to it, releases and moves
// always. Geometry, painting (pixel probes), presses on arrows and track, thumb drags, hover, the held-button
// repetition drained by hand, clamping, and separate state per kind of view.
#include <cmath>
#include <string>
#include <vector>

#include "kvo/hostview.h"
#include "kvo.jscrollbar.h"
#include "testsupport.h"

namespace {

struct t_scrollbox {
    t_jbox box;
    t_jscrollbar *bar;
    char forward_release; // 0: the box keeps releases to itself, as an owner may route them elsewhere
};

t_class *scrollbox_class;

t_symbol *content() { return gensym("test_content_layer"); }

void *scrollbox_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_scrollbox *x = (t_scrollbox *)object_alloc(scrollbox_class);
    jbox_new(&x->box, 0, ac, av);
    x->box.b_firstin = (t_object *)x;
    t_rect patching, presentation;
    jbox_get_rect_for_sym((t_object *)x, gensym("patching_rect"), &patching);
    jbox_get_rect_for_sym((t_object *)x, gensym("presentation_rect"), &presentation);
    x->bar = jscrollbar_new((t_object *)x, &patching, &presentation);
    jscrollbar_setcontentlayername(x->bar, content());
    x->forward_release = 1;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void scrollbox_free(t_scrollbox *x)
{
    jbox_free(&x->box);
    jscrollbar_free(x->bar);
}

void scrollbox_paint(t_scrollbox *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    if (t_jgraphics *g = jbox_start_layer((t_object *)x, view, content(), r.width, r.height)) {
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_rectangle(g, 0, 0, r.width, r.height);
        jgraphics_fill(g);
        jbox_end_layer((t_object *)x, view, content());
    }
    jbox_paint_layer((t_object *)x, view, content(), 0, 0);
    jscrollbar_paint(x->bar, view);
}

void scrollbox_mousedown(t_scrollbox *x, t_object *view, t_pt pt, long m)
{
    if (jscrollbar_isInScrollbar(x->bar, view, pt.x, pt.y))
        jscrollbar_mousedown(x->bar, view, m, pt.x, pt.y);
}

void scrollbox_mousedrag(t_scrollbox *x, t_object *view, t_pt pt, long m)
{
    if (jscrollbar_isInScrollbar(x->bar, view, pt.x, pt.y))
        jscrollbar_mousedrag(x->bar, view, m, pt.x, pt.y);
}

void scrollbox_mouseup(t_scrollbox *x, t_object *view, t_pt pt, long m)
{
    if (x->forward_release)
        jscrollbar_mouseup(x->bar, view, m, pt.x, pt.y);
}

void scrollbox_mousemove(t_scrollbox *x, t_object *view, t_pt pt, long m)
{
    jscrollbar_mousemove(x->bar, view, m, pt.x, pt.y);
}

t_max_err scrollbox_notify(t_scrollbox *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified") && sender == x) {
        t_symbol *name = attr_getname(data);
        if (name == gensym("patching_rect") || name == gensym("presentation_rect"))
            jscrollbar_update_trect(x->bar, name);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

void define_class()
{
    if (scrollbox_class)
        return;
    t_class *c = class_new("test.scrollbox", (method)scrollbox_new, (method)scrollbox_free, sizeof(t_scrollbox),
                           nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)scrollbox_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)scrollbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)scrollbox_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)scrollbox_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)scrollbox_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)scrollbox_mousemove, "mousemove", A_CANT, 0);
    class_register(gensym("box"), c);
    scrollbox_class = c;
}

const char *const layer_names[] = {"jscrollbar_background_layer", "jscrollbar_slider_layer",
                                   "jscrollbar_thumbfill_layer",  "jscrollbar_thumbframe_layer",
                                   "jscrollbar_arrowup_layer",    "jscrollbar_arrowdown_layer"};

// The part colour (0.733, 0.733, 0.869) at alpha 0.75 over the white background.
const t_jrgba part_on_white = {0.733 * 0.75 + 0.25, 0.733 * 0.75 + 0.25, 0.869 * 0.75 + 0.25, 1};
const t_jrgba white = {1, 1, 1, 1};

// Patching view: box 100 by 200 at (10, 20); presentation view: 60 by 120 at (30, 40).
const char *const two_views = "@patching_rect 10 20 100 200 @presentation 1 @presentation_rect 30 40 60 120";

class ScrollbarTest : public HostTest {
protected:
    std::vector<void *> made;
    t_object *patcher = nullptr;
    t_object *pv = nullptr;
    t_object *sv = nullptr;

    void SetUp() override
    {
        HostTest::SetUp();
        define_class();
        patcher = host_patcher_default();
        pv = host_patcher_view(patcher, 0);
        sv = host_patcher_view(patcher, 1);
        host_view_set_locked(pv, 0);
        host_view_set_locked(sv, 0);
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        next_frame();
        HostTest::TearDown();
    }

    t_scrollbox *box(const std::string &saved = two_views)
    {
        std::vector<t_atom> a = parse(saved);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        t_scrollbox *x = (t_scrollbox *)object_new_typed(gensym("box"), gensym("test.scrollbox"), 1, &arg);
        object_free(d);
        if (x)
            made.push_back(x);
        next_frame();
        return x;
    }

    t_rect rect(t_scrollbox *x, t_object *view)
    {
        t_rect r;
        jbox_get_rect_for_view((t_object *)x, view, &r);
        return r;
    }

    // A mouse event at a point of the box (box coordinates) in a view.
    void mouse(t_scrollbox *x, t_object *view, int kind, double bx, double by)
    {
        t_rect r = rect(x, view);
        host_mouse(view, kind, r.x + bx, r.y + by, 0);
    }

    void click(t_scrollbox *x, t_object *view, double bx, double by)
    {
        mouse(x, view, HOST_MOUSE_DOWN, bx, by);
        mouse(x, view, HOST_MOUSE_UP, bx, by);
        next_frame();
    }

    // Content height and a position in one view, painted so the bar's parts are where they show.
    void setup(t_scrollbox *x, double maximum, t_object *view, double position)
    {
        jscrollbar_setmax(x->bar, maximum);
        jscrollbar_setcurval(x->bar, view, position);
        next_frame();
    }

    t_jrgba probe(t_scrollbox *x, t_object *view, long px, long py)
    {
        t_jsurface *s = host_paint_box((t_object *)x, view);
        t_jrgba c;
        jgraphics_image_surface_get_pixel(s, px, py, &c);
        jgraphics_surface_destroy(s);
        return c;
    }

    long openings(t_scrollbox *x, t_object *view, const char *name)
    {
        return host_layer_openings((t_object *)x, view, gensym(name));
    }
};

std::string rect_text(t_rect r)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return buf;
}

::testing::AssertionResult same_colour(const t_jrgba &got, const t_jrgba &want)
{
    const double tol = 0.01;
    if (std::fabs(got.red - want.red) < tol && std::fabs(got.green - want.green) < tol &&
        std::fabs(got.blue - want.blue) < tol && std::fabs(got.alpha - want.alpha) < tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.red << " " << got.green << " " << got.blue << " "
                                         << got.alpha << ", want " << want.red << " " << want.green << " "
                                         << want.blue << " " << want.alpha;
}

} // namespace

TEST_F(ScrollbarTest, BarFollowsTheBoxInEachView)
{
    t_scrollbox *x = box();
    // Box coordinates, whatever the box's place in the patcher.
    EXPECT_EQ(rect_text(x->bar->patching.bar), "82 0 18 200");
    EXPECT_EQ(rect_text(x->bar->presentation.bar), "42 0 18 120");
    EXPECT_EQ(jscrollbar_scrollheight(x->bar, pv), 200);
    EXPECT_EQ(jscrollbar_scrollheight(x->bar, sv), 120);
    EXPECT_EQ(jscrollbar_scrollwidth(x->bar, sv), 18);
    EXPECT_EQ(jscrollbar_scrollheight(x->bar, nullptr), 200);

    // A new presentation rectangle moves only the presentation bar and repaints all six layers there.
    std::vector<long> before;
    for (const char *n : layer_names)
        before.push_back(openings(x, sv, n));
    t_rect r = {30, 40, 80, 150};
    jbox_set_rect_for_sym((t_object *)x, gensym("presentation_rect"), &r);
    jscrollbar_setmax(x->bar, 1000);
    next_frame();
    EXPECT_EQ(rect_text(x->bar->presentation.bar), "62 0 18 150");
    EXPECT_EQ(rect_text(x->bar->patching.bar), "82 0 18 200");
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(openings(x, sv, layer_names[i]), before[i] + 1) << layer_names[i];
    EXPECT_EQ(jscrollbar_scrollheight(x->bar, sv), 150);
}

TEST_F(ScrollbarTest, ThumbPlacedByContentHeightAndPosition)
{
    // Track: bar height - 42; thumb length: track × bar height / content height, at least 15; the thumb's top
    // lies 21 + position × (track - length) / (content height - bar height) below the bar's top. A thumb
    // longer than the scroll range (or nothing to scroll) leaves only the background.
    struct Case {
        bool presentation;
        double maximum, position;
        double top, length; // length 0: background only
    } cases[] = {
        {false, 1000, 400, 84.2, 31.6},
        {false, 1000, 0, 21, 31.6},
        {false, 1000, 800, 147.4, 31.6},
        {false, 4000, 1900, 92.5, 15},
        {false, 400, 100, 60.5, 79},
        {false, 250, 0, 0, 0},
        {false, 50, 0, 0, 0},
        {false, 200, 0, 0, 0},
        {true, 1000, 440, 52.5, 15},
        {true, 300, 90, 44.4, 31.2},
        {true, 130, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.presentation ? "presentation " : "patching ") + std::to_string(c.maximum) +
                           " at " + std::to_string(c.position);
        t_scrollbox *x = box();
        t_object *view = c.presentation ? sv : pv;
        t_jscrollbar_view *v = c.presentation ? &x->bar->presentation : &x->bar->patching;
        setup(x, c.maximum, view, c.position);
        t_rect b = v->bar;
        const double tx = b.x + 3;
        if (c.length == 0) {
            EXPECT_EQ(rect_text(v->thumb), "0 0 0 0") << what;
            EXPECT_EQ(rect_text(v->arrowup), "0 0 0 0") << what;
            // The triangle of the upper arrow is not there; the bar's background is.
            EXPECT_TRUE(same_colour(probe(x, view, (long)tx + 6, 12), white)) << what;
            object_free(x);
            made.pop_back();
            continue;
        }
        EXPECT_NEAR(v->thumb.y, c.top, 1e-9) << what;
        EXPECT_NEAR(v->thumb.height, c.length, 1e-9) << what;
        EXPECT_EQ(v->thumb.x, tx) << what;
        EXPECT_EQ(v->thumb.width, 12) << what;
        EXPECT_EQ(rect_text(v->track), rect_text(t_rect{tx, 21, 12, b.height - 42})) << what;
        EXPECT_EQ(rect_text(v->arrowup), rect_text(t_rect{tx - 0.5, 5.8, 13, 9.4})) << what;
        EXPECT_NEAR(v->arrowdown.y, b.height - 42 + 26.8, 1e-9) << what;
        // Pixels: the thumb's fill two rows inside its top, white two rows above it, the upper arrow's fill.
        const long col = (long)tx + 1, top = (long)std::floor(c.top);
        EXPECT_TRUE(same_colour(probe(x, view, col, top + 2), part_on_white)) << what;
        EXPECT_TRUE(same_colour(probe(x, view, col, top - 2), white)) << what;
        EXPECT_TRUE(same_colour(probe(x, view, (long)tx + 6, 12), part_on_white)) << what;
        object_free(x);
        made.pop_back();
    }
}

TEST_F(ScrollbarTest, PositionsAreClampedAndKeptPerView)
{
    t_scrollbox *x = box();
    jscrollbar_setmax(x->bar, 1000);
    struct Case {
        t_object *view;
        double set, patching, presentation;
    } cases[] = {
        {nullptr, 5000, 800, 0}, // no view: the patching one
        {nullptr, -3, 0, 0},
        {pv, 350.5, 350.5, 0},
        {sv, 5000, 350.5, 880}, // 1000 less the presentation height 120
        {sv, 20, 350.5, 20},
    };
    for (const Case &c : cases) {
        jscrollbar_setcurval(x->bar, c.view, c.set);
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), c.patching) << c.set;
        EXPECT_EQ(jscrollbar_curval(x->bar, nullptr), c.patching) << c.set;
        EXPECT_EQ(jscrollbar_curval(x->bar, sv), c.presentation) << c.set;
    }
    // Content shorter than the box: any position is the top.
    jscrollbar_setmax(x->bar, 150);
    for (double p : {40.0, 1.0, -1.0}) {
        jscrollbar_setcurval(x->bar, pv, p);
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), 0) << p;
    }
}

TEST_F(ScrollbarTest, PressesOnArrowsAndTrack)
{
    struct Case {
        const char *what;
        bool presentation;
        double start, px, py, end;
    } cases[] = {
        // Patching: 200 high, content 1000, range 800.
        {"lower arrow", false, 10, 91, 190, 11},
        {"lower arrow at the end", false, 800, 91, 190, 800},
        {"upper arrow", false, 10, 91, 10, 9},
        {"upper arrow at the top", false, 0, 91, 10, 0},
        {"upper arrow half a pixel down", false, 0.5, 91, 10, 0},
        {"track below the thumb", false, 0, 91, 150, 200},
        {"track below the thumb near the end", false, 700, 91, 170, 800},
        {"track above the thumb", false, 50, 91, 25, 0},
        {"track above the thumb far down", false, 700, 91, 40, 500},
        {"thumb", false, 400, 91, 100, 400},
        {"bar beside the track", false, 400, 83, 100, 400},
        // Presentation: 120 high, content 1000, range 880.
        {"lower arrow", true, 5, 51, 110, 6},
        {"upper arrow", true, 5, 51, 10, 4},
        {"track below the thumb", true, 0, 51, 90, 120},
        {"track above the thumb", true, 880, 51, 30, 760},
    };
    for (const Case &c : cases) {
        t_scrollbox *x = box();
        t_object *view = c.presentation ? sv : pv, *other = c.presentation ? pv : sv;
        setup(x, 1000, view, c.start);
        jscrollbar_setcurval(x->bar, other, 7);
        next_frame();
        long content_before = openings(x, view, "test_content_layer");
        click(x, view, c.px, c.py);
        std::string what = std::string(c.presentation ? "presentation " : "patching ") + c.what;
        EXPECT_EQ(jscrollbar_curval(x->bar, view), c.end) << what;
        EXPECT_EQ(jscrollbar_curval(x->bar, other), 7) << what;
        // The owner's content shows the new position: its layer was drawn again.
        EXPECT_EQ(openings(x, view, "test_content_layer"), content_before + 1) << what;
        EXPECT_EQ(host_pending_count(), 0) << what;
        object_free(x);
        made.pop_back();
    }
}

TEST_F(ScrollbarTest, ThumbDrags)
{
    struct Case {
        const char *what;
        double start, press;
        std::vector<double> drags;
        double end;
    } cases[] = {
        {"ten pixels down in small moves", 400, 100, {102, 104, 107, 110}, 410},
        {"down and back up", 400, 100, {110, 90}, 390},
        {"a step above the top is dropped", 3, 30, {20, 22}, 5},
        {"past the end stops at the end", 795, 150, {170}, 800},
        {"no drag without a press on the thumb", 400, 150, {160, 170}, 600},
    };
    for (const Case &c : cases) {
        t_scrollbox *x = box();
        setup(x, 1000, pv, c.start);
        mouse(x, pv, HOST_MOUSE_DOWN, 91, c.press);
        for (double y : c.drags)
            mouse(x, pv, HOST_MOUSE_DRAG, 91, y);
        // the drag itself keeps the position in range: read before a repaint could clamp it again
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), c.end) << c.what << ", right after the drags";
        mouse(x, pv, HOST_MOUSE_UP, 91, c.drags.back());
        next_frame();
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), c.end) << c.what;
        EXPECT_EQ(jscrollbar_curval(x->bar, sv), 0) << c.what;
        object_free(x);
        made.pop_back();
    }
}

TEST_F(ScrollbarTest, HoverRecoloursThePartsOnce)
{
    t_scrollbox *x = box();
    setup(x, 1000, pv, 400);
    const t_jrgba *pal = x->bar->palette;
    t_jscrollbar_view *v = &x->bar->patching;
    auto count = [&](const char *name) { return openings(x, pv, name); };
    struct Step {
        const char *what;
        double px, py;
        int part;
        const t_jrgba *up, *down, *groove, *frame, *thumb;
        long repaint; // openings of the five layers this step adds
    } steps[] = {
        {"upper arrow", 91, 10, 0, &pal[JSCROLLBAR_ARROW_HOVER], &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_GROOVE],
         &pal[JSCROLLBAR_OUTLINE], &pal[JSCROLLBAR_PART], 1},
        {"groove", 91, 150, 3, &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_GROOVE_HOVER],
         &pal[JSCROLLBAR_THUMBFRAME_HOVER], &pal[JSCROLLBAR_THUMB_HOVER], 1},
        {"elsewhere in the bar", 84, 60, 3, &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_GROOVE_HOVER],
         &pal[JSCROLLBAR_THUMBFRAME_HOVER], &pal[JSCROLLBAR_THUMB_HOVER], 0},
        {"lower arrow", 91, 190, 1, &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_ARROW_HOVER], &pal[JSCROLLBAR_GROOVE],
         &pal[JSCROLLBAR_OUTLINE], &pal[JSCROLLBAR_PART], 1},
        {"content beside the bar", 40, 100, -1, &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_PART], &pal[JSCROLLBAR_GROOVE],
         &pal[JSCROLLBAR_OUTLINE], &pal[JSCROLLBAR_PART], 1},
    };
    for (const Step &s : steps) {
        long background = count(layer_names[0]);
        std::vector<long> before;
        for (int i = 1; i < 6; i++)
            before.push_back(count(layer_names[i]));
        mouse(x, pv, HOST_MOUSE_MOVE, s.px, s.py);
        next_frame();
        EXPECT_EQ(v->hovered, s.part) << s.what;
        EXPECT_TRUE(same_colour(v->arrowup_colour, *s.up)) << s.what;
        EXPECT_TRUE(same_colour(v->arrowdown_colour, *s.down)) << s.what;
        EXPECT_TRUE(same_colour(v->groove_colour, *s.groove)) << s.what;
        EXPECT_TRUE(same_colour(v->thumbframe_colour, *s.frame)) << s.what;
        EXPECT_TRUE(same_colour(v->thumb_colour, *s.thumb)) << s.what;
        EXPECT_EQ(count(layer_names[0]), background) << s.what;
        for (int i = 1; i < 6; i++)
            EXPECT_EQ(count(layer_names[i]), before[i - 1] + s.repaint) << s.what << " " << layer_names[i];
        if (s.part == 3) { // the opaque hover colour of the thumb, two rows inside its top at 84.2
            EXPECT_TRUE(same_colour(probe(x, pv, 86, 86), pal[JSCROLLBAR_THUMB_HOVER])) << s.what;
        }
    }
    // The presentation view was never hovered.
    EXPECT_EQ(x->bar->presentation.hovered, -1);
}

TEST_F(ScrollbarTest, HeldPressRepeatsUntilTheRelease)
{
    t_scrollbox *x = box();
    setup(x, 1000, pv, 797);
    mouse(x, pv, HOST_MOUSE_DOWN, 91, 190);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 798);
    // The first repetition comes with the next pass of the queue, then one a tick of the virtual clock, up to the
    // end of the range, and there it stays.
    host_run_pending(0);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 799);
    host_run_pending(0);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 799);
    for (int i = 0; i < 3; i++) {
        next_frame();
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), 800);
    }
    // Released far outside the box: the release still reaches the box that had the press, and the bar.
    host_mouse(pv, HOST_MOUSE_UP, 900, 900, 0);
    next_frame();
    EXPECT_EQ(host_pending_count(), 0);
    EXPECT_EQ(x->bar->held, 0);

    // Paging repeats too, until the thumb reaches the press.
    setup(x, 1000, pv, 0);
    mouse(x, pv, HOST_MOUSE_DOWN, 91, 170);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 200);
    host_run_pending(0);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 400);
    next_frame();
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 600);
    host_clock_advance(500);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 800);
    mouse(x, pv, HOST_MOUSE_UP, 91, 170);
    next_frame();
    EXPECT_EQ(host_pending_count(), 0);

    // Upwards in the presentation view.
    setup(x, 1000, sv, 3);
    mouse(x, sv, HOST_MOUSE_DOWN, 51, 10);
    host_run_pending(0);
    EXPECT_EQ(jscrollbar_curval(x->bar, sv), 1);
    for (int i = 0; i < 2; i++) {
        next_frame();
        EXPECT_EQ(jscrollbar_curval(x->bar, sv), 0);
    }
    mouse(x, sv, HOST_MOUSE_UP, 0, 0);
    next_frame();
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 800);
}

TEST_F(ScrollbarTest, RepetitionStopsWhenTheButtonIsUpEvenIfTheBarMissesTheRelease)
{
    t_scrollbox *x = box();
    x->forward_release = 0;
    setup(x, 1000, pv, 100);
    mouse(x, pv, HOST_MOUSE_DOWN, 91, 190);
    host_run_pending(0);
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 102);
    mouse(x, pv, HOST_MOUSE_UP, 91, 190);
    next_frame();
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 102);
    EXPECT_EQ(host_pending_count(), 0);
    EXPECT_EQ(x->bar->held, 0);
}

TEST_F(ScrollbarTest, PositionStaysInsideShrinkingContent)
{
    t_scrollbox *x = box();
    jscrollbar_setmax(x->bar, 1000);
    jscrollbar_setcurval(x->bar, pv, 800);
    jscrollbar_setcurval(x->bar, sv, 880);
    next_frame();
    struct Case {
        double maximum, patching, presentation;
    } cases[] = {{500, 300, 380}, {2000, 300, 380}, {150, 0, 30}, {100, 0, 0}};
    for (const Case &c : cases) {
        long content = openings(x, pv, "test_content_layer");
        jscrollbar_setmax(x->bar, c.maximum);
        next_frame();
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), c.patching) << c.maximum;
        EXPECT_EQ(jscrollbar_curval(x->bar, sv), c.presentation) << c.maximum;
        // The content follows a position that had to move.
        if (c.maximum != 2000) {
            EXPECT_GT(openings(x, pv, "test_content_layer"), content) << c.maximum;
        }
    }
    // A taller box shows more of the content: a position past the new range comes back inside it.
    jscrollbar_setmax(x->bar, 1000);
    jscrollbar_setcurval(x->bar, pv, 800);
    next_frame();
    t_rect r = {10, 20, 100, 400};
    jbox_set_rect_for_sym((t_object *)x, gensym("patching_rect"), &r);
    next_frame();
    EXPECT_EQ(jscrollbar_curval(x->bar, pv), 600);
    EXPECT_NEAR(x->bar->patching.thumb.y + x->bar->patching.thumb.height, 400 - 21, 1e-9);
}

// The position and the hit areas follow a new content height or box size at once, not at the next paint: read
// straight after the change, with nothing painted in between.
TEST_F(ScrollbarTest, ChangesOfContentOrBoxClampWithoutARepaint)
{
    struct Case {
        const char *what;
        double maximum;
        const char *rect; // the box rectangle that changes, or 0
        double height;    // its new height
        double patching, presentation;
    } cases[] = {
        // patching 200 high, presentation 120 high; positions 800 and 880 before each change
        {"shorter content", 500, nullptr, 0, 500 - 200, 500 - 120},
        {"content that fits", 150, nullptr, 0, 0, 150 - 120},
        {"longer content", 2000, nullptr, 0, 800, 880},
        {"taller patching box", 1000, "patching_rect", 400, 1000 - 400, 880},
        {"taller presentation box", 1000, "presentation_rect", 300, 800, 1000 - 300},
    };
    for (const Case &c : cases) {
        t_scrollbox *x = box();
        jscrollbar_setmax(x->bar, 1000);
        jscrollbar_setcurval(x->bar, pv, 800);
        jscrollbar_setcurval(x->bar, sv, 880);
        next_frame();
        if (c.rect) {
            t_rect r;
            jbox_get_rect_for_sym((t_object *)x, gensym(c.rect), &r);
            r.height = c.height;
            jbox_set_rect_for_sym((t_object *)x, gensym(c.rect), &r);
        } else {
            jscrollbar_setmax(x->bar, c.maximum);
        }
        EXPECT_EQ(jscrollbar_curval(x->bar, pv), c.patching) << c.what;
        EXPECT_EQ(jscrollbar_curval(x->bar, sv), c.presentation) << c.what;
        // A view scrolled to its end has its thumb's hit area at the bottom of the track, 21 above the bar's end.
        for (const t_jscrollbar_view *v : {&x->bar->patching, &x->bar->presentation}) {
            const double range = c.maximum - v->bar.height;
            const double position = v == &x->bar->patching ? c.patching : c.presentation;
            if (range > 0 && position == range) {
                EXPECT_NEAR(v->thumb.y + v->thumb.height, v->bar.height - 21, 1e-9) << c.what;
            }
        }
        object_free(x);
        made.pop_back();
    }
}

TEST_F(ScrollbarTest, FrameLine)
{
    // The frame runs down the bar's left edge at x 82, so the pixel column 82 holds half of a 1-pixel line:
    // black at alpha 0.7 over white gives 1 - 0.35.
    struct Case {
        double width;
        long locked;
        long colour;
        t_jrgba want;
    } cases[] = {
        {0, 0, 1, {0.65, 0.65, 0.65, 1}},
        {0, 1, 1, {1, 1, 1, 1}},
        {1, 1, 1, {0.65, 0.65, 0.65, 1}},
        {0.5, 1, 1, {0.825, 0.825, 0.825, 1}},
        {1, 0, 33, {1 - 0.35 * 0.2, 0.65, 0.65, 1}}, // red 0.8, 0, 0
    };
    t_scrollbox *x = box();
    for (const Case &c : cases) {
        host_view_set_locked(pv, c.locked);
        jscrollbar_frame(x->bar, c.width);
        jscrollbar_framecolor(x->bar, c.colour);
        next_frame();
        EXPECT_TRUE(same_colour(probe(x, pv, 82, 100), c.want)) << c.width << " locked " << c.locked;
        EXPECT_TRUE(same_colour(probe(x, pv, 83, 100), white)) << c.width;
    }
}
