// The list widget's item array under edits: a row inserted and deleted again near the front, near the back and
// in the middle of lists of 1,024 to 131,072 rows, and rows held at 1,000 while added at one end and taken from
// the other. Counters: "per_edit_ns", the time of one edit, and "x_1k", that time over the same edits' time at
// 1,024 rows in the same run: near 1 near either end, where an edit moves only the rows on its shorter side,
// and growing with the rows in the middle (a change that moved the longer side shows so at the ends).
// The held rows give "room_slots", the array's slots after 3.2 million pairs of edits, and "room_per_row".
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kvo.jlist.h"
#include "kvo/host.h"

namespace {

t_jlist *text_list(long rows)
{
    static bool ready = false;
    if (!ready) {
        host_init();
        ready = true;
    }
    t_jlist *list = jlist_new(nullptr, gensym("kvo.linepicker"), 1);
    for (long i = 0; i < rows; i++)
        jlist_append(list, gensym("row"));
    return list;
}

enum Place { FRONT, BACK, MIDDLE };

// Row 2, the row before the last, or the middle row.
long row_at(Place place, long rows) { return place == FRONT ? 2 : place == BACK ? rows : rows / 2 + 1; }

// Seconds per edit of `pairs` inserts and deletes of one row at the place, in a list of `rows` rows.
double seconds_per_edit(Place place, long rows, long pairs)
{
    t_jlist *list = text_list(rows);
    long row = row_at(place, rows);
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < pairs; i++) {
        jlist_insert(list, row, gensym("new"));
        jlist_setdelete(list, row - 1);
        jlist_delete(list);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    jlist_free(list);
    return s / (double)(2 * pairs);
}

void edits(benchmark::State &state, Place place)
{
    long rows = (long)state.range(0), pairs = place == MIDDLE ? 2000 : 200000;
    double t = 0;
    for (auto _ : state) {
        t = seconds_per_edit(place, rows, pairs);
        state.SetIterationTime(t * 2 * (double)pairs);
    }
    state.counters["per_edit_ns"] = 1e9 * t;
    state.counters["x_1k"] = t / seconds_per_edit(place, 1024, pairs);
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (long rows : {1024L, 8192L, 131072L})
        b->Arg(rows);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_jlist_edit_near_front(benchmark::State &state) { edits(state, FRONT); }
BENCHMARK(BM_jlist_edit_near_front)->Apply(sizes);

void BM_jlist_edit_near_back(benchmark::State &state) { edits(state, BACK); }
BENCHMARK(BM_jlist_edit_near_back)->Apply(sizes);

void BM_jlist_edit_middle(benchmark::State &state) { edits(state, MIDDLE); }
BENCHMARK(BM_jlist_edit_middle)->Apply(sizes);

// Rows held at 1,000: a row added after the last and the first deleted, 3.2 million times.
void BM_jlist_room_after_pairs(benchmark::State &state)
{
    const long rows = 1000, pairs = 3200000;
    t_jlist *list = nullptr;
    for (auto _ : state) {
        list = text_list(rows);
        for (long i = 0; i < pairs; i++) {
            jlist_append(list, gensym("new"));
            jlist_setdelete(list, 0);
            jlist_delete(list);
        }
    }
    state.counters["room_slots"] = (double)list->capacity;
    state.counters["room_per_row"] = (double)list->capacity / (double)list->numrows;
    jlist_free(list);
}
BENCHMARK(BM_jlist_room_after_pairs)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
