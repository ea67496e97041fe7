// Where tuplet brackets go: which note draws them, their extent, side and nesting, for tuplets made by rhythm
// lists. Notes are 12 pixels wide; staff 0 has its top line at 31, middle line at 43 and bottom line at 55.
#include <cstdio>

#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;

void record(const t_musicscore_bracket *b, void *arg)
{
    char buf[160];
    snprintf(buf, sizeof buf, "L%d %s from %g to %g at %g \"%s\"", b->level, b->above ? "above" : "below",
             b->first->left, b->end_x, b->y, b->label);
    ((V *)arg)->push_back(buf);
}

class TupletTest : public ScoreTest {
protected:
    // Notes at x 50, 80, 110, ... at the given positions, then a rhythm list from the first.
    void write(std::vector<double> bottoms, const char *rhythm)
    {
        for (size_t i = 0; i < bottoms.size(); i++)
            n.push_back(head(50 + 30 * (double)i, bottoms[i], 'n', 0xAD));
        musicscore_moveto(x, 55, (long)bottoms[0] - 2);
        std::vector<t_atom> av = parse(rhythm);
        musicscore_rhythm(x, (long)av.size(), av.data());
    }
    V brackets(size_t i)
    {
        V v;
        long count = musicscore_tuplet_brackets(x, n[i], record, &v);
        EXPECT_EQ(count, (long)v.size());
        return v;
    }
    std::vector<t_drawlist_entry *> n;
};

TEST_F(TupletTest, ATripletBelowTheStaffHangsTwelvePixelsUnderItsBottomLine)
{
    write({46, 49, 52}, "t 3 1 1 1 -t");
    // below: the line lies 3 pixels beyond y = 55 + 9
    EXPECT_EQ(brackets(0), V{"L1 below from 50 to 122 at 64 \"3\""});
    EXPECT_EQ(brackets(1), V{});
    EXPECT_EQ(brackets(2), V{});
}

TEST_F(TupletTest, NotesAboveTheMiddleLineGetTheBracketAbove)
{
    struct {
        std::vector<double> bottoms;
        const char *expected;
    } cases[] = {
        {{25, 28, 31}, "L1 above from 50 to 122 at 16 \"3\""}, // the highest note decides
        {{34, 37, 40}, "L1 above from 50 to 122 at 22 \"3\""}, // the top line at the least
        {{10, 46, 49}, "L1 above from 50 to 122 at 1 \"3\""},
        {{40, 46, 49}, "L1 below from 50 to 122 at 64 \"3\""},
    };
    for (auto &c : cases) {
        musicscore_clear(x);
        n.clear();
        write(c.bottoms, "t 3 q q q -t");
        EXPECT_EQ(brackets(0), V{c.expected}) << c.bottoms[0];
    }
}

TEST_F(TupletTest, NestedTupletsStackNinePixelsApart)
{
    write({46, 46, 46, 46, 46, 46}, "t 3 1 t 3 1 1 -t 1 t 3 1 1 -t -t");
    EXPECT_EQ(brackets(0), (V{"L1 below from 50 to 212 at 73 \"3\"", "L2 below from 80 to 122 at 64 \"3\"",
                              "L2 below from 170 to 212 at 64 \"3\""}));
    for (size_t i = 1; i < 6; i++)
        EXPECT_EQ(brackets(i), V{}) << i;
}

TEST_F(TupletTest, ThreeLevels)
{
    write({46, 46, 46, 46}, "t 5 1 t 3 1 t two 1 1 -t -t -t");
    EXPECT_EQ(brackets(0), (V{"L1 below from 50 to 152 at 82 \"5\"", "L2 below from 80 to 152 at 73 \"3\"",
                              "L3 below from 110 to 152 at 64 \"two\""}));
}

TEST_F(TupletTest, AOneNoteTupletCoversItsNoteAlone)
{
    write({46, 46, 46}, "q t 3 q -t q");
    EXPECT_EQ(brackets(0), V{});
    EXPECT_EQ(brackets(1), V{"L1 below from 80 to 92 at 64 \"3\""});
    EXPECT_EQ(brackets(2), V{});
}

TEST_F(TupletTest, AnOpenTupletTakesInTheNoteAfterIt)
{
    write({46, 46, 61}, "t 3 q q");
    n[2]->tuplet_depth = 0;
    // the walk stops at the first note outside any tuplet and includes it: its position reaches 61
    EXPECT_EQ(brackets(0), V{"L1 below from 50 to 122 at 70 \"3\""});
}

TEST_F(TupletTest, ATupletOpenAtTheEndOfTheChainCoversItsFirstNote)
{
    write({46, 49, 52}, "t 3 1 t 5 1 1");
    EXPECT_EQ(brackets(0), V{"L1 below from 50 to 62 at 73 \"3\""});
}

TEST_F(TupletTest, NotesOutsideTupletsDrawNoBracket)
{
    write({46, 46}, "1 1");
    EXPECT_EQ(brackets(0), V{});
    t_drawlist_entry *bar = entry(DRAWLIST_BARLINE, 200, 30, 204, 54);
    EXPECT_EQ(musicscore_tuplet_brackets(x, bar, record, nullptr), 0);
}

} // namespace
