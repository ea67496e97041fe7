// kvo.rangecheck~: 1 inside the band, 0 outside.
#include "sigtest.h"

class RangecheckTest : public HostTest {};

TEST_F(RangecheckTest, OneInsideTheBandZeroOutside)
{
    const Vec in = {1, 0.999, 1.001, 0.5, 1.5, -1};
    // The band runs from centre minus deviation to centre plus deviation and includes both ends,
    // so centre 0, deviation 1 gives 1 for both 1 and -1, while a negative deviation passes
    // nothing.
    struct {
        double centre, dev;
        Vec want;
    } cases[] = {
        {1, 0, {1, 0, 0, 0, 0, 0}},
        {1, 0.5, {1, 1, 1, 1, 1, 0}},
        {0, 1, {1, 1, 0, 1, 0, 1}},
        {1, -0.5, {0, 0, 0, 0, 0, 0}},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.rangecheck~"), {in, {k.centre}, {k.dev}}, 1, 6);
        EXPECT_EQ(o[0], k.want) << k.centre << " " << k.dev;
    }
}
