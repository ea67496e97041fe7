// kvo.slidefeeder~: per-bin shifts from the distance to the peak, the kurtosis-weighted amplitude and a
// constant.
#include "sigtest.h"

class SlidefeederTest : public HostTest {};

TEST_F(SlidefeederTest, RegistersAsASignalClassWithItsTexts)
{
    expect_frame("kvo.slidefeeder~", "MSP", {"(Signal) FFT Amplitude", "(Signal) FFT Frame Number"},
                 {"(Signal) for inlet 3 of kvo.binslide~"});
}

TEST_F(SlidefeederTest, ShiftsPerBin)
{
    // Peak at bin 1 (3, the first of two); kurtosis - 3 = -2.0465639.
    const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75}, bins = {0, 1, 2, 3, 4, 5, 6, 7};
    struct {
        std::vector<std::string> msgs;
        Vec want;
    } cases[] = {
        {{}, Vec(8, 0.0)},
        {{"comp 1"}, {-1, 0, 1, 2, 3, 4, 5, 6}},
        {{"shift 5"}, Vec(8, 5.0)},
        {{"wet 100"}, {-5.1164098, 0, -3.0698459, 0, -5.6280508, -2.0465639, -4.0931279, -4.6047689}},
        {{"wet 50", "comp 2", "shift 1"},
         {-3.5582049, 1, 1.4650770, 5, 4.1859746, 7.9767180, 8.9534361, 10.6976156}},
        {{"wet 50", "comp 2", "shift 1", "bypass 1"}, Vec(8, 0.0)},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.slidefeeder~", "", k.msgs), {frame, bins}, 1, 8);
        expect_near(o[0], k.want, 1e-6, k.msgs.empty() ? "plain" : k.msgs.back());
    }
}

TEST_F(SlidefeederTest, FlatAndShortFramesStayFinite)
{
    for (const Vec &f : {Vec(8, 0.0), Vec{1}, Vec{2, 2}, Vec(16, 7.0)}) {
        Outs o = run_both(made("kvo.slidefeeder~", "", {"wet 100", "comp 1"}), {f, {0}}, 1, (long)f.size());
        expect_finite(o, "frame of " + std::to_string(f.size()));
    }
}

TEST_F(SlidefeederTest, InsideProcessorsOfTwoSizesEveryOutputIsFinite)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.slidefeeder~", "", {"bypass 0"}, fft, -1, 1, 0, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
