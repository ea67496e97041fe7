// kvo.binflip~: the frame mirrored round its strongest bin and rotated.
#include "sigtest.h"

class BinflipTest : public HostTest {};

TEST_F(BinflipTest, MirrorsRoundThePeakAndRotates)
{
    // Peak at bin 2; input bin i goes to output bin dest[i].
    const Vec a = {1, 2, 9, 4, 5, 6, 7, 8};
    struct {
        const char *args;
        std::vector<std::string> msgs;
        std::vector<long> dest;
    } cases[] = {
        {"", {}, {6, 5, 4, 3, 2, 1, 0, 7}},
        {"0.25", {}, {0, 7, 6, 5, 4, 3, 2, 1}},   // S = 2
        {"", {"shift -0.125"}, {5, 4, 3, 2, 1, 0, 7, 6}}, // S = -1
        {"", {"shift 1000.25"}, {0, 7, 6, 5, 4, 3, 2, 1}}, // whole turns
        {"0.25", {"bypass 1"}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (auto &k : cases) {
        Vec ph;
        for (double v : a)
            ph.push_back(-v / 10);
        Outs o = run_both(made("kvo.binflip~", k.args, k.msgs), {a, ph}, 1, 8);
        Vec want(8), want_ph(8);
        for (size_t i = 0; i < 8; i++) {
            want[(size_t)k.dest[i]] = a[i];
            want_ph[(size_t)k.dest[i]] = ph[i];
        }
        EXPECT_EQ(o[0], want) << k.args;
        EXPECT_EQ(o[1], want_ph) << k.args;
    }
}

TEST_F(BinflipTest, ASilentFrameMirrorsRoundBinZero)
{
    // No amplitude above 0: p = 0, so for 8 bins j = (8 - i) mod 8.
    Vec a = {0, -1, -2, -3, -4, -5, -6, -7};
    Outs o = run_both(made("kvo.binflip~"), {a, {0}}, 1, 8);
    EXPECT_EQ(o[0], (Vec{0, -7, -6, -5, -4, -3, -2, -1}));
}

TEST_F(BinflipTest, BypassedInsideProcessorsOfTwoSizesTheSoundPasses)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.binflip~", "0.1", {"bypass 1"}, fft, 1, -1, 0, 1);
        expect_near(io.second, io.first, 1e-3, "FFT size " + std::to_string(fft));
        io = through_pfft("kvo.binflip~", "0.1", {}, fft, 1, -1, 0, 1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
