// The note dump: six numbers per note or rest in the order they sound, checked against lists worked out by
// hand: pitches per clef and accidental, rests, unpitched notes, ties, tuplets and two staves.
#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;

class DumpTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        out = outlet_new(owner, nullptr);
        probe = host_probe_new();
        host_connect(owner, 0, probe, 0);
    }
    void TearDown() override
    {
        object_free(probe);
        ScoreTest::TearDown();
    }
    // Clears the probe first so only this dump's messages are counted, then runs the dump and
    // turns each captured message into one string, in the order sent; any message whose selector
    // is not "list" fails the test but is still collected.
    V dump()
    {
        host_probe_clear(probe);
        musicscore_dump(x, out);
        V v;
        for (long i = 0; i < host_probe_count(probe); i++) {
            const t_probe_msg *m = host_probe_get(probe, i);
            EXPECT_EQ(m->selector, gensym("list"));
            v.push_back(text_of(m->ac, m->av));
        }
        return v;
    }
    // Moves the pen to the point, truncated to whole pixels, then hands the parsed atoms to a list
    // command. Commands such as rhythm, duration and velocity take effect from that pen position.
    void list(void (*fn)(t_musicscore *, long, t_atom *), double px, double py, const char *atoms)
    {
        musicscore_moveto(x, (long)px, (long)py);
        std::vector<t_atom> av = parse(atoms);
        fn(x, (long)av.size(), av.data());
    }
    t_outlet *out = nullptr;
    void *probe = nullptr;
};

// Neither a score with nothing in it nor one holding only a text entry gives any list.
TEST_F(DumpTest, AnEmptyScoreSendsNothing)
{
    EXPECT_EQ(dump(), V{});
    musicscore_text(x, gensym("no notes"));
    EXPECT_EQ(dump(), V{});
}

// The sixth number is the staff, counted from 1. The other tests show it as 2 for the second staff
// and 5 for a note in the gap below a four-staff system.
TEST_F(DumpTest, OneNoteOnTheTopLine)
{
    note(50, 31, 0);
    EXPECT_EQ(dump(), V{"0 77 100 1302 1 1"});
}

// Worked from the table: three pixels up is one step of the scale (y 40 gives 72, 37 gives 74 in
// the two-staff test, 31 gives 77). Codes 1 and 2 add that many semitones and -1 and -2 take them
// away (y 40 with 2 gives 74, y 43 with -2 gives 69). Codes 10 and -10 put 10 in the fifth field.
TEST_F(DumpTest, AccidentalsRestsAndUnpitchedNotes)
{
    struct {
        double y;
        long code;
        const char *expected;
    } cases[] = {
        {31, 1, "78 100 1302 1 1"},   {31, -1, "76 100 1302 1 1"},  {43, -2, "69 100 1302 1 1"},
        {40, 2, "74 100 1302 1 1"},   {40, 0, "72 100 1302 1 1"},   {55, 0, "64 100 1302 1 1"},
        {19, 0, "84 100 1302 1 1"},   {40, 10, "30 100 1302 10 1"}, {40, -10, "76 100 1302 10 1"},
    };
    for (auto &c : cases) {
        note(50, c.y, c.code);
        EXPECT_EQ(dump(), V{std::string("0 ") + c.expected}) << c.y << " " << c.code;
        // Clearing after each case keeps every dump down to the single note just made.
        musicscore_clear(x);
    }
}

// The first number is the time since the previous start. The second note starts 1302 after the
// first, and the third starts 651 after the second because that is the duration set on it.
TEST_F(DumpTest, DeltasAreTheTimesBetweenStarts)
{
    note(50, 31, 1);
    t_drawlist_entry *second = note(100, 34, 0);
    second->duration = 651;
    note(150, 40, -10);
    EXPECT_EQ(dump(), (V{"0 78 100 1302 1 1", "1302 76 100 651 1 1", "651 76 100 1302 10 1"}));
}

// With staff 0 in the bass clef, the positions that read 77 and 64 in treble read 57 and 43.
TEST_F(DumpTest, BassStavesReadTwentySemitonesLower)
{
    x->clefs[0] = 1;
    note(50, 31, 0);
    note(100, 55, 0);
    EXPECT_EQ(dump(), (V{"0 57 100 1302 1 1", "1302 43 100 1302 1 1"}));
}

TEST_F(DumpTest, AMelodyOnTwoStaves)
{
    setattr(musicscore_numberofstaves, 2);
    x->clefs[1] = 1;
    note(50, 31, 0);    // F5
    note(90, 40, -10);  // rest
    note(130, 34, 0);   // E5
    note(160, 37, 0);   // D5
    note(190, 40, 0);   // C5
    note(230, 49, 0);   // G4, tied below
    note(70, 110, 0);   // A3 on the bass staff
    list(musicscore_rhythm, 50, 29, "q q t 3 1 1 1 -t q = q");
    list(musicscore_duration, 50, 29, "1302 1302 434 434 434 651");
    list(musicscore_duration, 70, 108, "5208");
    list(musicscore_velocity, 130, 32, "80 70");
    // Sorted by start time: the bass note starts with F5 (delta 0, staff 2); the rest follows 1302
    // later; the three 434 durations come next; velocities 80 and 70 land on the first two notes
    // found from x 130.
    EXPECT_EQ(dump(), (V{"0 77 100 1302 1 1", "0 57 100 5208 1 2", "1302 76 100 1302 10 1", "1302 76 80 434 1 1",
                         "434 74 70 434 1 1", "434 72 100 434 1 1", "434 67 100 651 1 1",
                         "651 67 100 1302 1 1"}));
}

// The note on the second staff lies at x 60, between the first staff's notes at 50 and 100, yet it
// starts at 0 alongside the first note. By default the second staff reads y 110 as 77, just as the
// first staff reads 31.
TEST_F(DumpTest, SecondStaffStartsWithTheFirst)
{
    setattr(musicscore_numberofstaves, 2);
    note(50, 31, 0);
    note(100, 31, 0);
    note(60, 79 + 31, 0);
    EXPECT_EQ(dump(), (V{"0 77 100 1302 1 1", "0 77 100 1302 1 2", "1302 77 100 1302 1 1"}));
}

TEST_F(DumpTest, ANoteInTheGapBelowTheLastStaff)
{
    setattr(musicscore_numberofstaves, 4);
    setattr(musicscore_belowsystem, 100);
    // bottom 347: staff index 4 of a four-staff system, read with the last staff's clef (bass)
    head(50, 347);
    EXPECT_EQ(dump(), V{"0 57 100 1302 1 5"});
}

// Runs for each list the probe receives; once the first has arrived it clears the score.
void clear_on_first(void *probe, const t_probe_msg *m, void *arg)
{
    if (host_probe_count(probe) == 1)
        musicscore_clear((t_musicscore *)arg);
}

TEST_F(DumpTest, AReceiverThatClearsTheScoreGetsEveryList)
{
    note(50, 31, 0);
    note(100, 34, 0);
    note(150, 37, 0);
    host_probe_listen(probe, clear_on_first, x);
    // Every list still arrives even though the score was cleared while the first was being
    // received.
    EXPECT_EQ(dump(), (V{"0 77 100 1302 1 1", "1302 76 100 1302 1 1", "1302 74 100 1302 1 1"}));
    // Detaches the listener before the test checks that the clear emptied the list.
    host_probe_listen(probe, nullptr, nullptr);
    EXPECT_EQ(x->list.first, nullptr);
}

} // namespace
