// Entry order: reading order of the main chain, onsets per staff, the time chain, walks along both chains,
// the barline before an entry and the point lookups.
#include "musicscore_fixture.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <tuple>

namespace {

using Entries = std::vector<t_drawlist_entry *>;

TEST_F(ScoreTest, EntriesAreReadFromLeftToRightABarlineFirst)
{
    t_drawlist_entry *c = head(150, 40), *b = head(100, 40), *a = head(50, 40);
    EXPECT_EQ(chain(), (Entries{a, b, c}));
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 100, 30, 104, 55);
    EXPECT_EQ(chain(), (Entries{a, bar, b, c}));
    EXPECT_EQ(x->list.first, a);
    EXPECT_EQ(x->list.last, c);
}

TEST_F(ScoreTest, SystemsComeFirstThenStavesThenX)
{
    setattr(musicscore_numberofstaves, 2);
    t_drawlist_entry *later = head(100, 158 + 40);   // system 1
    t_drawlist_entry *older = head(40, 40);          // system 0, staff 0
    t_drawlist_entry *lower = head(10, 79 + 40);     // system 0, staff 1
    t_drawlist_entry *newer = head(70, 40);          // system 0, staff 0
    EXPECT_EQ(chain(), (Entries{older, newer, lower, later}));
    EXPECT_EQ(x->list.first, older);
    std::vector<t_drawlist_entry *> back;
    for (t_drawlist_entry *e = x->list.last; e; e = e->older)
        back.insert(back.begin(), e);
    EXPECT_EQ(back, chain());
}

TEST_F(ScoreTest, EqualKeysKeepTheirOrder)
{
    t_drawlist_entry *a = head(50, 40), *b = head(50, 46), *c = head(20, 40), *d = head(50, 34);
    EXPECT_EQ(chain(), (Entries{c, a, b, d}));
}

TEST_F(ScoreTest, OnsetsCountPerStaffAndTheTimeChainFollowsThem)
{
    setattr(musicscore_numberofstaves, 2);
    t_drawlist_entry *a1 = head(50, 40), *a2 = head(100, 40), *a3 = head(150, 40);
    t_drawlist_entry *b1 = head(60, 79 + 40), *b2 = head(120, 79 + 40);
    a2->duration = 651;
    musicscore_recalcmydeltas(x);
    struct {
        t_drawlist_entry *e;
        double onset;
    } cases[] = {{a1, 0}, {a2, 1302}, {a3, 1953}, {b1, 0}, {b2, 1302}};
    for (auto &c : cases)
        EXPECT_EQ(c.e->onset, c.onset);
    EXPECT_EQ(timechain(), (Entries{a1, b1, a2, b2, a3}));
    std::vector<t_drawlist_entry *> back;
    for (t_drawlist_entry *e = a3; e; e = musicscore_findpreviousdelta(x, e))
        back.insert(back.begin(), e);
    EXPECT_EQ(back, timechain());
    // without an entry the walk back starts at the last note of the reading order
    EXPECT_EQ(musicscore_findpreviousdelta(x, nullptr), b2);
}

TEST_F(ScoreTest, ANoteInsertedInTheMiddleShiftsTheOnsetsAfterIt)
{
    t_drawlist_entry *a = head(50, 40), *c = head(150, 40);
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(c->onset, 1302);
    t_drawlist_entry *b = head(100, 40);
    b->duration = 651.5;
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(a->onset, 0);
    EXPECT_EQ(b->onset, 1302);
    EXPECT_EQ(c->onset, 1953);
    EXPECT_EQ(timechain(), (Entries{a, b, c}));
}

TEST_F(ScoreTest, ANoteInTheGapBelowASystemCountsOnTheFirstStaff)
{
    setattr(musicscore_numberofstaves, 2);
    setattr(musicscore_belowsystem, 50);
    t_drawlist_entry *a = head(50, 40), *b = head(30, 79 + 40), *gap = head(70, 158 + 20);
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(a->onset, 0);
    EXPECT_EQ(b->onset, 0);
    EXPECT_EQ(gap->onset, 1302);
}

TEST_F(ScoreTest, EqualOnsetsOnOneSystemKeepTheReadingOrder)
{
    setattr(musicscore_numberofstaves, 2);
    t_drawlist_entry *upper = head(50, 40), *lower = head(40, 79 + 40);
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(timechain(), (Entries{upper, lower}));
}

TEST_F(ScoreTest, TheTimeChainEndsWhenStavesAreFilledUnevenly)
{
    // staff 2 written only on system 0, staff 1 only on system 1: a note of the later system starts before
    // one of the earlier system, so ordering by system first has no answer
    setattr(musicscore_numberofstaves, 2);
    setattr(musicscore_numberofsystems, 2);
    t_drawlist_entry *a1 = head(50, 79 + 31), *a2 = head(100, 79 + 31);
    t_drawlist_entry *b1 = head(50, 158 + 31), *b2 = head(100, 158 + 31);
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(chain(), (Entries{a1, a2, b1, b2}));
    EXPECT_EQ(timechain(), (Entries{a1, b1, a2, b2}));
    double previous = 0;
    for (t_drawlist_entry *e : timechain()) {
        EXPECT_GE(e->onset, previous);
        previous = e->onset;
    }
}

TEST_F(ScoreTest, WalksFindNotesAndRestsOnly)
{
    t_drawlist_entry *clef = entry(DRAWLIST_CLEF, 10, 20, 20, 45);
    t_drawlist_entry *n = entry(DRAWLIST_NOTE, 50, 34, 62, 40);
    entry(DRAWLIST_BARLINE, 70, 30, 74, 55);
    t_drawlist_entry *r = entry(DRAWLIST_REST, 90, 36, 100, 42);
    entry(DRAWLIST_TEXT, 120, 30, 140, 40);
    EXPECT_EQ(musicscore_findnextentryPtr(x, nullptr), n);
    EXPECT_EQ(musicscore_findnextentryPtr(x, clef), n);
    EXPECT_EQ(musicscore_findnextentryPtr(x, n), r);
    EXPECT_EQ(musicscore_findnextentryPtr(x, r), nullptr);
    EXPECT_EQ(musicscore_findpreviousentryPtr(x, nullptr), r);
    EXPECT_EQ(musicscore_findpreviousentryPtr(x, r), n);
    EXPECT_EQ(musicscore_findpreviousentryPtr(x, n), nullptr);
    musicscore_recalcmydeltas(x);
    EXPECT_EQ(musicscore_findnextdelta(x, nullptr), n);
    EXPECT_EQ(musicscore_findnextdelta(x, n), r);
    EXPECT_EQ(musicscore_findnextdelta(x, r), nullptr);
    EXPECT_EQ(musicscore_findpreviousdelta(x, nullptr), r);
    EXPECT_EQ(musicscore_findpreviousdelta(x, r), n);
}

TEST_F(ScoreTest, TheBarlineBeforeAnEntry)
{
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 40, 30, 44, 55);
    t_drawlist_entry *n = head(60, 40);
    EXPECT_EQ(musicscore_findpreviousbarlinePtr(x, n), bar);
    // a barline right of the entry (sorted before it by its 10-pixel lead) does not count
    t_drawlist_entry *close = entry(DRAWLIST_BARLINE, 65, 30, 69, 55);
    EXPECT_EQ(chain().back(), n);
    EXPECT_EQ(n->older, close);
    EXPECT_EQ(musicscore_findpreviousbarlinePtr(x, n), bar);
    // a barline of an earlier system counts wherever it stands
    t_drawlist_entry *far = entry(DRAWLIST_BARLINE, 300, 30, 304, 55);
    t_drawlist_entry *next = head(20, 79 + 40);
    EXPECT_EQ(musicscore_findpreviousbarlinePtr(x, next), far);
    EXPECT_EQ(musicscore_findpreviousbarlinePtr(x, bar), nullptr);
}

TEST_F(ScoreTest, PointLookupsAnswerTheCornerOfTheEntryFound)
{
    head(50, 40); // 50..62 by 34..40, found between 48 and 64
    entry(DRAWLIST_TICK, 50, 1, 56, 4);
    struct {
        t_pt (*lookup)(const t_musicscore *, double, double);
        double px, py, ax, ay;
    } cases[] = {
        // the staff lookup only asks for x within the entry and y within its staff unit: the tick answers
        {musicscore_findmyPt, 55, 40, 50, 1},      {musicscore_findmyPt, 55, 78, 50, 1},
        {musicscore_findmyPt, 60, 40, 50, 34},
        {musicscore_findmyPt, 55, 80, 55, 80},     {musicscore_findmyPt, 47, 40, 47, 40},
        {musicscore_findmyPt, 48, 40, 48, 40},     {musicscore_findmyPt, 52, 3, 50, 1},
        {musicscore_findmyentryPt, 52, 3, 50, 34}, {musicscore_findmyentryPt, 60, 70, 50, 34},
        {musicscore_findmyrhythmespacePt, 52, 3, 50, 1}, {musicscore_findmyrhythmespacePt, 60, 40, 60, 40},
        {musicscore_findmyrhythmespacePt, 57, 3, 50, 1}, {musicscore_findmyrhythmespacePt, 58, 3, 58, 3},
    };
    for (auto &c : cases) {
        t_pt p = c.lookup(x, c.px, c.py);
        EXPECT_EQ(p.x, c.ax) << c.px << "," << c.py;
        EXPECT_EQ(p.y, c.ay) << c.px << "," << c.py;
    }
    t_pt none = musicscore_findmyPt(nullptr, 5, 5);
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.y, -1);
}

// ----- a new entry placed without sorting the whole chain -----

// An entry made as the commands make it (the chain's newest, anchored at the pen) and placed in reading order.
struct Made {
    long kind;
    double left;
    double y;
};

class PlaceTest : public ScoreTest {
protected:
    t_drawlist_entry *placed(const Made &m)
    {
        x->pen_x = m.left;
        x->pen_y = m.y;
        t_drawlist_entry *e = musicscore_newobject(x);
        e->kind = m.kind;
        e->left = m.left, e->right = m.left + 10, e->bottom = m.y, e->top = m.y - 6;
        musicscore_place(x, e);
        return e;
    }
    Entries placed(const std::vector<Made> &made)
    {
        Entries v;
        for (const Made &m : made)
            v.push_back(placed(m));
        return v;
    }
    // The chain after a full sort leaves it as it is: the placed order is the sorted one.
    void expect_sorted()
    {
        Entries before = chain();
        musicscore_sort(x);
        EXPECT_EQ(chain(), before);
    }
};

const long N = DRAWLIST_NOTE, B = DRAWLIST_BARLINE;

// One staff per system is 79 pixels (7 + 24 + 24 + 24); two staves make a system 158 pixels tall. The key is
// (system, staff, left edge), a bar line's 10 pixels less; the expected orders are worked out from that.
TEST_F(PlaceTest, ANewEntryGoesWhereTheStableSortPutsIt)
{
    struct {
        const char *name;
        long staves;
        std::vector<Made> made;
        std::vector<int> order; // indices into made
    } cases[] = {
        {"written in reading order", 1, {{N, 50, 40}, {N, 70, 40}, {B, 90, 40}, {N, 100, 40}}, {0, 1, 2, 3}},
        {"equal keys keep the order they came in", 1,
         {{N, 50, 40}, {N, 50, 46}, {N, 20, 40}, {N, 50, 34}}, {2, 0, 1, 3}},
        {"a bar line stands ten pixels early", 1,
         {{N, 100, 40}, {B, 105, 40}, {N, 95, 40}, {B, 110, 40}}, {1, 2, 0, 3}},
        {"systems first, written out of order", 1,
         {{N, 50, 119}, {N, 50, 40}, {N, 200, 198}, {N, 10, 119}, {B, 60, 119}}, {1, 3, 0, 4, 2}},
        {"two staves written staff by staff", 2,
         {{N, 50, 40}, {N, 100, 40}, {N, 50, 198}, {N, 100, 198}, {N, 60, 119}, {N, 110, 119}, {N, 60, 277},
          {B, 120, 40}},
         {0, 1, 7, 4, 5, 2, 3, 6}},
        {"written backwards", 1,
         {{N, 300, 40}, {N, 200, 40}, {B, 150, 40}, {N, 100, 40}, {N, 140, 40}}, {3, 2, 4, 1, 0}},
    };
    for (auto &c : cases) {
        musicscore_clear(x);
        setattr(musicscore_numberofstaves, c.staves);
        Entries made = placed(c.made);
        Entries want;
        for (int i : c.order)
            want.push_back(made[(size_t)i]);
        EXPECT_EQ(chain(), want) << c.name;
        EXPECT_EQ(x->list.first, want.front()) << c.name;
        EXPECT_EQ(x->list.last, want.back()) << c.name;
        Entries back;
        for (t_drawlist_entry *e = x->list.last; e; e = e->older)
            back.insert(back.begin(), e);
        EXPECT_EQ(back, want) << c.name;
        expect_sorted();
    }
}

// Long random sequences with many equal keys, against a stable sort of the keys worked out here from the layout.
TEST_F(PlaceTest, RandomScoresReadAsTheirStableSort)
{
    setattr(musicscore_numberofstaves, 2);
    const double ys[] = {40, 60, 119, 198, 277, 300};
    const double lefts[] = {40, 50, 60};
    for (unsigned seed = 1; seed <= 20; seed++) {
        musicscore_clear(x);
        std::mt19937 random(seed);
        std::vector<Made> made;
        for (int i = 0; i < 60; i++)
            made.push_back(Made{random() % 3 ? N : B, lefts[random() % 3], ys[random() % 6]});
        Entries entries = placed(made);
        auto key = [&](size_t i) {
            long y = (long)made[i].y, system = y / 158;
            long staff = (y - 158 * system) / 79;
            return std::make_tuple(system, staff, (long)made[i].left - (made[i].kind == B ? 10 : 0));
        };
        std::vector<size_t> order(made.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
        Entries want;
        for (size_t i : order)
            want.push_back(entries[i]);
        EXPECT_EQ(chain(), want) << "seed " << seed;
    }
}

// Keys that change in place leave the chain as it is, as before; the next entry then sorts it whole.
TEST_F(PlaceTest, ABarlineTakenAtTheLowerStaffIsSortedThereByTheNextEntry)
{
    struct {
        const char *name;
        void (*take)(t_musicscore *x);
    } ways[] = {
        {"drag", [](t_musicscore *x) { musicscore_drag(x, 100, 119, 0, symbol_empty()); }},
        {"click in bar-line mode",
         [](t_musicscore *x) {
             t_musicscore_mouse m;
             x->modus = 1;
             musicscore_mousedown(x, nullptr, t_pt{100, 119}, 0, &m);
             x->modus = 0;
         }},
    };
    setattr(musicscore_numberofstaves, 2);
    for (auto &w : ways) {
        musicscore_clear(x);
        t_drawlist_entry *a = note(50, 40);
        musicscore_moveto(x, 100, 40);
        musicscore_barline(x);
        t_drawlist_entry *bar = x->list.current;
        t_drawlist_entry *b = note(150, 40), *c = note(60, 119), *d = note(120, 119);
        EXPECT_EQ(chain(), (Entries{a, bar, b, c, d})) << w.name;
        // the bar line is taken at the lower staff: its anchor, and so its staff, is there now
        w.take(x);
        EXPECT_EQ(musicscore_findstaff(x, bar), 79) << w.name;
        EXPECT_EQ(chain(), (Entries{a, bar, b, c, d})) << w.name;
        t_drawlist_entry *e = note(200, 40);
        EXPECT_EQ(chain(), (Entries{a, b, e, c, bar, d})) << w.name;
    }
}

TEST_F(PlaceTest, ALayoutChangeIsSortedByTheNextEntry)
{
    // 79-pixel units: y 100 lies in the second system; with 60 above the staff (115-pixel units), in the first
    t_drawlist_entry *p = placed(Made{N, 100, 40}), *q = placed(Made{N, 50, 100});
    EXPECT_EQ(chain(), (Entries{p, q}));
    setattr(musicscore_abovestaff, 60);
    t_drawlist_entry *r = placed(Made{N, 200, 40});
    EXPECT_EQ(chain(), (Entries{q, p, r}));
}

TEST_F(PlaceTest, ANotePushedPastTheNextEntryIsSortedByTheNextEntry)
{
    // bar line 68..72 (key 58), a line from x 65; a note at 70 starts at 58, goes after the bar line (equal
    // keys) and is pushed clear of it to 75, past the line
    musicscore_moveto(x, 70, 40);
    musicscore_barline(x);
    t_drawlist_entry *bar = x->list.current;
    musicscore_linesegment(x, 65, 40, 70, 40);
    t_drawlist_entry *line = x->list.current;
    t_drawlist_entry *pushed = note(70, 40);
    EXPECT_EQ(pushed->left, 75);
    EXPECT_EQ(chain(), (Entries{bar, pushed, line}));
    t_drawlist_entry *next = note(300, 40);
    EXPECT_EQ(chain(), (Entries{bar, line, pushed, next}));
}

} // namespace
