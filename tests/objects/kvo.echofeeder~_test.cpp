// kvo.echofeeder~: delay factors from normalised amplitudes and the frame's skew, hold thresholds from the
// frame's minimum or spread.
#include "sigtest.h"

class EchofeederTest : public HostTest {};

namespace {
const Vec frame = {0.5, 3, 1.5, 3, 0.25, 2, 1, 0.75}; // max 3, min 0.25, skew -0.1634758, sd - mean -0.5245836
}

TEST_F(EchofeederTest, RegistersAsASignalClassWithItsTexts)
{
    expect_frame("kvo.echofeeder~", "MSP", {"(Signal) Inlet", "(Signal) Thresh Inlet"},
                 {"(Signal) for inlet3 of kvo.binecho~", "(Signal) for inlet4 of kvo.binecho~"});
}

TEST_F(EchofeederTest, FactorsAndThresholdsPerBin)
{
    struct {
        std::vector<std::string> msgs;
        Vec thresh_in;
        Vec factor, hold;
    } cases[] = {
        // (x / max) ^ skew; the threshold field (0) is not above inlet 2 (0): the gap sd - mean
        {{},
         {0},
         {1.3403214, 1, 1.1199822, 1, 1.5011361, 1.0685299, 1.1967345, 1.2543602},
         Vec(8, -0.5245836)},
        // inverted: (1 - x / max) ^ skew; the peaks give 0 ^ skew, which has no value: 0
        {{"delay -1"},
         {0},
         {1.0302538, 0, 1.1199822, 0, 1.0143259, 1.1967345, 1.0685299, 1.0481525},
         Vec(8, -0.5245836)},
        // "delay" 0 clears the flag again; a threshold above inlet 2 gives the minimum there
        {{"delay -1", "delay 0", "thresh 0.5"},
         {0, 1, 0, 1, 0, 1, 0, 1},
         {1.3403214, 1, 1.1199822, 1, 1.5011361, 1.0685299, 1.1967345, 1.2543602},
         {0.25, -0.5245836, 0.25, -0.5245836, 0.25, -0.5245836, 0.25, -0.5245836}},
        {{"bypass 1"}, {0}, Vec(8, 0.0), Vec(8, 0.0)},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.echofeeder~", "", k.msgs), {frame, k.thresh_in}, 1, 8);
        std::string what = k.msgs.empty() ? "plain" : k.msgs.back();
        expect_near(o[0], k.factor, 1e-6, what + " factor");
        expect_near(o[1], k.hold, 1e-6, what + " hold");
    }
}

TEST_F(EchofeederTest, SilenceAndNegativeAmplitudesStayFinite)
{
    struct {
        Vec frame;
    } cases[] = {{Vec(8, 0.0)}, {{-1, -2, -3, -4}}, {{1}}, {{2, 2}}, {{5, 5, 5, 5}}};
    for (auto &k : cases)
        for (const char *m : {"delay 1", "delay -1"}) {
            Outs o = run_both(made("kvo.echofeeder~", "", {m}), {k.frame, {0}}, 1, (long)k.frame.size());
            expect_finite(o, m);
            for (double v : o[0])
                EXPECT_TRUE(v >= 0) << m; // negative amplitudes clamp to v = 0
        }
}

TEST_F(EchofeederTest, InsideProcessorsOfTwoSizesEveryOutputIsFinite)
{
    for (long fft : {256L, 1024L}) {
        auto io = through_pfft("kvo.echofeeder~", "", {"bypass 0"}, fft, -1, -1, 0, -1);
        expect_finite(Outs(1, io.second), "FFT size " + std::to_string(fft));
    }
}
