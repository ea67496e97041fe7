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
        // equal volumes are a range, also where the stored float lies just above or below the decimal
        {"80 1000 0.3 0.3", "", {}},
        {"80 1000 0.1 0.1", "", {}},
        {"80 1000 0.6", "maxvol 0.6", {}},
        {"80 1000 0.2 0.7", "minvol 0.7", {}},
    });
}

TEST_F(DriftdcTest, EqualVolumesGiveThatLevelOnEverySample)
{
    Outs o = run_both([] { return make("kvo.driftdc~", "80 1000 0.5 0.5"); }, {{0.3}, {0.9}}, 20);
    EXPECT_EQ(o[0], Vec(20 * 64, (double)0.5f));
}

TEST_F(DriftdcTest, ALevelIsTheFloatNearestItsPercentage)
{
    // Volumes whose float lies above the decimal (0.3, 0.6) or below it (0.7), and percentages where
    // percent times the float 0.01 misses the nearest float (73, 30, 60).
    const struct {
        const char *args;
        float level;
    } cases[] = {{"80 1000 0.3 0.3", 0.3f}, {"80 1000 0.6 0.6", 0.6f}, {"80 1000 0.73 0.73", 0.73f},
                 {"80 1000 0.7 0.7", 0.7f}, {"80 1000 0.1 0.1", 0.1f}};
    for (const auto &c : cases) {
        std::string args = c.args;
        Outs o = run_both([&] { return make("kvo.driftdc~", args.c_str()); }, {{0.3}, {0.9}}, 2);
        EXPECT_EQ(o[0], Vec(2 * 64, (double)c.level)) << c.args;
    }
}

TEST_F(DriftdcTest, FirstLevelsOfAFreshLoadFollowTheSequence)
{
    // Silent inputs: a = b = 1, so every hold is the longest, 20 ms = 882 samples; levels are whole percents
    // drawn from 30 to 99, each the float nearest percent / 100.
    void *x = make("kvo.driftdc~", "10 20");
    SigRun r(x, {{0}, {0}});
    Vec out = r.run(62)[0];
    std::vector<std::pair<long, float>> want = {{0, 0.73f}, {882, 0.63f}, {1764, 0.35f}, {2646, 0.49f}, {3528, 0.87f}};
    EXPECT_EQ(changes(out), want);
    object_free(x);
}

TEST_F(DriftdcTest, LoudInputsShortenTheHolds)
{
    void *x = make("kvo.driftdc~", "10 20");
    SigRun r(x, {{0.5}, {0.1}});
    Vec out = r.run(62)[0];
    std::vector<std::pair<long, float>> want = {{0, 0.73f}, {791, 0.63f}, {1492, 0.35f}, {2237, 0.49f}, {2900, 0.87f},
                                                {3600, 0.71f}};
    EXPECT_EQ(changes(out), want);
    object_free(x);
}
