// kvo.imageframe loaded from its bundle: pictures from image files, resource files, dialogs, the patch and the
// picture list's "kvo.surface" hand-over, shown centred at their own size; the frame, the press highlight and
// the bangs; the picture saved with the patch; the old box arguments and the "#X" binding.
#include <cstring>
#include <functional>
#include <fstream>

#include "panetest.h"
#include "picturefiles.h"

namespace {

class ImageframeTest : public PaneTest {
protected:
    void *frame(const std::string &saved = "@patching_rect 0 0 60 40") { return box("kvo.imageframe", saved); }

    void SetUp() override
    {
        PaneTest::SetUp();
        // A 20 by 10 picture, red on the left and blue on the right.
        t_jsurface *s = picture(20, 10, {{0, 0, 10, 10, 1, 0, 0}, {10, 0, 10, 10, 0, 0, 1}});
        write_png("halves.png", s);
        jgraphics_surface_destroy(s);
        // 100 by 60, larger than the box: red, blue, green and yellow quarters meeting at 50, 30.
        s = picture(100, 60, {{0, 0, 50, 30, 1, 0, 0}, {50, 0, 50, 30, 0, 0, 1}, {0, 30, 50, 30, 0, 1, 0},
                              {50, 30, 50, 30, 1, 1, 0}});
        write_png("quarters.png", s);
        jgraphics_surface_destroy(s);
        // Pictures 0 (red) and 3 (green) of a resource file, both 20 by 10.
        t_jsurface *red = picture(20, 10, {{0, 0, 20, 10, 1, 0, 0}});
        t_jsurface *green = picture(20, 10, {{0, 0, 20, 10, 0, 1, 0}});
        write_resources("pictures.xml", {{0, red}, {3, green}});
        jgraphics_surface_destroy(red);
        jgraphics_surface_destroy(green);
        write_text("notes.txt", "no picture\n");
    }

    // The middle of a 60 by 40 box.
    Px middle(void *x) { return probe(x, {{30, 20}})[0]; }
};

const Px RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255}, YELLOW = {255, 255, 0, 255};

} // namespace

TEST_F(ImageframeTest, ClassSetUpAttributesHelpAndOldBoxArguments)
{
    void *x = box("kvo.imageframe");
    ASSERT_NE(x, nullptr);
    expect_attrs(x, {
                        {"patching_rect", "0.0 0.0 60.0 45.0"}, {"embed", "0"}, {"frame", "0"}, {"framecolor", "0"},
                        {"resample", "0"}, {"transparent", "0"}, {"selectcolor", "0.05 0.91 0.91 0.3"},
                        {"root", "resourcefile"}, {"xmlpath", "resource image"},
                    });
    EXPECT_EQ(assist_text(x, 1, 0), "read file/resource");
    EXPECT_EQ(assist_text(x, 2, 0), "bang on mousedown when clicked in pane");
    EXPECT_EQ(assist_text(x, 2, 1), "bang on mouseup when mousedown was in pane also");
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("imageframe")), nullptr); // no alias

    // What the inspector shows and what is saved: "resample" is neither saved nor repainted.
    t_class *c = class_findbyname(gensym("box"), gensym("kvo.imageframe"));
    struct {
        const char *name, *attrattr, *value;
    } meta[] = {
        {"embed", "save", "1"},         {"embed", "style", "onoff"},       {"frame", "save", "1"},
        {"frame", "paint", "1"},        {"framecolor", "save", "1"},      {"framecolor", "paint", "1"},
        {"resample", "save", ""},       {"resample", "paint", ""},        {"transparent", "save", "1"},
        {"transparent", "paint", "1"},  {"transparent", "style", "onoff"}, {"selectcolor", "save", "1"},
        {"selectcolor", "paint", "1"},  {"selectcolor", "style", "rgba"},  {"selectcolor", "category", "Color"},
        {"root", "save", "1"},          {"root", "category", "Resourcefile"},
        {"xmlpath", "save", "1"},       {"xmlpath", "category", "Resourcefile"},
    };
    for (auto m : meta) {
        long ac = 0;
        t_atom *av = nullptr;
        class_attr_getattr(c, gensym(m.name), gensym(m.attrattr), &ac, &av);
        EXPECT_EQ(text_of(ac, av), m.value) << m.name << " " << m.attrattr;
        sysmem_freeptr(av);
    }

    // Six or more numbers are the older form: the rectangle, the frame colour and the frame.
    struct {
        const char *args, *rect, *framecolor, *frame;
    } old[] = {
        {"10 20 80 50 2 3", "10.0 20.0 80.0 50.0", "2", "3"},
        {"10 20 80 50 2 3 7", "10.0 20.0 80.0 50.0", "2", "3"},
        {"10 20 80 50 2", "0.0 0.0 60.0 45.0", "0", "0"},
    };
    for (auto o : old) {
        void *b = box("kvo.imageframe", "", o.args);
        ASSERT_NE(b, nullptr) << o.args;
        EXPECT_EQ(attr(b, "patching_rect"), o.rect) << o.args;
        EXPECT_EQ(attr(b, "framecolor"), o.framecolor) << o.args;
        EXPECT_EQ(attr(b, "frame"), o.frame) << o.args;
    }
}

TEST_F(ImageframeTest, TheNewestPaneIsBoundToXUntilSurfacedone)
{
    void *first = frame();
    EXPECT_EQ(gensym("#X")->s_thing, first);
    void *second = frame();
    EXPECT_EQ(gensym("#X")->s_thing, second);
    send(second, "surfacedone"); // at once, before the deferred work
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
    host_run_pending(0);
    void *third = frame();
    object_free(third); // the host lets go of a freed box
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
    EXPECT_EQ(middle(first), WHITE);
}

TEST_F(ImageframeTest, PicturesAreCentredAtTheirOwnSizeAndCutByTheBox)
{
    struct {
        const char *msg;
        std::vector<std::pair<long, long>> points;
        std::vector<Px> want;
    } cases[] = {
        // 20 by 10 at (60 - 20) / 2 = 20, (40 - 10) / 2 = 15.
        {"read halves.png",
         {{20, 15}, {29, 24}, {30, 15}, {39, 24}, {19, 20}, {40, 20}, {25, 14}, {25, 25}},
         {RED, RED, BLUE, BLUE, WHITE, WHITE, WHITE, WHITE}},
        // 100 by 60 at -20, -10: the quarters meet at 30, 20 in the box.
        {"read quarters.png",
         {{2, 2}, {29, 19}, {30, 19}, {29, 20}, {30, 20}, {57, 37}},
         {RED, RED, BLUE, GREEN, YELLOW, YELLOW}},
        // A JPEG file, 16 by 8, at 22, 16.
        {"import green.jpg",
         {{22, 16}, {37, 23}, {21, 16}, {38, 23}},
         {{0, 160, 0, 255}, {0, 160, 0, 255}, WHITE, WHITE}},
    };
    void *x = frame();
    for (auto &c : cases) {
        sendrun(x, c.msg);
        expect_pixels(x, c.points, c.want, c.msg, 4);
    }
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(ImageframeTest, ResourcePicturesFollowTheNumberAfterReadOnly)
{
    void *x = frame();
    struct {
        const char *msg;
        Px shown;
    } steps[] = {
        {"read pictures.xml", RED},   // picture 0
        {"resource 3", GREEN},        // read again with the new number
        {"resource 0", RED},
        {"import pictures.xml", RED}, // an import loads the number in force...
        {"resource 3", RED},          // ...and a new number is only stored
        {"bang", GREEN},              // until the file is loaded again
        {"clear", WHITE},
        {"int 0", GREEN},             // "int" loads again as "bang" does; its number is not used
        {"resource 0", GREEN},
        {"read pictures.xml", RED},
    };
    for (auto &s : steps) {
        sendrun(x, s.msg);
        EXPECT_EQ(middle(x), s.shown) << s.msg;
    }
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(ImageframeTest, FilesThatGiveNoPictureLeaveTheOldOne)
{
    void *x = frame();
    sendrun(x, "read halves.png");
    std::string name2047(2047, 'n'), name2048(2048, 'n');
    struct {
        std::string msg;
        V console;
    } cases[] = {
        {"read missing.png", {"error kvo.imageframe: can't find missing.png"}},
        {"import missing.png", {"error kvo.imageframe: can't find missing.png"}},
        // A name the 2048-byte buffer can't hold with its end is refused, never cut.
        {"read " + name2048, {"error kvo.imageframe: path too long! (" + name2048 + ")"}},
        {"import " + name2048 + "x", {"error kvo.imageframe: path too long! (" + name2048 + "x)"}},
        {"read " + name2047, {"error kvo.imageframe: can't find " + name2047}},
        // Neither a picture nor a resource file: the host says so.
        {"read notes.txt", {host_refusal(scratch + "/notes.txt", "is not a PNG or JPEG picture")}},
        // The last request was a "read": the file is read again for the new number.
        {"resource 7", {host_refusal(scratch + "/notes.txt", "is not a PNG or JPEG picture")}},
    };
    for (auto &c : cases) {
        host_console_clear();
        sendrun(x, c.msg);
        EXPECT_EQ(console_lines(), c.console) << c.msg.substr(0, 40);
        EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{RED, BLUE})) << c.msg.substr(0, 40);
    }
    // Picture 7, still the number in force, is missing from the resource file.
    host_console_clear();
    sendrun(x, "read pictures.xml");
    EXPECT_EQ(console_lines(),
              (V{"error kvo.imageframe: can't load a picture from pictures.xml (no image file, and no resource file "
                 "with picture 7)"}));
    EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{RED, BLUE}));
    sendrun(x, "resource 0");
    EXPECT_EQ(middle(x), RED);
}

TEST_F(ImageframeTest, PicturesTooLargeForTheHostLeaveTheOldOneWithOneText)
{
    // Small files claiming huge sizes, from every way a picture comes in: each is refused with the host's one
    // text naming it and its size, and the picture shown stays.
    auto refusal = [](const std::string &what, const char *size) { return V{host_size_refusal(what, size)}; };
    Bytes png = png_resized(png_zeros(16, 16, 0, 8), 30000, 30000);
    Bytes jpg = jpeg_resized(jpeg_file(16, 16, 3, true), 20000, 20000);
    Bytes whole = png_file(8, 8, 2, 8, false, Bytes(8 * 8 * 3, 200));
    Bytes cut(whole.begin(), whole.begin() + (long)whole.size() / 2);
    auto write = [&](const std::string &name, const Bytes &b) {
        std::ofstream(scratch + "/" + name, std::ios::binary).write((const char *)b.data(), (long)b.size());
    };
    write("big.png", png);
    write("big.jpg", jpg);
    write("cut.png", cut);
    write_resource_files("big.xml", {{0, png}});
    void *block = sysmem_newptr((long)png.size());
    memcpy(block, png.data(), png.size());
    struct {
        std::string what;
        std::function<void(void *)> send_it;
        V console;
    } cases[] = {
        {"read", [&](void *x) { sendrun(x, "read big.png"); }, refusal(scratch + "/big.png", "30000 by 30000")},
        {"import", [&](void *x) { sendrun(x, "import big.jpg"); }, refusal(scratch + "/big.jpg", "20000 by 20000")},
        {"resource file", [&](void *x) { sendrun(x, "read big.xml"); },
         refusal("image 0 of " + scratch + "/big.xml", "30000 by 30000")},
        {"kvo.surface",
         [&](void *x) {
             t_atom a;
             atom_setobj(&a, block);
             object_method_typed(x, gensym("kvo.surface"), 1, &a, nullptr);
             host_run_pending(0);
         },
         refusal("the picture received", "30000 by 30000")},
        {"picture messages",
         [&](void *x) {
             for (const std::string &m : picture_messages(jpg))
                 send(x, m);
             host_run_pending(0);
         },
         refusal("the picture received", "20000 by 20000")},
        // Data that ends early is no picture either: the host says why, and only the host.
        {"truncated", [&](void *x) { sendrun(x, "read cut.png"); },
         {host_refusal(scratch + "/cut.png", "is damaged (the data ends early)")}},
    };
    void *x = frame();
    for (auto &c : cases) {
        sendrun(x, "read halves.png");
        host_console_clear();
        c.send_it(x);
        EXPECT_EQ(console_lines(), c.console) << c.what;
        EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{RED, BLUE})) << c.what;
    }
    sysmem_freeptr(block);
}

TEST_F(ImageframeTest, PicturesTheHostCannotReadLeaveTheOldOneAndTheHostSaysWhy)
{
    // Every way a picture comes in, for a file of another kind, an empty one, a damaged one and a kind the host
    // does not read: the host's one text says why, naming the file, and the picture shown stays.
    std::vector<BadPicture> bad = bad_pictures();
    write_bad_pictures(bad);
    void *x = frame();
    for (const BadPicture &b : bad) {
        const std::string xml = std::string("bad-") + b.name + ".xml";
        void *block = sysmem_newptr((long)b.bytes.size());
        if (!b.bytes.empty())
            memcpy(block, b.bytes.data(), b.bytes.size());
        struct {
            std::string way;
            std::function<void()> send_it;
            std::string said;
        } ways[] = {
            {"read", [&] { sendrun(x, std::string("read ") + b.name); }, file_refusal(b)},
            {"import", [&] { sendrun(x, std::string("import ") + b.name); }, file_refusal(b)},
            // no bytes in a resource file are an empty picture 0
            {"resource file", [&] { sendrun(x, "read " + xml); }, resource_refusal(b, xml)},
            {"kvo.surface",
             [&] {
                 t_atom a;
                 atom_setobj(&a, block);
                 object_method_typed(x, gensym("kvo.surface"), 1, &a, nullptr);
             },
             host_refusal("the picture received", b.phrase)},
        };
        for (auto &w : ways) {
            sendrun(x, "read halves.png");
            host_console_clear();
            w.send_it();
            EXPECT_EQ(console_lines(), V{w.said}) << b.what << ", " << w.way;
            EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{RED, BLUE})) << b.what << ", " << w.way;
        }
        sysmem_freeptr(block);
        // Received over the patch: a picture of no bytes is a picture of nothing, which the patch may send.
        if (!b.bytes.empty()) {
            host_console_clear();
            for (const std::string &m : picture_messages(b.bytes))
                send(x, m);
            host_run_pending(0);
            EXPECT_EQ(console_lines(), V{host_refusal("the picture received", b.phrase)}) << b.what;
            EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{RED, BLUE})) << b.what;
        }
        // A patch file embedding it loads, and says why the box shows nothing, naming the box and the file: no
        // bytes kept there are an empty picture.
        write_text("bad.json", "{\"boxes\": [" + embedding_box(1, "kvo.imageframe", "embeddedsurface", b.bytes) +
                                   "], \"connections\": []}");
        host_console_clear();
        t_patcher *loaded = patcher_load((scratch + "/bad.json").c_str());
        ASSERT_NE(loaded, nullptr) << b.what;
        host_run_pending(0);
        EXPECT_EQ(console_lines(), V{host_refusal("the picture of kvo.imageframe in bad.json", kept_phrase(b))})
            << b.what;
        sendrun(patcher_getbox(loaded, 0), "patching_rect 0 0 60 40");
        t_object *view = host_patcher_view((t_object *)loaded, 0);
        t_jsurface *painted = host_paint_box((t_object *)patcher_getbox(loaded, 0), view);
        EXPECT_EQ(rgba(painted, 30, 20), WHITE) << b.what;
        jgraphics_surface_destroy(painted);
        patcher_free(loaded);
    }
}

TEST_F(ImageframeTest, APatchEmbeddingAPictureTooLargeLoadsWithoutIt)
{
    // Two frames: the first embeds a JPEG of a few hundred bytes claiming 30000 by 30000, the second a real
    // picture.
    Bytes big = jpeg_resized(jpeg_file(16, 16, 3, false), 30000, 30000);
    t_jsurface *s = picture(20, 10, {{0, 0, 10, 10, 1, 0, 0}, {10, 0, 10, 10, 0, 0, 1}});
    // A box as a patch file keeps it, its picture embedded as the messages that rebuild it.
    auto frame_with = [](int id, const Bytes &b) {
        return embedding_box(id, "kvo.imageframe", "embeddedsurface", b);
    };
    write_text("big.json", "{\"boxes\": [" + frame_with(1, big) + ", " + frame_with(2, png_of(s)) +
                               "], \"connections\": []}");
    jgraphics_surface_destroy(s);
    t_patcher *loaded = patcher_load((scratch + "/big.json").c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{"error: graphics: the picture of kvo.imageframe in big.json is larger than the host "
                                  "reads (30000 by 30000 pixels; 32767 by 32767 and 67108864 pixels at most)"}));
    ASSERT_EQ(patcher_boxcount(loaded), 2);
    t_object *view = host_patcher_view((t_object *)loaded, 0);
    for (long i : {0L, 1L})
        sendrun(patcher_getbox(loaded, i), "patching_rect 0 0 60 40");
    t_jsurface *painted = host_paint_box((t_object *)patcher_getbox(loaded, 0), view);
    EXPECT_EQ(rgba(painted, 30, 20), WHITE);
    jgraphics_surface_destroy(painted);
    painted = host_paint_box((t_object *)patcher_getbox(loaded, 1), view);
    EXPECT_EQ(rgba(painted, 25, 20), RED);
    EXPECT_EQ(rgba(painted, 35, 20), BLUE);
    jgraphics_surface_destroy(painted);
    patcher_free(loaded);
}

TEST_F(ImageframeTest, ReadAndImportWithoutANameAskForTheFile)
{
    void *x = frame();
    std::string jpg = pane_fixtures() + "/";
    struct {
        const char *msg;
        std::string folder, name; // no folder: no answer queued
        V dialog;
        Px shown;
    } steps[] = {
        {"read", "", "", {"dialog open \"Read\" -> cancel"}, WHITE},
        {"read", scratch, "halves.png", {"dialog open \"Read\" -> \"halves.png\""}, BLUE},
        // "bang" loads again what "read" named: nothing, so the dialog comes again.
        {"bang", scratch, "pictures.xml", {"dialog open \"Read\" -> \"pictures.xml\""}, RED},
        // Imports are restricted to PNG and JPEG files.
        {"import", scratch, "notes.txt", {"dialog open \"Import\" types \"PNG \" \"JPEG\" -> cancel (not of the asked types)"}, RED},
        {"import", jpg, "green.jpg", {"dialog open \"Import\" types \"PNG \" \"JPEG\" -> \"green.jpg\""}, {0, 160, 0, 255}},
        {"import", scratch, "quarters.png", {"dialog open \"Import\" types \"PNG \" \"JPEG\" -> \"quarters.png\""}, YELLOW},
    };
    for (auto &s : steps) {
        if (!s.folder.empty())
            host_dialog_answer(s.folder.c_str(), s.name.c_str());
        V lines = transcript([&] { sendrun(x, s.msg); });
        EXPECT_EQ(lines, s.dialog) << s.msg << " " << s.name;
        EXPECT_TRUE(close_to(middle(x), s.shown, 4)) << s.msg << " " << s.name << ": " << show(middle(x));
    }
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(ImageframeTest, FrameBackgroundAndHighlightArePaintedWhereTheyBelong)
{
    void *x = frame();
    const Px half_black = {0, 0, 0, 128}, half_red = {255, 0, 0, 128};
    const Px grey = mixed({1, 1, 1}, {0, 0, 0}, 0.5), pink = mixed({1, 1, 1}, {1, 0, 0}, 0.5);
    const Px highlight = mixed({1, 1, 1}, {0.05, 0.91, 0.91}, 0.3);
    struct {
        V setup;
        bool locked;
        std::vector<std::pair<long, long>> points;
        std::vector<Px> want;
    } cases[] = {
        // Frame 0 is a line of 1 pixel on the edge, half of it inside; the background covers 1, 1 to 60, 40.
        {{"framecolor 1"}, false, {{0, 20}, {1, 20}, {30, 0}, {59, 20}, {30, 39}, {58, 38}},
         {half_black, WHITE, half_black, grey, grey, WHITE}},
        {{}, true, {{0, 20}, {1, 20}, {30, 0}, {59, 20}}, {CLEAR, WHITE, CLEAR, WHITE}},
        // Frame 3 reaches 1.5 pixels inside, drawn also when locked; the background from 4, 4, nothing between.
        {{"frame 3", "framecolor 2"}, true,
         {{0, 20}, {1, 20}, {2, 20}, {3, 20}, {4, 20}, {58, 20}, {59, 20}, {30, 1}, {30, 4}},
         {RED, half_red, CLEAR, CLEAR, WHITE, pink, RED, half_red, WHITE}},
        {{"transparent 1"}, true, {{4, 20}, {30, 20}}, {CLEAR, CLEAR}},
        {{"transparent 0"}, true, {{4, 20}, {30, 20}}, {WHITE, WHITE}},
    };
    for (auto &c : cases) {
        for (const std::string &m : c.setup)
            sendrun(x, m);
        host_view_set_locked(pv, c.locked);
        expect_pixels(x, c.points, c.want, c.setup.empty() ? "locked" : c.setup[0]);
    }

    // While pressed the highlight covers (f, f, W - f, H - f) over background and picture alike.
    sendrun(x, "read halves.png");
    Tap out(x);
    mouse(HOST_MOUSE_DOWN, 10, 10);
    EXPECT_EQ(out.all(), V{"0: bang"});
    // Over nothing the colour itself shows (its red, 0.05, held coarsely at this alpha).
    expect_pixels(x, {{2, 20}, {3, 20}, {10, 10}, {25, 20}, {35, 20}},
                  {CLEAR, {13, 232, 232, 77}, highlight, mixed({1, 0, 0}, {0.05, 0.91, 0.91}, 0.3),
                   mixed({0, 0, 1}, {0.05, 0.91, 0.91}, 0.3)},
                  "pressed", 4);
    // The release bangs the right outlet wherever it happens, and the highlight goes.
    mouse(HOST_MOUSE_UP, 200, 200);
    EXPECT_EQ(out.all(), (V{"0: bang", "1: bang"}));
    EXPECT_EQ(probe(x, {{10, 10}})[0], WHITE);
    // A new highlight colour.
    sendrun(x, "selectcolor 1. 0. 0. 1.");
    mouse(HOST_MOUSE_DOWN, 10, 10);
    EXPECT_EQ(probe(x, {{10, 10}, {30, 20}}), (std::vector<Px>{RED, RED}));
    mouse(HOST_MOUSE_UP, 10, 10);
}

TEST_F(ImageframeTest, TheHandedOverBlockIsReadDuringTheCallAndLeftToItsSender)
{
    void *x = frame();
    t_jsurface *s = picture(20, 10, {{0, 0, 10, 10, 0, 1, 0}, {10, 0, 10, 10, 1, 1, 0}});
    std::vector<unsigned char> png = png_of(s);
    jgraphics_surface_destroy(s);
    void *block = sysmem_newptr((long)png.size());
    memcpy(block, png.data(), png.size());
    t_atom a[2];
    atom_setobj(a, block);
    EXPECT_EQ(object_method_typed(x, gensym("kvo.surface"), 1, a, nullptr), MAX_ERR_NONE);
    EXPECT_TRUE(sysmem_isblock(block)); // neither kept nor freed: the sender frees it
    EXPECT_EQ(probe(x, {{25, 20}, {35, 20}}), (std::vector<Px>{GREEN, YELLOW}));

    // Anything but exactly one object atom is passed over.
    atom_setlong(a + 1, 1);
    object_method_typed(x, gensym("kvo.surface"), 2, a, nullptr);
    object_method_typed(x, gensym("kvo.surface"), 0, nullptr, nullptr);
    object_method_typed(x, gensym("kvo.surface"), 1, a + 1, nullptr);
    host_run_pending(0);
    EXPECT_EQ(probe(x, {{25, 20}})[0], GREEN);
    EXPECT_EQ(console_lines(), V{});

    // A block that is gone (a delayed message) or a pointer that is no block is never read.
    sysmem_freeptr(block);
    object_method_typed(x, gensym("kvo.surface"), 1, a, nullptr);
    int local = 0;
    atom_setobj(a, &local);
    object_method_typed(x, gensym("kvo.surface"), 1, a, nullptr);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{"error kvo.imageframe: kvo.surface: the picture data is no longer there",
                                  "error kvo.imageframe: kvo.surface: the picture data is no longer there"}));
    EXPECT_EQ(probe(x, {{25, 20}})[0], GREEN);

    // Bytes that are no picture leave the picture shown, the host saying why.
    void *junk = sysmem_newptr(16);
    memset(junk, 0, 16);
    atom_setobj(a, junk);
    host_console_clear();
    object_method_typed(x, gensym("kvo.surface"), 1, a, nullptr);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), V{host_refusal("the picture received", "is not a PNG or JPEG picture")});
    EXPECT_EQ(probe(x, {{25, 20}})[0], GREEN);
    sysmem_freeptr(junk);
}

TEST_F(ImageframeTest, ThePictureListHandsItsSelectionOverACord)
{
    host_searchpath_add(list_fixtures().c_str());
    void *reel = box("kvo.imagereel");
    void *x = frame("@patching_rect 130 0 60 40 @embed 1");
    ASSERT_EQ(host_connect(reel, 2, x, 0), MAX_ERR_NONE);
    patcher_setdirty(patcher, 0);
    // The list's pictures are 6 by 4 red, 8 by 6 green and 10 by 8 blue.
    sendrun(reel, "read reel-pictures.xml");
    EXPECT_EQ(probe(x, {{27, 18}, {32, 21}, {26, 18}, {33, 21}}), (std::vector<Px>{RED, RED, WHITE, WHITE}));
    EXPECT_TRUE(patcher_getdirty(patcher)); // a new picture is a change of what the patch keeps
    sendrun(reel, "int 3");
    EXPECT_EQ(probe(x, {{25, 16}, {34, 23}, {24, 16}}), (std::vector<Px>{BLUE, BLUE, WHITE}));
    // From the scheduler thread, as a metronome would select a row.
    send_sched(reel, "int 2");
    host_run_pending(0);
    EXPECT_EQ(probe(x, {{26, 17}, {33, 22}, {25, 17}}), (std::vector<Px>{GREEN, GREEN, WHITE}));
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(ImageframeTest, PicturesFromThePatchAreReceivedWhole)
{
    void *x = frame("@patching_rect 0 0 200 100");
    // More than 32767 bytes of picture data.
    t_jsurface *big = noise(120, 90);
    V msgs = picture_messages(big);
    ASSERT_GT(png_of(big).size(), 32767u);
    for (const std::string &m : msgs)
        send(x, m);
    host_run_pending(0);
    t_jsurface *painted = host_paint_box((t_object *)x, pv);
    // The picture at 40, 5.
    for (long p : {0L, 4321L, 10799L})
        EXPECT_EQ(rgba(painted, 40 + p % 120, 5 + p / 120), rgba(big, p % 120, p / 120)) << p;
    jgraphics_surface_destroy(painted);

    // "surface" again finishes a picture and starts the next; the last one shows.
    t_jsurface *small = picture(20, 10, {{0, 0, 20, 10, 0, 1, 0}});
    V more = picture_messages(small);
    more.back() = "surface";
    for (const std::string &m : more)
        send(x, m);
    for (size_t i = 1; i < msgs.size(); i++)
        send(x, msgs[i]);
    host_run_pending(0);
    EXPECT_EQ(rgba(big, 60, 45), probe(x, {{100, 50}})[0]);
    // Without "surface" first, parts and "surfacedone" change nothing.
    for (size_t i = 1; i < more.size() - 1; i++)
        send(x, more[i]);
    send(x, "surfacedone");
    host_run_pending(0);
    EXPECT_EQ(rgba(big, 60, 45), probe(x, {{100, 50}})[0]);
    // A damaged part spoils its picture with an error.
    sendrun(x, "surface");
    sendrun(x, "part 1 2 x");
    sendrun(x, "surfacedone");
    EXPECT_EQ(console_lines(),
              V{"error kvo.imageframe: picture data damaged: \"part\" with a value that is not an integer"});
    jgraphics_surface_destroy(big);
    jgraphics_surface_destroy(small);

    // A box freed while it receives drops what it received.
    void *y = frame();
    sendrun(y, "surface");
    sendrun(y, msgs[1]);
    object_free(y);
}

TEST_F(ImageframeTest, ChangesMarkThePatcherWhileEmbedIsOn)
{
    t_jsurface *s = picture(20, 10, {{0, 0, 20, 10, 0, 0, 1}});
    std::vector<unsigned char> png = png_of(s);
    jgraphics_surface_destroy(s);
    void *block = sysmem_newptr((long)png.size());
    memcpy(block, png.data(), png.size());
    for (long embed : {0L, 1L}) {
        void *x = frame("@patching_rect 0 0 60 40 @embed " + std::to_string(embed));
        for (const char *m : {"frame 2", "framecolor 3", "read halves.png", "clear", "kvo.surface", "resample 1",
                              "transparent 1"}) {
            patcher_setdirty(patcher, 0);
            if (std::string(m) == "kvo.surface") {
                t_atom a;
                atom_setobj(&a, block);
                object_method_typed(x, gensym(m), 1, &a, nullptr);
            } else {
                sendrun(x, m);
            }
            bool content = std::string(m) != "resample 1" && std::string(m) != "transparent 1";
            EXPECT_EQ(patcher_getdirty(patcher), embed && content) << m << " embed " << embed;
        }
    }
    sysmem_freeptr(block);
}

TEST_F(ImageframeTest, AnEmbeddedPictureComesBackWithThePatch)
{
    t_jsurface *big = noise(120, 90);
    write_png("noise.png", big);
    void *x = frame("@patching_rect 0 0 200 100 @embed 1 @frame 2 @framecolor 5");
    sendrun(x, "read noise.png");
    sendrun(x, "resample 1");
    void *plain = frame("@patching_rect 0 100 60 40");
    sendrun(plain, "read halves.png");
    std::string file = scratch + "/frames.json";
    ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("resample"), std::string::npos);
    EXPECT_NE(text.find("embeddedsurface"), std::string::npos);

    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    EXPECT_FALSE(patcher_getdirty(loaded));
    ASSERT_EQ(patcher_boxcount(loaded), 2);
    void *back = patcher_getbox(loaded, 0);
    EXPECT_EQ(attr(back, "embed"), "1");
    EXPECT_EQ(attr(back, "frame"), "2");
    EXPECT_EQ(attr(back, "framecolor"), "5");
    EXPECT_EQ(attr(back, "resample"), "0");
    // The whole picture, although its list is far longer than 32767 atoms. (The host keeps no box rectangles
    // in patch files, so the box gets its size again.)
    sendrun(back, "patching_rect 0 0 200 100");
    t_object *view = host_patcher_view((t_object *)loaded, 0);
    t_jsurface *painted = host_paint_box((t_object *)back, view);
    for (long p : {0L, 4321L, 10799L})
        EXPECT_EQ(rgba(painted, 40 + p % 120, 5 + p / 120), rgba(big, p % 120, p / 120)) << p;
    jgraphics_surface_destroy(painted);
    // Saved without embed: no picture.
    painted = host_paint_box((t_object *)patcher_getbox(loaded, 1), view);
    EXPECT_EQ(rgba(painted, 25, 20), WHITE);
    jgraphics_surface_destroy(painted);
    EXPECT_EQ(console_lines(), V{});
    // Saved again as loaded, the patch is the same file: the picture goes on being saved from what the box shows.
    std::string again = scratch + "/again.json";
    ASSERT_EQ(patcher_save(loaded, again.c_str()), 0);
    std::ifstream in_again(again);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in_again)), std::istreambuf_iterator<char>()), text);
    patcher_free(loaded);
    jgraphics_surface_destroy(big);
}

TEST_F(ImageframeTest, AnOldPatchReplaysItsPictureToTheNewestPane)
{
    // Old box arguments and the picture messages that such a patch addresses to "#X".
    t_jsurface *s = picture(20, 10, {{0, 0, 10, 10, 1, 0, 0}, {10, 0, 10, 10, 0, 0, 1}});
    std::string replay;
    for (const std::string &m : picture_messages(s)) {
        std::vector<t_atom> a = parse(m);
        replay += std::string(replay.empty() ? "" : ", ") + "[\"" + atom_getsym(&a[0])->s_name + "\"";
        for (size_t i = 1; i < a.size(); i++)
            replay += ", " + std::to_string(atom_getlong(&a[i]));
        replay += "]";
    }
    jgraphics_surface_destroy(s);
    write_text("old.json", "{\"boxes\": [{\"id\": 1, \"class\": \"kvo.imageframe\", \"args\": [5, 5, 60, 40, 2, 0], "
                           "\"replay\": [" + replay + "]}], \"connections\": []}");
    t_patcher *loaded = patcher_load((scratch + "/old.json").c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    void *x = patcher_getbox(loaded, 0);
    EXPECT_EQ(attr(x, "patching_rect"), "5.0 5.0 60.0 40.0");
    EXPECT_EQ(attr(x, "framecolor"), "2");
    EXPECT_EQ(gensym("#X")->s_thing, nullptr); // released by the replayed "surfacedone"
    t_jsurface *painted = host_paint_box((t_object *)x, host_patcher_view((t_object *)loaded, 0));
    EXPECT_EQ(rgba(painted, 25, 20), RED);
    EXPECT_EQ(rgba(painted, 35, 20), BLUE);
    jgraphics_surface_destroy(painted);
    patcher_free(loaded);
}
