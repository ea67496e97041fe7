// Mouse handling: clicks with each held-key state, Shift, the modes, the dictation header, locked measures,
// the scroll offset, drags and the cursor that tells what a click would do.
#include "musicscore_fixture.h"

namespace {

class MouseTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        n = head(50, 40, '#', 0xAD); // 50..62 by 34..40, a G sharp
        m.x = -7, m.y = -7, m.header = 9, m.keys = 99, m.area = 99;
    }
    long down(double px, double py) { return musicscore_mousedown(x, nullptr, t_pt{px, py}, 0, &m); }
    long drag(double px, double py) { return musicscore_mousedrag(x, nullptr, t_pt{px, py}, 0, &m); }
    t_drawlist_entry *n;
    t_musicscore_mouse m;
};

TEST_F(MouseTest, HeldKeysRespellTheClickedNoteAtTheClickedLine)
{
    struct {
        std::vector<long> held;
        double py;
        long keys;
        long kind;
        const char *text;
        double bottom;
    } cases[] = {
        {{}, 45, 0, DRAWLIST_NOTE, "n\xAD", 43},
        {{125}, 45, -1, DRAWLIST_NOTE, "b\xAD", 43},
        {{126}, 47, 1, DRAWLIST_NOTE, "#\xAD", 46},
        {{123}, 37, -2, DRAWLIST_NOTE, "\xBA\xAD", 37},
        {{124}, 38, 2, DRAWLIST_NOTE, "\xDC\xAD", 37},
        {{125, 126}, 60, 10, DRAWLIST_NOTE, " \xAE", 43},   // unpitched: the middle line, wherever the click
        {{36}, 60, -10, DRAWLIST_REST, " /", 42},           // a rest one pixel above it
        {{125, 36}, 45, -1, DRAWLIST_NOTE, "b\xAD", 43},    // the first match wins
        {{36, 123}, 45, -2, DRAWLIST_NOTE, "\xBA\xAD", 43},
    };
    for (auto &c : cases) {
        host.release_all();
        for (long k : c.held)
            host.hold(k);
        EXPECT_EQ(down(55, c.py), 1) << c.keys;
        EXPECT_EQ(m.keys, c.keys);
        EXPECT_EQ(m.area, 0);
        EXPECT_EQ(m.hit, n);
        EXPECT_EQ(m.x, 55);
        EXPECT_EQ(m.y, c.py);
        EXPECT_EQ(m.header, 0);
        EXPECT_EQ(n->kind, c.kind) << c.keys;
        EXPECT_STREQ(n->text, c.text) << c.keys;
        EXPECT_EQ(n->bottom, c.bottom) << c.keys;
        EXPECT_EQ(n->top, c.bottom - 9) << c.keys;
        EXPECT_EQ(n->anchor_x, 55);
        EXPECT_EQ(n->anchor_y, (short)c.py);
        EXPECT_EQ(x->pen_x, 55);
        EXPECT_EQ(x->pen_y, (short)c.py);
        EXPECT_EQ(x->list.current, n);
    }
}

TEST_F(MouseTest, ARestClickedWithoutKeysBecomesANoteAgain)
{
    host.hold(36);
    down(55, 45);
    EXPECT_EQ(n->kind, DRAWLIST_REST);
    host.release_all();
    down(55, 40);
    EXPECT_EQ(n->kind, DRAWLIST_NOTE);
    EXPECT_STREQ(n->text, "n\xAD");
    EXPECT_EQ(n->bottom, 40);
}

TEST_F(MouseTest, ShiftKeepsHeightAndAccidental)
{
    host.hold(MUSICSCORE_KEY_SHIFT);
    EXPECT_EQ(down(56, 52), 1);
    EXPECT_EQ(n->bottom, 40);
    EXPECT_STREQ(n->text, "#\xAD");
    EXPECT_EQ(n->anchor_x, 56);
    EXPECT_EQ(n->anchor_y, 52);
    EXPECT_EQ(x->pen_y, 52);
    // rests and unpitched notes still go to their lines; the accidental code stays
    host.hold(36);
    down(56, 52);
    EXPECT_EQ(n->kind, DRAWLIST_REST);
    EXPECT_EQ(n->bottom, 42);
    EXPECT_STREQ(n->text, "#/");
}

TEST_F(MouseTest, KeyCodesBeyondTheKeyboardMapAreNeverHeld)
{
    x->flatkey = 500;
    x->sharpkey = -3;
    host.hold(125);
    host.hold(126);
    down(55, 45);
    EXPECT_EQ(m.keys, 0);
}

TEST_F(MouseTest, ModesDecideWhatAClickMayTake)
{
    t_drawlist_entry *tick = entry(DRAWLIST_TICK, 80, 1, 86, 4);
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 120, 30, 124, 54);
    struct {
        short modus;
        double px, py;
        long answer;
        t_drawlist_entry *current;
        short area;
    } cases[] = {
        {0, 122, 40, 0, nullptr, 0}, // a bar line in note mode
        {0, 83, 3, 0, nullptr, 0},   // a tick in note mode
        {0, 200, 3, 1, nullptr, 1},  // the rhythm band in note mode: the point, no entry
        {1, 55, 40, 0, nullptr, 0},  // a note in bar line mode
        {1, 83, 3, 1, tick, 2},
        {1, 122, 40, 1, bar, 0},
        {2, 55, 45, 1, n, 0},        // other modes refuse nothing
    };
    for (auto &c : cases) {
        x->modus = c.modus;
        x->list.current = nullptr;
        m.area = 99;
        EXPECT_EQ(down(c.px, c.py), c.answer) << c.modus << " " << c.px;
        EXPECT_EQ(x->list.current, c.current) << c.modus << " " << c.px;
        if (c.answer) {
            EXPECT_EQ(m.area, c.area) << c.modus << " " << c.px;
        }
    }
    // a tick taken in bar line mode moves its anchor and the pen to the click
    EXPECT_EQ(tick->anchor_x, 83);
}

TEST_F(MouseTest, AClickFindsTheCornerOfTheEntryInTheStaff)
{
    EXPECT_EQ(down(200, 45), 1);
    EXPECT_EQ(m.hit, nullptr);
    EXPECT_EQ(m.x, 200);
    EXPECT_EQ(m.y, 45);
    EXPECT_EQ(x->list.current, nullptr);
    // the pen follows a hit, not an empty click
    EXPECT_EQ(x->pen_x, 50);
}

TEST_F(MouseTest, ClicksBelowASystemsLastStaffAreRefusedQuietly)
{
    setattr(musicscore_belowsystem, 20);
    x->list.current = n;
    host.hold(125);
    EXPECT_EQ(down(55, 85), 0);
    EXPECT_EQ(m.area, -1);
    EXPECT_EQ(m.hit, nullptr);
    EXPECT_EQ(m.keys, -1);
    EXPECT_EQ(m.x, -7);
    EXPECT_EQ(m.y, -7);
    EXPECT_EQ(m.header, 9);
    EXPECT_EQ(x->list.current, n);
    EXPECT_EQ(host.alerts, 0);
}

TEST_F(MouseTest, TheDictationHeader)
{
    x->dictation = 1;
    x->header_width = 30;
    struct {
        double px, py;
        long answer;
        short header;
        int alerts;
    } cases[] = {
        {40, 45, 1, 1, 0},       // the first system's header: only the bang
        {40, 79 + 45, 0, 0, 1},  // a later system's header zone is refused with the alert
        {50, 79 + 45, 1, 0, 1},
        {56, 45, 1, 1, 1},
        {57, 45, 1, 0, 1},
        {40, 3, 1, 0, 1},        // the rhythm band has no header
    };
    for (auto &c : cases) {
        m.header = 9;
        EXPECT_EQ(down(c.px, c.py), c.answer) << c.px << "," << c.py;
        if (c.answer) {
            EXPECT_EQ(m.header, c.header) << c.px << "," << c.py;
        }
        EXPECT_EQ(host.alerts, c.alerts) << c.px << "," << c.py;
    }
}

TEST_F(MouseTest, LockedMeasuresRefuseClicksWithTheAlert)
{
    entry(DRAWLIST_BARLINE, 100, 30, 104, 54);
    t_drawlist_entry *later = head(130, 40, 'n', 0xAD);
    x->lock = 1;
    host.hold(125);
    EXPECT_EQ(down(55, 45), 0);
    EXPECT_EQ(host.alerts, 1);
    EXPECT_STREQ(n->text, "#\xAD");
    EXPECT_EQ(n->bottom, 40);
    EXPECT_EQ(down(135, 45), 1);
    EXPECT_STREQ(later->text, "b\xAD");
    EXPECT_EQ(host.alerts, 1);
}

TEST_F(MouseTest, TheScrollOffsetIsAddedAndTheScrollBarTakesItsClicks)
{
    musicscore_vscroll(x, 1);
    host.scroll = 40;
    EXPECT_EQ(down(55, 5), 1);
    EXPECT_EQ(m.y, 45);
    EXPECT_EQ(m.hit, n);
    EXPECT_EQ(down(390, 5), 0);
    EXPECT_EQ(drag(390, 5), 0);
    musicscore_mouseup(x, nullptr, t_pt{390, 5}, 0);
    EXPECT_EQ(host.scrollbar_events, (std::vector<std::string>{"0", "1", "3"}));
}

TEST_F(MouseTest, DragsReapplyTheKeysAtTheClickedHeight)
{
    EXPECT_EQ(down(55, 45), 1);
    EXPECT_STREQ(n->text, "n\xAD");
    host.hold(125);
    EXPECT_EQ(drag(70, 60), 1);
    EXPECT_EQ(m.hit, n);
    EXPECT_EQ(m.keys, -1);
    EXPECT_EQ(m.x, 70);
    EXPECT_EQ(m.y, 60);
    EXPECT_STREQ(n->text, "b\xAD");
    EXPECT_EQ(n->bottom, 43);
    EXPECT_EQ(n->anchor_x, 55);
    EXPECT_EQ(x->pen_x, 55);
    host.release_all();
    host.hold(36);
    drag(70, 60);
    EXPECT_EQ(n->kind, DRAWLIST_REST);
}

TEST_F(MouseTest, ADragFromEmptyStaffReportsNoEntry)
{
    EXPECT_EQ(down(200, 45), 1);
    host.hold(125);
    EXPECT_EQ(drag(55, 45), 1);
    EXPECT_EQ(m.hit, nullptr);
    EXPECT_STREQ(n->text, "#\xAD");
    EXPECT_EQ(n->bottom, 40);
    EXPECT_EQ(x->list.current, nullptr);
}

TEST_F(MouseTest, DragsInTheRhythmBand)
{
    EXPECT_EQ(down(83, 3), 1);
    EXPECT_EQ(m.area, 1);
    // note mode drags nothing that began in the band
    EXPECT_EQ(drag(90, 3), 0);
    x->modus = 1;
    t_drawlist_entry *tick = entry(DRAWLIST_TICK, 80, 1, 86, 4);
    EXPECT_EQ(down(83, 3), 1);
    EXPECT_EQ(drag(90, 30), 1);
    EXPECT_EQ(m.area, 2);
    EXPECT_EQ(m.hit, tick);
}

TEST_F(MouseTest, ADeletedEntryIsNoLongerDragged)
{
    down(55, 45);
    musicscore_delete(x, 55, 40, 0, symbol_empty());
    EXPECT_EQ(drag(60, 45), 1);
    EXPECT_EQ(m.hit, nullptr);
}

TEST_F(MouseTest, TheCursorTellsWhatAClickWouldDo)
{
    x->mousetracking = 1;
    struct {
        short modus;
        char writemode;
        double px, py;
        long cursor;
    } cases[] = {
        {0, 1, 80, 3, 0},  {0, 1, 80, 45, 1}, {1, 1, 80, 3, 2},  {1, 1, 80, 45, 3}, {0, 0, 80, 3, 4},
        {0, 0, 80, 45, 5}, {1, 0, 80, 3, 6},  {1, 0, 80, 45, 7}, {3, 1, 80, 45, 3},
        {0, 1, 20, 45, 8},       // left of the header width + 27 on the first system, in any mode
        {1, 1, 20, 45, 8},
        {0, 1, 10, 79 + 45, -1}, // left of the header width + 17 on a later system: the arrow
        {0, 1, 20, 79 + 45, 1},
    };
    for (auto &c : cases) {
        x->modus = c.modus;
        x->writemode = c.writemode;
        musicscore_mousemove(x, nullptr, t_pt{c.px, c.py}, 0);
        EXPECT_EQ(host.cursor, c.cursor) << c.modus << " " << (int)c.writemode << " " << c.px << "," << c.py;
    }
    x->lock = 1;
    entry(DRAWLIST_BARLINE, 100, 30, 104, 54);
    musicscore_mousemove(x, nullptr, t_pt{80, 45}, 0);
    EXPECT_EQ(host.cursor, 9);
    setattr(musicscore_belowsystem, 20);
    musicscore_mousemove(x, nullptr, t_pt{150, 85}, 0);
    EXPECT_EQ(host.cursor, -1);
    host.locked = 0;
    host.cursor = -100;
    musicscore_mousemove(x, nullptr, t_pt{150, 45}, 0);
    EXPECT_EQ(host.cursor, -1);
    x->mousetracking = 0;
    host.cursor = -100;
    musicscore_mousemove(x, nullptr, t_pt{150, 45}, 0);
    EXPECT_EQ(host.cursor, -100);
}

} // namespace
