// Loading patch files.
// - Two boxes joined by the same cord many times: the time per cord should not grow with the count. Run with
//   40,000 and 160,000 cords; the ratio of the two times per iteration should be near 4.
// - A kvo.imageframe embedding a picture of noise (a PNG that does not compress) of 1, 4.8 and 39 MB, as a patch
//   saves it: time, peak memory growth and minor page faults (pages of fresh memory touched) per byte of the
//   picture, the drain that receives and decodes the picture included. bench/compare-patch.sh sets KVO_PATCH_BENCH_FILE to keep the patch file and reads it with Python's
//   json.load beside a whole `kvo run` of the load.
// - The plan of the same 4.8 MB picture's patch (71 MB of text) read by the plain reader and by the JSON library's
//   lexer alone, so that what the plain reader saves shows: time here, and the instructions of each under
//   callgrind (valgrind --tool=callgrind --toggle-collect='kvo_patch::read_plan*' patch_load_bench
//   --benchmark_filter='BM_PatchReadPlan/plain:1').
#include <benchmark/benchmark.h>
#include <png.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kvo/ext.h"
#include "kvo/host.h"
#include "kvo/patcher.h"
#include "kvo.jsurface.h"
#include "../host/src/patch/patchtext.h"
#include "process_memory.h"

namespace {

struct t_sink {
    t_object ob;
    t_outlet *out;
};

t_class *sink_class;

void *sink_new()
{
    t_sink *x = (t_sink *)object_alloc(sink_class);
    x->out = intout(x);
    return x;
}

void sink_int(t_sink *, t_atom_long) {}

// A patch of two bench.sink boxes with `cords` copies of the cord from the first's outlet to the second's inlet,
// written to a file of its own; answers its path.
std::string write_patch(long cords)
{
    std::string text = R"({"boxes": [{"id": 1, "class": "bench.sink"}, {"id": 2, "class": "bench.sink"}],
"connections": [)";
    for (long i = 0; i < cords; i++)
        text += i ? ",[1,0,2,0]" : "[1,0,2,0]";
    text += "]}\n";
    std::string path = "/tmp/kvo-patch-load-bench-" + std::to_string((long)getpid()) + "-" + std::to_string(cords) + ".json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_PatchLoadRepeatedCord(benchmark::State &state)
{
    host_init();
    if (!sink_class) {
        sink_class = class_new("bench.sink", (method)sink_new, 0L, sizeof(t_sink), 0L, 0);
        class_addmethod(sink_class, (method)sink_int, "int", A_LONG, 0);
        class_register(gensym("box"), sink_class);
    }
    const long cords = state.range(0);
    const std::string path = write_patch(cords);
    for (auto _ : state) {
        t_patcher *p = patcher_load(path.c_str());
        if (!p) {
            state.SkipWithError("the patch did not load");
            break;
        }
        state.PauseTiming();
        patcher_free(p);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * cords);
    state.counters["time_per_cord"] =
        benchmark::Counter((double)state.iterations() * (double)cords,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PatchLoadRepeatedCord)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

// Minor page faults of this process so far.
long minor_faults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void append_png(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// A PNG of opaque RGB noise that the host encodes again (about 3.5 bytes a pixel) in about `bytes`.
std::vector<unsigned char> noise_png(size_t bytes)
{
    const long width = 1000, height = (long)(bytes * 2 / (width * 7));
    std::vector<unsigned char> out, row((size_t)width * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::mt19937 noise(7);
    for (long y = 0; y < height; y++) {
        for (unsigned char &c : row)
            c = (unsigned char)noise();
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Saves a patch of one kvo.imageframe embedding a picture of noise of about `bytes` to `path`; answers the bytes
// of the picture the patch holds (the host's own encoding of it), 0 when it could not be made.
long save_embedded_picture(size_t bytes, const std::string &path)
{
    std::vector<unsigned char> png = noise_png(bytes);
    t_jsurface *picture = jgraphics_image_surface_create_from_filedata(png.data(), (unsigned long)png.size());
    void *saved_png = nullptr;
    long size = 0;
    if (!picture || jgraphics_write_image_surface_to_filedata(picture, JGRAPHICS_FILEFORMAT_PNG, &saved_png, &size))
        return 0;
    sysmem_freeptr(saved_png);
    t_binbuf *list = binbuf_new();
    kvo_binbuf_append_surface(list, picture);
    jgraphics_surface_destroy(picture);
    long ac = 0;
    t_atom *av = nullptr;
    binbuf_getatoms(list, &ac, &av);
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("embed"), 1);
    dictionary_appendatoms(d, gensym("embeddedsurface"), ac, av);
    object_free(list);
    t_patcher *p = patcher_new();
    bool made = patcher_newobject(p, gensym("kvo.imageframe"), 0, nullptr, d) != nullptr;
    host_run_pending(0);
    made = made && patcher_save(p, path.c_str()) == 0;
    patcher_free(p);
    host_run_pending(0);
    return made ? size : 0;
}

void BM_PatchLoadEmbeddedPicture(benchmark::State &state)
{
    host_init();
    host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
    const char *keep = getenv("KVO_PATCH_BENCH_FILE");
    const std::string path = keep && *keep ? keep
                                           : "/tmp/kvo-patch-load-bench-" + std::to_string((long)getpid()) +
                                                 "-picture-" + std::to_string(state.range(0)) + ".json";
    const long picture = save_embedded_picture((size_t)state.range(0) * 100000, path);
    if (!picture) {
        state.SkipWithError("the patch was not made");
        return;
    }
    double peak = 0, faults = 0;
    for (auto _ : state) {
        const double before = memory_mark();
        const long faults_before = minor_faults();
        t_patcher *p = patcher_load(path.c_str());
        host_run_pending(0); // the picture's parts reach the box on the main thread and are decoded
        peak = std::max(peak, process_memory("VmHWM:") - before);
        faults = std::max(faults, (double)(minor_faults() - faults_before));
        if (!p) {
            state.SkipWithError("the patch did not load");
            break;
        }
        state.PauseTiming();
        patcher_free(p);
        host_run_pending(0);
        state.ResumeTiming();
    }
    if (!keep || !*keep)
        std::remove(path.c_str());
    state.counters["picture_bytes"] = (double)picture;
    state.counters["time_per_picture_byte"] =
        benchmark::Counter((double)picture, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_bytes_per_picture_byte"] = peak / (double)picture;
    state.counters["faults_per_picture_kb"] = faults * 1000 / (double)picture;
}
// Picture sizes in units of 100 KB.
BENCHMARK(BM_PatchLoadEmbeddedPicture)->Arg(10)->Arg(48)->Arg(390)->Unit(benchmark::kMillisecond);

// The 4.8 MB picture's patch, made once for the runs of BM_PatchReadPlan and removed at exit.
struct PicturePatch {
    std::string path = "/tmp/kvo-patch-load-bench-" + std::to_string((long)getpid()) + "-plan.json";
    long picture = 0;
    PicturePatch()
    {
        host_init();
        host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
        picture = save_embedded_picture(4800000, path);
    }
    ~PicturePatch() { std::remove(path.c_str()); }
};

void BM_PatchReadPlan(benchmark::State &state)
{
    static PicturePatch patch;
    if (!patch.picture) {
        state.SkipWithError("the patch was not made");
        return;
    }
    const kvo_patch::Lexer lexer = state.range(0) ? kvo_patch::Lexer::PLAIN_FIRST : kvo_patch::Lexer::LIBRARY;
    for (auto _ : state) {
        kvo_patch::Lexer used;
        kvo_patch::PatchPlan plan = kvo_patch::read_plan(patch.path, lexer, &used);
        benchmark::DoNotOptimize(plan.boxes.data());
        if (used != lexer || plan.boxes.size() != 1) {
            state.SkipWithError("the patch was not read by the reader asked for");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)std::ifstream(patch.path, std::ios::ate).tellg());
}
BENCHMARK(BM_PatchReadPlan)->ArgName("plain")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
