// The random helpers: the generator's sequence from load, unbiased reduction, ranges and fractions of ranges.
#include <gtest/gtest.h>

#include <vector>

#include "kvo.xrandom.h"

using U = std::vector<uint32_t>;

template <class F>
U draw(int n, F f)
{
    U v;
    for (int i = 0; i < n; i++)
        v.push_back(f());
    return v;
}

// Each test runs in a fresh process, so each starts at the first value of a load.
TEST(Xrandom, StartsTheSameSequenceAtEveryLoad)
{
    EXPECT_EQ(draw(5, xrandom), (U{1726400304u, 1611898793u, 1219930414u, 619068623u, 1940465244u}));
}

TEST(Xrandom, ModReducesWithoutBias)
{
    EXPECT_EQ(draw(5, [] { return xrandom_mod(100); }), (U{4, 93, 14, 23, 44}));
}

TEST(Xrandom, ModRedrawsAtOrAboveTheLastWholeMultiple)
{
    // 3487403365 (the sixth value) lies above 3000000000 and is drawn again.
    EXPECT_EQ(draw(6, [] { return xrandom_mod(3000000000u); }),
              (U{1726400304u, 1611898793u, 1219930414u, 619068623u, 1940465244u, 59255354u}));
}

TEST(Xrandom, ModOfZeroIsRawAndPowersOfTwoAcceptEveryDraw)
{
    EXPECT_EQ(xrandom_mod(0), 1726400304u);
    EXPECT_EQ(xrandom_mod(0), 1611898793u);
    EXPECT_EQ(xrandom_mod(1u << 31), 1219930414u);
    EXPECT_EQ(xrandom_mod(1u << 31), 619068623u);
    EXPECT_EQ(draw(4, [] { return xrandom_mod(1); }), (U{0, 0, 0, 0}));
}

TEST(Xrandom, RangesIncludeBothEnds)
{
    EXPECT_EQ(draw(6, [] { return xrandom_range(10, 20); }), (U{12, 20, 20, 18, 13, 16}));
    EXPECT_EQ(draw(3, [] { return xrandom_range(5, 5); }), (U{5, 5, 5}));
}

TEST(Xrandom, ScaleRangePicksBetweenTwoFractions)
{
    EXPECT_EQ(draw(4, [] { return xrandom_scalerange(400, 3200, 0.25f, 0.5f); }), (U{1737, 1566, 1543, 1201}));
    struct {
        float fmin, fmax;
        uint32_t want;
    } fixed[] = {
        {0, 0, 400}, {1, 1, 3200}, {0.5f, 0.5f, 1800},
        // fractions outside 0..1 (controls louder than 1, or negative) are taken into it
        {1.5f, 2.0f, 3200}, {-0.5f, -0.25f, 400}, {-1.0f, 0.0f, 400},
    };
    for (auto &k : fixed)
        EXPECT_EQ(xrandom_scalerange(400, 3200, k.fmin, k.fmax), k.want) << k.fmin << " " << k.fmax;
}

TEST(Xrandom, TruncSaturatesInsteadOfWrapping)
{
    EXPECT_EQ(xrandom_trunc(99.9), 99u);
    EXPECT_EQ(xrandom_trunc(-3), 0u);
    EXPECT_EQ(xrandom_trunc(1e20), 4294967295u);
}
