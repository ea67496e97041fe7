// kvo.specsieve~: the strength of one frequency per vector.
#include "sigtest.h"

class SpecsieveTest : public HostTest {};

namespace {
// Builds n samples of a sine at freq hertz, always computed at 44100 samples a second. The case at
// 48000 feeds these same samples to a chain at another rate, so only the rate changes the measure.
Vec tone(double freq, long n = 64)
{
    Vec v;
    for (long i = 0; i < n; i++)
        v.push_back(sin(2 * M_PI * freq * (double)i / 44100.0));
    return v;
}
} // namespace

TEST_F(SpecsieveTest, MeasuresOneFrequencyPerVector)
{
    struct {
        const char *what;
        const char *args;
        std::vector<std::string> msgs;
        Vec in;
        double sr;
        double want;
    } cases[] = {
        {"frequency 0: the magnitude of the mean", "", {}, {1, 2, 3, -10}, 44100, 1.0},
        {"the tone's own frequency", "1000", {}, tone(1000), 44100, 0.620413},
        {"another frequency", "", {"frequency 3000"}, tone(1000), 44100, 0.00351628},
        {"the chain's sample rate", "1000", {}, tone(1000), 48000, 0.690772},
        {"bypass", "1000", {"bypass 1"}, tone(1000), 44100, 1.0},
    };
    for (auto &k : cases) {
        const long n = (long)k.in.size();
        // The vector size is the input's length, so each case fills exactly one vector. Every
        // output sample should then carry that vector's single measure, which is compared within
        // 2e-5.
        Outs o = run_both(made("kvo.specsieve~", k.args, k.msgs), {k.in}, 1, n, k.sr);
        expect_near(o[0], Vec((size_t)n, k.want), 2e-5, k.what);
    }
}

TEST_F(SpecsieveTest, MeasuresThatOverflowAreZero)
{
    // 64 samples of 1e37 add up past the largest single-precision value.
    Outs o = run_both(made("kvo.specsieve~"), {{1e37}}, 1);
    EXPECT_EQ(o[0], Vec(64, 0.0));
    o = run_both(made("kvo.specsieve~", "1e38"), {{1}}, 1);
    expect_finite(o, "huge frequency");
}
