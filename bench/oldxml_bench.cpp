// Reading resource files on the older XML layer: a text list into kvo.linepicker and a picture reel into
// kvo.imagereel (N entries), and one element with N empty attributes into kvo.stash, with kvo.markupdoc reading
// the same file beside it; and the same lists filled one message at a time instead, as a patch does: N texts
// appended to kvo.linepicker or inserted at its row 1, N small pictures sent to kvo.imagereel as their picture
// messages; and each list, filled by a read, written into a new resource file. Counters, from the best of three
// runs (one run of the largest): "per_entry_us", the time per entry, row or attribute, and "x_quarter", the time
// for N over the time for N/4 in the same run: near 4 when the cost grows with N, near 16 when it grows with its
// square. The attribute runs of kvo.stash also give "per_markupdoc", its time over the newer layer's for the
// same file; the writes give "per_xmllint", their time over xmllint's `--format` of the file written (a parse
// and a write of the same text, its process start included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kvo.hexBinary.h"
#include "kvo/host.h"
#include "kvo/patcher.h"

namespace {

const std::string &scratch()
{
    static std::string folder;
    if (folder.empty()) {
        host_init();
        host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
        char name[] = "/tmp/kvo-oldxml-bench-XXXXXX";
        folder = mkdtemp(name);
        host_searchpath_clear();
        host_searchpath_add(folder.c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, folder.c_str());
        std::atexit([] { std::filesystem::remove_all(folder); });
    }
    return folder;
}

void write_file(const std::string &name, const std::string &text)
{
    std::ofstream(scratch() + "/" + name, std::ios::binary) << text;
}

// A small PNG picture's bytes.
std::string picture_png()
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 6, 4);
    void *png = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &size);
    jgraphics_surface_destroy(s);
    std::string bytes(png ? (const char *)png : "", png ? (size_t)size : 0);
    sysmem_freeptr(png);
    return bytes;
}

// The same picture as hexBinary text.
std::string picture_hex()
{
    std::string png = picture_png();
    char *hex = kvo_hexBinary_encode((const unsigned char *)png.data(), (long)png.size());
    std::string text = hex ? hex : "";
    sysmem_freeptr(hex);
    return text;
}

// A resource file of n resources of the type, numbered from 0, and its name.
std::string list_file(const char *type, long n)
{
    bool pictures = std::string(type) == "image";
    std::string name = std::string(type) + "-" + std::to_string(n) + ".xml";
    std::string hex = pictures ? picture_hex() : "";
    std::string text = "<?xml version=\"1.0\"?>\n<resourcefile><resource>";
    for (long i = 0; i < n; i++) {
        text += "<" + std::string(type) + " number=\"" + std::to_string(i) + "\">";
        text += pictures ? "<![CDATA[" + hex + "]]>" : "word " + std::to_string(i);
        text += "</" + std::string(type) + ">";
    }
    text += "</resource></resourcefile>\n";
    write_file(name, text);
    return name;
}

// A resource file whose one TEXT resource carries n empty attributes besides its number.
std::string attribute_file(long n)
{
    std::string name = "attributes-" + std::to_string(n) + ".xml";
    std::string text = "<?xml version=\"1.0\"?>\n<resourcefile><resource><TEXT number=\"1\"";
    for (long i = 0; i < n; i++)
        text += " a" + std::to_string(i) + "=\"\"";
    text += ">many attributes</TEXT></resource></resourcefile>\n";
    write_file(name, text);
    return name;
}

void message(void *x, const char *selector, const std::string &arg)
{
    t_atom a;
    atom_setsym(&a, gensym(arg.c_str()));
    typedmess((t_object *)x, gensym(selector), 1, &a);
}

// What a box is given to do: the messages of one run.
using Work = std::function<void(void *)>;

Work reading(const std::string &file)
{
    return [file](void *x) { message(x, "read", file); };
}

Work writing(const std::string &file)
{
    return [file](void *x) { message(x, "write", file); };
}

// n texts added one message at a time, each edit done (as the scheduler would) before the next message: after
// the last row ("append") or at row 1 ("insert").
Work texts_added(const char *selector, long n)
{
    return [selector, n](void *x) {
        bool insert = std::string(selector) == "insert";
        for (long i = 0; i < n; i++) {
            t_atom a[2];
            atom_setlong(&a[0], 1);
            atom_setsym(&a[1], gensym(("word" + std::to_string(i)).c_str()));
            typedmess((t_object *)x, gensym(selector), insert ? 2 : 1, insert ? a : a + 1);
            host_run_pending(0);
        }
    };
}

// n small pictures sent as a patch sends one: "surface", its bytes in one "part", "surfacedone".
Work pictures_sent(long n)
{
    std::string png = picture_png();
    std::vector<t_atom> bytes(png.size());
    for (size_t i = 0; i < png.size(); i++)
        atom_setlong(&bytes[i], (signed char)png[i]);
    return [bytes, n](void *x) {
        for (long i = 0; i < n; i++) {
            typedmess((t_object *)x, gensym("surface"), 0, nullptr);
            typedmess((t_object *)x, gensym("part"), (long)bytes.size(), (t_atom *)bytes.data());
            typedmess((t_object *)x, gensym("surfacedone"), 0, nullptr);
            host_run_pending(0);
        }
    };
}

// A new box of the class in a patcher does the work, after what `prepare` gives it to do first; the work and
// what it leaves for the main thread are timed, making and freeing the box and its preparation are not.
double seconds_for(const char *cls, const Work &work, const Work &prepare = nullptr)
{
    t_patcher *p = patcher_new();
    bool box = std::string(cls) != "kvo.markupdoc"; // the document object has no box
    void *x;
    if (box) {
        t_atom rect[5];
        atom_setsym(&rect[0], gensym("@patching_rect"));
        for (int i = 1; i < 5; i++)
            atom_setlong(&rect[i], i < 3 ? 0 : 100);
        x = patcher_newobject(p, gensym(cls), 0, nullptr, attr_args_dictionary(5, rect));
    } else {
        x = object_new_typed(gensym("nobox"), gensym(cls), 0, nullptr);
    }
    host_run_pending(0);
    if (prepare) {
        prepare(x);
        host_run_pending(0);
    }
    auto t0 = std::chrono::steady_clock::now();
    work(x);
    host_run_pending(0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!box)
        object_free(x);
    patcher_free(p);
    host_run_pending(0);
    return s;
}

// Reads of a size: three, one of the largest files.
int reads(long n) { return n >= 100000 ? 1 : 3; }

double best_read(const char *cls, const Work &work, long n, const Work &prepare = nullptr)
{
    double best = seconds_for(cls, work, prepare);
    for (int i = 1; i < reads(n); i++)
        best = std::min(best, seconds_for(cls, work, prepare));
    return best;
}

// The best of three runs of xmllint --format over a file of the scratch folder, written to /dev/null.
double best_xmllint_format(const std::string &file)
{
    std::string command = "xmllint --format '" + scratch() + "/" + file + "' > /dev/null";
    double best = 0;
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            return 0;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = i ? std::min(best, s) : s;
    }
    return best;
}

// The timed run at n is the first of the runs whose best gives the counters: time per entry, over the best
// run at n/4, and over the reference class's best run of the same work. `prepare`, when given, makes what the
// box is given to do before each run (not timed). Answers the best time.
template <class Make>
double run(benchmark::State &state, const char *cls, Make make, const char *reference = nullptr,
           const std::function<Work(long)> &prepare = nullptr)
{
    scratch();
    long n = (long)state.range(0);
    Work big = make(n), quarter = make(n / 4);
    Work before_big = prepare ? prepare(n) : nullptr, before_quarter = prepare ? prepare(n / 4) : nullptr;
    double first = 0;
    for (auto _ : state) {
        first = seconds_for(cls, big, before_big);
        state.SetIterationTime(first);
    }
    double t = first;
    for (int i = 1; i < reads(n); i++)
        t = std::min(t, seconds_for(cls, big, before_big));
    state.counters["per_entry_us"] = 1e6 * t / (double)n;
    state.counters["x_quarter"] = t / best_read(cls, quarter, n / 4, before_quarter);
    if (reference)
        state.counters["per_markupdoc"] = t / best_read(reference, big, n);
    return t;
}

std::string written(const char *type, long n) { return "written-" + std::string(type) + "-" + std::to_string(n) + ".xml"; }

// A list of n resources of the type filled by "read" (not timed) and then written into a new file ("write").
void run_write(benchmark::State &state, const char *cls, const char *type)
{
    double t = run(
        state, cls, [type](long n) { return writing(written(type, n)); }, nullptr,
        [type](long n) { return reading(list_file(type, n)); });
    double xmllint = best_xmllint_format(written(type, (long)state.range(0)));
    if (xmllint > 0)
        state.counters["per_xmllint"] = t / xmllint;
}

// Each size read once by the clock (a read is long enough), its best of a few reads in the counters.
void sized(benchmark::internal::Benchmark *b, std::initializer_list<int64_t> sizes)
{
    for (int64_t n : sizes)
        b->Arg(n);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void list_sizes(benchmark::internal::Benchmark *b) { sized(b, {1000, 2500, 10000}); }
void row_sizes(benchmark::internal::Benchmark *b) { sized(b, {8000, 32000}); }
void attribute_sizes(benchmark::internal::Benchmark *b) { sized(b, {2500, 10000, 100000}); }
void write_sizes(benchmark::internal::Benchmark *b) { sized(b, {500, 2000, 8000, 32000, 128000}); }

void BM_linepicker_read(benchmark::State &state)
{
    run(state, "kvo.linepicker", [](long n) { return reading(list_file("string", n)); });
}
BENCHMARK(BM_linepicker_read)->Apply(list_sizes);

void BM_imagereel_read(benchmark::State &state)
{
    run(state, "kvo.imagereel", [](long n) { return reading(list_file("image", n)); });
}
BENCHMARK(BM_imagereel_read)->Apply(list_sizes);

void BM_linepicker_append(benchmark::State &state)
{
    run(state, "kvo.linepicker", [](long n) { return texts_added("append", n); });
}
BENCHMARK(BM_linepicker_append)->Apply(row_sizes);

void BM_linepicker_insert_first(benchmark::State &state)
{
    run(state, "kvo.linepicker", [](long n) { return texts_added("insert", n); });
}
BENCHMARK(BM_linepicker_insert_first)->Apply(row_sizes);

void BM_imagereel_pictures_sent(benchmark::State &state) { run(state, "kvo.imagereel", pictures_sent); }
BENCHMARK(BM_imagereel_pictures_sent)->Apply(row_sizes);

void BM_linepicker_write(benchmark::State &state) { run_write(state, "kvo.linepicker", "string"); }
BENCHMARK(BM_linepicker_write)->Apply(write_sizes);

void BM_imagereel_write(benchmark::State &state) { run_write(state, "kvo.imagereel", "image"); }
BENCHMARK(BM_imagereel_write)->Apply(write_sizes);

void BM_stash_read_attributes(benchmark::State &state)
{
    run(state, "kvo.stash", [](long n) { return reading(attribute_file(n)); }, "kvo.markupdoc");
}
BENCHMARK(BM_stash_read_attributes)->Apply(attribute_sizes);

void BM_markupdoc_read_attributes(benchmark::State &state)
{
    run(state, "kvo.markupdoc", [](long n) { return reading(attribute_file(n)); });
}
BENCHMARK(BM_markupdoc_read_attributes)->Apply(attribute_sizes);

} // namespace
