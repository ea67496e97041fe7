// The engine's own host services: held keys, the alert, font numbers, text measured by the host in UTF-8, and
// the offscreen and scroll bar of an engine embedded in a box.
#include <cstring>

#include "testsupport.h"
#include "kvo/hostview.h"
#include "kvo.joffscreen.h"
#include "kvo.jscrollbar.h"
#include "kvo.musicscore-internal.h"
#include "musicscore_box_fixture.h"

namespace {

class MusicscoreHostTest : public HostTest {
protected:
    void TearDown() override
    {
        // Keys held through host_key_set are cleared so they do not carry into later tests.
        host_keys_clear();
        HostTest::TearDown();
    }
};

TEST_F(MusicscoreHostTest, HeldKeysAreReadBitByBit)
{
    host_key_set(MUSICSCORE_KEY_DOWN, 1);
    host_key_set(MUSICSCORE_KEY_SHIFT, 1);
    unsigned char map[16];
    musicscore_host_defaults.getkeys(map);
    for (long k = 0; k < 128; k++) {
        bool held = map[k / 8] & (1u << (k % 8));
        // Down and Shift land on bits 125 and 56; every other key in the 128-bit map is clear.
        EXPECT_EQ(held, k == 125 || k == 56) << k;
    }
}

TEST_F(MusicscoreHostTest, RefusedEditsSoundTheAlert)
{
    long before = host_alert_count();
    musicscore_host_defaults.alert();
    EXPECT_EQ(host_alert_count(), before + 1);
}

TEST_F(MusicscoreHostTest, FontNumbersAndOutOfRangeNumbers)
{
    // Font numbers 0 to 6 have names; 7 and -1 are out of range.
    EXPECT_EQ(musicscore_host_defaults.fontname(3), gensym("Helvetica"));
    EXPECT_EQ(musicscore_host_defaults.fontname(6), gensym("MusicText"));
    EXPECT_EQ(musicscore_host_defaults.fontname(7), symbol_empty());
    EXPECT_EQ(musicscore_host_defaults.fontname(-1), symbol_empty());
    // a long that a 16-bit number would wrap to 3
    EXPECT_EQ(musicscore_host_defaults.fontname(65539), symbol_empty());
}

TEST_F(MusicscoreHostTest, StoredNoteCodesAreMeasuredAsTheirCharacters)
{
    // a bare head with a natural: "n" and Mac Roman 0xAD, the not-equal sign
    t_jfont *f = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    double w, h;
    jfont_text_measure(f, "n\xE2\x89\xA0", &w, &h);
    jfont_destroy(f);
    EXPECT_GT(w, 0);
    // The engine measures the stored one-byte code as the three-byte UTF-8 character, so its width
    // matches the measure of "n\xE2\x89\xA0".
    EXPECT_EQ(musicscore_musicwidth(nullptr, "n\xAD"), w);
    double bw, bh;
    // By this test, face 3 at size 9 measures the same as bold italic Arial at 9.
    musicscore_host_defaults.measure(gensym("Arial"), 3, 9, "Caf\xC3\xA9", &bw, &bh);
    t_jfont *g = jfont_create("Arial", JGRAPHICS_FONT_SLANT_ITALIC, JGRAPHICS_FONT_WEIGHT_BOLD, 9);
    jfont_text_measure(g, "Caf\xC3\xA9", &w, &h);
    jfont_destroy(g);
    EXPECT_EQ(bw, w);
}

// Builds a real box from a dictionary holding patching_rect 0 0 200 60. TearDown runs the host's
// pending tasks and then checks that the number of live surfaces is back to what it was before
// SetUp.
class ScoreBoxTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        musicscore_host = musicscore_host_defaults;
        if (!scorebox_class) {
            scorebox_class = class_new("test.scorebox", (method)scorebox_new, (method)scorebox_free,
                                       sizeof(t_scorebox), nullptr, A_GIMME, 0);
            jbox_initclass(scorebox_class, 0x80000);
            class_register(gensym("box"), scorebox_class);
        }
        surfaces = host_live_surfaces();
        std::vector<t_atom> a = parse("@patching_rect 0 0 200 60");
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        b = (t_scorebox *)object_new_typed(gensym("box"), gensym("test.scorebox"), 1, &arg);
        // The dictionary is needed only for construction and is freed straight after.
        object_free(d);
        x = b->score;
    }
    void TearDown() override
    {
        object_free(b);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), surfaces);
        HostTest::TearDown();
    }
    void set(t_max_err (*setter)(t_musicscore *, void *, long, t_atom *), long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        setter(x, nullptr, 1, &a);
    }
    long surfaces = 0;
    t_scorebox *b = nullptr;
    t_musicscore *x = nullptr;
};

// The offscreen is 79 tall per system, so 3 systems give 237. With 0 systems it falls back to the
// box height of 60. The scroll bar maximum follows the height each time.
TEST_F(ScoreBoxTest, TheOffscreenIsAsTallAsTheScoreAndTheScrollBarReachesItsEnd)
{
    ASSERT_NE(x->offscreen, nullptr);
    ASSERT_NE(x->scrollbar, nullptr);
    EXPECT_EQ(joffscreen_get_width(x->offscreen), 200);
    EXPECT_EQ(joffscreen_get_height(x->offscreen), 79);
    EXPECT_EQ(x->scrollbar->maximum, 79);
    set(musicscore_numberofsystems, 3);
    EXPECT_EQ(joffscreen_get_height(x->offscreen), 237);
    EXPECT_EQ(x->scrollbar->maximum, 237);
    set(musicscore_numberofsystems, 0);
    EXPECT_EQ(joffscreen_get_height(x->offscreen), 60);
    EXPECT_EQ(x->scrollbar->maximum, 60);
}

TEST_F(ScoreBoxTest, TheScrollOffsetAndTheScrollBarsClicks)
{
    set(musicscore_numberofsystems, 3);
    jscrollbar_setcurval(x->scrollbar, nullptr, 40);
    EXPECT_EQ(musicscore_host.scroll(x, nullptr), 40);
    t_musicscore_mouse m = {};
    // the bar takes the right-hand 18 pixels
    EXPECT_EQ(musicscore_mousedown(x, nullptr, t_pt{195, 30}, 0, &m), 0);
    musicscore_mouseup(x, nullptr, t_pt{195, 30}, 0);
    EXPECT_EQ(musicscore_mousedown(x, nullptr, t_pt{100, 5}, 0, &m), 1);
    EXPECT_EQ(m.y, 5 + musicscore_host.scroll(x, nullptr));
    // Turning vertical scrolling off removes the bar and the offset goes to 0; turning it on again
    // makes a new bar that reaches 237.
    EXPECT_EQ(musicscore_vscroll(x, 0), 1);
    EXPECT_EQ(x->scrollbar, nullptr);
    EXPECT_EQ(musicscore_host.scroll(x, nullptr), 0);
    EXPECT_EQ(musicscore_vscroll(x, 1), 1);
    ASSERT_NE(x->scrollbar, nullptr);
    EXPECT_EQ(x->scrollbar->maximum, 237);
}

// Width always follows the box. Height here is the larger of the systems' 237 and the box height:
// 40 keeps 237, while 400 gives 400.
TEST_F(ScoreBoxTest, ANarrowerBoxKeepsTheOffscreenHeight)
{
    set(musicscore_numberofsystems, 3);
    t_rect r = {0, 0, 150, 40};
    jbox_set_rect_for_sym((t_object *)b, gensym("patching_rect"), &r);
    musicscore_update_trect(x, b, gensym("patching_rect"));
    EXPECT_EQ(joffscreen_get_width(x->offscreen), 150);
    EXPECT_EQ(joffscreen_get_height(x->offscreen), 237);
    r = {0, 0, 300, 400};
    jbox_set_rect_for_sym((t_object *)b, gensym("patching_rect"), &r);
    musicscore_update_trect(x, b, gensym("patching_rect"));
    EXPECT_EQ(joffscreen_get_width(x->offscreen), 300);
    EXPECT_EQ(joffscreen_get_height(x->offscreen), 400);
}

} // namespace
