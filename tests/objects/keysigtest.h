// The key signatures a score box refuses: those wider than its score, each sign as wide as the music font at
// 24 points draws it.
#ifndef KVO_KEYSIGTEST_H
#define KVO_KEYSIGTEST_H

#include <string>
#include <vector>

#include "kvo/graphics.h"
#include "testsupport.h"

// x: a box of class cls whose score is `width` pixels wide.
inline void expect_wide_keysigs_refused(void *x, const std::string &cls, double width)
{
    auto fit = [&](const char *sign) {
        t_jfont *f = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
        double w, h;
        jfont_text_measure(f, sign, &w, &h);
        jfont_destroy(f);
        return (long)(width / w);
    };
    const long sharps = fit("#"), flats = fit("b");
    ASSERT_GT(sharps, 7);
    const struct {
        std::string count;
        long most; // 0: accepted
    } cases[] = {
        {std::to_string(sharps), 0},
        {std::to_string(-flats), 0},
        {std::to_string(sharps + 1), sharps},
        {std::to_string(-flats - 1), flats},
        {"10000000", sharps},
        {"9223372036854775807", sharps},
        {"-9223372036854775808", flats},
    };
    for (const auto &c : cases) {
        host_console_clear();
        send(x, "keysig " + c.count);
        std::vector<std::string> want;
        if (c.most)
            want.push_back("error " + cls + ": keysig: " + c.count + " signs are wider than the score; at most " +
                           std::to_string(c.most) + " fit");
        EXPECT_EQ(console_lines(), want) << c.count;
    }
}

#endif
