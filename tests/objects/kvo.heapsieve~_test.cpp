// kvo.heapsieve~: bins outside the band around the mean compressed or expanded.
#include "sigtest.h"

class HeapsieveTest : public HostTest {};

TEST_F(HeapsieveTest, CompressesAndExpandsOutsideTheBand)
{
    // Population statistics: mean = sum / n, sd^2 = m2 / (n - 1), skew = m3 / (sd^3 n), kurtosis = m4 / (sd^4 n).
    // Band mean +- sd * skew * width; e = (kurtosis - 3) * curve / 1000, p = 1 + e (e >= 0) or 1 / (1 - e); a bin
    // y above the band becomes (y - hi)^p + hi, below it lo - (lo - y)^p; everything is scaled by
    // norm = max / ((max - hi)^p + hi), so the peak stays where it is.
    // frame: mean 12 / 8 = 1.5; deviations -1 1.5 0 1.5 -1.25 0.5 -0.5 -0.75: m2 = 8.125, m3 = 3.375,
    // m4 = 14.0078125; sd = sqrt(8.125 / 7) = 1.0773645, skew = 3.375 / (1.2505424 * 8) = 0.3373617,
    // kurtosis = 14.0078125 / (1.3472544 * 8) = 1.2996598; sd * skew = 0.3634615.
    const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75};
    struct {
        const char *what;
        Vec in;
        double width, curve;
        std::vector<std::string> msgs;
        std::vector<std::pair<size_t, double>> samples; // bin, value; none: the input comes out unchanged
    } cases[] = {
        {"p = 1 gives the input", frame, 1, 0, {}, {}},
        // p = 1 / (1 + 1.7003402) = 0.3703237; band 1.1365385..1.8634615; norm = 3 / (1.1365385^p + hi) = 1.0302200;
        // bin 2 in the band: 1.5 * norm = 1.5453300; bin 4: (lo - 0.8865385^p) * norm = 0.1856013
        {"compress (p < 1)", frame, 1, 1000, {}, {{1, 3}, {2, 1.5453300}, {4, 0.1856013}}},
        // p = 1 + 3.4006805 = 4.4006805; band 1.3182692..1.6817308; norm = 3 / (1.3182692^p + hi) = 0.5934273;
        // bin 2: 1.5 * norm = 0.8901410; bin 4: (lo - 1.0682692^p) * norm = -0.0112675
        {"expand (p > 1), narrow band", frame, 0.5, -2000, {}, {{1, 3}, {2, 0.8901410}, {4, -0.0112675}}},
        // 1 2 3 4: mean 2.5, m3 = 0 (no band), kurtosis 10.25 / (25/9 * 4) = 0.9225, p = 1 / 3.0775;
        // norm = 4 / (1.5^p + 2.5) = 1.0986522; bin 0: (2.5 - 1.5^p) * norm = 1.4932608;
        // bin 2: (0.5^p + 2.5) * norm = 3.6237197
        {"1 2 3 4: no skew, no band", {1, 2, 3, 4}, 1, 1000, {}, {{0, 1.4932608}, {2, 3.6237197}, {3, 4}}},
        {"bypass", frame, 1, 1000, {"bypass 1"}, {}},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.heapsieve~", "", k.msgs), {k.in, {k.width}, {k.curve}}, 1, (long)k.in.size());
        if (k.samples.empty())
            expect_near(o[0], k.in, 1e-6, k.what);
        for (auto &s : k.samples)
            EXPECT_NEAR(o[0][s.first], s.second, 1e-6) << k.what << " bin " << s.first;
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
