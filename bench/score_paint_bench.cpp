// Painting a dictation score. A paint of a score that did not change copies the visible part of the retained
// offscreen into the box layer; the reference, measured in the same run, is the paint after a change, which
// repaints the staves and every entry first (counter "per_repaint": our time divided by the reference's).
// Drawing one note (mapping its codes, ledger lines, accidental rule, stem and beam) is set beside showing the
// same glyphs as plain text with the host (counter "per_show_text").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "kvo.joffscreen.h"
#include "kvo.musicscore-paint.h"
#include "score_bench.h"

namespace {

template <class F>
double seconds_per_call(F f, long calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; i++)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)calls;
}

// A dictation box of `systems` systems, each with 16 beamed eighths in four measures.
void *make_score(t_patcher *p, long systems)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::string saved = "@patching_rect 0 0 600 300 @numsystems " + std::to_string(systems);
    atom_setparse(&ac, &av, saved.c_str());
    void *x = patcher_newobject(p, gensym("kvo.tunequill"), 0, nullptr, attr_args_dictionary(ac, av));
    sysmem_freeptr(av);
    for (long s = 0; s < systems; s++) {
        const long top = s * 79 + 31;
        for (long i = 0; i < 16; i++) {
            send(x, "MoveTo " + std::to_string(70 + 32 * i + 8 * (i / 4)) + " " + std::to_string(top + 3 * (i % 7)));
            send(x, "note 0");
            if (i % 4 == 3) {
                send(x, "MoveTo " + std::to_string(70 + 32 * i + 8 * (i / 4) + 22) + " " + std::to_string(top));
                send(x, "barline");
            }
        }
        send(x, "MoveTo 70 " + std::to_string(top));
        send(x, "rhythm 1 1 / 1 1 / 1 1 / 1 1 / 1 1 / 1 1 / 1 1 / 1 1");
    }
    host_run_pending(0);
    return x;
}

void BM_ScorePaint(benchmark::State &state)
{
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    t_patcher *p = patcher_new();
    void *x = make_score(p, state.range(0));
    t_object *view = host_patcher_view(host_box_patcher((t_object *)x), 0);
    t_symbol *layer = gensym(MUSICSCORE_LAYER);
    auto ours = [&] {
        jbox_invalidate_layer((t_object *)x, nullptr, layer);
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view));
    };
    auto repainted = [&] {
        send(x, "redraw");
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view));
    };
    for (auto _ : state)
        ours();
    const long calls = 20;
    double o = seconds_per_call(ours, calls), r = seconds_per_call(repainted, calls);
    state.counters["per_repaint"] = r > 0 ? o / r : 0;
    patcher_free(p);
    host_run_pending(0);
}

void BM_NoteRender(benchmark::State &state)
{
    host_init();
    void *owner = host_probe_new();
    t_musicscore *x = musicscore_new((t_object *)owner, 0, t_rect{0, 0, 400, 100}, t_rect{0, 0, 400, 100});
    for (long i = 0; i < 4; i++) {
        musicscore_moveto(x, 100 + 30 * i, 43 + 3 * i);
        musicscore_note(x, 0);
    }
    x->pen_x = 100;
    x->pen_y = 41;
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, "2 2 2 2");
    musicscore_rhythm(x, ac, av);
    sysmem_freeptr(av);
    t_drawlist_entry *first = musicscore_findnextentryPtr(x, nullptr);
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    auto ours = [&] { musicscore_drawmyPtr(x, first); };
    auto plain = [&] {
        jgraphics_set_font(g, x->music_font);
        jgraphics_move_to(g, first->left, first->bottom);
        jgraphics_show_text(g, "n>");
    };
    for (auto _ : state)
        ours();
    const long calls = 2000;
    double o = seconds_per_call(ours, calls), r = seconds_per_call(plain, calls);
    state.counters["per_show_text"] = r > 0 ? o / r : 0;
    musicscore_free(x);
    object_free(owner);
}

} // namespace

BENCHMARK(BM_ScorePaint)->Arg(1)->Arg(10);
BENCHMARK(BM_NoteRender);
