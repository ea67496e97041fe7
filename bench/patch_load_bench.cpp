// Loading a patch file whose two boxes are joined by the same cord many times: the time per cord should not grow
// with the count. Run with 40,000 and 160,000 cords; the ratio of the two times per iteration should be near 4.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/patcher.h"

namespace {

struct t_sink {
    t_object ob;
    t_outlet *out;
};

t_class *sink_class;

void *sink_new()
{
    t_sink *x = (t_sink *)object_alloc(sink_class);
    x->out = intout(x);
    return x;
}

void sink_int(t_sink *, t_atom_long) {}

// A patch of two bench.sink boxes with `cords` copies of the cord from the first's outlet to the second's inlet,
// written to a file of its own; answers its path.
std::string write_patch(long cords)
{
    std::string text = R"({"boxes": [{"id": 1, "class": "bench.sink"}, {"id": 2, "class": "bench.sink"}],
"connections": [)";
    for (long i = 0; i < cords; i++)
        text += i ? ",[1,0,2,0]" : "[1,0,2,0]";
    text += "]}\n";
    std::string path = "/tmp/kvo-patch-load-bench-" + std::to_string((long)getpid()) + "-" + std::to_string(cords) + ".json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_PatchLoadRepeatedCord(benchmark::State &state)
{
    host_init();
    if (!sink_class) {
        sink_class = class_new("bench.sink", (method)sink_new, 0L, sizeof(t_sink), 0L, 0);
        class_addmethod(sink_class, (method)sink_int, "int", A_LONG, 0);
        class_register(gensym("box"), sink_class);
    }
    const long cords = state.range(0);
    const std::string path = write_patch(cords);
    for (auto _ : state) {
        t_patcher *p = patcher_load(path.c_str());
        if (!p) {
            state.SkipWithError("the patch did not load");
            break;
        }
        state.PauseTiming();
        patcher_free(p);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * cords);
    state.counters["time_per_cord"] =
        benchmark::Counter((double)state.iterations() * (double)cords,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PatchLoadRepeatedCord)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace
