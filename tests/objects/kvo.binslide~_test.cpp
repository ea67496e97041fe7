// kvo.binslide~: each bin moved by its own shift, with separate input and output vectors.
#include "sigtest.h"

class BinslideTest : public HostTest {};

// Input bin i lands in bin (i + shift) mod 8. Where two bins land on the same place, the later bin
// is kept. Where none lands, the bin is 0. With shift {1, 0, ...}, bin 0 moves to 1 and bin 1 then
// overwrites it, so bin 0 is left empty.
TEST_F(BinslideTest, MovesEachBinByItsShift)
{
    const Vec a = {1, 2, 3, 4, 5, 6, 7, 8}, ph = {-1, -2, -3, -4, -5, -6, -7, -8};
    struct {
        const char *what;
        Vec shift;
        std::vector<std::string> msgs;
        Vec want;
    } cases[] = {
        {"0 copies", {0}, {}, a},
        {"1 moves up and wraps the top bin to 0", {1}, {}, {8, 1, 2, 3, 4, 5, 6, 7}},
        {"-1 moves down", {-1}, {}, {2, 3, 4, 5, 6, 7, 8, 1}},
        {"fractions are cut", {1.9}, {}, {8, 1, 2, 3, 4, 5, 6, 7}},
        {"whole turns", {17}, {}, {8, 1, 2, 3, 4, 5, 6, 7}},
        {"the later bin wins, empty bins are 0", {1, 0, 0, 0, 0, 0, 0, 0}, {}, {0, 2, 3, 4, 5, 6, 7, 8}},
        {"bypass", {3}, {"bypass 1"}, a},
        // 1e300 is a whole number of turns of 8 bins; undefined shifts count as 0
        {"huge and undefined shifts", {1e300, -1e300, NAN, INFINITY, 0, 0, 0, 0}, {}, a},
        {"huge shifts beside others", {1e300, 3, 0, 0, 0, 0, 0, 0}, {}, {1, 0, 3, 4, 5, 6, 7, 8}},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.binslide~", "", k.msgs), {a, ph, k.shift}, 1, 8);
        EXPECT_EQ(o[0], k.want) << k.what;
        // The phases start as the negated amplitudes and move with their bins, so they must end as
        // the negated amplitude result.
        Vec phase_want = k.want;
        for (double &v : phase_want)
            v = -v;
        EXPECT_EQ(o[1], phase_want) << k.what;
    }
}

TEST_F(BinslideTest, BypassedInsideProcessorsOfTwoSizesTheSoundPasses)
{
    // Bypassed, the sound must come back through the transform within 1e-3. Active, it is only
    // checked for finite samples.
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.binslide~", "", {"bypass 1"}, fft, 1, -1, 0, 1);
        expect_near(io.second, io.first, 1e-3, "FFT size " + std::to_string(fft));
        io = through_pfft("kvo.binslide~", "", {}, fft, 1, -1, 0, 1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
