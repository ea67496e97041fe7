// Scrolling a drawing pane of N text entries: each paint copies the visible window of the offscreen at a new
// scroll position. The reference, measured in the same run, is the same paint after rebuilding the offscreen
// from every entry, which is what each paint would cost without the retained offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/hostview.h"
#include "kvo.drawpane.h"

namespace {

struct t_benchpane {
    t_jbox box;
    t_drawpane *pane;
};

t_class *benchpane_class;

void *benchpane_new(t_symbol *s, long ac, t_atom *av)
{
    t_benchpane *x = (t_benchpane *)object_alloc(benchpane_class);
    jbox_new(&x->box, 0, ac, av);
    t_rect r;
    jbox_get_rect_for_sym((t_object *)x, gensym("patching_rect"), &r);
    x->pane = drawpane_new((t_object *)x, 1, &r, &r);
    jbox_ready(&x->box);
    return x;
}

void benchpane_free(t_benchpane *x)
{
    jbox_free(&x->box);
    drawpane_free(x->pane);
}

void benchpane_paint(t_benchpane *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    drawpane_paint(x->pane, view, &r);
}

const long content_height = 4000;

// A 100 by 100 box (no saved dictionary) whose pane holds n texts spread down the content.
t_benchpane *make_pane(long n)
{
    host_init();
    if (!benchpane_class) {
        benchpane_class = class_new("bench.drawpane", (method)benchpane_new, (method)benchpane_free,
                                    sizeof(t_benchpane), nullptr, A_GIMME, 0);
        jbox_initclass(benchpane_class, 0);
        class_addmethod(benchpane_class, (method)benchpane_paint, "paint", A_CANT, 0);
        class_register(gensym("box"), benchpane_class);
    }
    t_benchpane *x = (t_benchpane *)object_new_typed(gensym("box"), gensym("bench.drawpane"), 0, nullptr);
    drawpane_max(x->pane, content_height);
    for (long i = 0; i < n; i++) {
        drawpane_moveto(x->pane, (i * 13) % 60, 10 + (i * 37) % (content_height - 20));
        drawpane_text(x->pane, gensym(("entry " + std::to_string(i)).c_str()));
    }
    host_run_pending(0);
    return x;
}

template <class F>
double seconds_per_call(F f, long calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; i++)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)calls;
}

void BM_PaneScrollPaint(benchmark::State &state)
{
    t_benchpane *x = make_pane(state.range(0));
    t_object *view = host_patcher_view(host_patcher_default(), 0);
    long step = 0;
    auto scroll_to_next = [&] {
        jscrollbar_setcurval(x->pane->scrollbar, view, (double)((step++ * 97) % content_height));
        drawpane_invalidate(x->pane);
    };
    auto ours = [&] {
        scroll_to_next();
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view));
    };
    auto rebuilt = [&] {
        scroll_to_next();
        x->pane->redraw = 1;
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view));
    };
    for (auto _ : state)
        ours();
    const long calls = 50;
    double o = seconds_per_call(ours, calls), r = seconds_per_call(rebuilt, calls);
    state.counters["per_rebuilt"] = r > 0 ? o / r : 0;
    object_free(x);
    host_run_pending(0);
}

} // namespace

BENCHMARK(BM_PaneScrollPaint)->Arg(10)->Arg(1000);
