// kvo.heapsieve~: bins outside the band around the mean compressed or expanded.
#include "sigtest.h"

class HeapsieveTest : public HostTest {};

TEST_F(HeapsieveTest, RegistersAsASignalClassWithItsTexts)
{
    expect_frame("kvo.heapsieve~", "MSP FFT",
                 {"(Signal) Amplitude input vector", "(Signal) Bandwidth", "(Signal) Compression/Expansion"},
                 {"(Signal) Filtered Amplitude input vector"});
}

TEST_F(HeapsieveTest, CompressesAndExpandsOutsideTheBand)
{
    const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75};
    struct {
        const char *what;
        Vec in;
        double width, curve;
        std::vector<std::string> msgs;
        Vec want;
    } cases[] = {
        {"p = 1 gives the input", frame, 1, 0, {}, frame},
        {"compress (p < 1)", frame, 1, 1000, {},
         {0.2993562, 3, 1.5453300, 3, 0.1856013, 2.4126022, 0.6780577, 0.4463525}},
        {"expand (p > 1), narrow band", frame, 0.5, -2000, {},
         {0.5367969, 3, 0.8901410, 3, -0.0112675, 1.0018338, 0.7784482, 0.7329525}},
        {"1 2 3 4: no skew, no band", {1, 2, 3, 4}, 1, 1000, {}, {1.4932609, 1.8695411, 3.6237197, 4}},
        {"bypass", frame, 1, 1000, {"bypass 1"}, frame},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.heapsieve~", "", k.msgs), {k.in, {k.width}, {k.curve}}, 1, (long)k.in.size());
        expect_near(o[0], k.want, 1e-6, k.what);
    }
}

TEST_F(HeapsieveTest, UndefinedCurvesLetTheBinPass)
{
    // Silence (maximum 0), a band wider than the distance to the peak, short frames: all finite.
    struct {
        Vec in;
        double width, curve;
    } cases[] = {{Vec(8, 0.0), 1, 500}, {{0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75}, 400, 300}, {{1}, 1, 1}, {{1, 9}, 1, 1}};
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.heapsieve~"), {k.in, {k.width}, {k.curve}}, 1, (long)k.in.size());
        expect_finite(o, "heapsieve");
    }
}

TEST_F(HeapsieveTest, BypassedInsideProcessorsOfTwoSizesTheSoundPasses)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.heapsieve~", "", {"bypass 1"}, fft, -1, -1, 0, -1);
        expect_near(io.second, io.first, 1e-3, "FFT size " + std::to_string(fft));
        io = through_pfft("kvo.heapsieve~", "", {}, fft, -1, -1, 0, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
