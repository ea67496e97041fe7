// The notation engine on a long score: the reading-order sort beside the standard library's stable sort on the
// same keys (counter "per_stable_sort": our time divided by the library sort's), and the note dump beside a plain
// loop that sends the same six numbers per note (counter "per_loop").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "kvo.musicscore.h"
#include "kvo/host.h"

namespace {

const int SYSTEMS = 20, STAVES = 2, NOTES_PER_STAFF = 40;

// Links the score's entries again in the given order.
void relink(t_musicscore *x, const std::vector<t_drawlist_entry *> &order)
{
    t_drawlist_entry *prev = nullptr;
    for (t_drawlist_entry *e : order) {
        e->older = prev;
        if (prev)
            prev->newer = e;
        prev = e;
    }
    if (prev)
        prev->newer = nullptr;
    x->list.first = order.empty() ? nullptr : order.front();
    x->list.last = prev;
}

// A score of SYSTEMS systems of STAVES staves, each with NOTES_PER_STAFF notes, made in a shuffled order.
struct Score {
    void *owner;
    t_outlet *out;
    t_musicscore *x;
    std::vector<t_drawlist_entry *> made; // creation order
    Score()
    {
        host_init();
        owner = host_probe_new();
        out = outlet_new(owner, nullptr);
        x = musicscore_new((t_object *)owner, 0, t_rect{0, 0, 1200, 300}, t_rect{0, 0, 1200, 300});
        x->numstaves = STAVES;
        x->numsystems = SYSTEMS;
        std::vector<std::pair<long, long>> places;
        long h = musicscore_unitheight(x), s = musicscore_systemheight(x);
        for (long sys = 0; sys < SYSTEMS; sys++)
            for (long k = 0; k < STAVES; k++)
                for (long i = 0; i < NOTES_PER_STAFF; i++)
                    places.push_back({40 + 25 * i, sys * s + k * h + x->rhythmspace + x->abovestaff + 3 * (i % 9)});
        std::shuffle(places.begin(), places.end(), std::mt19937(7));
        for (auto &p : places) {
            x->pen_x = (double)p.first;
            x->pen_y = (double)p.second;
            t_drawlist_entry *e = musicscore_newobject(x);
            e->kind = DRAWLIST_NOTE;
            e->left = (double)p.first, e->right = e->left + 12;
            e->bottom = (double)p.second, e->top = e->bottom - 6;
            e->text = sysmem_newptr(3);
            e->text[0] = 'n', e->text[1] = 'q', e->text[2] = 0;
            made.push_back(e);
        }
    }
    ~Score()
    {
        musicscore_free(x);
        object_free(owner);
    }
    std::vector<t_drawlist_entry *> order() const
    {
        std::vector<t_drawlist_entry *> v;
        for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
            v.push_back(e);
        return v;
    }
    // Back to the shuffled creation order.
    void unsort() { relink(x, made); }
};

// The reading order by std::stable_sort: each entry's key (system, staff, leftmost edge) worked out once, the
// entries sorted on it and linked again in that order.
void library_sort(t_musicscore *x)
{
    struct Keyed {
        long system, staff;
        double left;
        t_drawlist_entry *e;
    };
    std::vector<Keyed> v;
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
        v.push_back(Keyed{musicscore_findsystem(x, e), musicscore_findstaff(x, e), std::min(e->left, e->right), e});
    std::stable_sort(v.begin(), v.end(), [](const Keyed &a, const Keyed &b) {
        if (a.system != b.system)
            return a.system < b.system;
        if (a.staff != b.staff)
            return a.staff < b.staff;
        return a.left < b.left;
    });
    std::vector<t_drawlist_entry *> order;
    for (const Keyed &k : v)
        order.push_back(k.e);
    relink(x, order);
}

template <class F>
double seconds_per_call(F f, int calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++) {
        f();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

void BM_musicscore_sort(benchmark::State &state)
{
    Score s;
    for (auto _ : state) {
        s.unsort();
        musicscore_sort(s.x);
    }
    double ours = seconds_per_call([&] { s.unsort(); musicscore_sort(s.x); }, 20);
    std::vector<t_drawlist_entry *> sorted = s.order();
    double library = seconds_per_call([&] { s.unsort(); library_sort(s.x); }, 20);
    state.counters["per_stable_sort"] = library > 0 ? ours / library : 0;
    // 1 when both sorts read the score in the same order
    state.counters["same_order"] = sorted == s.order();
    state.counters["entries"] = (double)s.made.size();
}
BENCHMARK(BM_musicscore_sort)->Unit(benchmark::kMillisecond);

// Six numbers per note out of the outlet, as the dump sends them, without the engine's work.
void plain_dump(Score &s)
{
    for (t_drawlist_entry *e : s.made) {
        t_atom av[6];
        atom_setlong(av, 0);
        atom_setlong(av + 1, 77);
        atom_setlong(av + 2, e->velocity);
        atom_setlong(av + 3, (long)e->duration);
        atom_setlong(av + 4, 1);
        atom_setlong(av + 5, 1);
        outlet_list(s.out, nullptr, 6, av);
    }
}

void BM_musicscore_dump(benchmark::State &state)
{
    Score s;
    for (auto _ : state)
        musicscore_dump(s.x, s.out);
    double ours = seconds_per_call([&] { musicscore_dump(s.x, s.out); }, 20);
    double loop = seconds_per_call([&] { plain_dump(s); }, 20);
    state.counters["per_loop"] = loop > 0 ? ours / loop : 0;
}
BENCHMARK(BM_musicscore_dump)->Unit(benchmark::kMillisecond);

} // namespace
