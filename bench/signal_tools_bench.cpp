// Signal routines of the spectral generators and filters, the comparison objects and the sample-wise tools,
// as multiples of a copy loop over the same buffers.
#include "signal_bench.h"

using signal_bench::varied;

SIGNAL_BENCH(BM_binsynth, "kvo.binsynth~", "64", varied());
SIGNAL_BENCH(BM_formantsieve, "kvo.formantsieve~", "2", varied());
SIGNAL_BENCH(BM_specsieve, "kvo.specsieve~", "440", varied());
SIGNAL_BENCH(BM_binpick, "kvo.binpick~", "5", varied());
SIGNAL_BENCH(BM_likeness, "kvo.likeness~", "64", varied());
SIGNAL_BENCH(BM_bingap, "kvo.bingap~", "64 1", varied());
SIGNAL_BENCH(BM_twinband, "kvo.twinband~", "0.2 1 -1", varied());
SIGNAL_BENCH(BM_slope, "kvo.slope~", "0.01", varied());
SIGNAL_BENCH(BM_rangegate, "kvo.rangegate~", "", varied());
SIGNAL_BENCH(BM_rangecheck, "kvo.rangecheck~", "", varied());
