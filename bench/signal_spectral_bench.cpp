// Signal routines of the spectral statistics, delay, shift, reversal and spatialisation objects on 64-bin
// frames, as multiples of a copy loop over the same buffers.
#include "signal_bench.h"

namespace {
// A spectrum-like frame: positive amplitudes with a few peaks.
std::vector<double> amplitudes()
{
    std::vector<double> v(64);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = 0.05 + fabs(sin(0.37 * (double)i)) * (i % 7 == 3 ? 2.0 : 0.4);
    return v;
}
} // namespace

SIGNAL_BENCH(BM_binmoments, "kvo.binmoments~", "", amplitudes());
SIGNAL_BENCH(BM_echofeeder, "kvo.echofeeder~", "", amplitudes());
SIGNAL_BENCH(BM_slidefeeder, "kvo.slidefeeder~", "", amplitudes());
SIGNAL_BENCH(BM_heapsieve, "kvo.heapsieve~", "", amplitudes());
SIGNAL_BENCH(BM_binecho, "kvo.binecho~", "1024 64 64", amplitudes());
SIGNAL_BENCH(BM_binslide, "kvo.binslide~", "", amplitudes());
SIGNAL_BENCH(BM_binflip, "kvo.binflip~", "0.25", amplitudes());
SIGNAL_BENCH(BM_quadpan, "kvo.quadpan~", "2 64", amplitudes());
