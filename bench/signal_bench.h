// Times a signal object's routine beside a plain copy loop over the same buffers: the counter "per_copy" is the
// routine's time divided by the copy loop's. Sample-wise objects run on 64-sample vectors; spectral objects are
// made inside a spectral processor and run on frames of its real bin counts (512 and 2048 bins).
#ifndef KVO_SIGNAL_BENCH_H
#define KVO_SIGNAL_BENCH_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "kvo/audio.h"
#include "kvo/ext.h"
#include "kvo/host.h"

namespace signal_bench {

struct t_catcher {
    t_object ob;
    t_perfroutine64 fn;
};

inline void catcher_add64(t_catcher *c, t_object *, t_perfroutine64 fn, long, void *) { c->fn = fn; }

typedef void (*dsp64_fn)(t_object *, t_object *, short *, double, long, long);

struct Bench {
    t_pfft *processor = nullptr;
    void *x = nullptr;
    t_perfroutine64 fn = nullptr;
    long nin = 0, nout = 0, vs = 64;
    std::vector<std::vector<double>> in, out;
    std::vector<double *> ins, outs;
    std::vector<double> frame; // per-sample source of the inputs

    // The object from its bundle; every inlet gets the given frame of values (repeated, shifted by the inlet's
    // number). With `spectral` the object is made inside a spectral processor whose frames have `vectorsize` bins.
    Bench(const char *cls, const char *args, const std::vector<double> &source, long vectorsize = 64,
          bool spectral = false)
        : vs(vectorsize)
    {
        host_init();
        host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
        static t_class *catcher_class;
        if (!catcher_class) {
            catcher_class = class_new("bench.dsp64", nullptr, nullptr, sizeof(t_catcher), 0L, 0);
            class_addmethod(catcher_class, (method)catcher_add64, "dsp_add64", A_CANT, 0);
            class_register(gensym("nobox"), catcher_class);
        }
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, args);
        if (spectral) {
            processor = pfft_new(2 * vs, 4, 0, 44100);
            pfft_enter(processor);
        }
        x = object_new_typed(gensym("box"), gensym(cls), ac, av);
        if (processor)
            pfft_leave(processor);
        sysmem_freeptr(av);
        if (!x)
            return;
        nin = ((t_pxobject *)x)->z_in;
        nout = object_outlet_count(x);
        in.assign((size_t)nin, std::vector<double>((size_t)vs));
        out.assign((size_t)nout, std::vector<double>((size_t)vs));
        for (long k = 0; k < nin; k++)
            for (long i = 0; i < vs; i++)
                in[(size_t)k][(size_t)i] = source[(size_t)((i + k) % (long)source.size())];
        for (auto &v : in)
            ins.push_back(v.data());
        for (auto &v : out)
            outs.push_back(v.data());
        t_catcher *c = (t_catcher *)object_alloc(catcher_class);
        std::vector<short> count((size_t)(nin + nout), 1);
        ((dsp64_fn)zgetfn(x, gensym("dsp64")))((t_object *)x, &c->ob, count.data(), 44100, vs, 0);
        fn = c->fn;
        object_free(c);
    }
    ~Bench()
    {
        object_free(x);
        pfft_free(processor);
    }

    void perform() { fn((t_object *)x, nullptr, ins.data(), nin, outs.data(), nout, vs, 0, nullptr); }
    void copy()
    {
        for (long k = 0; k < nout; k++) {
            const double *s = ins[(size_t)(k % (nin ? nin : 1))];
            double *d = outs[(size_t)k];
            for (long i = 0; i < vs; i++)
                d[i] = s[i];
        }
    }
};

template <class F>
double seconds_per_call(F f, long calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; i++) {
        f();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)calls;
}

// Runs the routine under the benchmark's timing and reports it as a multiple of the copy loop.
inline void run(benchmark::State &state, Bench &b)
{
    if (!b.fn) {
        state.SkipWithError("no signal routine (is the bundle built?)");
        return;
    }
    for (auto _ : state) {
        b.perform();
        benchmark::ClobberMemory();
    }
    const long calls = 200000 * 64 / b.vs;
    double ours = seconds_per_call([&] { b.perform(); }, calls);
    double copy = seconds_per_call([&] { b.copy(); }, calls);
    state.counters["per_copy"] = copy > 0 ? ours / copy : 0;
    state.SetItemsProcessed(state.iterations() * b.vs);
}

// A spectrum-like frame: positive amplitudes with a few peaks.
inline std::vector<double> amplitudes(long n = 64)
{
    std::vector<double> v((size_t)n);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = 0.05 + fabs(sin(0.37 * (double)i)) * (i % 7 == 3 ? 2.0 : 0.4);
    return v;
}

// A varied signal: a sine with a slow swell, so envelopes and triggers keep moving.
inline std::vector<double> varied(long n = 997)
{
    std::vector<double> v((size_t)n);
    for (long i = 0; i < n; i++)
        v[(size_t)i] = 0.8 * sin(0.05 * (double)i) * (0.5 + 0.5 * sin(0.003 * (double)i));
    return v;
}

} // namespace signal_bench

#define SIGNAL_BENCH(name, cls, args, source)                                                                       \
    static void name(benchmark::State &state)                                                                       \
    {                                                                                                               \
        signal_bench::Bench b(cls, args, source);                                                                   \
        signal_bench::run(state, b);                                                                                \
    }                                                                                                               \
    BENCHMARK(name)

// A spectral object inside a spectral processor, on frames of 512 and 2048 bins; `source` is a function of the
// bin count giving the frame its inlets get.
#define SPECTRAL_BENCH(name, cls, args, source)                                                                     \
    static void name(benchmark::State &state)                                                                       \
    {                                                                                                               \
        signal_bench::Bench b(cls, args, source(state.range(0)), state.range(0), true);                             \
        signal_bench::run(state, b);                                                                                \
    }                                                                                                               \
    BENCHMARK(name)->Arg(512)->Arg(2048)

#endif
