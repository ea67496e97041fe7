// kvo.slidefeeder~: per-bin shifts from the distance to the peak, the kurtosis-weighted amplitude and a
// constant.
#include "sigtest.h"

class SlidefeederTest : public HostTest {};

TEST_F(SlidefeederTest, ShiftsPerBin)
{
    // out = (kurtosis - 3) * wet / 100 * (max - x) + (bin - peak bin) * comp + shift. The peak is at bin 1 (3, the
    // first of two). Kurtosis - 3 with the sample formulas (mean = sum / 7 = 12/7, sd^2 = m2 / 6 = 8.4923469 / 6,
    // kurtosis = m4 / (sd^4 * 7) = 13.3703437 / (1.4153912^2 * 7)) is -2.0465639.
    const double k = -2.0465639;
    const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75}, bins = {0, 1, 2, 3, 4, 5, 6, 7};
    struct {
        std::vector<std::string> msgs;
        Vec want;
    } cases[] = {
        {{}, Vec(8, 0.0)},
        {{"comp 1"}, {-1, 0, 1, 2, 3, 4, 5, 6}},
        {{"shift 5"}, Vec(8, 5.0)},
        {{"wet 50", "comp 2", "shift 1", "bypass 1"}, Vec(8, 0.0)},
    };
    for (auto &c : cases) {
        Outs o = run_both(made("kvo.slidefeeder~", "", c.msgs), {frame, bins}, 1, 8);
        expect_near(o[0], c.want, 1e-6, c.msgs.empty() ? "plain" : c.msgs.back());
    }
    struct {
        std::vector<std::string> msgs;
        std::vector<std::pair<size_t, double>> samples; // bin, value
    } mixed[] = {
        // k * (3 - 0.5) = -5.1164098; the peaks give 0; k * (3 - 0.25) = -5.6280507
        {{"wet 100"}, {{0, k * 2.5}, {1, 0}, {3, 0}, {4, k * 2.75}}},
        // k / 2 * (3 - 0.5) + (0 - 1) * 2 + 1 = -3.5582049; 0 + (3 - 1) * 2 + 1 = 5;
        // k / 2 * (3 - 0.75) + (7 - 1) * 2 + 1 = 10.6976156
        {{"wet 50", "comp 2", "shift 1"}, {{0, k / 2 * 2.5 - 1}, {3, 5}, {7, k / 2 * 2.25 + 13}}},
    };
    for (auto &c : mixed) {
        Outs o = run_both(made("kvo.slidefeeder~", "", c.msgs), {frame, bins}, 1, 8);
        for (auto &s : c.samples)
            EXPECT_NEAR(o[0][s.first], s.second, 1e-6) << c.msgs.back() << " bin " << s.first;
    }
}

TEST_F(SlidefeederTest, FlatAndShortFramesStayFinite)
{
    // A flat frame has max - x = 0 in every bin and its peak at bin 0 (bins fed 0), so every output is 0 whatever
    // its kurtosis. Where sd is 0 the kurtosis is taken as 0 (kurtosis - 3 = -3): a flat negative frame shows it,
    // since the maximum starts at 0: -3 * (0 - (-2)) = -6.
    struct {
        Vec frame;
        double want;
    } cases[] = {{Vec(8, 0.0), 0}, {{1}, 0}, {{2, 2}, 0}, {Vec(16, 7.0), 0}, {{-2, -2}, -6}};
    for (auto &c : cases) {
        Outs o = run_both(made("kvo.slidefeeder~", "", {"wet 100", "comp 1"}), {c.frame, {0}}, 1,
                          (long)c.frame.size());
        expect_near(o[0], Vec(c.frame.size(), c.want), 1e-6, "frame of " + std::to_string(c.frame.size()));
    }
}

TEST_F(SlidefeederTest, InsideProcessorsOfTwoSizesEveryOutputIsFinite)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.slidefeeder~", "", {"bypass 0"}, fft, -1, 1, 0, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
