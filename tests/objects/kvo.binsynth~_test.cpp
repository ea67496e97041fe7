// kvo.binsynth~: a table of bands stepped through once per sample; its messages and their texts.
#include "sigtest.h"

using V = std::vector<std::string>;

class BinsynthTest : public HostTest {};

TEST_F(BinsynthTest, BandCountsAndBandNumbersAreChecked)
{
    // The count is capped at 2048, and a band number must lie from 0 to the count less one, so
    // 2048 is refused even at the cap. With no argument the count is 0 and every band is refused,
    // and a negative count becomes 0.
    expect_console("kvo.binsynth~", {
        {"4000", "", {"error kvo.binsynth~: 4000 exceeds number of frequencybands (= 2048) allowed; using 2048 instead"}},
        {"4000", "volume 2048 0.5", {"error kvo.binsynth~: 4000 exceeds number of frequencybands (= 2048) allowed; using 2048 instead",
                                     "error kvo.binsynth~: 2048 exceeds defined number of frequencybands (2048)"}},
        {"2048", "volume 2047 0.5", {}},
        {"4", "phase 4 1.0", {"error kvo.binsynth~: 4 exceeds defined number of frequencybands (4)"}},
        {"4", "phase -1 1.0", {"error kvo.binsynth~: -1 exceeds defined number of frequencybands (4)"}},
        {"", "volume 0 1.0", {"error kvo.binsynth~: 0 exceeds defined number of frequencybands (0)"}},
        {"-3", "", {"error kvo.binsynth~: -3 is no number of frequencybands; using 0 instead"}},
    });
}

TEST_F(BinsynthTest, StepsThroughTheBandsOncePerSample)
{
    Outs o = run_both(made("kvo.binsynth~", "4",
                           {"volume 0 1.0", "volume 2 0.5", "phase 1 0.25", "phase 3 -1.5"}),
                      {{2}}, 2, 5);
    // The volume outlet is the input times the band's volume: 2 * 1.0 = 2 at band 0 and 2 * 0.5 =
    // 1 at band 2. Bands that hold no volume give 0.
    EXPECT_EQ(o[0], (Vec{2, 0, 1, 0, 2, 0, 1, 0, 2, 0}));
    // Phases come out as stored, not scaled by the input.
    EXPECT_EQ(o[1], (Vec{0, 0.25, 0, -1.5, 0, 0.25, 0, -1.5, 0, 0.25}));
    // The band index wraps after 3 and keeps counting through all ten samples.
    EXPECT_EQ(o[2], (Vec{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
}

TEST_F(BinsynthTest, ClearEmptiesTheTableAndRestartsAtBandZero)
{
    void *x = make("kvo.binsynth~", "4");
    send(x, "volume 1 1.0");
    SigRun r(x, {{3}}, true, 3);
    EXPECT_EQ(r.run(1)[2], (Vec{0, 1, 2}));
    send(x, "clear");
    Outs o = r.run(1);
    // The first run ended at band 2, so without the restart this run would count 3, 0, 1.
    EXPECT_EQ(o[2], (Vec{0, 1, 2}));
    // Band 1 no longer holds volume 1, which would have given 3 at the second sample.
    EXPECT_EQ(o[0], (Vec{0, 0, 0}));
    object_free(x);
}

TEST_F(BinsynthTest, WithoutBandsEveryOutletIsZero)
{
    Outs o = run_both(made("kvo.binsynth~"), {{3}}, 1, 4);
    for (const Vec &v : o)
        EXPECT_EQ(v, Vec(4, 0.0));
}

TEST_F(BinsynthTest, PrintListsTheBandsFromTheLast)
{
    void *x = make("kvo.binsynth~", "2");
    send(x, "volume 1 0.5");
    send(x, "phase 0 -0.25");
    host_console_clear();
    // Each band is printed as its number, volume and phase, the highest band first.
    send(x, "print");
    EXPECT_EQ(console_lines(), (V{"error kvo.binsynth~: 1 0.500000 0.000000", "error kvo.binsynth~: 0 0.000000 -0.250000"}));
    object_free(x);
}
