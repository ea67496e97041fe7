// kvo.proseview loaded from its bundle: the text it builds (read back with "dump"), what its window shows
// (pixel probes of the window's picture), the window's life, files written byte for byte, printing, fonts,
// attributes and messages from another thread.
#include <cmath>
#include <memory>

#include "kvo/patcher.h"
#include "textwindow_fixture.h"

namespace {

// Each finished line in the dumped text ends with a carriage return.
const std::string CR = "\r";
// The text area of a default window, and a corner of it that short texts leave blank.
const t_rect AREA = {0, 0, 320, 240};

// Fixture for kvo.proseview windows: SetUp warms up the class, and prose() attaches a Tap to each
// object it makes. TearDown drops those taps before the base teardown.
class ProseviewTest : public TextWindowTest {
protected:
    void SetUp() override
    {
        TextWindowTest::SetUp();
        warm_up("kvo.proseview");
    }
    void *prose(const std::string &args = "")
    {
        void *x = object("kvo.proseview", args);
        taps.emplace_back(new Tap(x));
        return x;
    }
    void TearDown() override
    {
        taps.clear();
        TextWindowTest::TearDown();
    }
    // A fresh Tap catches what dump sends. Exactly one message is expected, and "(nothing)" stands
    // in when none arrives, so the comparison still fails readably.
    std::string dump(void *x)
    {
        Tap t(x);
        send(x, "dump");
        V got = t.at(0);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? "(nothing)" : got[0];
    }
    std::string attr_sym(void *x, const char *name) { return object_attr_getsym(x, gensym(name))->s_name; }
    double attr_float(void *x, const char *name) { return object_attr_getfloat(x, gensym(name)); }
    std::vector<std::unique_ptr<Tap>> taps;
};

} // namespace

TEST_F(ProseviewTest, AppendAndWordBuildLinesThatDumpSendsAsOneSelector)
{
    struct Case {
        V messages;
        std::string text;
    } cases[] = {
        {{"append a 12 b"}, "a 12 b" + CR},
        {{"append one", "append two three"}, "one" + CR + "two three" + CR},
        {{"append -7 b"}, "-7 b" + CR},
        {{"append x", "word y z"}, "x y z" + CR},
        {{"word y"}, "y" + CR},
        {{"append a 1.5 b"}, "a "},
        {{"append a 1.5 b", "append c"}, "a c" + CR},
        {{"word a 1.5 b"}, "a" + CR},
        {{"append"}, ""},
        {{"append x", "append"}, "x" + CR},
        {{}, ""},
    };
    // Every case uses a new object, so no text carries over.
    for (const Case &c : cases) {
        void *x = prose();
        for (const std::string &m : c.messages)
            run(x, m);
        EXPECT_EQ(dump(x), c.text) << ::testing::PrintToString(c.messages);
        EXPECT_TRUE(console_lines().empty());
    }
}

TEST_F(ProseviewTest, TextChangesWaitForTheMainThread)
{
    void *x = prose();
    // send queues the messages instead of running them, so dump sees nothing until
    // host_run_pending runs the main thread's work.
    send(x, "append a");
    send(x, "word b");
    EXPECT_EQ(dump(x), "");
    host_run_pending(0);
    EXPECT_EQ(dump(x), "a b" + CR);
}

TEST_F(ProseviewTest, AFullBufferRefusesWhatDoesNotFit)
{
    // 16379 x's plus CR give 16380 bytes. "abcd" plus CR (5 more) is refused, "ab" plus CR (3
    // more) fits and reaches 16383, and then " c" no longer fits.
    const std::string xs(16379, 'x');
    void *x = prose();
    run(x, "append " + xs);
    ASSERT_EQ(dump(x).size(), 16380u);
    run(x, "append abcd");
    EXPECT_EQ(console_lines(), V{"error kvo.proseview: buffer is full"});
    EXPECT_EQ(dump(x), xs + CR);
    host_console_clear();
    run(x, "append ab");
    EXPECT_EQ(dump(x), xs + CR + "ab" + CR);
    run(x, "word c");
    EXPECT_EQ(console_lines(), V{"error kvo.proseview: buffer is full"});
    EXPECT_EQ(dump(x).size(), 16383u);

    // "word" skips a word that does not fit and goes on with the next.
    void *y = prose();
    run(y, "append " + xs);
    host_console_clear();
    // With the buffer nearly full, "abcd" is skipped but " ab" still fits: 16379 + 3 + 1 = 16383
    // bytes.
    run(y, "word abcd ab");
    EXPECT_EQ(console_lines(), V{"error kvo.proseview: buffer is full"});
    EXPECT_EQ(dump(y), xs + " ab" + CR);
}

TEST_F(ProseviewTest, TheWindowShowsTheTextAsItGrows)
{
    void *x = prose();
    run(x, "open");
    // ink counts drawn pixels in the rectangle, so 0 means blank.
    EXPECT_EQ(ink(x, AREA), 0);
    run(x, "append Hello world");
    EXPECT_GT(ink(x, AREA), 0);
    run(x, "clear");
    EXPECT_EQ(ink(x, AREA), 0);
    // A line broken off by a float is not shown until something renders again.
    run(x, "append a 1.5 b");
    EXPECT_EQ(ink(x, AREA), 0);
    run(x, "show");
    EXPECT_GT(ink(x, AREA), 0);
}

TEST_F(ProseviewTest, LockFreezesTheWindowUntilShow)
{
    void *x = prose();
    run(x, "open");
    // While locked the text still changes, as dump shows, but the picture keeps its last rendering
    // until "show".
    run(x, "lock 1");
    run(x, "append hi");
    EXPECT_EQ(dump(x), "hi" + CR);
    EXPECT_EQ(ink(x, AREA), 0);
    run(x, "show");
    EXPECT_GT(ink(x, AREA), 0);
    run(x, "clear");
    EXPECT_EQ(dump(x), "");
    // Under lock, clear empties the text while the old drawing stays until the next show.
    EXPECT_GT(ink(x, AREA), 0);
    run(x, "show");
    EXPECT_EQ(ink(x, AREA), 0);

    // Colour messages wait for "show" too; the colour attributes render at once.
    run(x, "brgb 0 0 255");
    // Pixel (300, 230) lies in the corner that short texts leave blank, so it shows the background
    // colour.
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 255, 255, 255));
    run(x, "proseview_background_color 1. 0. 0. 1.");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 255, 0, 0));
    run(x, "brgb 0 255 0");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 255, 0, 0));
    run(x, "show");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 0, 255, 0));
    run(x, "lock 0");
    run(x, "brgb 0 0 255");
    // With the lock released, brgb renders at once.
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 0, 0, 255));
}

TEST_F(ProseviewTest, ColourMessagesTakeComponentsOutOf255)
{
    void *x = prose();
    // Each component is divided by 255: 51 gives 0.2, 102 gives 0.4, and 255 gives 1.0. Alpha is
    // 1.
    run(x, "frgb 255 51 0");
    run(x, "brgb 0 102 255");
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("proseview_foreground_color"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "1.0 0.2 0.0 1.0");
    sysmem_freeptr(av);
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("proseview_background_color"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "0.0 0.4 1.0 1.0");
    sysmem_freeptr(av);
}

TEST_F(ProseviewTest, FontMessages)
{
    struct Case {
        std::string message;
        V console;
        std::string font;
        double size;
    } cases[] = {
        {"textfont -1 12", {"error kvo.proseview: typefaceid must be positive"}, "Verdana", 12},
        {"textfont 12.5", {"error kvo.proseview: invalid first argument for textfont message"}, "Verdana", 12.5},
        {"textfont", {"error kvo.proseview: invalid first argument for textfont message"}, "Verdana", 9},
        {"textfont Arial foo", {"error kvo.proseview: invalid second argument for textfont message"}, "Arial", 9},
        {"textfont 4 14", {}, "Courier", 14},
        {"textfont Times", {}, "Times", 9},
        {"textsize 0", {"error kvo.proseview: size should be > 0.; keeping 9.000000 instead"}, "Verdana", 9},
        {"textsize -3", {"error kvo.proseview: size should be > 0.; keeping 9.000000 instead"}, "Verdana", 9},
        {"textsize 11.5", {}, "Verdana", 11.5},
        {"textalign middle", {"error kvo.proseview: align middle unknown, using left instead"}, "Verdana", 9},
        {"proseview_fontsize 0", {"error kvo.proseview: size should be > 0.; keeping 9.000000 instead"}, "Verdana", 9},
        {"proseview_fontsize 14", {}, "Verdana", 14},
        {"proseview_fontname Geneva", {}, "Geneva", 9},
    };
    for (const Case &c : cases) {
        void *x = prose();
        host_console_clear();
        run(x, c.message);
        EXPECT_EQ(console_lines(), c.console) << c.message;
        EXPECT_EQ(attr_sym(x, "proseview_fontname"), c.font) << c.message;
        EXPECT_EQ(attr_float(x, "proseview_fontsize"), c.size) << c.message;
    }
    void *x = prose();
    // textface and the proseview_fontface attribute set the same value.
    run(x, "textface 3");
    EXPECT_EQ(object_attr_getlong(x, gensym("proseview_fontface")), 3);
    run(x, "proseview_fontface 1");
    EXPECT_EQ(object_attr_getlong(x, gensym("proseview_fontface")), 1);
}

TEST_F(ProseviewTest, AlignmentPlacesTheLine)
{
    struct Case {
        const char *align;
        t_rect inked, blank;
    } cases[] = {
        {"left", {0, 0, 100, 40}, {110, 0, 210, 40}},
        {"center", {110, 0, 100, 40}, {0, 0, 100, 40}},
        {"right", {220, 0, 100, 40}, {0, 0, 210, 40}},
    };
    for (const Case &c : cases) {
        void *x = prose();
        run(x, "open");
        run(x, std::string("textalign ") + c.align);
        run(x, "append ii");
        EXPECT_GT(ink(x, c.inked), 0) << c.align;
        EXPECT_EQ(ink(x, c.blank), 0) << c.align;
    }
}

TEST_F(ProseviewTest, ArgumentsAreTakenInOrderWhenTheirTypeFits)
{
    struct Case {
        std::string args;
        std::string title;
        t_rect window;
        std::string font;
        double size;
        V console;
    } cases[] = {
        {"", "kvo.proseview", {2, 40, 340, 240}, "Verdana", 9, {}},
        {"Notes 10 10 410 310 0 Arial 12 center", "Notes", {10, 10, 420, 300}, "Arial", 12, {}},
        {"Notes Arial", "Notes", {2, 40, 340, 240}, "Arial", 9, {}},
        {"T 5 5 105", "T", {5, 5, 120, 240}, "Verdana", 9, {}},
        {"T 65537 2", "T", {1, 2, 340, 240}, "Verdana", 9, {}},
        {"T 0 0 100 50 0 4 0", "T", {0, 0, 120, 50}, "Courier", 9,
         {"error kvo.proseview: size should be > 0.; using 9. instead"}},
        {"T 0 0 100 50 0 -1 2.5", "T", {0, 0, 120, 50}, "Verdana", 2.5, {}},
        {"T 0 0 100 50 0 Times 0.5", "T", {0, 0, 120, 50}, "Times", 9,
         {"error kvo.proseview: size should be > 0.; using 9. instead"}},
        {"T 0 0 100 50 0 Times 1.5", "T", {0, 0, 120, 50}, "Times", 1.5, {}},
        {"T 0 0 100 50 1 Arial 10 sideways", "T", {0, 0, 120, 50}, "Arial", 10,
         {"error kvo.proseview: align sideways unknown, using left instead"}},
    };
    for (const Case &c : cases) {
        host_console_clear();
        void *x = prose(c.args);
        EXPECT_EQ(console_lines(), c.console) << c.args;
        run(x, "open");
        t_host_window w = settings(x);
        EXPECT_EQ(std::string(w.title->s_name), c.title) << c.args;
        EXPECT_EQ(w.rect.x, c.window.x) << c.args;
        EXPECT_EQ(w.rect.y, c.window.y) << c.args;
        EXPECT_EQ(w.rect.width, c.window.width) << c.args;
        EXPECT_EQ(w.rect.height, c.window.height) << c.args;
        t_rect b = boxrect(x);
        // The box is 20 narrower than the window and exactly as tall.
        EXPECT_EQ(b.width, c.window.width - 20) << c.args;
        EXPECT_EQ(b.height, c.window.height) << c.args;
        EXPECT_EQ(attr_sym(x, "proseview_fontname"), c.font) << c.args;
        EXPECT_EQ(attr_float(x, "proseview_fontsize"), c.size) << c.args;
    }
}

TEST_F(ProseviewTest, LockedByItsArgument)
{
    // The sixth number, 1, locks the object, so appended text waits for "show".
    void *x = prose("T 0 0 100 50 1");
    run(x, "open");
    run(x, "append hi");
    EXPECT_EQ(ink(x, {0, 0, 100, 50}), 0);
    run(x, "show");
    EXPECT_GT(ink(x, {0, 0, 100, 50}), 0);
}

TEST_F(ProseviewTest, TheWindowComesAndGoes)
{
    void *x = prose();
    EXPECT_EQ(window(x), nullptr);
    // close without a window does nothing and logs nothing.
    run(x, "close");
    EXPECT_TRUE(console_lines().empty());
    run(x, "open");
    t_object *first = window(x);
    ASSERT_NE(first, nullptr);
    t_host_window w = settings(x);
    EXPECT_EQ(std::string(w.title->s_name), "kvo.proseview");
    // shown counts how often the window was brought forward, which is 1 for a new window. Only
    // vertical scrolling is on.
    EXPECT_EQ(w.visible, 1);
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.locked, 1);
    EXPECT_EQ(w.hscroll, 0);
    EXPECT_EQ(w.vscroll, 1);
    EXPECT_EQ(w.toolbar, 0);
    EXPECT_EQ(w.noedit, 0);
    t_object *b = winbox(x);
    EXPECT_EQ(object_classname(b), gensym("proseview_ui"));
    // The window holds one proseview_ui box that ignores clicks and fills the 320 × 240 area.
    EXPECT_EQ(((t_jbox *)b)->b_ignoreclick, 1);
    t_rect r = boxrect(x);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);

    // A second open, and a double click, bring the same window forward and raise shown.
    run(x, "open");
    EXPECT_EQ(window(x), first);
    EXPECT_EQ(settings(x).shown, 2);
    object_method(x, gensym("dblclick"));
    EXPECT_EQ(settings(x).shown, 3);
    run(x, "title Other");
    EXPECT_EQ(std::string(settings(x).title->s_name), "Other");

    run(x, "close");
    EXPECT_EQ(window(x), nullptr);
    // close frees the window. The next open makes a new one that keeps the title and starts shown
    // again at 1.
    EXPECT_FALSE(object_isvalid(first));
    run(x, "open");
    ASSERT_NE(window(x), nullptr);
    EXPECT_EQ(std::string(settings(x).title->s_name), "Other");
    EXPECT_EQ(settings(x).shown, 1);

    // The user closes the window; the next double click makes a new one.
    host_window_close(window(x));
    EXPECT_EQ(window(x), nullptr);
    object_method(x, gensym("dblclick"));
    EXPECT_NE(window(x), nullptr);
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, TheBoxFollowsTheWindowAndTheNextWindowOpensAsItWasLeft)
{
    void *x = prose();
    run(x, "open");
    run(x, "textalign right");
    run(x, "append ii");
    EXPECT_GT(ink(x, {300, 0, 20, 30}), 0);
    // The resize reaches the box only after pending main-thread work runs. The box becomes 420 ×
    // 300, 20 narrower than the window.
    ASSERT_EQ(host_window_resize(window(x), 440, 300), 0);
    host_run_pending(0);
    t_rect r = boxrect(x);
    EXPECT_EQ(r.width, 420);
    EXPECT_EQ(r.height, 300);
    // The text keeps its line breaks and is stretched to the wider box.
    EXPECT_EQ(ink(x, {300, 0, 20, 30}), 0);
    EXPECT_GT(ink(x, {400, 0, 20, 30}), 0);

    run(x, "close");
    run(x, "open");
    t_host_window w = settings(x);
    // The reopened window keeps the resized 440 × 300 and the default position.
    EXPECT_EQ(w.rect.x, 2);
    EXPECT_EQ(w.rect.y, 40);
    EXPECT_EQ(w.rect.width, 440);
    EXPECT_EQ(w.rect.height, 300);
    r = boxrect(x);
    EXPECT_EQ(r.width, 420);
    EXPECT_EQ(r.height, 300);
}

TEST_F(ProseviewTest, ATallTextMakesTheBoxTallAndTheWindowScrollsDown)
{
    void *x = prose();
    run(x, "open");
    std::string text;
    for (int i = 1; i <= 60; i++) {
        run(x, "append line " + std::to_string(i));
        text += "line " + std::to_string(i) + CR;
    }
    // The expected box height is the wrapped text's height at width 320, rounded up. It must be
    // taller than the 240-pixel window for scrolling to matter.
    double h = std::ceil(text_height(text, "Verdana", 9, 320));
    ASSERT_GT(h, 240);
    t_rect r = boxrect(x);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, h);
    // The window shows the top; scrolled to the bottom it shows the last lines, and it never scrolls sideways.
    EXPECT_GT(ink(x, {0, 0, 320, 20}), 0);
    EXPECT_EQ(settings(x).hscroll, 0);
    // Scrolled as far as it goes, the window picture is still 340 × 240, the 320-wide box plus 20.
    t_jsurface *bottom = picture(x, 1e6);
    EXPECT_EQ(jgraphics_image_surface_get_width(bottom), 340);
    EXPECT_EQ(jgraphics_image_surface_get_height(bottom), 240);
    jgraphics_surface_destroy(bottom);
    EXPECT_GT(ink(x, {0, 200, 320, 40}, 1e6), 0);

    // Clearing keeps the height the longest text reached.
    run(x, "clear");
    // The box height stays at the tallest text so far, while the drawing goes blank.
    EXPECT_EQ(boxrect(x).height, h);
    EXPECT_EQ(ink(x, {0, 0, 320, 240}), 0);
}

// 300 lines at 100 points are about 35,000 pixels of text, more than one image surface holds: the box still
// grows to the text, and the window scrolled to the end shows the last line.
TEST_F(ProseviewTest, ATextTallerThanOneSurfaceIsShownToItsLastLine)
{
    void *x = prose();
    run(x, "open");
    std::string text;
    for (int i = 1; i <= 300; i++) {
        // The lines are queued with send and run with the following textsize message, and the box
        // height then matches the 100-point text.
        send(x, "append " + std::to_string(i));
        text += std::to_string(i) + CR;
    }
    run(x, "textsize 100");
    double h = std::ceil(text_height(text, "Verdana", 100, 320));
    // The height must exceed 32767 so that the text is taller than one surface, as the comment
    // above describes.
    ASSERT_GT(h, 32767);
    EXPECT_EQ(boxrect(x).height, h);
    EXPECT_GT(ink(x, {0, 0, 320, 240}, 0), 0);
    EXPECT_GT(ink(x, {0, 0, 320, 240}, 1e9), 0);
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, AWindowClosedBeforeItsBoxAttachedLeavesNothingBehind)
{
    void *x = prose();
    send(x, "open");
    // One pass makes the window and leaves the box's attach queued, and close then comes before
    // it.
    host_run_pending(1); // the window is made; its box's attach waits for the next pass
    ASSERT_NE(window(x), nullptr);
    send(x, "close");
    EXPECT_EQ(window(x), nullptr);
    host_run_pending(0);
    run(x, "open");
    ASSERT_NE(window(x), nullptr);
    ASSERT_EQ(host_window_resize(window(x), 240, 100), 0);
    // The new window works normally afterwards: a 240-wide window gives a 220-wide box.
    EXPECT_EQ(boxrect(x).width, 220);
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, FreedWithItsWindowOpen)
{
    void *x = prose();
    run(x, "append a");
    run(x, "open");
    t_object *w = window(x);
    // The taps are dropped first, so none is left on the object being freed.
    taps.clear();
    forget(x);
    object_free(x);
    // Freeing the object frees its open window, and the pending work run afterwards must cope with
    // both being gone.
    EXPECT_FALSE(object_isvalid(w));
    host_run_pending(0);
}

TEST_F(ProseviewTest, WriteSavesExactlyTheText)
{
    void *x = prose();
    run(x, "append a b");
    run(x, "append c");
    const std::string text = "a b" + CR + "c" + CR;

    // Not on the search path: made in the application's folder, as a text file.
    run(x, "write notes.txt");
    // A plain name that is not on the search path is written in the application's folder and
    // marked with the TEXT file type.
    EXPECT_EQ(slurp(scratch + "/app/notes.txt"), text);
    t_fourcc type = 0, creator = 0;
    short app = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((scratch + "/app/notes.txt").c_str(), &app, name), 0);
    ASSERT_EQ(path_getfilecodes(name, app, &type, &creator), 0);
    EXPECT_EQ(type, FOUR_CHAR_CODE('TEXT'));

    // Found on the search path: written there, and a longer file keeps nothing of its own.
    spit(scratch + "/search/old.txt", "0123456789abcdefghij");
    run(x, "write old.txt");
    // The search path copy is overwritten and cut to the new length, and no second file appears in
    // the application's folder.
    EXPECT_EQ(slurp(scratch + "/search/old.txt"), text);
    EXPECT_FALSE(fs::exists(scratch + "/app/old.txt"));
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, WriteWithoutANameAsksWhereAndWritesThere)
{
    void *x = prose("Notes");
    run(x, "append hello");
    // A namesake on the search path stays as it is: the file chosen is the one written.
    spit(scratch + "/search/Notes", "KEEP");
    // The next save dialog answers with this folder and no name, so the default name, the title,
    // is used.
    host_dialog_answer((scratch + "/default").c_str(), "");
    run(x, "write");
    EXPECT_EQ(transcript, V{"dialog save \"Save as:\" \"Notes\" types \"TEXT\" -> \"Notes\""});
    EXPECT_EQ(slurp(scratch + "/default/Notes"), "hello" + CR);
    // Only the file chosen in the dialog is written, and the namesake on the search path keeps its
    // content.
    EXPECT_EQ(slurp(scratch + "/search/Notes"), "KEEP");

    transcript.clear();
    // A cancelled dialog writes nothing and leaves the earlier file as it was.
    host_dialog_cancel();
    run(x, "write");
    EXPECT_EQ(transcript, V{"dialog save \"Save as:\" \"Notes\" types \"TEXT\" -> cancel"});
    EXPECT_EQ(slurp(scratch + "/default/Notes"), "hello" + CR);

    transcript.clear();
    host_dialog_answer((scratch + "/default").c_str(), "other.txt");
    run(x, "clear");
    run(x, "write");
    // After clear, the chosen file is written empty.
    EXPECT_EQ(slurp(scratch + "/default/other.txt"), "");
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, WriteRefusesNamesItCannotUse)
{
    const std::string long_name(2049, 'n');
    void *x = prose();
    run(x, "append a");
    // A 2049-byte name is refused as too long. A name in a missing folder fails to open, and the
    // error number is reported as it stands.
    run(x, "write " + long_name);
    run(x, "write nofolder/x.txt");
    EXPECT_EQ(console_lines(), (V{"error kvo.proseview: path too long! (" + long_name + ")",
                                  "error kvo.proseview: couldn't open nofolder/x.txt because of error -37."}));
    host_console_clear();
    run(x, "title " + long_name);
    // An untitled write uses the title as its name, so a too-long title is refused before any
    // dialog is shown.
    run(x, "write");
    EXPECT_EQ(console_lines(), V{"error kvo.proseview: path too long! (" + long_name + ")"});
    EXPECT_TRUE(transcript.empty());
}

// A name not on the search path makes its file in the application's folder only when it stays there: a plain
// name, or an absolute name, which names its own place. A relative name with folders or ".." is refused before
// anything is made. A name found on the search path is written where it was found.
TEST_F(ProseviewTest, WriteMakesNewFilesOnlyInsideTheApplicationsFolder)
{
    fs::create_directories(scratch + "/app/sub");
    fs::create_directories(scratch + "/search/deep");
    spit(scratch + "/search/deep/found.txt", "old");
    struct Case {
        std::string name;
        std::string lands; // the file written, or "" when refused
        V nowhere;         // files that must not exist afterwards
    } cases[] = {
        {"plain.txt", scratch + "/app/plain.txt", {}},
        {"sub/x.txt", "", {scratch + "/app/sub/x.txt"}},
        {"./x.txt", "", {scratch + "/app/x.txt"}},
        {"../x.txt", "", {scratch + "/x.txt"}},
        {"../../x.txt", "", {fs::path(scratch).parent_path().string() + "/x.txt"}},
        {"sub/../../x.txt", "", {scratch + "/x.txt"}},
        {"..", "", {}},
        {scratch + "/default/abs.txt", scratch + "/default/abs.txt", {scratch + "/app/abs.txt"}},
        {"kvo:" + scratch + "/default/host.txt", scratch + "/default/host.txt", {scratch + "/app/host.txt"}},
        {"deep/found.txt", scratch + "/search/deep/found.txt", {scratch + "/app/deep"}},
    };
    void *x = prose();
    run(x, "append words");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host_console_clear();
        // The name is quoted so that paths with slashes or colons stay one symbol.
        run(x, "write \"" + c.name + "\"");
        if (c.lands.empty()) {
            EXPECT_EQ(console_lines(), V{"error kvo.proseview: couldn't open " + c.name + " because of error -37."});
        } else {
            EXPECT_EQ(slurp(c.lands), "words" + CR);
            EXPECT_TRUE(console_lines().empty());
        }
        for (const std::string &f : c.nowhere)
            EXPECT_FALSE(fs::exists(f)) << f;
    }
}

TEST_F(ProseviewTest, SaveToWritesIntoTheFolderItIsGiven)
{
    void *x = prose();
    run(x, "append saved");
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((scratch + "/default").c_str(), &folder, name), 0);
    // saveto takes a file name and a folder's path id and writes there directly, replacing an old
    // file of the same name.
    object_method(x, gensym("saveto"), "new.txt", (long)folder);
    EXPECT_EQ(slurp(scratch + "/default/new.txt"), "saved" + CR);
    t_fourcc type = 0, creator = 0;
    ASSERT_EQ(path_getfilecodes("new.txt", folder, &type, &creator), 0);
    EXPECT_EQ(type, FOUR_CHAR_CODE('TEXT'));
    spit(scratch + "/default/old.txt", "a much longer old text");
    object_method(x, gensym("saveto"), "old.txt", (long)folder);
    EXPECT_EQ(slurp(scratch + "/default/old.txt"), "saved" + CR);
    // A name in a missing subfolder writes nothing, creates no folder and logs nothing.
    object_method(x, gensym("saveto"), "missing/x.txt", (long)folder);
    EXPECT_FALSE(fs::exists(scratch + "/default/missing"));
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ProseviewTest, PrintsTheTextBelowItsCaption)
{
    void *x = prose();
    run(x, "append to paper");
    run(x, "textprint Caption");
    ASSERT_EQ(host_print_count(), 1);
    EXPECT_EQ(std::string(host_print_get(0)->title), "Caption");
    EXPECT_EQ(host_print_get(0)->width, 320);
    // The printed page is the 320 × 240 box plus 16 pixels of height, below the caption.
    EXPECT_EQ(host_print_get(0)->height, 240 + 16);
    // Printing made the window, hidden.
    ASSERT_NE(window(x), nullptr);
    EXPECT_EQ(settings(x).visible, 0);
    t_object *w = window(x);

    run(x, "textprint");
    // Without a symbol argument the caption is empty. Later prints reuse the hidden window, and
    // open then shows that same window.
    run(x, "textprint 5");
    ASSERT_EQ(host_print_count(), 3);
    EXPECT_EQ(std::string(host_print_get(1)->title), "");
    EXPECT_EQ(std::string(host_print_get(2)->title), "");
    EXPECT_EQ(window(x), w);
    run(x, "open");
    EXPECT_EQ(window(x), w);
    EXPECT_EQ(settings(x).visible, 1);

    // A failed print is reported on the console.
    host_print_fail(1);
    run(x, "textprint again");
    EXPECT_EQ(console_lines(), V{"error kvo.proseview: unable to print"});
}

TEST_F(ProseviewTest, AttributesAreLabelledAndSaved)
{
    // Each entry gives an attribute's name, its label, its default value, its save flag and its
    // style.
    expect_attributes("kvo.proseview", {
        {"proseview_title", "proseview title", "kvo.proseview", "", ""},
        {"proseview_fontname", "proseview fontname", "Verdana", "1", "font"},
        {"proseview_fontsize", "proseview fontsize", "9", "1", ""},
        {"proseview_fontface", "proseview fontface", "0", "1", ""},
        {"proseview_foreground_color", "proseview foreground color", "0 0 0 1", "1", "rgba"},
        {"proseview_background_color", "proseview background color", "1 1 1 1", "1", "rgba"},
    });
    void *x = prose("Saved 0 0 200 100 0 Courier 11");
    run(x, "open");
    // Setting the title attribute also renames the open window.
    run(x, "proseview_title Renamed");
    EXPECT_EQ(std::string(settings(x).title->s_name), "Renamed");
    EXPECT_EQ(attr_sym(x, "proseview_title"), "Renamed");
    EXPECT_EQ(finder_category(gensym("kvo.proseview")), gensym("Interaction"));
    EXPECT_EQ(assist_text(x, 1, 0), "Open, append,clear, set");
    EXPECT_EQ(assist_text(x, 2, 0), "Content as message");
}

TEST_F(ProseviewTest, ABoxWithoutOwnerPaintsNothing)
{
    // A proseview_ui box cannot be made on its own. Placed in a patcher without an owning
    // proseview, it paints nothing, and the sampled pixel stays transparent.
    EXPECT_EQ(make("proseview_ui"), nullptr);
    t_patcher *p = patcher_new();
    t_object *b = (t_object *)patcher_newobject(p, gensym("proseview_ui"), 0, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    host_run_pending(0);
    t_jsurface *s = host_paint_box(b, host_patcher_view((t_object *)p, 0));
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, 10, 10, &c);
    EXPECT_EQ(c.alpha, 0);
    jgraphics_surface_destroy(s);
    patcher_free(p);
}

TEST_F(ProseviewTest, CloseFromTheSchedulerThreadWaitsForTheMainThread)
{
    void *x = prose();
    run(x, "open");
    // A close sent from the scheduler thread waits, so the window stays until the main thread's
    // pending work runs.
    send_sched(x, "close");
    EXPECT_NE(window(x), nullptr);
    host_run_pending(0);
    EXPECT_EQ(window(x), nullptr);
}

TEST_F(ProseviewTest, MessagesFromAnotherThreadWhileTheWindowPaints)
{
    void *x = prose();
    run(x, "open");
    // These messages arrive from another thread while the window paints. Afterwards the object
    // still answers normally, and the title set by "title busy" has stayed.
    send_while_painting(x,
                        {"append some words", "word more", "textsize 14", "clear", "frgb 255 0 0",
                         "textfont Arial 10", "title busy", "dump", "textalign center", "lock 0"},
                        150);
    run(x, "clear");
    EXPECT_EQ(dump(x), "");
    EXPECT_EQ(std::string(settings(x).title->s_name), "busy");
}
