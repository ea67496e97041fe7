// kvo.twinband~: values above and below a threshold replaced or kept.
#include "sigtest.h"

class TwinbandTest : public HostTest {};

TEST_F(TwinbandTest, ReplacesOrKeepsEachSide)
{
    const Vec in = {-2, -0.5, 0, 0.25, 0.5, 0.75, 3};
    struct {
        const char *args;
        std::vector<std::string> msgs;
        Vec want;
    } cases[] = {
        {"0.5 1 =", {}, {-2, -0.5, 0, 0.25, 0.5, 1, 1}},
        {"0.5 1 =", {"set 0 = -1"}, {-1, -1, 0, 0.25, 0.5, 0.75, 3}},
        {"0.5", {}, in},
        {"", {}, in},
        {"0.5 2 -3", {}, {-3, -3, -3, -3, 0.5, 2, 2}},
        {"0.5 2 -3", {"set 1"}, {-3, -3, -3, -3, -3, -3, 2}}, // only the threshold changes
        {"1 foo", {}, {-2, -0.5, 0, 0.25, 0.5, 0.75, 0}},     // another symbol sets the flag, the value stays 0
        {"foo 5 6", {}, {6, 6, 0, 5, 5, 5, 5}},               // a symbol leaves the threshold at 0
    };
    for (auto &k : cases) {
        Outs o = run_both(made("kvo.twinband~", k.args, k.msgs), {in}, 1, (long)in.size());
        EXPECT_EQ(o[0], k.want) << k.args;
    }
}
