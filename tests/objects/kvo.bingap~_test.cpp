// kvo.bingap~: the distance of two signals over windows, times the multiplier, over the vector size.
#include "sigtest.h"

class BingapTest : public HostTest {};

// Each case compares y with x over one window of 8 samples; the expected value is the multiplier
// times the square root of the summed squared differences, over 8. With mult 4 and one bin 3
// apart: 4 * 3 / 8 = 1.5. Until a multiplier is given, the output is 0.
TEST_F(BingapTest, DistancesOfHandMadeFrames)
{
    const Vec x = {1, 2, 3, 4, 5, 6, 7, 8};
    struct {
        const char *what;
        const char *args;
        std::vector<std::string> msgs;
        Vec y;
        double want;
    } cases[] = {
        {"no multiplier yet", "8", {}, {2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {"mult 1, all bins 1 apart: sqrt(n) / n", "8", {"mult 1"}, {2, 3, 4, 5, 6, 7, 8, 9}, sqrt(8.0) / 8},
        {"multiplier argument", "8 2", {}, {2, 3, 4, 5, 6, 7, 8, 9}, 2 * sqrt(8.0) / 8},
        {"identical", "8 2", {}, x, 0},
        {"one bin 3 apart", "8", {"mult 4"}, {1, 2, 3, 4, 5, 6, 7, 11}, 4 * 3.0 / 8},
        {"bypass", "8 2", {"bypass 1"}, {2, 3, 4, 5, 6, 7, 8, 9}, 0},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.bingap~", k.args, k.msgs), {x, k.y}, 1, 8);
        expect_near(o[0], Vec(8, k.want), 1e-6, k.what);
    }
}

TEST_F(BingapTest, AWindowOfTwoVectorsIsDividedByTheVectorSize)
{
    // Window 16 over vectors of 8: all 16 samples 1 apart, divided by 8.
    Outs o = run_both(made("kvo.bingap~", "16 1"), {{1}, {0}}, 4, 8);
    // The first vector only half fills the 16-sample window, so it gives 0. A full window of 16
    // samples, each 1 apart, gives sqrt(16) * 1 / 8 = 0.5.
    Vec want = {0, 0.5, 0.5, 0.5};
    for (long t = 0; t < 4; t++)
        expect_near(vector_of(o[0], t, 8), Vec(8, want[(size_t)t]), 1e-6, "vector " + std::to_string(t));
}

TEST_F(BingapTest, EveryStartBeginsANewWindowAndTheDefaultIsTheBinCount)
{
    // A window of 0 takes the processor's bin count, here 8, which matches the 8-sample vectors
    // below.
    InPfft p(16, false, "kvo.bingap~", "0 1");
    SigRun r(p.x, {{3}, {1}}, true, 8);
    r.run(1);
    // Inputs 3 and 1 differ by 2 in all 8 bins: sqrt(8 * 4) / 8 = 2 * sqrt(8) / 8. The first
    // vector gives 0, as with the 16-sample window above, and this value appears on the second.
    EXPECT_NEAR(r.run(1)[0][0], 2 * sqrt(8.0) / 8, 1e-6);
    r.inputs[0] = {1};
    dspchain_start(r.chain);
    EXPECT_EQ(r.run(1)[0], Vec(8, 0.0)) << "the new window holds no difference";
}
