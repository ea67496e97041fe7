// kvo.linepicker loaded from its bundle: texts from messages, resource files and the patch, sent as messages of
// their own name; the dump, the older saved forms, the box font and the painted texts.
#include "listtest.h"

#include <fstream>

namespace {

class LinepickerTest : public ListBoxTest {
protected:
    void *picker(const std::string &saved = "") { return box("kvo.linepicker", saved); }
};

// Paints a text as the text list does, in a surface of the box's size, for comparison.
t_jsurface *reference_text(double w, double h, double x, double baseline, const char *text, double size)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, (long)w, (long)h);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_paint(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, size);
    jgraphics_move_to(g, x, baseline);
    jgraphics_show_text(g, text);
    jgraphics_destroy(g);
    return s;
}

} // namespace

TEST_F(LinepickerTest, ClassSetUpAttributesAndHelp)
{
    void *x = picker();
    struct {
        const char *name, *value;
    } attrs[] = {
        {"patching_rect", "0.0 0.0 120.0 90.0"}, {"cellh", "0"}, {"cellv", "0"}, {"frame", "1"}, {"embed", "0"},
        {"selectcolor", "0.05 0.91 0.91 0.3"}, {"root", "resourcefile"}, {"xmlpath", "resource string"},
        {"fontname", "Arial"}, {"fontsize", "12.0"},
    };
    for (auto a : attrs)
        EXPECT_EQ(attr(x, a.name), a.value) << a.name;
    EXPECT_EQ(assist_text(x, 1, 0), "read file/resource");
    EXPECT_EQ(assist_text(x, 2, 0), "itemnumber selected");
    EXPECT_EQ(assist_text(x, 2, 1), "number of items in response to length message");
    EXPECT_EQ(assist_text(x, 2, 2), "text of selected item");
    EXPECT_EQ(table(x).rowheight, 14); // trunc(12 * 1.2): rows follow the font
    EXPECT_EQ(gensym("#X")->s_thing, x);
    send(x, "done");
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
}

TEST_F(LinepickerTest, TextsLeaveAsMessagesOfTheirOwnName)
{
    void *x = picker();
    Receiver out(x);
    sendrun(x, "read reel-texts.xml");
    EXPECT_EQ(out.msgs, (V{"2: first line", "0: int 1"})); // one selector, spaces and all
    struct Step {
        const char *msg;
        V sent;
    } steps[] = {
        {"bang", {"2: first line", "1: int 3", "0: int 1"}},
        {"int 2", {"2: 12", "0: int 2"}},
        {"set 3", {}},
        {"bang", {"2: dritte Zeile", "1: int 3", "0: int 3"}},
        {"dump", {"2: first line", "0: int 1", "2: 12", "0: int 2", "2: dritte Zeile", "0: int 3"}},
        {"length", {"1: int 3"}},
        {"clear", {"1: int 0"}},
        {"bang", {}},
        {"dump", {}},
    };
    for (const Step &s : steps) {
        out.clear();
        sendrun(x, s.msg);
        EXPECT_EQ(out.msgs, s.sent) << s.msg;
    }
}

// A word list of 3,000 texts, written from the last number down, is read whole and dumped in number order;
// with one number missing in the middle the read says which and leaves the box empty.
TEST_F(LinepickerTest, LongWordListsAreReadWholeInOrder)
{
    const long N = 3000;
    host_searchpath_add(scratch.c_str());
    for (long gap : {-1L, 1234L}) {
        std::string text = "<?xml version=\"1.0\"?>\n<resourcefile><resource>\n";
        for (long i = N - 1; i >= 0; i--)
            text += "<string number=\"" + std::to_string(i == gap ? N : i) + "\">entry " + std::to_string(i) +
                    "</string>\n";
        std::ofstream(scratch + "/words.xml") << text << "</resource></resourcefile>\n";
        void *x = picker();
        Receiver out(x);
        host_console_clear();
        sendrun(x, "read words.xml");
        out.clear();
        sendrun(x, "dump");
        if (gap >= 0) {
            EXPECT_EQ(console_lines(), V{"error kvo.linepicker: cannot find string resource 1234"});
            EXPECT_EQ(out.msgs, V{});
            continue;
        }
        EXPECT_EQ(console_lines(), V{});
        V expected;
        for (long i = 0; i < N; i++) {
            expected.push_back("2: entry " + std::to_string(i));
            expected.push_back("0: int " + std::to_string(i + 1));
        }
        EXPECT_TRUE(out.msgs == expected) << out.msgs.size() << " messages";
    }
}

TEST_F(LinepickerTest, EditsTakeEveryTextAndRefuseRowsOutsideTheList)
{
    void *x = picker();
    Receiver out(x);
    for (const char *m : {"append do", "append 12", "insert 1 first", "replace 3 mi", "insert 9 nowhere",
                          "append", "delete 7"})
        sendrun(x, m);
    EXPECT_EQ(out.msgs, (V{"2: do", "0: int 1", "2: 12", "0: int 2", "2: first", "0: int 1", "2: mi", "0: int 3"}));
    EXPECT_EQ(console_lines(), (V{"error kvo.linepicker: insert: no row 9", "error kvo.linepicker: append: no text",
                                  "error kvo.linepicker: delete: no row 7"}));
    out.clear();
    sendrun(x, "dump");
    EXPECT_EQ(out.msgs, (V{"2: first", "0: int 1", "2: do", "0: int 2", "2: mi", "0: int 3"}));
    out.clear();
    sendrun(x, "delete 2");
    sendrun(x, "delete 2");
    sendrun(x, "delete 40"); // the last row goes whatever row is named
    EXPECT_EQ(out.msgs, (V{"2: mi", "0: int 2", "2: first", "0: int 1", "1: int 0"}));
}

TEST_F(LinepickerTest, EmbeddedTextsComeBackInOrderWithTheLastOneCurrent)
{
    void *x = picker("@embed 1 @fontsize 16");
    patcher_setdirty(patcher, 0);
    for (const char *m : {"append la", "append 7", "append \"si do\""})
        send(x, m);
    EXPECT_TRUE(patcher_getdirty(patcher));
    host_run_pending(0);
    std::string file = scratch + "/picker.json";
    ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);
    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    void *back = patcher_getbox(loaded, 0);
    // A box that restores its own texts leaves "#X" at once.
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
    host_run_pending(0);
    Receiver out(back);
    sendrun(back, "bang");
    sendrun(back, "dump");
    EXPECT_EQ(out.msgs, (V{"2: si do", "1: int 3", "0: int 3", "2: la", "0: int 1", "2: 7", "0: int 2", "2: si do",
                           "0: int 3"}));
    EXPECT_EQ(table(back).rowheight, 19); // trunc(16 * 1.2)
    patcher_free(loaded);
}

TEST_F(LinepickerTest, OlderSavedFormsOfTextsAndFont)
{
    void *x = picker();
    Receiver out(x);
    std::string longtext(2049, 'w');
    send(x, "restore -1 -1");
    EXPECT_EQ(attr(x, "fontsize"), "12.0");
    send(x, "restore 14 1");
    EXPECT_EQ(attr(x, "fontsize"), "14.0");
    EXPECT_EQ(attr(x, "fontname"), "Geneva");
    EXPECT_EQ(table(x).rowheight, 16);
    send(x, "restore -1 99");
    sendrun(x, "restoreitem one");
    sendrun(x, "restoreitem " + longtext);
    sendrun(x, "restoreitems two 3 " + longtext + " four");
    EXPECT_EQ(console_lines(), (V{"error kvo.linepicker: restore: no font number 99",
                                  "error kvo.linepicker: item to restore > 2048 characters",
                                  "error kvo.linepicker: item 2 to restore > 2048 characters"}));
    out.clear();
    sendrun(x, "dump");
    EXPECT_EQ(out.msgs, (V{"2: one", "0: int 1", "2: two", "0: int 2", "2: 3", "0: int 3", "2: " + longtext,
                           "0: int 4", "2: four", "0: int 5"}));
}

TEST_F(LinepickerTest, TextsArePaintedInTheBoxFontFromTheTop)
{
    void *x = picker("@fontsize 20");
    sendrun(x, "append HIH");
    sendrun(x, "append HIH");
    sendrun(x, "set 1"); // row 2 is plain
    EXPECT_EQ(table(x).rowheight, 24);
    t_jsurface *s = host_paint_box((t_object *)x, pv);
    // Row 2 starts at y 25 inside the frame: its text starts at x 1 + 2 with the baseline at 25 + 20.
    t_jsurface *ref = reference_text(120, 90, 3, 45, "HIH", 20);
    long dark = 0, differ = 0;
    for (long y = 26; y < 48; y++)
        for (long x = 2; x < 60; x++) {
            dark += pixel(ref, x, y)[0] < 128;
            differ += !near(pixel(s, x, y), pixel(ref, x, y));
        }
    EXPECT_GT(dark, 40);
    EXPECT_EQ(differ, 0);
    jgraphics_surface_destroy(ref);
    jgraphics_surface_destroy(s);
}

// Another thread moves the current row and changes the selection colour while this thread paints the rows; the
// list's calls hold the region themselves, and the texts go out on the thread that selected them.
TEST_F(LinepickerTest, RowsMovedFromAnotherThreadWhilePainting)
{
    void *x = picker();
    sendrun(x, "read reel-texts.xml");
    const auto round = [](int i) {
        return V{i % 3 ? "next" : "previous", "selectcolor 1. 0. 0. 0." + std::to_string(1 + i % 5),
                 "set " + std::to_string(1 + i % 3)};
    };
    while_sched_sends(x, 200, round, [&](long) { jgraphics_surface_destroy(host_paint_box((t_object *)x, pv)); });
    // Round 199 ended with "set 2" (1 + 199 % 3) and the colour 0.5 (1 + 199 % 5 tenths).
    Receiver out(x);
    sendrun(x, "bang");
    EXPECT_EQ(out.msgs, (V{"2: 12", "1: int 3", "0: int 2"}));
    EXPECT_EQ(attr(x, "selectcolor"), "1.0 0.0 0.0 0.5");
    EXPECT_TRUE(console_lines().empty());
}
