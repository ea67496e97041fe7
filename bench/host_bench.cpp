// The host's message path: a typed message through the dispatcher and an outlet delivery, each beside a plain
// call of the same method, so the ratio is the host's overhead per message.
#include <benchmark/benchmark.h>

#include <chrono>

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

// Nanoseconds of one plain call of the method, measured in this run as the reference.
double direct_call_ns(t_counter *x)
{
    void (*volatile fn)(t_counter *, t_atom_long) = counter_int;
    const long n = 2000000;
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; i++)
        fn(x, 1);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

// Runs the loop and reports its time per message as a multiple of the plain call.
template <class F>
void ratio_loop(benchmark::State &state, t_counter *ref, F body)
{
    double reference = direct_call_ns(ref);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    auto t1 = std::chrono::steady_clock::now();
    double ours = std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)state.iterations();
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

} // namespace
