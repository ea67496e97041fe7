// kvo.slope~: the change per sample limited to the step.
#include "sigtest.h"

using V = std::vector<std::string>;

class SlopeTest : public HostTest {};

TEST_F(SlopeTest, RampsTowardsTheInput)
{
    // The output starts at 0 and moves at most one step per sample towards the input, and a bare
    // number message sets the step: with step 2 and input 1, 3, 7 it gives 1, 3, 5, 7.
    struct {
        const char *args;
        std::vector<std::string> msgs;
        Vec in, want;
    } cases[] = {
        {"0.1", {}, {1}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1, 1}},
        {"0.25", {}, {1, 1, 1, 1, 0, 0, 0.1, -5}, {0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25, 0, -0.25, -0.5, -0.75, -1}},
        {"0", {}, {1}, Vec(12, 0.0)},
        {"", {"2"}, {1, 3, 7}, {1, 3, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"", {"1.5"}, {-4}, {-1.5, -3, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4}},
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.slope~", k.args, k.msgs), {k.in}, 3, 4);
        expect_near(o[0], k.want, 1e-12, k.args);
    }
}

TEST_F(SlopeTest, NegativeStepsAreRefused)
{
    // A refused step keeps the current value: 0 when the creation argument is negative, and the
    // creation argument 0.1 for a negative bare number or float message.
    expect_console("kvo.slope~", {
        {"-1.0", "", {"error kvo.slope~: step should be >= 0, using 0.000000 instead"}},
        {"0.1", "-2", {"error kvo.slope~: step should be >= 0, using 0.100000 instead"}},
        {"0.1", "float -0.5", {"error kvo.slope~: step should be >= 0, using 0.100000 instead"}},
    });
}
