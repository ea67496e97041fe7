// kvo.speckloom~: recording, grains until and after triggers, creation and message checks.
#include "sigtest.h"

using V = std::vector<std::string>;

class SpeckloomTest : public HostTest {};

TEST_F(SpeckloomTest, CreationChecksEachFieldInOrder)
{
    expect_console("kvo.speckloom~", {
        {"", "", {}},
        {"10", "", {}}, // grains default to the whole 10 ms buffer
        {"0.5", "", {}}, // a float is offered to each field in turn and becomes the threshold
        {"0", "", {"error kvo.speckloom~: buffsize should be > 0, using 500 instead"}},
        {"500 0", "", {"error kvo.speckloom~: with the current buffsize, mingrain should be between 1 and 500, using 20 instead"}},
        {"500 600", "", {"error kvo.speckloom~: with the current buffsize, mingrain should be between 1 and 500, using 20 instead"}},
        {"300 5 400", "",
         {"error kvo.speckloom~: with the current buffsize and mingrain, maxgrain should be between 6 and 300, using 80 instead"}},
        {"300 5 5", "",
         {"error kvo.speckloom~: with the current buffsize and mingrain, maxgrain should be between 6 and 300, using 80 instead"}},
        {"300 5 300", "", {}},
        {"500 20 80 -0.5", "", {"error kvo.speckloom~: thresh should be >= 0., using 0.100000 instead"}},
    });
}

TEST_F(SpeckloomTest, MessagesKeepTheOldValueWhenOutOfRange)
{
    void *x = make("kvo.speckloom~");
    struct {
        const char *msg;
        V console;
    } cases[] = {
        {"mingrain 0", {"error kvo.speckloom~: with the current maxgrain, mingrain should be between 1 and 80, using 20 instead"}},
        {"mingrain 81", {"error kvo.speckloom~: with the current maxgrain, mingrain should be between 1 and 80, using 20 instead"}},
        {"mingrain 80", {}},
        {"maxgrain 80", {"error kvo.speckloom~: with the current buffsize and mingrain, maxgrain should be between 81 and 500, using 80 instead"}},
        {"mingrain 30", {}},
        {"maxgrain 500", {}},
        {"maxgrain 501", {"error kvo.speckloom~: with the current buffsize and mingrain, maxgrain should be between 31 and 500, using 500 instead"}},
        {"threshold -1", {"error kvo.speckloom~: thresh should be >= 0., using 0.100000 instead"}},
        {"threshold 0.25", {}},
        {"threshold -1", {"error kvo.speckloom~: thresh should be >= 0., using 0.250000 instead"}},
    };
    for (auto &k : cases) {
        host_console_clear();
        send(x, k.msg);
        EXPECT_EQ(console_lines(), k.console) << k.msg;
    }
    object_free(x);
}

namespace {
Vec ramp(long n, long period = 1L << 30)
{
    Vec v((size_t)n);
    for (long i = 0; i < n; i++)
        v[(size_t)i] = (double)((i % period) + 1) * 1e-4;
    return v;
}
} // namespace

TEST_F(SpeckloomTest, UntilTheFirstTriggerItLoopsTheLongestGainAtRateOne)
{
    // Threshold 0 records every sample; without control changes the 80 ms grain (3528 samples) plays from 0.
    const long n = 56 * 64;
    Vec in = ramp(n);
    Outs o = run_both([] { return make("kvo.speckloom~", "500 20 80 0.0"); }, {in, {0}, {0}}, 56);
    ASSERT_EQ(o[0].size(), (size_t)n);
    for (long i = 0; i < n; i++)
        ASSERT_NEAR(o[0][(size_t)i], in[(size_t)(i < 3528 ? i : i - 3528)], 1e-7) << i;
}

TEST_F(SpeckloomTest, ASteadyControlTriggersABurstOfNineRedraws)
{
    // 1024 samples recorded, then recording stops and both controls step to 1: each of the first nine samples
    // (while the envelopes are more than 0.001 away) draws the shortest grain (882) at rate 4 from index 0,
    // so the grain restarts there; then it plays every fourth sample and loops after 882.
    for (bool inplace : {true, false}) {
        void *x = make("kvo.speckloom~", "500 20 80 0.0");
        Vec in = ramp(1024), controls(1024, 0.0);
        in.resize(1024 + 256, 0.5);
        controls.resize(1024 + 256, 1.0);
        SigRun r(x, {in, controls, controls}, inplace);
        r.run(16);
        send(x, "threshold 10");
        Vec out = r.run(4)[0];
        for (long k = 0; k < 256; k++) {
            long at = k <= 8 ? 0 : k <= 228 ? 4 * (k - 8) : 4 * (k - 229) + 8;
            ASSERT_NEAR(out[(size_t)k], in[(size_t)at], 1e-7) << k << " inplace " << inplace;
        }
        object_free(x);
    }
}

TEST_F(SpeckloomTest, FirstGrainsOfAFreshLoadFollowTheSequence)
{
    // The buffer is filled (345 vectors cover its 22050 samples), then frozen; the controls 0.2 and 0.7 start
    // the first draws of this load.
    void *x = make("kvo.speckloom~", "500 20 80 0.0");
    const long n1 = 345 * 64;
    Vec in = ramp(n1, 5000), a((size_t)n1, 0.0), b((size_t)n1, 0.0);
    in.resize(n1 + 128, 0.5);
    a.resize(n1 + 128, 0.2);
    b.resize(n1 + 128, 0.7);
    SigRun r(x, {in, a, b});
    r.run(345);
    send(x, "threshold 10");
    Vec out = r.run(2)[0];
    struct {
        long at;
        double want;
    } cases[] = {{0, 0.2159},  {1, 0.0262},  {2, 0.1181},  {3, 0.0984},  {4, 0.4499},   {5, 0.1268},
                 {6, 0.2663},  {7, 0.3760},  {8, 0.4055},  {9, 0.4057},  {10, 0.4060},  {11, 0.4063},
                 {20, 0.4089}, {63, 0.4213}, {100, 0.4320}, {127, 0.4398}};
    for (auto &k : cases)
        EXPECT_NEAR(out[(size_t)k.at], k.want, 1e-6) << k.at;
    object_free(x);
}

TEST_F(SpeckloomTest, ABufferThatCannotBeHadGivesSilence)
{
    void *x = make("kvo.speckloom~", "100000000");
    EXPECT_EQ(console_lines(), (V{"error kvo.speckloom~: error allocating internal buffer, disabling"}));
    for (bool inplace : {true, false}) {
        SigRun r(x, {{0.5}, {0.3}, {0.9}}, inplace);
        Vec out = r.run(3)[0];
        EXPECT_EQ(out, Vec(3 * 64, 0.0)) << inplace;
    }
    object_free(x);
}

TEST_F(SpeckloomTest, DisabledItWritesNothing)
{
    void *x = make("kvo.speckloom~", "500 20 80 0.0");
    SigRun r(x, {{0.5}, {0}, {0}}, false);
    Vec first = r.run(1)[0];
    dsp_setdisabled(x, 1);
    r.inputs[0] = {0.25};
    EXPECT_EQ(r.run(1)[0], first);
    object_free(x);
}
