// Reading a FLAC whose header claims 268,435,455 samples beside an honest FLAC of the same real length: the
// CPU time and the peak memory of the lying one's read must follow the samples it holds, so both ratios stay near 1.
// Real lengths of 0.1 s and 10 s at 44.1 kHz. Peaks are the maximum resident set of a child process that does
// one read (the process itself included), in MB.
// And a long FLAC of silence read whole, where decoding costs little and what the read does beside it shows: the
// file is $KVO_SOUND_BENCH_FILE (bench/compare-sound.sh sets it, to time sox's decode of the same file beside it),
// else one of 2^22 frames (95 s at 44.1 kHz) made here. Its peak should stay near the samples' own 8 bytes each.
// And a chained Ogg Vorbis read whole: $KVO_SOUND_BENCH_CHAIN (bench/compare-sound.sh makes it with sox, to time
// sox's decode of it beside), else 500 stereo links of 4,800 frames made here.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kvo/audio.h"
#include "kvo/host.h"
#include "soundfixture.h"

namespace {

// A mono 16-bit FLAC of `frames` samples; with `claimed` its header then claims that many.
std::string make_flac(const std::string &dir, const char *name, long frames, long claimed)
{
    std::vector<short> v((size_t)frames);
    for (long i = 0; i < frames; i++)
        v[(size_t)i] = (short)((i * 211) % 20000 - 10000);
    const std::string path = dir + "/" + name;
    if (!soundfixture::write16(path, SF_FORMAT_FLAC, 1, 44100, v) ||
        (claimed && !soundfixture::claim_flac_length(path, (uint64_t)claimed)))
        std::abort();
    return path;
}

long read_once(const std::string &path)
{
    double *samples = nullptr;
    long frames = 0;
    if (audiofile_read(path.c_str(), &samples, &frames, nullptr))
        std::abort();
    sysmem_freeptr(samples);
    return frames;
}

// Peak resident MB of a child that reads the file once.
double peak_mb(const std::string &path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        read_once(path);
        _exit(0);
    }
    int status = 0;
    struct rusage ru = {};
    wait4(pid, &status, 0, &ru);
    return (double)ru.ru_maxrss / 1024.0;
}

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// CPU seconds per read (less disturbed by other load than wall time), over enough reads to take a fifth of a
// second.
double seconds_per_read(const std::string &path)
{
    const double start = cpu_seconds();
    long n = 0;
    double took = 0;
    do {
        read_once(path);
        n++;
        took = cpu_seconds() - start;
    } while (took < 0.2);
    return took / (double)n;
}

void BM_LyingFlacBesideRealOne(benchmark::State &state)
{
    host_init();
    const long frames = state.range(0);
    char tmpl[] = "/tmp/kvo-soundbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string lying = make_flac(dir, "lying.flac", frames, 268435455);
    const std::string real = make_flac(dir, "real.flac", frames, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_once(lying));
    const double lying_s = seconds_per_read(lying), real_s = seconds_per_read(real);
    const double lying_mb = peak_mb(lying), real_mb = peak_mb(real);
    state.counters["frames_read"] = (double)read_once(lying);
    state.counters["lying_ms"] = lying_s * 1e3;
    state.counters["real_ms"] = real_s * 1e3;
    state.counters["time_ratio"] = lying_s / real_s;
    state.counters["lying_peak_MB"] = lying_mb;
    state.counters["real_peak_MB"] = real_mb;
    state.counters["memory_ratio"] = lying_mb / real_mb;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LyingFlacBesideRealOne)->Arg(4410)->Arg(441000)->Unit(benchmark::kMillisecond);

void BM_LongSilentFlacRead(benchmark::State &state)
{
    host_init();
    std::string dir, path;
    if (const char *given = getenv("KVO_SOUND_BENCH_FILE")) {
        path = given;
    } else {
        char tmpl[] = "/tmp/kvo-soundbench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/silence.flac";
        if (!soundfixture::write16(path, SF_FORMAT_FLAC, 1, 44100, std::vector<short>(1L << 22)))
            std::abort();
    }
    long frames = 0;
    for (auto _ : state)
        frames = read_once(path);
    state.counters["frames"] = (double)frames;
    state.counters["samples_MB"] = (double)frames * sizeof(double) / 1048576.0;
    state.counters["peak_MB"] = peak_mb(path);
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LongSilentFlacRead)->Unit(benchmark::kMillisecond);

void BM_OggChainRead(benchmark::State &state)
{
    host_init();
    std::string dir, path;
    if (const char *given = getenv("KVO_SOUND_BENCH_CHAIN")) {
        path = given;
    } else {
        char tmpl[] = "/tmp/kvo-soundbench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/chain.ogg";
        const std::string link = dir + "/link.ogg";
        std::string chain;
        for (int k = 0; k < 500; k++) {
            std::vector<short> v;
            for (long i = 0; i < 4800; i++)
                for (int c = 0; c < 2; c++)
                    v.push_back((short)(8000 * std::sin(0.03 * (double)(i + k * 4800) + c)));
            if (!soundfixture::write16(link, SF_FORMAT_OGG, 2, 48000, v, SF_FORMAT_VORBIS))
                std::abort();
            chain += soundfixture::bytes_of(link);
        }
        if (!soundfixture::put(path, chain))
            std::abort();
    }
    long frames = 0;
    for (auto _ : state)
        frames = read_once(path);
    state.counters["frames"] = (double)frames;
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OggChainRead)->Unit(benchmark::kMillisecond);

} // namespace
