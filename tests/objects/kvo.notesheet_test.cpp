// kvo.notesheet as a patch uses it: made from its saved dictionary (or the older seven numbers), written into
// with drawing and notation commands, clicked and dragged in, checked by its outlets, the console, the pictures
// it paints, the pages it prints and the files it writes.
// Geometry of the default layout: a staff unit is 7 (rhythm band) + 24 (space above) + 24 (staff) + 24 (space
// below) = 79 pixels; the first staff's lines lie at y 31, 37, 43, 49 and 55 (F5, D5, B4, G4, E4), 3 pixels a
// step.
#include <sys/stat.h>
#include <unistd.h>

#include "exerciseboxtest.h"
#include "keysigtest.h"
#include "kvo/ui.h"

namespace {

const long TOP = 31;

class NotesheetTest : public ExerciseBoxTest {
protected:
    NotesheetTest() : ExerciseBoxTest("kvo.notesheet", "@patching_rect 0 0 400 200") {}
    void sendall(void *x, const Lines &messages)
    {
        for (const std::string &m : messages)
            send(x, m);
    }
    Lines dump(void *x, Tap &tap)
    {
        tap.clear();
        send(x, "dump");
        return tap.at(5);
    }
};

// ----- class and life -----

TEST_F(NotesheetTest, ClassAttributesAndTheirAttributeAttributes)
{
    void *x = box();
    ASSERT_TRUE(x);
    expect_box_class();
    const char *const setup = " | save 1 | paint 1 | category Setup | style  | default ";
    const struct {
        const char *name;
        std::string summary;
    } attrs[] = {
        {"framecolor", std::string("1") + setup},
        {"frame", std::string("1") + setup},
        {"vscroll", "0 | save 1 | paint 1 | category Setup | style onoff | default "},
        {"numstaves", std::string("1") + setup},
        {"numsystems", std::string("1") + setup},
        {"rhythmspace", std::string("7") + setup},
        {"abovestaff", std::string("24") + setup},
        {"belowstaff", std::string("24") + setup},
        {"belowsystem", std::string("0") + setup},
        {"flatkey", std::string("125") + setup},
        {"sharpkey", std::string("126") + setup},
        {"doubleflatkey", std::string("123") + setup},
        {"doublesharpkey", std::string("124") + setup},
        {"restkey", std::string("36") + setup},
    };
    for (const auto &a : attrs)
        EXPECT_EQ(attribute(x, a.name), a.summary) << a.name;
    // the dictation box's other settings are not the score box's
    t_class *c = class_findbyname(gensym("box"), gensym("kvo.notesheet"));
    for (const char *name : {"mousetracking", "root", "xmlpath"})
        EXPECT_FALSE(class_attr_get(c, gensym(name))) << name;
    void *y = patcher_newobject(patcher(), gensym("notesheet"), 0, nullptr, nullptr);
    ASSERT_TRUE(y);
    EXPECT_EQ(object_classname(y), gensym("kvo.notesheet"));
}

TEST_F(NotesheetTest, MadeOnlyFromASavedDictionary)
{
    const struct {
        const char *saved, *rects;
        long presentation; // the view painted
        long width, height;
    } cases[] = {
        {"@patching_rect 10 20 300 120", "patching_rect 10.0 20.0 300.0 120.0; presentation_rect 10.0 20.0 300.0 120.0",
         1, 300, 120},
        {"@patching_rect 10 20 300 120 @presentation_rect 5 5 200 90",
         "patching_rect 10.0 20.0 300.0 120.0; presentation_rect 5.0 5.0 200.0 90.0", 1, 200, 90},
        {"", "patching_rect 0.0 0.0 60.0 45.0; presentation_rect 0.0 0.0 60.0 45.0", 1, 60, 45},
        // boxes kept out of the presentation may be saved with a presentation rectangle of no size: the score
        // keeps the patching rectangle's
        {"@patching_rect 0 0 300 120 @presentation_rect 0 0 0 0",
         "patching_rect 0.0 0.0 300.0 120.0; presentation_rect 0.0 0.0 0.0 0.0", 0, 300, 120},
    };
    for (const auto &c : cases) {
        void *x = box(c.saved);
        ASSERT_TRUE(x) << c.saved;
        EXPECT_EQ(attrs(x, {"patching_rect", "presentation_rect"}), c.rects);
        object_attr_setlong(x, gensym("presentation"), c.presentation);
        Shot s = paint(x, "notesheet-made", 1, c.presentation);
        EXPECT_EQ(s.width(), c.width) << c.saved;
        EXPECT_EQ(s.height(), c.height) << c.saved;
        // the staff lines run from x 12 of the box to 6 pixels before its right edge
        if (c.height > 60) {
            EXPECT_TRUE(s.blank(10, TOP) && s.ink(13, TOP) && s.ink(c.width - 7, TOP)) << c.saved;
            EXPECT_TRUE(s.blank(c.width - 5, TOP)) << c.saved;
        }
        object_free(x);
    }
}

TEST_F(NotesheetTest, OlderSevenNumbersBecomeTheDictionary)
{
    const struct {
        const char *numbers, *dictionary;
    } cases[] = {
        // 513 = 2 * 256 + 1, 258 = 1 * 256 + 2, 24 = 0 * 256 + 24: the remainder first
        {"0 0 200 150 513 258 24", "patching_rect 0.0 0.0 200.0 150.0; framecolor 1; frame 2; numstaves 2; "
                                   "numsystems 1; abovestaff 24; belowstaff 0"},
        // 770 = 3 * 256 + 2, 1027 = 4 * 256 + 3, 6150 = 24 * 256 + 6
        {"10 20 300 150 770 1027 6150", "patching_rect 10.0 20.0 300.0 150.0; framecolor 2; frame 3; numstaves 3; "
                                        "numsystems 4; abovestaff 6; belowstaff 24"},
        // -513 / 256 = -2 towards zero, remainder -513 + 512 = -1
        {"0 0 100 100 -513 1 0", "patching_rect 0.0 0.0 100.0 100.0; framecolor -1; frame -2; numstaves 1; "
                                 "numsystems 0; abovestaff 0; belowstaff 0"},
        // six numbers are no older box: the class defaults stand
        {"10 20 300 150 513 258", "patching_rect 0.0 0.0 60.0 45.0; framecolor 1; frame 1; numstaves 1; "
                                  "numsystems 1; abovestaff 24; belowstaff 24"},
    };
    for (const auto &c : cases) {
        void *x = box("", c.numbers);
        ASSERT_TRUE(x) << c.numbers;
        EXPECT_EQ(attrs(x, {"patching_rect", "framecolor", "frame", "numstaves", "numsystems", "abovestaff",
                            "belowstaff"}),
                  c.dictionary);
    }
}

TEST_F(NotesheetTest, HashXNamesTheNewestBoxUntilDoneOrFreed) { expect_hashx_follows_the_newest_box(); }

// ----- painting -----

TEST_F(NotesheetTest, FrameByValueAndLockState)
{
    expect_frames();
    // the staff is drawn over the ground
    void *x = box();
    EXPECT_LT(paint(x, "notesheet-staff").grey(100, TOP), 0.6);
}

TEST_F(NotesheetTest, TheScoreFollowsTheBoxRectangle)
{
    void *x = box("@patching_rect 0 0 200 100");
    send(x, "patching_rect 0 0 300 200");
    send(x, "numstaves 2");
    Shot s = paint(x, "notesheet-resized");
    EXPECT_EQ(s.width(), 300);
    EXPECT_TRUE(s.ink(290, TOP));
    // the second staff's top line: one staff unit further down
    EXPECT_TRUE(s.ink(290, TOP + 79));
    EXPECT_TRUE(s.blank(290, TOP + 79 + 3));
}

// ----- drawing and notation -----

TEST_F(NotesheetTest, DrawingCommandsDrawAtThePen)
{
    // rows 60 to 78 lie below the staff, where nothing else is drawn
    const struct {
        Lines messages;
        std::vector<std::pair<long, long>> ink, blank;
    } cases[] = {
        // a line by an offset moves the pen by it: the second line starts where the first ended
        {{"MoveTo 20 70", "Line 10 0", "Line 0 5"}, {{25, 70}, {30, 73}}, {{35, 70}, {25, 74}}},
        {{"MoveTo 100 70", "LineTo 120 70", "Line 10 0"}, {{110, 70}, {125, 70}}, {{135, 70}}},
        // a segment leaves the pen where it was
        {{"MoveTo 20 70", "LineSegment 140 62 140 76", "Line 10 0"}, {{140, 66}, {25, 70}}, {{145, 66}, {35, 70}}},
        // a pen three pixels high reaches a row a one-pixel pen leaves white
        {{"penSize 3 3", "MoveTo 20 70", "Line 20 0"}, {{30, 68}}, {{30, 66}}},
        {{"MoveTo 20 70", "Line 20 0"}, {{30, 70}}, {{30, 68}}},
        {{"penMode 8", "MoveTo 20 70", "Line 20 0"}, {{30, 70}}, {{30, 68}}},
    };
    for (const auto &c : cases) {
        void *x = box();
        sendall(x, c.messages);
        Shot s = paint(x, "notesheet-drawing");
        for (auto p : c.ink)
            EXPECT_TRUE(s.ink(p.first, p.second)) << c.messages.back() << " at " << p.first << "," << p.second;
        for (auto p : c.blank)
            EXPECT_TRUE(s.blank(p.first, p.second)) << c.messages.back() << " at " << p.first << "," << p.second;
        EXPECT_TRUE(console_lines().empty()) << c.messages.back();
        object_free(x);
    }
}

TEST_F(NotesheetTest, TextsStandOnThePenAndMoveItOn)
{
    // "HH" in Arial 24: capitals reach about 17 pixels above the baseline, nothing goes below it
    t_jfont *f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    double w, h, wh;
    jfont_text_measure(f, "HH", &w, &h);
    jfont_text_measure(f, "H", &wh, &h);
    jfont_destroy(f);
    void *x = box("@patching_rect 0 0 400 200 @numstaves 0");
    sendall(x, {"font Arial 24", "MoveTo 20 150", "text HH", "ascii 72", "text HH"});
    Shot s = paint(x, "notesheet-texts");
    const long right = (long)(20 + 2 * w + wh);
    EXPECT_GT(s.inked(20, 135, right, 150), 0);
    // one run of letters: every third of its width holds ink, nothing lies beyond it or below the baseline
    for (long third = 0; third < 3; third++)
        EXPECT_GT(s.inked(20 + third * (right - 20) / 3, 135, 20 + (third + 1) * (right - 20) / 3, 150), 0) << third;
    EXPECT_EQ(s.inked(right + 1, 120, 390, 160), 0);
    EXPECT_EQ(s.inked(10, 151, 390, 190), 0);
    EXPECT_EQ(s.inked(10, 100, 390, 128), 0);
}

TEST_F(NotesheetTest, ColourOfNewEntries)
{
    void *x = box();
    sendall(x, {"color 33", "MoveTo 20 70", "Line 40 0"});
    Shot s = paint(x, "notesheet-colour");
    t_jrgba p = s.rgba(40, 70);
    EXPECT_GT(p.red, p.green + 0.3);
}

TEST_F(NotesheetTest, ClefSignaturesAndBarLinesAreDrawnAtThePen)
{
    // ink between the staff lines (rows 32-35, 38-41, 44-47, 50-53) and below the staff (57-64), left and right
    // of where the pen was
    struct Area {
        long left, top, right, bottom;
        bool inked;
    };
    const struct {
        Lines messages;
        std::vector<Area> areas;
    } cases[] = {
        // the treble clef curls round the G line and reaches below the staff; the bass clef does not
        {{"MoveTo 60 0", "clef 0"}, {{45, 38, 75, 42, true}, {45, 57, 75, 65, true}, {100, 32, 380, 65, false}}},
        {{"MoveTo 60 0", "clef 1"}, {{45, 32, 75, 36, true}, {45, 57, 75, 65, false}}},
        // numerator in the upper half of the staff, denominator in the lower one, left of the pen
        {{"MoveTo 100 0", "timesig 3 4"}, {{85, 32, 101, 36, true}, {85, 50, 101, 54, true}, {105, 32, 380, 65, false}}},
        // two sharps, F on the top line and C a space below the middle line
        {{"MoveTo 150 31", "keysig 2"}, {{140, 32, 170, 36, true}, {140, 44, 170, 48, true}}},
        {{"MoveTo 200 0", "barline"}, {{195, 32, 205, 36, true}, {195, 50, 205, 54, true}, {210, 32, 380, 65, false}}},
    };
    for (const auto &c : cases) {
        void *x = box();
        sendall(x, c.messages);
        Shot s = paint(x, "notesheet-" + c.messages.back().substr(0, c.messages.back().find(' ')));
        for (const Area &a : c.areas) {
            long n = 0;
            // the staff lines themselves are left out
            for (long py = a.top; py < a.bottom; py++)
                if (py != 36 && py != 37 && py != 42 && py != 43 && py != 48 && py != 49 && py != 54 && py != 55)
                    n += s.inked(a.left, py, a.right, py + 1);
            if (a.inked)
                EXPECT_GT(n, 0) << c.messages.back() << " rows " << a.top << "-" << a.bottom;
            else
                EXPECT_EQ(n, 0) << c.messages.back() << " rows " << a.top << "-" << a.bottom;
        }
        object_free(x);
    }
}

TEST_F(NotesheetTest, NotesFromTheSchedulerThreadAppear)
{
    void *x = box();
    paint(x, "notesheet-sched-before");
    send_sched(x, "MoveTo 150 49");
    send_sched(x, "note 0");
    Shot s = paint(x, "notesheet-sched");
    EXPECT_TRUE(s.ink(155, 49));
}

TEST_F(NotesheetTest, MessagesFromAnotherThreadWhilePainting)
{
    void *x = box("@patching_rect 0 0 300 100 @vscroll 1");
    while_painting(x, 200, [](int i) {
        Lines round = {"numsystems " + std::to_string(1 + i % 4), "MoveTo " + std::to_string(60 + i % 200) + " 49",
                       "note 0", i % 2 ? "vscroll 1" : "vscroll 0"};
        if (i % 50 == 49)
            round.push_back("clear");
        return round;
    });
    // The last round (199) set 1 + 199 % 4 = 4 systems and the scroll bar, and ended with "clear".
    EXPECT_EQ(object_attr_getlong(x, gensym("numsystems")), 4);
    EXPECT_EQ(object_attr_getlong(x, gensym("vscroll")), 1);
    Tap tap(x);
    EXPECT_TRUE(dump(x, tap).empty());
    sendall(x, {"MoveTo 150 49", "note 0"});
    EXPECT_EQ(dump(x, tap), (Lines{"list 0 67 100 1302 1 1"}));
}

// The frame, which the scroll bar follows, and the pen set from another thread while the box is painted.
TEST_F(NotesheetTest, FrameAndPenFromAnotherThreadWhilePainting)
{
    void *x = box("@patching_rect 0 0 300 100 @vscroll 1");
    while_painting(x, 200, [](int i) {
        return Lines{"frame " + std::to_string(i % 3), "framecolor " + std::to_string(i % 8),
                     "penSize 1 " + std::to_string(1 + i % 2), "penMode " + std::to_string(i % 4),
                     "MoveTo 150 49", "note 0"};
    });
    // Round 199 set frame 199 % 3 = 1 and frame colour 199 % 8 = 7.
    EXPECT_EQ(object_attr_getlong(x, gensym("frame")), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("framecolor")), 7);
}

// ----- playback -----

TEST_F(NotesheetTest, DumpInTheOrderTheNotesSound)
{
    void *x = box();
    Tap tap(x);
    EXPECT_TRUE(dump(x, tap).empty());
    // made out of order: a sharp on B4, a natural G4 left of it, a rest right of both
    sendall(x, {"MoveTo 200 43", "note 1", "MoveTo 150 49", "note 0", "MoveTo 250 0", "note -10"});
    sendall(x, {"MoveTo 150 49", "duration 480 651", "velocity 90"});
    EXPECT_EQ(dump(x, tap), (Lines{"list 0 67 90 480 1 1", "list 480 72 100 651 1 1", "list 651 76 100 1302 10 1"}));
    send(x, "clear");
    EXPECT_TRUE(dump(x, tap).empty());
}

TEST_F(NotesheetTest, DeleteAndDragTakeOnlyTheKindNamed)
{
    const struct {
        Lines messages;
        Lines dumped;
        Lines console;
    } cases[] = {
        {{"delete 150 49 0"}, {}, {}},
        {{"delete 150 49 0 note"}, {}, {}},
        {{"delete 150 49 0 barline"}, {"list 0 67 100 1302 1 1"}, {}},
        // a name of no kind would let the engine take anything there
        {{"delete 150 49 0 nosuchkind"}, {"list 0 67 100 1302 1 1"},
         {"error kvo.notesheet: delete: no kind of entry is named nosuchkind"}},
        // the note taken, then moved up two steps to B4
        {{"drag 150 49 0", "drag 150 43 1"}, {"list 0 71 100 1302 1 1"}, {}},
        {{"drag 150 49 0 note", "drag 150 43 1 note"}, {"list 0 71 100 1302 1 1"}, {}},
        {{"drag 150 49 0 clef", "drag 150 43 1 clef"}, {"list 0 67 100 1302 1 1"}, {}},
        {{"drag 150 49 0 nosuchkind"}, {"list 0 67 100 1302 1 1"},
         {"error kvo.notesheet: drag: no kind of entry is named nosuchkind"}},
    };
    for (const auto &c : cases) {
        void *x = box();
        Tap tap(x);
        sendall(x, {"MoveTo 150 49", "note 0"});
        host_console_clear();
        sendall(x, c.messages);
        EXPECT_EQ(console_lines(), c.console) << c.messages[0];
        EXPECT_EQ(dump(x, tap), c.dumped) << c.messages[0];
        object_free(x);
    }
}

// A note made at y 38 stands on D5 (37) and keeps 38 as the point it was made at; drawing its dots anchors it at
// its head. A drag step without a new press moves the note by the 3-pixel steps from that point: from 38 to 49
// is three steps, to A4 (46); from 37, four, to G4 (49).
TEST_F(NotesheetTest, DrawingTheDotsAnchorsTheNoteAtItsHead)
{
    const struct {
        const char *rhythm;
        bool painted;
        long pitch;
    } cases[] = {{"rhythm 0 .", true, 67}, {"rhythm 0", true, 69}, {"rhythm 0 .", false, 69}};
    for (const auto &c : cases) {
        const std::string label = std::string(c.rhythm) + (c.painted ? ", painted" : "");
        void *x = box();
        Tap tap(x);
        sendall(x, {"MoveTo 150 38", "note 0", "MoveTo 150 38", c.rhythm});
        if (c.painted)
            paint(x, "notesheet-dots");
        send(x, "drag 150 49 1");
        Lines dumped = dump(x, tap);
        ASSERT_EQ(dumped.size(), 1u) << label;
        EXPECT_EQ(dumped[0].rfind("list 0 " + std::to_string(c.pitch) + " ", 0), 0u) << label << ": " << dumped[0];
        object_free(x);
    }
}

TEST_F(NotesheetTest, BadMessagesSayWhyAndChangeNothing)
{
    void *x = box();
    sendall(x, {"MoveTo 150 49", "note 0"});
    Tap tap(x);
    const struct {
        const char *message, *text;
    } cases[] = {
        {"numstaves 9", "error kvo.notesheet: number of staves can't be >more then 4! Using 4 instead."},
        {"font Arial -2", "error kvo.notesheet: size should be > 0; keeping 9.000000 instead"},
        {"tick", "error kvo.notesheet: doesn't understand \"tick\""},
        {"evaluation 1", "error kvo.notesheet: doesn't understand \"evaluation\""},
    };
    for (const auto &c : cases) {
        host_console_clear();
        send(x, c.message);
        host_run_pending(0);
        EXPECT_EQ(console_lines(), Lines{c.text}) << c.message;
    }
    EXPECT_EQ(dump(x, tap), Lines{"list 0 67 100 1302 1 1"});
}

TEST_F(NotesheetTest, KeySignaturesWiderThanTheScoreAreRefusedAtOnce)
{
    void *x = box(); // 400 pixels wide
    expect_wide_keysigs_refused(x, "kvo.notesheet", 400);
}

// Coordinates at the ends of the long range (-1e308 arrives as the lowest long) draw at the far edge of the pen's
// range, without an error, and the score goes on working.
TEST_F(NotesheetTest, HugeCoordinatesLeaveTheScoreWorking)
{
    void *x = box();
    Tap tap(x);
    const std::string lo = "-9223372036854775808", hi = "9223372036854775807";
    sendall(x, {"Line -1e308", "barline", "MoveTo " + hi + " " + lo, "Move " + lo + " " + lo, "Move " + lo + " 0",
                "text far", "clef 0", "keysig 2", "timesig 3 4", "Line " + hi + " " + hi, "barline",
                "LineSegment " + lo + " " + lo + " " + hi + " " + hi, "drag " + hi + " " + hi + " 0",
                "drag " + lo + " " + lo + " 1", "delete " + hi + " " + lo + " 0"});
    paint(x, "notesheet-huge");
    EXPECT_EQ(console_lines(), Lines{});
    sendall(x, {"MoveTo 150 49", "note 0"});
    EXPECT_EQ(dump(x, tap), Lines{"list 0 67 100 1302 1 1"});
    EXPECT_TRUE(paint(x, "notesheet-huge-note").ink(155, 49));
}

// ----- mouse -----

TEST_F(NotesheetTest, ClicksAreReportedRightToLeft)
{
    const struct {
        const char *what;
        double px, py;
        long key;      // held key code, -1 for none
        Lines out;
        const char *dumped; // the note afterwards
    } cases[] = {
        {"the note", 150, 49, -1, {"4: int 0", "3: int 0", "2: int 1", "1: int 49", "0: int 150"}, "list 0 67 100 1302 1 1"},
        // a click in the note's column moves it to the clicked line: B4
        {"above the note", 150, 43, -1, {"4: int 0", "3: int 0", "2: int 1", "1: int 43", "0: int 150"},
         "list 0 71 100 1302 1 1"},
        // the down arrow (flatkey 125) makes it a flat
        {"with the down arrow", 150, 43, 125, {"4: int 0", "3: int -1", "2: int 1", "1: int 43", "0: int 150"},
         "list 0 70 100 1302 1 1"},
        {"empty staff", 300, 40, -1, {"4: int 0", "3: int 0", "2: int 0", "1: int 40", "0: int 300"}, "list 0 67 100 1302 1 1"},
        {"the rhythm band", 300, 3, -1, {"4: int 1", "3: int 0", "2: int 0", "1: int 3", "0: int 300"},
         "list 0 67 100 1302 1 1"},
        // below the system (belowsystem 10: y 79 to 88) no staff takes the click
        {"below the system", 300, 84, -1, {}, "list 0 67 100 1302 1 1"},
    };
    for (const auto &c : cases) {
        void *x = box("@patching_rect 0 0 400 200 @belowsystem 10");
        sendall(x, {"MoveTo 150 49", "note 0"});
        paint(x, "notesheet-click");
        Tap tap(x);
        host_keys_clear();
        if (c.key >= 0)
            host_key_set(c.key, 1);
        click(c.px, c.py);
        EXPECT_EQ(tap.all(), c.out) << c.what;
        host_keys_clear();
        EXPECT_EQ(dump(x, tap), Lines{c.dumped}) << c.what;
        object_free(x);
    }
}

TEST_F(NotesheetTest, AnEntryHitInTheRhythmBandIsNoHit)
{
    void *x = box();
    sendall(x, {"MoveTo 150 49", "note 0"});
    paint(x, "notesheet-band");
    Tap tap(x);
    click(150, 3);
    Lines out = tap.all();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(Lines(out.begin(), out.begin() + 3), (Lines{"4: int 1", "3: int 0", "2: int 0"}));
}

TEST_F(NotesheetTest, EveryDragStepReportsOne)
{
    void *x = box();
    sendall(x, {"MoveTo 150 49", "note 0"});
    paint(x, "notesheet-drag");
    Tap tap(x);
    mouse(HOST_MOUSE_DOWN, 300, 40);
    tap.clear();
    mouse(HOST_MOUSE_DRAG, 310, 46);
    mouse(HOST_MOUSE_DRAG, 320, 52);
    mouse(HOST_MOUSE_UP, 320, 52);
    EXPECT_EQ(tap.all(), (Lines{"4: int 0", "3: int 0", "2: int 1", "1: int 46", "0: int 310", "4: int 0", "3: int 0",
                                "2: int 1", "1: int 52", "0: int 320"}));
}

TEST_F(NotesheetTest, ScrollBarClicksAreNotReportedAndScrollingMovesY)
{
    // three systems (237 pixels) in a box 100 high with a scroll bar
    void *x = box("@patching_rect 0 0 300 100 @numsystems 3 @vscroll 1");
    EXPECT_EQ(attr(x, "vscroll"), "1");
    paint(x, "notesheet-scroll-top");
    Tap tap(x);
    // a press in the track below the thumb (x 282 to 300, arrows 21 pixels high) scrolls by the box height
    click(291, 70);
    EXPECT_TRUE(tap.all().empty());
    host_run_pending(0);
    Shot s = paint(x, "notesheet-scrolled");
    // the second system's top line (79 + 31) is now 10 pixels from the top
    EXPECT_TRUE(s.ink(150, 10));
    click(150, 20);
    EXPECT_EQ(tap.all(), (Lines{"4: int 0", "3: int 0", "2: int 0", "1: int 120", "0: int 150"}));
    // without the bar the same place is score again
    tap.clear();
    send(x, "vscroll 0");
    click(291, 40);
    EXPECT_EQ(tap.at(0), Lines{"int 291"});
}

// ----- export and printing -----

TEST_F(NotesheetTest, WriteExportsTheWholeScoreThroughTheSaveDialog)
{
    void *x = box("@patching_rect 0 0 300 100 @numsystems 2");
    host_dialog_answer(scratch_folder().c_str(), "score-export.png");
    send(x, "write");
    host_run_pending(0);
    // the dialog asks with the score's prompt and proposes its name
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript[0].rfind("dialog save \"Save Score as:\" \"Score.png\" types \"PNGf\" -> ", 0), 0u) << transcript[0];
    t_jsurface *s = host_surface_read_file(scratch("score-export.png").c_str());
    ASSERT_TRUE(s);
    // both systems, though the box shows less than one and a half
    Shot file(s);
    EXPECT_EQ(file.width(), 300);
    EXPECT_EQ(file.height(), 2 * 79);
    EXPECT_TRUE(file.ink(150, 79 + TOP));
    // cancelled: nothing written, nothing said
    unlink(scratch("score-export.png").c_str());
    host_dialog_cancel();
    send(x, "write");
    host_run_pending(0);
    EXPECT_NE(access(scratch("score-export.png").c_str(), F_OK), 0);
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(NotesheetTest, PrintWithTheLastCaptionAndReportFailures)
{
    void *x = box("@patching_rect 0 0 300 100 @numsystems 2");
    send(x, "print");
    host_run_pending(0);
    // several requests before the task runs print once, with the last caption
    send(x, "print first");
    send(x, "print second");
    host_run_pending(0);
    ASSERT_EQ(host_print_count(), 2);
    EXPECT_STREQ(host_print_get(0)->title, "");
    EXPECT_STREQ(host_print_get(1)->title, "second");
    // the whole score below a 16-pixel caption band
    EXPECT_EQ(host_print_get(1)->height, 2 * 79 + 16);
    host_print_fail(1);
    send(x, "print again");
    host_run_pending(0);
    EXPECT_EQ(console_lines(), Lines{"error kvo.notesheet: unable to print"});
}

TEST_F(NotesheetTest, FrameSettersChangeThePatchEvenWhenRefused) { expect_frame_setters(); }

TEST_F(NotesheetTest, AssistanceTexts)
{
    void *x = box();
    EXPECT_EQ(assist_text(x, 1, 0), "several commands");
    Lines outlets = outlet_texts(x, 7);
    const struct {
        long index;
        const char *text;
    } cases[] = {{0, "Mouse x on mousedown when clicked in pane"}, {1, "Mouse y on mousedown when clicked in pane"},
                 {2, "1 if mousebutton is down, 0 otherwise."},
                 {3, "-1 if arrowup is down, 1 if arrowdown is down, -10 if both are down, 0 otherwise"},
                 {4, "2 if dragging in rhythmspace, 1 if clicking in rhythmspace, 0 otherwise"},
                 {5, "list of integers for detonate, as a result of dump message."}, {6, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(outlets[(size_t)c.index], c.text) << c.index;
    EXPECT_EQ(object_outlet_count(x), 6);
}

} // namespace
