// Reading a 6000 by 6000 (36-megapixel) PNG: the host's reader beside a plain libpng decode of the same file
// into a buffer of 4-byte pixels, measured in the same run. Each reports its peak memory growth (the high-water
// mark of resident memory, reset before each read) against the decoded picture's size (144 MB).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvo/host.h"
#include "kvo/hostview.h"

namespace {

const long SIDE = 6000;
const double PICTURE_MB = SIDE * SIDE * 4 / 1e6;

// Resident memory now (VmRSS) or its high-water mark (VmHWM), in MB (10^6 bytes, as the picture's size).
double status_mb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, strlen(key), key) == 0)
            return std::stod(line.substr(strlen(key) + 1)) * 1024 / 1e6;
    return 0;
}

// Starts the high-water mark again from the memory resident now.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void write_row_fn(png_structp png, png_bytep d, png_size_t n)
{
    fwrite(d, 1, n, (FILE *)png_get_io_ptr(png));
}

// An RGB picture of gradients with a little noise, written once.
const std::string &picture_file()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = "/tmp/kvo_picture_bench_" + std::to_string(getpid()) + ".png";
    FILE *f = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, f, write_row_fn, nullptr);
    png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(SIDE * 3);
    unsigned v = 1;
    for (long y = 0; y < SIDE; y++) {
        for (long x = 0; x < SIDE * 3; x++) {
            v = v * 1103515245u + 12345u;
            row[x] = (unsigned char)(x / 72 + y / 24 + (v >> 29));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return path;
}

void report(benchmark::State &state, double peak_mb)
{
    state.counters["peak_MB"] = peak_mb;
    state.counters["picture_MB"] = PICTURE_MB;
    state.counters["peak_per_picture"] = peak_mb / PICTURE_MB;
}

void BM_HostReadsPng(benchmark::State &state)
{
    host_init();
    const std::string &file = picture_file();
    double peak = 0;
    for (auto _ : state) {
        reset_peak();
        double before = status_mb("VmRSS:");
        t_jsurface *s = host_surface_read_file(file.c_str());
        if (!s)
            state.SkipWithError("the picture did not read");
        peak = status_mb("VmHWM:") - before;
        jgraphics_surface_destroy(s);
    }
    report(state, peak);
}

// The reference: libpng straight from the file into one buffer of 4-byte pixels.
void BM_PlainLibpngReadsPng(benchmark::State &state)
{
    const std::string &file = picture_file();
    double peak = 0;
    for (auto _ : state) {
        reset_peak();
        double before = status_mb("VmRSS:");
        FILE *f = fopen(file.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_read_info(png, info);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        std::vector<unsigned char> pixels((size_t)SIDE * SIDE * 4);
        for (long y = 0; y < SIDE; y++)
            png_read_row(png, pixels.data() + (size_t)y * SIDE * 4, nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        benchmark::DoNotOptimize(pixels.data());
        peak = status_mb("VmHWM:") - before;
    }
    report(state, peak);
}

BENCHMARK(BM_HostReadsPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLibpngReadsPng)->Unit(benchmark::kMillisecond)->Iterations(3);

struct RemoveFile {
    ~RemoveFile()
    {
        std::string path = "/tmp/kvo_picture_bench_" + std::to_string(getpid()) + ".png";
        remove(path.c_str());
    }
} remove_file;

} // namespace
