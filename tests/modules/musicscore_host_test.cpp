// The engine's own host services: held keys, the alert, font numbers and text measured by the host in UTF-8.
#include <cstring>

#include "testsupport.h"
#include "kvo/hostview.h"
#include "kvo.musicscore-internal.h"

namespace {

class MusicscoreHostTest : public HostTest {
protected:
    void TearDown() override
    {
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
    EXPECT_EQ(musicscore_musicwidth(nullptr, "n\xAD"), w);
    double bw, bh;
    musicscore_host_defaults.measure(gensym("Arial"), 3, 9, "Caf\xC3\xA9", &bw, &bh);
    t_jfont *g = jfont_create("Arial", JGRAPHICS_FONT_SLANT_ITALIC, JGRAPHICS_FONT_WEIGHT_BOLD, 9);
    jfont_text_measure(g, "Caf\xC3\xA9", &w, &h);
    jfont_destroy(g);
    EXPECT_EQ(bw, w);
}

} // namespace
