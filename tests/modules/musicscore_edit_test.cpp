// Drag and delete from messages: selection, limits set by neighbours, staff and header, rhythm stripping,
// locked leading measures, and no pointer left at a deleted entry.
#include "musicscore_fixture.h"

namespace {

using Entries = std::vector<t_drawlist_entry *>;

// Three note heads on one staff at x 50, 100 and 150. Each is 12 wide and 6 tall, with its bottom
// at 40, as head() makes them.
class EditTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        a = head(50, 40);  // 50..62 by 34..40
        b = head(100, 40);
        c = head(150, 40);
    }
    t_drawlist_entry *a, *b, *c;
};

// Phase 0 takes the entry under the point (105,38 lies inside b) and sets its anchor and the pen
// to the point without moving it. A phase-0 click on empty space drops the selection but leaves
// the pen alone, and then a phase-1 drag has nothing to move and returns 0.
TEST_F(EditTest, PhaseZeroSelectsTheEntryAndMovesThePen)
{
    EXPECT_EQ(musicscore_drag(x, 105, 38, 0, symbol_empty()), 0);
    EXPECT_EQ(x->list.current, b);
    EXPECT_EQ(b->anchor_x, 105);
    EXPECT_EQ(b->anchor_y, 38);
    EXPECT_EQ(x->pen_x, 105);
    EXPECT_EQ(x->pen_y, 38);
    EXPECT_EQ(b->left, 100);
    EXPECT_EQ(musicscore_drag(x, 80, 38, 0, symbol_empty()), 0);
    EXPECT_EQ(x->list.current, nullptr);
    EXPECT_EQ(x->pen_x, 105);
    EXPECT_EQ(musicscore_drag(x, 80, 38, 1, symbol_empty()), 0);
}

// Rows run in order. A refused row leaves left, right and dirty as they were. Each accepted row
// puts left at the pointer less the 5-pixel grab offset, so 140 gives 135 and 146 gives 141. The
// rows at 147 and 70 are the limits set by C and A.
TEST_F(EditTest, NeighboursOnTheStaffLimitAHorizontalDrag)
{
    musicscore_drag(x, 105, 38, 0, symbol_empty());
    struct {
        double px;
        long moved;
        double left;
    } steps[] = {
        {140, 1, 135}, // C's left less 3 is 147
        {147, 0, 135},
        {146, 1, 141},
        {71, 1, 66},   // A's right plus 3 is 65
        {69, 0, 66},   // 66 + (69 - 71) = 64 is not beyond 65
        {70, 0, 66},   // 65 is not beyond 65 either
    };
    for (auto &s : steps) {
        // Reset on every row, so dirty shows whether that row alone moved the note.
        x->dirty = 0;
        EXPECT_EQ(musicscore_drag(x, s.px, 38, 1, symbol_empty()), s.moved) << s.px;
        EXPECT_EQ(b->left, s.left) << s.px;
        EXPECT_EQ(b->right, s.left + 12) << s.px;
        EXPECT_EQ(x->dirty, s.moved) << s.px;
    }
}

// Dragging b to 80 gives left 75. That passes over the tick at 80..86 and over the second staff's
// note at 70..82, so neither one limits the move.
TEST_F(EditTest, TicksAndOtherStavesAreNoObstacle)
{
    entry(DRAWLIST_TICK, 80, 1, 86, 4);
    entry(DRAWLIST_TICK, 120, 1, 126, 4);
    setattr(musicscore_numberofstaves, 2);
    head(70, 79 + 40);
    musicscore_drag(x, 105, 38, 0, symbol_empty());
    EXPECT_EQ(musicscore_drag(x, 80, 38, 1, symbol_empty()), 1);
    EXPECT_EQ(b->left, 75);
    // a tick itself may pass its left-hand neighbour
    musicscore_drag(x, 121, 2, 0, gensym("tick"));
    EXPECT_EQ(x->list.current->kind, DRAWLIST_TICK);
    EXPECT_EQ(musicscore_drag(x, 70, 2, 1, symbol_empty()), 1);
}

TEST_F(EditTest, NotesMoveVerticallyInThreePixelStepsWithinTheirStaff)
{
    musicscore_drag(x, 105, 38, 0, symbol_empty());
    // Each row moves the note by the pointer's distance from anchor_y, cut toward zero to a
    // multiple of 3, and the anchor advances by the same amount. For example, 10 - 38 = -28 moves
    // 27, giving bottom 13 and anchor 11; then 78 - 11 = 67 moves 66, giving bottom 79 and anchor
    // 77.
    struct {
        double py;
        double bottom;
        short anchor;
    } steps[] = {
        {45, 46, 44},  // 7 down moves 6
        {43, 46, 44},  // 1 up: no step
        {38, 40, 38},
        {6, 40, 38},   // into the top of the rhythm band: no vertical move
        {10, 13, 11},
        {80, 13, 11},  // below the staff unit
        {78, 79, 77},
    };
    for (auto &s : steps) {
        musicscore_drag(x, 105, s.py, 1, symbol_empty());
        EXPECT_EQ(b->bottom, s.bottom) << s.py;
        EXPECT_EQ(b->top, s.bottom - 6) << s.py;
        EXPECT_EQ(b->anchor_y, s.anchor) << s.py;
    }
}

TEST_F(EditTest, BarlinesAndRestsMoveOnlyHorizontally)
{
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 125, 30, 129, 54);
    musicscore_drag(x, 127, 40, 0, gensym("barline"));
    EXPECT_EQ(x->list.current, bar);
    // The pointer goes 3 right and 12 down, but only left changes, from 125 to 128.
    EXPECT_EQ(musicscore_drag(x, 130, 52, 1, symbol_empty()), 1);
    EXPECT_EQ(bar->left, 128);
    EXPECT_EQ(bar->top, 30);
    EXPECT_EQ(bar->bottom, 54);
    // By this table, clefs, time signatures, bar lines, ticks and rests report 0 from vdraggable;
    // notes, key signatures, texts and lines report 1.
    struct {
        long kind;
        long draggable;
    } kinds[] = {{DRAWLIST_CLEF, 0}, {DRAWLIST_TIMESIG, 0}, {DRAWLIST_BARLINE, 0}, {DRAWLIST_TICK, 0},
                 {DRAWLIST_REST, 0}, {DRAWLIST_NOTE, 1},    {DRAWLIST_KEYSIG, 1},  {DRAWLIST_TEXT, 1},
                 {DRAWLIST_LINE, 1}};
    for (auto &k : kinds) {
        t_drawlist_entry e = {};
        e.kind = k.kind;
        EXPECT_EQ(musicscore_vdraggable(&e), k.draggable) << k.kind;
    }
}

// On the first system the zone ends at 40 + 27 = 67. Inside it a leftward drag of a is refused
// (52, 58) and a rightward one is accepted (60 gives left 55). On a later system the edge is 57:
// the pointer at 58 is accepted even though left becomes 53, while 56 is refused.
TEST_F(EditTest, TheHeaderZoneStopsLeftwardDrags)
{
    x->header_width = 40;
    musicscore_drag(x, 55, 38, 0, symbol_empty());
    // left of 40 + 27 on the first system: only moving right is allowed
    EXPECT_EQ(musicscore_drag(x, 52, 38, 1, symbol_empty()), 0);
    EXPECT_EQ(a->left, 50);
    EXPECT_EQ(musicscore_drag(x, 60, 38, 1, symbol_empty()), 1);
    EXPECT_EQ(a->left, 55);
    EXPECT_EQ(musicscore_drag(x, 58, 38, 1, symbol_empty()), 0);
    // later systems keep 17 pixels
    t_drawlist_entry *d = head(70, 79 + 40);
    musicscore_drag(x, 75, 79 + 38, 0, symbol_empty());
    EXPECT_EQ(x->list.current, d);
    EXPECT_EQ(musicscore_drag(x, 58, 79 + 38, 1, symbol_empty()), 1);
    EXPECT_EQ(d->left, 53);
    EXPECT_EQ(musicscore_drag(x, 56, 79 + 38, 1, symbol_empty()), 0);
}

TEST_F(EditTest, DeleteRemovesTheEntryAndEveryPointerToIt)
{
    long blocks = host_live_blocks();
    // Builds the time links (newer_in_time, older_in_time) so the delete must also repair them; a
    // and c end up linked to each other.
    musicscore_recalcmydeltas(x);
    musicscore_drag(x, 105, 38, 0, symbol_empty());
    x->dirty = 0;
    EXPECT_EQ(musicscore_delete(x, 105, 38, 0, symbol_empty()), 1);
    EXPECT_EQ(chain(), (Entries{a, c}));
    EXPECT_EQ(a->newer_in_time, c);
    EXPECT_EQ(c->older_in_time, a);
    EXPECT_EQ(x->list.current, nullptr);
    // the drag that had the deleted note has nothing left to move
    EXPECT_EQ(musicscore_drag(x, 120, 38, 1, symbol_empty()), 0);
    // The delete gave memory back: fewer blocks are live than before.
    EXPECT_LT(host_live_blocks(), blocks);
    musicscore_delete(x, 55, 38, 0, symbol_empty());
    musicscore_delete(x, 155, 38, 0, symbol_empty());
    EXPECT_EQ(x->list.first, nullptr);
    x->dirty = 0;
    // Deleting at a point where nothing lies returns 0, leaves dirty at 0 and sounds no alert.
    EXPECT_EQ(musicscore_delete(x, 155, 38, 0, symbol_empty()), 0);
    EXPECT_EQ(host.alerts, 0);
}

// Both b and the bar line cover (102,38); the kind symbol decides which one goes.
TEST_F(EditTest, DeleteByKindFindsOnlyThatKind)
{
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 100, 30, 104, 54);
    musicscore_delete(x, 102, 38, 0, gensym("note"));
    EXPECT_EQ(chain(), (Entries{a, bar, c}));
    musicscore_delete(x, 102, 38, 0, gensym("barline"));
    EXPECT_EQ(chain(), (Entries{a, c}));
}

TEST_F(EditTest, DeleteWithAModeStripsTheRhythm)
{
    b->text[1] = 'q';
    b->beams = 1, b->dots = 1, b->tie = 1, b->group_start = 0, b->subbeam_break = 0, b->tuplet_depth = 2;
    b->tuplet_labels[0] = gensym("3")->s_name;
    b->tuplet_ends[1] = 1;
    b->duration = 651;
    c->group_start = 0;
    t_drawlist_entry *u = head(200, 43, ' ', 'r');
    t_drawlist_entry *r = head(250, 42, ' ', 0xCE);
    r->kind = DRAWLIST_REST;
    // With the mode argument 1 in modus 0, b stays in the chain and only its rhythm is reset:
    // flags and tuplets are cleared, duration returns to 1302, b and c start groups, and all three
    // of a's tuplet_ends become 1.
    EXPECT_EQ(musicscore_delete(x, 105, 38, 1, symbol_empty()), 1);
    EXPECT_EQ(chain().size(), 5u);
    EXPECT_STREQ(b->text, "n4");
    EXPECT_EQ(b->beams + b->dots + b->tie + b->tuplet_depth, 0);
    EXPECT_EQ(b->group_start, 1);
    EXPECT_EQ(b->subbeam_break, 1);
    EXPECT_STREQ(b->tuplet_labels[0], "");
    EXPECT_EQ(b->tuplet_ends[1], 0);
    EXPECT_EQ(b->duration, 1302);
    EXPECT_EQ(c->group_start, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(a->tuplet_ends[i], 1);
    EXPECT_EQ(x->list.current, b);
    musicscore_delete(x, 205, 40, 1, symbol_empty());
    EXPECT_STREQ(u->text, " \xC6");
    musicscore_delete(x, 255, 40, 1, symbol_empty());
    EXPECT_STREQ(r->text, " /");
    // with modus 1 the same message removes the note
    x->modus = 1;
    musicscore_delete(x, 105, 38, 1, symbol_empty());
    EXPECT_EQ(chain(), (Entries{a, c, u, r}));
}

TEST_F(EditTest, LockedMeasuresOnlySoundTheAlert)
{
    // measures end at the barlines at 75, 125 and 175; the note at 200 is in the fourth
    t_drawlist_entry *bars[3];
    for (int i = 0; i < 3; i++)
        bars[i] = entry(DRAWLIST_BARLINE, 75 + 50 * i, 30, 79 + 50 * i, 54);
    t_drawlist_entry *d = head(200, 40);
    x->lock = 2;
    struct {
        double px;
        t_drawlist_entry *target;
        int alerts;
        size_t left;
    } steps[] = {{55, a, 1, 7}, {105, b, 2, 7}, {155, c, 2, 6}, {205, d, 2, 5}};
    for (auto &s : steps) {
        musicscore_delete(x, s.px, 38, 0, symbol_empty());
        EXPECT_EQ(host.alerts, s.alerts) << s.px;
        EXPECT_EQ(chain().size(), s.left) << s.px;
    }
    EXPECT_EQ(chain(), (Entries{a, bars[0], b, bars[1], bars[2]}));
}

TEST_F(EditTest, LockCountsBarlinesFromTheStart)
{
    struct {
        long lock;
        std::vector<double> bars;
        double px, py;
        long locked;
    } cases[] = {
        {0, {75}, 10, 40, 0},
        {1, {}, 300, 40, 1},            // no barline yet: everything is locked
        {2, {75}, 300, 40, 1},
        {1, {75}, 75, 40, 1},
        {1, {75}, 76, 40, 0},
        {1, {75}, 10, 79 + 40, 0},      // a later system
        {1, {10, 75}, 60, 40, 1},       // a barline at the very start ends no measure
        {2, {10, 75, 125}, 110, 40, 1},
        {2, {10, 75, 125}, 130, 40, 0},
    };
    // Each case starts from an empty score with its own bar lines and three notes, then asks
    // whether the point falls inside the first lock measures.
    for (auto &cs : cases) {
        musicscore_clear(x);
        for (double bx : cs.bars)
            entry(DRAWLIST_BARLINE, bx, 30, bx + 4, 54);
        head(40, 40);
        head(60, 40);
        head(100, 40);
        if (!cs.bars.empty() && cs.bars[0] == 10) {
            ASSERT_EQ(x->list.first->kind, DRAWLIST_BARLINE);
        }
        x->lock = cs.lock;
        EXPECT_EQ(musicscore_isinlock(cs.px, cs.py, x), cs.locked) << cs.lock << " " << cs.px;
    }
    // Left from the last case are bar lines at 10, 75 and 125. The one at 10 ends no measure and
    // the new one lies on the second system, so lock 3 reaches into that system and (300,40) is
    // locked.
    t_drawlist_entry *later = entry(DRAWLIST_BARLINE, 50, 79 + 30, 54, 79 + 54);
    x->lock = 3;
    EXPECT_EQ(chain().back(), later);
    EXPECT_EQ(musicscore_isinlock(300, 40, x), 1);
}

} // namespace
