// kvo.log loaded from its bundle: the log file checked byte for byte (where it is made, every line kept and in
// order), what the window shows of it, the window's life, deleting at free time, fonts, colours and attributes.
#include "textwindow_fixture.h"

namespace {

// Every line in a log file ends with a lone carriage return, so expected file contents are built
// with CR rather than a newline.
const std::string CR = "\r";

// Fixture for kvo.log. Each test gets the kvo.forkdump temporary folder, where a plain name not
// found on the search path becomes a new file. log() makes an object with the given arguments,
// temp() gives a path in that folder, and search() gives a path in the search-path folder.
class LogTest : public TextWindowTest {
protected:
    void SetUp() override
    {
        TextWindowTest::SetUp();
        warm_up("kvo.log");
        // The folder must exist before any log is written, because the first write or append
        // creates the file inside it.
        fs::create_directories(tempfolder("kvo.forkdump"));
    }
    void *log(const std::string &args = "") { return object("kvo.log", args); }
    std::string temp(const std::string &name) { return tempfolder("kvo.forkdump") + "/" + name; }
    std::string search(const std::string &name) { return scratch + "/search/" + name; }
    // The whole text area of a default window.
    const t_rect area = {0, 0, 320, 240};
};

} // namespace

// "write" creates the file with one line and "append" adds lines after it. The new file gets the
// 'TEXT' type code, and no console line is posted.
TEST_F(LogTest, ANewLogIsMadeInTheTemporaryFolder)
{
    void *x = log();
    run(x, "write first");
    EXPECT_EQ(slurp(temp("log")), "first" + CR);
    run(x, "append second");
    run(x, "append third");
    EXPECT_EQ(slurp(temp("log")), "first" + CR + "second" + CR + "third" + CR);
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(temp("log").c_str(), &folder, name), 0);
    t_fourcc type = 0, creator = 0;
    ASSERT_EQ(path_getfilecodes(name, folder, &type, &creator), 0);
    EXPECT_EQ(type, FOUR_CHAR_CODE('TEXT'));
    EXPECT_TRUE(console_lines().empty());

    // The first "append" makes the file as well.
    void *y = log("other");
    run(y, "append only");
    EXPECT_EQ(slurp(temp("other")), "only" + CR);
}

// "write" throws away every earlier line: after "a" and "b", writing "c" leaves only "c", and a
// later append follows it.
TEST_F(LogTest, WriteReplacesTheFileByOneLine)
{
    void *x = log();
    run(x, "append a");
    run(x, "append b");
    run(x, "write c");
    EXPECT_EQ(slurp(temp("log")), "c" + CR);
    run(x, "append d");
    EXPECT_EQ(slurp(temp("log")), "c" + CR + "d" + CR);
}

// Messages sent with send_sched are held until host_run_pending, which applies them in sending
// order. For example, "append a", "write b", "append c" gives "b" then "c", because the write
// drops "a". A quoted "two words" is one line, while "append 5" leaves only an empty line.
TEST_F(LogTest, EveryLineSentBeforeTheMainThreadRunsIsKeptInOrder)
{
    struct Case {
        V messages;
        std::string file;
    } cases[] = {
        {{"append a", "append b"}, "a" + CR + "b" + CR},
        {{"write a", "append b", "append c"}, "a" + CR + "b" + CR + "c" + CR},
        {{"append a", "write b", "append c"}, "b" + CR + "c" + CR},
        {{"append a", "clear", "append b"}, "b" + CR},
        {{"append a", "append b", "clear"}, ""},
        {{"append \"two words\"", "append 5"}, "two words" + CR + CR},
    };
    for (const Case &c : cases) {
        void *x = log();
        // Work queued when the object is made is run first, so the second drain holds only this
        // case's messages.
        host_run_pending(0);
        for (const std::string &m : c.messages)
            send_sched(x, m);
        host_run_pending(0);
        EXPECT_EQ(slurp(temp("log")), c.file) << ::testing::PrintToString(c.messages);
        EXPECT_TRUE(console_lines().empty());
        object_free(x);
        forget(x);
        // The file is removed so the next case's log starts with no file at all.
        fs::remove(temp("log"));
    }
}

// A file already on the search path is the log itself: appending adds after its old contents, and
// no file of that name appears in the temporary folder.
TEST_F(LogTest, ALogOnTheSearchPathIsWrittenThere)
{
    spit(search("mylog.txt"), "old" + CR);
    void *x = log("mylog.txt");
    run(x, "append new");
    EXPECT_EQ(slurp(search("mylog.txt")), "old" + CR + "new" + CR);
    EXPECT_FALSE(fs::exists(temp("mylog.txt")));
    // Moved away meanwhile: it is looked for again, and made anew in the temporary folder.
    fs::remove(search("mylog.txt"));
    run(x, "append again");
    EXPECT_EQ(slurp(temp("mylog.txt")), "again" + CR);
    EXPECT_TRUE(console_lines().empty());
}

// "clear" empties the file but keeps it, and the open window then shows no ink. For a log that was
// never written, "clear" finds nothing, posts an error, and creates no file.
TEST_F(LogTest, ClearEmptiesTheFileAndTheWindow)
{
    void *x = log();
    run(x, "write something to see");
    run(x, "open");
    EXPECT_GT(ink(x, area), 0);
    run(x, "clear");
    EXPECT_EQ(slurp(temp("log")), "");
    EXPECT_TRUE(fs::exists(temp("log")));
    EXPECT_EQ(ink(x, area), 0);
    EXPECT_TRUE(console_lines().empty());

    void *y = log("never");
    run(y, "clear");
    EXPECT_EQ(console_lines(), V{"error kvo.log: can't find never"});
    EXPECT_FALSE(fs::exists(temp("never")));
}

// Fifty lines are taller than the 240-pixel text area. The default window is at 2, 40 and 340 by
// 240, locked, not editable and with only vertical scrolling. The text box is 320 wide and exactly
// as tall as the text measured in Arial 9 at that width. The third argument to ink scrolls the
// view, so 1e6 shows the last lines.
TEST_F(LogTest, TheWindowShowsTheFileAndGrowsWithIt)
{
    std::string text;
    for (int i = 1; i <= 50; i++)
        text += "entry " + std::to_string(i) + CR;
    spit(search("long.txt"), text);
    void *x = log("long.txt");
    run(x, "open");
    t_host_window w = settings(x);
    EXPECT_EQ(std::string(w.title->s_name), "long.txt");
    EXPECT_EQ(w.rect.x, 2);
    EXPECT_EQ(w.rect.y, 40);
    EXPECT_EQ(w.rect.width, 340);
    EXPECT_EQ(w.rect.height, 240);
    EXPECT_EQ(w.visible, 1);
    EXPECT_EQ(w.locked, 1);
    EXPECT_EQ(w.noedit, 1);
    EXPECT_EQ(w.hscroll, 0);
    EXPECT_EQ(w.vscroll, 1);
    EXPECT_EQ(w.toolbar, 0);
    EXPECT_EQ(object_classname(winbox(x)), gensym("logfile_ui"));
    EXPECT_EQ(((t_jbox *)winbox(x))->b_ignoreclick, 1);
    double h = text_height(text, "Arial", 9, 320);
    ASSERT_GT(h, 240);
    EXPECT_EQ(boxrect(x).height, h);
    EXPECT_EQ(boxrect(x).width, 320);
    EXPECT_GT(ink(x, {0, 200, 320, 40}, 1e6), 0);

    // Appending shows the file's new end.
    run(x, "append entry 51");
    // An append while the window is open grows the box straight away to the height of the whole
    // new text.
    EXPECT_EQ(boxrect(x).height, text_height(text + "entry 51" + CR, "Arial", 9, 320));
}

// Logs of many short lines are taller than one image surface: the window shows their end and, scrolled up,
// their top; a font too large for the host's surfaces leaves the box at the largest size with one error each
// time it would grow.
TEST_F(LogTest, ALogTallerThanOneSurfaceIsShownWhole)
{
    // Both line counts give text taller than 32767 pixels: 4000 one-character lines and 3262
    // nine-digit lines. For each, ink must show at the end, at the top and half way down.
    for (int lines : {4000, 3262}) {
        std::string text;
        for (int i = 0; i < lines; i++)
            text += (lines == 4000 ? "x" : "123456789") + CR;
        spit(search("big.txt"), text);
        void *x = log("big.txt");
        run(x, "open");
        double h = text_height(text, "Arial", 9, 320);
        ASSERT_GT(h, 32767) << lines;
        EXPECT_EQ(boxrect(x).height, h) << lines;
        EXPECT_GT(ink(x, {0, 200, 320, 40}, 1e9), 0) << lines << " lines, at the end";
        EXPECT_GT(ink(x, {0, 0, 320, 40}, 0), 0) << lines << " lines, at the top";
        EXPECT_GT(ink(x, {0, 0, 320, 240}, std::floor(h / 2)), 0) << lines << " lines, half way";
        object_free(x);
        forget(x);
        // Work still queued by the freed object is run before the next case makes its own log.
        host_run_pending(0);
    }
    EXPECT_TRUE(console_lines().empty());
}

// Reading another file resizes the box to that file's text but keeps the window title "a.txt".
// Appends then go to the file read last, and the first file stays as it was.
TEST_F(LogTest, ReadWithAnotherNameShowsThatFile)
{
    spit(search("a.txt"), "short" + CR);
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "line" + CR;
    spit(search("b.txt"), many);
    void *x = log("a.txt");
    run(x, "open");
    EXPECT_EQ(boxrect(x).height, 240);
    run(x, "read b.txt");
    EXPECT_EQ(boxrect(x).height, text_height(many, "Arial", 9, 320));
    EXPECT_EQ(std::string(settings(x).title->s_name), "a.txt");
    // Later lines go to the file read last.
    run(x, "append more");
    EXPECT_EQ(slurp(search("b.txt")), many + "more" + CR);
    EXPECT_EQ(slurp(search("a.txt")), "short" + CR);

    run(x, "read missing.txt");
    EXPECT_EQ(console_lines(), V{"error kvo.log: can't find missing.txt"});
    const std::string long_name(2049, 'n');
    // The console is cleared so that only the long name's error is compared.
    host_console_clear();
    run(x, "read " + long_name);
    EXPECT_EQ(console_lines(), V{"error kvo.log: path too long! (" + long_name + ")"});
}

// A 40000-byte file shows only its last 32767 bytes, starting at byte 7233, and posts that it is
// too long. "read" with no name reads the same file again and posts again. The 32766-byte file is
// shown whole and posts nothing.
TEST_F(LogTest, ALongFileIsShownFromItsLast32767Bytes)
{
    std::string text;
    for (int i = 0; text.size() < 40000; i++)
        text += "record number " + std::to_string(i) + CR;
    text.resize(40000);
    spit(search("big.txt"), text);
    void *x = log("big.txt");
    run(x, "open");
    EXPECT_EQ(console_lines(), V{"post kvo.log: file big.txt is too long, displaying only the last 32k"});
    EXPECT_EQ(boxrect(x).height, text_height(text.substr(40000 - 32767), "Arial", 9, 320));
    host_console_clear();
    run(x, "read");
    EXPECT_EQ(console_lines(), V{"post kvo.log: file big.txt is too long, displaying only the last 32k"});

    // One byte short of the limit is shown whole.
    spit(search("edge.txt"), text.substr(0, 32766));
    host_console_clear();
    void *y = log("edge.txt");
    run(y, "open");
    EXPECT_TRUE(console_lines().empty());
    EXPECT_EQ(boxrect(y).height, text_height(text.substr(0, 32766), "Arial", 9, 320));
}

// Writing makes no window, and closing when there is none is silent. The shown counter rises by
// one for each of bang, a number, "open" and a double-click, all of which keep the same window. A
// title message renames it.
TEST_F(LogTest, TheWindowComesAndGoes)
{
    void *x = log();
    run(x, "write x");
    EXPECT_EQ(window(x), nullptr);
    run(x, "close");
    EXPECT_TRUE(console_lines().empty());
    run(x, "bang");
    t_object *first = window(x);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(settings(x).shown, 1);
    run(x, "5");
    EXPECT_EQ(window(x), first);
    EXPECT_EQ(settings(x).shown, 2);
    run(x, "open");
    object_method(x, gensym("dblclick"));
    EXPECT_EQ(settings(x).shown, 4);
    run(x, "title Journal");
    EXPECT_EQ(std::string(settings(x).title->s_name), "Journal");

    // The window is 20 pixels wider than its text box: a width of 500 gives 480, just as the
    // default 340 gives 320. After the host closes the window, the next open brings back the 500
    // by 100 size and the title.
    ASSERT_EQ(host_window_resize(window(x), 500, 100), 0);
    EXPECT_EQ(boxrect(x).width, 480);
    host_window_close(window(x));
    EXPECT_EQ(window(x), nullptr);
    run(x, "open");
    t_host_window w = settings(x);
    EXPECT_EQ(w.rect.width, 500);
    EXPECT_EQ(w.rect.height, 100);
    EXPECT_EQ(std::string(w.title->s_name), "Journal");
    run(x, "close");
    EXPECT_EQ(window(x), nullptr);

    // Opened from the scheduler thread, the window is made on the main thread.
    send_sched(x, "open");
    EXPECT_EQ(window(x), nullptr);
    host_run_pending(0);
    EXPECT_NE(window(x), nullptr);
    EXPECT_TRUE(console_lines().empty());
}

// frgb and brgb divide each component by 256: 255 gives 0.99609375, 128 gives 0.5 and 64 gives
// 0.25. When painted, 255 red therefore shows as 254, while 256 reaches a full 255.
// log_background_color takes components from 0 to 1 directly.
TEST_F(LogTest, ColoursTakeComponentsOutOf256)
{
    void *x = log();
    run(x, "frgb 255 255 255");
    run(x, "brgb 0 128 64");
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("log_foreground_color"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "0.99609375 0.99609375 0.99609375 1.0");
    sysmem_freeptr(av);
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("log_background_color"), &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "0.0 0.5 0.25 1.0");
    sysmem_freeptr(av);

    run(x, "write text");
    run(x, "open");
    run(x, "brgb 255 0 0");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 254, 0, 0));
    run(x, "brgb 256 0 0");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 255, 0, 0));
    run(x, "log_background_color 0. 0. 1. 1.");
    EXPECT_TRUE(is_rgb(pixel(x, 300, 230), 0, 0, 255));
}

// Font numbers map to names (2 is Verdana, 4 is Courier). The deprecation warning appears once
// even for two numbered messages, and only when the warn attribute is on. A negative font number
// is refused, yet "textfont -1 12" still takes the size 12. "textfont 1.5" is refused as a font
// but sets the size to 1.5. Sizes of 0 or less keep 9, and an unknown alignment falls back to
// left.
TEST_F(LogTest, FontMessages)
{
    const std::string deprecated =
        "warning kvo.log: Addressing fonts by num is deprecated in Max 5. Please start using names instead";
    struct Case {
        bool warn; // "warn if font addressed by number"
        V messages;
        V console;
        std::string font;
        double size;
    } cases[] = {
        {false, {"textfont -1 12"}, {"error kvo.log: typefaceid must be positive"}, "Arial", 12},
        {false, {"textfont 2"}, {}, "Verdana", 9},
        {true, {"textfont 2", "textfont 4 11"}, {deprecated}, "Courier", 11},
        {true, {"textfont -1"}, {"error kvo.log: typefaceid must be positive"}, "Arial", 9},
        {true, {"textfont Geneva"}, {}, "Geneva", 9},
        {false, {"textfont 1.5"}, {"error kvo.log: invalid first argument for textfont message"}, "Arial", 1.5},
        {false, {"textsize 0"}, {"error kvo.log: size should be > 0.; keeping 9.000000 instead"}, "Arial", 9},
        {false, {"log_fontsize -1"}, {"error kvo.log: size should be > 0.; keeping 9.000000 instead"}, "Arial", 9},
        {false, {"log_fontsize 12"}, {}, "Arial", 12},
        {false, {"log_fontname Times"}, {}, "Times", 9},
        {false, {"textalign justified"}, {"error kvo.log: align justified unknown, using left instead"}, "Arial", 9},
    };
    // Each case starts from a fresh log at Arial 9, with the console cleared after the object's
    // own queued work has run, so only the case's messages are compared.
    for (const Case &c : cases) {
        void *x = log();
        host_run_pending(0);
        host_console_clear();
        object_attr_setlong(x, gensym("warn if font addressed by number"), c.warn);
        for (const std::string &m : c.messages)
            send(x, m);
        EXPECT_EQ(console_lines(), c.console) << ::testing::PrintToString(c.messages);
        EXPECT_EQ(std::string(object_attr_getsym(x, gensym("log_fontname"))->s_name), c.font);
        EXPECT_EQ(object_attr_getfloat(x, gensym("log_fontsize")), c.size);
    }
}

// "MM" painted in the 320-wide area: left alignment inks only x 0 to 100, center only 110 to 210,
// right only 220 to 320, and the named blank region must show no ink.
TEST_F(LogTest, AlignmentPlacesTheLines)
{
    struct Case {
        const char *align;
        t_rect inked, blank;
    } cases[] = {
        {"left", {0, 0, 100, 30}, {110, 0, 210, 30}},
        {"center", {110, 0, 100, 30}, {0, 0, 100, 30}},
        {"right", {220, 0, 100, 30}, {0, 0, 210, 30}},
    };
    for (const Case &c : cases) {
        void *x = log();
        run(x, "write MM");
        run(x, "open");
        run(x, std::string("textalign ") + c.align);
        EXPECT_GT(ink(x, c.inked), 0) << c.align;
        EXPECT_EQ(ink(x, c.blank), 0) << c.align;
        object_free(x);
        forget(x);
    }
}

// Arguments are read as name, x, y, width, height, delete flag, font and size, each taken only if
// its type fits. "journal Times" therefore sets only the font. The window is 20 wider than the
// width given: 300 gives 320, and 0 gives 20. A width of 0 leaves the height at the default 240. A
// font number of 5 gives Times. A size of -4, and the pair -1 0.5, both end at 9 with one error
// line.
TEST_F(LogTest, ArgumentsAreTakenInOrderWhenTheirTypeFits)
{
    struct Case {
        std::string args;
        std::string name;
        t_rect window;
        long del;
        std::string font;
        double size;
        V console;
    } cases[] = {
        {"", "log", {2, 40, 340, 240}, 0, "Arial", 9, {}},
        {"journal 10 20 300 200 1 Courier 12 2", "journal", {10, 20, 320, 200}, 1, "Courier", 12, {}},
        {"journal Times", "journal", {2, 40, 340, 240}, 0, "Times", 9, {}},
        {"journal 5 6 0 Geneva", "journal", {5, 6, 20, 240}, 0, "Geneva", 9, {}},
        {"j 0 0 100 100 0 -1 0.5", "j", {0, 0, 120, 100}, 0, "Arial", 9,
         {"error kvo.log: size should be > 0.; using 9. instead"}},
        {"j 0 0 100 100 0 5 -4", "j", {0, 0, 120, 100}, 0, "Times", 9,
         {"error kvo.log: size should be > 0.; using 9. instead"}},
        {"j 0 0 100 100 0 Arial 7.5", "j", {0, 0, 120, 100}, 0, "Arial", 7.5, {}},
    };
    for (const Case &c : cases) {
        host_console_clear();
        void *x = log(c.args);
        EXPECT_EQ(console_lines(), c.console) << c.args;
        run(x, "open");
        t_host_window w = settings(x);
        EXPECT_EQ(std::string(w.title->s_name), c.name) << c.args;
        EXPECT_EQ(w.rect.x, c.window.x) << c.args;
        EXPECT_EQ(w.rect.y, c.window.y) << c.args;
        EXPECT_EQ(w.rect.width, c.window.width) << c.args;
        EXPECT_EQ(w.rect.height, c.window.height) << c.args;
        EXPECT_EQ(object_attr_getlong(x, gensym("delete logfile when quitting")), c.del) << c.args;
        EXPECT_EQ(std::string(object_attr_getsym(x, gensym("log_fontname"))->s_name), c.font) << c.args;
        EXPECT_EQ(object_attr_getfloat(x, gensym("log_fontsize")), c.size) << c.args;
        // The name argument is also the file name, so writing it creates temp(name).
        run(x, "write " + c.name);
        EXPECT_EQ(slurp(temp(c.name)), c.name + CR) << c.args;
        object_free(x);
        forget(x);
    }
}

// The delete flag removes a file at free time only when that file is found on the search path.
// gone.txt is removed and kept.txt, without the flag, stays. The flagged log made in the temporary
// folder survives its free with its line intact.
TEST_F(LogTest, FreeingDeletesTheLogOnlyWhenAskedAndFoundOnTheSearchPath)
{
    spit(search("kept.txt"), "k" + CR);
    spit(search("gone.txt"), "g" + CR);
    void *kept = log("kept.txt");
    void *gone = log("gone.txt");
    void *temporary = log("temporary");
    object_attr_setlong(gone, gensym("delete logfile when quitting"), 1);
    object_attr_setlong(temporary, gensym("delete logfile when quitting"), 1);
    run(temporary, "append t");
    for (void *x : {kept, gone, temporary}) {
        object_free(x);
        forget(x);
    }
    EXPECT_TRUE(fs::exists(search("kept.txt")));
    EXPECT_FALSE(fs::exists(search("gone.txt")));
    // A name that climbs out of the search-path folder finds nothing there to delete.
    spit(scratch + "/beside.txt", "b" + CR);
    void *climber = log("../beside.txt");
    object_attr_setlong(climber, gensym("delete logfile when quitting"), 1);
    object_free(climber);
    forget(climber);
    EXPECT_TRUE(fs::exists(scratch + "/beside.txt"));
    EXPECT_EQ(slurp(temp("temporary")), "t" + CR);
    EXPECT_TRUE(console_lines().empty());

    // Lines still waiting when the object goes reach the file first.
    void *last = log("last");
    send(last, "append final");
    object_free(last);
    forget(last);
    EXPECT_EQ(slurp(temp("last")), "final" + CR);
}

// A relative name that climbs out of the temporary folder is not found, and nothing is created
// above that folder. A quoted absolute path is written where it points. A 2049-character name is
// refused with "path too long" as the last console line.
TEST_F(LogTest, NamesThatWouldLeadOutOfTheTemporaryFolderAreRefused)
{
    void *x = log("../escape");
    run(x, "append a");
    EXPECT_EQ(console_lines(), V{"error kvo.log: can't find ../escape"});
    EXPECT_FALSE(fs::exists(tempfolder("escape")));
    // An absolute name names its own place.
    std::string own = scratch + "/default/own.log";
    void *y = log("\"" + own + "\"");
    run(y, "append b");
    EXPECT_EQ(slurp(own), "b" + CR);
    // A long name is refused before any file is touched.
    host_console_clear();
    const std::string long_name(2049, 'n');
    void *z = log(long_name);
    run(z, "append c");
    EXPECT_EQ(console_lines().back(), "error kvo.log: path too long! (" + long_name + ")");
}

// A folder standing where the log should be makes both append and open fail, each posting error
// -50 once.
TEST_F(LogTest, AFileThatCannotBeOpenedIsReported)
{
    fs::create_directories(temp("folder.log"));
    void *x = log("folder.log");
    run(x, "append a");
    run(x, "open");
    EXPECT_EQ(console_lines(),
              (V{"error kvo.log: error -50 opening folder.log", "error kvo.log: error -50 opening folder.log"}));
}

// Lines "<prefix>0" to "<prefix>(n - 1)", each ended by a carriage return.
static std::string numbered(const std::string &prefix, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += prefix + std::to_string(i) + CR;
    return s;
}

// Gives "<message>0" to "<message>(n - 1)", so that numbered_messages("append a", n) produces
// exactly the lines numbered("a", n).
static V numbered_messages(const std::string &message, int n)
{
    V m;
    for (int i = 0; i < n; i++)
        m.push_back(message + std::to_string(i));
    return m;
}

// Joins message lists end to end in the given order, to build one queue with a write, clear or
// read in the middle.
static V joined(std::initializer_list<V> parts)
{
    V all;
    for (const V &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every message is sent before a single host_run_pending, with the window open and the file
// starting as "old". A write drops "old" and all earlier appends. A clear empties the file. A read
// in the middle changes nothing. For "append", "write", "append": the first append adds an empty
// line, the write leaves one empty line, and the last append adds another, giving two CRs.
TEST_F(LogTest, ManyChangesQueuedBeforeOneDrainLeaveTheFileAsEachInTurn)
{
    struct Case {
        const char *name;
        V messages;
        std::string file;
    } cases[] = {
        {"appends after what the file held", numbered_messages("append a", 1000), "old" + CR + numbered("a", 1000)},
        {"a write starts the file anew",
         joined({numbered_messages("append a", 300), {"write w"}, numbered_messages("append b", 300)}),
         "w" + CR + numbered("b", 300)},
        {"a clear empties it", joined({numbered_messages("append a", 300), {"clear"}, numbered_messages("append b", 3)}),
         numbered("b", 3)},
        {"the last write is what stays", {"write a", "write b", "write c"}, "c" + CR},
        {"a read between appends changes nothing",
         joined({numbered_messages("append a", 200), {"read"}, numbered_messages("append b", 200)}),
         "old" + CR + numbered("a", 200) + numbered("b", 200)},
        {"empty lines", {"append", "write", "append"}, CR + CR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spit(temp("log"), "old" + CR);
        void *x = log();
        run(x, "open");
        for (const std::string &m : c.messages)
            send(x, m);
        host_run_pending(0);
        EXPECT_EQ(slurp(temp("log")), c.file);
        EXPECT_TRUE(console_lines().empty());
        object_free(x);
        forget(x);
    }
}

TEST_F(LogTest, ALongQueueShowsTheFilesLast32767BytesOnce)
{
    // 4000 lines of 6 to 9 bytes ("line0" to "line3999" and a carriage return): 34,890 bytes, more than the
    // window shows.
    void *x = log();
    run(x, "open");
    host_console_clear();
    for (const std::string &m : numbered_messages("append line", 4000))
        send(x, m);
    // After one frame the whole queue is in the file, the too-long post appears once rather than
    // once per line, and the box shows the text from byte 2123 (34890 - 32767) onwards.
    next_frame();
    std::string file = numbered("line", 4000);
    ASSERT_EQ(file.size(), 34890u);
    EXPECT_EQ(slurp(temp("log")), file);
    EXPECT_EQ(console_lines(), V{"post kvo.log: file log is too long, displaying only the last 32k"});
    EXPECT_EQ(boxrect(x).height, text_height(file.substr(34890 - 32767), "Arial", 9, 320));
}

// Four queued changes to a file that cannot be opened post one error line in total, not one per
// message.
TEST_F(LogTest, QueuedLinesThatCannotBeWrittenAreReportedOnce)
{
    fs::create_directories(temp("folder.log"));
    void *x = log("folder.log");
    host_run_pending(0);
    for (const char *m : {"append a", "append b", "write c", "append d"})
        send(x, m);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), V{"error kvo.log: error -50 opening folder.log"});
}

TEST_F(LogTest, AttributesAreLabelledAndSaved)
{
    expect_attributes("kvo.log", {
        {"log_title", "log title", "log", "", ""},
        {"log_fontname", "log fontname", "Arial", "1", "font"},
        {"log_fontsize", "log fontsize", "10", "1", ""},
        {"log_fontface", "log fontface", "0", "1", ""},
        {"log_foreground_color", "log foreground color", "0 0 0 1", "1", "rgba"},
        {"log_background_color", "log background color", "1 1 1 1", "1", "rgba"},
        {"warn if font addressed by number", "", "0", "", "onoff"},
        {"delete logfile when quitting", "", "0", "", "onoff"},
        {"warn if delete fails", "", "0", "", "onoff"},
    });
    void *x = log();
    run(x, "open");
    // log_title renames the open window at once. log_fontface keeps 2 and the delete-warning flag
    // keeps 1. The object is listed under Interaction and has an assist text only for its inlet.
    run(x, "log_title Renamed");
    EXPECT_EQ(std::string(settings(x).title->s_name), "Renamed");
    run(x, "log_fontface 2");
    EXPECT_EQ(object_attr_getlong(x, gensym("log_fontface")), 2);
    object_attr_setlong(x, gensym("warn if delete fails"), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("warn if delete fails")), 1);
    EXPECT_EQ(finder_category(gensym("kvo.log")), gensym("Interaction"));
    EXPECT_EQ(assist_text(x, 1, 0), "Open, append,clear, set");
    EXPECT_EQ(assist_text(x, 2, 0), "");
}

TEST_F(LogTest, MessagesFromAnotherThreadWhileTheWindowPaints)
{
    void *x = log();
    run(x, "write start");
    run(x, "open");
    // Eight messages are sent in each of 100 rounds from another thread while the window paints.
    // Only the 100 appends reach the file, after "start". Font, colour, alignment and read change
    // no lines, the title ends as "busy", and nothing is posted.
    send_while_painting(x,
                        {"append line", "textsize 12", "frgb 0 0 255", "textfont Geneva 10", "title busy",
                         "brgb 255 255 0", "textalign right", "read"},
                        100);
    std::string expected = "start" + CR;
    for (int round = 0; round < 100; round++)
        expected += "line" + CR;
    EXPECT_EQ(slurp(temp("log")), expected);
    EXPECT_EQ(std::string(settings(x).title->s_name), "busy");
    EXPECT_TRUE(console_lines().empty());
}
