// The log's lines: 100,000 "append" messages sent to kvo.log and worked off in one drain, beside the same
// messages sent to a box that only stores them. The log's counter "per_store" is its time as a multiple of the
// storing box's, both measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kvo/ext.h"
#include "kvo/host.h"

namespace {

const long LINES = 100000;

struct t_linestore {
    t_object ob;
    std::vector<std::string> *lines;
};

t_class *linestore_class;

void linestore_append(t_linestore *x, t_symbol *s) { x->lines->push_back(s->s_name); }

void *linestore_new()
{
    t_linestore *x = (t_linestore *)object_alloc(linestore_class);
    x->lines = new std::vector<std::string>;
    return x;
}

void linestore_free(t_linestore *x) { delete x->lines; }

// The host with its bundles, and a scratch folder for the log's temporary folder.
const std::string &scratch()
{
    static std::string folder;
    if (folder.empty()) {
        host_init();
        host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
        char name[] = "/tmp/kvo-textwindow-bench-XXXXXX";
        folder = mkdtemp(name);
        host_folder_set(HOST_FOLDER_TEMPBASE, folder.c_str());
        host_searchpath_clear();
        linestore_class = class_new("bench.linestore", (method)linestore_new, (method)linestore_free,
                                    sizeof(t_linestore), nullptr, 0);
        class_addmethod(linestore_class, (method)linestore_append, "append", A_SYM, 0);
        class_register(gensym("box"), linestore_class);
        std::atexit([] { std::filesystem::remove_all(folder); });
    }
    return folder;
}

// The lines as a patch sends them: one symbol each, made before the timing.
const std::vector<t_atom> &lines()
{
    static std::vector<t_atom> atoms;
    if (atoms.empty()) {
        atoms.resize(LINES);
        for (long i = 0; i < LINES; i++)
            atom_setsym(&atoms[i], gensym(("line " + std::to_string(i) + " of the log").c_str()));
    }
    return atoms;
}

// Every line sent as "append", then one drain of the main thread's queue.
void send_lines(void *x)
{
    t_symbol *append = gensym("append");
    for (const t_atom &a : lines())
        typedmess((t_object *)x, append, 1, const_cast<t_atom *>(&a));
    host_run_pending(0);
}

// A new object of the class with the lines sent to it once, timed; the object is made and freed (the log's file
// emptied) outside the time.
double seconds_to_send(const char *cls)
{
    void *x = object_new_typed(gensym("box"), gensym(cls), 0, nullptr);
    host_run_pending(0);
    auto t0 = std::chrono::steady_clock::now();
    send_lines(x);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (std::string(cls) == "kvo.log") {
        typedmess((t_object *)x, gensym("clear"), 0, nullptr);
        host_run_pending(0);
    }
    object_free(x);
    host_run_pending(0);
    return s;
}

void run(benchmark::State &state, const char *cls, bool ratio)
{
    scratch();
    lines();
    double total = 0;
    for (auto _ : state) {
        double s = seconds_to_send(cls);
        state.SetIterationTime(s);
        total += s;
    }
    double ours = total / (double)state.iterations();
    if (ratio) {
        double store = 0;
        const int rounds = 3;
        for (int i = 0; i < rounds; i++)
            store += seconds_to_send("bench.linestore");
        state.counters["per_store"] = ours / (store / rounds);
    }
    state.counters["us_per_line"] = ours * 1e6 / LINES;
}

void BM_LogAppendLines(benchmark::State &state) { run(state, "kvo.log", true); }
BENCHMARK(BM_LogAppendLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoreAppendLines(benchmark::State &state) { run(state, "bench.linestore", false); }
BENCHMARK(BM_StoreAppendLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
