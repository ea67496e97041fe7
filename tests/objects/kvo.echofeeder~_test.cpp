// kvo.echofeeder~: delay factors from normalised amplitudes and the frame's skew, hold thresholds from the
// frame's minimum or spread.
#include "sigtest.h"

class EchofeederTest : public HostTest {};

namespace {
const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75}; // max 3, min 0.25, skew -0.1634758, sd - mean -0.5245836
}

TEST_F(EchofeederTest, FactorsAndThresholdsPerBin)
{
    struct {
        std::vector<std::string> msgs;
        Vec thresh_in;
        Vec factor, hold;
    } cases[] = {
        // (x / max) ^ skew; the threshold field (0) is not above inlet 2 (0): the gap sd - mean
        {{},
         {0},
         {1.3403214, 1, 1.1199822, 1, 1.5011361, 1.0685299, 1.1967345, 1.2543602},
         Vec(8, -0.5245836)},
        // inverted: (1 - x / max) ^ skew; the peaks give 0 ^ skew, which has no value: 0
        {{"delay -1"},
         {0},
         {1.0302538, 0, 1.1199822, 0, 1.0143259, 1.1967345, 1.0685299, 1.0481525},
         Vec(8, -0.5245836)},
        // "delay" 0 clears the flag again; a threshold above inlet 2 gives the minimum there
        {{"delay -1", "delay 0", "thresh 0.5"},
         {0, 1, 0, 1, 0, 1, 0, 1},
         {1.3403214, 1, 1.1199822, 1, 1.5011361, 1.0685299, 1.1967345, 1.2543602},
         {0.25, -0.5245836, 0.25, -0.5245836, 0.25, -0.5245836, 0.25, -0.5245836}},
        {{"bypass 1"}, {0}, Vec(8, 0.0), Vec(8, 0.0)},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.echofeeder~", "", k.msgs), {frame, k.thresh_in}, 1, 8);
        std::string what = k.msgs.empty() ? "plain" : k.msgs.back();
        expect_near(o[0], k.factor, 1e-6, what + " factor");
        expect_near(o[1], k.hold, 1e-6, what + " hold");
    }
}

TEST_F(EchofeederTest, SilenceAndNegativeAmplitudesStayFinite)
{
    // v = x / max (0 when max is 0; the maximum starts at 0), clamped to 0..1; the factor is v ^ skew, or
    // (1 - v) ^ skew inverted, and 0 where that has no value (0 ^ 0, 0 ^ negative). Where sd is 0 the skew is
    // 0. The hold is sd - mean (the sample formulas: mean = sum / (n - 1), sd^2 = m2 / (n - 2)).
    struct {
        Vec frame;
        double factor, inverted, hold;
    } cases[] = {
        {Vec(8, 0.0), 0, 1, 0}, // v = 0: 0 ^ 0; inverted 1 ^ 0 = 1; sd 0, mean 0
        // max 0: v = 0 ^ 0.6439 = 0; inverted 1; mean -10/3, sd^2 = 7.7777778 / 2: 1.9720266 + 3.3333333
        {{-1, -2, -3, -4}, 0, 1, 5.3053599},
        {{1}, 1, 0, 0},      // v = 1: 1 ^ 0 = 1; inverted 0 ^ 0; n - 1 = 0: mean 0
        {{2, 2}, 1, 0, -4},  // mean 4 / 1; n - 2 = 0: sd 0
        // mean 20/3, deviations -5/3: sd^2 = 4 * 25/9 / 2, sd = 2.3570226, skew -0.4714045 (0 ^ negative: 0)
        {{5, 5, 5, 5}, 1, 0, 2.3570226 - 20.0 / 3},
    };
    for (auto &c : cases) {
        const size_t n = c.frame.size();
        const std::string what = "frame of " + std::to_string(n);
        Outs o = run_both(made("kvo.echofeeder~", "", {"delay 1"}), {c.frame, {0}}, 1, (long)n);
        expect_near(o[0], Vec(n, c.factor), 1e-6, what + " factor");
        expect_near(o[1], Vec(n, c.hold), 1e-5, what + " hold");
        o = run_both(made("kvo.echofeeder~", "", {"delay -1"}), {c.frame, {0}}, 1, (long)n);
        expect_near(o[0], Vec(n, c.inverted), 1e-6, what + " inverted factor");
        expect_near(o[1], Vec(n, c.hold), 1e-5, what + " inverted hold");
    }
}

TEST_F(EchofeederTest, InsideProcessorsOfTwoSizesEveryOutputIsFinite)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.echofeeder~", "", {"bypass 0"}, fft, -1, -1, 0, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
