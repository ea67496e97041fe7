// Atom-path reads and writes of the XML library beside the raw libxml2 XPath calls that do the same work on
// the same document: the counter "per_raw" is the library's time divided by the raw call's. Then the document
// layer on the host's tree: set and get by attribute among many siblings (the counter "per_sibling" is the
// time per sibling the attribute step visits), a whole file of resources set one by one, and reading a file
// back (bench/compare-files.sh sets these beside Python's ElementTree and xmllint).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kvo.jxmlfile.h"
#include "kvo/host.h"
#include "markupdoc/kvo.jxmlfile.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

const int RESOURCES = 500;

// A loaded record whose document holds RESOURCES string resources numbered from 0.
struct Doc {
    t_jxmlfile *x;
    Doc()
    {
        host_init();
        x = jxmlfile_new(nullptr);
        std::string text = "<?xml version=\"1.0\"?><resourcefile><resource>";
        for (int i = 0; i < RESOURCES; i++)
            text += "<string number=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</string>";
        text += "</resource></resourcefile>";
        x->doc = xmlReadMemory(text.data(), (int)text.size(), "bench.xml", nullptr, XML_PARSE_NOBLANKS);
        x->loaded = 1;
    }
    ~Doc() { jxmlfile_free(x); }
};

std::vector<t_atom> path_to(long number, const char *keyword = nullptr, const char *value = nullptr,
                            const char *type = "string")
{
    std::vector<t_atom> a(6);
    atom_setsym(&a[0], gensym("resourcefile"));
    atom_setsym(&a[1], gensym("resource"));
    atom_setsym(&a[2], gensym(type));
    atom_setsym(&a[3], gensym("attr"));
    atom_setsym(&a[4], gensym("number"));
    atom_setlong(&a[5], number);
    if (keyword) {
        a.resize(8);
        atom_setsym(&a[6], gensym(keyword));
        atom_setsym(&a[7], gensym(value));
    }
    return a;
}

xmlNodePtr raw_lookup(xmlDocPtr doc, const char *xpath)
{
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    xmlXPathObjectPtr r = xmlXPathEvalExpression((const xmlChar *)xpath, ctx);
    xmlNodePtr node = r && r->nodesetval && r->nodesetval->nodeNr ? r->nodesetval->nodeTab[0] : nullptr;
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return node;
}

template <class F>
double seconds_per_call(F f, long calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; i++) {
        f();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)calls;
}

template <class Ours, class Raw>
void run(benchmark::State &state, Ours ours, Raw raw)
{
    for (auto _ : state)
        ours();
    const long calls = 2000;
    double o = seconds_per_call(ours, calls), r = seconds_per_call(raw, calls);
    state.counters["per_raw"] = r > 0 ? o / r : 0;
}

void BM_jxmlfile_get(benchmark::State &state)
{
    Doc d;
    std::vector<t_atom> path = path_to(RESOURCES / 2);
    t_symbol *outtype = gensym("symbol");
    run(
        state,
        [&] {
            t_atom out;
            short n = 1;
            jxmlfile_get(d.x, (long)path.size(), path.data(), outtype, &n, &out, 0);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            xmlNodePtr node = raw_lookup(d.x->doc, "/resourcefile/resource/string[@number=250]");
            xmlChar *text = xmlNodeGetContent(node);
            t_atom out;
            atom_setsym(&out, gensym((const char *)text));
            xmlFree(text);
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(BM_jxmlfile_get);

void BM_jxmlfile_set(benchmark::State &state)
{
    Doc d;
    std::vector<t_atom> path = path_to(RESOURCES / 2, "text", "changed");
    run(
        state, [&] { jxmlfile_set(d.x, (long)path.size(), path.data(), 0); },
        [&] {
            // The library evaluates each step of the path on its way, so the reference does too.
            for (const char *prefix : {"/resourcefile", "/resourcefile/resource"})
                benchmark::DoNotOptimize(raw_lookup(d.x->doc, prefix));
            xmlNodePtr node = raw_lookup(d.x->doc, "/resourcefile/resource/string[@number=250]");
            xmlNodeSetContent(node, (const xmlChar *)"changed");
        });
}
BENCHMARK(BM_jxmlfile_set);

void BM_jxmlfile_count(benchmark::State &state)
{
    Doc d;
    std::vector<t_atom> path = path_to(0);
    path.resize(3);
    run(
        state,
        [&] {
            long n = 0;
            jxmlfile_count(d.x, (long)path.size(), path.data(), &n, 0);
            benchmark::DoNotOptimize(n);
        },
        [&] {
            xmlXPathContextPtr ctx = xmlXPathNewContext(d.x->doc);
            xmlXPathObjectPtr r = xmlXPathEvalExpression((const xmlChar *)"/resourcefile/resource/string", ctx);
            long n = r && r->nodesetval ? r->nodesetval->nodeNr : 0;
            xmlXPathFreeObject(r);
            xmlXPathFreeContext(ctx);
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(BM_jxmlfile_count);

// ---------- the document layer on the host's tree ----------

// A loaded layer record in a scratch folder, the host's default folder.
struct Layer {
    std::string folder;
    t_kvo_jxmlfile *x;
    Layer()
    {
        host_init();
        char tmpl[] = "/tmp/kvo-xml-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        host_folder_set(HOST_FOLDER_DEFAULT, folder.c_str());
        x = kvo_jxmlfile_new(nullptr);
        x->loaded = 1;
    }
    ~Layer()
    {
        kvo_jxmlfile_free(x);
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        std::filesystem::remove_all(folder);
    }
    // Resources numbered 0 to n-1, each set by attribute as a script sets them.
    void fill(long n)
    {
        for (long i = 0; i < n; i++) {
            std::vector<t_atom> a = path_to(i, "text", "resource text", "TEXT");
            kvo_jxmlfile_set(x, (long)a.size(), a.data(), 0);
        }
    }
};

void BM_markupdoc_set_by_attribute(benchmark::State &state)
{
    Layer l;
    long n = (long)state.range(0);
    l.fill(n);
    std::vector<t_atom> a = path_to(n - 1, "text", "changed", "TEXT");
    for (auto _ : state)
        kvo_jxmlfile_set(l.x, (long)a.size(), a.data(), 0);
    state.counters["per_sibling"] = benchmark::Counter((double)n, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_markupdoc_set_by_attribute)->Arg(100)->Arg(10000);

void BM_markupdoc_get_by_attribute(benchmark::State &state)
{
    Layer l;
    long n = (long)state.range(0);
    l.fill(n);
    std::vector<t_atom> a = path_to(n - 1, nullptr, nullptr, "TEXT");
    t_symbol *outtype = gensym("symbol");
    for (auto _ : state) {
        t_atom out;
        long count = 1;
        kvo_jxmlfile_get(l.x, (long)a.size(), a.data(), outtype, &count, &out, 0);
        benchmark::DoNotOptimize(out);
    }
    state.counters["per_sibling"] = benchmark::Counter((double)n, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_markupdoc_get_by_attribute)->Arg(100)->Arg(10000);

// 10,000 resources set one by one into a new document, then each one read by attribute: the steps of the
// ElementTree run in bench/compare-files.sh.
void BM_markupdoc_file_set_all(benchmark::State &state)
{
    long n = (long)state.range(0);
    for (auto _ : state) {
        Layer l;
        l.fill(n);
    }
    state.counters["per_sibling"] = benchmark::Counter((double)n * (double)(n - 1) / 2,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_markupdoc_file_set_all)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_markupdoc_file_get_all(benchmark::State &state)
{
    long n = (long)state.range(0);
    Layer l;
    l.fill(n);
    t_symbol *outtype = gensym("symbol");
    for (auto _ : state)
        for (long i = 0; i < n; i++) {
            std::vector<t_atom> a = path_to(i, nullptr, nullptr, "TEXT");
            t_atom out;
            long count = 1;
            kvo_jxmlfile_get(l.x, (long)a.size(), a.data(), outtype, &count, &out, 0);
            benchmark::DoNotOptimize(out);
        }
}
BENCHMARK(BM_markupdoc_file_get_all)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading back a file of resources the layer wrote: KVO_XML_BENCH_FILE names another file to read.
void BM_markupdoc_read(benchmark::State &state)
{
    Layer l;
    const char *other = getenv("KVO_XML_BENCH_FILE");
    std::string file = other ? other : l.folder + "/resources.xml";
    if (!other) {
        l.fill((long)state.range(0));
        kvo_jxmlfile_write(l.x, gensym(file.c_str()));
    }
    for (auto _ : state)
        kvo_jxmlfile_read(l.x, gensym(file.c_str()));
}
BENCHMARK(BM_markupdoc_read)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
