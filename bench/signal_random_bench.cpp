// Signal routines of the random-driven generators, as multiples of a copy loop over the same buffers.
#include "signal_bench.h"

using signal_bench::varied;

SIGNAL_BENCH(BM_speckloom, "kvo.speckloom~", "500 20 80 0.0", varied());
SIGNAL_BENCH(BM_siever, "kvo.siever~", "", varied());
SIGNAL_BENCH(BM_curvewarp, "kvo.curvewarp~", "", varied());
SIGNAL_BENCH(BM_driftdc, "kvo.driftdc~", "10 20", varied());
