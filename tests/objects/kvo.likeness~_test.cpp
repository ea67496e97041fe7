// kvo.likeness~: Pearson's coefficient of two signals over windows, held between windows.
#include "sigtest.h"

using V = std::vector<std::string>;

class LikenessTest : public HostTest {};

TEST_F(LikenessTest, CoefficientsOfHandMadeFrames)
{
    const Vec x = {1, 2, 3, 4, 5, 6, 7, 8};
    struct {
        const char *what;
        Vec y;
        std::vector<std::string> msgs;
        double want;
    } cases[] = {
        {"identical", x, {}, 1},
        {"negated", {-1, -2, -3, -4, -5, -6, -7, -8}, {}, -1},
        {"pairs swapped", {2, 1, 4, 3, 6, 5, 8, 7}, {}, 0.9047619},
        {"no variance", Vec(8, 3.0), {}, 0},
        {"bypass", {-1, -2, -3, -4, -5, -6, -7, -8}, {"bypass 1"}, 1},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.likeness~", "8", k.msgs), {x, k.y}, 1, 8);
        expect_near(o[0], Vec(8, k.want), 1e-6, k.what);
    }
}

TEST_F(LikenessTest, AWindowOfTwoVectorsGivesAValueEverySecondVector)
{
    // Window 16, vectors 8: the first window completes at the end of vector 2 (r = 1 for identical
    // inputs), the second (inputs negated) at the end of vector 4.
    Vec x, y;
    for (int i = 0; i < 32; i++) {
        x.push_back((double)(i % 5));
        y.push_back(i < 16 ? (double)(i % 5) : -(double)(i % 5));
    }
    Outs o = run_both(made("kvo.likeness~", "16"), {x, y}, 4, 8);
    Vec want = {0, 1, 1, -1};
    for (long t = 0; t < 4; t++)
        expect_near(vector_of(o[0], t, 8), Vec(8, want[(size_t)t]), 1e-6, "vector " + std::to_string(t));
}

TEST_F(LikenessTest, EveryStartBeginsANewWindow)
{
    void *x = make("kvo.likeness~", "16");
    Vec a = {1, 2, 3, 4, 5, 6, 7, 8};
    SigRun r(x, {a, a}, true, 8);
    r.run(1); // half a window
    // Negated from here: a window counted on from before the start would mix both halves.
    r.inputs[1] = {-1, -2, -3, -4, -5, -6, -7, -8};
    r.done = 0;
    dspchain_start(r.chain);
    Outs o = r.run(2);
    expect_near(vector_of(o[0], 1, 8), Vec(8, -1.0), 1e-6, "after the start");
    object_free(x);
}

TEST_F(LikenessTest, TheWindowDefaultsToTheBinCount)
{
    for (bool full : {false, true}) {
        InPfft p(16, full, "kvo.likeness~");
        const long bins = p.bins();
        Vec a, b;
        for (long i = 0; i < bins; i++) {
            a.push_back((double)i);
            b.push_back((double)(bins - i));
        }
        SigRun r(p.x, {a, b}, true, bins);
        expect_near(r.run(1)[0], Vec((size_t)bins, -1.0), 1e-6, "bins " + std::to_string(bins));
    }
    host_console_clear();
    void *x = make("kvo.likeness~");
    EXPECT_EQ(console_lines(), (V{"error kvo.likeness~: no window length: give one as the argument or make the "
                                  "object inside a spectral processor; the output stays 0"}));
    Outs o = run_both([x] { return make("kvo.likeness~"); }, {{1, 2}, {2, 1}}, 3, 2);
    EXPECT_EQ(o[0], Vec(6, 0.0));
    object_free(x);
}
