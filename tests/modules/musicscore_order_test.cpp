// Entry order: reading order of the main chain, onsets per staff, the time chain, walks along both chains,
// the barline before an entry and the point lookups.
#include "musicscore_fixture.h"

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

} // namespace
