// Rhythm lists: every token, their combinations, ties and their copies, nested tuplets, the staff check, lists
// with faults (refused whole), and the duration and velocity lists.
#include <cstdio>

#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;

class RhythmTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        for (int i = 0; i < 5; i++)
            n[i] = head(50 + 30 * i, 40, 'n', 0xAD);
    }
    void rhythm(const char *list, double at = 55)
    {
        musicscore_moveto(x, (long)at, 38);
        std::vector<t_atom> av = parse(list);
        musicscore_rhythm(x, (long)av.size(), av.data());
    }
    // glyph beams dots tie group break depth ends labels duration
    static std::string digest(const t_drawlist_entry *e)
    {
        char buf[200];
        unsigned char g = (unsigned char)e->text[1];
        char glyph[8];
        if (g >= 0x80 || g < 0x21)
            snprintf(glyph, sizeof glyph, "%02X", g);
        else
            snprintf(glyph, sizeof glyph, "%c", g);
        snprintf(buf, sizeof buf, "%s b%d d%d t%d g%d s%d p%d e%d%d%d [%s|%s|%s] %g", glyph, e->beams, e->dots,
                 e->tie, e->group_start, e->subbeam_break, e->tuplet_depth, e->tuplet_ends[0], e->tuplet_ends[1],
                 e->tuplet_ends[2], e->tuplet_labels[0], e->tuplet_labels[1], e->tuplet_labels[2], e->duration);
        return buf;
    }
    V notes() const
    {
        V v;
        for (t_drawlist_entry *e = musicscore_findnextentryPtr(x, nullptr); e; e = musicscore_findnextentryPtr(x, e))
            v.push_back(digest(e));
        return v;
    }
    t_drawlist_entry *n[5];
};

const std::string BARE = "AD b0 d0 t0 g1 s1 p0 e000 [||] 1302";

TEST_F(RhythmTest, BeamCountsMakeOneBeamGroup)
{
    rhythm("1 1 1 1");
    EXPECT_EQ(notes(), (V{"CF b1 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b1 d0 t0 g0 s0 p0 e000 [||] 1302",
                          "CF b1 d0 t0 g0 s0 p0 e000 [||] 1302", "CF b1 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}));
    EXPECT_EQ(x->list.current, n[0]);
    EXPECT_EQ(x->dirty, 1);
    EXPECT_EQ(host.refreshes, 1);
}

TEST_F(RhythmTest, GroupsBreaksLettersAndDots)
{
    struct {
        const char *list;
        V notes;
    } cases[] = {
        {"2 / 2", {"CF b2 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b2 d0 t0 g1 s0 p0 e000 [||] 1302", BARE}},
        {"2 | 2", {"CF b2 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b2 d0 t0 g0 s1 p0 e000 [||] 1302", BARE}},
        // a pending break or group is used by one beam count only
        {"2 | 2 2", {"CF b2 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b2 d0 t0 g0 s1 p0 e000 [||] 1302",
                     "CF b2 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}},
        {"2 / 2 2", {"CF b2 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b2 d0 t0 g1 s0 p0 e000 [||] 1302",
                     "CF b2 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}},
        {"q . e", {"q b0 d1 t0 g1 s1 p0 e000 [||] 1302", "e b0 d0 t0 g1 s1 p0 e000 [||] 1302", BARE}},
        {"1 . 2", {"CF b1 d1 t0 g1 s0 p0 e000 [||] 1302", "CF b2 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}},
        {"h w x", {"h b0 d0 t0 g1 s1 p0 e000 [||] 1302", "w b0 d0 t0 g1 s1 p0 e000 [||] 1302",
                   "x b0 d0 t0 g1 s1 p0 e000 [||] 1302", BARE}},
        // a letter leaves the pending group and the first-note flag: the beam count after it starts the group
        {"/ q 1 1", {"q b0 d0 t0 g1 s1 p0 e000 [||] 1302", "CF b1 d0 t0 g1 s0 p0 e000 [||] 1302",
                     "CF b1 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}},
        {". = | /", {BARE, BARE}},
    };
    for (auto &c : cases) {
        rhythm(c.list);
        V got = notes();
        got.resize(c.notes.size());
        EXPECT_EQ(got, c.notes) << c.list;
        // start again from bare notes
        for (t_drawlist_entry *e : n) {
            e->beams = e->dots = e->tie = 0;
            e->group_start = e->subbeam_break = 1;
            e->text[1] = (char)0xAD;
        }
    }
}

TEST_F(RhythmTest, RestsAndUnpitchedNotesKeepTheirForm)
{
    n[0]->kind = DRAWLIST_REST;
    n[0]->text[0] = ' ';
    n[1]->text[0] = ' ';
    n[2]->kind = DRAWLIST_REST;
    rhythm("1 2 h h");
    EXPECT_EQ((unsigned char)n[0]->text[1], 0xE4);
    EXPECT_EQ((unsigned char)n[1]->text[1], 0xD0);
    EXPECT_EQ((unsigned char)n[2]->text[1], 0xEE);
    EXPECT_EQ((unsigned char)n[3]->text[1], 'h');
    EXPECT_EQ(n[2]->kind, DRAWLIST_REST);
    rhythm("q 3", 115);
    EXPECT_EQ((unsigned char)n[2]->text[1], 0xCE);
    EXPECT_EQ((unsigned char)n[3]->text[1], 0xCF);
}

TEST_F(RhythmTest, ATieMakesACopyHalfwayToTheNextNote)
{
    rhythm("q = q");
    std::vector<t_drawlist_entry *> c = chain();
    ASSERT_EQ(c.size(), 6u);
    t_drawlist_entry *copy = c[1];
    EXPECT_EQ(copy->tie_copy, 1);
    EXPECT_EQ(copy->left, 65);
    EXPECT_EQ(copy->right, 77);
    EXPECT_EQ(copy->bottom, 40);
    EXPECT_EQ(copy->top, 34);
    EXPECT_EQ(copy->kind, DRAWLIST_NOTE);
    EXPECT_STREQ(copy->text, "nq");
    EXPECT_NE(copy->text, n[0]->text);
    EXPECT_EQ(n[0]->tie, 1);
    EXPECT_EQ(n[1]->group_start, 1);
    EXPECT_EQ((unsigned char)n[1]->text[1], 0xAD);
    // the pen stays where the copy was made
    EXPECT_EQ(x->pen_x, 65);
    // a list that reaches the tied note again replaces the copy
    rhythm("q = q");
    EXPECT_EQ(chain().size(), 6u);
    rhythm("h h");
    EXPECT_EQ(chain().size(), 5u);
    EXPECT_EQ(n[0]->tie, 0);
    EXPECT_EQ((unsigned char)n[1]->text[1], 'h');
}

TEST_F(RhythmTest, TheLastNoteOfAStaffTiesToACopy14PixelsOn)
{
    rhythm("q q q q q =");
    t_drawlist_entry *copy = chain().back();
    EXPECT_EQ(copy->tie_copy, 1);
    EXPECT_EQ(copy->left, n[4]->left + 14);
}

TEST_F(RhythmTest, OnlyATieCopyIsRemovedWithATie)
{
    // the copy is gone (deleted by the student): the next note is a note of its own and stays
    n[0]->tie = 1;
    rhythm("q q");
    EXPECT_EQ(chain().size(), 5u);
    EXPECT_EQ(n[0]->tie, 0);
    EXPECT_EQ((unsigned char)n[1]->text[1], 'q');
}

TEST_F(RhythmTest, Tuplets)
{
    struct {
        const char *list;
        double at;
        V notes;
    } cases[] = {
        {"t 3 1 1 1 -t", 55,
         {"CF b1 d0 t0 g1 s0 p1 e000 [3||] 1302", "CF b1 d0 t0 g0 s0 p1 e000 [3||] 1302",
          "CF b1 d0 t0 g0 s0 p1 e100 [3||] 1302", BARE}},
        {"t 3 1 t five 1 1 -t 1 -t", 55,
         {"CF b1 d0 t0 g1 s0 p1 e000 [3||] 1302", "CF b1 d0 t0 g0 s0 p2 e000 [3|five|] 1302",
          "CF b1 d0 t0 g0 s0 p2 e010 [3|five|] 1302", "CF b1 d0 t0 g0 s0 p1 e100 [3||] 1302", BARE}},
        {"t 1 t 2 t 3 t 4 q -t -t -t -t -t q", 55,
         {"q b0 d0 t0 g1 s1 p3 e111 [1|2|3] 1302", "q b0 d0 t0 g1 s1 p0 e000 [||] 1302"}},
        // a tuplet that starts after the first note closes whatever the note before was in
        {"t 3 q q q -t", 85,
         {"AD b0 d0 t0 g1 s1 p0 e111 [||] 1302", "q b0 d0 t0 g1 s1 p1 e000 [3||] 1302"}},
    };
    for (auto &c : cases) {
        rhythm(c.list, c.at);
        V got = notes();
        got.resize(c.notes.size());
        EXPECT_EQ(got, c.notes) << c.list;
        for (t_drawlist_entry *e : n) {
            e->tuplet_depth = 0;
            for (int i = 0; i < 3; i++) {
                e->tuplet_ends[i] = 0;
                e->tuplet_labels[i] = drawlist_emptytext;
            }
            e->text[1] = (char)0xAD;
            e->beams = 0;
            e->group_start = e->subbeam_break = 1;
        }
    }
}

TEST_F(ScoreTest, TheStaffCheckStopsAtTheEndOfTheStaff)
{
    setattr(musicscore_numberofstaves, 2);
    t_drawlist_entry *a = head(50, 40, 'n', 0xAD), *b = head(80, 40, 'n', 0xAD);
    t_drawlist_entry *c = head(60, 79 + 40, 'n', 0xAD), *d = head(90, 79 + 40, 'n', 0xAD);
    // from the second note the list stays on its staff and closes its tuplets there
    musicscore_moveto(x, 85, 38);
    std::vector<t_atom> av = parse("1 1 1");
    musicscore_rhythm(x, 3, av.data());
    EXPECT_EQ(b->beams, 1);
    EXPECT_EQ(b->tuplet_ends[0] + b->tuplet_ends[1] + b->tuplet_ends[2], 3);
    EXPECT_EQ(c->beams, 0);
    EXPECT_EQ(a->beams, 0);
    // from the first note of the score nothing stops it
    musicscore_moveto(x, 55, 38);
    musicscore_rhythm(x, 3, av.data());
    EXPECT_EQ(a->beams, 1);
    EXPECT_EQ(c->beams, 1);
    EXPECT_EQ(d->beams, 0);
    EXPECT_EQ(d->group_start, 1);
}

TEST_F(RhythmTest, BeamCountsTheNotesCannotHoldAreRefusedWhole)
{
    struct {
        const char *list;
        const char *text;
    } cases[] = {
        {"1 -1", "error test.scoreowner: rhythm: -1 is not a number of beams; the notes keep their rhythm"},
        {"40000", "error test.scoreowner: rhythm: 40000 is not a number of beams; the notes keep their rhythm"},
        {"q x 2 99999999999", "error test.scoreowner: rhythm: 99999999999 is not a number of beams; the notes keep "
                              "their rhythm"},
    };
    rhythm("q = e");
    V before = notes();
    size_t size = chain().size();
    for (auto &c : cases) {
        host_console_clear();
        rhythm(c.list);
        EXPECT_EQ(notes(), before) << c.list;
        EXPECT_EQ(chain().size(), size);
        EXPECT_EQ(console_lines(), V{c.text});
    }
}

// A velocity is kept in 16 bits: -32768 to 32767 are stored as they come, a list with any other is refused whole.
TEST_F(RhythmTest, VelocitiesTheNotesCannotHoldAreRefusedWhole)
{
    const struct {
        const char *list;
        short first, second;
        const char *text;
    } cases[] = {
        {"32767 -32768", 32767, -32768, nullptr},
        {"90 32768", 100, 100,
         "error test.scoreowner: velocity: 32768 is not a velocity a note can hold; the notes keep their velocity"},
        {"-32769 90", 100, 100,
         "error test.scoreowner: velocity: -32769 is not a velocity a note can hold; the notes keep their velocity"},
        // 65626 is 90 in the low 16 bits: it must not pass for 90
        {"x 65626", 100, 100,
         "error test.scoreowner: velocity: 65626 is not a velocity a note can hold; the notes keep their velocity"},
    };
    for (auto &c : cases) {
        TearDown(); // a fresh score for each list
        SetUp();
        x->list.current = n[3];
        musicscore_moveto(x, 55, 38);
        std::vector<t_atom> v = parse(c.list);
        musicscore_velocity(x, (long)v.size(), v.data());
        EXPECT_EQ(n[0]->velocity, c.first) << c.list;
        EXPECT_EQ(n[1]->velocity, c.second) << c.list;
        EXPECT_EQ(console_lines(), c.text ? V{c.text} : V{}) << c.list;
        if (c.text) {
            EXPECT_EQ(x->list.current, n[3]) << "a refused list changes nothing: " << c.list;
        }
    }
}

TEST_F(RhythmTest, OtherWordsFloatsAndALastTFollowTheirOwnRules)
{
    // Any other word acts as a letter but keeps the glyph; floats are passed over; a "t" with nothing after it
    // ends the list; a float label raises the depth with an empty label.
    rhythm("1 1 1");
    rhythm("foo e");
    EXPECT_EQ(notes(), (V{"CF b0 d0 t0 g1 s1 p0 e000 [||] 1302", "e b0 d0 t0 g1 s1 p0 e000 [||] 1302",
                          "CF b1 d0 t0 g1 s0 p0 e000 [||] 1302", BARE, BARE}));
    struct {
        const char *list;
        V notes;
    } cases[] = {
        {"1 1.5 1", {"CF b1 d0 t0 g1 s0 p0 e000 [||] 1302", "CF b1 d0 t0 g0 s0 p0 e000 [||] 1302", BARE}},
        {"q t", {"q b0 d0 t0 g1 s1 p0 e111 [||] 1302", BARE}},
        {"t 2.5 1", {"CF b1 d0 t0 g1 s0 p1 e000 [||] 1302", BARE}},
    };
    for (auto &c : cases) {
        TearDown(); // a fresh score for each list
        SetUp();
        rhythm(c.list);
        V got = notes();
        got.resize(c.notes.size());
        EXPECT_EQ(got, c.notes) << c.list;
        EXPECT_TRUE(console_lines().empty()) << c.list;
    }
}

TEST_F(RhythmTest, NoEntryAtThePenChangesNothing)
{
    x->list.current = n[2];
    rhythm("1 1", 300);
    EXPECT_EQ(x->list.current, nullptr);
    EXPECT_EQ(notes(), V(5, BARE));
    EXPECT_EQ(host.refreshes, 1);
    rhythm("", 55);
    EXPECT_EQ(x->list.current, n[0]);
}

TEST_F(RhythmTest, AListLongerThanTheNotesStopsAtTheLast)
{
    rhythm("1 1 1 1 1 1 1 1");
    for (t_drawlist_entry *e : n)
        EXPECT_EQ(e->beams, 1);
}

TEST_F(RhythmTest, ListsOfAnyLengthAreReadWhole)
{
    // Counts that a 16-bit number would turn negative (40000) or small (65536 + 2) reach every note.
    for (long count : {40000L, 65538L}) {
        TearDown(); // a fresh score for each length
        SetUp();
        std::vector<t_atom> ones((size_t)count), durations((size_t)count);
        for (long i = 0; i < count; i++) {
            atom_setlong(&ones[(size_t)i], 1);
            atom_setlong(&durations[(size_t)i], 500);
        }
        musicscore_moveto(x, 55, 38);
        musicscore_rhythm(x, count, ones.data());
        musicscore_moveto(x, 55, 38);
        musicscore_duration(x, count, durations.data());
        for (t_drawlist_entry *e : n) {
            EXPECT_EQ(e->beams, 1) << count;
            EXPECT_EQ(e->duration, 500) << count;
        }
    }
}

TEST_F(RhythmTest, DurationsAndVelocitiesSkipTieCopies)
{
    rhythm("q = q q");
    musicscore_moveto(x, 55, 38);
    std::vector<t_atom> d = parse("500 x 250 2.5 100");
    musicscore_duration(x, (long)d.size(), d.data());
    t_drawlist_entry *copy = chain()[1];
    EXPECT_EQ(n[0]->duration, 500);
    EXPECT_EQ(copy->duration, 1302);
    EXPECT_EQ(n[1]->duration, 250);
    EXPECT_EQ(n[2]->duration, 100);
    EXPECT_EQ(x->list.current, n[0]);
    std::vector<t_atom> v = parse("90 80");
    musicscore_moveto(x, 85, 38);
    musicscore_velocity(x, 2, v.data());
    EXPECT_EQ(n[1]->velocity, 90);
    EXPECT_EQ(n[2]->velocity, 80);
    EXPECT_EQ(n[0]->velocity, 100);
    // the staff check: from the second note on, a list stops at the end of the staff
    musicscore_moveto(x, 175, 38);
    std::vector<t_atom> many = parse("1 2 3 4");
    musicscore_duration(x, 4, many.data());
    EXPECT_EQ(n[4]->duration, 1);
    musicscore_moveto(x, 300, 38);
    musicscore_duration(x, 4, many.data());
    EXPECT_EQ(x->list.current, nullptr);
    EXPECT_EQ(host.refreshes, 1);
}

} // namespace
