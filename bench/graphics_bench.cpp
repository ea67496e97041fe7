// Painting a box through a layer of N lines, redrawn every time or painted from the cache, beside the same
// lines drawn straight into a surface of the box's size (the reference), measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/hostview.h"

namespace {

struct t_linebox {
    t_jbox box;
    long lines;
    long invalidate; // invalidate the layer at every paint
};

t_class *linebox_class;

void draw_lines(t_jgraphics *g, long n, double w, double h)
{
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    for (long i = 0; i < n; i++) {
        jgraphics_move_to(g, 0, (double)(i % (long)h) + 0.5);
        jgraphics_line_to(g, w, (double)((i * 7) % (long)h) + 0.5);
    }
    jgraphics_stroke(g);
}

void *linebox_new(t_symbol *s, long ac, t_atom *av)
{
    t_linebox *x = (t_linebox *)object_alloc(linebox_class);
    jbox_new(&x->box, 79, ac, av);
    jbox_ready(&x->box);
    return x;
}

void linebox_free(t_linebox *x) { jbox_free(&x->box); }

void linebox_paint(t_linebox *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    t_symbol *layer = gensym("background_layer");
    if (x->invalidate)
        jbox_invalidate_layer((t_object *)x, view, layer);
    if (t_jgraphics *g = jbox_start_layer((t_object *)x, view, layer, r.width, r.height)) {
        draw_lines(g, x->lines, r.width, r.height);
        jbox_end_layer((t_object *)x, view, layer);
    }
    jbox_paint_layer((t_object *)x, view, layer, 0, 0);
}

t_linebox *make_box(long lines, long invalidate)
{
    host_init();
    if (!linebox_class) {
        linebox_class = class_new("bench.linebox", (method)linebox_new, (method)linebox_free, sizeof(t_linebox),
                                  nullptr, A_GIMME, 0);
        jbox_initclass(linebox_class, 0);
        class_addmethod(linebox_class, (method)linebox_paint, "paint", A_CANT, 0);
        class_register(gensym("box"), linebox_class);
    }
    // Without a saved dictionary a box takes 100 by 100.
    t_linebox *x = (t_linebox *)object_new_typed(gensym("box"), gensym("bench.linebox"), 0, nullptr);
    x->lines = lines;
    x->invalidate = invalidate;
    host_run_pending(0);
    return x;
}

// Reference: a surface of the box's size and the same lines drawn straight into it.
void direct_lines(long n)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 100, 100);
    t_jgraphics *g = jgraphics_create(s);
    draw_lines(g, n, 100, 100);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

template <class F>
double seconds_per_call(F f, long calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; i++)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)calls;
}

// Our paint of the box in the loop; then both it and the direct drawing timed alike for the ratio.
void paint_box(benchmark::State &state, long invalidate)
{
    long n = state.range(0);
    t_linebox *x = make_box(n, invalidate);
    t_object *view = host_patcher_view(host_patcher_default(), 0);
    auto ours = [&] { jgraphics_surface_destroy(host_paint_box((t_object *)x, view)); };
    for (auto _ : state)
        ours();
    const long calls = 200;
    double o = seconds_per_call(ours, calls), r = seconds_per_call([&] { direct_lines(n); }, calls);
    state.counters["per_direct"] = r > 0 ? o / r : 0;
    object_free(x);
}

void BM_LayerRedrawnEachPaint(benchmark::State &state) { paint_box(state, 1); }
void BM_LayerFromCache(benchmark::State &state) { paint_box(state, 0); }

} // namespace

BENCHMARK(BM_LayerRedrawnEachPaint)->Arg(10)->Arg(1000);
BENCHMARK(BM_LayerFromCache)->Arg(10)->Arg(1000);
