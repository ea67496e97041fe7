// Pitch rules: positions to MIDI pitches per clef, snapping, lines, the rhythm band, the glyph alphabet,
// stem direction and the accidentals that are shown.
#include "musicscore_fixture.h"

namespace {

// Every 3 pixels below the top treble line is one scale step lower. For example, 0 gives 77, 9
// gives 72 and 30 gives 60. Negative offsets climb above the staff, so -42 gives 101. An offset of
// 1 between steps still reads 77.
TEST(MusicscorePitch, PositionsBelowTheTopTrebleLine)
{
    struct {
        long offset, pitch;
    } cases[] = {
        {0, 77}, {3, 76}, {6, 74}, {9, 72},  {12, 71},  {15, 69},  {18, 67},  {21, 65}, {24, 64},
        {30, 60}, {-3, 79}, {-6, 81}, {-21, 89}, {-24, 91}, {42, 53}, {-42, 101}, {1, 77}, {-1, 89},
    };
    for (auto &c : cases)
        EXPECT_EQ(musicscore_position2pitch(c.offset), c.pitch) << c.offset;
}

// Staves 0 and 3 get clef 0 and staves 1 and 2 get clef 1. At the same offset a clef-1 staff reads
// 20 semitones below a clef-0 staff: 0 pixels below the top gives 77 on staff 0 and 57 on staff 1.
TEST_F(ScoreTest, NotePitchFollowsTheClefOfItsStaff)
{
    setattr(musicscore_numberofstaves, 4);
    x->clefs[0] = 0, x->clefs[1] = 1, x->clefs[2] = 1, x->clefs[3] = 0;
    struct {
        long staff;
        double below_top; // pixels below the staff's top line
        long pitch;
    } cases[] = {
        {0, 0, 77},  {0, 24, 64}, {0, 30, 60}, {0, -6, 81}, // treble: F5, E4, middle C, A5
        {1, 0, 57},  {1, 24, 43}, {1, -6, 60}, {1, 12, 50}, // bass: A3, G2, middle C, D3
        {2, 0, 57},  {3, 12, 71},
    };
    for (auto &c : cases) {
        // The head is placed at x 50, and its y is the fixture's top line for this staff in the
        // first system plus the case's offset.
        t_drawlist_entry *e = head(50, topline(0, c.staff) + c.below_top);
        EXPECT_EQ(musicscore_notepitch(x, e), c.pitch) << c.staff << " " << c.below_top;
    }
}

TEST_F(ScoreTest, ANoteInTheGapBelowASystemReadsTheLastStaffsClef)
{
    setattr(musicscore_numberofstaves, 4);
    setattr(musicscore_belowsystem, 255);
    // staff index 4 and 5 lie in the gap (the system is 4 * 79 + 255 = 571 tall); the last clef is bass
    EXPECT_EQ(musicscore_notepitch(x, head(50, 4 * 79 + 31)), 57);
    // A head one staff unit further down, at another x, reads the same 57.
    EXPECT_EQ(musicscore_notepitch(x, head(90, 5 * 79 + 31)), 57);
}

// The expected snaps sit on a 3-pixel grid counted from each 79-pixel staff unit. That grid holds
// 7, 40 and 43 in the first unit. In later units it holds 98 (79 + 19) and 162 (158 + 4). So 41
// and 42 fall to 40, and 100 moves to 98.
TEST_F(ScoreTest, FindnoteSnapsTheAnchorToThreePixelSteps)
{
    struct {
        double anchor;
        long snapped;
    } cases[] = {{40, 40}, {41, 40}, {42, 40}, {43, 43}, {100, 98}, {5, 7}, {8, 7}, {160, 162}};
    for (auto &c : cases) {
        t_drawlist_entry *e = head(50, c.anchor);
        EXPECT_EQ(musicscore_findnote(x, e), c.snapped) << c.anchor;
    }
    // A null engine and a null entry give different results, 0 and -1, so a caller can tell them
    // apart.
    EXPECT_EQ(musicscore_findnote(nullptr, x->list.first), 0);
    EXPECT_EQ(musicscore_findnote(x, nullptr), -1);
}

// The entry's bottom edge decides whether it sits on a line. Lines fall at 25, 31, 37, and 55 and
// 61. 34 and 58 lie between lines. The same holds one 79-pixel unit lower, so 110 is on a line and
// 119 is not.
TEST_F(ScoreTest, LinesAreSixPixelsApartFromTheRhythmBand)
{
    struct {
        double bottom;
        long online;
    } cases[] = {{31, 1}, {34, 0}, {25, 1}, {37, 1}, {55, 1}, {58, 0}, {61, 1}, {79 + 31, 1}, {79 + 40, 0}};
    for (auto &c : cases) {
        t_drawlist_entry *e = head(50, 0);
        e->bottom = c.bottom;
        EXPECT_EQ(musicscore_isonstaffline(x, e), c.online) << c.bottom;
        // a question: the note keeps its anchor, and so its staff and its place in the chain
        EXPECT_EQ(e->anchor_y, 0);
    }
    // Without an engine nothing counts as on a line.
    EXPECT_EQ(musicscore_isonstaffline(nullptr, x->list.first), 0);
}

// The answer is 1 inside a rhythm band, 0 elsewhere in a staff unit and -1 in the gap below a
// system. With no gap, rows 2 to 8 of each 79-pixel unit form the band. So 81 to 87 are band, and
// 1 plus a scroll of 80 reads as 81. With a 10-pixel gap the one-staff system is 89 tall, so 80 to
// 88 are gap and 89 is the next band.
TEST_F(ScoreTest, RhythmBandAndSystemGaps)
{
    struct {
        long belowsystem;
        double y, scroll;
        long answer;
    } cases[] = {
        {0, 2, 0, 1},   {0, 8, 0, 1},   {0, 9, 0, 0},    {0, 50, 0, 0},  {0, 81, 0, 1},  {0, 1, 80, 1},
        {0, 87, 0, 1},  {0, 88, 0, 0},  {10, 80, 0, -1}, {10, 88, 0, -1}, {10, 89, 0, 1}, {10, 5, 70, 0},
        {200, 179, 0, -1}, // a gap taller than a staff unit is still a gap
    };
    for (auto &c : cases) {
        x->belowsystem = c.belowsystem;
        EXPECT_EQ(musicscore_isinrhythmspace(x, 10, c.y, c.scroll), c.answer) << c.y << "+" << c.scroll;
    }
    // A null engine answers 0.
    EXPECT_EQ(musicscore_isinrhythmspace(nullptr, 10, 2, 0), 0);
}

// Converting a note to a rest keeps the accidental byte in text[0]. It always sets the kind to
// rest, even for a glyph such as 'v' that has no rest of its own. For one head the beam count
// picks the rest: 1, 2 and 3 give different rests, while 0 and 4 leave the glyph as it is.
TEST_F(ScoreTest, NotesAndRestsTurnIntoEachOther)
{
    struct {
        unsigned char glyph;
        short beams;
        unsigned char rest;
    } to_rest[] = {
        {'w', 0, 0xB7}, {'W', 0, 0xB7}, {'h', 0, 0xEE}, {'H', 0, 0xEE}, {'q', 0, 0xCE}, {'Q', 0, 0xCE},
        {'e', 0, 0xE4}, {'E', 0, 0xE4}, {'x', 0, 0xC5}, {'X', 0, 0xC5}, {0xAD, 0, '/'}, {0xCF, 1, 0xE4},
        {0xCF, 2, 0xC5}, {0xCF, 3, 0xA8}, {0xCF, 4, 0xCF}, {0xCF, 0, 0xCF}, {'v', 0, 'v'},
    };
    for (auto &c : to_rest) {
        t_drawlist_entry *e = head(50, 40, 'n', c.glyph);
        e->beams = c.beams;
        musicscore_note2rest(e);
        EXPECT_EQ((unsigned char)e->text[1], c.rest) << (int)c.glyph;
        EXPECT_EQ(e->text[0], 'n');
        EXPECT_EQ(e->kind, DRAWLIST_REST);
    }
    // The way back is not the exact inverse. Some rests return as the upper-case note. A known
    // rest with any beams returns as the beamed head. An unknown rest such as 'z' stays unchanged
    // even with beams set.
    struct {
        unsigned char rest;
        short beams;
        unsigned char glyph;
    } to_note[] = {
        {0xB7, 0, 'w'}, {0xEE, 0, 'H'}, {0xCE, 0, 'Q'}, {0xE4, 0, 'E'}, {0xC5, 0, 'X'}, {'/', 0, 0xAD},
        {0xA8, 0, 0xCF}, {0xC5, 2, 0xCF}, {'/', 1, 0xCF}, {0xB7, 3, 0xCF}, {'z', 2, 'z'},
    };
    for (auto &c : to_note) {
        t_drawlist_entry *e = head(50, 40, ' ', c.rest);
        e->kind = DRAWLIST_REST;
        e->beams = c.beams;
        musicscore_rest2note(e);
        EXPECT_EQ((unsigned char)e->text[1], c.glyph) << (int)c.rest;
        EXPECT_EQ(e->kind, DRAWLIST_NOTE);
    }
}

// With two beams the beamed head survives a trip to a rest and back, because the beam count is
// still on the entry when the rest is turned back.
TEST_F(ScoreTest, ABeamedHeadKeepsItsFormThroughARest)
{
    t_drawlist_entry *e = head(50, 40, 'n', 0xCF);
    e->beams = 2;
    musicscore_note2rest(e);
    EXPECT_EQ((unsigned char)e->text[1], 0xC5);
    musicscore_rest2note(e);
    EXPECT_EQ((unsigned char)e->text[1], 0xCF);
}

// The strings pair up by index. Each pitched glyph becomes the unpitched glyph at the same
// position, and the reverse call restores it.
TEST_F(ScoreTest, PitchedAndUnpitchedGlyphs)
{
    const char *pitched = "whqexWHQEX\xAD\xCF";
    const char *unpitched = "virdyVIRDY\xAE\xD0";
    for (size_t i = 0; i < strlen(pitched); i++) {
        t_drawlist_entry *e = head(50, 40, 'n', (unsigned char)pitched[i]);
        musicscore_pitched2unpitched(e);
        EXPECT_EQ(e->text[1], unpitched[i]) << i;
        musicscore_unpitched2pitched(e);
        EXPECT_EQ(e->text[1], pitched[i]) << i;
    }
    // Glyphs that are in neither string pass through both calls unchanged.
    for (unsigned char other : {(unsigned char)'/', (unsigned char)0xCE, (unsigned char)'4'}) {
        t_drawlist_entry *e = head(50, 40, 'n', other);
        musicscore_pitched2unpitched(e);
        EXPECT_EQ((unsigned char)e->text[1], other);
        musicscore_unpitched2pitched(e);
        EXPECT_EQ((unsigned char)e->text[1], other);
    }
}

// The middle line is 12 pixels below the top. Heads above it, such as 'h' at 11, take the
// upper-case glyph. Heads on it or below take lower case, so 'Q' at 12 becomes 'q'. Whole notes
// always end in 'w'. Glyphs that have no case pair are left alone.
TEST_F(ScoreTest, StemsPointAwayFromTheMiddleLine)
{
    struct {
        unsigned char glyph;
        double below_top;
        unsigned char after;
    } cases[] = {
        {'q', 0, 'Q'},   {'q', 9, 'Q'},   {'q', 12, 'q'},  {'Q', 24, 'q'}, {'Q', 12, 'q'},   {'Q', 6, 'Q'},
        {'e', -6, 'E'},  {'X', 30, 'x'},  {'i', 3, 'I'},   {'R', 18, 'r'}, {'w', 0, 'w'},    {'W', 24, 'w'},
        {'v', 0, 'v'},   {'4', 24, '4'},  {'4', 0, '4'},   {0xAD, 0, 0xAD}, {0xCF, 24, 0xCF}, {'h', 11, 'H'},
    };
    for (auto &c : cases) {
        t_drawlist_entry *e = head(50, topline() + c.below_top, 'n', c.glyph);
        musicscore_checkforflip(x, e);
        EXPECT_EQ((unsigned char)e->text[1], c.after) << c.glyph << " " << c.below_top;
    }
}

// key counts sharps when positive and flats when negative. acc is the accidental byte of the head.
// shown is the expected answer, where 1 means the accidental must be drawn.
struct KeyCase {
    long key;
    double below_top;
    char acc;
    long shown;
};

// Key 2 holds F and C sharp, so a sharp there is hidden while a natural or a sharp on G is shown.
// Key -3 flats B, E and A, and a flat on D is shown.
TEST_F(ScoreTest, TheKeySignatureDecidesWhenNothingElseDoes)
{
    // below the top line: 0 F, 9 C, 12 B, 3 E, 15 A, 6 D, 18 G
    KeyCase cases[] = {
        {2, 0, '#', 0},  {2, 0, 'n', 1},  {2, 12, 'n', 0}, {2, 12, 'b', 1},  {2, 9, '#', 0}, {2, 18, '#', 1},
        {-3, 12, 'b', 0}, {-3, 3, 'b', 0}, {-3, 15, 'b', 0}, {-3, 15, 'n', 1}, {-3, 6, 'b', 1}, {-3, 6, 'n', 0},
        {0, 0, 'n', 0},  {0, 0, '#', 1},  {0, 0, ' ', 1},  {7, 12, '#', 0},  {-7, 0, 'b', 0}, {1, 9, '#', 1},
    };
    for (auto &c : cases) {
        x->key_signature = (short)c.key;
        t_drawlist_entry *e = head(50, topline() + c.below_top, c.acc);
        EXPECT_EQ(musicscore_checkforaccidental(x, e, musicscore_notepitch(x, e)), c.shown)
            << c.key << " " << c.below_top << " " << c.acc;
        // Clearing between cases keeps earlier heads from counting as accidentals earlier in the
        // same measure.
        musicscore_clear(x);
    }
}

// Each case builds marks left of a head at x 100 on the top line. The call gets pitch 77 directly.
// An earlier matching accidental in the measure hides this one, and a differing one forces it. In
// the measure before, the last accidental on the line counts, so a natural shows after a sharp
// there. A natural already given later in the current measure hides it again.
TEST_F(ScoreTest, AccidentalsEarlierInTheMeasureAndTheMeasureBefore)
{
    struct Mark {
        char what; // '|' barline, else a note with this accidental on the top line ('g': a G sharp)
        double left;
    };
    struct {
        std::vector<Mark> before;
        char acc;
        long shown;
    } cases[] = {
        {{{'#', 50}}, '#', 0},
        {{{'#', 50}}, 'n', 1},
        {{{'g', 50}}, 'n', 0},
        // one barline only: the measure before is not looked at, the key decides
        {{{'#', 50}, {'|', 70}}, 'n', 0},
        {{{'|', 20}, {'#', 50}, {'|', 70}}, 'n', 1},
        {{{'|', 20}, {'#', 50}, {'|', 70}}, '#', 1},
        {{{'|', 20}, {'n', 30}, {'#', 50}, {'|', 70}}, 'n', 1},
        {{{'|', 20}, {'#', 50}, {'|', 70}, {'n', 80}}, 'n', 0},
    };
    for (auto &c : cases) {
        for (const Mark &m : c.before) {
            if (m.what == '|')
                entry(DRAWLIST_BARLINE, m.left, topline() - 1, m.left + 4, topline() + 24);
            else if (m.what == 'g')
                head(m.left, topline() + 18, '#');
            else
                head(m.left, topline(), m.what);
        }
        t_drawlist_entry *e = head(100, topline(), c.acc);
        EXPECT_EQ(musicscore_checkforaccidental(x, e, 77), c.shown) << c.before.size() << c.acc;
        musicscore_clear(x);
    }
}

// Staff 0 gets a sharp at x 50. A natural at x 80 on staff 1 is judged only by key 0 and stays
// hidden. A natural at x 90 on staff 0 follows that sharp and must show.
TEST_F(ScoreTest, ANoteOnAnotherStaffIsNotInTheSamePlace)
{
    setattr(musicscore_numberofstaves, 2);
    head(50, topline(0, 0), '#');
    t_drawlist_entry *e = head(80, topline(0, 1), 'n');
    EXPECT_EQ(musicscore_checkforaccidental(x, e, 77), 0);
    t_drawlist_entry *f = head(90, topline(0, 0), 'n');
    EXPECT_EQ(musicscore_checkforaccidental(x, f, 77), 1);
}

} // namespace
