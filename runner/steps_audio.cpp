// Audio steps: generated signals fed into signal chains, chains run for a number of samples, spectral
// processors run on frames or over a signal, and outputs printed or written as sound files.
#include <cmath>
#include <cstdio>
#include <memory>

#include "kvo/audio.h"
#include "scenario.h"

namespace {

// Deleter for the sample block audiofile_read fills, which is freed with sysmem_freeptr.
struct FreeSamples {
    void operator()(double *p) const { sysmem_freeptr(p); }
};

// A named signal source. kind picks how generate makes samples; samplerate is the file's rate and
// is compared only for "file" signals, since generated kinds use the chain's rate.
struct Signal {
    std::string kind;
    std::vector<double> values; // parameters, or the samples of "values"
    // The samples of "file", in the block the reader filled: a long file is held once.
    std::unique_ptr<double[], FreeSamples> file;
    long frames = 0;
    double samplerate = 44100;
};

// The signal is stored by name and looked up on each run, so a later `signal` step with the same
// name changes what this feed sends.
struct Feed {
    std::string signal;
    void *obj;
    long inlet;
};

struct Processor {
    t_pfft *pfft;
};

// The samples a run recorded from one outlet. A signal outlet's go to an unnamed temporary file rather than
// to memory, so a long run takes no more memory than a short one; they are read back a block at a time.
struct Recording {
    // Closed with fclose when the recording is destroyed; tmpfile removes the file once it is
    // closed.
    std::unique_ptr<FILE, int (*)(FILE *)> file{nullptr, fclose};
    long count = 0;
};

// Samples read back from a recording at a time.
const long RECORDING_BLOCK = 4096;

// The audio state of one player. The main chain is made on first use with the sample rate and
// vector size then set; `ran` lets successive `run` steps continue their signals where the last
// one stopped.
struct AudioState {
    double samplerate = 44100;
    long vectorsize = 64;
    bool inplace = true;
    t_dspchain *chain = nullptr;
    long ran = 0; // samples the main chain has run
    std::map<std::string, Signal> signals;
    std::map<std::string, Processor> processors;
    // Holds the members of the main chain and of every processor's chain; a box may be in one
    // chain only.
    std::map<void *, t_dspchain *> chain_of; // box -> its chain
    // Frames each processor chain has run, so `frames` continues its signals across steps.
    std::map<t_dspchain *, long> frames_run;
    std::vector<Feed> feeds;
    std::map<std::pair<void *, long>, Recording> recorded; // last run of each outlet

    ~AudioState()
    {
        dspchain_free(chain);
        for (auto &p : processors)
            pfft_free(p.second.pfft);
    }
};

// One audio state per player, created by state() on first use.
std::map<Player *, std::unique_ptr<AudioState>> &states()
{
    static std::map<Player *, std::unique_ptr<AudioState>> s;
    return s;
}

AudioState &state(Player &p)
{
    auto &s = states()[&p];
    if (!s)
        s.reset(new AudioState);
    return *s;
}

// Like number() but for reals; NaN and infinities are refused.
double real(const std::string &w, const char *what)
{
    char *end = nullptr;
    double v = strtod(w.c_str(), &end);
    if (w.empty() || *end || !std::isfinite(v))
        throw BadStep{std::string("expected a number for ") + what + ", got '" + w + "'"};
    return v;
}

Processor &processor(AudioState &a, const std::string &name)
{
    auto it = a.processors.find(name);
    if (it == a.processors.end())
        throw BadStep{"no spectral processor named '" + name + "'"};
    return it->second;
}

// "NAME:INDEX" of a box.
void *indexed(Player &p, const std::string &w, long *index, const char *what)
{
    size_t c = w.rfind(':');
    if (c == std::string::npos)
        throw BadStep{std::string("expected NAME:") + what + ", got '" + w + "'"};
    *index = number(w.substr(c + 1), what);
    return box(p, w.substr(0, c)).obj;
}

// Samples t .. t + n - 1 of a signal at the given rate into v. The kind is looked at once a block, not once a
// sample, since long runs make their signals a hop at a time.
void generate(const Signal &s, long t, double *v, long n, double samplerate)
{
    const std::vector<double> &x = s.values;
    if (s.kind == "sine")
        for (long i = 0; i < n; i++)
            v[i] = x[1] * sin(2 * M_PI * x[0] * (double)(t + i) / samplerate);
    else if (s.kind == "noise")
        for (long i = 0; i < n; i++) {
            // A fixed sequence, so transcripts stay the same from run to run.
            uint32_t r = (uint32_t)(t + i) * 2654435761u + 12345u;
            r ^= r >> 15;
            r *= 2246822519u;
            r ^= r >> 13;
            // Scaled into about -x[0] .. x[0].
            v[i] = x[0] * ((double)r / 2147483648.0 - 1.0);
        }
    else if (s.kind == "impulse")
        for (long i = 0; i < n; i++)
            v[i] = (t + i) % (long)x[0] == 0 ? 1.0 : 0.0;
    else if (s.kind == "constant")
        std::fill(v, v + n, x[0]);
    else if (s.kind == "values")
        for (long i = 0; i < n; i++)
            v[i] = x[(size_t)(t + i) % x.size()];
    else if (s.kind == "file")
        for (long i = 0; i < n; i++)
            v[i] = t + i < s.frames ? s.file[t + i] : 0.0;
    else
        std::fill(v, v + n, 0.0);
}

// A "file" path is one atom, taken relative to the scenario's folder unless it starts with '/'.
// Other kinds parse every word as a real; sine, values and constant need at least one. Defaults:
// amplitude 1 for sine and noise, a period of 2^30 for impulse. The signal is stored or replaced
// under its name only when the whole line is valid.
void define_signal(Player &p, std::string rest)
{
    AudioState &a = state(p);
    std::string name = next_word(rest), kind = next_word(rest);
    Signal s;
    s.kind = kind;
    if (kind == "file") {
        // The path is one atom as a message's arguments are read, so a "quoted path" may hold spaces.
        const std::vector<t_atom> a = parse_atoms(rest);
        if (a.size() != 1 || a[0].a_type != A_SYM || !*atom_getsym(&a[0])->s_name)
            throw BadStep{"signal file takes a path"};
        const std::string given = atom_getsym(&a[0])->s_name;
        std::string path = given[0] == '/' ? given : p.dir + "/" + given;
        double *samples = nullptr;
        long frames = 0;
        if (audiofile_read(path.c_str(), &samples, &frames, &s.samplerate))
            throw BadStep{"can't read '" + given + "'"};
        s.file.reset(samples);
        s.frames = frames;
    } else {
        for (std::string x = next_word(rest); !x.empty(); x = next_word(rest))
            s.values.push_back(real(x, "a signal parameter"));
        size_t need = kind == "sine" ? 1 : kind == "values" ? 1 : kind == "constant" ? 1 : 0;
        if (kind != "sine" && kind != "noise" && kind != "impulse" && kind != "constant" && kind != "values")
            throw BadStep{"no signal kind '" + kind + "'"};
        if (s.values.size() < need)
            throw BadStep{"signal " + kind + " needs a value"};
        if (kind == "sine" && s.values.size() < 2)
            s.values.push_back(1.0);
        if (kind == "noise" && s.values.empty())
            s.values.push_back(1.0);
        // 2^30 is larger than the longest run (2^26 samples), so within one run this impulse fires
        // only at sample 0.
        if (kind == "impulse" && s.values.empty())
            s.values.push_back(1L << 30);
        if (kind == "impulse" && s.values[0] < 1)
            throw BadStep{"an impulse period is at least 1"};
    }
    if (name.empty())
        throw BadStep{"a signal needs a name"};
    a.signals[name] = std::move(s);
}

// The chain takes the rate and vector size set at its creation; the `audio` step is refused from
// then on.
t_dspchain *main_chain(AudioState &a)
{
    if (!a.chain) {
        a.chain = dspchain_new(a.samplerate, a.vectorsize);
        dspchain_setinplace(a.chain, a.inplace);
    }
    return a.chain;
}

void join(AudioState &a, t_dspchain *c, void *obj, const std::string &name)
{
    // A box joins one chain only; a nonzero answer from dspchain_add means it is no signal object.
    if (a.chain_of.count(obj))
        throw BadStep{"'" + name + "' is in a signal chain already"};
    if (dspchain_add(c, obj))
        throw BadStep{"'" + name + "' is no signal object"};
    a.chain_of[obj] = c;
}

// The temporary file is opened on first use. A count of 0 marks a new run, which writes from the
// file's start; count, not the file's length, bounds what is read back.
void record(Recording &r, const double *v, long n)
{
    if (!r.file)
        r.file.reset(tmpfile());
    // A new run writes over the last from the start.
    if (!r.file || (r.count == 0 && fseek(r.file.get(), 0, SEEK_SET)) ||
        fwrite(v, sizeof(double), (size_t)n, r.file.get()) != (size_t)n)
        throw BadStep{"can't record the run: no room for a temporary file"};
    r.count += n;
}

// Hands samples from .. from + count - 1 of a recording to fn, a block at a time.
void play_back(const Recording &r, long from, long count, const std::function<void(const double *, long)> &fn)
{
    if (count <= 0)
        return;
    std::vector<double> block((size_t)std::min(count, RECORDING_BLOCK));
    if (fseek(r.file.get(), from * (long)sizeof(double), SEEK_SET))
        throw BadStep{"can't read the recording back"};
    for (long done = 0; done < count;) {
        const long n = std::min(count - done, RECORDING_BLOCK);
        if (fread(block.data(), sizeof(double), (size_t)n, r.file.get()) != (size_t)n)
            throw BadStep{"can't read the recording back"};
        fn(block.data(), n);
        done += n;
    }
}

// A sample rate in full, to be typed into an `audio` step.
std::string rate_text(double rate)
{
    char b[32];
    // %.15g writes the rate in full: 44100 gives "44100", 22050.5 gives "22050.5".
    snprintf(b, sizeof b, "%.15g", rate);
    return b;
}

// A sound file plays sample for sample, so in a chain of another rate it would sound slower and lower (or faster
// and higher) and be written at the chain's rate: it is refused, with both rates and the step that matches them.
void check_rate(const AudioState &a, const std::string &sig, t_dspchain *c)
{
    const Signal &s = a.signals.at(sig);
    const double rate = dspchain_samplerate(c);
    if (s.kind != "file" || s.samplerate == rate)
        return;
    std::string chain = "the chain", before = "the first 'dsp'";
    for (const auto &pr : a.processors)
        if (pfft_chain(pr.second.pfft) == c) {
            chain = "spectral processor '" + pr.first + "'";
            before = "'pfft " + pr.first + "'";
        }
    throw BadStep{"signal '" + sig + "' is a sound file at " + rate_text(s.samplerate) + " Hz and " + chain +
                  " runs at " + rate_text(rate) + " Hz, so it would play " +
                  (s.samplerate > rate ? "slower and lower" : "faster and higher") + ": put 'audio " +
                  rate_text(s.samplerate) + " " + std::to_string(a.vectorsize) + "' before " + before};
}

// Runs `vectors` vectors of a chain, feeding the signals fed into its boxes and recording every signal outlet.
// A fed signal's rate is checked here as well as at its feed: a `signal` step may have made it again from a
// sound file of another rate since.
void run_chain(AudioState &a, t_dspchain *c, long first_sample, long vectors)
{
    const long vs = dspchain_vectorsize(c);
    for (const Feed &f : a.feeds)
        if (object_isvalid(f.obj) && a.chain_of[f.obj] == c)
            check_rate(a, f.signal, c);
    std::vector<void *> members;
    for (auto &m : a.chain_of)
        if (m.second == c && object_isvalid(m.first))
            members.push_back(m.first);
    for (void *m : members)
        for (long o = 0; o < object_outlet_count(m); o++)
            a.recorded[{m, o}].count = 0;
    dspchain_start(c);
    std::vector<double> v((size_t)vs);
    for (long t = 0; t < vectors; t++) {
        for (const Feed &f : a.feeds) {
            if (!object_isvalid(f.obj) || a.chain_of[f.obj] != c)
                continue;
            // Sample index of the block: first_sample + t * vs, so a run starting at sample 128
            // with vectors of 64 feeds samples 128..191 first.
            generate(a.signals[f.signal], first_sample + t * vs, v.data(), vs, dspchain_samplerate(c));
            dspchain_feed(c, f.obj, f.inlet, v.data());
        }
        if (dspchain_tick(c))
            throw BadStep{"the signal chain can't run"};
        for (void *m : members)
            for (long o = 0; o < object_outlet_count(m); o++)
                if (const double *out = dspchain_output(c, m, o))
                    record(a.recorded[{m, o}], out, vs);
    }
}

std::string num(double v)
{
    char b[32];
    // Six significant digits, so 0.1234567 prints as 0.123457; -0 prints as 0.
    snprintf(b, sizeof b, "%.6g", v == 0 ? 0.0 : v); // no "-0"
    return b;
}

// What the last run recorded from "NAME:OUTLET".
const Recording &recording(Player &p, const std::string &w, void **obj)
{
    AudioState &a = state(p);
    long outlet = 0;
    *obj = indexed(p, w, &outlet, "outlet");
    auto it = a.recorded.find({*obj, outlet});
    if (it == a.recorded.end())
        throw BadStep{"nothing recorded from '" + w + "'"};
    return it->second;
}

// FROM defaults to 0 and COUNT to the rest. Example: with 100 samples recorded, "print a:0 90"
// prints 10 samples after "a:0 [90..]:", while "print a:0 90 20" is refused.
void print(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    void *obj = nullptr;
    const Recording &r = recording(p, w, &obj);
    std::string f = next_word(rest), c = next_word(rest);
    long from = f.empty() ? 0 : number(f, "first sample");
    long count = c.empty() ? r.count - from : number(c, "count");
    if (from < 0 || count < 0 || from > r.count || count > r.count - from)
        throw BadStep{"only " + std::to_string(r.count) + " samples recorded from '" + w + "'"};
    p.out << w << " [" << from << "..]:";
    play_back(r, from, count, [&](const double *v, long n) {
        for (long i = 0; i < n; i++)
            p.out << " " << num(v[i]);
    });
    p.out << "\n";
}

// The largest magnitude of v and of m, the peak of what came before.
double peak(const double *v, long n, double m)
{
    for (long i = 0; i < n; i++)
        m = std::max(m, fabs(v[i]));
    return m;
}

// The WAV file takes the rate of the chain the box is in. When reading the recording fails, the
// half-written file is discarded before the step fails.
void write(Player &p, std::string rest)
{
    std::string w = next_word(rest), file = next_word(rest);
    void *obj = nullptr;
    const Recording &r = recording(p, w, &obj);
    t_dspchain *c = state(p).chain_of[obj];
    t_audiofile_writer *out = audiofile_create(out_path(p, file, "a file to write").c_str(), dspchain_samplerate(c));
    if (!out)
        throw BadStep{"can't write '" + file + "'"};
    double top = 0;
    try {
        play_back(r, 0, r.count, [&](const double *v, long n) {
            top = peak(v, n, top);
            audiofile_append(out, v, n);
        });
    } catch (const BadStep &) {
        audiofile_discard(out);
        throw;
    }
    if (audiofile_close(out))
        throw BadStep{"can't write '" + file + "'"};
    p.out << "wrote " << file << " (" << r.count << " samples, peak " << num(top) << ")\n";
}

// The processor takes the current sample rate and the current buffers setting; a null answer from
// pfft_new means the size or overlap was refused.
void make_processor(Player &p, std::string rest)
{
    AudioState &a = state(p);
    std::string name = next_word(rest);
    long size = number(next_word(rest), "FFT size");
    long overlap = number(next_word(rest), "overlap");
    std::string full = next_word(rest);
    if (!full.empty() && full != "full")
        throw BadStep{"a spectral processor takes 'full' or nothing after its overlap"};
    if (a.processors.count(name))
        throw BadStep{"a spectral processor named '" + name + "' exists"};
    t_pfft *f = pfft_new(size, overlap, !full.empty(), a.samplerate);
    if (!f)
        throw BadStep{"FFT size is a power of two from 4, overlap from 1 to the FFT size"};
    dspchain_setinplace(pfft_chain(f), a.inplace);
    a.processors[name] = Processor{f};
}

// The box is made between pfft_enter and pfft_leave, with object_new_typed, so it is not placed in
// the patcher; it is then named in the scenario and joined to the processor's chain.
void make_inside(Player &p, std::string rest)
{
    AudioState &a = state(p);
    Processor &pr = processor(a, next_word(rest));
    std::string name = next_word(rest), cls = next_word(rest);
    if (name.empty() || cls.empty())
        throw BadStep{"expected a name and a class"};
    if (p.boxes.count(name) && object_isvalid(p.boxes[name].obj))
        throw BadStep{"a box named '" + name + "' exists"};
    std::vector<t_atom> args = parse_atoms(rest);
    pfft_enter(pr.pfft);
    void *obj = object_new_typed(gensym("box"), gensym(cls.c_str()), (long)args.size(),
                                 args.empty() ? nullptr : args.data());
    pfft_leave(pr.pfft);
    if (!obj) {
        p.out << name << ": no object made\n";
        return;
    }
    add_box(p, name, obj, cls);
    join(a, pfft_chain(pr.pfft), obj, name);
}

// "bin" is accepted only as an input.
long frame_part(const std::string &w, bool output)
{
    if (w == "amp")
        return PFFT_AMP;
    if (w == "phase")
        return PFFT_PHASE;
    if (w == "bin" && !output)
        return PFFT_BIN;
    throw BadStep{output ? "expected amp or phase" : "expected amp, phase or bin"};
}

void processor_tap(Player &p, std::string rest, bool output)
{
    AudioState &a = state(p);
    Processor &pr = processor(a, next_word(rest));
    long what = frame_part(next_word(rest), output);
    std::string w = next_word(rest);
    long index = 0;
    void *obj = indexed(p, w, &index, output ? "outlet" : "inlet");
    // The box must be in this processor's own chain, not in the main chain or another processor's.
    if (a.chain_of[obj] != pfft_chain(pr.pfft))
        throw BadStep{"'" + w + "' is not inside that spectral processor"};
    if ((output ? pfft_output(pr.pfft, what, obj, index) : pfft_input(pr.pfft, what, obj, index)))
        throw BadStep{"'" + w + "' has no such signal " + (output ? "outlet" : "inlet")};
}

// A generated signal on its way through a spectral processor into a sound file.
struct SignalToFile {
    const Signal *signal;
    double samplerate;
    t_audiofile_writer *file = nullptr;
    long made = 0; // samples generated so far
    double peak = 0;
    bool failed = false; // the file refused a block
};

// Generates the next `count` samples of the signal and moves `made` on by as many.
long signal_read(void *arg, double *buf, long count)
{
    SignalToFile *r = (SignalToFile *)arg;
    generate(*r->signal, r->made, buf, count, r->samplerate);
    r->made += count;
    return 0;
}

long file_write(void *arg, const double *buf, long count)
{
    SignalToFile *r = (SignalToFile *)arg;
    r->peak = peak(buf, count, r->peak);
    // A block the file refuses sets `failed`, and the nonzero answer tells pfft_stream to stop.
    r->failed = audiofile_append(r->file, buf, count) != MAX_ERR_NONE;
    return r->failed;
}

// Refuses runs outside 0..2^26 samples, or when a signal is fed into one of the processor's boxes;
// otherwise generates, processes and writes the signal through pfft_stream and prints the file's
// sample count and peak.
void run_processor(Player &p, std::string rest)
{
    AudioState &a = state(p);
    Processor &pr = processor(a, next_word(rest));
    std::string sig = next_word(rest);
    auto s = a.signals.find(sig);
    if (s == a.signals.end())
        throw BadStep{"no signal named '" + sig + "'"};
    check_rate(a, sig, pfft_chain(pr.pfft));
    long n = number(next_word(rest), "samples");
    std::string file = next_word(rest);
    if (n < 0 || n > (1L << 26))
        throw BadStep{"samples from 0 to 67108864"};
    // The processor feeds its inner boxes from the analysed frames only; a signal fed into one would be left out
    // without a word.
    for (const Feed &f : a.feeds)
        if (object_isvalid(f.obj) && a.chain_of[f.obj] == pfft_chain(pr.pfft)) {
            std::string name = "?";
            for (const auto &b : p.boxes)
                if (b.second.obj == f.obj)
                    name = b.first;
            throw BadStep{"'" + name + ":" + std::to_string(f.inlet) +
                          "' is fed a signal, which pfft-run can't take (use pfft-in, or frames)"};
        }
    std::string path = out_path(p, file, "a file to write");
    // The signal is made, processed and written a hop at a time, so a run of any length takes the memory of one
    // frame.
    SignalToFile run{&s->second, dspchain_samplerate(pfft_chain(pr.pfft))};
    run.file = audiofile_create(path.c_str(), run.samplerate);
    if (!run.file)
        throw BadStep{"can't write '" + file + "'"};
    // A nonzero status that the file did not cause discards the file, since a partial run is no
    // result.
    const t_max_err processed = pfft_stream(pr.pfft, n, signal_read, file_write, &run);
    if (processed && !run.failed) {
        audiofile_discard(run.file); // a part of the run is no result
        throw BadStep{"the spectral processor can't run"};
    }
    if (audiofile_close(run.file))
        throw BadStep{"can't write '" + file + "'"};
    p.out << "wrote " << file << " (" << n << " samples, peak " << num(run.peak) << ")\n";
}

StepRegistrar audio_step("audio SR VECTOR", "sample rate and vector size for what follows (44100 64 at start)",
                         [](Player &p, std::string r) {
                             AudioState &a = state(p);
                             double sr = real(next_word(r), "sample rate");
                             long vs = number(next_word(r), "vector size");
                             if (sr < 1 || vs < 1 || vs > 65536)
                                 throw BadStep{"sample rate from 1, vector size from 1 to 65536"};
                             // Once the main chain exists its rate and vector size are fixed;
                             // processors made earlier keep the rate they were made with.
                             if (a.chain)
                                 throw BadStep{"the signal chain exists already"};
                             a.samplerate = sr;
                             a.vectorsize = vs;
                             host_audio_setup(sr, vs);
                         });
StepRegistrar signal_step("signal SIG KIND [VALUES...]",
                          "a signal: sine FREQ [AMP], noise [AMP], impulse [PERIOD], constant V, values V..., "
                          "file PATH (in \"quotes\" when it holds spaces)",
                          define_signal);
StepRegistrar dsp_step("dsp NAME...", "adds boxes to the signal chain", [](Player &p, std::string r) {
    AudioState &a = state(p);
    for (std::string n = next_word(r); !n.empty(); n = next_word(r))
        join(a, main_chain(a), box(p, n).obj, n);
});
StepRegistrar feed_step("feed SIG NAME:INLET", "feeds a signal into a signal inlet", [](Player &p, std::string r) {
    AudioState &a = state(p);
    std::string sig = next_word(r), w = next_word(r);
    if (!a.signals.count(sig))
        throw BadStep{"no signal named '" + sig + "'"};
    long inlet = 0;
    void *obj = indexed(p, w, &inlet, "inlet");
    if (!a.chain_of.count(obj))
        throw BadStep{"'" + w + "' is in no signal chain"};
    // The inlet index is checked against the object's signal inlet count, z_in, not its count of
    // all inlets.
    if (inlet < 0 || inlet >= ((t_pxobject *)obj)->z_in)
        throw BadStep{"'" + w + "' has no such signal inlet"};
    // The rate is checked here and again in run_chain, since the signal may be redefined before
    // the run.
    check_rate(a, sig, a.chain_of[obj]);
    a.feeds.push_back(Feed{sig, obj, inlet});
});
StepRegistrar buffers_step("buffers shared|separate", "outputs may share input vectors (shared at start)",
                           [](Player &p, std::string r) {
                               AudioState &a = state(p);
                               std::string w = next_word(r);
                               if (w != "shared" && w != "separate")
                                   throw BadStep{"buffers takes shared or separate"};
                               // The setting is applied at once to the main chain, if made, and to
                               // every processor's chain.
                               a.inplace = w == "shared";
                               if (a.chain)
                                   dspchain_setinplace(a.chain, a.inplace);
                               for (auto &pr : a.processors)
                                   dspchain_setinplace(pfft_chain(pr.second.pfft), a.inplace);
                           });
StepRegistrar disable_step("disable NAME on|off", "sets a signal object's disabled flag",
                           [](Player &p, std::string r) {
                               void *obj = box(p, next_word(r)).obj;
                               std::string w = next_word(r);
                               if (w != "on" && w != "off")
                                   throw BadStep{"disable takes on or off"};
                               dsp_setdisabled(obj, w == "on");
                           });
StepRegistrar run_step("run SAMPLES", "compiles the chain and runs it (whole vectors), recording its outlets",
                       [](Player &p, std::string r) {
                           AudioState &a = state(p);
                           long n = number(next_word(r), "samples");
                           if (n < 0 || n > (1L << 26))
                               throw BadStep{"samples from 0 to 67108864"};
                           // Runs whole vectors: 100 samples at vector size 64 run 2 vectors, 128
                           // samples, and `ran` moves on by 128, so the next run's signals start
                           // at sample 128.
                           const long vs = a.vectorsize, vectors = (n + vs - 1) / vs;
                           run_chain(a, main_chain(a), a.ran, vectors);
                           a.ran += vectors * vs;
                       });
StepRegistrar print_step("print NAME:OUTLET [FROM [COUNT]]", "prints samples the last run recorded", print);
StepRegistrar write_step("write NAME:OUTLET FILE", "writes the last run of an outlet as a WAV file", write);
StepRegistrar pfft_step("pfft P FFTSIZE OVERLAP [full]", "creates a spectral processor", make_processor);
StepRegistrar inside_step("inside P NAME CLASS [ARGS...]", "creates a box inside a spectral processor", make_inside);
StepRegistrar pfftin_step("pfft-in P amp|phase|bin NAME:INLET", "frame data the processor feeds into an inner inlet",
                          [](Player &p, std::string r) { processor_tap(p, r, false); });
StepRegistrar pfftout_step("pfft-out P amp|phase NAME:OUTLET", "the inner outlet the resynthesis takes",
                           [](Player &p, std::string r) { processor_tap(p, r, true); });
StepRegistrar frames_step("frames P COUNT", "runs the processor's inner boxes on COUNT frames of fed signals",
                          [](Player &p, std::string r) {
                              AudioState &a = state(p);
                              Processor &pr = processor(a, next_word(r));
                              long n = number(next_word(r), "frames");
                              if (n < 0 || n > 65536)
                                  throw BadStep{"frames from 0 to 65536"};
                              t_dspchain *c = pfft_chain(pr.pfft);
                              // The signals start at frames already run times the processor's bin
                              // count, so each `frames` step continues where the last left off.
                              run_chain(a, c, a.frames_run[c] * pfft_bincount(pr.pfft), n);
                              a.frames_run[c] += n;
                          });
StepRegistrar pfftrun_step("pfft-run P SIG SAMPLES FILE",
                           "runs a signal through the processor (FFT, inner boxes, inverse FFT) into a WAV file",
                           run_processor);

} // namespace
