// Windows of their own: a patcher made by name from a dictionary of settings, shown, retitled, resized by the
// user with its views telling their listeners, painted as it shows its box, and closed.
#include "testsupport.h"

#include "kvo/hostview.h"
#include "kvo/patcher.h"

namespace {

// Hears notifications: the last message, sender and attribute name.
struct t_listener {
    t_object ob;
    t_symbol *msg;
    void *sender;
    t_symbol *attr;
    long count;
};

t_class *listener_class;

void listener_notify(t_listener *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    x->msg = msg;
    x->sender = sender;
    x->attr = msg == gensym("attr_modified") ? attr_getname(data) : nullptr;
    x->count++;
}

t_listener *listener_new()
{
    if (!listener_class) {
        listener_class = class_new("test.listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        class_addmethod(listener_class, (method)listener_notify, "notify", A_CANT, 0);
    }
    return (t_listener *)object_alloc(listener_class);
}

t_object *window_new(t_dictionary *d)
{
    t_atom a;
    atom_setobj(&a, d);
    t_object *w = (t_object *)object_new_typed(gensym("nobox"), gensym("jpatcher"), d ? 1 : 0, d ? &a : nullptr);
    object_free(d);
    return w;
}

t_dictionary *settings(double x, double y, double w, double h, const char *title)
{
    t_dictionary *d = dictionary_new();
    t_atom r[4];
    atom_setfloat(r, x);
    atom_setfloat(r + 1, y);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    dictionary_appendatoms(d, gensym("defrect"), 4, r);
    dictionary_appendsym(d, gensym("title"), gensym(title));
    return d;
}

// A box of the test class (red, palette colour 33, with a black frame), made in a window from a dictionary.
t_object *red_box(t_object *w, double width, double height)
{
    t_dictionary *d = dictionary_new();
    t_atom r[4];
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 0);
    atom_setfloat(r + 2, width);
    atom_setfloat(r + 3, height);
    dictionary_appendsym(d, gensym("maxclass"), gensym("test.paintbox"));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    dictionary_appendlong(d, gensym("ignoreclick"), 1);
    dictionary_appendlong(d, gensym("color"), 33);
    t_object *b = newobject_fromdictionary(w, d);
    EXPECT_EQ(dictionary_getentrycount(d), 4); // still the caller's
    object_free(d);
    return b;
}

class WindowTest : public HostTest {};

} // namespace

TEST_F(WindowTest, MadeFromItsSettingsAndHiddenUntilShown)
{
    t_dictionary *d = settings(10, 20, 340, 240, "A title with blanks and a \"quote\"");
    dictionary_appendlong(d, gensym("locked"), 1);
    dictionary_appendlong(d, gensym("enablehscroll"), 0);
    dictionary_appendlong(d, gensym("toolbarvisible"), 0);
    dictionary_appendlong(d, gensym("noedit"), 1);
    t_object *w = window_new(d);
    ASSERT_NE(w, nullptr);
    t_host_window s;
    ASSERT_EQ(host_window_get(w, &s), 0);
    EXPECT_EQ(std::string(s.title->s_name), "A title with blanks and a \"quote\"");
    EXPECT_EQ(s.rect.x, 10);
    EXPECT_EQ(s.rect.y, 20);
    EXPECT_EQ(s.rect.width, 340);
    EXPECT_EQ(s.rect.height, 240);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.shown, 0);
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(s.hscroll, 0);
    EXPECT_EQ(s.vscroll, 1);
    EXPECT_EQ(s.toolbar, 0);
    EXPECT_EQ(s.noedit, 1);
    EXPECT_EQ(patcherview_get_locked(host_patcher_view(w, 1)), 1);
    object_method(w, gensym("vis"));
    object_method(w, gensym("vis"));
    host_window_get(w, &s);
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.shown, 2);
    jpatcher_set_title(w, gensym("Other"));
    host_window_get(w, &s);
    EXPECT_EQ(std::string(s.title->s_name), "Other");
    object_free(w);

    // Without settings: the defaults.
    w = window_new(nullptr);
    ASSERT_EQ(host_window_get(w, &s), 0);
    EXPECT_EQ(std::string(s.title->s_name), "Untitled");
    EXPECT_EQ(s.rect.width, 640);
    EXPECT_EQ(s.rect.height, 480);
    EXPECT_EQ(s.locked, 0);
    EXPECT_EQ(s.hscroll, 1);
    object_free(w);

    // A patcher of a patch is no window.
    t_patcher *p = patcher_new();
    EXPECT_EQ(host_window_get((t_object *)p, &s), -1);
    patcher_free(p);
}

TEST_F(WindowTest, ResizingTellsTheViewsListeners)
{
    t_object *w = window_new(settings(5, 6, 200, 100, "w"));
    t_object *view = jpatcher_get_firstview(w);
    t_listener *l = listener_new();
    object_attach_byptr(l, view);
    ASSERT_EQ(host_window_resize(w, 300, 150), 0);
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(l->msg, gensym("attr_modified"));
    EXPECT_EQ(l->sender, view);
    EXPECT_EQ(l->attr, gensym("rect"));
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(view, gensym("rect"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "5.0 6.0 300.0 150.0");
    sysmem_freeptr(av);
    t_host_window s;
    host_window_get(w, &s);
    EXPECT_EQ(s.rect.width, 300);
    object_free(w);
    object_free(l);
}

TEST_F(WindowTest, FreeClosesTheWindowWithItsBoxAfterTellingItsListeners)
{
    t_object *w = window_new(settings(0, 0, 120, 80, "w"));
    t_object *b = red_box(w, 100, 80);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host_patcher_box_count(w), 1);
    EXPECT_EQ(((t_jbox *)b)->b_ignoreclick, 1);
    t_listener *l = listener_new();
    object_attach_byptr(l, w);
    EXPECT_EQ(host_window_of(&l->ob), w);
    object_method(w, gensym("free"));
    EXPECT_EQ(l->msg, gensym("free"));
    EXPECT_EQ(l->sender, w);
    EXPECT_FALSE(object_isvalid(w));
    EXPECT_FALSE(object_isvalid(b));
    EXPECT_EQ(host_window_of(&l->ob), nullptr);
    host_run_pending(0);

    // The user closes a window the same way; the newest window a listener hears is its window.
    t_object *older = window_new(settings(0, 0, 50, 50, "older"));
    t_object *newer = window_new(settings(0, 0, 50, 50, "newer"));
    object_attach_byptr(l, older);
    object_attach_byptr(l, newer);
    EXPECT_EQ(host_window_of(&l->ob), newer);
    host_window_close(newer);
    EXPECT_EQ(host_window_of(&l->ob), older);
    host_window_close(older);
    EXPECT_EQ(host_window_of(&l->ob), nullptr);
    object_free(l);
}

TEST_F(WindowTest, PaintedAsItShowsItsBoxScrollingOnlyDown)
{
    t_object *w = window_new(settings(0, 0, 120, 80, "w"));
    t_object *b = red_box(w, 100, 200);
    host_run_pending(0);
    struct Case {
        double scroll;
        long x, y;
        bool box; // the box's red or frame rather than the window's white
    } cases[] = {
        {0, 50, 40, true},    // the box
        {0, 110, 40, false},  // right of the box
        {0, 50, 79, true},    // the box goes on below the window
        {1000, 50, 79, true}, // scrolled as far as the box reaches: its bottom row at the window's bottom
        {1000, 50, 0, true},
        {-50, 50, 0, true},   // never above the top
    };
    for (const Case &c : cases) {
        t_jsurface *s = host_window_paint(w, c.scroll);
        ASSERT_EQ(jgraphics_image_surface_get_width(s), 120);
        ASSERT_EQ(jgraphics_image_surface_get_height(s), 80);
        t_jrgba px;
        jgraphics_image_surface_get_pixel(s, c.x, c.y, &px);
        jgraphics_surface_destroy(s);
        EXPECT_EQ(px.green < 0.5, c.box) << c.scroll << " " << c.x << "," << c.y;
    }
    EXPECT_EQ(host_window_paint(b, 0), nullptr);
    object_free(w);
}

// A box far taller than one image surface: the window shows it wherever it is scrolled, down to its last row.
TEST_F(WindowTest, ABoxTallerThanOneSurfaceShowsWhereverTheWindowScrolls)
{
    t_object *w = window_new(settings(0, 0, 120, 80, "w"));
    red_box(w, 100, 100000);
    host_run_pending(0);
    struct Case {
        double scroll;
        long y;
        bool black; // the frame's line rather than the box's red
    } cases[] = {{0, 0, true}, {0, 40, false}, {50000, 40, false}, {1e9, 79, true}, {1e9, 78, false}};
    for (const Case &c : cases) {
        t_jsurface *s = host_window_paint(w, c.scroll);
        ASSERT_EQ(jgraphics_image_surface_get_height(s), 80);
        t_jrgba px;
        jgraphics_image_surface_get_pixel(s, 50, c.y, &px);
        jgraphics_surface_destroy(s);
        EXPECT_LT(px.green, 0.5) << c.scroll << " " << c.y;
        EXPECT_EQ(px.red < 0.5, c.black) << c.scroll << " " << c.y;
    }
    object_free(w);
}
