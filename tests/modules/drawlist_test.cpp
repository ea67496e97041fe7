// The display-list entries: linking, removal, hit tests, re-linking on both chains, command names and the
// single-byte texts handed to the host.
#include <string>
#include <vector>

#include "testsupport.h"
#include "kvo.drawlist.h"

namespace {

// Each test owns one list header; TearDown clears it before the host's own teardown, so entries a
// test adds are released even when an assertion ends the test early.
class DrawlistTest : public HostTest {
protected:
    void TearDown() override
    {
        drawlist_clear(&list);
        HostTest::TearDown();
    }
    // Links a new entry through drawlist_newentry, which makes it the newest and the current one,
    // then sets its kind and corners as given; corners are not ordered here, so left may exceed
    // right.
    t_drawlist_entry *add(long kind, double l, double t, double r, double b)
    {
        t_drawlist_entry *e = drawlist_newentry(&list);
        e->kind = kind;
        e->left = l, e->top = t, e->right = r, e->bottom = b;
        return e;
    }
    // Walks first to last through newer; backward walks last to first through older and inserts at
    // the front, so both yield oldest-first order and comparing them checks that both links of
    // every entry agree.
    std::vector<t_drawlist_entry *> forward() const
    {
        std::vector<t_drawlist_entry *> v;
        for (t_drawlist_entry *e = list.first; e; e = e->newer)
            v.push_back(e);
        return v;
    }
    std::vector<t_drawlist_entry *> backward() const
    {
        std::vector<t_drawlist_entry *> v;
        for (t_drawlist_entry *e = list.last; e; e = e->older)
            v.insert(v.begin(), e);
        return v;
    }
    // The aggregate fills first, last and current in that order; all three null is the empty list.
    t_drawlist list = {nullptr, nullptr, nullptr};
};

using Entries = std::vector<t_drawlist_entry *>;

TEST_F(DrawlistTest, NewEntriesAreLinkedNewestLastAndBecomeCurrent)
{
    t_drawlist_entry *a = add(DRAWLIST_LINE, 0, 0, 1, 1);
    EXPECT_EQ(list.first, a);
    EXPECT_EQ(list.current, a);
    // A new entry points at the shared drawlist_emptytext rather than at a text of its own, which
    // is why clear and delete must not free it.
    EXPECT_STREQ(a->text, "");
    EXPECT_EQ(a->text, drawlist_emptytext);
    t_drawlist_entry *b = add(DRAWLIST_TEXT, 0, 0, 1, 1);
    t_drawlist_entry *c = add(DRAWLIST_NOTE, 0, 0, 1, 1);
    EXPECT_EQ(forward(), (Entries{a, b, c}));
    EXPECT_EQ(backward(), (Entries{a, b, c}));
    EXPECT_EQ(list.last, c);
    EXPECT_EQ(list.current, c);
    // The time chain is separate from the main chain: linking on the main chain leaves both time
    // links null.
    EXPECT_EQ(c->older_in_time, nullptr);
    EXPECT_EQ(c->newer_in_time, nullptr);
    for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
        EXPECT_STREQ(c->tuplet_labels[i], "");
}

// The entry from (50, 40) to (10, 20) is ordered to 10..50 by 20..40 and widened to 8..52 by
// 18..42 with inclusive edges, so (8, 18) and (52, 42) hit while (7, 18), (8, 17) and (52.5, 42)
// miss.
TEST_F(DrawlistTest, HitTestWidensTheNormalisedRectangleByTwoPixels)
{
    add(DRAWLIST_LINE, 50, 40, 10, 20);
    struct {
        double x, y;
        bool hit;
    } cases[] = {
        {8, 18, true}, {7, 18, false}, {8, 17, false}, {52, 42, true}, {52.5, 42, false}, {30, 30, true},
    };
    for (auto &c : cases)
        EXPECT_EQ(drawlist_findmyPtr(c.x, c.y, &list) != nullptr, c.hit) << c.x << "," << c.y;
}

// Point (50, 50) lies in both entries and the newer one is returned, so the search runs from the
// newest entry; an empty list finds nothing.
TEST_F(DrawlistTest, TheNewestOfOverlappingEntriesIsFound)
{
    t_drawlist_entry *older = add(DRAWLIST_LINE, 0, 0, 100, 100);
    t_drawlist_entry *newer = add(DRAWLIST_TEXT, 40, 40, 60, 60);
    EXPECT_EQ(drawlist_findmyPtr(50, 50, &list), newer);
    EXPECT_EQ(drawlist_findmyPtr(10, 10, &list), older);
    EXPECT_EQ(drawlist_findmyPtr(200, 200, &list), nullptr);
    t_drawlist empty = {nullptr, nullptr, nullptr};
    EXPECT_EQ(drawlist_findmyPtr(10, 10, &empty), nullptr);
}

// Asking for a note also matches a rest, and DRAWLIST_NONE matches any kind, so the newest entry
// covering (11, 13), the tick, is returned; at (11, 30) only the barline covers the point, so a
// note search finds nothing.
TEST_F(DrawlistTest, TypedHitTestMatchesKindAndFindsRestsForNotes)
{
    t_drawlist_entry *bar = add(DRAWLIST_BARLINE, 10, 0, 14, 40);
    t_drawlist_entry *rest = add(DRAWLIST_REST, 8, 10, 20, 20);
    t_drawlist_entry *tick = add(DRAWLIST_TICK, 9, 12, 12, 15);
    EXPECT_EQ(drawlist_findmyPtrType(11, 13, DRAWLIST_NOTE, &list), rest);
    EXPECT_EQ(drawlist_findmyPtrType(11, 13, DRAWLIST_BARLINE, &list), bar);
    EXPECT_EQ(drawlist_findmyPtrType(11, 13, DRAWLIST_NONE, &list), tick);
    EXPECT_EQ(drawlist_findmyPtrType(11, 13, DRAWLIST_CLEF, &list), nullptr);
    EXPECT_EQ(drawlist_findmyPtrType(11, 30, DRAWLIST_NOTE, &list), nullptr);
}

TEST_F(DrawlistTest, TypedHitTestTruncatesTheWidenedEdges)
{
    // left 10.7 widens to 8.7: the typed test takes 8, the plain one does not reach it
    add(DRAWLIST_TIMESIG, 10.7, 10, 20, 20);
    EXPECT_NE(drawlist_findmyPtrType(8, 15, DRAWLIST_TIMESIG, &list), nullptr);
    EXPECT_EQ(drawlist_findmyPtr(8, 15, &list), nullptr);
}

// exchange(c, a) unlinks a and relinks it after c, turning a b c d into b c a d; exchange(d, c)
// then turns it into b a d c.
TEST_F(DrawlistTest, ExchangeMovesAnEntryJustAfterTheTarget)
{
    t_drawlist_entry *a = add(1, 0, 0, 0, 0), *b = add(1, 0, 0, 0, 0), *c = add(1, 0, 0, 0, 0),
                     *d = add(1, 0, 0, 0, 0);
    drawlist_exchangemyPtr(c, a);
    // the header is the caller's to keep right
    list.first = b;
    EXPECT_EQ(forward(), (Entries{b, c, a, d}));
    EXPECT_EQ(backward(), (Entries{b, c, a, d}));
    drawlist_exchangemyPtr(d, c);
    list.last = c;
    EXPECT_EQ(forward(), (Entries{b, a, d, c}));
    EXPECT_EQ(backward(), (Entries{b, a, d, c}));
}

TEST_F(DrawlistTest, ExchangeAlongTheTimeChainLeavesTheMainChain)
{
    // The time chain is linked by hand; exchanging along it turns a b c into b c a there, and the
    // main chain keeps its order.
    t_drawlist_entry *a = add(40, 0, 0, 0, 0), *b = add(40, 0, 0, 0, 0), *c = add(40, 0, 0, 0, 0);
    a->newer_in_time = b, b->older_in_time = a, b->newer_in_time = c, c->older_in_time = b;
    drawlist_exchangemydeltaPtr(c, a);
    EXPECT_EQ(b->older_in_time, nullptr);
    EXPECT_EQ(b->newer_in_time, c);
    EXPECT_EQ(c->older_in_time, b);
    EXPECT_EQ(c->newer_in_time, a);
    EXPECT_EQ(a->older_in_time, c);
    EXPECT_EQ(a->newer_in_time, nullptr);
    EXPECT_EQ(forward(), (Entries{a, b, c}));
}

TEST_F(DrawlistTest, DeletingJoinsBothChainsAndForgetsTheCurrentEntry)
{
    // The count of live host blocks must return to this value, so deletion frees each entry and a
    // text it allocated.
    long blocks = host_live_blocks();
    t_drawlist_entry *a = add(40, 0, 0, 0, 0), *b = add(40, 0, 0, 0, 0), *c = add(40, 0, 0, 0, 0);
    b->text = sysmem_newptr(3);
    a->newer_in_time = b, b->older_in_time = a, b->newer_in_time = c, c->older_in_time = b;
    list.current = b;
    // Deleting the current entry resets current to null; deleting the first and then the last
    // entry moves the header, and after the third deletion both ends are null.
    drawlist_deleteentry(&list, b);
    EXPECT_EQ(forward(), (Entries{a, c}));
    EXPECT_EQ(backward(), (Entries{a, c}));
    EXPECT_EQ(a->newer_in_time, c);
    EXPECT_EQ(c->older_in_time, a);
    EXPECT_EQ(list.current, nullptr);
    drawlist_deleteentry(&list, a);
    EXPECT_EQ(list.first, c);
    drawlist_deleteentry(&list, c);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(host_live_blocks(), blocks);
}

// Clear frees the allocated texts of the note and the rest, leaves the symbol's name alone and
// leaves the note that still points at the shared empty text untouched; the block count returns to
// where it started.
TEST_F(DrawlistTest, ClearFreesOnlyTheTextsNotesAndRestsOwn)
{
    long blocks = host_live_blocks();
    add(DRAWLIST_TEXT, 0, 0, 0, 0)->text = (char *)gensym("kept by the host")->s_name;
    add(DRAWLIST_NOTE, 0, 0, 0, 0)->text = sysmem_newptr(3);
    add(DRAWLIST_REST, 0, 0, 0, 0)->text = sysmem_newptr(3);
    add(DRAWLIST_NOTE, 0, 0, 0, 0);
    drawlist_clear(&list);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.current, nullptr);
    EXPECT_EQ(host_live_blocks(), blocks);
    EXPECT_STREQ(gensym("kept by the host")->s_name, "kept by the host");
}

// Names are matched case-sensitively through their symbols: frameRect gives 3 but FrameRect gives
// -1, and line gives -1 while Line gives 1; three line names share code 1, and empty or unknown
// names give -1.
TEST_F(DrawlistTest, CommandNamesMapToKindCodesBySymbol)
{
    struct {
        const char *name;
        long code;
    } cases[] = {
        {"Line", 1},       {"LineTo", 1},     {"LineSegment", 1},  {"PaintRect", 2},   {"frameRect", 3},
        {"EraseRect", 4},  {"PaintRoundRect", 5}, {"frameRoundRect", 6}, {"EraseRoundRect", 7},
        {"PaintOval", 8},  {"frameOval", 9},  {"EraseOval", 10},   {"PaintArc", 11},   {"frameArc", 12},
        {"EraseArc", 13},  {"pixel", 14},     {"text", 16},        {"ascii", 17},      {"resource", 24},
        {"clef", 32},      {"timesig", 33},   {"barline", 34},     {"keysig", 35},     {"tick", 36},
        {"note", 40},      {"FrameRect", -1}, {"rest", -1},        {"", -1},           {"line", -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(drawlist_type2opcode(gensym(c.name)), c.code) << c.name;
}

TEST(DrawlistText, MacRomanBytesBecomeUtf8)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"n#", "n#"},
        {"\xAD", "\xE2\x89\xA0"},       // not-equal sign
        {"\xBA" "q", "\xE2\x88\xAB" "q"}, // integral sign, then a letter
        {"\xDC", "\xE2\x80\xB9"},
        {"\xC5", "\xE2\x89\x88"},
        {"\x8A", "\xC3\xA4"},           // a with diaeresis: two bytes
        {"", ""},
    };
    for (auto &c : cases) {
        char out[32];
        // The returned count is the number of bytes written, not counting the terminating zero.
        size_t n = drawlist_macroman_to_utf8(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(n, strlen(c.out));
    }
}

TEST(DrawlistText, ConversionNeverWritesPastTheBuffer)
{
    char out[4] = {'x', 'x', 'x', 'x'};
    // the three bytes of the sign and the terminating zero fit exactly; a further character does not
    EXPECT_EQ(drawlist_macroman_to_utf8("\xAD" "a", out, 4), 3u);
    EXPECT_STREQ(out, "\xE2\x89\xA0");
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(drawlist_macroman_to_utf8("\xAD", small, 3), 0u);
    EXPECT_STREQ(small, "");
}

// A 60 by 60 ARGB surface with a line width of 2 and a 20-point Arial font; pixels count as drawn
// when their alpha exceeds 0.5.
class DrawlistDrawing : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 60, 60);
        g = jgraphics_create(surface);
        jgraphics_set_line_width(g, 2);
        jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
        jgraphics_set_font_size(g, 20);
    }
    void TearDown() override
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
        HostTest::TearDown();
    }
    double alpha(long px, long py)
    {
        t_jrgba c;
        jgraphics_image_surface_get_pixel(surface, px, py, &c);
        return c.alpha;
    }
    // Whether anything was drawn in the rectangle.
    bool inked(long l, long t, long r, long b)
    {
        for (long py = t; py < b; py++)
            for (long px = l; px < r; px++)
                if (alpha(px, py) > 0.5)
                    return true;
        return false;
    }
    t_jsurface *surface = nullptr;
    t_jgraphics *g = nullptr;
};

TEST_F(DrawlistDrawing, LinesRunFromTheFirstCornerToTheSecond)
{
    t_drawlist_entry e = {};
    e.kind = DRAWLIST_LINE;
    e.left = 50, e.top = 5, e.right = 10, e.bottom = 5;
    drawlist_drawmyPtr(g, &e);
    // The line is 2 wide around y = 5, so it covers rows 4 and 5; nothing reaches row 8 or lies
    // right of x = 52.
    EXPECT_GT(alpha(30, 4), 0.9);
    EXPECT_GT(alpha(30, 5), 0.9);
    EXPECT_FALSE(inked(0, 8, 60, 60));
    EXPECT_FALSE(inked(52, 0, 60, 8));
}

TEST_F(DrawlistDrawing, TextsAndCharactersStandOnTheBottomEdge)
{
    t_drawlist_entry t = {};
    t.kind = DRAWLIST_TEXT;
    t.left = 5, t.bottom = 25;
    t.text = (char *)gensym("HI")->s_name;
    // Texts stand on their bottom edge: ink lies above y = 25, nothing from row 27 down, and
    // nothing left of x = 4.
    drawlist_drawmyPtr(g, &t);
    EXPECT_TRUE(inked(5, 10, 30, 25));
    EXPECT_FALSE(inked(0, 27, 60, 60));
    EXPECT_FALSE(inked(0, 0, 4, 60));
    t_drawlist_entry c = {};
    c.kind = DRAWLIST_ASCII;
    c.left = 10, c.bottom = 55;
    c.character = 0x100 + 'H'; // only the low byte is drawn
    drawlist_drawmyPtr(g, &c);
    EXPECT_TRUE(inked(10, 40, 25, 55));
}

TEST_F(DrawlistDrawing, ShapesAndNotationAreNotDrawnHere)
{
    // Filled and framed shapes, notes and barlines leave the surface blank when passed to
    // drawlist_drawmyPtr.
    for (long kind : {DRAWLIST_PAINTRECT, DRAWLIST_FRAMEOVAL, DRAWLIST_NOTE, DRAWLIST_BARLINE}) {
        t_drawlist_entry e = {};
        e.kind = kind;
        e.left = 0, e.top = 0, e.right = 60, e.bottom = 60;
        e.text = drawlist_emptytext;
        drawlist_drawmyPtr(g, &e);
    }
    EXPECT_FALSE(inked(0, 0, 60, 60));
}

} // namespace
