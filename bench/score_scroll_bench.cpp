// Scrolling a long score in a window: a dictation box of 64 systems of four staves holding 2,304 notes, as tall
// as its score (64 * 4 * 79 = 20,224 pixels) and 950 wide, shown in a window of 950 by 600. Each step scrolls
// 100 pixels further and paints what the window shows (the time per step). Counters: "peak_per_window", the
// most bytes of pixels the host held at once over the steps beside one window-sized ARGB picture (the window's
// own picture counts as 1); "setup_peak_per_window", the same while the score was made and first painted;
// "max_rss_mb", the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "score_bench.h"

namespace {

const long WIDTH = 950, WINDOW = 600, SYSTEMS = 64, STAVES = 4, UNIT = 79;
const long HEIGHT = SYSTEMS * STAVES * UNIT;

double max_rss_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_maxrss / 1024.0;
}

void BM_ScoreScroll(benchmark::State &state)
{
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    const double window_bytes = (double)WIDTH * WINDOW * 4;
    host_surface_bytes_peak(1);
    long base = host_surface_bytes();

    t_object *w = new_window(WIDTH, WINDOW);
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("maxclass"), gensym("kvo.tunequill"));
    rect(d, "patching_rect", WIDTH, HEIGHT);
    dictionary_appendlong(d, gensym("numstaves"), STAVES);
    dictionary_appendlong(d, gensym("numsystems"), SYSTEMS);
    void *x = newobject_fromdictionary(w, d);
    object_free(d);
    // Nine notes on every staff: 64 * 4 * 9 = 2,304.
    for (long s = 0; s < SYSTEMS; s++)
        for (long k = 0; k < STAVES; k++)
            for (long i = 0; i < 9; i++) {
                long y = (s * STAVES + k) * UNIT + 31 + 3 * (i % 7);
                send(x, "MoveTo " + std::to_string(80 + 90 * i) + " " + std::to_string(y));
                send(x, "note 0");
            }
    host_run_pending(0);
    jgraphics_surface_destroy(host_window_paint(w, 0));
    state.counters["setup_peak_per_window"] = (double)(host_surface_bytes_peak(1) - base) / window_bytes;

    double y = 0;
    for (auto _ : state) {
        y += 100;
        if (y > HEIGHT - WINDOW)
            y = 0;
        jgraphics_surface_destroy(host_window_paint(w, y));
    }
    state.counters["peak_per_window"] = (double)(host_surface_bytes_peak(1) - base) / window_bytes;
    state.counters["max_rss_mb"] = max_rss_mb();
    object_free(w);
    host_run_pending(0);
}

} // namespace

BENCHMARK(BM_ScoreScroll)->Unit(benchmark::kMillisecond);
