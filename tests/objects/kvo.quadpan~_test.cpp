// kvo.quadpan~: bins spread over four outlets by phase and amplitude, and rotated.
#include "sigtest.h"

class QuadpanTest : public HostTest {};

TEST_F(QuadpanTest, SpreadsPerModeAndRotates)
{
    const double h = sqrt(0.5), q = sqrt(0.75) * sqrt(0.25) * 2, pi = 3.14159265358979;
    struct {
        const char *what;
        const char *args;
        std::vector<std::string> msgs;
        double a, phase, rot;
        Vec want; // outlets 1 to 5
    } cases[] = {
        {"mode 0", "0 4", {}, 2, 1, 0, {2, 0, 0, 0, 1}},
        {"mode 1, phase 0", "1 4", {}, 2, 0, 0, {2 * h, 2 * h, 0, 0, 0}},
        {"mode 1 turned a quarter", "1 4", {}, 2, 0, 0.25, {0, 2 * h, 2 * h, 0, 0}},
        {"mode 1 turned a full turn", "1 4", {}, 2, 0, 1.0, {2 * h, 2 * h, 0, 0, 0}},
        {"mode 1 turned back a quarter", "1 4", {}, 2, 0, -0.25, {2 * h, 0, 0, 2 * h, 0}},
        // lr = 0.75 (phase pi / 2), fb = 2 * 0.5 / 4 + 0.5 = 0.75
        {"four channels", "2 4", {}, 2, pi / 2, 0, {1.5, q, 0.5, q, pi / 2}},
        // half a step: each outlet sqrt(0.5) of itself and of the one before
        {"four channels turned an eighth", "2 4", {}, 2, pi / 2, 0.125,
         {(1.5 + q) * h, (q + 1.5) * h, (0.5 + q) * h, (q + 0.5) * h, pi / 2}},
        {"mode message", "0 4", {"mode 7"}, 2, pi / 2, 0, {1.5, q, 0.5, q, pi / 2}},
        {"bypass", "2 4", {"bypass 1"}, 2, pi / 2, 0.25, {2, 0, 0, 0, pi / 2}},
        // phases past pi and amplitudes past the bin count are held at the edge of the square
        {"outside the square", "2 4", {}, 100, 10, 0, {100, 0, 0, 0, 10}},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.quadpan~", k.args, k.msgs), {{k.a}, {k.phase}, {k.rot}}, 1, 4);
        ASSERT_EQ(o.size(), 5u);
        for (size_t out = 0; out < 5; out++)
            expect_near(o[out], Vec(4, k.want[out]), 1e-6, std::string(k.what) + " outlet " + std::to_string(out + 1));
    }
}

TEST_F(QuadpanTest, ScaleFromTheSpectralProcessor)
{
    // Amplitude 4, phase pi/2 (lr 0.75): fb = 4 * 0.5 / bins + 0.5; outside any processor fb = 0.5.
    struct {
        long fft;
        bool full;
        double fb;
    } cases[] = {{16, false, 0.75}, {16, true, 0.625}, {64, false, 0.5625}};
    for (auto &k : cases) {
        InPfft p(k.fft, k.full, "kvo.quadpan~", "2");
        SigRun r(p.x, {{4}, {M_PI / 2}, {0}}, true, p.bins());
        Outs o = r.run(1);
        EXPECT_NEAR(o[0][0], 4 * sqrt(0.75) * sqrt(k.fb), 1e-6) << k.fft << " " << k.full;
        EXPECT_NEAR(o[3][0], 4 * sqrt(0.75) * sqrt(1 - k.fb), 1e-6) << k.fft << " " << k.full;
    }
    void *x = make("kvo.quadpan~", "2");
    SigRun r(x, {{4}, {M_PI / 2}, {0}});
    EXPECT_NEAR(r.run(1)[0][0], 4 * sqrt(0.75) * sqrt(0.5), 1e-6);
    object_free(x);
}

TEST_F(QuadpanTest, BypassedInsideProcessorsOfTwoSizesTheSoundPasses)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.quadpan~", "2", {"bypass 1"}, fft, 1, -1, 0, 4);
        expect_near(io.second, io.first, 1e-3, "FFT size " + std::to_string(fft));
        io = through_pfft("kvo.quadpan~", "2", {}, fft, 1, -1, 0, 4);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
