// kvo.siever~: the random filter's draws, its trigger rule, range checks and clipping.
#include "sigtest.h"

using V = std::vector<std::string>;

class SieverTest : public HostTest {};

TEST_F(SieverTest, RangeChecksAtCreationAndByMessage)
{
    expect_console("kvo.siever~", {
        {"-1.0", "", {"error kvo.siever~: min < 0, using 0.500000 instead"}},
        {"0.5 0.2", "", {"error kvo.siever~: max < min (0.500000), using 0.990000 instead"}},
        {"1.5", "", {}}, // max defaults to the larger of 0.99 and min
        {"1.5", "min 1.4", {}},
        {"0.5 0.7", "min 0.8", {"error kvo.siever~: min not between 0 and max (0.700000), using 0.500000 instead"}},
        {"0.5 1", "min 0.95", {}}, // a long is no max: it stays 0.99
        {"", "min -0.1", {"error kvo.siever~: min not between 0 and max (0.990000), using 0.500000 instead"}},
        {"", "max 0.1", {"error kvo.siever~: max < min (0.500000), using 0.990000 instead"}},
        {"", "max 0.5", {}},
        // equal ends are a range, also where the stored float lies just above or below the decimal
        {"0.3 0.3", "", {}},
        {"0.1 0.1", "", {}},
        {"0.6 0.6", "", {}},
        {"0.3", "max 0.3", {}},
        {"0.5 0.7", "min 0.7", {}},
    });
}

TEST_F(SieverTest, UntilTheFirstTriggerTheInputIsOnlyClipped)
{
    Outs o = run_both([] { return make("kvo.siever~"); }, {{0.5, 2, -3, 0.25}, {0}, {0}}, 1, 4);
    EXPECT_EQ(o[0], (Vec{0.5, 1, -1, 0.25}));
}

TEST_F(SieverTest, EqualLimitsAlwaysDrawThatCoefficient)
{
    // All four coefficients 0.5: y = x + 0.5 x1 + 0.5 x2 - 0.5 y1 - 0.5 y2, clipped.
    Vec in;
    for (int i = 0; i < 16; i++)
        in.push_back(1.5 * sin(2 * M_PI * i / 8));
    Outs o = run_both([] { return make("kvo.siever~", "0.5 0.5"); }, {in, {1}, {1}}, 1, 16);
    Vec want = {0, 1, 1, 1, 0.2803301, -1, -1, -1, -0.2803301, 1, 1, 1, 0.2803301, -1, -1, -1};
    expect_near(o[0], want, 1e-6, "siever 0.5 0.5");
}

TEST_F(SieverTest, FirstDrawsOfAFreshLoadFollowTheSequence)
{
    // An impulse through the filter while the controls 0.2 and 0.7 converge (a draw on each sample).
    void *x = make("kvo.siever~");
    Vec in(64, 0.0);
    in[0] = 1;
    SigRun r(x, {in, {0.2}, {0.7}});
    Vec out = r.run(1)[0];
    Vec want = {1.0, 0.14, -0.2138, 0.045094, 0.1520846, -0.1431534, -0.0311238, 0.1229278, -0.0833558,
                -0.0120313, 0.0609447, -0.0394680};
    expect_near(Vec(out.begin(), out.begin() + 12), want, 1e-6, "first draws");
    object_free(x);
}

TEST_F(SieverTest, AStepOfTheControlsDrawsOnTenSamples)
{
    // Controls at 1 from the start: compared with the envelope before its update, the distance 2^-k stays
    // above 0.001 for k = 0 .. 9, so 40 values are drawn. The draws for 0.2 / 0.7 in the next vector then
    // start at the 41st value of the sequence, which the impulse response shows.
    void *x = make("kvo.siever~");
    Vec in(128, 0.0), a(64, 1.0), b(64, 1.0);
    in[64] = 1;
    a.resize(128, 0.2);
    b.resize(128, 0.7);
    SigRun r(x, {in, a, b});
    Vec out = r.run(2)[0];
    Vec want = {1.0, -0.12, 0.1724, -0.038404, -0.0723328, 0.0805433, 0.0002191, -0.0565139};
    expect_near(Vec(out.begin() + 64, out.begin() + 72), want, 1e-6, "after the burst");
    object_free(x);
}
