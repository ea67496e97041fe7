// MIDI files: parsing and writing a large file beside plain reading and writing of the same file's bytes.
// The counter "per_read" is our time divided by the time to read the file's bytes, "per_write" by the time to
// write them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kvo.midifile.h"
#include "kvo/host.h"

namespace {

const int TRACKS = 16, EVENTS = 20000;

// A format-1 file of TRACKS tracks, each with a name, notes under running status, controllers and a
// sysex now and then, written to a scratch folder, or where KVO_MIDI_BENCH_FILE says (and then kept there,
// for bench/compare-files.sh to hand to another program).
struct File {
    std::string folder, path;
    File()
    {
        host_init();
        host_set_bundle_path(KVO_BENCH_BUNDLE_DIR);
        if (const char *keep = getenv("KVO_MIDI_BENCH_FILE")) {
            path = keep;
        } else {
            char tmpl[] = "/tmp/kvo-midi-bench-XXXXXX";
            folder = mkdtemp(tmpl);
            path = folder + "/large.mid";
        }
        t_handle h = sysmem_newhandle(0);
        for (int t = 0; t < TRACKS; t++) {
            long start = sysmem_handlesize(h);
            sysmem_ptrandhand((void *)"MTrk\0\0\0\0", h, 8);
            const unsigned char name[] = {0, 0xFF, 0x03, 5, 't', 'r', 'a', 'c', 'k'};
            sysmem_ptrandhand((void *)name, h, sizeof name);
            for (int e = 0; e < EVENTS; e++) {
                kvo_midifile_write_varlen(h, e % 7 == 0 ? 240 : 0);
                unsigned char ev[4] = {(unsigned char)(0x90 | t), (unsigned char)(36 + e % 48), 100, 0};
                if (e % 500 == 0) {
                    const unsigned char sysex[] = {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
                    sysmem_ptrandhand((void *)sysex, h, sizeof sysex);
                } else if (e % 50 == 0) {
                    ev[0] = (unsigned char)(0xB0 | t);
                    sysmem_ptrandhand(ev, h, 3);
                } else {
                    sysmem_ptrandhand(ev + (e % 50 == 1 ? 0 : 1), h, e % 50 == 1 ? 3 : 2);
                }
            }
            const unsigned char end[] = {0, 0xFF, 0x2F, 0};
            sysmem_ptrandhand((void *)end, h, sizeof end);
            kvo_midifile_put32((unsigned char *)*h + start + 4, (uint32_t)(sysmem_handlesize(h) - start - 8));
        }
        t_midifile_header hd;
        kvo_midifile_create_header((unsigned char *)*h, sysmem_handlesize(h), &hd, 480);
        t_filehandle f;
        path_createsysfile(path.c_str(), 0, MIDIFILE_TYPE, &f);
        kvo_midifile_write(f, &hd, *h, sysmem_handlesize(h));
        sysfile_close(f);
        sysmem_freehandle(h);
    }
    ~File()
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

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

template <class Ours, class Plain>
void run(benchmark::State &state, const char *counter, Ours ours, Plain plain)
{
    for (auto _ : state)
        ours();
    const long calls = 10;
    double o = seconds_per_call(ours, calls), p = seconds_per_call(plain, calls);
    state.counters[counter] = p > 0 ? o / p : 0;
}

// The reference: the file's bytes into memory through the host's file calls.
void read_bytes(const File &file)
{
    t_filehandle f;
    path_opensysfile(file.path.c_str(), 0, &f, READ_PERM);
    char *block = nullptr;
    sysfile_readtoptr(f, &block);
    sysfile_close(f);
    benchmark::DoNotOptimize(block);
    sysmem_freeptr(block);
}

// Loading, checking and walking every event, as the parser does before it sends.
void BM_midifile_walk(benchmark::State &state)
{
    File file;
    run(
        state, "per_read",
        [&] {
            t_midifile_header h;
            char *data = nullptr;
            t_max_err err;
            kvo_midifile_load(file.path.c_str(), 0, &h, &data, &err);
            long size = sysmem_ptrsize(data);
            kvo_midifile_check((unsigned char *)data, size, 1);
            t_midifile_chunks it;
            t_midifile_chunk c;
            long events = 0;
            kvo_midifile_chunks_begin(&it, (unsigned char *)data, size);
            while (kvo_midifile_next_chunk(&it, &c) > 0) {
                t_midifile_track t;
                t_midifile_event e;
                kvo_midifile_track_begin(&t, &c, 0);
                while (kvo_midifile_next_event(&t, &e) > 0)
                    events++;
            }
            benchmark::DoNotOptimize(events);
            sysmem_freeptr(data);
        },
        [&] { read_bytes(file); });
}
BENCHMARK(BM_midifile_walk)->Unit(benchmark::kMillisecond);

// The whole parser object: every event becomes a message at its outlet.
void BM_trackreader_parse(benchmark::State &state)
{
    File file;
    t_atom a;
    atom_setsym(&a, gensym(file.path.c_str()));
    void *x = object_new_typed(gensym("box"), gensym("kvo.trackreader"), 0, nullptr);
    run(
        state, "per_read",
        [&] {
            object_method_typed(x, gensym("read"), 1, &a, nullptr);
            host_run_pending(0);
        },
        [&] { read_bytes(file); });
    object_free(x);
}
BENCHMARK(BM_trackreader_parse)->Unit(benchmark::kMillisecond);

// Rescaling every delta time to another division and writing the file, beside writing the same bytes.
void BM_midifile_rescale_and_write(benchmark::State &state)
{
    File file;
    t_midifile_header h;
    char *data = nullptr;
    t_max_err err;
    kvo_midifile_load(file.path.c_str(), 0, &h, &data, &err);
    long size = sysmem_ptrsize(data);
    std::string out = file.folder + "/out.mid";
    run(
        state, "per_write",
        [&] {
            int bad;
            char *scaled = kvo_trackrecast_resolution((unsigned char *)data, size, 480, 96, &bad);
            t_filehandle f;
            path_createsysfile(out.c_str(), 0, MIDIFILE_TYPE, &f);
            kvo_midifile_write(f, &h, scaled, sysmem_ptrsize(scaled));
            sysfile_close(f);
            sysmem_freeptr(scaled);
        },
        [&] {
            t_filehandle f;
            path_createsysfile(out.c_str(), 0, MIDIFILE_TYPE, &f);
            t_ptr_size n = MIDIFILE_HEADER_SIZE;
            sysfile_write(f, &n, &h);
            n = (t_ptr_size)size;
            sysfile_write(f, &n, data);
            sysfile_close(f);
        });
    sysmem_freeptr(data);
}
BENCHMARK(BM_midifile_rescale_and_write)->Unit(benchmark::kMillisecond);

} // namespace
