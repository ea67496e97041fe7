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

TEST_F(CurvewarpTest, RegistersAsASignalClassWithItsTexts)
{
    expect_frame("kvo.curvewarp~", "MSP", {"(Signal) Inlet", "(Signal) Inlet", "(Signal) Inlet"}, {"(Signal) Reshaped Signal"});
}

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

TEST_F(CurvewarpTest, EqualControlsDrawFixedThresholdsAndMix)
{
    // a = b = 0.5: mix = 74 / 100, thresholds at 50 % of the input envelope.
    Outs o = run_both([] { return make("kvo.curvewarp~"); }, {sine(32, 0.8, 16), {0.5}, {0.5}}, 1, 32);
    Vec want = {0.0,        0.3061467,  0.6789597,  1.0050444,  1.2064387,  1.2383230,  1.0887634,  0.0511586,
                -0.1743478, -0.0795982, -0.1470782, -0.1921669, -0.2080000, -0.1921669, -0.1470782, -0.0795982,
                -0.1750289, 0.4811756,  0.7664741,  1.0488016,  1.2283173,  1.2492623,  1.0942331,  0.7797242,
                -0.1750315, -0.0795982, -0.1470782, -0.1921669, -0.2080000, -0.1921669, -0.1470782, -0.0795982};
    expect_near(o[0], want, 1e-6, "a = b = 0.5");
}

TEST_F(CurvewarpTest, FirstDrawsOfAFreshLoadFollowTheSequence)
{
    void *x = make("kvo.curvewarp~");
    SigRun r(x, {sine(64, 0.8, 16), {0.2}, {0.7}});
    Vec out = r.run(1)[0];
    Vec want = {0.0,       0.3061467, 0.6590602,  0.9691065,  1.1350373,  1.1708609,  0.9968714,  0.8151658,
                -0.1955523, -0.0734752, -0.1357645, -0.1773849, -0.1920000, -0.1773849, -0.1357645, -0.0734752};
    expect_near(Vec(out.begin(), out.begin() + 16), want, 1e-6, "first draws");
    object_free(x);
}
