// Patches of many kvo.list boxes, named as the runner names them and written by a save: loading one, and freeing
// the patcher it made. Each should cost the same per box whatever the count: run with 1,000, 4,000, 25,000 and 100,000 boxes,
// the time per box of each should be near the same. The load also reports the peak memory it adds per box.
// bench/compare-boxes.sh sets KVO_PATCH_BOXES_FILE to keep the patch of 100,000 boxes and reads it with Python's
// json.load beside these.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/patcher.h"
#include "process_memory.h"

namespace {

// The patch of `boxes` kvo.list boxes named b1, b2, ..., saved once per count; answers its path ("" when it could
// not be made). The count compare-boxes.sh asks for goes to KVO_PATCH_BOXES_FILE.
std::string boxes_patch(long boxes)
{
    // The patches made, removed at the end but for the one kept.
    static struct Made : std::map<long, std::string> {
        ~Made()
        {
            const char *keep = getenv("KVO_PATCH_BOXES_FILE");
            for (auto &m : *this)
                if (!m.second.empty() && (!keep || m.second != keep))
                    std::remove(m.second.c_str());
        }
    } made;
    if (made.count(boxes))
        return made[boxes];
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    const char *keep = getenv("KVO_PATCH_BOXES_FILE");
    const std::string path = keep && *keep && boxes == 100000
                                 ? keep
                                 : "/tmp/kvo-patch-boxes-bench-" + std::to_string((long)getpid()) + "-" +
                                       std::to_string(boxes) + ".json";
    t_patcher *p = patcher_new();
    bool ok = true;
    for (long i = 1; ok && i <= boxes; i++) {
        void *x = patcher_newobject(p, gensym("kvo.list"), 0, nullptr, nullptr);
        ok = x && patcher_setboxname(p, x, gensym(("b" + std::to_string(i)).c_str())) == MAX_ERR_NONE;
    }
    ok = ok && patcher_save(p, path.c_str()) == 0;
    patcher_free(p);
    host_run_pending(0);
    return made[boxes] = ok ? path : "";
}

void per_box(benchmark::State &state)
{
    state.counters["time_per_box"] = benchmark::Counter(
        (double)state.range(0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PatchLoadManyBoxes(benchmark::State &state)
{
    const std::string path = boxes_patch(state.range(0));
    if (path.empty()) {
        state.SkipWithError("the patch was not made");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        const double before = memory_mark();
        t_patcher *p = patcher_load(path.c_str());
        peak = std::max(peak, process_memory("VmHWM:") - before);
        if (!p || patcher_boxcount(p) != state.range(0)) {
            state.SkipWithError("the patch did not load");
            break;
        }
        state.PauseTiming();
        patcher_free(p);
        host_run_pending(0);
        state.ResumeTiming();
    }
    per_box(state);
    state.counters["peak_bytes_per_box"] = peak / (double)state.range(0);
}
BENCHMARK(BM_PatchLoadManyBoxes)->Arg(1000)->Arg(4000)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PatchFreeManyBoxes(benchmark::State &state)
{
    const std::string path = boxes_patch(state.range(0));
    if (path.empty()) {
        state.SkipWithError("the patch was not made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        t_patcher *p = patcher_load(path.c_str());
        state.ResumeTiming();
        if (!p) {
            state.SkipWithError("the patch did not load");
            break;
        }
        patcher_free(p);
        host_run_pending(0);
    }
    per_box(state);
}
BENCHMARK(BM_PatchFreeManyBoxes)->Arg(1000)->Arg(4000)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
