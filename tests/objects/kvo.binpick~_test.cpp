// kvo.binpick~: holds the value of the selected bin from frame to frame.
#include "sigtest.h"

class BinpickTest : public HostTest {};

TEST_F(BinpickTest, HoldsTheSelectedBinUntilItComesRoundAgain)
{
    // Frames of 8 bins: frame t bin b has the value 10 t + b.
    Vec values, bins;
    for (long t = 0; t < 3; t++)
        for (long b = 0; b < 8; b++) {
            values.push_back(10.0 * (double)t + (double)b);
            bins.push_back((double)b);
        }
    struct {
        const char *args;
        std::vector<std::string> msgs;
        long inlet; // where the messages go
        long band;
    } cases[] = {{"5", {}, 0, 5}, {"", {"3"}, 1, 3}, {"", {"2.9"}, 2, 2}, {"7", {"float 0.5"}, 0, 0}};
    for (auto &k : cases) {
        for (bool inplace : {true, false}) {
            void *x = make("kvo.binpick~", k.args);
            for (auto &m : k.msgs)
                send(x, m, k.inlet);
            SigRun r(x, {values, bins, {999}}, inplace, 8);
            Vec out = r.run(3)[0];
            for (long i = 0; i < 24; i++) {
                long t = i / 8, b = i % 8;
                double want = b >= k.band ? 10.0 * (double)t + (double)k.band
                                          : t > 0 ? 10.0 * (double)(t - 1) + (double)k.band : 0.0;
                ASSERT_EQ(out[(size_t)i], want) << k.args << " sample " << i;
            }
            object_free(x);
        }
    }
}
