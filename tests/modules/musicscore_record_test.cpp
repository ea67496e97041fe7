// The engine record: defaults, staff geometry, layout and key attributes with their limits and texts,
// the scroll-bar switch, box rectangles, the offscreen following the layout, clearing and freeing.
#include "musicscore_fixture.h"

namespace {

using V = std::vector<std::string>;
using Setter = t_max_err (*)(t_musicscore *, void *, long, t_atom *);
using Getter = t_max_err (*)(t_musicscore *, void *, long *, t_atom **);

// The getter allocates the atom array it returns, which is why the helper frees it. The helper
// also checks the 0 return, the count of one and the long type before handing back the value.
long get(Getter getter, t_musicscore *x)
{
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(getter(x, nullptr, &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(atom_gettype(av), A_LONG);
    long v = (long)atom_getlong(av);
    sysmem_freeptr(av);
    return v;
}

// A fresh engine has an empty chain and no scroll bar, because vscroll starts at 0.
TEST_F(ScoreTest, NewEngineHasTheDefaults)
{
    struct {
        const char *what;
        double value, expected;
    } cases[] = {
        {"pen x", x->pen_x, 0},          {"pen y", x->pen_y, 0},
        {"text size", x->text_size, 9},  {"numstaves", (double)x->numstaves, 1},
        {"numsystems", (double)x->numsystems, 1}, {"rhythmspace", (double)x->rhythmspace, 7},
        {"abovestaff", (double)x->abovestaff, 24}, {"staff height", (double)x->staff_height, 24},
        {"belowstaff", (double)x->belowstaff, 24}, {"belowsystem", (double)x->belowsystem, 0},
        {"flatkey", (double)x->flatkey, 125}, {"sharpkey", (double)x->sharpkey, 126},
        {"doubleflatkey", (double)x->doubleflatkey, 123}, {"doublesharpkey", (double)x->doublesharpkey, 124},
        {"restkey", (double)x->restkey, 36}, {"header width", (double)x->header_width, 0},
        {"lock", (double)x->lock, 0},    {"pickup", (double)x->pickup, 0},
        {"colour", (double)x->colour, 1}, {"style", (double)x->style, 0},
        {"pen width", (double)x->pen_width, 1}, {"pen height", (double)x->pen_height, 1},
        {"key signature", (double)x->key_signature, 0}, {"time numerator", (double)x->time_numerator, 4},
        {"time denominator", (double)x->time_denominator, 4}, {"clef 1", (double)x->clefs[0], 0},
        {"clef 2", (double)x->clefs[1], 0}, {"clef 3", (double)x->clefs[2], 1},
        {"clef 4", (double)x->clefs[3], 1}, {"final barline", (double)x->final_barline, 0},
        {"modus", (double)x->modus, 0},  {"printing", (double)x->printing, 0},
        {"vscroll", (double)x->vscroll, 0}, {"mousetracking", (double)x->mousetracking, 0},
        {"writemode", (double)x->writemode, 1}, {"dictation", (double)x->dictation, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_STREQ(x->text_font_name->s_name, "Arial");
    EXPECT_EQ(x->list.first, nullptr);
    EXPECT_EQ(x->list.current, nullptr);
    EXPECT_EQ(x->scrollbar, nullptr);
    // the offscreen takes the box, or the score when that is taller
    EXPECT_EQ(host.surface_w, 400);
    EXPECT_EQ(host.surface_h, 300);
}

// A unit is rhythm space plus above plus the 24-pixel staff plus below, for example 7 + 24 + 24 +
// 24 = 79, or 3 × 255 + 24 = 789. A system is staves × unit plus the gap: 3 × 79 + 10 = 247, 4 ×
// 789 + 255 = 3411. With zero staves only the 5-pixel gap is left.
TEST_F(ScoreTest, StaffUnitAndSystemHeights)
{
    struct {
        long staves, rhythm, above, below, belowsystem, unit, system;
    } cases[] = {
        {1, 7, 24, 24, 0, 79, 79},
        {3, 7, 24, 24, 10, 79, 247},
        {2, 0, 0, 0, 0, 24, 48},
        {0, 7, 24, 24, 5, 79, 5},
        {4, 255, 255, 255, 255, 789, 3411},
    };
    for (auto &c : cases) {
        x->numstaves = c.staves, x->rhythmspace = c.rhythm, x->abovestaff = c.above;
        x->belowstaff = c.below, x->belowsystem = c.belowsystem;
        EXPECT_EQ(musicscore_unitheight(x), c.unit);
        EXPECT_EQ(musicscore_systemheight(x), c.system);
    }
}

// Staves are kept within 0 to 4 and the other sizes within 0 to 255. Each clamp prints one line
// naming the owner. Every call, valid values included, marks the engine dirty and asks for exactly
// one refresh.
TEST_F(ScoreTest, LayoutValuesAreClampedWithTheirTexts)
{
    struct {
        Setter setter;
        long *field;
        long value, stored;
        const char *text;
    } cases[] = {
        {musicscore_numberofstaves, &x->numstaves, 7, 4,
         "error test.scoreowner: number of staves can't be >more then 4! Using 4 instead."},
        {musicscore_numberofstaves, &x->numstaves, -1, 0,
         "error test.scoreowner: number of staves can't be negative! Using 0 instead."},
        {musicscore_numberofstaves, &x->numstaves, 3, 3, nullptr},
        {musicscore_numberofsystems, &x->numsystems, 256, 255,
         "error test.scoreowner: number of systems can't be more then 255 ! Using 255 instead."},
        {musicscore_numberofsystems, &x->numsystems, -5, 0,
         "error test.scoreowner: number of systems can't be negative! Using 0 instead."},
        {musicscore_numberofsystems, &x->numsystems, 255, 255, nullptr},
        {musicscore_rhythmspace, &x->rhythmspace, 300, 255,
         "error test.scoreowner: rhythmspace can't be more then 255 pixels! Using 255 instead."},
        {musicscore_rhythmspace, &x->rhythmspace, -2, 0,
         "error test.scoreowner: rhythmspace can't be negative! Using 0 instead."},
        {musicscore_abovestaff, &x->abovestaff, 256, 255,
         "error test.scoreowner: space above staff can't be more then 255 pixels! Using 255 instead."},
        {musicscore_abovestaff, &x->abovestaff, -1, 0,
         "error test.scoreowner: space above staff can't be negative! Using 0 instead."},
        {musicscore_belowstaff, &x->belowstaff, 1000, 255,
         "error test.scoreowner: space below staff can't be more then 255 pixels! Using 255 instead."},
        {musicscore_belowstaff, &x->belowstaff, -9, 0,
         "error test.scoreowner: space below staff can't be negative! Using 0 instead."},
        {musicscore_belowsystem, &x->belowsystem, 300, 255,
         "error test.scoreowner: space below system can't be more then 255 pixels! Using 255 instead."},
        {musicscore_belowsystem, &x->belowsystem, -1, 0,
         "error test.scoreowner: space below system can't be negative! Using 0 instead."},
        {musicscore_belowsystem, &x->belowsystem, 0, 0, nullptr},
    };
    for (auto &c : cases) {
        host_console_clear();
        host.refreshes = 0;
        x->dirty = 0;
        t_atom a;
        atom_setlong(&a, c.value);
        EXPECT_EQ(c.setter(x, nullptr, 1, &a), 0);
        EXPECT_EQ(*c.field, c.stored) << c.value;
        // the clamped value goes back into the atom
        EXPECT_EQ(atom_getlong(&a), c.stored);
        // An in-range value must print nothing.
        EXPECT_EQ(console_lines(), c.text ? V{c.text} : V{}) << c.value;
        EXPECT_EQ(x->dirty, 1);
        EXPECT_EQ(host.refreshes, 1);
    }
}

// A float, a symbol, an empty list or a null engine each return -2. The engine's bytes are
// compared with a copy taken before, so a refused call must change no field, print nothing and not
// redraw.
TEST_F(ScoreTest, SettersRefuseAtomsThatAreNoLongs)
{
    Setter setters[] = {musicscore_numberofstaves, musicscore_numberofsystems, musicscore_rhythmspace,
                        musicscore_abovestaff,     musicscore_belowstaff,      musicscore_belowsystem,
                        musicscore_flatkey,        musicscore_sharpkey,        musicscore_doubleflatkey,
                        musicscore_doublesharpkey, musicscore_restkey,         musicscore_mousetracking};
    t_atom f, s;
    atom_setfloat(&f, 3.5);
    atom_setsym(&s, gensym("three"));
    for (Setter set : setters) {
        t_musicscore before = *x;
        EXPECT_EQ(set(x, nullptr, 1, &f), -2);
        EXPECT_EQ(set(x, nullptr, 1, &s), -2);
        EXPECT_EQ(set(x, nullptr, 0, nullptr), -2);
        EXPECT_EQ(set(nullptr, nullptr, 1, &f), -2);
        EXPECT_EQ(memcmp(&before, x, sizeof before), 0);
    }
    EXPECT_EQ(console_lines(), V{});
    EXPECT_EQ(host.refreshes, 0);
}

// vscroll is set directly, with no scroll bar made, so its getter reads the field alone. Every
// getter answers -2 for a null engine.
TEST_F(ScoreTest, GettersAnswerOneLong)
{
    x->numstaves = 2, x->numsystems = 3, x->rhythmspace = 4, x->abovestaff = 5, x->belowstaff = 6;
    x->belowsystem = 7, x->flatkey = 8, x->sharpkey = 9, x->doubleflatkey = 10, x->doublesharpkey = 11;
    x->restkey = 12, x->mousetracking = 1, x->vscroll = 1;
    struct {
        Getter getter;
        long expected;
    } cases[] = {
        {musicscore_getnumberofstaves, 2}, {musicscore_getnumberofsystems, 3}, {musicscore_getrhythmspace, 4},
        {musicscore_getabovestaff, 5},     {musicscore_getbelowstaff, 6},      {musicscore_getbelowsystem, 7},
        {musicscore_getflatkey, 8},        {musicscore_getsharpkey, 9},        {musicscore_getdoubleflatkey, 10},
        {musicscore_getdoublesharpkey, 11}, {musicscore_getrestkey, 12},       {musicscore_getmousetracking, 1},
        {musicscore_getvscroll, 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(get(c.getter, x), c.expected);
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(c.getter(nullptr, nullptr, &ac, &av), -2);
    }
}

// Key codes are stored as given, with no clamp and no message even for negative or large values.
// Each store still redraws once.
TEST_F(ScoreTest, KeyCodesHaveNoLimitAndRedraw)
{
    struct {
        Setter setter;
        long *field;
        long value;
    } cases[] = {
        {musicscore_flatkey, &x->flatkey, 999},         {musicscore_sharpkey, &x->sharpkey, -3},
        {musicscore_doubleflatkey, &x->doubleflatkey, 0}, {musicscore_doublesharpkey, &x->doublesharpkey, 127},
        {musicscore_restkey, &x->restkey, 100000},
    };
    for (auto &c : cases) {
        host.refreshes = 0;
        EXPECT_EQ(setattr(c.setter, c.value), 0);
        EXPECT_EQ(*c.field, c.value);
        EXPECT_EQ(host.refreshes, 1);
    }
    EXPECT_EQ(console_lines(), V{});
}

// The stored value is reduced to one byte, so 300 becomes 300 - 256 = 44. Setting it never
// refreshes.
TEST_F(ScoreTest, MousetrackingIsStoredInAByteWithoutRedraw)
{
    EXPECT_EQ(setattr(musicscore_mousetracking, 300), 0);
    EXPECT_EQ(x->mousetracking, 44);
    EXPECT_EQ(setattr(musicscore_mousetracking, 1), 0);
    EXPECT_EQ(get(musicscore_getmousetracking, x), 1);
    EXPECT_EQ(host.refreshes, 0);
}

// The answer is 1 only when the state changes. A second switch-on makes no second bar, and a
// second switch-off frees nothing. Any nonzero value counts as on and is stored as 1, so 5 makes a
// new bar after the earlier one was freed.
TEST_F(ScoreTest, ScrollBarExistsExactlyWhileVscrollIsOn)
{
    struct {
        long on, answer, made, freed;
    } steps[] = {{1, 1, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {5, 1, 2, 1}};
    for (auto &s : steps) {
        EXPECT_EQ(musicscore_vscroll(x, s.on), s.answer) << s.on;
        EXPECT_EQ(host.scrollbars_made, s.made);
        EXPECT_EQ(host.scrollbars_freed, s.freed);
        EXPECT_EQ(x->vscroll, s.on ? 1 : 0);
        EXPECT_EQ(x->scrollbar != nullptr, s.on != 0);
    }
}

// The second argument turns vscroll on at creation. The 100 by 50 rectangle gives the offscreen
// width.
TEST_F(ScoreTest, AnEngineMadeWithVscrollHasItsScrollBar)
{
    t_musicscore *y = musicscore_new(&owner->ob, 1, t_rect{0, 0, 100, 50}, t_rect{0, 0, 80, 40});
    EXPECT_EQ(y->vscroll, 1);
    EXPECT_NE(y->scrollbar, nullptr);
    EXPECT_EQ(host.scrollbars_made, 1);
    // a score taller than the box makes the offscreen taller
    EXPECT_EQ(host.surface_w, 100);
    EXPECT_EQ(host.surface_h, 79);
    // musicscore_free releases this second engine. The fixture keeps its own engine.
    musicscore_free(y);
}

// For these inputs a frame of 3 hands the scroll bar 0.5, and 0 hands it 0.
TEST_F(ScoreTest, FrameWidthGoesToTheScrollBar)
{
    musicscore_frame(x, 3);
    musicscore_frame(x, 0);
    EXPECT_EQ(host.frames, (std::vector<double>{0.5, 0}));
}

// The offscreen width follows the box each time. The height only rises: a 100-tall box keeps 300,
// 600 raises it, and a later 200 keeps 600. Every change marks the engine dirty.
TEST_F(ScoreTest, BoxRectangleChangesResizeTheOffscreenButNeverShrinkItsHeight)
{
    struct {
        t_rect box;
        double w, h;
    } cases[] = {
        {{10, 20, 200, 100}, 200, 300},
        {{0, 0, 500, 600}, 500, 600},
        {{0, 0, 450, 200}, 450, 600},
    };
    for (auto &c : cases) {
        host.box = c.box;
        x->dirty = 0;
        musicscore_update_trect(x, nullptr, gensym("patching_rect"));
        EXPECT_EQ(host.surface_w, c.w);
        EXPECT_EQ(host.surface_h, c.h);
        EXPECT_EQ(x->dirty, 1);
    }
}

// The heights trace the layout. Five one-staff systems are 5 × 79 = 395, with four staves 5 × 316
// = 1580, and with a 10-pixel gap 5 × 326 = 1630. One system is 326. One staff gives 89, which
// falls back to the box's 300.
TEST_F(ScoreTest, TheOffscreenFollowsTheLayout)
{
    // every system must be drawn, scrolled to and exported: the offscreen is as tall as the score, and never
    // lower than the box (400 by 300)
    struct {
        Setter setter;
        long value;
        double height;
    } steps[] = {
        {musicscore_numberofsystems, 5, 395},  {musicscore_numberofstaves, 4, 1580},
        {musicscore_belowsystem, 10, 1630},    {musicscore_numberofsystems, 1, 326},
        {musicscore_numberofstaves, 1, 300},
    };
    for (auto &s : steps) {
        setattr(s.setter, s.value);
        EXPECT_EQ(host.surface_h, s.height) << s.value;
        EXPECT_EQ(host.surface_w, 400);
    }
}

// Four entries of three kinds are added. After clearing, the live block count must match the count
// taken before, so each entry's storage is released. The text's symbol must still read back.
TEST_F(ScoreTest, ClearFreesEveryEntryAndResetsThePen)
{
    long blocks = host_live_blocks();
    note(50, 40, 0);
    note(80, 40, -10);
    musicscore_text(x, gensym("Allegro"));
    musicscore_barline(x);
    EXPECT_EQ(chain().size(), 4u);
    host.refreshes = 0;
    musicscore_clear(x);
    EXPECT_EQ(x->list.first, nullptr);
    EXPECT_EQ(x->list.last, nullptr);
    EXPECT_EQ(x->list.current, nullptr);
    EXPECT_EQ(x->pen_x, 0);
    EXPECT_EQ(x->pen_y, 0);
    EXPECT_EQ(x->dirty, 1);
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(host_live_blocks(), blocks);
    EXPECT_STREQ(gensym("Allegro")->s_name, "Allegro");
}

// With no staves the system height is zero and every entry falls in system 0 and staff 0. The lock
// test then depends only on the barline at x 200: a point at x 10 is inside the lock and one at x
// 210 is not.
TEST_F(ScoreTest, ZeroStavesNeverDivideByZero)
{
    t_drawlist_entry *a = note(50, 40);
    t_drawlist_entry *b = note(90, 140);
    setattr(musicscore_numberofstaves, 0);
    EXPECT_EQ(musicscore_systemheight(x), 0);
    EXPECT_EQ(musicscore_findsystem(x, a), 0);
    EXPECT_EQ(musicscore_findstaff(x, b), 0);
    EXPECT_EQ(musicscore_isinrhythmspace(x, 10, 5, 0), 1);
    x->lock = 1;
    entry(DRAWLIST_BARLINE, 200, 0, 204, 30);
    EXPECT_EQ(musicscore_isinlock(10, 10, x), 1);
    EXPECT_EQ(musicscore_isinlock(210, 10, x), 0);
    musicscore_recalcmydeltas(x);
    // one running time for the whole score
    EXPECT_EQ(a->onset, 0);
    EXPECT_EQ(b->onset, 1302);
    // with a gap below the (absent) staves every point lies in a system's gap
    setattr(musicscore_belowsystem, 10);
    EXPECT_EQ(musicscore_isinrhythmspace(x, 10, 5, 0), -1);
    musicscore_recalcmydeltas(x);
    // The onset stays the same after adding the gap, so a gap alone does not split the running
    // time.
    EXPECT_EQ(b->onset, 1302);
}

} // namespace
