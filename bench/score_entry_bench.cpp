// Entering a whole score as a patch writes it: a dictation box of N one-staff systems gets, system by system,
// nine measures of four notes and a bar line each ("MoveTo", "note 0", "barline": 36 notes and 9 bar lines a
// system), and one drain of the host's queue at the end paints it. The time is the entry and the drain; the
// counter "per_16_systems" is that time beside entering 16 systems, measured in the same run: entering N systems
// is N / 16 times the work, so a cost that follows the work keeps it near N / 16.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "kvo.scorebox.h"
#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/patcher.h"
#include "score_bench.h"

namespace {

const long WIDTH = 1000, UNIT = 79, MEASURES = 9, NOTES = 4;

std::string moveto(long x, long y)
{
    return "MoveTo " + std::to_string(x) + " " + std::to_string(y);
}

// Seconds to enter a score of that many systems into a new box and drain once; `entries` is how many the
// score then holds.
double enter_score(long systems, long *entries)
{
    t_object *w = new_window(WIDTH, 600);
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, gensym("maxclass"), gensym("kvo.tunequill"));
    rect(d, "patching_rect", WIDTH, 600);
    dictionary_appendlong(d, gensym("numstaves"), 1);
    dictionary_appendlong(d, gensym("numsystems"), systems);
    void *x = newobject_fromdictionary(w, d);
    object_free(d);

    auto t0 = std::chrono::steady_clock::now();
    for (long s = 0; s < systems; s++)
        for (long m = 0; m < MEASURES; m++) {
            long left = 60 + 100 * m;
            for (long i = 0; i < NOTES; i++) {
                send(x, moveto(left + 10 + 20 * i, s * UNIT + 31 + 3 * ((m + i) % 7)));
                send(x, "note 0");
            }
            send(x, moveto(left + 95, s * UNIT + 40));
            send(x, "barline");
        }
    host_run_pending(0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *entries = 0;
    for (t_drawlist_entry *e = ((t_scorebox *)x)->score->list.first; e; e = e->newer)
        ++*entries;

    object_free(w);
    host_run_pending(0);
    return seconds;
}

void BM_ScoreEntry(benchmark::State &state)
{
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    long systems = state.range(0);
    double total = 0;
    long runs = 0, entries = 0;
    for (auto _ : state) {
        double t = enter_score(systems, &entries);
        state.SetIterationTime(t);
        total += t;
        runs++;
    }
    double small = 0;
    long small_entries;
    for (int i = 0; i < 3; i++)
        small += enter_score(16, &small_entries) / 3;
    // the score holds every note and bar line sent: systems * 45
    state.counters["entries"] = (double)entries;
    state.counters["per_16_systems"] = small > 0 ? total / runs / small : 0;
}

} // namespace

BENCHMARK(BM_ScoreEntry)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);
