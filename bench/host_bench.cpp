// The host's message path: a typed message through the dispatcher, an outlet delivery over one cord and over two,
// each beside a plain call of the same method, so the ratio is the host's overhead per message; the delivery loop
// Pure Data runs beside it; interning a name; freeing objects among many alive; the memory kept for live objects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "kvo/ext.h"
#include "kvo/host.h"

namespace {

struct t_counter {
    t_object ob;
    t_outlet *out;
    t_atom_long sum;
};

t_class *counter_class;

void counter_int(t_counter *x, t_atom_long v) { x->sum += v; }

void *counter_new()
{
    t_counter *x = (t_counter *)object_alloc(counter_class);
    x->out = intout(x);
    return x;
}

t_counter *make()
{
    host_init();
    if (!counter_class) {
        counter_class = class_new("bench.counter", (method)counter_new, 0L, sizeof(t_counter), 0L, 0);
        class_addmethod(counter_class, (method)counter_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), counter_class);
    }
    return (t_counter *)counter_new();
}

// CPU time of this thread in nanoseconds: other load on a shared machine disturbs it less than wall time.
double thread_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// Nanoseconds of one plain call of the method, measured in this run as the reference.
double direct_call_ns(t_counter *x)
{
    void (*volatile fn)(t_counter *, t_atom_long) = counter_int;
    const long n = 20000000;
    double t0 = thread_ns();
    for (long i = 0; i < n; i++)
        fn(x, 1);
    return (thread_ns() - t0) / n;
}

// Runs the loop and reports its time per message as a multiple of the plain call.
template <class F>
void ratio_loop(benchmark::State &state, t_counter *ref, F body)
{
    double reference = direct_call_ns(ref);
    double t0 = thread_ns();
    for (auto _ : state)
        body();
    double ours = (thread_ns() - t0) / (double)state.iterations();
    state.counters["per_direct_call"] = ours / reference;
}

void BM_DirectCall(benchmark::State &state)
{
    t_counter *x = make();
    void (*volatile fn)(t_counter *, t_atom_long) = counter_int;
    for (auto _ : state)
        fn(x, 1);
    benchmark::DoNotOptimize(x->sum);
    object_free(x);
}
BENCHMARK(BM_DirectCall);

void BM_TypedMessage(benchmark::State &state)
{
    t_counter *x = make();
    t_atom a;
    atom_setlong(&a, 1);
    t_symbol *s_int = gensym("int");
    ratio_loop(state, x, [&] { typedmess(x, s_int, 1, &a); });
    benchmark::DoNotOptimize(x->sum);
    object_free(x);
}
BENCHMARK(BM_TypedMessage);

void BM_OutletToInlet(benchmark::State &state)
{
    t_counter *src = make(), *dst = make();
    host_connect(src, 0, dst, 0);
    ratio_loop(state, dst, [&] { outlet_int(src->out, 1); });
    benchmark::DoNotOptimize(dst->sum);
    object_free(src);
    object_free(dst);
}
BENCHMARK(BM_OutletToInlet);

// One outlet with two cords, the smallest fan-out: the path an outlet with several cords takes.
void BM_FanOut(benchmark::State &state)
{
    t_counter *src = make(), *a = make(), *b = make();
    host_connect(src, 0, a, 0);
    host_connect(src, 0, b, 0);
    ratio_loop(state, src, [&] { outlet_int(src->out, 1); });
    if (a->sum != b->sum)
        state.SkipWithError("a cord lost a message");
    benchmark::DoNotOptimize(a->sum);
    object_free(src);
    object_free(a);
    object_free(b);
}
BENCHMARK(BM_FanOut);

// Interning a name that is already a symbol, as every path that names a message by its text does.
void BM_GensymExisting(benchmark::State &state)
{
    host_init();
    gensym("attr_modified");
    for (auto _ : state)
        benchmark::DoNotOptimize(gensym("attr_modified"));
}
BENCHMARK(BM_GensymExisting);

// The loop Pure Data's batch patch runs beside this (bench/compare-host.sh): a driver bangs an [f]-like box whose
// value goes to a [+ 1]-like box whose result goes back into the [f]'s right inlet. Three outlet-to-inlet
// deliveries with typed dispatch per iteration, the right one through a proxy inlet.
struct t_hold {
    t_object ob;
    t_outlet *out;
    double value;
};

struct t_plus {
    t_object ob;
    t_outlet *out;
    double addend;
};

t_class *hold_class, *plus_class;

void hold_bang(t_hold *x) { outlet_float(x->out, x->value); }

void hold_float(t_hold *x, double v)
{
    x->value = v;
    if (proxy_getinlet(&x->ob) == 0)
        outlet_float(x->out, v);
}

void plus_float(t_plus *x, double v) { outlet_float(x->out, v + x->addend); }

void BM_DeliveryLoop(benchmark::State &state)
{
    host_init();
    if (!hold_class) {
        hold_class = class_new("bench.hold", 0L, 0L, sizeof(t_hold), 0L, 0);
        class_addmethod(hold_class, (method)hold_bang, "bang", 0);
        class_addmethod(hold_class, (method)hold_float, "float", A_FLOAT, 0);
        class_register(gensym("nobox"), hold_class);
        plus_class = class_new("bench.plus", 0L, 0L, sizeof(t_plus), 0L, 0);
        class_addmethod(plus_class, (method)plus_float, "float", A_FLOAT, 0);
        class_register(gensym("nobox"), plus_class);
    }
    t_counter *driver = make();
    t_hold *f = (t_hold *)object_alloc(hold_class);
    f->out = floatout(f);
    proxy_new(f, 1, nullptr);
    t_plus *plus = (t_plus *)object_alloc(plus_class);
    plus->out = floatout(plus);
    plus->addend = 1;
    driver->out = bangout(driver);
    host_connect(driver, 0, f, 0);
    host_connect(f, 0, plus, 0);
    host_connect(plus, 0, f, 1);
    for (auto _ : state)
        outlet_bang(driver->out);
    if (f->value != (double)state.iterations())
        state.SkipWithError("the loop lost a message");
    state.counters["deliveries"] = benchmark::Counter(3.0 * (double)state.iterations(), benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
    object_free(plus);
    object_free(f);
    object_free(driver);
}
BENCHMARK(BM_DeliveryLoop);

// Freeing an object among many others alive: each freed object has a cord to a receiver they share and one to
// the next of its batch, so a free cuts a cord to it and drops its own. The time per free must follow the freed
// object's cords, not the objects alive around it (1,000 to 100,000).
void BM_FreeAmongLive(benchmark::State &state)
{
    t_counter *shared = make();
    std::vector<t_counter *> around((size_t)state.range(0));
    for (t_counter *&x : around)
        x = make();
    const size_t BATCH = 256;
    std::vector<t_counter *> batch(BATCH);
    for (auto _ : state) {
        state.PauseTiming();
        for (t_counter *&x : batch)
            x = make();
        for (size_t i = 0; i < BATCH; i++) {
            host_connect(batch[i], 0, shared, 0);
            if (i + 1 < BATCH)
                host_connect(batch[i], 0, batch[i + 1], 0);
        }
        state.ResumeTiming();
        // From the last, so that every free but the first cuts a cord from a live sender to its object.
        for (size_t i = BATCH; i-- > 0;)
            object_free(batch[i]);
    }
    state.counters["per_free"] = benchmark::Counter((double)BATCH * (double)state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (t_counter *x : around)
        object_free(x);
    object_free(shared);
}
BENCHMARK(BM_FreeAmongLive)->Arg(1000)->Arg(10000)->Arg(100000);

// Resident memory of the process in MB.
double resident_mb()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Making and freeing 10 million objects with 100 alive at any time, of sizes that vary so that their addresses
// do: the memory the host keeps for its live objects must follow the 100, not the 10 million. Reports the
// resident memory after the first 100,000 objects and at the end.
void BM_ObjectChurnMemory(benchmark::State &state)
{
    host_init();
    const int SIZES = 24;
    static t_class *classes[SIZES];
    if (!classes[0])
        for (int k = 0; k < SIZES; k++) {
            char name[32];
            snprintf(name, sizeof name, "bench.churn%d", k);
            classes[k] = class_new(name, 0L, 0L, (long)sizeof(t_object) + 48 * k, 0L, 0);
            class_register(gensym("nobox"), classes[k]);
        }
    const long total = 10000000, alive = 100;
    double early = 0, end = 0;
    for (auto _ : state) {
        std::vector<void *> ring((size_t)alive, nullptr), filler(1000, nullptr);
        unsigned long mix = 12345;
        for (long i = 0; i < total; i++) {
            void *&slot = ring[(size_t)(i % alive)];
            if (slot)
                object_free(slot);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            slot = object_alloc(classes[(mix >> 33) % SIZES]);
            // Other memory coming and going between the objects moves them about the heap.
            void *&block = filler[(size_t)(mix >> 20) % filler.size()];
            free(block);
            block = malloc(16 + (mix >> 40) % 2048);
            if (i + 1 == 100000)
                early = resident_mb();
        }
        end = resident_mb();
        for (void *x : ring)
            object_free(x);
        for (void *b : filler)
            free(b);
    }
    state.counters["rss_after_100k_MB"] = early;
    state.counters["rss_after_10M_MB"] = end;
}
BENCHMARK(BM_ObjectChurnMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
