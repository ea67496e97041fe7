// kvo.binmoments~: nine frame statistics on every sample of their outlets.
#include "sigtest.h"

class BinmomentsTest : public HostTest {};

TEST_F(BinmomentsTest, StatisticsOfHandMadeFrames)
{
    // min, max, range, mean (sum / (n - 1)), variance, sd (m2 / (n - 2)), skew, kurtosis - 3, index of max
    struct {
        Vec frame;
        Vec want;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 4, 3, 10.0 / 3, 3.888889, 1.972027, -0.643927, -2.272381, 3}},
        {{0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75},
         {0.25, 3, 2.75, 1.7142857, 1.4153912, 1.1897021, -0.1634758, -2.0465639, 1}}, // first of equal maxima
        {{-1, -2, -0.5, -3}, {-3, 0, 3, -2.166667, 2.430556, 1.559024, 0.496444, -2.432838, 0}},
        {{150, 200, 101, 300}, {100, 300, 200, 250.333333, 18683.72, 136.688413, -0.567148, -2.416418, 3}},
    };
    for (auto &k : cases) {
        const long n = (long)k.frame.size();
        Outs o = run_both(made("kvo.binmoments~"), {frames(k.frame, 2)}, 2, n);
        ASSERT_EQ(o.size(), 9u);
        for (size_t s = 0; s < 9; s++)
            expect_near(o[s], Vec((size_t)(2 * n), k.want[s]), 1e-4 * std::max(1.0, fabs(k.want[s])),
                        "statistic " + std::to_string(s));
    }
}

TEST_F(BinmomentsTest, BypassedAllNineAreZero)
{
    Outs o = run_both(made("kvo.binmoments~", "", {"bypass 1"}), {{1, 2, 3, 4}}, 1, 4);
    for (const Vec &v : o)
        EXPECT_EQ(v, Vec(4, 0.0));
}

TEST_F(BinmomentsTest, FramesTooShortOrFlatGiveFiniteStatistics)
{
    // Where a divisor is 0 (n - 1 for the mean, n - 2 for sd, sd for skew and kurtosis) the statistic is 0, so the
    // kurtosis outlet gives 0 - 3. The maximum starts at 0, the minimum at 100.
    struct {
        Vec frame;
        Vec want; // min max range mean variance sd skew kurtosis-3 index
    } cases[] = {
        {{2}, {2, 2, 0, 0, 0, 0, 0, -3, 0}},            // n - 1 = 0: mean 0; n - 2 < 0: sd 0
        {{1, 5}, {1, 5, 4, 6, 0, 0, 0, -3, 1}},         // mean 6 / 1; n - 2 = 0: sd 0
        {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, -3, 0}},   // m2 = 0: sd 0
        // eight 3s: mean 24 / 7, every deviation -3/7; m2 = 8 * 9/49, variance m2 / 6 = 12/49;
        // skew = 8 * (-27/343) / ((12/49)^1.5 * 7) = -0.7423075; kurtosis = 8 * 81/2401 / (144/2401 * 7) = 9/14
        {{3, 3, 3, 3, 3, 3, 3, 3}, {3, 3, 0, 24.0 / 7, 12.0 / 49, 0.4948717, -0.7423075, 9.0 / 14 - 3, 0}},
    };
    for (auto &k : cases) {
        const long n = (long)k.frame.size();
        Outs o = run_both(made("kvo.binmoments~"), {k.frame}, 1, n);
        ASSERT_EQ(o.size(), 9u);
        for (size_t s = 0; s < 9; s++)
            expect_near(o[s], Vec((size_t)n, k.want[s]), 1e-6,
                        "frame of " + std::to_string(n) + ", statistic " + std::to_string(s));
    }
}

TEST_F(BinmomentsTest, InsideSpectralProcessorsOfTwoSizes)
{
    for (long fft : {16L, 32L}) {
        InPfft p(fft, false, "kvo.binmoments~");
        Vec frame;
        for (long i = 0; i < p.bins(); i++)
            frame.push_back((double)(i % 4 + 1)); // 1 2 3 4 repeated: its mean is sum / (n - 1)
        SigRun r(p.x, {frame}, true, p.bins());
        Outs o = r.run(1);
        EXPECT_NEAR(o[3][0], 2.5 * (double)p.bins() / (double)(p.bins() - 1), 1e-9) << fft;
        EXPECT_EQ(o[8][0], 3.0) << fft;
    }
}

TEST_F(BinmomentsTest, InsideProcessorsOfTwoSizesEveryOutputIsFinite)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.binmoments~", "", {"bypass 0"}, fft, -1, -1, 3, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
