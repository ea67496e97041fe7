// Signal routines of the spectral statistics, delay, shift, reversal and spatialisation objects inside a
// spectral processor, on frames of 512 and 2048 bins, as multiples of a copy loop over the same buffers.
#include "signal_bench.h"

using signal_bench::amplitudes;

SPECTRAL_BENCH(BM_binmoments, "kvo.binmoments~", "", amplitudes);
SPECTRAL_BENCH(BM_echofeeder, "kvo.echofeeder~", "", amplitudes);
SPECTRAL_BENCH(BM_slidefeeder, "kvo.slidefeeder~", "", amplitudes);
SPECTRAL_BENCH(BM_heapsieve, "kvo.heapsieve~", "", amplitudes);
SPECTRAL_BENCH(BM_binecho, "kvo.binecho~", "1024 64", amplitudes);
SPECTRAL_BENCH(BM_binslide, "kvo.binslide~", "", amplitudes);
SPECTRAL_BENCH(BM_binflip, "kvo.binflip~", "0.25", amplitudes);
SPECTRAL_BENCH(BM_quadpan, "kvo.quadpan~", "2", amplitudes);
