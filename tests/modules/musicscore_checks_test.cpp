// Colour and evaluation colouring, the bar-line check with and without a measure length, added systems and
// the final bar line.
#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;

// Test fixture for the bar-line checks. It keeps the notes and bar lines it makes, in order of
// creation, so a test can address the n-th note or the n-th bar line directly.
class CheckTest : public ScoreTest {
protected:
    // Notes of the given durations on staff 0, 30 pixels apart from x 50, with a bar line after every note
    // whose index is listed.
    void measures(std::vector<double> durations, std::vector<size_t> bars_after)
    {
        // Each note stands 30 pixels to the right of the one before it. For durations {a, b, c}
        // the notes stand at x 50, 80 and 110.
        double px = 50;
        for (size_t i = 0; i < durations.size(); i++) {
            t_drawlist_entry *e = head(px, 40);
            e->duration = durations[i];
            notes.push_back(e);
            px += 30;
            for (size_t b : bars_after)
                if (b == i) {
                    // px has already moved to the next note, so the bar line spans x px-10 to
                    // px-6, between the two notes. With bars_after {0} it spans 70 to 74, y 30 to
                    // 54.
                    bars.push_back(entry(DRAWLIST_BARLINE, px - 10, 30, px - 6, 54));
                    // The break makes a duplicated index in bars_after still add only one bar
                    // line.
                    break;
                }
        }
    }
    // Cases that call musicscore_clear must also clear both vectors, or the indices would point at
    // entries from the previous score.
    std::vector<t_drawlist_entry *> notes, bars;
};

// The pen at (55, 38) lies on the note at (50, 40), so only that entry takes colour 3 and the
// engine keeps 1. The pen at (200, 38) lies on nothing, so 3 becomes the engine's colour and the
// note made later carries it.
TEST_F(CheckTest, ColourGoesToTheEntryAtThePenOrToLaterEntries)
{
    t_drawlist_entry *e = head(50, 40);
    musicscore_moveto(x, 55, 38);
    // Resetting dirty and the refresh count shows that the colour change marks the engine dirty
    // rather than refreshing the box at once.
    x->dirty = 0;
    host.refreshes = 0;
    musicscore_color(x, 3);
    // the box repaints at its next redraw
    EXPECT_EQ(host.refreshes, 0);
    EXPECT_EQ(e->colour, 3);
    EXPECT_EQ(x->colour, 1);
    EXPECT_EQ(x->dirty, 1);
    musicscore_moveto(x, 200, 38);
    musicscore_color(x, 3);
    EXPECT_EQ(x->colour, 3);
    EXPECT_EQ(note(250, 40)->colour, 3);
}

// Each case pairs an evaluation result with the colour expected on the note under the pen and on
// every later note. Earlier notes keep 9, and the bar line keeps 1 in every case.
TEST_F(CheckTest, EvaluationColoursFromTheNoteAtThePenOn)
{
    measures({1302, 1302, 1302, 1302, 1302}, {1});
    struct {
        long result;
        short colour;
    } cases[] = {{1, 5}, {0, 33}, {-1, 1}, {7, 0}};
    for (auto &c : cases) {
        // Every note is reset to 9 so that colours left by the previous case can't pass for a
        // match.
        for (t_drawlist_entry *n : notes)
            n->colour = 9;
        // x 115 falls within the third note, which stands at x 110.
        musicscore_moveto(x, 115, 38); // the third note
        musicscore_evaluation(x, c.result);
        std::vector<short> got;
        for (t_drawlist_entry *n : notes)
            got.push_back(n->colour);
        EXPECT_EQ(got, (std::vector<short>{9, 9, c.colour, c.colour, c.colour})) << c.result;
        EXPECT_EQ(bars[0]->colour, 1);
    }
}

// The bar line after note 0 spans x 70 to 74, so the pen at 72 lies on it and colouring starts at
// note 1. The later evaluation with the pen at x 300 changes nothing and leaves the 33s from the
// first evaluation in place.
TEST_F(CheckTest, EvaluationFromABarlineStartsAtTheNextNote)
{
    measures({1302, 1302, 1302}, {0});
    musicscore_moveto(x, 72, 40); // the bar line between the first and the second note
    musicscore_evaluation(x, 0);
    EXPECT_EQ(notes[0]->colour, 1);
    EXPECT_EQ(notes[1]->colour, 33);
    EXPECT_EQ(notes[2]->colour, 33);
    EXPECT_EQ(bars[0]->colour, 1);
    // nothing at the pen: nothing is coloured
    musicscore_moveto(x, 300, 40);
    musicscore_evaluation(x, 1);
    EXPECT_EQ(notes[0]->colour, 1);
    EXPECT_EQ(notes[2]->colour, 33);
}

// There are four bar lines. With no pickup, counts up to 4 pass and 5 fails. With a pickup of 651,
// 4 fails and 3 passes, so the first bar line then closes the pickup. A count of 0 passes on this
// score but fails once the score is cleared.
TEST_F(CheckTest, BarlinesAreCounted)
{
    measures({1302, 1302, 1302, 1302, 1302}, {0, 1, 2, 3});
    struct {
        long pickup, count, answer;
    } cases[] = {{0, 4, 1}, {0, 3, 1}, {0, 5, 0}, {0, 0, 1}, {651, 4, 0}, {651, 3, 1}};
    for (auto &c : cases) {
        x->pickup = c.pickup;
        EXPECT_EQ(musicscore_checkbarlines(x, 0, c.count), c.answer) << c.pickup << " " << c.count;
    }
    musicscore_clear(x);
    EXPECT_EQ(musicscore_checkbarlines(x, 0, 0), 0);
}

// The bar line after the last note closes measure 2, so two measures pass and a third is not
// found.
TEST_F(CheckTest, ABarlineAtTheEndOfTheScoreEndsTheLastMeasure)
{
    measures({1302, 1302}, {0, 1});
    EXPECT_EQ(musicscore_checkbarlines(x, 0, 2), 1);
    EXPECT_EQ(musicscore_checkbarlines(x, 0, 3), 0);
}

// The bar line at x 20 comes before the first note and stands first in the chain. Only the bar
// line after note 0 counts: one measure passes, two fail.
TEST_F(CheckTest, ALeadingBarlineEndsNoMeasure)
{
    entry(DRAWLIST_BARLINE, 20, 30, 24, 54);
    measures({1302, 1302}, {0});
    EXPECT_EQ(x->list.first->kind, DRAWLIST_BARLINE);
    EXPECT_EQ(musicscore_checkbarlines(x, 0, 1), 1);
    EXPECT_EQ(musicscore_checkbarlines(x, 0, 2), 0);
}

// The cases give durations, bar positions, pickup, measure length, count and the expected answer.
// In the first case, four 1302s make 5208 and two 2604s make 5208, so both measures are full. A
// length of 0 checks only the count.
TEST_F(CheckTest, MeasuresMustBeFullWhenALengthIsGiven)
{
    struct {
        std::vector<double> durations;
        std::vector<size_t> bars;
        long pickup, length, count, answer;
    } cases[] = {
        {{1302, 1302, 1302, 1302, 2604, 2604}, {3, 5}, 0, 5208, 2, 1},
        {{1302, 1302, 1302, 2604, 2604}, {2, 4}, 0, 5208, 2, 0},      // three quarters in 4/4
        {{1302, 1302, 1302, 1302, 2604, 1302}, {3, 5}, 0, 5208, 2, 0}, // the second measure is short
        {{1302, 1302, 1302, 1302, 1302}, {0, 4}, 1302, 5208, 1, 1},    // a quarter pickup
        {{1302, 1302, 1302, 1302, 1302}, {1, 4}, 1302, 5208, 1, 0},
        {{1302, 1302, 1302, 1302}, {3}, 0, 3906, 1, 0},
        {{1302, 1302, 1302, 1302}, {3}, 0, 0, 1, 1},                   // no length: only the count
    };
    for (auto &c : cases) {
        // The engine and the fixture's vectors are cleared together so that measures() starts
        // every case from an empty score.
        musicscore_clear(x);
        notes.clear();
        bars.clear();
        measures(c.durations, c.bars);
        x->pickup = c.pickup;
        // The message shows the note count and the length, to tell which case failed.
        EXPECT_EQ(musicscore_checkbarlines(x, c.length, c.count), c.answer) << c.durations.size() << c.length;
    }
}

// Three 1302s plus 1953 make 5859, more than 5208, so the measure fails. Once the last note is
// tied, its duration is not measured and the check passes.
TEST_F(CheckTest, ANoteTiedOverTheBarlineIsNotMeasured)
{
    measures({1302, 1302, 1302, 1953}, {3});
    EXPECT_EQ(musicscore_checkbarlines(x, 5208, 1), 0);
    notes[3]->tie = 1;
    EXPECT_EQ(musicscore_checkbarlines(x, 5208, 1), 1);
}

// A negative count gives 0 and one error line, even though a measure exists.
TEST_F(CheckTest, ANegativeCountIsRefused)
{
    measures({1302}, {0});
    EXPECT_EQ(musicscore_checkbarlines(x, 0, -1), 0);
    EXPECT_EQ(console_lines(), V{"error test.scoreowner: checkbarlines: the number of measures can't be negative"});
}

// Systems are 79 pixels tall here, so y 2 * 79 + 40 lies in system 2. Two empty systems are kept
// after it, which gives 5 systems and a surface 5 * 79 tall. A note in system 253 would call for
// 256 systems, so the number is held at 255 with an error.
TEST_F(CheckTest, TwoEmptySystemsStayBelowTheLastUsedOne)
{
    musicscore_checktoaddsystems(x);
    EXPECT_EQ(x->numsystems, 1);
    head(50, 2 * 79 + 40); // system 2
    musicscore_checktoaddsystems(x);
    EXPECT_EQ(x->numsystems, 5);
    EXPECT_EQ(host.surface_h, 5 * 79);
    setattr(musicscore_numberofsystems, 6);
    musicscore_checktoaddsystems(x);
    EXPECT_EQ(x->numsystems, 6);
    head(60, 253 * 79 + 40);
    musicscore_checktoaddsystems(x);
    EXPECT_EQ(x->numsystems, 255);
    EXPECT_EQ(console_lines(),
              V{"error test.scoreowner: number of systems can't be more then 255 ! Using 255 instead."});
}

// The systems attribute is set to 4, but the check leaves 2, one past system 1, where the last
// entries stand. Only the last bar line, later, gets value2 1. Turning final_barline off clears
// that mark again.
TEST_F(CheckTest, OnlyTheLastBarlineIsFinal)
{
    setattr(musicscore_numberofsystems, 4);
    measures({1302, 1302, 1302}, {0, 1});
    t_drawlist_entry *later = entry(DRAWLIST_BARLINE, 80, 79 + 30, 84, 79 + 54);
    head(100, 79 + 40);
    x->final_barline = 1;
    host.refreshes = 0;
    musicscore_checkfinalbarline(x);
    EXPECT_EQ(x->numsystems, 2);
    EXPECT_EQ(bars[0]->value2, 0);
    EXPECT_EQ(bars[1]->value2, 0);
    EXPECT_EQ(later->value2, 1);
    EXPECT_GE(host.refreshes, 1);
    x->final_barline = 0;
    musicscore_checkfinalbarline(x);
    EXPECT_EQ(later->value2, 0);
    EXPECT_EQ(x->numsystems, 2);
}

} // namespace
