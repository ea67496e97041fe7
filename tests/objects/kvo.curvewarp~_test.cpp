// kvo.curvewarp~: clipping thresholds and mix drawn from the controls, range checks.
#include "sigtest.h"

using V = std::vector<std::string>;

class CurvewarpTest : public HostTest {};

namespace {
Vec sine(long n, double amp, double period)
{
    Vec v;
    for (long i = 0; i < n; i++)
        v.push_back(amp * sin(2 * M_PI * (double)i / period));
    return v;
}
} // namespace

TEST_F(CurvewarpTest, RangeChecksAtCreationAndByMessage)
{
    expect_console("kvo.curvewarp~", {
        {"-0.5", "", {"error kvo.curvewarp~: min < 0, using 0.500000 instead"}},
        {"0.5 0.7", "min 0.8", {"error kvo.curvewarp~: min not between 0 and max (0.700000), using 0.500000 instead"}},
        {"0.5 1", "min 0.95", {}},
        {"0.6 0.2", "", {"error kvo.curvewarp~: max < min (0.600000), using 0.990000 instead"}},
        {"", "max 0.4", {"error kvo.curvewarp~: max < min (0.500000), using 0.990000 instead"}},
        {"0.3 0.3", "", {}},
        {"0.6", "max 0.6", {}},
        {"0.2 0.7", "min 0.7", {}},
    });
}

TEST_F(CurvewarpTest, UntilTheFirstTriggerTheInputPasses)
{
    Vec in = sine(64, 1.2, 16);
    Outs o = run_both([] { return make("kvo.curvewarp~"); }, {in, {0}, {0}}, 1);
    EXPECT_EQ(o[0], in);
}

// out = (s + 2|s| - 1) * env * mix + x * (1 - mix), with s = 1 above the upper threshold, -1 below the lower one,
// else x; env is the input's envelope after this sample, (env + |x|) / 2. The thresholds are drawn from the
// envelope before the sample. Draws happen while a control's envelope is more than 0.001 from the control.

TEST_F(CurvewarpTest, EqualControlsDrawFixedThresholdsAndMix)
{
    // a = b = 0.5: mix = 50 + trunc(0.5 * 49) = 74 / 100, thresholds at 50 % of the input envelope.
    Outs o = run_both([] { return make("kvo.curvewarp~"); }, {sine(32, 0.8, 16), {0.5}, {0.5}}, 1, 32);
    const double x1 = 0.8 * sin(M_PI / 8), x2 = 0.8 * sin(M_PI / 4);
    struct {
        size_t at;
        double want;
    } samples[] = {
        // thresholds 0 (env 0 before), s = 1, env = x1 / 2: 2 * x1 / 2 * 0.74 + x1 * 0.26 = x1
        {1, x1},
        // upper = 0.5 * x1 / 2, below x2: s = 1, env = (x1 / 2 + x2) / 2 = 0.3593794:
        // 2 * 0.3593794 * 0.74 + 0.5656854 * 0.26 = 0.6789597
        {2, 2 * (x1 / 2 + x2) / 2 * 0.74 + x2 * 0.26},
        // -0.8 lies below the lower threshold: s = -1 gives 0, so -0.8 * 0.26
        {12, -0.208},
        {28, -0.208},
    };
    for (auto &k : samples)
        EXPECT_NEAR(o[0][k.at], k.want, 1e-6) << "sample " << k.at;
}

TEST_F(CurvewarpTest, FirstDrawsOfAFreshLoadFollowTheSequence)
{
    // a = 0.2, b = 0.7: mix = 50 + trunc(0.2 * 49) + (draw mod 26), thresholds 20 + (draw mod 51) percent; three
    // draws per sample (mix, lower, upper) while env_b = 0.7 * (1 - 2^-i) is more than 0.001 from 0.7, i.e. for
    // samples 0 to 9. The generator x' = x * 1103515245 + 12345 (mod 2^32) from 871539 gives the mixes
    // 0.77 0.76 0.61 0.64 0.61 0.64 0.61 0.80 0.83 0.76 and at sample 2 the upper threshold 35 %.
    void *x = make("kvo.curvewarp~");
    SigRun r(x, {sine(64, 0.8, 16), {0.2}, {0.7}});
    Vec out = r.run(1)[0];
    const double x1 = 0.8 * sin(M_PI / 8), x2 = 0.8 * sin(M_PI / 4), env2 = (x1 / 2 + x2) / 2;
    struct {
        size_t at;
        double want;
    } samples[] = {
        {1, x1}, // thresholds 0: s = 1 and env = x1 / 2 give x1 whatever the mix
        // upper = 0.35 * x1 / 2 = 0.0535757, below x2: 2 * 0.3593794 * 0.61 + 0.5656854 * 0.39 = 0.6590602
        {2, 2 * env2 * 0.61 + x2 * 0.39},
        // the last draw's mix 0.76; -0.8 below the lower threshold: -0.8 * 0.24
        {12, -0.192},
    };
    for (auto &k : samples)
        EXPECT_NEAR(out[k.at], k.want, 1e-6) << "sample " << k.at;
    object_free(x);
}
