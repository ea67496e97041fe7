// kvo.driftdc~: random levels held for random times, range checks.
#include "sigtest.h"

using V = std::vector<std::string>;

class DriftdcTest : public HostTest {};

namespace {
// (sample, level) at each change of the output, the first sample included.
std::vector<std::pair<long, float>> changes(const Vec &v)
{
    std::vector<std::pair<long, float>> c;
    for (size_t i = 0; i < v.size(); i++)
        if (i == 0 || v[i] != v[i - 1])
            c.push_back({(long)i, (float)v[i]});
    return c;
}
} // namespace

TEST_F(DriftdcTest, RangeChecksAtCreationAndByMessage)
{
    expect_console("kvo.driftdc~", {
        {"0", "", {"error kvo.driftdc~: mindur < 0, using 80 instead"}},
        {"100 50", "", {"error kvo.driftdc~: maxdur < mindur (100), using 1000 instead"}},
        {"2000", "maxdur 1999", {"error kvo.driftdc~: maxdur < mindur (2000), using 2000 instead"}},
        {"80 1000 -0.1", "", {"error kvo.driftdc~: minvol < 0, using 0.300000 instead"}},
        {"80 1000 0.5 0.2", "", {"error kvo.driftdc~: maxvol < minvol (0.500000), using 0.990000 instead"}},
        {"0.5", "minvol 0.5", {}}, // the float skips both durations and becomes minvol
        {"", "mindur 0", {"error kvo.driftdc~: mindur not between 0 and maxdur (1000), using 80 instead"}},
        {"", "mindur 1001", {"error kvo.driftdc~: mindur not between 0 and maxdur (1000), using 80 instead"}},
        {"", "maxdur 10", {"error kvo.driftdc~: maxdur < mindur (80), using 1000 instead"}},
        {"", "minvol 2.0", {"error kvo.driftdc~: minvol not between 0 and maxvol, using 0.300000 instead"}},
        {"", "maxvol 0.1", {"error kvo.driftdc~: maxvol < minvol (0.300000), using 0.990000 instead"}},
        {"", "maxdur 99999999999", {}},
    });
}

TEST_F(DriftdcTest, EqualVolumesGiveThatLevelOnEverySample)
{
    Outs o = run_both([] { return make("kvo.driftdc~", "80 1000 0.5 0.5"); }, {{0.3}, {0.9}}, 20);
    EXPECT_EQ(o[0], Vec(20 * 64, (double)0.5f));
}

TEST_F(DriftdcTest, FirstLevelsOfAFreshLoadFollowTheSequence)
{
    // Silent inputs: a = b = 1, so every hold is the longest, 20 ms = 882 samples; levels are whole percents
    // drawn from 30 to 99, times 0.01 in single precision.
    void *x = make("kvo.driftdc~", "10 20");
    SigRun r(x, {{0}, {0}});
    Vec out = r.run(62)[0];
    std::vector<std::pair<long, float>> want = {{0, 73 * 0.01f}, {882, 63 * 0.01f}, {1764, 35 * 0.01f}, {2646, 49 * 0.01f}, {3528, 87 * 0.01f}};
    EXPECT_EQ(changes(out), want);
    object_free(x);
}

TEST_F(DriftdcTest, LoudInputsShortenTheHolds)
{
    void *x = make("kvo.driftdc~", "10 20");
    SigRun r(x, {{0.5}, {0.1}});
    Vec out = r.run(62)[0];
    std::vector<std::pair<long, float>> want = {{0, 73 * 0.01f}, {791, 63 * 0.01f}, {1492, 35 * 0.01f}, {2237, 49 * 0.01f}, {2900, 87 * 0.01f},
                                                {3600, 71 * 0.01f}};
    EXPECT_EQ(changes(out), want);
    object_free(x);
}
