// kvo.faultmark as a patch uses it: made from its saved dictionary (or the older six numbers), shown a picture
// of a resource file or an image file, written over with texts, clicked and dragged in, checked by its outlets,
// the console, the pictures it paints and the pages it prints. Resource files and pictures of single colours lie
// in tests/objects/marks.
#include <algorithm>
#include <cmath>

#include "exerciseboxtest.h"
#include "kvo/ui.h"

namespace {

struct Rgb {
    double r, g, b;
};
const Rgb RED = {1, 0, 0}, BLUE = {0, 0, 1}, GREEN = {0, 1, 0}, YELLOW = {1, 1, 0};

class FaultmarkTest : public ExerciseBoxTest {
protected:
    FaultmarkTest() : ExerciseBoxTest("kvo.faultmark", "@patching_rect 0 0 200 100") {}

    // tests/objects/marks: answer-pictures.xml holds image 0 (red, 60 by 30), image 3 (blue, 40 by 20) and
    // solution 0 (green, 50 by 10) in the default layout; quiz.xml holds mark 2 (blue, 20 by 10) in the container
    // "answers" under the root "quiz"; answer.png is yellow, 30 by 30.
    void SetUp() override
    {
        ExerciseBoxTest::SetUp();
        host_searchpath_add((std::string(KVO_SOURCE_DIR) + "/tests/objects/marks").c_str());
    }

    void sendall(void *x, const Lines &messages)
    {
        for (const std::string &m : messages)
            send(x, m);
        host_run_pending(0);
    }

    // The picture of a colour fills exactly (x, y, w, h) of a 200 by 100 pane: probed inside its corners and just
    // outside its edges, and, when it is `alone` in the pane, counted. The box's frame covers the pane's outermost
    // pixels.
    static void expect_picture(const Shot &s, long x, long y, long w, long h, Rgb c, const std::string &label,
                               bool alone = true)
    {
        for (auto p : {std::make_pair(x + 1, y + 1), std::make_pair(x + w - 1, y + h - 1)}) {
            t_jrgba got = s.rgba(p.first, p.second);
            EXPECT_NEAR(got.red, c.r, 0.02) << label << " at " << p.first << "," << p.second;
            EXPECT_NEAR(got.green, c.g, 0.02) << label << " at " << p.first << "," << p.second;
            EXPECT_NEAR(got.blue, c.b, 0.02) << label << " at " << p.first << "," << p.second;
        }
        for (auto p : {std::make_pair(x - 1, y + h / 2), std::make_pair(x + w, y + h / 2),
                       std::make_pair(x + w / 2, y - 1), std::make_pair(x + w / 2, y + h)})
            if (p.first >= 3 && p.second >= 3) {
                EXPECT_TRUE(s.blank(p.first, p.second)) << label << " outside at " << p.first << "," << p.second;
            }
        long inside = (std::min(x + w, 197L) - std::max(x, 3L)) * (std::min(y + h, 97L) - std::max(y, 3L));
        if (alone) {
            EXPECT_EQ(coloured(s), inside) << label;
        }
    }

    // Pixels inside the frame that are not white.
    static long coloured(const Shot &s)
    {
        long n = 0;
        for (long py = 3; py < s.height() - 3; py++)
            for (long px = 3; px < s.width() - 3; px++)
                n += !s.blank(px, py);
        return n;
    }

    // The height of the content, as a printed page shows it below its 16-pixel caption band.
    long printed_height(void *x)
    {
        host_print_clear();
        send(x, "print");
        host_run_pending(0);
        return host_print_count() == 1 ? host_print_get(0)->height - 16 : -1;
    }
};

// ----- class and life -----

TEST_F(FaultmarkTest, ClassAttributesAndTheirAttributeAttributes)
{
    void *x = box();
    ASSERT_TRUE(x);
    expect_box_class();
    const struct {
        const char *name, *summary;
    } attrs[] = {
        {"frame", "1 | save 1 | paint 1 | category  | style  | default "},
        {"framecolor", "1 | save 1 | paint 1 | category  | style  | default "},
        {"vscroll", "0 | save 1 | paint 1 | category Setup | style onoff | default "},
        {"root", "resourcefile | save 1 | paint  | category Resourcefile | style  | default resourcefile"},
        {"xmlpath", "resource image | save 1 | paint  | category Resourcefile | style  | default resource image"},
    };
    for (const auto &a : attrs)
        EXPECT_EQ(attribute(x, a.name), a.summary) << a.name;
    // no alias
    EXPECT_EQ(patcher_newobject(patcher(), gensym("faultmark"), 0, nullptr, nullptr), nullptr);
}

TEST_F(FaultmarkTest, MadeOnlyFromASavedDictionary)
{
    const struct {
        const char *saved;
        long width, height; // of the content, as printed
    } cases[] = {
        {"@patching_rect 10 20 300 120", 300, 120},
        // the content follows the rectangle set last: the presentation one
        {"@patching_rect 10 20 300 120 @presentation_rect 5 5 200 90", 200, 120},
        // a presentation rectangle of no size stands for none
        {"@patching_rect 10 20 300 120 @presentation_rect 0 0 0 0", 300, 120},
        {"", 60, 45},
    };
    for (const auto &c : cases) {
        void *x = box(c.saved);
        ASSERT_TRUE(x) << c.saved;
        ASSERT_EQ(printed_height(x), c.height) << c.saved;
        EXPECT_EQ(host_print_get(0)->width, c.width) << c.saved;
        object_free(x);
    }
}

TEST_F(FaultmarkTest, OlderSixNumbersBecomeTheDictionary)
{
    const struct {
        const char *numbers, *dictionary;
    } cases[] = {
        {"10 20 300 200 33 3", "patching_rect 10.0 20.0 300.0 200.0; framecolor 33; frame 3"},
        {"0 0 120 80 5 0 77", "patching_rect 0.0 0.0 120.0 80.0; framecolor 5; frame 0"},
        // five numbers are no older box: the class defaults stand
        {"10 20 300 200 33", "patching_rect 0.0 0.0 60.0 45.0; framecolor 1; frame 1"},
    };
    for (const auto &c : cases) {
        void *x = box("", c.numbers);
        ASSERT_TRUE(x) << c.numbers;
        EXPECT_EQ(attrs(x, {"patching_rect", "framecolor", "frame"}), c.dictionary);
    }
}

TEST_F(FaultmarkTest, HashXNamesTheNewestBoxUntilDoneOrFreed) { expect_hashx_follows_the_newest_box(); }

// ----- pictures -----

TEST_F(FaultmarkTest, PicturesFromResourceAndImageFiles)
{
    const struct {
        Lines messages;
        bool shown;
        long x, y, w, h;
        Rgb colour;
        Lines console;
    } cases[] = {
        // naming the file loads nothing yet
        {{"center 1", "read answer-pictures.xml"}, false, 0, 0, 0, 0, RED, {}},
        {{"center 1", "resource 3"}, false, 0, 0, 0, 0, RED, {}},
        // centred in the 200 by 100 pane: ((200 - w) / 2, (100 - h) / 2)
        {{"center 1", "read answer-pictures.xml", "resource 3"}, true, 80, 40, 40, 20, BLUE, {}},
        {{"center 1", "read answer-pictures.xml", "resource 0"}, true, 70, 35, 60, 30, RED, {}},
        // -128 asks for the solution picture of the same file
        {{"center 1", "read answer-pictures.xml", "resource -128"}, true, 75, 45, 50, 10, GREEN, {}},
        {{"center 1", "import answer.png"}, true, 85, 35, 30, 30, YELLOW, {}},
        // another number loads the same image again, in its place
        {{"center 1", "import answer.png", "resource 5"}, true, 85, 35, 30, 30, YELLOW, {}},
        // uncentred pictures stand at the pen
        {{"read answer-pictures.xml", "resource 3"}, true, 0, 0, 40, 20, BLUE, {}},
        {{"moveto 100 50", "read answer-pictures.xml", "resource 3"}, true, 100, 50, 40, 20, BLUE, {}},
        {{"read missing.xml", "resource 0"}, false, 0, 0, 0, 0, RED, {"error kvo.faultmark: can't find missing.xml"}},
        // the document library warns of the missing element before the pane says what it could not load
        {{"read answer-pictures.xml", "resource 7"}, false, 0, 0, 0, 0, RED,
         {"warning kvo.faultmark: no node at given path", "error kvo.faultmark: can't load image 7 from answer-pictures.xml"}},
        // only the picture type "image" has a solution picture
        {{"xmlpath resource other", "read answer-pictures.xml", "resource -128"}, false, 0, 0, 0, 0, RED,
         {"warning kvo.faultmark: no node at given path", "error kvo.faultmark: can't load other -128 from answer-pictures.xml"}},
    };
    for (const auto &c : cases) {
        const std::string label = c.messages.back();
        void *x = box();
        sendall(x, c.messages);
        EXPECT_EQ(console_lines(), c.console) << label;
        Shot s = paint(x, "faultmark-picture");
        if (c.shown) {
            expect_picture(s, c.x, c.y, c.w, c.h, c.colour, label);
        } else {
            EXPECT_EQ(coloured(s), 0) << label;
        }
        EXPECT_EQ(attr(x, "xmlpath"), c.messages[0] == "xmlpath resource other" ? "resource other" : "resource image");
        object_free(x);
        host_console_clear();
    }
}

TEST_F(FaultmarkTest, RootAndPathNameWhereThePicturesAre)
{
    void *x = box("@patching_rect 0 0 200 100 @root quiz @xmlpath answers mark");
    sendall(x, {"read quiz.xml", "resource 2"});
    EXPECT_TRUE(console_lines().empty());
    expect_picture(paint(x, "faultmark-root"), 0, 0, 20, 10, BLUE, "quiz");
}

TEST_F(FaultmarkTest, ALoadReplacesTheMarksAndTheMarksStayTillThen)
{
    void *x = box();
    // the load runs after the messages of this moment: marks written with the request would go with it
    sendall(x, {"center 1", "read answer-pictures.xml", "resource 3"});
    sendall(x, {"moveto 10 90", "text XX"});
    Shot marked = paint(x, "faultmark-marked");
    expect_picture(marked, 80, 40, 40, 20, BLUE, "marked", false);
    EXPECT_GT(marked.inked(10, 80, 30, 91), 0);
    // the next load clears the pane: the marks go with the old picture
    sendall(x, {"resource 0"});
    Shot reloaded = paint(x, "faultmark-reloaded");
    expect_picture(reloaded, 70, 35, 60, 30, RED, "reloaded");
    EXPECT_EQ(reloaded.inked(10, 80, 30, 91), 0);
    // erase blanks the pane, redraw brings everything back, clear takes it away for good
    sendall(x, {"moveto 10 90", "text XX", "erase"});
    EXPECT_EQ(coloured(paint(x, "faultmark-erased")), 0);
    sendall(x, {"redraw"});
    Shot redrawn = paint(x, "faultmark-redrawn");
    expect_picture(redrawn, 70, 35, 60, 30, RED, "redrawn", false);
    EXPECT_GT(redrawn.inked(10, 80, 30, 91), 0);
    sendall(x, {"clear", "redraw"});
    EXPECT_EQ(coloured(paint(x, "faultmark-cleared")), 0);
}

TEST_F(FaultmarkTest, AMissingFileIsReportedOncePerRequest)
{
    void *x = box();
    sendall(x, {"read missing.xml", "resource 0"});
    EXPECT_EQ(console_lines(), Lines{"error kvo.faultmark: can't find missing.xml"});
    host_console_clear();
    // later marks are neither wiped nor followed by the same error at every repaint
    sendall(x, {"moveto 10 90", "text XX"});
    for (int i = 0; i < 3; i++) {
        Shot s = paint(x, "faultmark-missing");
        EXPECT_GT(s.inked(10, 80, 30, 91), 0) << i;
        send(x, "redraw");
    }
    EXPECT_TRUE(console_lines().empty());
}

// ----- marks -----

TEST_F(FaultmarkTest, FontsOfTheMarks)
{
    struct Font {
        const char *family;
        double size;
        bool italic, bold;
    };
    const struct {
        Lines messages;
        Font font;
        Lines console;
    } cases[] = {
        {{}, {"Arial", 9, false, false}, {}},
        {{"font Geneva 12 1"}, {"Geneva", 12, true, false}, {}},
        // a font number names the font and leaves size and face
        {{"font Geneva 12 1", "font 0"}, {"Arial", 12, true, false}, {}},
        {{"font Verdana 14.5 2"}, {"Verdana", 14.5, false, true}, {}},
        {{"font Geneva -3"}, {"Geneva", 9, false, false}, {"error kvo.faultmark: size should be > 0; keeping 9.000000 instead"}},
        // a refused size is taken all the same: the face after it counts
        {{"font Geneva 0 2"}, {"Geneva", 9, false, true}, {"error kvo.faultmark: size should be > 0; keeping 9.000000 instead"}},
        // no size: the walk ends, and the face is not read
        {{"font Times big 1"}, {"Times", 9, false, false}, {}},
        {{"font 99 12"}, {"Arial", 12, false, false}, {"error kvo.faultmark: font: no font has the number 99; keeping Arial"}},
        {{"font Geneva 12 3", "font"}, {"Geneva", 12, true, true}, {}},
    };
    for (const auto &c : cases) {
        const std::string label = c.messages.empty() ? "none" : c.messages.back();
        void *x = box();
        sendall(x, c.messages);
        EXPECT_EQ(console_lines(), c.console) << label;
        host_console_clear();
        sendall(x, {"moveto 10 60", "text Mark", "text Mark", "ascii 33"});
        Shot s = paint(x, "faultmark-font");
        // the same texts drawn by the test: each one where the one before it ended
        t_jfont *f = jfont_create(c.font.family, c.font.italic ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                                  c.font.bold ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, c.font.size);
        double w, h;
        jfont_text_measure(f, "Mark", &w, &h);
        Shot ref(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 200, 100));
        t_jgraphics *g = jgraphics_create(ref.surface());
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_paint(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_set_font(g, f);
        const double at[] = {10, 10 + w, 10 + 2 * w};
        const char *texts[] = {"Mark", "Mark", "!"};
        for (int i = 0; i < 3; i++) {
            jgraphics_move_to(g, at[i], 60);
            jgraphics_show_text(g, texts[i]);
        }
        jgraphics_destroy(g);
        jfont_destroy(f);
        long differing = 0, inked = 0;
        for (long py = 5; py < 95; py++)
            for (long px = 5; px < 195; px++) {
                differing += std::fabs(s.grey(px, py) - ref.grey(px, py)) > 0.05;
                inked += ref.ink(px, py);
            }
        EXPECT_EQ(differing, 0) << label;
        EXPECT_GT(inked, 20) << label;
        object_free(x);
    }
}

TEST_F(FaultmarkTest, ColourOfLaterMarks)
{
    void *x = box();
    sendall(x, {"font Arial 24", "moveto 10 60", "text I", "color 33", "text I"});
    Shot s = paint(x, "faultmark-colour");
    double w, h;
    t_jfont *f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    jfont_text_measure(f, "I", &w, &h);
    jfont_destroy(f);
    // the stroke of each I lies in the middle of its advance
    t_jrgba black = s.rgba((long)(10 + w / 2), 52), red = s.rgba((long)(10 + 1.5 * w), 52);
    EXPECT_LT(black.red + black.green + black.blue, 0.3);
    EXPECT_GT(red.red, 0.7);
    EXPECT_LT(red.green, 0.2);
}

TEST_F(FaultmarkTest, MarksFromTheSchedulerThreadAppear)
{
    void *x = box();
    paint(x, "faultmark-sched-before");
    send_sched(x, "moveto 10 90");
    send_sched(x, "text XX");
    EXPECT_GT(paint(x, "faultmark-sched").inked(10, 80, 30, 91), 0);
}

TEST_F(FaultmarkTest, MessagesFromAnotherThreadWhilePainting)
{
    void *x = box("@patching_rect 0 0 200 100 @vscroll 1");
    sendall(x, {"center 1", "read answer-pictures.xml", "resource 3"});
    while_painting(x, 200, [](int i) {
        Lines round = {"height " + std::to_string(100 + (i % 7) * 40), "moveto " + std::to_string(i % 150) + " 90",
                       "text X", i % 2 ? "vscroll 1" : "vscroll 0"};
        if (i % 50 == 49)
            round.push_back("clear");
        return round;
    });
    // The last round (199) set the height 100 + 199 % 7 * 40 = 220 and the scroll bar.
    EXPECT_EQ(object_attr_getlong(x, gensym("vscroll")), 1);
    EXPECT_EQ(printed_height(x), 220);
}

// The frame, the pen colour, the font and centring set from another thread while the box is painted: the paint
// reads the frame and the pane copies the pen inside the region.
TEST_F(FaultmarkTest, FrameAndPenFromAnotherThreadWhilePainting)
{
    void *x = box("@patching_rect 0 0 200 100 @vscroll 1");
    while_painting(x, 200, [](int i) {
        return Lines{"frame " + std::to_string(i % 4), "framecolor " + std::to_string(i % 8),
                     "color " + std::to_string(i % 8), "font Arial " + std::to_string(9 + i % 5),
                     "center " + std::to_string(i % 2), "moveto 10 50", "text X"};
    });
    // Round 199 set frame 199 % 4 = 3 and frame colour 199 % 8 = 7.
    EXPECT_EQ(object_attr_getlong(x, gensym("frame")), 3);
    EXPECT_EQ(object_attr_getlong(x, gensym("framecolor")), 7);
}

// ----- content height -----

TEST_F(FaultmarkTest, HeightIsAtLeastTheBoxes)
{
    const struct {
        const char *saved;
        Lines messages;
        long height;
        Lines console;
    } cases[] = {
        {"@patching_rect 0 0 200 45", {"height 10"}, 45, {}},
        {"@patching_rect 0 0 200 45", {"height 300"}, 300, {}},
        {"@patching_rect 0 0 200 45 @presentation_rect 0 0 200 80", {"height 10"}, 80, {}},
        // the content may shrink back to the box, never below it
        {"@patching_rect 0 0 200 45", {"height 300", "height 50"}, 50, {}},
        // taller than one image surface is kept; past what the host makes at all it is refused
        {"@patching_rect 0 0 200 45", {"height 300", "height 40000"}, -1, {}},
        {"@patching_rect 0 0 200 45", {"height 300", "height 3000000"}, 300,
         {"error: graphics: a surface of 200 by 3000000 pixels is larger than the host makes (2097152 by 2097152 at "
          "most)",
          "error kvo.faultmark: height: 3000000 is more than the pane can hold; keeping 300"}},
    };
    for (const auto &c : cases) {
        void *x = box(c.saved);
        sendall(x, c.messages);
        EXPECT_EQ(console_lines(), c.console) << c.messages.back();
        EXPECT_EQ(printed_height(x), c.height) << c.messages.back();
        object_free(x);
        host_console_clear();
    }
}

TEST_F(FaultmarkTest, ATallerContentShowsMarksBelowTheBox)
{
    void *x = box("@patching_rect 0 0 200 100 @vscroll 1");
    sendall(x, {"moveto 10 250", "text XX", "height 300"});
    EXPECT_EQ(printed_height(x), 300);
    Shot page(host_surface_read_file(host_print_get(0)->image));
    // below the 16-pixel caption band
    EXPECT_GT(page.inked(10, 16 + 240, 30, 16 + 251), 0);
}

// ----- mouse -----

TEST_F(FaultmarkTest, ClicksAndDragsInContentCoordinates)
{
    void *x = box("@patching_rect 0 0 200 100 @vscroll 1");
    send(x, "height 300");
    paint(x, "faultmark-mouse");
    Tap tap(x);
    click(50, 20);
    EXPECT_EQ(tap.all(), (Lines{"2: int 0", "1: int 20", "0: int 50"}));
    tap.clear();
    mouse(HOST_MOUSE_DOWN, 50, 20);
    mouse(HOST_MOUSE_DRAG, 60.7, 25.9);
    mouse(HOST_MOUSE_DRAG, 70, 30);
    mouse(HOST_MOUSE_UP, 70, 30);
    EXPECT_EQ(tap.all(), (Lines{"2: int 0", "1: int 20", "0: int 50", "2: int 1", "1: int 25", "0: int 60", "2: int 1",
                                "1: int 30", "0: int 70"}));
    // the scroll bar (x 182 to 200) takes its clicks: a press in the track below the thumb scrolls by the box
    // height, 100
    tap.clear();
    click(191, 70);
    EXPECT_TRUE(tap.all().empty());
    host_run_pending(0);
    paint(x, "faultmark-mouse-scrolled");
    click(50, 20);
    EXPECT_EQ(tap.all(), (Lines{"2: int 0", "1: int 120", "0: int 50"}));
}

// ----- printing, frame, assistance -----

TEST_F(FaultmarkTest, PrintWithTheLastCaptionAndReportFailures)
{
    void *x = box();
    send(x, "print first");
    send(x, "print second");
    host_run_pending(0);
    ASSERT_EQ(host_print_count(), 1);
    EXPECT_STREQ(host_print_get(0)->title, "second");
    host_print_fail(1);
    send(x, "print");
    host_run_pending(0);
    EXPECT_EQ(console_lines(), Lines{"error kvo.faultmark: unable to print"});
}

TEST_F(FaultmarkTest, FrameByValueAndLockState) { expect_frames(); }

TEST_F(FaultmarkTest, FrameSettersChangeThePatchEvenWhenRefused) { expect_frame_setters(); }

TEST_F(FaultmarkTest, NamesTooLongAreRefused)
{
    void *x = box();
    std::string name(1100, 'a');
    for (const char *msg : {"read ", "import "}) {
        host_console_clear();
        sendall(x, {msg + name, "resource 0"});
        EXPECT_EQ(console_lines(), Lines{"error kvo.faultmark: path too long! (" + name + ")"}) << msg;
    }
}

TEST_F(FaultmarkTest, AssistanceTexts)
{
    void *x = box();
    EXPECT_EQ(assist_text(x, 1, 0), "several commands");
    EXPECT_EQ(outlet_texts(x, 4), (Lines{"Mouse x on mousedown when clicked in pane",
                                         "Mouse y on mousedown when clicked in pane", "1 if dragging, 0 if only click", ""}));
    EXPECT_EQ(object_outlet_count(x), 3);
}

} // namespace
