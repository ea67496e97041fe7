// kvo.binecho~: whole and fractional frame delays, hold threshold, feedback, clear, rings made by dsp64.
#include "sigtest.h"

using V = std::vector<std::string>;

class BinechoTest : public HostTest {};

namespace {
// Frame t of 4 bins: amplitudes 10t + 1 .. 10t + 4, phases their negatives.
Vec amps(long frames_n, long bins = 4)
{
    Vec v;
    for (long t = 0; t < frames_n; t++)
        for (long b = 0; b < bins; b++)
            v.push_back(10.0 * (double)t + (double)b + 1);
    return v;
}
Vec negated(Vec v)
{
    for (double &x : v)
        x = -x;
    return v;
}
// Frame t of a run, 4 bins.
Vec frame_of(const Vec &out, long t, long bins = 4) { return vector_of(out, t, bins); }
Vec input_frame(long t, long bins = 4) { return frame_of(amps(t + 1, bins), t, bins); }
} // namespace

TEST_F(BinechoTest, DelaysByWholeAndFractionalFrames)
{
    // 4 bins, a ring of 16 samples (four frames), delay 4 samples = one frame times the factor.
    const long n = 8;
    Vec a = amps(n), ph = negated(a);
    struct {
        double factor;
        std::function<Vec(long)> want; // amplitude frame t
    } cases[] = {
        {1.0, [](long t) { return t >= 1 ? input_frame(t - 1) : Vec(4, 0.0); }},
        {2.0, [](long t) { return t >= 2 ? input_frame(t - 2) : Vec(4, 0.0); }},
        // d = 2, k = 0: halfway between the oldest frame in the ring (four back) and the previous one
        {0.5,
         [](long t) {
             Vec v(4, 0.0);
             for (long b = 0; b < 4; b++)
                 v[(size_t)b] = 0.5 * (t >= 4 ? input_frame(t - 4)[(size_t)b] : 0) +
                                0.5 * (t >= 1 ? input_frame(t - 1)[(size_t)b] : 0);
             return v;
         }},
        {0.0, [](long t) { return input_frame(t); }},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.binecho~", "16 4 4"), {a, ph, {k.factor}, {0}, {0}}, n, 4);
        for (long t = 0; t < n; t++) {
            expect_near(frame_of(o[0], t), k.want(t), 1e-9, "factor " + std::to_string(k.factor));
            expect_near(frame_of(o[1], t), negated(k.want(t)), 1e-9, "phase, factor " + std::to_string(k.factor));
        }
    }
}

TEST_F(BinechoTest, QuietBinsHoldAndClearEmpties)
{
    void *x = make("kvo.binecho~", "16 4 4");
    Vec a = amps(8);
    Vec hold(16, 0.0);
    hold.resize(32, 1000.0); // from frame 4 on nothing is loud enough to be stored
    SigRun r(x, {a, negated(a), {1}, hold, {0}}, true, 4);
    Outs o = r.run(8);
    // Frame 4 plays frame 3; then the slots keep frames 0, 1, 2 of the first pass.
    for (long t = 4; t < 8; t++)
        expect_near(frame_of(o[0], t), input_frame((t - 1) % 4), 1e-9, "held frame " + std::to_string(t));
    send(x, "clear");
    expect_near(r.run(1)[0], Vec(4, 0.0), 0, "after clear");
    object_free(x);
}

TEST_F(BinechoTest, FeedbackAddsTheDelayedAmplitude)
{
    // Constant frames c: stored s = c + 0.5 s', out = the previous s: c, 1.5 c, 1.75 c ...
    Outs o = run_both(made("kvo.binecho~", "16 4 4"), {{2}, {0}, {1}, {0}, {0.5}}, 4, 4);
    double want[4] = {0, 2, 3, 3.5};
    for (long t = 0; t < 4; t++)
        expect_near(frame_of(o[0], t), Vec(4, want[t]), 1e-9, "feedback frame " + std::to_string(t));
}

TEST_F(BinechoTest, TheRingIsCutToWholeVectorsAndEmptiedAtEveryStart)
{
    // 3000 samples with vectors of 512 become 2560: a delay of 2560 is exactly five frames.
    void *x = make("kvo.binecho~", "3000 2560 512");
    const long n = 8;
    Vec a = amps(n, 512);
    SigRun r(x, {a, negated(a), {1}, {0}, {0}}, true, 512);
    Outs o = r.run(n);
    for (long t = 0; t < n; t++)
        expect_near(frame_of(o[0], t, 512), t >= 5 ? input_frame(t - 5, 512) : Vec(512, 0.0), 1e-9,
                    "frame " + std::to_string(t));
    dspchain_start(r.chain);
    Vec after = r.run(1)[0];
    EXPECT_EQ(after, Vec(512, 0.0)) << "a new start empties the delay";
    object_free(x);
}

TEST_F(BinechoTest, TheBinCountComesFromTheSpectralProcessor)
{
    for (bool full : {false, true}) {
        InPfft p(8, full, "kvo.binecho~", "32 0");
        const long bins = p.bins();
        send(p.x, "delay " + std::to_string(bins)); // one frame
        Vec a = amps(4, bins);
        SigRun r(p.x, {a, negated(a), {1}, {0}, {0}}, true, bins);
        Outs o = r.run(4);
        for (long t = 1; t < 4; t++)
            expect_near(frame_of(o[0], t, bins), input_frame(t - 1, bins), 1e-9, "bins " + std::to_string(bins));
    }
}

TEST_F(BinechoTest, BypassAndBadValuesPassOrClamp)
{
    Vec a = amps(6), ph = negated(a);
    struct {
        const char *what;
        const char *args;
        std::vector<std::string> msgs;
        Vec factor, feedback;
        V console;  // every text posted is this one
        bool passes; // the output is the input
    } cases[] = {
        {"bypass", "16 4 4", {"bypass 1"}, {1}, {0}, {}, true},
        {"negative factor", "16 4 4", {}, {-3}, {0}, {}, true},
        {"no bin count", "16 4", {}, {1}, {0},
         {"error kvo.binecho~: no bin count: give it as the third argument or make the object inside a spectral "
          "processor; passing the input through"},
         true},
        {"ring shorter than a vector", "3 4 4", {}, {1}, {0},
         {"error kvo.binecho~: buffer length shorter than one vector (4): passing the input through"}, true},
        {"huge delay", "16 4 4", {"delay 1000000000"}, {1}, {0}, {}, false},
        {"huge feedback", "16 4 4", {"fb 1000"}, {1}, {1e6}, {}, false},
        {"negative ring", "-16 4 4", {}, {1}, {0},
         {"error kvo.binecho~: buffer length shorter than one vector (4): passing the input through"}, true},
    };
    for (auto &k : cases) {
        host_console_clear();
        void *x = make("kvo.binecho~", k.args);
        for (auto &m : k.msgs)
            send(x, m);
        for (bool inplace : {true, false}) {
            SigRun r(x, {a, ph, k.factor, {0}, k.feedback}, inplace, 4);
            Outs o = r.run(6);
            expect_finite(o, k.what);
            if (k.passes) {
                EXPECT_EQ(o[0], a) << k.what;
                EXPECT_EQ(o[1], ph) << k.what;
            }
        }
        // The dsp64 texts come at each of the two starts.
        V lines = console_lines();
        EXPECT_EQ(lines.empty(), k.console.empty()) << k.what;
        for (const std::string &l : lines)
            EXPECT_EQ(l, k.console[0]) << k.what;
        object_free(x);
    }
}

TEST_F(BinechoTest, BypassedInsideProcessorsOfTwoSizesTheSoundPasses)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.binecho~", "8192 256", {"bypass 1"}, fft, 1, -1, 0, 1);
        expect_near(io.second, io.first, 1e-3, "FFT size " + std::to_string(fft));
        io = through_pfft("kvo.binecho~", "8192 256", {}, fft, 1, -1, 0, 1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
