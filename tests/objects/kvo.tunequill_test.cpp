// kvo.tunequill as a patch uses it: made from its saved dictionary (or the older seven numbers), driven by
// messages and the mouse, checked by its outlets, the console, the pictures it paints and the files it writes.
// Geometry of the default layout: the first staff's lines at y 31 to 55 (rhythm band 7, space above 24).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "keysigtest.h"
#include "testsupport.h"
#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "kvo/ui.h"

namespace {

const double TOP = 31, MIDDLE = 43;

double grey_at(t_jsurface *s, long px, long py)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, px, py, &c);
    double lum = 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
    return lum * c.alpha + (1 - c.alpha);
}

t_jrgba pixel_at(t_jsurface *s, long px, long py)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, px, py, &c);
    return c;
}

std::string folder_of_pictures()
{
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures";
    mkdir(folder.c_str(), 0755);
    return folder;
}

class TunequillTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        patcher = patcher_new();
    }
    void TearDown() override
    {
        patcher_free(patcher);
        host_keys_clear();
        HostTest::TearDown();
    }
    // A box made as a patch makes it: from its saved attributes, or from plain numbers.
    void *box(const std::string &saved = "@patching_rect 0 0 400 200", const std::string &numbers = "")
    {
        std::vector<t_atom> d = parse(saved), n = parse(numbers);
        void *x = patcher_newobject(patcher, gensym("kvo.tunequill"), (long)n.size(), n.empty() ? nullptr : n.data(),
                                    attr_args_dictionary((long)d.size(), d.empty() ? nullptr : d.data()));
        host_run_pending(0);
        return x;
    }
    t_object *view(void *x, long presentation = 0) { return host_patcher_view(host_box_patcher((t_object *)x), presentation); }
    std::string attr(void *x, const char *name)
    {
        return attr_text(x, name);
    }
    // Paints the box in a view and keeps the picture in the build folder.
    t_jsurface *paint(void *x, const std::string &name, long locked = 1, long presentation = 0)
    {
        host_run_pending(0);
        host_view_set_locked(view(x, presentation), locked);
        t_jsurface *s = host_paint_box((t_object *)x, view(x, presentation));
        host_surface_write_png(s, (folder_of_pictures() + "/" + name + ".png").c_str(), 0);
        return s;
    }
    void click(void *x, double px, double py, int kind = HOST_MOUSE_DOWN)
    {
        host_mouse(view(x), kind, px, py, 0);
        if (kind == HOST_MOUSE_DOWN || kind == HOST_MOUSE_DRAG)
            host_mouse(view(x), HOST_MOUSE_UP, px, py, 0);
    }
    double music_width(const char *utf8)
    {
        t_jfont *f = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
        double w, h;
        jfont_text_measure(f, utf8, &w, &h);
        jfont_destroy(f);
        return w;
    }
    // Sends `rounds` rounds of what `round` gives through the scheduler thread, from a thread of its own, while
    // this thread runs the pending work, paints the box and does what `each` does; then runs what is left.
    void sched_while_painting(void *x, int rounds, const std::function<std::vector<std::string>(int)> &round,
                              const std::function<void()> &each)
    {
        while_sched_sends(x, rounds, round, [&](long) {
            host_run_pending(0);
            jgraphics_surface_destroy(host_paint_box((t_object *)x, view(x)));
            each();
        });
    }
    t_patcher *patcher = nullptr;
};

// ----- class and life -----

TEST_F(TunequillTest, ClassAttributesAndTheirAttributeAttributes)
{
    void *x = box();
    ASSERT_TRUE(x);
    t_class *c = class_findbyname(gensym("box"), gensym("kvo.tunequill"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(class_flags(c) & CLASS_FLAG_NEWDICTIONARY);
    EXPECT_EQ(finder_category(gensym("kvo.tunequill")), nullptr);
    const struct {
        const char *name;
        const char *value; // default
        const char *paint, *category, *style;
    } attrs[] = {
        {"framecolor", "1", "1", "Setup", ""},      {"frame", "1", "1", "Setup", ""},
        {"vscroll", "0", "1", "Setup", "onoff"},   {"numstaves", "1", "1", "Setup", ""},
        {"numsystems", "1", "1", "Setup", ""},      {"rhythmspace", "7", "1", "Setup", ""},
        {"abovestaff", "24", "1", "Setup", ""},     {"belowstaff", "24", "1", "Setup", ""},
        {"belowsystem", "0", "1", "Setup", ""},     {"flatkey", "125", "1", "Setup", ""},
        {"sharpkey", "126", "1", "Setup", ""},      {"doubleflatkey", "123", "1", "Setup", ""},
        {"doublesharpkey", "124", "1", "Setup", ""}, {"restkey", "36", "1", "Setup", ""},
        {"mousetracking", "0", "1", "Setup", ""},   {"root", "quorvane", "", "Resourcefile", ""},
        {"xmlpath", "resource solution", "", "Resourcefile", ""},
    };
    auto attrattr = [&](const char *name, const char *key) { return class_attrattr(c, name, key); };
    for (const auto &a : attrs) {
        EXPECT_EQ(attr(x, a.name), a.value) << a.name;
        EXPECT_EQ(attrattr(a.name, "save"), "1") << a.name;
        EXPECT_EQ(attrattr(a.name, "paint"), a.paint) << a.name;
        EXPECT_EQ(attrattr(a.name, "category"), a.category) << a.name;
        EXPECT_EQ(attrattr(a.name, "style"), a.style) << a.name;
    }
    EXPECT_EQ(attrattr("root", "default"), "quorvane");
    EXPECT_EQ(attrattr("xmlpath", "default"), "resource solution");
    EXPECT_EQ(attrattr("patching_rect", "default"), "0.0 0.0 60.0 45.0");
    // the alias names the same class
    void *y = patcher_newobject(patcher, gensym("tunequill"), 0, nullptr, nullptr);
    ASSERT_TRUE(y);
    EXPECT_EQ(object_classname(y), gensym("kvo.tunequill"));
}

TEST_F(TunequillTest, MadeOnlyFromASavedDictionary)
{
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("kvo.tunequill"), 0, nullptr), nullptr);
    const struct {
        const char *saved;
        const char *patching, *presentation;
        long width, height; // of the painted score in the presentation view
    } cases[] = {
        {"@patching_rect 10 20 300 120", "10.0 20.0 300.0 120.0", "10.0 20.0 300.0 120.0", 300, 120},
        {"@patching_rect 10 20 300 120 @presentation_rect 5 5 200 90", "10.0 20.0 300.0 120.0", "5.0 5.0 200.0 90.0", 200, 90},
        {"", "0.0 0.0 60.0 45.0", "0.0 0.0 60.0 45.0", 60, 45},
    };
    for (const auto &c : cases) {
        void *x = box(c.saved);
        ASSERT_TRUE(x) << c.saved;
        EXPECT_EQ(attr(x, "patching_rect"), c.patching) << c.saved;
        EXPECT_EQ(attr(x, "presentation_rect"), c.presentation) << c.saved;
        object_attr_setlong(x, gensym("presentation"), 1);
        t_jsurface *s = paint(x, "tunequill-made", 1, 1);
        EXPECT_EQ(jgraphics_image_surface_get_width(s), c.width) << c.saved;
        // the staff reaches 6 pixels before the right edge of the box, from the box's own origin
        if (c.height > 60) {
            EXPECT_LT(grey_at(s, c.width - 7, (long)TOP), 0.7) << c.saved;
            EXPECT_GT(grey_at(s, c.width - 5, (long)TOP), 0.9) << c.saved;
        }
        jgraphics_surface_destroy(s);
    }
}

TEST_F(TunequillTest, LayoutValuesAreClampedWithTheirTexts)
{
    void *x = box();
    const struct {
        const char *message;
        const char *value;
        const char *text;
    } cases[] = {
        {"numstaves 7", "4", "error kvo.tunequill: number of staves can't be >more then 4! Using 4 instead."},
        {"numstaves -1", "0", "error kvo.tunequill: number of staves can't be negative! Using 0 instead."},
        {"numsystems 300", "255", "error kvo.tunequill: number of systems can't be more then 255 ! Using 255 instead."},
        {"numsystems -3", "0", "error kvo.tunequill: number of systems can't be negative! Using 0 instead."},
        {"rhythmspace 256", "255", "error kvo.tunequill: rhythmspace can't be more then 255 pixels! Using 255 instead."},
        {"abovestaff -2", "0", "error kvo.tunequill: space above staff can't be negative! Using 0 instead."},
        {"belowstaff 999", "255", "error kvo.tunequill: space below staff can't be more then 255 pixels! Using 255 instead."},
        {"belowsystem 300", "255", "error kvo.tunequill: space below system can't be more then 255 pixels! Using 255 instead."},
        {"numstaves 3", "3", ""},
    };
    for (const auto &c : cases) {
        host_console_clear();
        send(x, c.message);
        std::string name = std::string(c.message).substr(0, std::string(c.message).find(' '));
        EXPECT_EQ(attr(x, name.c_str()), c.value) << c.message;
        std::vector<std::string> lines = console_lines();
        if (*c.text)
            EXPECT_EQ(lines, std::vector<std::string>{c.text}) << c.message;
        else
            EXPECT_TRUE(lines.empty()) << c.message;
    }
    // a float is refused and changes nothing
    send(x, "numstaves 2.5");
    EXPECT_EQ(attr(x, "numstaves"), "3");
}

TEST_F(TunequillTest, OlderSevenNumbersBecomeTheDictionary)
{
    const struct {
        const char *numbers;
        const char *rect;
        const char *framecolor, *frame, *numstaves, *numsystems, *abovestaff, *belowstaff;
    } cases[] = {
        {"10 20 300 150 513 770 4640", "10.0 20.0 300.0 150.0", "2", "1", "2", "3", "32", "18"},
        {"0 0 200 100 257 259 6150", "0.0 0.0 200.0 100.0", "1", "1", "3", "1", "6", "24"},
        // six numbers are no older box: the class defaults stand
        {"10 20 300 150 513 770", "0.0 0.0 60.0 45.0", "1", "1", "1", "1", "24", "24"},
    };
    for (const auto &c : cases) {
        void *x = box("", c.numbers);
        ASSERT_TRUE(x) << c.numbers;
        EXPECT_EQ(attr(x, "patching_rect"), c.rect) << c.numbers;
        EXPECT_EQ(attr(x, "framecolor"), c.framecolor) << c.numbers;
        EXPECT_EQ(attr(x, "frame"), c.frame) << c.numbers;
        EXPECT_EQ(attr(x, "numstaves"), c.numstaves) << c.numbers;
        EXPECT_EQ(attr(x, "numsystems"), c.numsystems) << c.numbers;
        EXPECT_EQ(attr(x, "abovestaff"), c.abovestaff) << c.numbers;
        EXPECT_EQ(attr(x, "belowstaff"), c.belowstaff) << c.numbers;
    }
}

TEST_F(TunequillTest, StateAnswerHoldsTheLayout)
{
    void *x = box("@patching_rect 0 0 300 200 @numstaves 2 @numsystems 3 @rhythmspace 5 @belowsystem 9");
    t_binbuf *b = binbuf_new();
    object_method(x, gensym("pstate"), b);
    long ac = 0;
    t_atom *av = nullptr;
    binbuf_getatoms(b, &ac, &av);
    EXPECT_EQ(text_of(ac, av), "kvo.tunequill 2 3 5 24 24 9");
    object_free(b);
}

TEST_F(TunequillTest, HashXNamesTheNewestBoxUntilDoneOrFreed)
{
    t_symbol *bound = gensym("#X");
    void *a = box();
    EXPECT_EQ(bound->s_thing, a);
    void *b = box();
    EXPECT_EQ(bound->s_thing, b);
    send(a, "done");
    EXPECT_EQ(bound->s_thing, nullptr);
    void *c = box();
    EXPECT_EQ(bound->s_thing, c);
    object_free(c);
    EXPECT_EQ(bound->s_thing, nullptr);
}

// ----- painting -----

TEST_F(TunequillTest, FrameByValueAndLockState)
{
    const struct {
        long frame, framecolor, locked;
        bool drawn;
        long width; // columns of the frame inside the box
    } cases[] = {
        {1, 1, 1, true, 1}, {0, 1, 1, false, 0}, {0, 1, 0, true, 1}, {3, 1, 1, true, 2}, {1, 33, 1, true, 1},
    };
    for (const auto &c : cases) {
        void *x = box("@patching_rect 0 0 200 100 @frame " + std::to_string(c.frame) + " @framecolor " +
                      std::to_string(c.framecolor));
        t_jsurface *s = paint(x, "tunequill-frame-" + std::to_string(c.frame) + "-" + std::to_string(c.locked), c.locked);
        const std::string label = std::to_string(c.frame) + " " + std::to_string(c.locked);
        for (long col = 0; col < 3; col++) {
            bool framed = c.drawn && col < c.width;
            double g = grey_at(s, col, 70);
            if (framed)
                EXPECT_LT(g, 0.8) << label << " column " << col;
            else
                EXPECT_GT(g, 0.97) << label << " column " << col;
        }
        // the frame's colour at 0.7 alpha, half of a 1-pixel stroke inside the box
        if (c.drawn && c.framecolor == 33) {
            t_jrgba p = pixel_at(s, 0, 70);
            EXPECT_GT(p.red, p.green + 0.2) << label;
        }
        jgraphics_surface_destroy(s);
        object_free(x);
    }
}

TEST_F(TunequillTest, ShowSplitsTheBoxAndClicksBelowGoToThePane)
{
    void *x = box("@patching_rect 0 0 400 200 @numsystems 2");
    Tap tap(x);
    // the second system's top line lies at 79 + 31 = 110, below the middle
    t_jsurface *whole = paint(x, "tunequill-whole");
    EXPECT_LT(grey_at(whole, 200, 110), 0.7);
    jgraphics_surface_destroy(whole);
    send(x, "show");
    t_jsurface *split = paint(x, "tunequill-shown");
    EXPECT_GT(grey_at(split, 200, 110), 0.97);
    EXPECT_LT(grey_at(split, 200, (long)TOP), 0.7);
    jgraphics_surface_destroy(split);
    click(x, 200, 150);
    EXPECT_TRUE(tap.all().empty());
    click(x, 200, 40);
    EXPECT_EQ(tap.all().size(), 5u);
    send(x, "hide");
    tap.clear();
    click(x, 200, 150);
    EXPECT_EQ(tap.at(1), std::vector<std::string>{"int 150"});
    t_jsurface *again = paint(x, "tunequill-hidden");
    EXPECT_LT(grey_at(again, 200, 110), 0.7);
    jgraphics_surface_destroy(again);
}

// ----- mouse reports -----

TEST_F(TunequillTest, ClicksAndDragsAreReportedRightToLeft)
{
    // a gap of 10 below the system: clicks there (79 to 89) are no clicks in a staff
    void *x = box("@patching_rect 0 0 400 200 @belowsystem 10");
    send(x, "MoveTo 150 49");
    send(x, "note 0");
    Tap tap(x);
    jgraphics_surface_destroy(paint(x, "tunequill-click"));
    const struct {
        const char *what;
        double px, py;
        long modus;
        long key;
        std::vector<std::string> out;
    } cases[] = {
        {"a note", 150, 49, 0, -1, {"4: int 0", "3: int 0", "2: int 1", "1: int 49", "0: int 150"}},
        {"a note with the down arrow", 150, 52, 0, 125, {"4: int 0", "3: int -1", "2: int 1", "1: int 52", "0: int 150"}},
        {"empty staff", 300, 40, 0, -1, {"4: int 0", "3: int 0", "2: int 0", "1: int 40", "0: int 300"}},
        {"the rhythm band in modus 0", 300, 3, 0, -1, {"4: int 1", "3: int 0", "2: int 0", "1: int 3", "0: int 300"}},
        {"the rhythm band in modus 1", 300, 3, 1, -1, {"4: int 1", "3: int 0", "2: int 1", "1: int 3", "0: int 300"}},
        {"the time signature", 30, MIDDLE, 0, -1, {"6: bang"}},
        {"the gap below the system", 300, 84, 0, -1, {}},
    };
    for (const auto &c : cases) {
        tap.clear();
        host_keys_clear();
        if (c.key >= 0)
            host_key_set(c.key, 1);
        send(x, "modus " + std::to_string(c.modus));
        click(x, c.px, c.py);
        EXPECT_EQ(tap.all(), c.out) << c.what;
    }
    host_keys_clear();
    send(x, "modus 0");
    tap.clear();
    host_mouse(view(x), HOST_MOUSE_DOWN, 150, 49, 0);
    tap.clear();
    host_mouse(view(x), HOST_MOUSE_DRAG, 152, 43, 0);
    host_mouse(view(x), HOST_MOUSE_UP, 152, 43, 0);
    EXPECT_EQ(tap.all(), (std::vector<std::string>{"4: int 0", "3: int 0", "2: int 1", "1: int 43", "0: int 152"}));
}

// ----- messages -----

TEST_F(TunequillTest, ClefsOfTheHeaderDecidePitches)
{
    const struct {
        const char *clef;
        std::vector<long> pitches; // of a note on the middle line of staves 1 to 4
    } cases[] = {
        {"clef 1 0 1 0 1", {50, 71, 50, 71}},
        {"clef abc 1", {50, 71, 50, 50}},
        {"clef", {71, 71, 50, 50}},
        // a number that is no clef keeps that staff's clef, and the next number goes to the next staff
        {"clef 1 7 0 0", {50, 71, 71, 71}},
    };
    for (const auto &c : cases) {
        void *x = box("@patching_rect 0 0 400 400 @numstaves 4");
        Tap tap(x);
        send(x, c.clef);
        for (long k = 0; k < 4; k++) {
            send(x, "MoveTo " + std::to_string(100 + 40 * k) + " " + std::to_string((long)MIDDLE + 79 * k));
            send(x, "note 0");
        }
        send(x, "dump");
        std::vector<std::string> dump = tap.at(5);
        ASSERT_EQ(dump.size(), 4u) << c.clef;
        for (long k = 0; k < 4; k++) {
            std::vector<t_atom> a = parse(dump[(size_t)k].substr(5));
            EXPECT_EQ(atom_getlong(&a[1]), c.pitches[(size_t)k]) << c.clef << " staff " << k;
            EXPECT_EQ(atom_getlong(&a[5]), k + 1) << c.clef;
        }
        object_free(x);
    }
}

TEST_F(TunequillTest, NotesFromTheSchedulerThreadAppear)
{
    void *x = box();
    jgraphics_surface_destroy(paint(x, "tunequill-sched-before"));
    // the score is painted: a new note is drawn into it on the thread of the command
    send_sched(x, "MoveTo 150 49");
    send_sched(x, "note 0");
    t_jsurface *s = paint(x, "tunequill-sched");
    EXPECT_LT(grey_at(s, 154, 49), 0.2);
    jgraphics_surface_destroy(s);
}

TEST_F(TunequillTest, BadMessagesSayWhyAndChangeNothing)
{
    void *x = box();
    send(x, "MoveTo 150 49");
    send(x, "note 0");
    Tap tap(x);
    const struct {
        const char *message;
        const char *text;
    } cases[] = {
        {"clef 3", "error kvo.tunequill: clef: 3 is no clef (0 treble, 1 bass)"},
        {"note 7", "error kvo.tunequill: note: 7 is no note code (-2 to 2, 10 unpitched, -10 rest)"},
        {"lock -2", "error kvo.tunequill: lock can't be negative"},
        {"read nosuchfile.xml", "error kvo.tunequill: can't find nosuchfile.xml"},
        {"checkbarlines 4 -1", "error kvo.tunequill: checkbarlines: the number of measures can't be negative"},
        {"nosuchmessage 1", "error kvo.tunequill: doesn't understand \"nosuchmessage\""},
    };
    for (const auto &c : cases) {
        host_console_clear();
        send(x, c.message);
        host_run_pending(0);
        EXPECT_EQ(console_lines(), std::vector<std::string>{c.text}) << c.message;
    }
    // the score is as it was: one note, on G4, treble clef
    send(x, "dump");
    EXPECT_EQ(tap.at(5), std::vector<std::string>{"list 0 67 100 1302 1 1"});
    EXPECT_EQ(tap.at(7), std::vector<std::string>{"int 0"});
}

// The header repeats the key signature on every staff of every system: one wider than the score is refused.
TEST_F(TunequillTest, HeaderKeySignaturesWiderThanTheScoreAreRefused)
{
    void *x = box(); // 400 pixels wide
    expect_wide_keysigs_refused(x, "kvo.tunequill", 400);
}

TEST_F(TunequillTest, LockedMeasuresAndANegativeLock)
{
    void *x = box();
    send(x, "MoveTo 150 49");
    send(x, "note 0");
    send(x, "MoveTo 200 31");
    send(x, "barline");
    send(x, "lock 1");
    jgraphics_surface_destroy(paint(x, "tunequill-lock"));
    Tap tap(x);
    long alerts = host_alert_count();
    click(x, 150, 49);
    EXPECT_TRUE(tap.all().empty());
    EXPECT_EQ(host_alert_count(), alerts + 1);
    send(x, "lock -1");
    EXPECT_EQ(console_lines(), std::vector<std::string>{"error kvo.tunequill: lock can't be negative"});
    click(x, 150, 49);
    EXPECT_TRUE(tap.all().empty());
    send(x, "lock 0");
    click(x, 150, 49);
    EXPECT_EQ(tap.all().size(), 5u);
}

TEST_F(TunequillTest, BarLineCheckGoesOutOfTheRightmostOutlet)
{
    void *x = box();
    Tap tap(x);
    send(x, "checkbarlines 2604 1");
    for (long px : {80, 140, 200, 260}) {
        send(x, "MoveTo " + std::to_string(px) + " 49");
        send(x, "note 0");
    }
    for (long px : {170, 290}) {
        send(x, "MoveTo " + std::to_string(px) + " 31");
        send(x, "barline");
    }
    // two notes of the first duration (1302) in each measure
    send(x, "checkbarlines 2604 2");
    send(x, "checkbarlines 2604 3");
    send(x, "checkbarlines 2000 2");
    send(x, "pickup 2");
    send(x, "checkbarlines 2604 2");
    EXPECT_EQ(tap.all(), (std::vector<std::string>{"7: int 0", "7: int 1", "7: int 0", "7: int 0", "7: int 0"}));
}

TEST_F(TunequillTest, EvaluationColoursTheNotesFromThePen)
{
    void *x = box();
    for (long px : {100, 160, 220}) {
        send(x, "MoveTo " + std::to_string(px) + " 49");
        send(x, "note 0");
    }
    // heads are drawn right of an accidental column as wide as a natural
    const double head = music_width("n") + 3, w = music_width("n\xE2\x89\xA0");
    auto left = [&](double px) { return px - w / 2; };
    const struct {
        long result;
        double r, g, b;
    } cases[] = {{1, 0, 0.6, 0}, {0, 0.8, 0, 0}, {-1, 0, 0, 0}};
    for (const auto &c : cases) {
        send(x, "MoveTo 162 46");
        send(x, "evaluation " + std::to_string(c.result));
        send(x, "redraw");
        t_jsurface *s = paint(x, "tunequill-evaluation-" + std::to_string(c.result));
        // the first note keeps its black, the second and third take the result's colour
        t_jrgba first = pixel_at(s, (long)(left(100) + head), 49);
        EXPECT_LT(first.red + first.green + first.blue, 0.3) << c.result;
        for (double px : {160.0, 220.0}) {
            t_jrgba p = pixel_at(s, (long)(left(px) + head), 49);
            EXPECT_NEAR(p.red, c.r, 0.05) << c.result << " " << px;
            EXPECT_NEAR(p.green, c.g, 0.05) << c.result << " " << px;
            EXPECT_NEAR(p.blue, c.b, 0.05) << c.result << " " << px;
        }
        jgraphics_surface_destroy(s);
    }
}

TEST_F(TunequillTest, TupletBracketsOfThreeLevels)
{
    void *x = box();
    for (long px : {100, 140, 180}) {
        send(x, "MoveTo " + std::to_string(px) + " 49");
        send(x, "note 0");
    }
    send(x, "MoveTo 100 47");
    send(x, "rhythm t 3 t 3 t 3 1 1 1 -t -t -t");
    t_jsurface *s = paint(x, "tunequill-tuplets");
    // below the staff: lines 3 pixels beyond 9, 18 and 27 below the bottom line (55)
    const double left = 100 - music_width("n\xE2\x89\xA0") / 2;
    for (double y : {67.0, 76.0, 85.0}) {
        EXPECT_LT(grey_at(s, (long)(left + 9), (long)y), 0.8) << y;
        EXPECT_GT(grey_at(s, (long)(left + 9), (long)y - 4), 0.97) << y;
    }
    jgraphics_surface_destroy(s);
}

// A PNG of one colour, as hexBinary text.
std::string png_hex(long w, long h, double r, double g, double b)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *gr = jgraphics_create(s);
    jgraphics_set_source_rgba(gr, r, g, b, 1);
    jgraphics_paint(gr);
    jgraphics_destroy(gr);
    void *data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size);
    jgraphics_surface_destroy(s);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (long i = 0; i < size; i++) {
        unsigned char byte = ((unsigned char *)data)[i];
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    sysmem_freeptr(data);
    return out;
}

// Writes "dictation-solution.xml", whose solution is a blue picture 120 wide and 40 tall, into a folder it
// puts on the search path; false when the file can't be written.
bool search_solution()
{
    // One folder per test: tests run in parallel processes and must not rewrite each other's file.
    std::string folder = folder_of_pictures() + "/solution-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(folder.c_str(), 0755);
    FILE *f = fopen((folder + "/dictation-solution.xml").c_str(), "w");
    if (!f)
        return false;
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane><resource><solution number=\"0\">"
               "<![CDATA[%s]]></solution></resource></quorvane>\n",
            png_hex(120, 40, 0, 0, 1).c_str());
    fclose(f);
    host_searchpath_clear();
    host_searchpath_add(folder.c_str());
    return true;
}

TEST_F(TunequillTest, SolutionPictureFromTheResourceFileBelowTheScore)
{
    ASSERT_TRUE(search_solution());
    void *x = box("@patching_rect 0 0 300 200");
    send(x, "read dictation-solution.xml");
    host_run_pending(0);
    EXPECT_TRUE(console_lines().empty());
    // read alone shows nothing: the score fills the box
    t_jsurface *before = paint(x, "tunequill-read");
    for (long py = 100; py < 200; py += 5)
        EXPECT_LT(pixel_at(before, 150, py).blue - pixel_at(before, 150, py).red, 0.5) << py;
    jgraphics_surface_destroy(before);
    send(x, "show");
    // the 40 pixels tall picture centred in the lower half, the score in the upper one
    auto blue_rows = [&](const std::string &name, long height) {
        t_jsurface *shown = paint(x, name);
        std::vector<long> rows;
        for (long py = 0; py < height; py++) {
            t_jrgba p = pixel_at(shown, 150, py);
            if (p.blue > 0.9 && p.red < 0.1)
                rows.push_back(py);
        }
        EXPECT_LT(grey_at(shown, 150, (long)TOP), 0.7) << name;
        jgraphics_surface_destroy(shown);
        return rows;
    };
    std::vector<long> rows = blue_rows("tunequill-solution", 200);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front(), 130);
    // a taller box: the picture read again is centred in its new lower half
    send(x, "patching_rect 0 0 300 300");
    send(x, "read dictation-solution.xml");
    host_run_pending(0);
    rows = blue_rows("tunequill-solution-taller", 300);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front(), 205);
    // a click on the picture goes to the pane
    Tap tap(x);
    click(x, 150, 160);
    EXPECT_TRUE(tap.all().empty());
    host_searchpath_clear();
}

TEST_F(TunequillTest, ReadRefusesNamesTooLongAndPrintTellsFailures)
{
    void *x = box();
    std::string longname(3000, 'a');
    send(x, "read " + longname);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), std::vector<std::string>{"error kvo.tunequill: path too long! (" + longname + ")"});

    host_print_clear();
    send(x, "print");
    host_run_pending(0);
    ASSERT_EQ(host_print_count(), 1);
    EXPECT_STREQ(host_print_get(0)->title, "");
    send(x, "print Exercise");
    host_run_pending(0);
    ASSERT_EQ(host_print_count(), 2);
    EXPECT_STREQ(host_print_get(1)->title, "Exercise");
    host_console_clear();
    host_print_fail(1);
    send(x, "print again");
    host_run_pending(0);
    EXPECT_EQ(console_lines(), std::vector<std::string>{"error kvo.tunequill: unable to print"});
    host_print_clear();
}

// Boxes kept out of the presentation may be saved with a presentation rectangle of no size: score and solution
// keep the size of the patching rectangle.
TEST_F(TunequillTest, APresentationRectangleOfNoSizeLeavesTheContentAlone)
{
    ASSERT_TRUE(search_solution());
    void *x = box("@patching_rect 0 0 300 120 @presentation_rect 0 0 0 0");
    ASSERT_TRUE(x);
    EXPECT_EQ(attr(x, "presentation_rect"), "0.0 0.0 0.0 0.0");
    t_jsurface *s = paint(x, "tunequill-no-presentation");
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 300);
    // the staff from x 12 to 6 pixels before the right edge
    EXPECT_LT(grey_at(s, 13, (long)TOP), 0.7);
    EXPECT_LT(grey_at(s, 293, (long)TOP), 0.7);
    EXPECT_GT(grey_at(s, 295, (long)TOP), 0.9);
    jgraphics_surface_destroy(s);
    // the lower half is 60 tall: the 40 rows of the picture from 60 + (60 - 40) / 2 = 70, 120 columns from
    // (300 - 120) / 2 = 90
    send(x, "read dictation-solution.xml");
    send(x, "show");
    host_run_pending(0);
    EXPECT_TRUE(console_lines().empty());
    s = paint(x, "tunequill-no-presentation-shown");
    auto blue = [&](long px, long py) {
        t_jrgba p = pixel_at(s, px, py);
        return p.blue > 0.9 && p.red < 0.1;
    };
    long rows = 0;
    for (long py = 60; py < 120; py++)
        rows += blue(150, py);
    EXPECT_EQ(rows, 40);
    EXPECT_FALSE(blue(150, 69));
    EXPECT_TRUE(blue(150, 70));
    EXPECT_TRUE(blue(209, 90));
    EXPECT_FALSE(blue(211, 90));
    jgraphics_surface_destroy(s);
    host_searchpath_clear();
}

TEST_F(TunequillTest, ExportThroughTheSaveDialog)
{
    void *x = box("@patching_rect 0 0 300 100 @numsystems 2");
    std::string folder = folder_of_pictures(), file = folder + "/tunequill-export.png";
    unlink(file.c_str());
    host_dialog_answer(folder.c_str(), "tunequill-export.png");
    send(x, "export");
    host_run_pending(0);
    t_jsurface *s = host_surface_read_file(file.c_str());
    ASSERT_TRUE(s);
    // both systems, though the box shows less than one and a half
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 2 * 79);
    EXPECT_LT(grey_at(s, 150, 79 + (long)TOP), 0.7);
    jgraphics_surface_destroy(s);
    unlink(file.c_str());
    host_dialog_cancel();
    send(x, "export");
    host_run_pending(0);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_TRUE(console_lines().empty());
}

// Four staves of 79 pixels in 104 systems make a score 104 * 4 * 79 = 32,864 pixels tall, more than one image
// surface holds: the box as tall as the score paints its first and last staff lines, a note on the last staff
// keeps its place, and the export writes the whole score.
TEST_F(TunequillTest, ALayoutTallerThanOneSurfacePaintsAndExportsWhole)
{
    const long height = 104 * 4 * 79, last = height - 79 + (long)TOP; // top line of the last staff
    void *x = box("@patching_rect 0 0 300 " + std::to_string(height) + " @numstaves 4 @numsystems 104");
    Tap tap(x);
    send(x, "MoveTo 100 " + std::to_string(last + 12));
    send(x, "note 0");
    send(x, "dump");
    std::vector<std::string> dump = tap.at(5);
    ASSERT_EQ(dump.size(), 1u);
    std::vector<t_atom> a = parse(dump[0].substr(5));
    EXPECT_EQ(atom_getlong(&a[1]), 50); // the middle line of a bass staff
    EXPECT_EQ(atom_getlong(&a[5]), 4);
    t_jsurface *s = host_paint_box((t_object *)x, view(x));
    ASSERT_EQ(jgraphics_image_surface_get_height(s), height);
    EXPECT_LT(grey_at(s, 150, (long)TOP), 0.7);
    EXPECT_LT(grey_at(s, 150, last), 0.7);
    EXPECT_GT(grey_at(s, 150, last - 3), 0.9);
    EXPECT_LT(grey_at(s, 104, last + 12), 0.2); // the note's head
    jgraphics_surface_destroy(s);

    std::string folder = folder_of_pictures(), file = folder + "/tunequill-export-tall.png";
    unlink(file.c_str());
    host_dialog_answer(folder.c_str(), "tunequill-export-tall.png");
    send(x, "export");
    host_run_pending(0);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 36u);
    long w = (long)png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
    long h = (long)png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, height);
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND"); // written to its end
    EXPECT_TRUE(console_lines().empty());
    unlink(file.c_str());

    // The printed page (the score below a 16-pixel caption band) is more than the printer takes: refused, and
    // said so with the size and the limit.
    host_print_clear();
    send(x, "print");
    host_run_pending(0);
    EXPECT_EQ(host_print_count(), 0);
    EXPECT_EQ(console_lines(),
              std::vector<std::string>({"error: print: a page of 300 by 32880 pixels is larger than the printer takes "
                                        "(32767 by 32767 at most)",
                                        "error kvo.tunequill: unable to print"}));
}

TEST_F(TunequillTest, FrameSettersChangeThePatch)
{
    void *x = box();
    patcher_setdirty(patcher, 0);
    send(x, "frame 2");
    EXPECT_EQ(patcher_getdirty(patcher), 1);
    EXPECT_EQ(attr(x, "frame"), "2");
    patcher_setdirty(patcher, 0);
    send(x, "framecolor abc");
    EXPECT_EQ(patcher_getdirty(patcher), 1);
    EXPECT_EQ(attr(x, "framecolor"), "1");
}

TEST_F(TunequillTest, AssistanceTexts)
{
    void *x = box();
    EXPECT_EQ(assist_text(x, 1, 0), "several commands");
    const char *texts[] = {
        "Mouse x on mousedown when clicked in pane",
        "Mouse y on mousedown when clicked in pane",
        "1 if mousebutton is down, 0 otherwise.",
        "-1 if arrowup is down, 1 if arrowdown is down, -10 if both are down, 0 otherwise",
        "2 if dragging in rhythmespace, 1 if clicking in rhythmespace, 0 otherwise",
        "list of integers for detonate, as a result of dump message.",
        "bang if clicked on timesig of first system",
        "",
    };
    for (long i = 0; i < 8; i++)
        EXPECT_EQ(assist_text(x, 2, i), texts[i]) << i;
    EXPECT_EQ(object_outlet_count(x), 8);
}

} // namespace

TEST_F(TunequillTest, TheCursorFollowsTheEditingModeWithItsBundleImages)
{
    // The staff of a 100-pixel box as the dictation example lays it out: the rhythm band's line at y 7, the staff
    // from y 31 to 55, the first two measures ending at the bar lines at x 195 and 335.
    void *x = box("@patching_rect 0 0 640 100 @mousetracking 1");
    for (const char *m : {"clef 0", "keysig 1", "timesig 4 4", "MoveTo 195 31", "barline", "MoveTo 335 31",
                          "barline"})
        send(x, m);
    jgraphics_surface_destroy(paint(x, "cursor-staff")); // the painted header gives the header width
    struct {
        const char *setup;
        double px, py;
        const char *image;
        long xhot, yhot;
    } cases[] = {
        {"", 360, 49, "note", 8, 8},
        {"", 360, 7, "rhythm", 2, 9},
        {"", 40, 43, "timesig", 8, 7},
        {"writemode 0", 360, 49, "del_note", 8, 8},
        {"writemode 0", 360, 7, "del_rhythm", 2, 9},
        {"modus 1", 360, 49, "barline", 8, 7},
        {"modus 1", 360, 7, "tick", 6, 6},
        {"lock 2", 82, 43, "no_access", 7, 7},
    };
    for (auto &c : cases) {
        send(x, "writemode 1");
        send(x, "modus 0");
        send(x, "lock 0");
        if (*c.setup)
            send(x, c.setup);
        host_mouse(view(x), HOST_MOUSE_MOVE, c.px, c.py, 0);
        t_host_cursor cur = host_cursor_last();
        EXPECT_EQ(cur.box, (t_object *)x) << c.setup << " " << c.px << "," << c.py;
        EXPECT_STREQ(cur.image, c.image) << c.setup << " " << c.px << "," << c.py;
        EXPECT_EQ(cur.xhot, c.xhot);
        EXPECT_EQ(cur.yhot, c.yhot);
    }
    // Unlocked, the host's arrow.
    host_view_set_locked(view(x), 0);
    host_mouse(view(x), HOST_MOUSE_MOVE, 360, 49, 0);
    EXPECT_EQ(host_cursor_last().type, (long)JMOUSE_CURSOR_ARROW);
    EXPECT_STREQ(host_cursor_last().image, "");
}

// The scheduler thread writes, resizes, reads into and clears the box, turns its scroll bar on and off and
// changes its frame, while the main thread paints it split in two and clicks in both halves.
TEST_F(TunequillTest, NotationFromTheSchedulerThreadWhilePainting)
{
    ASSERT_TRUE(search_solution());
    void *x = box("@patching_rect 0 0 300 200 @vscroll 1");
    send(x, "show");
    sched_while_painting(
        x, 200,
        [](int i) {
            std::vector<std::string> round = {"numsystems " + std::to_string(1 + i % 4),
                                              "MoveTo " + std::to_string(60 + i % 200) + " 49",
                                              "note 0",
                                              "rhythm 1",
                                              "clef " + std::to_string(i % 2),
                                              "keysig " + std::to_string(i % 5 - 2),
                                              "frame " + std::to_string(i % 3),
                                              i % 2 ? "vscroll 1" : "vscroll 0"};
            if (i % 25 == 0)
                round.push_back("read dictation-solution.xml");
            if (i % 50 == 49)
                round.push_back("clear");
            return round;
        },
        [&] {
            click(x, 150, 40);
            click(x, 150, 150);
        });
    EXPECT_TRUE(console_lines().empty());
    host_searchpath_clear();
}

// The scheduler thread splits the box and joins it again and changes the editing mode and the lock while the
// main thread paints it, clicks in both halves and moves the mouse over the staff: the paint and the mouse
// read them inside the region.
TEST_F(TunequillTest, ModesFromTheSchedulerThreadWhilePaintingAndClicking)
{
    void *x = box("@patching_rect 0 0 640 200 @mousetracking 1");
    host_view_set_locked(view(x), 1);
    sched_while_painting(
        x, 200,
        [](int i) {
            return std::vector<std::string>{i % 2 ? "show" : "hide", "modus " + std::to_string(i % 2),
                                            "writemode " + std::to_string((i + 1) % 2),
                                            "lock " + std::to_string(i % 3)};
        },
        [&] {
            click(x, 360, 49);
            click(x, 360, 150);
            host_mouse(view(x), HOST_MOUSE_MOVE, 360, 49, 0);
        });
    // Round 199 left bar line mode (modus 1) and delete mode (writemode 0): over the staff, right of the
    // header, the cursor that deletes bar lines.
    host_mouse(view(x), HOST_MOUSE_MOVE, 360, 49, 0);
    EXPECT_STREQ(host_cursor_last().image, "del_barline");
    EXPECT_TRUE(console_lines().empty());
}
