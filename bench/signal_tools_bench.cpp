// Signal routines of the spectral generators, filters and comparison objects (inside a spectral processor, on
// frames of 512 and 2048 bins) and of the sample-wise tools (64-sample vectors), as multiples of a copy loop over
// the same buffers.
#include "signal_bench.h"

using signal_bench::varied;

SPECTRAL_BENCH(BM_binsynth, "kvo.binsynth~", "64", varied);
SPECTRAL_BENCH(BM_formantsieve, "kvo.formantsieve~", "2", varied);
SPECTRAL_BENCH(BM_specsieve, "kvo.specsieve~", "440", varied);
SPECTRAL_BENCH(BM_binpick, "kvo.binpick~", "5", varied);
SPECTRAL_BENCH(BM_likeness, "kvo.likeness~", "", varied);
SPECTRAL_BENCH(BM_bingap, "kvo.bingap~", "0 1", varied);
SPECTRAL_BENCH(BM_twinband, "kvo.twinband~", "0.2 1 -1", varied);
SIGNAL_BENCH(BM_slope, "kvo.slope~", "0.01", varied());
SIGNAL_BENCH(BM_rangegate, "kvo.rangegate~", "", varied());
SIGNAL_BENCH(BM_rangecheck, "kvo.rangecheck~", "", varied());
