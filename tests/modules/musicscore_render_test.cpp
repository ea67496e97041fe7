// The entry renderer: stored codes mapped to the music font, and each kind of entry drawn where its rules put
// it. Positions are worked out from the staff geometry of the default layout (rhythm band 7, space above 24:
// the top line of the first staff at y 31, lines 6 pixels apart, the middle line at 43, the bottom line at 55)
// and from glyph widths the host measures. Entries are drawn on a white offscreen without staves.
#include <cstring>
#include <vector>

#include "musicscore_draw_fixture.h"

namespace {

const double TOP = 31, MIDDLE = 43, BOTTOM = 55;

class RenderTest : public DrawTest {
protected:
    // No entries, and a white offscreen.
    void start_over()
    {
        musicscore_clear(x);
        t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_rectangle(g, 0, 0, WIDTH, HEIGHT);
        jgraphics_fill(g);
    }
    // A rhythm list applied from the first note of the score on.
    void rhythm(const std::string &list)
    {
        t_drawlist_entry *first = musicscore_findnextentryPtr(x, nullptr);
        musicscore_moveto(x, (long)first->left + 2, (long)first->bottom - 2);
        std::vector<t_atom> av = parse(list);
        musicscore_rhythm(x, (long)av.size(), av.data());
    }
    std::vector<t_drawlist_entry *> notes() const
    {
        std::vector<t_drawlist_entry *> v;
        for (t_drawlist_entry *e = musicscore_findnextentryPtr(x, nullptr); e; e = musicscore_findnextentryPtr(x, e))
            v.push_back(e);
        return v;
    }
    void draw_all(const std::string &picture)
    {
        musicscore_paintall(x);
        keep_picture(surface(), picture);
    }
    // Stem x of a beamed note: on the right of the head for stems up, on its left for stems down.
    double stem_up(const t_drawlist_entry *e) const { return e->left + width("n>") - 2; }
    double stem_down(const t_drawlist_entry *e) const { return e->left + width("n") - 1; }
};

TEST_F(RenderTest, StoredCodesReachTheFontAsTheirCharacters)
{
    const struct {
        const char *stored;
        const char *drawn;
    } cases[] = {
        {"\xA8", "("}, {"\xAD", "-"}, {"\xAE", ","}, {"\xB7", ":"}, {"\xBA", "N"}, {"\xC5", ";"},
        {"\xCE", "<"}, {"\xCF", ">"}, {"\xD0", "B"}, {"\xDC", "O"}, {"\xE4", "A"}, {"\xEE", "@"},
        // codes outside the table stay as they are; bytes above 127 are Mac Roman characters
        {"q", "q"},    {"#Q", "#Q"},  {"n\xCF", "n>"}, {"\xC6", "\xE2\x88\x86"},
    };
    for (const auto &c : cases) {
        double w, h, ew, eh;
        musicscore_jfont_musictext_measure(x->music_font, c.stored, &w, &h);
        jfont_text_measure(x->music_font, c.drawn, &ew, &eh);
        EXPECT_GT(w, 0) << c.drawn;
        EXPECT_EQ(w, ew) << c.drawn;
        EXPECT_EQ(h, eh) << c.drawn;

        RefPicture mapped(60, 60, x->music_font), plain(60, 60, x->music_font);
        jgraphics_move_to(mapped.g, 20, 30);
        musicscore_show_musictext(mapped.g, c.stored);
        plain.text(20, 30, c.drawn);
        std::string first;
        EXPECT_EQ(differing(mapped.surface, plain.surface, 0, &first), 0) << c.drawn << " " << first;
    }
}

TEST_F(RenderTest, NewEntriesAreDrawnAtOnceUnlessTheScoreWaitsForItsRepaint)
{
    // a new score waits for its first paint: a note made now is left to it
    ASSERT_EQ(x->dirty, 1);
    t_drawlist_entry *waiting = note(100, TOP + 18);
    EXPECT_TRUE(blank(waiting->left + width("n") + 3, TOP + 18));
    x->dirty = 0;
    t_drawlist_entry *now = note(200, TOP + 18);
    EXPECT_TRUE(ink(now->left + width("n") + 3, TOP + 18));
    EXPECT_TRUE(blank(waiting->left + width("n") + 3, TOP + 18));
}

TEST_F(RenderTest, UnbeamedNoteIsItsGlyphAlone)
{
    t_drawlist_entry *e = note(100, TOP + 18);
    e->text[1] = 'q';
    draw_all("render-quarter");
    RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
    // a natural in C major is not shown: the blank keeps the head's place
    ref.text(e->left, TOP + 18, " q");
    EXPECT_EQ(compare_with(ref), "");
}

TEST_F(RenderTest, EveryGlyphStemUpAndDownAndEveryRest)
{
    const struct {
        long kind;
        double position;
        unsigned char stored;
        const char *drawn; // after the accidental column (a natural in C major shows none)
    } cases[] = {
        // below the middle line stems go up (lower-case letters), above it down (upper-case)
        {DRAWLIST_NOTE, TOP + 18, 'w', "w"}, {DRAWLIST_NOTE, TOP + 18, 'h', "h"}, {DRAWLIST_NOTE, TOP + 18, 'q', "q"},
        {DRAWLIST_NOTE, TOP + 18, 'e', "e"}, {DRAWLIST_NOTE, TOP + 18, 'x', "x"}, {DRAWLIST_NOTE, TOP + 18, 'Q', "q"},
        {DRAWLIST_NOTE, TOP + 18, 'X', "x"}, {DRAWLIST_NOTE, TOP + 6, 'h', "H"},  {DRAWLIST_NOTE, TOP + 6, 'q', "Q"},
        {DRAWLIST_NOTE, TOP + 6, 'e', "E"},  {DRAWLIST_NOTE, TOP + 6, 'x', "X"},  {DRAWLIST_NOTE, TOP + 6, 'w', "w"},
        {DRAWLIST_NOTE, TOP + 6, 'E', "E"},
        // unpitched notes, heads without rhythm
        {DRAWLIST_NOTE, MIDDLE, 'i', "i"},   {DRAWLIST_NOTE, MIDDLE, 'r', "r"},   {DRAWLIST_NOTE, MIDDLE, 'd', "d"},
        {DRAWLIST_NOTE, MIDDLE, 'y', "y"},   {DRAWLIST_NOTE, TOP + 3, 'r', "R"},  {DRAWLIST_NOTE, TOP + 18, 0xAD, "-"},
        {DRAWLIST_NOTE, MIDDLE, 0xAE, ","},  {DRAWLIST_NOTE, MIDDLE, 0xC6, "\xE2\x88\x86"},
        // rests hang on their own line, whatever their height
        {DRAWLIST_REST, TOP + 11, 0xB7, ":"}, {DRAWLIST_REST, TOP + 11, 0xEE, "@"}, {DRAWLIST_REST, TOP + 11, 0xCE, "<"},
        {DRAWLIST_REST, TOP + 11, 0xE4, "A"}, {DRAWLIST_REST, TOP + 11, 0xC5, ";"}, {DRAWLIST_REST, TOP + 11, 0xA8, "("},
        {DRAWLIST_REST, TOP + 11, '/', "/"},
    };
    for (const auto &c : cases) {
        start_over();
        t_drawlist_entry *e = note(100, c.position, c.kind == DRAWLIST_REST ? MUSICSCORE_REST : MUSICSCORE_NATURAL);
        e->text[1] = (char)c.stored;
        e->bottom = c.position;
        musicscore_paintall(x);
        RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
        ref.text(e->left, c.position, (std::string(" ") + c.drawn).c_str());
        EXPECT_EQ(compare_with(ref), "") << c.drawn << " at " << c.position;
    }
}

TEST_F(RenderTest, AccidentalsShownByKeyAndCode)
{
    const struct {
        short key;
        long code;
        const char *shown;
    } cases[] = {
        {0, MUSICSCORE_FLAT, "bq"},  {-1, MUSICSCORE_FLAT, " q"},  {0, MUSICSCORE_NATURAL, " q"},
        {-1, MUSICSCORE_NATURAL, "nq"}, {2, MUSICSCORE_SHARP, "#q"}, {0, MUSICSCORE_DOUBLESHARP, "Oq"},
    };
    for (const auto &c : cases) {
        start_over();
        x->key_signature = c.key;
        // B4, the middle line: flat in one flat, natural with two sharps
        t_drawlist_entry *e = note(100, MIDDLE, c.code);
        e->text[1] = 'q';
        musicscore_paintall(x);
        RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
        ref.text(e->left, MIDDLE, c.shown);
        EXPECT_EQ(compare_with(ref), "") << c.key << " " << c.code;
    }
}

TEST_F(RenderTest, EighthsOfOneGroupShareOneBeam)
{
    // G4, F4, E4: all below the middle line, so the stems go up
    note(100, TOP + 18);
    note(140, TOP + 21);
    note(180, TOP + 24);
    rhythm("1 1 1");
    draw_all("render-eighths");
    std::vector<t_drawlist_entry *> v = notes();
    ASSERT_EQ(v.size(), 3u);
    // highest note at 49: the beam, 3 pixels thick, is centred 26 pixels above it
    const double beam = TOP + 18 - 26;
    for (double mid : {(stem_up(v[0]) + stem_up(v[1])) / 2, (stem_up(v[1]) + stem_up(v[2])) / 2}) {
        EXPECT_LT(grey(mid, beam - 1), 0.2) << mid;
        EXPECT_LT(grey(mid, beam), 0.2) << mid;
        EXPECT_TRUE(blank(mid, beam - 4)) << mid;
        EXPECT_TRUE(blank(mid, beam + 3)) << mid;
    }
    // every stem reaches the beam
    for (t_drawlist_entry *e : v)
        EXPECT_TRUE(ink(stem_up(e), (e->bottom + beam) / 2));
    EXPECT_TRUE(blank(stem_up(v[0]) - 12, beam));
}

TEST_F(RenderTest, GroupAboveTheMiddleLineHasStemsDown)
{
    // F5, E5, D5
    note(100, TOP);
    note(140, TOP + 3);
    note(180, TOP + 6);
    rhythm("1 1 1");
    draw_all("render-eighths-down");
    std::vector<t_drawlist_entry *> v = notes();
    // lowest note at 37: the beam lies 14 + 4 pixels below it
    const double beam = TOP + 6 + 18;
    const double mid = (stem_down(v[0]) + stem_down(v[1])) / 2;
    EXPECT_LT(grey(mid, beam - 1), 0.2);
    EXPECT_LT(grey(mid, beam), 0.2);
    EXPECT_TRUE(blank(mid, beam + 3));
    EXPECT_TRUE(blank(mid, beam - 4));
    EXPECT_TRUE(ink(stem_down(v[0]), beam - 6));
}

TEST_F(RenderTest, SecondBeamAfterASubBeamBreakIsStubs)
{
    note(100, TOP + 18);
    note(140, TOP + 21);
    rhythm("2 | 2");
    draw_all("render-subbeam-break");
    std::vector<t_drawlist_entry *> v = notes();
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[1]->subbeam_break, 1);
    // two beams in the group: the outer one 22 + 8 pixels above the highest note, the inner 4 lower
    const double outer = TOP + 18 - 30, inner = outer + 4;
    const double mid = (stem_up(v[0]) + stem_up(v[1])) / 2;
    EXPECT_TRUE(ink(mid, outer));
    EXPECT_TRUE(blank(mid, inner));
    // the second note's stub reaches 6 pixels left of its stem
    EXPECT_TRUE(ink(stem_up(v[1]) - 3, inner));
    EXPECT_TRUE(blank(stem_up(v[1]) - 9, inner));
    // the first note's stub runs obliquely to the left, from 6 pixels below the inner level at the stem
    EXPECT_TRUE(ink(stem_up(v[0]) - 3, inner + 3));
    EXPECT_TRUE(blank(stem_up(v[0]) + 3, inner));
}

TEST_F(RenderTest, DottedEighthAndSixteenth)
{
    note(100, TOP + 18);
    note(140, TOP + 21);
    rhythm("1 . 2");
    draw_all("render-dotted-eighth");
    std::vector<t_drawlist_entry *> v = notes();
    ASSERT_EQ(v[0]->dots, 1);
    const double outer = TOP + 18 - 30, inner = outer + 4;
    const double mid = (stem_up(v[0]) + stem_up(v[1])) / 2;
    EXPECT_TRUE(ink(mid, outer));
    EXPECT_TRUE(blank(mid, inner));
    EXPECT_TRUE(ink(stem_up(v[1]) - 3, inner));
    EXPECT_TRUE(blank(stem_up(v[1]) - 9, inner));
}

TEST_F(RenderTest, LedgerLinesAboveAndBelowTheStaff)
{
    const struct {
        double position;
        std::vector<double> lines;
    } cases[] = {
        {TOP - 12, {TOP - 6, TOP - 12}},     // on the second line above
        {TOP - 6, {TOP - 6}},                // on the first line above
        {TOP - 3, {}},                       // in the space just above the staff
        {BOTTOM + 3, {}},                    // in the space just below
        {BOTTOM + 6, {BOTTOM + 6}},          // on the first line below
        {BOTTOM + 12, {BOTTOM + 6, BOTTOM + 12}},
    };
    for (const auto &c : cases) {
        start_over();
        t_drawlist_entry *e = note(100, c.position);
        e->text[1] = 'q';
        musicscore_paintall(x);
        // 11 pixels from 6 right of the note's left edge, on both sides of the head
        for (double px : {e->left + 6.5, e->left + 16.5}) {
            for (double y : c.lines)
                EXPECT_TRUE(ink(px, y)) << c.position << " line " << y;
            for (double y = TOP - 18; y <= BOTTOM + 18; y += 6) {
                bool expected = std::find(c.lines.begin(), c.lines.end(), y) != c.lines.end();
                if (!expected) {
                    EXPECT_TRUE(blank(px, y) && blank(px, y - 1)) << c.position << " no line " << y;
                }
            }
        }
    }
}

TEST_F(RenderTest, DotsSitInTheSpaceAboveALine)
{
    const struct {
        double position;
        double dot_y;
    } cases[] = {
        {TOP + 18, TOP + 15}, // G4 on a line: its dots 3 pixels higher
        {TOP + 15, TOP + 14}, // A4 in a space: 1 pixel higher
    };
    for (const auto &c : cases) {
        start_over();
        t_drawlist_entry *e = note(100, c.position);
        e->text[1] = 'q';
        e->dots = 2;
        musicscore_paintall(x);
        RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
        ref.text(e->left, c.position, " q");
        double dot = width("."), start = e->left + width("nq") + 1;
        ref.text(start, c.dot_y, ".");
        ref.text(start + dot + 1, c.dot_y, ".");
        EXPECT_EQ(compare_with(ref), "") << c.position;
    }
}

TEST_F(RenderTest, TiesBendAwayFromTheStems)
{
    // a lone note below the middle line: the tie bends down and ends 14 pixels after the note's text
    t_drawlist_entry *e = note(100, TOP + 18);
    e->text[1] = 'q';
    e->tie = 1;
    musicscore_paintall(x);
    keep_picture(surface(), "render-tie");
    double start = e->left + width("nq"), x0 = start + 2;
    long end = (long)(start + 14);
    // the curve at half way: (P0 + 3 C1 + 3 C2 + P3) / 8
    double midx = (start + 3 * x0 + 3 * (x0 + (end - x0) / 2) + end) / 8;
    EXPECT_TRUE(ink(midx, TOP + 18 + 3.25));
    EXPECT_TRUE(blank(midx, TOP + 18 - 3));
    EXPECT_TRUE(ink(end - 1, TOP + 18));
    EXPECT_TRUE(blank(end + 2, TOP + 18));

    // above the middle line the tie bends up, and a following note ends it 4 pixels before its text
    start_over();
    e = note(100, TOP + 6);
    e->text[1] = 'Q';
    e->tie = 1;
    t_drawlist_entry *next = note(160, TOP + 6);
    next->text[1] = 'Q';
    musicscore_paintall(x);
    keep_picture(surface(), "render-tie-up");
    start = e->left + width("nQ");
    x0 = start + 2;
    end = (long)(next->left - 4);
    midx = (start + 3 * x0 + 3 * (x0 + (end - x0) / 2) + end) / 8;
    EXPECT_TRUE(ink(midx, TOP + 6 - 2.75));
    EXPECT_TRUE(blank(midx, TOP + 6 + 3));
    EXPECT_TRUE(ink(end - 1, TOP + 6));
}

TEST_F(RenderTest, BarLinesPlainAndFinal)
{
    musicscore_moveto(x, 100, (long)TOP);
    musicscore_barline(x);
    musicscore_moveto(x, 200, (long)TOP);
    musicscore_barline(x);
    x->list.last->value2 = 1;
    x->final_barline = 1;
    draw_all("render-barlines");
    const double y = MIDDLE;
    // a plain bar line at the pen, from a pixel above the top line to the bottom line
    EXPECT_TRUE(ink(99, y) && ink(100, y));
    EXPECT_TRUE(blank(102, y) && blank(97, y));
    EXPECT_TRUE(ink(100, TOP) && blank(100, TOP - 3) && blank(100, BOTTOM + 2));
    // the final one: a thin line 7 pixels left of the pen and a 4-pixel line from 6 to 2 pixels left of it,
    // which stops 3 pixels above the bottom line
    EXPECT_TRUE(ink(193, y) && ink(192, y));
    for (double px : {194, 195, 196, 197})
        EXPECT_LT(grey(px, y), 0.1) << px;
    EXPECT_TRUE(blank(198, y) && blank(200, y));
    EXPECT_TRUE(ink(193, BOTTOM - 2) && blank(195, BOTTOM - 1));
}

TEST_F(RenderTest, KeySignatureSignsFollowTheirOrder)
{
    const struct {
        long count;
        const char *sign;
        std::vector<double> rise; // pen y of each sign from the first one's
    } cases[] = {
        {8, "#", {0, 9, -3, 6, 15, 3, 12, 0}},
        {9, "#", {0, 9, -3, 6, 15, 3, 12, 0, 0}},
        {-2, "b", {0, -9}},
        {-7, "b", {0, -9, 3, -6, 6, -3, 9}},
    };
    for (const auto &c : cases) {
        start_over();
        // sharps start on the top line, flats on the middle line
        double y = c.count > 0 ? TOP : MIDDLE;
        musicscore_moveto(x, 100, (long)y);
        musicscore_keysig(x, c.count);
        musicscore_paintall(x);
        RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
        double w = width(c.sign), left = 100 - 3 - w / 2;
        for (size_t i = 0; i < c.rise.size(); i++)
            ref.text(left + i * w, y + c.rise[i], c.sign);
        EXPECT_EQ(compare_with(ref), "") << c.count;
    }
}

TEST_F(RenderTest, ClefsTimeSignaturesAndTicks)
{
    musicscore_moveto(x, 40, (long)TOP);
    musicscore_clef(x, 0);
    musicscore_moveto(x, 40, (long)TOP + 79);
    musicscore_clef(x, 1);
    musicscore_moveto(x, 100, (long)TOP);
    musicscore_timesig(x, 12, 8);
    musicscore_moveto(x, 160, 0);
    musicscore_tick(x);
    draw_all("render-signs");
    RefPicture ref((long)WIDTH, (long)HEIGHT, x->music_font);
    // the treble clef round the G line, the bass clef (on a second system) round the F line
    ref.text(40 - width("&") / 2, TOP + 18, "&");
    ref.text(40 - width("?") / 2, 79 + TOP + 6, "?");
    // both numbers start a whole numerator width left of the pen, centred on the second and fourth lines
    double w = width("12");
    ref.text(100 - w, TOP + 5, "12");
    ref.text(100 - w, TOP + 17, "8");
    // the tick: 12 points, grey, in the middle of the rhythm band
    t_jfont *small = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
    t_jrgba grey25;
    set_jrgba_from_palette_index(25, &grey25);
    jgraphics_set_source_jrgba(ref.g, &grey25);
    jgraphics_set_font(ref.g, small);
    ref.text(160 - width("%") / 2, 4, "%");
    jfont_destroy(small);
    EXPECT_EQ(compare_with(ref), "");
}

TEST_F(RenderTest, TupletBracketsStackNinePixelsApart)
{
    const struct {
        const char *list;
        size_t notes;
        std::vector<double> lines; // y of each bracket's line, outermost first
    } cases[] = {
        {"t 3 1 1 1 -t", 3, {BOTTOM + 12}},
        {"t 3 t 3 1 1 1 -t 1 1 1 -t", 6, {BOTTOM + 21, BOTTOM + 12}},
        {"t 3 t 3 t 3 1 1 1 -t -t -t", 3, {BOTTOM + 30, BOTTOM + 21, BOTTOM + 12}},
    };
    for (const auto &c : cases) {
        start_over();
        // notes below the middle line: the brackets go below the staff
        for (size_t i = 0; i < c.notes; i++)
            note(60 + 40 * (double)i, TOP + 18 + 3 * (double)(i % 3));
        rhythm(c.list);
        musicscore_paintall(x);
        keep_picture(surface(), "render-tuplets-" + std::to_string(c.lines.size()));
        t_drawlist_entry *first = musicscore_findnextentryPtr(x, nullptr);
        for (double y : c.lines) {
            // the line starts 6 pixels right of the first note, with a 3-pixel hook back up towards the notes
            EXPECT_TRUE(ink(first->left + 9, y)) << c.list << " " << y;
            EXPECT_TRUE(ink(first->left + 6, y - 2)) << c.list << " " << y;
            EXPECT_TRUE(blank(first->left + 9, y - 4)) << c.list << " " << y;
        }
        EXPECT_TRUE(blank(first->left + 9, c.lines.front() + 4)) << c.list;
        EXPECT_TRUE(blank(first->left + 9, BOTTOM + 4)) << c.list;
    }
}

} // namespace
