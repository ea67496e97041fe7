// The spectral processor on a minute of noise at 44.1 kHz, FFT 1024 with overlap 4: with nothing inside (the
// frames resynthesised as analysed) and with kvo.binflip~ reading and writing amplitude and phase. The counter
// "x_realtime" is the length of the sound over the time taken; bench/compare-host.sh runs Pure Data's batch
// patches beside these.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvo/audio.h"
#include "kvo/ext.h"
#include "kvo/host.h"

namespace {

const double SR = 44100, SECONDS = 60;

const std::vector<double> &noise()
{
    static std::vector<double> v = [] {
        std::vector<double> n((size_t)(SR * SECONDS));
        uint32_t r = 12345;
        for (double &s : n) {
            r = r * 1664525u + 1013904223u;
            s = (double)r / 2147483648.0 - 1.0;
        }
        return n;
    }();
    return v;
}

void run(benchmark::State &state, t_pfft *p)
{
    const std::vector<double> &in = noise();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        if (pfft_process(p, in.data(), out.data(), (long)in.size())) {
            state.SkipWithError("the spectral processor failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SpectralIdentity(benchmark::State &state)
{
    host_init();
    t_pfft *p = pfft_new(1024, 4, 0, SR);
    run(state, p);
    pfft_free(p);
}
BENCHMARK(BM_SpectralIdentity)->Unit(benchmark::kMillisecond);

void BM_SpectralBinflip(benchmark::State &state)
{
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    t_pfft *p = pfft_new(1024, 4, 0, SR);
    pfft_enter(p);
    void *x = object_new_typed(gensym("box"), gensym("kvo.binflip~"), 0, nullptr);
    pfft_leave(p);
    if (!x) {
        state.SkipWithError("no kvo.binflip~ (is the bundle built?)");
        pfft_free(p);
        return;
    }
    dspchain_add(pfft_chain(p), x);
    pfft_input(p, PFFT_AMP, x, 0);
    pfft_input(p, PFFT_PHASE, x, 1);
    pfft_output(p, PFFT_AMP, x, 0);
    pfft_output(p, PFFT_PHASE, x, 1);
    run(state, p);
    object_free(x);
    pfft_free(p);
}
BENCHMARK(BM_SpectralBinflip)->Unit(benchmark::kMillisecond);

} // namespace
