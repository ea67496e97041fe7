// Notation commands: each entry's kind, rectangle, text and values, where the pen goes, the font state that
// stays in force, and the refusal of codes that name nothing. Texts are half their font size wide per byte.
#include <climits>

#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;

// Expected rectangle of an entry, in the order left, top, right, bottom.
struct Box {
    double left, top, right, bottom;
};

// Compares all four edges exactly and labels each failure with what.
void expect_box(const t_drawlist_entry *e, Box b, const char *what)
{
    EXPECT_EQ(e->left, b.left) << what;
    EXPECT_EQ(e->top, b.top) << what;
    EXPECT_EQ(e->right, b.right) << what;
    EXPECT_EQ(e->bottom, b.bottom) << what;
}

// Non-default state lets each copied field be told apart from its default. The pen at (12.7, -4.9)
// becomes anchors 12 and -4, truncated toward zero (floor would give -5).
TEST_F(ScoreTest, ANewEntryTakesTheEnginesStateAndTheDefaults)
{
    x->colour = 7, x->pen_width = 2, x->pen_height = 3, x->style = 1, x->text_size = 11;
    x->pen_x = 12.7, x->pen_y = -4.9;
    t_drawlist_entry *e = musicscore_newobject(x);
    EXPECT_EQ(x->list.current, e);
    EXPECT_EQ(e->colour, 7);
    EXPECT_EQ(e->pen_width, 2);
    EXPECT_EQ(e->pen_height, 3);
    EXPECT_EQ(e->face, 1);
    EXPECT_EQ(e->font_name, gensym("Arial"));
    EXPECT_EQ(e->font_size, 11);
    EXPECT_EQ(e->anchor_x, 12);
    EXPECT_EQ(e->anchor_y, -4);
    EXPECT_EQ(e->duration, 1302);
    EXPECT_EQ(e->velocity, 100);
    EXPECT_EQ(e->group_start, 1);
    EXPECT_EQ(e->subbeam_break, 1);
    EXPECT_EQ(e->beams + e->dots + e->tie + e->tuplet_depth + e->onset, 0);
    EXPECT_STREQ(e->text, "");
}

// The pen at y 100 lies in system 1, whose top is 79. The offset 100 - 79 - 7 = 14 is truncated to
// 12, a multiple of 3, so the bottom is 98 and the top 92. The note is centred: 40 ± 12. The pen
// then goes to the box's right-bottom corner, and the host shows the entry once.
TEST_F(ScoreTest, ANoteIsCentredOnThePenAtTheSnappedHeight)
{
    t_drawlist_entry *e = note(40, 100, 0);
    EXPECT_EQ(e->kind, DRAWLIST_NOTE);
    EXPECT_STREQ(e->text, "n\xAD");
    EXPECT_EQ(e->anchor_x, 40);
    EXPECT_EQ(e->anchor_y, 100);
    // staff of system 1 (top 79): 79 + 7 + 3 * trunc(14 / 3); the text is 24 wide
    expect_box(e, {28, 92, 52, 98}, "note");
    EXPECT_EQ(x->pen_x, 52);
    EXPECT_EQ(x->pen_y, 98);
    EXPECT_EQ(host.shown, std::vector<t_drawlist_entry *>{e});
}

// With the pen at y 41 in system 0, 41 - 7 = 34 truncates to 33, which gives bottom 40 for every
// pitched code. Every entry is 6 pixels tall.
TEST_F(ScoreTest, EveryNoteCodeHasItsTextKindAndHeight)
{
    struct {
        long code;
        const char *text;
        long kind;
        double bottom;
    } cases[] = {
        {-2, "\xBA\xAD", DRAWLIST_NOTE, 40}, {-1, "b\xAD", DRAWLIST_NOTE, 40}, {0, "n\xAD", DRAWLIST_NOTE, 40},
        {1, "#\xAD", DRAWLIST_NOTE, 40},     {2, "\xDC\xAD", DRAWLIST_NOTE, 40},
        {10, " \xAE", DRAWLIST_NOTE, 43},    // the middle line, whatever the pen's height
        {-10, " /", DRAWLIST_REST, 42},      // one pixel above it
    };
    for (auto &c : cases) {
        t_drawlist_entry *e = note(100, 41, c.code);
        EXPECT_STREQ(e->text, c.text) << c.code;
        EXPECT_EQ(e->kind, c.kind) << c.code;
        EXPECT_EQ(e->bottom, c.bottom) << c.code;
        EXPECT_EQ(e->top, c.bottom - 6) << c.code;
        // Clearing after each case keeps a previous note from pushing the next one.
        musicscore_clear(x);
    }
}

// The second note is made without a pen move, so it starts 3 pixels right of the pen at 52 instead
// of being centred: its left edge is 55 and it is 24 wide. The two notes are linked in order
// through newer.
TEST_F(ScoreTest, NotesWrittenWithoutPenMovesStandThreePixelsApart)
{
    t_drawlist_entry *a = note(40, 100, 0);
    musicscore_note(x, 1);
    t_drawlist_entry *b = x->list.current;
    expect_box(b, {55, 92, 79, 98}, "second");
    EXPECT_EQ(b->anchor_x, 55);
    EXPECT_EQ(x->pen_x, 79);
    EXPECT_EQ(a->newer, b);
    // on another staff the note before does not push
    t_drawlist_entry *c = note(60, 40, 0);
    // On staff 0 the note is centred as usual: 60 - 12 = 48.
    EXPECT_EQ(c->left, 48);
}

// Each refused code adds no entry, shows nothing and writes one error, in call order.
TEST_F(ScoreTest, CodesThatNameNothingAreRefused)
{
    note(40, 100, 3);
    musicscore_clef(x, 2);
    musicscore_clef(x, -1);
    EXPECT_EQ(x->list.first, nullptr);
    EXPECT_EQ(host.shown.size(), 0u);
    EXPECT_EQ(console_lines(), (V{"error test.scoreowner: note: 3 is no note code (-2 to 2, 10 unpitched, -10 rest)",
                                  "error test.scoreowner: clef: 2 is no clef (0 treble, 1 bass)",
                                  "error test.scoreowner: clef: -1 is no clef (0 treble, 1 bass)"}));
}

// Corners are kept as given even when right is less than left. The relative line runs from (50,
// 60) by (-20, 5). A line segment leaves the pen where it was and takes its anchor from the pen. A
// move makes no entry.
TEST_F(ScoreTest, LinesKeepTheirCornersAsGiven)
{
    musicscore_moveto(x, 10, 20);
    musicscore_lineto(x, 50, 60);
    t_drawlist_entry *to = x->list.current;
    expect_box(to, {10, 20, 50, 60}, "lineto");
    EXPECT_EQ(x->pen_x, 50);
    musicscore_line(x, -20, 5);
    t_drawlist_entry *rel = x->list.current;
    expect_box(rel, {50, 60, 30, 65}, "line");
    EXPECT_EQ(x->pen_x, 30);
    EXPECT_EQ(x->pen_y, 65);
    musicscore_linesegment(x, 1, 2, 3, 4);
    t_drawlist_entry *seg = x->list.current;
    expect_box(seg, {1, 2, 3, 4}, "segment");
    EXPECT_EQ(seg->anchor_x, 30);
    EXPECT_EQ(seg->anchor_y, 65);
    EXPECT_EQ(x->pen_x, 30);
    for (t_drawlist_entry *e : {to, rel, seg})
        EXPECT_EQ(e->kind, DRAWLIST_LINE);
    EXPECT_EQ(host.shown.size(), 3u);
    musicscore_move(x, 5, -5);
    EXPECT_EQ(x->pen_x, 35);
    EXPECT_EQ(x->pen_y, 60);
    EXPECT_EQ(host.shown.size(), 3u);
}

// The rows run in turn on one engine, so each row starts from the font the previous row left. A
// refused size keeps the size already in force. An unknown font number keeps the name but still
// takes the size that follows. No atoms change nothing, and an atom after the style is ignored.
TEST_F(ScoreTest, FontTakesNameSizeAndStyleInTurn)
{
    struct {
        const char *atoms;
        const char *name;
        double size;
        short style;
        V console;
    } cases[] = {
        {"Arial 0", "Arial", 9, 0, {"error test.scoreowner: size should be > 0; keeping 9.000000 instead"}},
        {"3 12.5 2", "Helvetica", 12.5, 2, {}},
        {"Times bold", "Times", 12.5, 2, {}},
        {"1.5 10", "Times", 10, 2, {}},
        {"Geneva -3 1", "Geneva", 10, 1, {"error test.scoreowner: size should be > 0; keeping 10.000000 instead"}},
        {"99 14", "Geneva", 14, 1, {"error test.scoreowner: font: no font has the number 99; keeping Geneva"}},
        {"", "Geneva", 14, 1, {}},
        {"Verdana 8 3 7", "Verdana", 8, 3, {}},
    };
    for (auto &c : cases) {
        // The console is cleared so that each row sees only its own messages.
        host_console_clear();
        std::vector<t_atom> av = parse(c.atoms);
        musicscore_font(x, gensym("font"), (long)av.size(), av.data());
        EXPECT_STREQ(x->text_font_name->s_name, c.name) << c.atoms;
        EXPECT_EQ(x->text_size, c.size) << c.atoms;
        EXPECT_EQ(x->style, c.style) << c.atoms;
        EXPECT_EQ(console_lines(), c.console) << c.atoms;
    }
}

// "Allegro" at font size 9 is 7 * 4.5 = 31.5 wide, so its box runs from 20 to 51.5 and its top is
// 50 - 9 = 41. A character entry is one width of 4.5 and moves the pen to its right edge.
TEST_F(ScoreTest, TextAndCharactersStandOnThePen)
{
    musicscore_moveto(x, 20, 50);
    musicscore_text(x, gensym("Allegro"));
    t_drawlist_entry *t = x->list.current;
    EXPECT_EQ(t->kind, DRAWLIST_TEXT);
    expect_box(t, {20, 41, 51.5, 50}, "text");
    EXPECT_EQ(t->text, gensym("Allegro")->s_name);
    EXPECT_EQ(x->pen_x, 51.5);
    musicscore_ascii(x, 321);
    t_drawlist_entry *a = x->list.current;
    EXPECT_EQ(a->kind, DRAWLIST_ASCII);
    EXPECT_EQ(a->character, 321);
    expect_box(a, {51.5, 41, 56, 50}, "ascii");
    EXPECT_EQ(x->pen_x, 56);
    // names are the host's UTF-8, measured as they are; single characters are the older one-byte set
    musicscore_text(x, gensym("Caf\xC3\xA9"));
    // 18 is four widths of 4.5, so the two-byte sequence is measured as one character.
    EXPECT_EQ(x->list.current->right - x->list.current->left, 18);
    musicscore_ascii(x, 0x8E);
    EXPECT_EQ(x->list.current->right - x->list.current->left, 4.5);
    // the font in force when the entry was made stays with it
    std::vector<t_atom> av = parse("Times 20 2");
    musicscore_font(x, gensym("font"), 3, av.data());
    musicscore_text(x, gensym("ff"));
    // The new text takes the font set just before it, while the first text keeps Arial 9.
    EXPECT_EQ(x->list.current->font_name, gensym("Times"));
    EXPECT_EQ(x->list.current->font_size, 20);
    EXPECT_EQ(x->list.current->face, 2);
    EXPECT_EQ(t->font_name, gensym("Arial"));
    EXPECT_EQ(t->font_size, 9);
}

// Both clefs are 12 wide and centred on x 100. They keep the pen's y as their anchor, but the box
// and the new pen height depend on the clef.
TEST_F(ScoreTest, ClefsSitOnTheirLine)
{
    struct {
        long clef;
        const char *text;
        double pen_y;
        Box box;
    } cases[] = {
        {0, "&", 49, {94, 52, 106, 61}}, // G line: the second line from the bottom
        {1, "?", 37, {94, 40, 106, 49}}, // F line: the second line from the top
    };
    for (auto &c : cases) {
        musicscore_moveto(x, 100, 40);
        musicscore_clef(x, c.clef);
        t_drawlist_entry *e = x->list.current;
        EXPECT_EQ(e->kind, DRAWLIST_CLEF);
        EXPECT_STREQ(e->text, c.text);
        expect_box(e, c.box, c.text);
        EXPECT_EQ(e->anchor_y, 40);
        EXPECT_EQ(x->pen_x, 106);
        EXPECT_EQ(x->pen_y, c.pen_y);
        musicscore_clear(x);
    }
}

// The time signature is 24 wide and centred on x 60. It moves the pen 12 past its right edge and
// down to y 31. Key signatures start at x 47 and are 12 per sign, with 0 signs as wide as one. The
// pen heights 43 and 44 give the same box, so the height is snapped.
TEST_F(ScoreTest, SignaturesAndBarlines)
{
    musicscore_moveto(x, 60, 40);
    musicscore_timesig(x, 12, 8);
    t_drawlist_entry *t = x->list.current;
    EXPECT_EQ(t->kind, DRAWLIST_TIMESIG);
    expect_box(t, {48, 25, 72, 49}, "timesig");
    EXPECT_EQ(t->value1, 12);
    EXPECT_EQ(t->value2, 8);
    EXPECT_EQ(x->pen_x, 84);
    EXPECT_EQ(x->pen_y, 31);

    struct {
        long count;
        double pen_y;
        Box box;
    } keys[] = {
        {3, 31, {47, 31, 83, 55}},
        {0, 31, {47, 31, 59, 55}}, // as wide as one blank
        {-2, 43, {47, 43, 71, 67}},
        {-2, 44, {47, 43, 71, 67}},
    };
    for (auto &k : keys) {
        musicscore_moveto(x, 50, (long)k.pen_y);
        musicscore_keysig(x, k.count);
        t_drawlist_entry *e = x->list.current;
        EXPECT_EQ(e->kind, DRAWLIST_KEYSIG);
        expect_box(e, k.box, "keysig");
        EXPECT_EQ(e->value2, k.count);
        EXPECT_EQ(x->pen_x, k.box.right);
    }

    musicscore_moveto(x, 100, 40);
    musicscore_barline(x);
    t_drawlist_entry *b = x->list.current;
    EXPECT_EQ(b->kind, DRAWLIST_BARLINE);
    expect_box(b, {98, 30, 102, 54}, "barline");
    EXPECT_EQ(b->anchor_y, 30);
    EXPECT_EQ(b->value2, 0);
    // The pen goes to the bar line's left edge, so a second bar line stands 2 pixels further left,
    // at 96.
    EXPECT_EQ(x->pen_x, 98);
    musicscore_barline(x);
    EXPECT_EQ(x->list.current->left, 96);
}

// Signs are 12 pixels wide here (half the music font's 24 points) and the score 400: 33 fit, 34 do not.
TEST_F(ScoreTest, KeySignaturesWiderThanTheScoreAreRefused)
{
    // With signs 12 wide on a score 400 wide, 33 signs need 396 and fit, while 34 need 408.
    // Extreme counts get the same refusal.
    const struct {
        long count;
        bool made;
    } cases[] = {{33, true}, {-33, true}, {34, false}, {-34, false}, {10000000, false}, {LONG_MAX, false}, {LONG_MIN, false}};
    for (const auto &c : cases) {
        host_console_clear();
        t_drawlist_entry *before = x->list.current;
        musicscore_moveto(x, 50, 31);
        musicscore_keysig(x, c.count);
        if (c.made) {
            ASSERT_NE(x->list.current, before) << c.count;
            EXPECT_EQ(x->list.current->value2, c.count);
            EXPECT_EQ(x->list.current->right - x->list.current->left, 12.0 * 33) << c.count;
            EXPECT_TRUE(console_lines().empty()) << c.count;
        } else {
            // A refused key signature adds no entry and leaves the pen where moveto put it.
            EXPECT_EQ(x->list.current, before) << c.count;
            EXPECT_EQ(x->pen_x, 50) << c.count;
            EXPECT_EQ(console_lines(), V{"error test.scoreowner: keysig: " + std::to_string(c.count) +
                                         " signs are wider than the score; at most 33 fit"});
        }
    }
}

// The pen and the corners a message gives stay within a billion pixels of the origin, however far a patch sends
// them, so that no edge, sum or conversion of them can overflow; the chain is sorted as usual.
TEST_F(ScoreTest, ThePenStaysWithinABillionPixels)
{
    // Every coordinate is held within ±1e9, and so is each pen move.
    const double far = 1e9;
    musicscore_moveto(x, LONG_MAX, LONG_MIN);
    EXPECT_EQ(x->pen_x, far);
    EXPECT_EQ(x->pen_y, -far);
    musicscore_move(x, LONG_MAX, LONG_MAX);
    EXPECT_EQ(x->pen_x, far);
    EXPECT_EQ(x->pen_y, far);
    musicscore_moveto(x, 0, 31);
    musicscore_line(x, LONG_MIN, 0);
    expect_box(x->list.current, {0, 31, -far, 31}, "line");
    EXPECT_EQ(x->pen_x, -far);
    musicscore_move(x, LONG_MIN, 0);
    EXPECT_EQ(x->pen_x, -far);
    musicscore_barline(x); // its step left stops at the edge
    t_drawlist_entry *bar = x->list.current;
    EXPECT_EQ(bar->left, -far);
    EXPECT_EQ(x->list.first, bar); // a bar line before what starts with it
    musicscore_text(x, gensym("far"));
    // The text "far" is 3 * 4.5 wide, so the pen ends 13.5 right of the edge.
    EXPECT_EQ(x->pen_x, -far + 3 * 9 / 2.0);
    musicscore_moveto(x, LONG_MAX, 31);
    musicscore_keysig(x, 2);
    EXPECT_EQ(x->pen_x, far);
    musicscore_linesegment(x, LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX);
    expect_box(x->list.current, {-far, -far, far, far}, "segment");
    musicscore_lineto(x, LONG_MIN, LONG_MAX);
    expect_box(x->list.current, {far, 31, -far, far}, "lineto");
    // The six entries are the line, the bar line, the text, the key signature, the segment and the
    // lineto.
    EXPECT_EQ(chain().size(), 6u);
    EXPECT_EQ(musicscore_drag(x, (double)LONG_MAX, (double)LONG_MIN, 0, symbol_empty()), 0);
    // These drag and delete calls at extreme coordinates only have to run; their results are not
    // checked.
    musicscore_drag(x, (double)LONG_MIN, (double)LONG_MAX, 1, symbol_empty());
    musicscore_delete(x, (double)LONG_MIN, (double)LONG_MAX, 0, symbol_empty());
}

TEST_F(ScoreTest, ABarlineSpansEveryStaffOfItsSystem)
{
    // Three staves make systems 3 * 79 = 237 tall. The bar line spans from the top staff's 237 +
    // 30 = 267 to the third staff's 237 + 158 + 54 = 449.
    setattr(musicscore_numberofstaves, 3);
    musicscore_moveto(x, 100, 250); // system 1 of 237-pixel systems
    musicscore_barline(x);
    expect_box(x->list.current, {98, 267, 102, 449}, "barline");
    EXPECT_EQ(musicscore_findsystem(x, x->list.current), 1);
}

// The tick's box lies at y 1 to 4, near the top of the system, whatever the pen height. Its colour
// 25 stays with the tick, but its font stays in force: the next text "ab" is 2 * 6 wide, in the
// engine's colour 1.
TEST_F(ScoreTest, ATickSitsInTheRhythmBandAndChangesTheTextFont)
{
    musicscore_moveto(x, 100, 40);
    musicscore_tick(x);
    t_drawlist_entry *e = x->list.current;
    EXPECT_EQ(e->kind, DRAWLIST_TICK);
    expect_box(e, {94, 1, 100, 4}, "tick");
    EXPECT_EQ(e->anchor_y, 1);
    EXPECT_EQ(e->colour, 25);
    EXPECT_EQ(e->font_name, gensym("MusicText"));
    EXPECT_EQ(e->font_size, 12);
    EXPECT_EQ(x->pen_x, 106);
    EXPECT_EQ(x->colour, 1);
    EXPECT_EQ(x->dirty, 1);
    musicscore_text(x, gensym("ab"));
    EXPECT_EQ(x->list.current->font_name, gensym("MusicText"));
    EXPECT_EQ(x->list.current->right - x->list.current->left, 12);
    EXPECT_EQ(x->list.current->colour, 1);
}

// Runs on the scheduler thread: it moves the pen once and then writes two notes with no move
// between them.
void sched_notes(void *arg)
{
    t_musicscore *x = (t_musicscore *)arg;
    musicscore_moveto(x, 50, 40);
    musicscore_note(x, 1);
    musicscore_note(x, -1);
}

// Both notes are linked in the order they were written, and their texts match codes 1 and -1 in
// the note table.
TEST_F(ScoreTest, CommandsFromTheSchedulerThreadLinkTheirEntries)
{
    host_sched_run(sched_notes, x);
    ASSERT_EQ(chain().size(), 2u);
    EXPECT_STREQ(chain()[0]->text, "#\xAD");
    EXPECT_STREQ(chain()[1]->text, "b\xAD");
}

} // namespace
