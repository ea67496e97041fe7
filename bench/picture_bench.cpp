// Reading a 6000 by 6000 (36-megapixel) PNG: the host's reader beside a plain libpng decode of the same file
// into a buffer of 4-byte pixels, measured in the same run; and progressive colour JPEGs of that size (chroma
// at full and at half resolution each way), whose coefficients libjpeg keeps until the last scan. Each reports
// its peak memory growth (the high-water mark of resident memory, reset before each read, the file's bytes
// already held) against the decoded picture's size (144 MB).
// Pictures that cost more than their pixels unless the reader passes over what they add: a PNG of one pixel with
// 130 compressed texts of 16 MB each (2 MB of file) beside the plain PNG, one whose image data goes on for 2 GB of
// zeros after its row, and 8192 by 8192 JPEGs of 3,000 scans and of 101 (one past the most the host reads)
// beside an honest progressive picture of that size (each reported as CPU seconds of one read, and the ratio).
#include <benchmark/benchmark.h>
#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvo/host.h"
#include "kvo/hostview.h"
#include "picturefiles.h"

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

// A progressive colour JPEG read by the host, with its chroma at full resolution (4:4:4) or at half each way.
void host_reads_progressive_jpeg(benchmark::State &state, bool full_chroma)
{
    host_init();
    const Bytes jpg = jpeg_file(SIDE, SIDE, 3, true, full_chroma);
    double peak = 0;
    for (auto _ : state) {
        reset_peak();
        double before = status_mb("VmRSS:");
        t_jsurface *s = jgraphics_image_surface_create_from_filedata(jpg.data(), jpg.size());
        if (!s)
            state.SkipWithError("the picture did not read");
        peak = status_mb("VmHWM:") - before;
        jgraphics_surface_destroy(s);
    }
    report(state, peak);
    state.counters["file_MB"] = jpg.size() / 1e6;
}

void BM_HostReadsProgressiveJpegFullChroma(benchmark::State &state) { host_reads_progressive_jpeg(state, true); }

void BM_HostReadsProgressiveJpegHalfChroma(benchmark::State &state) { host_reads_progressive_jpeg(state, false); }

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

// CPU seconds of one read of picture data by the host (the picture, if any, dropped).
double read_cpu_seconds(const Bytes &data)
{
    timespec a, b;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    jgraphics_surface_destroy(jgraphics_image_surface_create_from_filedata(data.data(), data.size()));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

// Reads `odd` and `plain` in turn; reports the CPU seconds of each and their ratio.
void beside(benchmark::State &state, const Bytes &odd, const Bytes &plain)
{
    host_init();
    double t_odd = 0, t_plain = 0;
    for (auto _ : state) {
        t_odd = read_cpu_seconds(odd);
        t_plain = read_cpu_seconds(plain);
    }
    state.counters["odd_s"] = t_odd;
    state.counters["plain_s"] = t_plain;
    state.counters["ratio"] = t_odd / t_plain;
}

// A grey PNG of one pixel with `texts` chunks of `kind`, each a compressed text of just under 16 MB of `fill`.
Bytes png_of_texts(const char *kind, char fill, int texts)
{
    std::vector<unsigned char> letters((16 << 20) - 4096, (unsigned char)fill);
    uLongf size = compressBound(letters.size());
    Bytes packed(size);
    compress2(packed.data(), &size, letters.data(), letters.size(), 9);
    packed.resize(size);
    // Keyword "k", then compressed (and for an international text, no language or translated keyword).
    Bytes head = !strcmp(kind, "iTXt") ? Bytes{'k', 0, 1, 0, 0, 0} : Bytes{'k', 0, 0};
    head.reserve(head.size() + packed.size());
    head.insert(head.end(), packed.begin(), packed.end());
    Bytes chunk = png_chunk(kind, head), all;
    for (int i = 0; i < texts; i++)
        all.insert(all.end(), chunk.begin(), chunk.end());
    return png_with_chunks(png_zeros(1, 1, 0, 8), all, {});
}

void BM_PngOfCompressedTextsBesideAPlainOne(benchmark::State &state)
{
    beside(state, png_of_texts("iTXt", 'a', 130), png_zeros(1, 1, 0, 8));
}

void BM_PngOfCompressedZerosBesideAPlainOne(benchmark::State &state)
{
    beside(state, png_of_texts("zTXt", 0, 130), png_zeros(1, 1, 0, 8));
}

void BM_PngOfImageDataPastItsRowBesideAPlainOne(benchmark::State &state)
{
    // 2 GB of zeros after the row of one grey pixel, compressed in 64 MB pieces into one stream.
    z_stream z{};
    deflateInit(&z, 9);
    Bytes zeros(64 << 20, 0), stream, out(1 << 20);
    for (int piece = 0; piece <= 32; piece++) {
        Bytes row{0, 128};
        const Bytes &in = piece == 0 ? row : zeros;
        z.next_in = (Bytef *)in.data();
        z.avail_in = (uInt)in.size();
        int flush = piece == 32 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    Bytes ihdr = png_zeros(1, 1, 0, 8);
    Bytes file(ihdr.begin(), ihdr.begin() + 33);
    for (size_t i = 0; i < stream.size(); i += 1 << 16) {
        Bytes c = png_chunk("IDAT", Bytes(stream.begin() + (long)i,
                                          stream.begin() + (long)std::min(stream.size(), i + (1 << 16))));
        file.insert(file.end(), c.begin(), c.end());
    }
    Bytes end = png_chunk("IEND", {});
    file.insert(file.end(), end.begin(), end.end());
    beside(state, file, png_zeros(1, 1, 0, 8));
}

void BM_JpegOf3000ScansBesideAnHonestProgressiveOne(benchmark::State &state)
{
    beside(state, jpeg_scans(8192, 8192, 2999), jpeg_file(8192, 8192, 1, true));
}

// Refused from its markers at the cost of its bytes; counted only by the decoder, it would be refused after a
// hundred walks of its blocks.
void BM_JpegOf101ScansBesideAnHonestProgressiveOne(benchmark::State &state)
{
    beside(state, jpeg_scans(8192, 8192, 100), jpeg_file(8192, 8192, 1, true));
}

BENCHMARK(BM_HostReadsPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngOfCompressedTextsBesideAPlainOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngOfCompressedZerosBesideAPlainOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngOfImageDataPastItsRowBesideAPlainOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JpegOf3000ScansBesideAnHonestProgressiveOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JpegOf101ScansBesideAnHonestProgressiveOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostReadsProgressiveJpegFullChroma)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostReadsProgressiveJpegHalfChroma)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLibpngReadsPng)->Unit(benchmark::kMillisecond)->Iterations(3);

struct RemoveFile {
    ~RemoveFile()
    {
        std::string path = "/tmp/kvo_picture_bench_" + std::to_string(getpid()) + ".png";
        remove(path.c_str());
    }
} remove_file;

} // namespace
