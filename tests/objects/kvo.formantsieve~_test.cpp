// kvo.formantsieve~: the vowel filters, their memory, bypass and the vowel check.
#include "sigtest.h"

using V = std::vector<std::string>;

// The plain host fixture with nothing added.
class FormantsieveTest : public HostTest {};

TEST_F(FormantsieveTest, AnImpulseGivesTheVowelsFirstCoefficients)
{
    // y0 = c0, y1 = c1 c0, y2 = c1 c1 c0 + c2 c0
    struct {
        const char *vowel;
        Vec want;
    } cases[] = {
        {"0", {8.11044e-06, 7.25370616229969e-05, 0.00034996755848451164}},
        {"4", {4.09431e-07, 3.683782856177853e-06, 1.7912455358953514e-05}},
    };
    // Each vowel gets a unit impulse, and its first three samples must match the expansion above
    // to within 1e-15.
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.formantsieve~", k.vowel), {{1, 0}}, 1, 3);
        expect_near(o[0], k.want, 1e-15, std::string("vowel ") + k.vowel);
    }
    // A box made with vowel 0 and then sent "vowel 4" must match vowel 4's row, so the message
    // switches the coefficients.
    Outs o = run_both(made("kvo.formantsieve~", "0", {"vowel 4"}), {{1, 0}}, 1, 3);
    expect_near(o[0], cases[1].want, 1e-15, "vowel message");
}

TEST_F(FormantsieveTest, BypassPassesTheInputAndKeepsTheMemory)
{
    for (bool inplace : {true, false}) {
        void *ref = make("kvo.formantsieve~", "2"), *x = make("kvo.formantsieve~", "2");
        // The reference runs an eight-sample impulse in two blocks of four, giving the filter's
        // uninterrupted continuation.
        SigRun whole(ref, {{1, 0, 0, 0, 0, 0, 0, 0}}, inplace, 4);
        Vec impulse = whole.run(2)[0];
        SigRun r(x, {{1, 0, 0, 0}}, inplace, 4);
        r.run(1);
        send(x, "bypass 1");
        r.inputs[0] = {5};
        // While bypassed, the input 5 comes out unchanged.
        EXPECT_EQ(r.run(1)[0], Vec(4, 5.0));
        send(x, "bypass 0");
        r.inputs[0] = {0};
        // After bypass is turned off, zeros in must give the reference's continuation, so bypass
        // neither advanced nor cleared the filter state.
        EXPECT_EQ(r.run(1)[0], vector_of(impulse, 1, 4)) << "continues from where it was";
        object_free(ref);
        object_free(x);
    }
}

TEST_F(FormantsieveTest, VowelsOutsideTheTableAreRefused)
{
    // An out-of-range vowel is refused: from the argument it falls back to 0, and from a message
    // the current vowel (3) is kept; an in-range message prints nothing.
    expect_console("kvo.formantsieve~", {
        {"7", "", {"error kvo.formantsieve~: vowel 7 is outside the table (0 to 4), using 0 instead"}},
        {"3", "vowel -1", {"error kvo.formantsieve~: vowel -1 is outside the table (0 to 4), using 3 instead"}},
        {"3", "vowel 5", {"error kvo.formantsieve~: vowel 5 is outside the table (0 to 4), using 3 instead"}},
        {"4", "vowel 0", {}},
    });
}

TEST_F(FormantsieveTest, EveryVowelStaysFiniteOnLoudNoise)
{
    for (int v = 0; v < 5; v++) {
        Vec noise;
        // The generator is reseeded with 1 for each vowel, so all five filters get the same noise.
        uint32_t s = 1;
        for (int i = 0; i < 44100; i++) {
            s = s * 1664525u + 1013904223u;
            // Dividing by 2^31 and subtracting 1 maps the 32-bit state into -1 up to just under 1.
            noise.push_back((double)s / 2147483648.0 - 1.0);
        }
        // One second at 44100 samples, run as 44100 / 64 = 689 blocks.
        Outs o = run_both(made("kvo.formantsieve~", std::to_string(v)), {noise}, 44100 / 64);
        expect_finite(o, "vowel " + std::to_string(v));
    }
}
