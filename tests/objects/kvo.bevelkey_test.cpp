// kvo.bevelkey loaded from its bundle: push and toggle behaviour by mouse and message, colours and corners,
// the bevel as painted, texts and fonts, pictures from files, resource files and the patch, and the saved state.
#include "kvo.jsurface.h"
#include "listtest.h"

namespace {

class BevelkeyTest : public ListBoxTest {
protected:
    void *key(const std::string &saved = "", const std::string &args = "") { return box("kvo.bevelkey", saved, args); }

    // What the box saves of its own, as "key value" lines in order.
    V saved(void *x)
    {
        t_dictionary *d = dictionary_new();
        object_method(x, gensym("jsave"), d);
        long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys(d, &n, &keys);
        V out;
        for (long i = 0; i < n; i++) {
            long ac = 0;
            t_atom *av = nullptr;
            dictionary_getatoms(d, keys[i], &ac, &av);
            out.push_back(std::string(keys[i]->s_name) + " " + (ac > 8 ? std::to_string(ac) + " atoms" : text_of(ac, av)));
        }
        sysmem_freeptr(keys);
        object_free(d);
        return out;
    }

    void press(void *x, int kind)
    {
        t_rect r;
        jbox_get_rect_for_view((t_object *)x, pv, &r);
        host_mouse(pv, kind, r.x + 10, r.y + 10, 0);
    }
};

// A picture that does not compress: w by h pixels of changing colours.
t_jsurface *noise(long w, long h)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = jgraphics_create(s);
    unsigned v = 777;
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

} // namespace

TEST_F(BevelkeyTest, ClassSetUpAttributesAndHelp)
{
    void *x = key();
    struct {
        const char *name, *value;
    } attrs[] = {
        {"patching_rect", "0.0 0.0 60.0 45.0"}, {"outline", "2"}, {"frame", "0"}, {"framecolor", "0"},
        {"embed", "0"}, {"ignore_click", "0"}, {"toggle_mode", "0"}, {"resample", "0"},
        {"root", "resourcefile"}, {"xmlpath", "resource image"},
    };
    for (auto a : attrs)
        EXPECT_EQ(attr(x, a.name), a.value) << a.name;
    // The colours as 8-bit values over 255.
    struct {
        const char *name;
        int r, g, b;
    } colors[] = {
        {"rgba_light_color", 226, 226, 234}, {"rgba_medium_color", 192, 192, 192}, {"rgba_dark_color", 138, 137, 137},
        {"rgba_text_color", 4, 0, 10},       {"rgba_hi_light_color", 138, 137, 137},
        {"rgba_hi_medium_color", 192, 192, 192}, {"rgba_hi_dark_color", 226, 226, 234},
        {"rgba_hi_text_color", 4, 0, 10},
    };
    for (auto c : colors) {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(x, gensym(c.name), &ac, &av);
        ASSERT_EQ(ac, 4) << c.name;
        EXPECT_EQ(atom_getfloat(av), c.r / 255.) << c.name;
        EXPECT_EQ(atom_getfloat(av + 1), c.g / 255.) << c.name;
        EXPECT_EQ(atom_getfloat(av + 2), c.b / 255.) << c.name;
        EXPECT_EQ(atom_getfloat(av + 3), 1) << c.name;
        sysmem_freeptr(av);
    }
    EXPECT_EQ(assist_text(x, 1, 0), "several commands");
    EXPECT_EQ(assist_text(x, 2, 0), "bang on mousedown when clicked in pane");
    EXPECT_EQ(assist_text(x, 2, 1), "bang on mouseup when mousedown was in pane also");
    EXPECT_EQ(assist_text(x, 2, 2), "1 if down, 0 if up");
    EXPECT_EQ(gensym("#X")->s_thing, x);
    // A new box is centred, in Verdana 12.
    EXPECT_EQ(saved(x), (V{"corners 0", "textfontname Verdana", "textsize 12", "textface 0", "textalign center",
                           "set 0", "wrap 0", "embed 0"}));
    // "hide" sets the host's hidden state: the box is left out of a locked view.
    send(x, "hide 1");
    host_view_set_locked(pv, 1);
    EXPECT_FALSE(host_view_shows(pv, (t_object *)x));
    send(x, "hide 0");
    EXPECT_TRUE(host_view_shows(pv, (t_object *)x));
    host_view_set_locked(pv, 0);
    // Older box arguments: the rectangle, the frame colour and the frame.
    void *old = key("", "10 20 80 30 5 3");
    EXPECT_EQ(attr(old, "patching_rect"), "10.0 20.0 80.0 30.0");
    EXPECT_EQ(attr(old, "framecolor"), "5");
    EXPECT_EQ(attr(old, "frame"), "3");
}

TEST_F(BevelkeyTest, PushAndToggleByMouseAndByMessage)
{
    void *x = key();
    Receiver out(x);
    struct Step {
        const char *what; // "press", "release" or a message
        V sent;
    } steps[] = {
        {"press", {"2: int 1", "0: bang"}},
        {"release", {"2: int 0", "1: bang"}},
        {"bang", {"2: int 1", "0: bang", "2: int 0", "1: bang"}},
        {"int 5", {"2: int 5", "0: bang"}},
        {"set 0", {"2: int 0"}},
        {"ignore_click 1", {}},
        {"press", {}},
        {"release", {}},
        {"bang", {"2: int 1", "0: bang", "2: int 0", "1: bang"}},
        {"ignore_click 0", {}},
        {"toggle_mode 1", {}},
        {"press", {"2: int 1", "0: bang"}},
        {"release", {}},
        {"press", {"2: int 0", "1: bang"}},
        {"release", {}},
        {"bang", {"2: int 1", "0: bang"}},
        {"bang", {"2: int 0", "1: bang"}},
    };
    for (const Step &s : steps) {
        out.clear();
        std::string w = s.what;
        if (w == "press")
            press(x, HOST_MOUSE_DOWN);
        else if (w == "release")
            press(x, HOST_MOUSE_UP);
        else
            send(x, w);
        EXPECT_EQ(out.msgs, s.sent) << w;
    }
}

TEST_F(BevelkeyTest, ColoursCornersAndTheBevelAsPainted)
{
    void *x = key();
    send(x, "mediumcolor 0 0 1");
    send(x, "actmediumcolor 0 0 1");
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, gensym("rgba_medium_color"), &ac, &av);
    EXPECT_EQ(atom_getfloat(av + 2), 1.0);
    sysmem_freeptr(av);
    av = nullptr;
    object_attr_getvalueof(x, gensym("rgba_hi_medium_color"), &ac, &av);
    EXPECT_EQ(atom_getfloat(av + 2), 1 / 255.);
    sysmem_freeptr(av);
    send(x, "mediumcolor 192 192 192");
    send(x, "actmediumcolor 192 192 192");
    struct {
        int64_t n, stored;
    } corners[] = {{100, 45}, {-10, 10}, {50, 45}, {INT64_MIN, INT64_MAX}, {8, 8}};
    for (auto c : corners) {
        send(x, "corners " + std::to_string(c.n));
        EXPECT_EQ(saved(x).front(), "corners " + std::to_string(c.stored)) << c.n;
        // The face and the bevel are drawn from whatever radius was stored, the largest included.
        host_run_pending(0);
        jgraphics_surface_destroy(host_paint_box((t_object *)x, pv));
    }
    // Outline 2 and corners 8: the step is 2, so the second light line of the top edge starts at x 5 (d = 4)
    // and covers half of pixel row 3; the face is 192 grey.
    host_run_pending(0);
    t_jsurface *s = host_paint_box((t_object *)x, pv);
    EXPECT_EQ(pixel(s, 4, 3), (std::vector<long>{192, 192, 192}));
    EXPECT_TRUE(near(pixel(s, 30, 3), blend({192 / 255., 192 / 255., 192 / 255.}, {226 / 255., 226 / 255., 234 / 255.},
                                            0.5)));
    // The bottom edge is dark: the lines at y 45 - 1 - 2 = 42 and 45 - 2 - 2 = 41 cover row 41 together and half
    // of row 40.
    EXPECT_TRUE(near(pixel(s, 30, 40), blend({192 / 255., 192 / 255., 192 / 255.}, {138 / 255., 137 / 255., 137 / 255.},
                                             0.5)));
    EXPECT_EQ(pixel(s, 30, 41), (std::vector<long>{138, 137, 137}));
    // The unlocked view frames the box in palette colour 0 (white), one pixel wide, centred on the edge; a locked
    // view shows no frame of width 0.
    t_jrgba edge;
    jgraphics_image_surface_get_pixel(s, 30, 0, &edge);
    EXPECT_EQ(pixel(s, 30, 0), (std::vector<long>{255, 255, 255}));
    EXPECT_NEAR(edge.alpha, 0.5, 0.01);
    jgraphics_surface_destroy(s);
    host_view_set_locked(pv, 1);
    s = host_paint_box((t_object *)x, pv);
    jgraphics_image_surface_get_pixel(s, 30, 0, &edge);
    EXPECT_EQ(edge.alpha, 0);
    jgraphics_surface_destroy(s);
    host_view_set_locked(pv, 0);
    // Down, the light and dark colours change places.
    send(x, "set 1");
    host_run_pending(0);
    s = host_paint_box((t_object *)x, pv);
    EXPECT_TRUE(near(pixel(s, 30, 3), blend({192 / 255., 192 / 255., 192 / 255.}, {138 / 255., 137 / 255., 137 / 255.},
                                            0.5)));
    jgraphics_surface_destroy(s);
}

TEST_F(BevelkeyTest, TextsAndFonts)
{
    void *x = key("@embed 1");
    struct Step {
        const char *msg;
        const char *in, *out;
    } steps[] = {
        {"text hello", "hello", "hello"}, {"text in hi", "hi", "hello"}, {"text out lo", "hi", "lo"},
        {"text in", "in", "in"},
    };
    for (const Step &st : steps) {
        send(x, st.msg);
        V v = saved(x);
        EXPECT_EQ(v[7], std::string("textin ") + st.in) << st.msg;
        EXPECT_EQ(v[8], std::string("textout ") + st.out) << st.msg;
    }
    gensym("#X")->s_thing = nullptr; // the patch has loaded: font numbers are now worth a warning
    struct Font {
        const char *msg;
        const char *name, *size;
        V console;
    } fonts[] = {
        {"textfont Geneva 14", "Geneva", "14", {}},
        {"textfont 14.5", "Geneva", "14", {"error kvo.bevelkey: invalid first argument for textfont message"}},
        {"textfont", "Geneva", "14", {"error kvo.bevelkey: invalid first argument for textfont message"}},
        {"textfont 2 9", "Verdana", "9",
         {"warning kvo.bevelkey: Addressing fonts by num is deprecated in Max 5. Please start using names instead"}},
        {"textfont 0 10", "Arial", "10", {}},
        {"textfont -1", "Arial", "10", {"error kvo.bevelkey: typefaceid must be positive"}},
        {"textfont Times big", "Times", "10", {"error kvo.bevelkey: invalid second argument for textfont message"}},
        {"textsize 0", "Times", "10", {"error kvo.bevelkey: size should be > 0.; keeping 10.000000 instead"}},
        {"textalign middle", "Times", "10", {"error kvo.bevelkey: align middle unknown, using left instead"}},
    };
    for (const Font &f : fonts) {
        host_console_clear();
        send(x, f.msg);
        V v = saved(x);
        EXPECT_EQ(v[1], std::string("textfontname ") + f.name) << f.msg;
        EXPECT_EQ(v[2], std::string("textsize ") + f.size) << f.msg;
        EXPECT_EQ(console_lines(), f.console) << f.msg;
    }
    EXPECT_EQ(saved(x)[4], "textalign left");
    send(x, "textfont 14.5");
    EXPECT_EQ(saved(x)[2], "textsize 14");
    // A saved box comes back with its alignment, font and texts.
    void *back = key("@textalign right @textfontname Courier @textsize 20 @textface 1 @textin a @textout b");
    EXPECT_EQ(saved(back), (V{"corners 0", "textfontname Courier", "textsize 20", "textface 1", "textalign right",
                              "set 0", "wrap 0", "embed 0"}));
    send(back, "embed 1");
    EXPECT_EQ(saved(back)[7], "textin a");
}

TEST_F(BevelkeyTest, PicturesFromFilesResourceFilesAndThePatch)
{
    void *x = key("@patching_rect 0 0 60 45 @embed 1");
    sendrun(x, "part 1 2 3"); // before any "surface": nothing
    EXPECT_EQ(saved(x).size(), 8u);
    sendrun(x, "text words");
    sendrun(x, "read red.png");
    V v = saved(x);
    ASSERT_EQ(v.size(), 9u);                        // the texts went, the picture came
    EXPECT_EQ(v[8].substr(0, 16), "embeddedsurface ");
    t_jsurface *s = host_paint_box((t_object *)x, pv);
    EXPECT_EQ(pixel(s, 30, 22), (std::vector<long>{255, 0, 0})); // 6 by 4, centred at 27..33, 20.5..24.5
    jgraphics_surface_destroy(s);
    sendrun(x, "read missing.png");
    EXPECT_EQ(console_lines(), V{"error kvo.bevelkey: can't find missing.png"});
    EXPECT_EQ(saved(x).size(), 9u);                 // the picture stays
    sendrun(x, "resource 1");                       // no file chosen since the failed one: that one again
    sendrun(x, "read reel-pictures.xml");
    s = host_paint_box((t_object *)x, pv);
    EXPECT_EQ(pixel(s, 30, 22), (std::vector<long>{0, 255, 0})); // picture 1 of the file, 8 by 6
    jgraphics_surface_destroy(s);
    sendrun(x, "text again");
    EXPECT_EQ(saved(x).size(), 10u); // textin and textout, no picture

    // A picture of more than 500 bytes travels in three "part" messages and comes back with the patch.
    t_jsurface *pic = noise(11, 11);
    void *png = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(pic, JGRAPHICS_FILEFORMAT_PNG, &png, &size);
    sysmem_freeptr(png);
    ASSERT_GT(size, 500);
    ASSERT_LE(size, 750);
    t_binbuf *b = binbuf_new();
    kvo_binbuf_append_surface(b, pic);
    long ac = 0;
    t_atom *av = nullptr;
    binbuf_getatoms(b, &ac, &av);
    long parts = 0;
    for (long i = 0; i < ac; i++)
        parts += av[i].a_type == A_SYM && av[i].a_w.w_sym == gensym("part");
    EXPECT_EQ(parts, 3);
    void *y = key("@patching_rect 100 0 60 45 @embed 1");
    binbuf_eval(b, 0, nullptr, y);
    object_free(b);
    EXPECT_EQ(gensym("#X")->s_thing, nullptr); // "surfacedone" lets go of "#X" at once
    host_run_pending(0);
    std::string file = scratch + "/keys.json";
    ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);
    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    void *back = patcher_getbox(loaded, 1);
    EXPECT_EQ(saved(back), saved(y));
    // Centred: the 11 by 11 picture starts at (24.5, 17): its pixel (5, 5) lies at box pixel (29.5, 22).
    s = host_paint_box((t_object *)back, host_patcher_view((t_object *)loaded, 0));
    EXPECT_TRUE(near(pixel(s, 30, 22), pixel(pic, 5, 5)) || near(pixel(s, 29, 22), pixel(pic, 5, 5)));
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(pic);
    patcher_free(loaded);
}

TEST_F(BevelkeyTest, PicturesTheHostCannotReadLeaveTheOldOneAndTheHostSaysWhy)
{
    // A file of another kind, an empty one, a damaged one and a kind the host does not read, as a file, as
    // picture 0 of a resource file and from the patch: the host's one text says why, the key's face keeps its
    // picture.
    std::vector<BadPicture> bad = bad_pictures();
    write_bad_pictures(bad);
    host_searchpath_add(scratch.c_str());
    void *x = key("@patching_rect 0 0 60 45");
    for (const BadPicture &b : bad)
        for (const BadWay &w : bad_picture_ways(b)) {
            sendrun(x, "read red.png");
            host_console_clear();
            for (const std::string &m : w.sent)
                send(x, m);
            host_run_pending(0);
            EXPECT_EQ(console_lines(), V{w.said}) << b.what << ", " << w.way;
            t_jsurface *s = host_paint_box((t_object *)x, pv);
            EXPECT_EQ(pixel(s, 30, 22), (std::vector<long>{255, 0, 0})) << b.what << ", " << w.way;
            jgraphics_surface_destroy(s);
        }
}

TEST_F(BevelkeyTest, HideAndFontNumbersFromTheSchedulerThreadWhileTheMainThreadPaintsAndMakesBoxes)
{
    // The scheduler thread hides and shows the box and gives its font by number while this thread paints the
    // locked view and makes and frees boxes, which bind and let go of "#X".
    void *x = key();
    host_console_clear();
    host_view_set_locked(pv, 1);
    const int rounds = 300;
    while_sched_sends(
        x, rounds,
        [](int i) { return V{i % 2 ? "hide 0" : "hide 1", "textfont 2 9"}; },
        [&](long) {
            jgraphics_surface_destroy(host_paint_view(pv));
            object_free(key());
        });
    // The last round showed the box; a font number from the scheduler thread is never a patch's replay, so the
    // warning came, once.
    EXPECT_TRUE(host_view_shows(pv, (t_object *)x));
    EXPECT_EQ(saved(x)[1], "textfontname Verdana");
    EXPECT_EQ(console_lines(),
              V{"warning kvo.bevelkey: Addressing fonts by num is deprecated in Max 5. Please start using names instead"});
    host_view_set_locked(pv, 0);
}
