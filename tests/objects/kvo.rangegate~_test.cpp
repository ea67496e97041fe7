// kvo.rangegate~: samples outside a band scaled.
#include "sigtest.h"

class RangegateTest : public HostTest {};

TEST_F(RangegateTest, ScalesWhatLiesOutsideTheBand)
{
    const Vec in = {1, -1, 0.25, 0.5, -0.5};
    struct {
        double centre, dev, scale;
        Vec want;
    } cases[] = {
        {0, 0.5, 2, {0.5, -2, 0.25, 0.5, -0.5}},
        {1, 0, 4, {1, -4, 1, 2, -2}},
        {0, 0.5, 0, {0, 0, 0.25, 0.5, -0.5}},       // a scale of 0 leaves nothing outside
        {0, -0.5, 2, {0.5, -2, 0.5, 0.25, -1}},     // a negative deviation: everything is outside
        {0, 0.5, 1e-45, {0, -0.0, 0.25, 0.5, -0.5}}, // overflow to infinity leaves nothing
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.rangegate~"), {in, {k.centre}, {k.dev}, {k.scale}}, 1, 5);
        expect_near(o[0], k.want, 1e-6, "scale " + std::to_string(k.scale));
    }
}
