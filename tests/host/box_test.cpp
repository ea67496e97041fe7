// Boxes and views through a small box class of the test's own: rectangles and their notifications, layers
// redrawn only when invalid in each view, redraw requests, painting to pixels, patchers and views, the mouse
// with capture, held keys, cursors, the alert and the font attributes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

struct MouseEvent {
    std::string what;
    t_object *view;
    double x, y;
    long modifiers;
};

// Paints a background layer of its colour and a black frame straight into the view; records what it hears.
struct t_layerbox {
    t_jbox box;
    t_jrgba color;
    long invalidate_first;  // invalidate the layer inside the paint, before starting it
    long redraw_in_paint;   // ask for another paint from inside the paint
    std::vector<std::string> *notes;
    std::vector<MouseEvent> *mouse;
};

t_class *layerbox_class;
t_class *fontbox_class;

t_symbol *bg() { return gensym("background_layer"); }

void *layerbox_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_layerbox *x = (t_layerbox *)object_alloc(class_findbyname(gensym("box"), s));
    x->notes = new std::vector<std::string>;
    x->mouse = new std::vector<MouseEvent>;
    x->color = t_jrgba{1, 0, 0, 1};
    jbox_new(&x->box, 79, ac, av);
    x->box.b_firstin = (t_object *)x;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void layerbox_free(t_layerbox *x)
{
    jbox_free(&x->box);
    delete x->notes;
    delete x->mouse;
}

void layerbox_paint(t_layerbox *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    if (x->invalidate_first)
        jbox_invalidate_layer((t_object *)x, view, bg());
    if (t_jgraphics *g = jbox_start_layer((t_object *)x, view, bg(), r.width, r.height)) {
        jgraphics_set_source_jrgba(g, &x->color);
        jgraphics_rectangle(g, 0, 0, r.width, r.height);
        jgraphics_fill(g);
        jbox_end_layer((t_object *)x, view, bg());
    }
    jbox_paint_layer((t_object *)x, view, bg(), 0, 0);
    t_jgraphics *g = patcherview_get_jgraphics(view);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_rectangle(g, 0.5, 0.5, r.width - 1, r.height - 1);
    jgraphics_stroke(g);
    if (x->redraw_in_paint) {
        x->redraw_in_paint = 0;
        jbox_redraw(&x->box);
    }
}

t_max_err layerbox_notify(t_layerbox *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified"))
        x->notes->push_back(std::string(attr_getname(data)->s_name) + (sender == x ? " from the box" : " from elsewhere"));
    return jbox_notify(&x->box, s, msg, sender, data);
}

void record(t_layerbox *x, const char *what, t_object *view, t_pt pt, long modifiers)
{
    x->mouse->push_back(MouseEvent{what, view, pt.x, pt.y, modifiers});
}

void layerbox_mousedown(t_layerbox *x, t_object *view, t_pt pt, long m) { record(x, "down", view, pt, m); }
void layerbox_mousedrag(t_layerbox *x, t_object *view, t_pt pt, long m) { record(x, "drag", view, pt, m); }
void layerbox_mouseup(t_layerbox *x, t_object *view, t_pt pt, long m) { record(x, "up", view, pt, m); }
void layerbox_mousemove(t_layerbox *x, t_object *view, t_pt pt, long m) { record(x, "move", view, pt, m); }

// A box class with no notify of its own: the host's box notify repaints it for attributes marked "paint".
int plainbox_paints = 0;
void plainbox_paint(t_layerbox *x, t_object *view) { plainbox_paints++; }

void define_classes()
{
    if (layerbox_class)
        return;
    t_class *c = class_new("test.layerbox", (method)layerbox_new, (method)layerbox_free, sizeof(t_layerbox), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);
    class_addmethod(c, (method)layerbox_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)layerbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)layerbox_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)layerbox_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)layerbox_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)layerbox_mousemove, "mousemove", A_CANT, 0);
    class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba,
                                           0, (long)offsetof(t_layerbox, color)));
    class_attr_addattr_parse(c, "color", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");
    class_register(gensym("box"), c);
    layerbox_class = c;

    // The same box with the host's font attributes.
    t_class *f = class_new("test.fontbox", (method)layerbox_new, (method)layerbox_free, sizeof(t_layerbox), nullptr,
                           A_GIMME, 0);
    class_setflags(f, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(f, 0xC2000);
    class_addmethod(f, (method)layerbox_notify, "notify", A_CANT, 0);
    class_register(gensym("box"), f);
    fontbox_class = f;

    t_class *p = class_new("test.plainbox", (method)layerbox_new, (method)layerbox_free, sizeof(t_layerbox), nullptr,
                           A_GIMME, 0);
    class_setflags(p, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(p, 0x80000);
    class_addmethod(p, (method)plainbox_paint, "paint", A_CANT, 0);
    class_addattr(p, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba,
                                           0, (long)offsetof(t_layerbox, color)));
    class_attr_addattr_parse(p, "color", "paint", gensym("long"), 0, "1");
    class_addattr(p, attr_offset_new("quiet", gensym("long"), 0, nullptr, nullptr,
                                     (long)offsetof(t_layerbox, invalidate_first)));
    class_register(gensym("box"), p);
}

class BoxTest : public HostTest {
protected:
    std::vector<void *> made;
    long live_surfaces = 0;
    t_object *patcher = nullptr;
    t_object *pv = nullptr; // patching view
    t_object *sv = nullptr; // presentation view

    void SetUp() override
    {
        HostTest::SetUp();
        define_classes();
        live_surfaces = host_live_surfaces();
        patcher = host_patcher_default();
        pv = host_patcher_view(patcher, 0);
        sv = host_patcher_view(patcher, 1);
        host_view_set_locked(pv, 0);
        host_view_set_locked(sv, 0);
        host_keys_clear();
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        HostTest::TearDown();
    }

    // A box made from a saved dictionary written as "@key value..." text.
    t_layerbox *box(const std::string &saved, const char *cls = "test.layerbox")
    {
        std::vector<t_atom> a = parse(saved);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        t_layerbox *x = (t_layerbox *)object_new_typed(gensym("box"), gensym(cls), 1, &arg);
        object_free(d);
        if (x)
            made.push_back(x);
        host_run_pending(0);
        return x;
    }

    long openings(t_layerbox *x, t_object *view) { return host_layer_openings((t_object *)x, view, bg()); }
};

std::string rect_text(t_rect r)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return buf;
}

t_jrgba pixel(t_jsurface *s, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    return c;
}

} // namespace

TEST_F(BoxTest, RectanglesComeFromTheSavedDictionary)
{
    struct Case {
        const char *saved;
        const char *patching, *presentation;
    } cases[] = {
        {"@patching_rect 10 20 60 40 @presentation_rect 100 110 30 20", "10 20 60 40", "100 110 30 20"},
        {"@patching_rect 10 20 60 40", "10 20 60 40", "10 20 60 40"},
        {"@presentation 1", "0 0 60 45", "0 0 60 45"}, // the class default size
        {"@patching_rect 5 5 -10 7", "5 5 0 7", "5 5 0 7"},
    };
    for (const Case &c : cases) {
        t_layerbox *x = box(c.saved);
        ASSERT_NE(x, nullptr) << c.saved;
        t_rect r;
        jbox_get_rect_for_view((t_object *)x, pv, &r);
        EXPECT_EQ(rect_text(r), c.patching) << c.saved;
        jbox_get_rect_for_view((t_object *)x, sv, &r);
        EXPECT_EQ(rect_text(r), c.presentation) << c.saved;
        jbox_get_rect_for_sym((t_object *)x, gensym("presentation_rect"), &r);
        EXPECT_EQ(rect_text(r), c.presentation) << c.saved;
        // No view, or something that is not a view, means the patching view.
        for (t_object *notview : {(t_object *)nullptr, (t_object *)x, (t_object *)patcher}) {
            jbox_get_rect_for_view((t_object *)x, notview, &r);
            EXPECT_EQ(rect_text(r), c.patching) << c.saved;
        }
    }
    EXPECT_NE(jbox_get_rect_for_sym((t_object *)made[0], gensym("other_rect"), nullptr), 0);
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("test.layerbox"), 0, nullptr), nullptr);
}

TEST_F(BoxTest, SettingARectangleNotifiesWithTheBoxAsSender)
{
    t_layerbox *x = box("@patching_rect 10 20 60 40 @presentation_rect 100 110 30 20");
    x->notes->clear();
    t_rect r{1, 2, 33, 44};
    ASSERT_EQ(jbox_set_rect_for_view((t_object *)x, sv, &r), 0);
    r = t_rect{7, 8, 9, 10};
    ASSERT_EQ(jbox_set_rect_for_sym((t_object *)x, gensym("patching_rect"), &r), 0);
    EXPECT_EQ(*x->notes, (std::vector<std::string>{"presentation_rect from the box", "patching_rect from the box"}));
    jbox_get_rect_for_view((t_object *)x, sv, &r);
    EXPECT_EQ(rect_text(r), "1 2 33 44");
    jbox_get_rect_for_view((t_object *)x, pv, &r);
    EXPECT_EQ(rect_text(r), "7 8 9 10");
    // Fewer than four numbers change nothing and notify nothing.
    x->notes->clear();
    std::vector<t_atom> three = parse("1 2 3");
    EXPECT_NE(object_attr_setvalueof(x, gensym("patching_rect"), 3, three.data()), 0);
    EXPECT_TRUE(x->notes->empty());
    jbox_get_rect_for_view((t_object *)x, pv, &r);
    EXPECT_EQ(rect_text(r), "7 8 9 10");
    // The getter answers the four numbers.
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, gensym("patching_rect"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "7.0 8.0 9.0 10.0");
    sysmem_freeptr(av);
}

// Place and size stay within what the host paints (2,097,152 pixels each way), with one error naming what was
// asked; a box as tall as that still paints, and its far end shows.
TEST_F(BoxTest, AbsurdRectanglesAreClampedWithAnError)
{
    struct Case {
        const char *rect, *kept, *error;
    } cases[] = {
        {"0 0 100 1e9", "0 0 100 2.09715e+06",
         "error test.layerbox: patching_rect 0 0 100 1e+09 is outside what a box can be (2097152 pixels each way at "
         "most); using 0 0 100 2.09715e+06"},
        {"-1e12 5 -3 1e300", "-2.09715e+06 5 0 2.09715e+06",
         "error test.layerbox: patching_rect -1e+12 5 -3 1e+300 is outside what a box can be (2097152 pixels each "
         "way at most); using -2.09715e+06 5 0 2.09715e+06"},
        {"-1 128 4 32768", "-1 128 4 32768", nullptr},
    };
    for (const Case &c : cases) {
        t_layerbox *x = box("@patching_rect 0 0 10 10");
        host_console_clear();
        std::vector<t_atom> a = parse(c.rect);
        ASSERT_EQ(object_attr_setvalueof(x, gensym("patching_rect"), 4, a.data()), 0) << c.rect;
        t_rect r;
        jbox_get_rect_for_view((t_object *)x, pv, &r);
        EXPECT_EQ(rect_text(r), c.kept) << c.rect;
        EXPECT_EQ(console_lines(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.rect;
    }
    // The tallest box paints to its bottom row.
    t_jsurface *s = host_paint_box((t_object *)made[0], pv);
    ASSERT_EQ(jgraphics_image_surface_get_height(s), 2097152);
    EXPECT_GT(pixel(s, 50, 2097151).alpha, 0.5);
    jgraphics_surface_destroy(s);
}

TEST_F(BoxTest, LayersAreRedrawnOnlyWhenInvalidOrResized)
{
    t_layerbox *x = box("@patching_rect 0 0 40 30 @presentation 1 @presentation_rect 0 0 20 10");
    // The first paint after the box was made drew the layer once in each view.
    EXPECT_EQ(openings(x, pv), 1);
    EXPECT_EQ(openings(x, sv), 1);
    struct Step {
        const char *what;
        void (*act)(t_layerbox *, t_object *pv, t_object *sv);
        long patching, presentation; // openings after the step and a paint in each view
    } steps[] = {
        {"paint again with no change", [](t_layerbox *, t_object *, t_object *) {}, 1, 1},
        {"invalidate in one view",
         [](t_layerbox *b, t_object *p, t_object *) { jbox_invalidate_layer((t_object *)b, p, bg()); }, 2, 1},
        {"invalidate in every view",
         [](t_layerbox *b, t_object *, t_object *) { jbox_invalidate_layer((t_object *)b, nullptr, bg()); }, 3, 2},
        {"invalidate another layer",
         [](t_layerbox *b, t_object *, t_object *) {
             jbox_invalidate_layer((t_object *)b, nullptr, gensym("foreground_layer"));
         },
         3, 2},
        {"resize in the presentation view",
         [](t_layerbox *b, t_object *, t_object *s) {
             t_rect r{0, 0, 25, 10};
             jbox_set_rect_for_view((t_object *)b, s, &r);
         },
         3, 3},
        {"invalidated inside the paint before drawing: drawn in the same paint",
         [](t_layerbox *b, t_object *, t_object *) { b->invalidate_first = 1; }, 4, 4},
    };
    for (const Step &s : steps) {
        s.act(x, pv, sv);
        for (t_object *view : {pv, sv})
            jgraphics_surface_destroy(host_paint_box((t_object *)x, view));
        EXPECT_EQ(openings(x, pv), s.patching) << s.what;
        EXPECT_EQ(openings(x, sv), s.presentation) << s.what;
        x->invalidate_first = 0;
    }
}

TEST_F(BoxTest, RedrawRequestsPaintOnceAFrameInEveryViewShowingTheBox)
{
    t_layerbox *shown = box("@patching_rect 0 0 20 20 @presentation 1");
    t_layerbox *hidden = box("@patching_rect 30 0 20 20");
    long p0 = host_box_paint_count((t_object *)shown), h0 = host_box_paint_count((t_object *)hidden);
    EXPECT_EQ(p0, 2); // made: both views
    EXPECT_EQ(h0, 1); // patching view only
    // Many requests from another thread in the frame that painted them: one paint per view, in the next frame.
    host_sched_run([](void *b) {
        for (int i = 0; i < 5; i++)
            jbox_redraw((t_jbox *)b);
    }, shown);
    jbox_redraw(&hidden->box);
    host_run_pending(0);
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0);
    next_frame();
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 2);
    EXPECT_EQ(host_box_paint_count((t_object *)hidden), h0 + 1);
    // However many frames pass, a box that was not asked again is not painted again.
    host_clock_advance(1000);
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 2);
    // A box not painted in this frame yet is painted by the drain; a request made inside that paint is served by
    // the next frame, not by the running one.
    shown->redraw_in_paint = 1;
    jbox_redraw(&shown->box);
    host_run_pending(0);
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 4);
    host_run_pending(0);
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 4);
    next_frame();
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 6);
    // A box waiting for its paint gets it before its picture is taken: the picture stands for the paint in its
    // view, the other view is painted; once painted, the next frame has nothing left to do.
    jbox_redraw(&shown->box);
    jgraphics_surface_destroy(host_paint_box((t_object *)shown, pv));
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 8);
    next_frame();
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 8);
    // An attribute marked "paint" asks for a paint.
    std::vector<t_atom> blue = parse("0 0 1 1");
    object_attr_setvalueof(shown, gensym("color"), 4, blue.data());
    EXPECT_EQ(shown->color.blue, 1);
    next_frame();
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 10);
    // Locking a view paints its boxes again (they may paint differently); a hidden box is not painted in it.
    hidden->box.b_hidden = 1;
    host_view_set_locked(pv, 1);
    EXPECT_FALSE(host_view_shows(pv, (t_object *)hidden));
    next_frame();
    EXPECT_EQ(host_box_paint_count((t_object *)shown), p0 + 12);
    EXPECT_EQ(host_box_paint_count((t_object *)hidden), h0 + 1);
}

TEST_F(BoxTest, PaintedPicturesShowTheLayerAndTheDirectDrawing)
{
    t_layerbox *a = box("@patching_rect 10 10 40 30");
    t_layerbox *b = box("@patching_rect 40 20 20 20");
    // The layer drawn when the box was made stays until the box invalidates it.
    b->color = t_jrgba{0, 0, 1, 1};
    jbox_invalidate_layer((t_object *)b, nullptr, bg());
    // One box alone, through a PNG file as the runner writes it.
    std::string path = std::string(KVO_BINARY_DIR) + "/box_test_paint.png";
    t_jsurface *one = host_paint_box((t_object *)a, pv);
    ASSERT_EQ(host_surface_write_png(one, path.c_str(), 72), 0);
    jgraphics_surface_destroy(one);
    t_jsurface *file = host_surface_read_file(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(file), 40);
    EXPECT_EQ(jgraphics_image_surface_get_height(file), 30);
    struct Probe {
        long x, y;
        double r, g, b;
    } probes[] = {{0, 0, 0, 0, 0}, {39, 29, 0, 0, 0}, {20, 0, 0, 0, 0}, {20, 15, 1, 0, 0}, {1, 1, 1, 0, 0}};
    for (const Probe &p : probes) {
        t_jrgba c = pixel(file, p.x, p.y);
        EXPECT_NEAR(c.red, p.r, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(c.green, p.g, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(c.blue, p.b, 0.01) << p.x << "," << p.y;
        EXPECT_EQ(c.alpha, 1) << p.x << "," << p.y;
    }
    jgraphics_surface_destroy(file);
    remove(path.c_str());

    // The whole view: white around the boxes, the newer box over the older one, up to the farthest edge.
    t_jsurface *all = host_paint_view(pv);
    EXPECT_EQ(jgraphics_image_surface_get_width(all), 60);
    EXPECT_EQ(jgraphics_image_surface_get_height(all), 40);
    const Probe view_probes[] = {{5, 5, 1, 1, 1}, {20, 20, 1, 0, 0}, {45, 30, 0, 0, 1}, {55, 10, 1, 1, 1}};
    for (const Probe &p : view_probes) {
        t_jrgba c = pixel(all, p.x, p.y);
        EXPECT_NEAR(c.red, p.r, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(c.green, p.g, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(c.blue, p.b, 0.01) << p.x << "," << p.y;
    }
    jgraphics_surface_destroy(all);
    // Outside a paint a view has no context to draw into.
    EXPECT_EQ(patcherview_get_jgraphics(pv), nullptr);
}

TEST_F(BoxTest, ViewsPatchersAndTheChangedFlag)
{
    EXPECT_EQ(patcherview_get_presentation(pv), 0);
    EXPECT_NE(patcherview_get_presentation(sv), 0);
    t_layerbox *x = box("");
    t_dictionary *d = dictionary_new();
    for (void *notview : {(void *)nullptr, (void *)x, (void *)patcher, (void *)d}) {
        EXPECT_EQ(patcherview_get_presentation((t_object *)notview), 0);
        EXPECT_EQ(patcherview_get_locked((t_object *)notview), 0);
    }
    object_free(d);
    EXPECT_EQ(patcherview_get_patcher(sv), patcher);
    host_view_set_locked(sv, 1);
    EXPECT_EQ(patcherview_get_locked(sv), 1);
    EXPECT_EQ(patcherview_get_locked(pv), 0);

    EXPECT_EQ(jpatcher_get_firstview(patcher), pv);
    host_patcher_set_presentation(patcher, 1);
    EXPECT_EQ(jpatcher_get_firstview(patcher), sv);
    host_patcher_set_presentation(patcher, 0);

    // A box made outside any patcher belongs to the default patcher; one made in a patcher to that patcher.
    t_object *p = nullptr;
    ASSERT_EQ(object_obex_lookup(x, gensym("#P"), &p), 0);
    EXPECT_EQ(p, patcher);
    EXPECT_NE(object_obex_lookup(x, gensym("#B"), &p), 0);
    t_patcher *other = patcher_new();
    std::vector<t_atom> saved = parse("@patching_rect 1 2 3 4");
    t_layerbox *y = (t_layerbox *)patcher_newobject(other, gensym("test.layerbox"), 0, nullptr,
                                                    attr_args_dictionary((long)saved.size(), saved.data()));
    ASSERT_NE(y, nullptr);
    object_obex_lookup(y, gensym("#P"), &p);
    EXPECT_EQ(p, (t_object *)other);
    EXPECT_EQ(host_patcher_box_count((t_object *)other), 1);
    EXPECT_EQ(host_patcher_box((t_object *)other, 0), &y->box);
    EXPECT_FALSE(host_view_shows(pv, (t_object *)y));
    EXPECT_TRUE(host_view_shows(host_patcher_view((t_object *)other, 0), (t_object *)y));

    // The changed flag.
    patcher_setdirty(other, 0);
    jpatcher_set_dirty((t_object *)other, 1);
    EXPECT_EQ(patcher_getdirty(other), 1);
    jpatcher_set_dirty((t_object *)other, 0);
    EXPECT_EQ(patcher_getdirty(other), 0);
    jpatcher_set_dirty((t_object *)x, 1); // not a patcher: nothing happens
    // A patcher that goes takes its views and boxes with it.
    t_object *gone_view = host_patcher_view((t_object *)other, 1);
    patcher_free(other);
    EXPECT_FALSE(object_isvalid(y));
    EXPECT_FALSE(object_isvalid(gone_view));
}

// Boxes freed from the middle leave the others in the order they were made, and a press goes to the newest box
// under it.
TEST_F(BoxTest, BoxesFreedFromTheMiddleKeepTheOthersOrderAndThePressFindsTheNewest)
{
    const long before = host_patcher_box_count(patcher);
    std::vector<t_layerbox *> boxes;
    for (int i = 0; i < 9; i++)
        boxes.push_back(box("@patching_rect 0 0 50 50"));
    auto free_box = [&](int i) {
        made.erase(std::find(made.begin(), made.end(), (void *)boxes[(size_t)i]));
        object_free(boxes[(size_t)i]);
    };
    auto press = [&](double x, double y) {
        t_object *got = host_mouse(pv, HOST_MOUSE_DOWN, x, y, 0);
        host_mouse(pv, HOST_MOUSE_UP, x, y, 0);
        return got;
    };
    for (int i : {4, 1, 7})
        free_box(i);
    ASSERT_EQ(host_patcher_box_count(patcher), before + 6);
    const int stay[] = {0, 2, 3, 5, 6, 8};
    for (long k = 0; k < 6; k++)
        EXPECT_EQ(host_patcher_box(patcher, before + k), &boxes[(size_t)stay[k]]->box) << k;
    EXPECT_EQ(press(10, 10), (t_object *)boxes[8]);
    free_box(8);
    EXPECT_EQ(press(10, 10), (t_object *)boxes[6]);
    free_box(0);
    EXPECT_EQ(host_patcher_box(patcher, before), &boxes[2]->box);
    EXPECT_EQ(press(10, 10), (t_object *)boxes[6]);
    EXPECT_EQ(press(60, 10), nullptr);
}

TEST_F(BoxTest, ReleaseGoesToTheBoxThatHadThePress)
{
    t_layerbox *a = box("@patching_rect 0 0 50 50 @presentation 1 @presentation_rect 200 0 50 50");
    t_layerbox *b = box("@patching_rect 100 0 50 50");
    t_layerbox *over = box("@patching_rect 0 0 20 20 @ignoreclick 1");
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_DOWN, 10, 10, eShiftKey), (t_object *)a);
    EXPECT_EQ(jmouse_button_isdown(), 1);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_DRAG, 120, 10, eShiftKey), (t_object *)a);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_MOVE, 120, 10, 0), nullptr); // no hover while the button is down
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_UP, 120, 15, 0), (t_object *)a);
    EXPECT_EQ(jmouse_button_isdown(), 0);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_MOVE, 120, 10, eAltKey), (t_object *)b);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_DOWN, 75, 10, 0), nullptr); // between the boxes
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_UP, 75, 10, 0), nullptr);
    // The presentation view uses the presentation rectangles.
    EXPECT_EQ(host_mouse(sv, HOST_MOUSE_DOWN, 210, 5, eCommandKey), (t_object *)a);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_UP, 0, 0, 0), (t_object *)a);
    struct Expect {
        const char *what;
        t_object *view;
        double x, y;
        long modifiers;
    } expected[] = {{"down", pv, 10, 10, eShiftKey}, {"drag", pv, 120, 10, eShiftKey}, {"up", pv, 120, 15, 0},
                    {"down", sv, 10, 5, eCommandKey}, {"up", sv, -200, 0, 0}};
    ASSERT_EQ(a->mouse->size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const MouseEvent &e = (*a->mouse)[i];
        EXPECT_EQ(e.what, expected[i].what) << i;
        EXPECT_EQ(e.view, expected[i].view) << i;
        EXPECT_EQ(e.x, expected[i].x) << i;
        EXPECT_EQ(e.y, expected[i].y) << i;
        EXPECT_EQ(e.modifiers, expected[i].modifiers) << i;
    }
    ASSERT_EQ(b->mouse->size(), 1u);
    EXPECT_EQ((*b->mouse)[0].what, "move");
    EXPECT_EQ((*b->mouse)[0].x, 20);
    EXPECT_TRUE(over->mouse->empty());
    // A box freed while it holds the press gets nothing more, and nothing breaks.
    host_mouse(pv, HOST_MOUSE_DOWN, 110, 10, 0);
    object_free(b);
    made.erase(made.begin() + 1);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_DRAG, 110, 10, 0), nullptr);
    EXPECT_EQ(host_mouse(pv, HOST_MOUSE_UP, 110, 10, 0), nullptr);
}

TEST_F(BoxTest, HeldKeysCursorAndAlert)
{
    struct Case {
        long code;
        int byte, bit;
    } cases[] = {{56, 7, 0}, {125, 15, 5}, {126, 15, 6}, {123, 15, 3}, {124, 15, 4}, {36, 4, 4}, {0, 0, 0}};
    for (const Case &c : cases) {
        host_keys_clear();
        host_key_set(c.code, 1);
        KeyMap km;
        GetKeys(km);
        const unsigned char *bytes = (const unsigned char *)km;
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(bytes[i], i == c.byte ? 1 << c.bit : 0) << c.code << " byte " << i;
        host_key_set(c.code, 0);
        GetKeys(km);
        EXPECT_EQ(bytes[c.byte], 0) << c.code;
    }
    host_key_set(128, 1);
    host_key_set(-1, 1);
    KeyMap km;
    GetKeys(km);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(km[i], 0u);

    t_layerbox *x = box("");
    t_jsurface *note = jgraphics_image_surface_create_from_resource(nullptr, "note");
    jmouse_setcursor_surface(pv, (t_object *)x, note, 8, 8);
    t_host_cursor c = host_cursor_last();
    EXPECT_EQ(c.box, (t_object *)x);
    EXPECT_EQ(c.type, -1);
    EXPECT_STREQ(c.image, "note");
    EXPECT_EQ(c.xhot, 8);
    EXPECT_EQ(c.yhot, 8);
    jgraphics_surface_destroy(note);
    jmouse_setcursor(pv, (t_object *)x, JMOUSE_CURSOR_ARROW);
    t_host_cursor before = c;
    c = host_cursor_last();
    EXPECT_EQ(c.type, JMOUSE_CURSOR_ARROW);
    EXPECT_STREQ(c.image, "");
    // the name handed out earlier still reads what it read, after the cursor changed and the picture is gone
    EXPECT_STREQ(before.image, "note");

    long alerts = host_alert_count();
    AudioServicesPlayAlertSound(kUserPreferredAlert);
    EXPECT_EQ(host_alert_count(), alerts + 1);
}

TEST_F(BoxTest, FontAttributesOfBoxClassesThatAskForThem)
{
    t_layerbox *plain = box("");
    EXPECT_EQ(class_attr_get(layerbox_class, gensym("fontname")), nullptr);
    EXPECT_STREQ(jbox_get_fontname((t_object *)plain)->s_name, "Arial");
    t_layerbox *f = box("@fontname Verdana @fontsize 9", "test.fontbox");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(jbox_get_fontname((t_object *)f)->s_name, "Verdana");
    EXPECT_EQ(jbox_get_fontsize((t_object *)f), 9);
    t_layerbox *d = box("", "test.fontbox");
    EXPECT_STREQ(object_attr_getsym(d, gensym("fontname"))->s_name, "Arial");
    EXPECT_EQ(object_attr_getfloat(d, gensym("fontsize")), 12);
    d->notes->clear();
    jbox_set_fontsize((t_object *)d, 14);
    jbox_set_fontname((t_object *)d, gensym("Geneva"));
    EXPECT_EQ(*d->notes, (std::vector<std::string>{"fontsize from the box", "fontname from the box"}));
    EXPECT_EQ(jbox_get_fontsize((t_object *)d), 14);
}

TEST_F(BoxTest, AttributesMarkedPaintRepaintABoxWithoutANotifyOfItsOwn)
{
    t_layerbox *x = box("@patching_rect 0 0 40 30", "test.plainbox");
    ASSERT_NE(x, nullptr);
    plainbox_paints = 0;
    send(x, "quiet 1");
    host_run_pending(0);
    EXPECT_EQ(plainbox_paints, 0);
    send(x, "color 0 0 1 1");
    next_frame();
    EXPECT_GT(plainbox_paints, 0);
}
