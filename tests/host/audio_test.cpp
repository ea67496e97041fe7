// The audio layer: signal chains, the dsp64 protocol, buffer modes, the disabled flag, the spectral processor
// and sound files.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "kvo.spectral.h"
#include "soundfixture.h"
#include "testsupport.h"

namespace {

// A test signal class: out0 = gain * in0, out1 = in0 + in1 (read after out0 was written, so shared vectors
// show), and it records what the host handed it.
struct t_probe {
    t_pxobject ob;
    double gain;
    long dsp_calls;
    short count[4];
    double samplerate;
    long vectorsize;
    double *ins[2], *outs[2];
    long last_inlet;       // inlet of the last "float"
    long bins_at_creation; // bin count seen by the constructor
};

t_class *probe_class;

void *probe_new(long noinplace)
{
    t_probe *x = (t_probe *)object_alloc(probe_class);
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    x->gain = 2;
    x->ob.z_misc = noinplace ? Z_NO_INPLACE : 0;
    x->bins_at_creation = spectral_bincount(gensym("__pfft~__"));
    return x;
}

void probe_float(t_probe *x, double v)
{
    x->gain = v;
    x->last_inlet = proxy_getinlet(&x->ob.z_ob);
}

void probe_perform64(t_probe *x, t_object *, double **ins, long, double **outs, long, long n, long, void *)
{
    if (x->ob.z_disabled)
        return;
    x->ins[0] = ins[0];
    x->ins[1] = ins[1];
    x->outs[0] = outs[0];
    x->outs[1] = outs[1];
    for (long i = 0; i < n; i++)
        outs[0][i] = x->gain * ins[0][i];
    for (long i = 0; i < n; i++)
        outs[1][i] = ins[0][i] + ins[1][i];
}

void probe_dsp64(t_probe *x, t_object *dsp64, short *count, double sr, long vs, long)
{
    x->dsp_calls++;
    for (int i = 0; i < 4; i++)
        x->count[i] = count[i];
    x->samplerate = sr;
    x->vectorsize = vs;
    object_method(dsp64, gensym("dsp_add64"), x, probe_perform64, 0, NULL);
}

class AudioTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!probe_class) {
            probe_class = class_new("test.probe~", (method)probe_new, (method)z_dsp_free, sizeof(t_probe), 0L,
                                    A_DEFLONG, 0);
            class_addmethod(probe_class, (method)probe_dsp64, "dsp64", A_CANT, 0);
            class_addmethod(probe_class, (method)probe_float, "float", A_FLOAT, 0);
            class_dspinit(probe_class);
            class_register(gensym("box"), probe_class);
        }
    }
    t_probe *probe(bool noinplace = false) { return (t_probe *)make("test.probe~", noinplace ? "1" : "0"); }
};

std::vector<double> ramp(long n, double from = 1)
{
    std::vector<double> v((size_t)n);
    for (long i = 0; i < n; i++)
        v[(size_t)i] = from + (double)i;
    return v;
}

TEST_F(AudioTest, SampleRateIsKnownBeforeAnyDsp64)
{
    EXPECT_EQ(sys_getsr(), 44100.0);
    EXPECT_EQ(sys_getblksize(), 64);
    host_audio_setup(48000, 128);
    EXPECT_EQ(sys_getsr(), 48000.0);
    t_dspchain *c = dspchain_new(0, 0);
    EXPECT_EQ(dspchain_samplerate(c), 48000.0);
    EXPECT_EQ(dspchain_vectorsize(c), 128);
    dspchain_free(c);
    host_audio_setup(44100, 64);
}

TEST_F(AudioTest, Dsp64IsCalledOnStartAndAgainAfterEveryChange)
{
    t_probe *a = probe(), *b = probe();
    t_dspchain *c = dspchain_new(22050, 16);
    dspchain_add(c, a);
    dspchain_add(c, b);
    std::vector<double> in = ramp(16);
    dspchain_feed(c, a, 0, in.data());
    ASSERT_EQ(dspchain_tick(c), MAX_ERR_NONE);
    EXPECT_EQ(a->dsp_calls, 1);
    EXPECT_EQ(a->samplerate, 22050.0);
    EXPECT_EQ(a->vectorsize, 16);
    EXPECT_EQ(std::vector<short>(a->count, a->count + 4), (std::vector<short>{1, 0, 0, 0}));
    dspchain_tick(c);
    EXPECT_EQ(a->dsp_calls, 1) << "no change, no compile";

    struct {
        const char *what;
        std::function<void()> change;
        std::vector<short> a_count, b_count;
    } cases[] = {
        {"connect", [&] { dspchain_connect(c, a, 0, b, 1); }, {1, 0, 1, 0}, {0, 1, 0, 0}},
        {"second connection", [&] { dspchain_connect(c, a, 1, b, 1); }, {1, 0, 1, 1}, {0, 2, 0, 0}},
        {"disconnect", [&] { dspchain_disconnect(c, a, 0, b, 1); }, {1, 0, 0, 1}, {0, 1, 0, 0}},
        {"buffer mode", [&] { dspchain_setinplace(c, 0); }, {1, 0, 0, 1}, {0, 1, 0, 0}},
        {"start", [&] { dspchain_start(c); }, {1, 0, 0, 1}, {0, 1, 0, 0}},
    };
    long calls = 1;
    for (auto &k : cases) {
        k.change();
        dspchain_tick(c);
        calls++;
        EXPECT_EQ(a->dsp_calls, calls) << k.what;
        EXPECT_EQ(b->dsp_calls, calls) << k.what;
        EXPECT_EQ(std::vector<short>(a->count, a->count + 4), k.a_count) << k.what;
        EXPECT_EQ(std::vector<short>(b->count, b->count + 4), k.b_count) << k.what;
    }
    EXPECT_EQ(dspchain_compiles(c), 2 * calls);
    dspchain_free(c);
    object_free(a);
    object_free(b);
}

TEST_F(AudioTest, ConnectedOutletsAreSummedInChainOrder)
{
    // Added downstream first: the chain still runs a and b before s.
    t_probe *s = probe(), *a = probe(), *b = probe();
    t_dspchain *c = dspchain_new(44100, 4);
    for (t_probe *p : {s, a, b})
        dspchain_add(c, p);
    dspchain_connect(c, a, 0, s, 0);
    dspchain_connect(c, b, 0, s, 0);
    std::vector<double> one = {1, 2, 3, 4}, ten = {10, 20, 30, 40};
    dspchain_feed(c, a, 0, one.data());
    dspchain_feed(c, b, 0, ten.data());
    dspchain_feed(c, s, 0, one.data());
    ASSERT_EQ(dspchain_tick(c), MAX_ERR_NONE);
    const double *o = dspchain_output(c, s, 0);
    // s gets 2*one + 2*ten + one (fed) and doubles it.
    EXPECT_EQ(std::vector<double>(o, o + 4), (std::vector<double>{46, 92, 138, 184}));
    EXPECT_EQ(dspchain_output(c, s, 2), nullptr);
    dspchain_free(c);
    for (t_probe *p : {s, a, b})
        object_free(p);
}

TEST_F(AudioTest, ALoopIsRefused)
{
    t_probe *a = probe(), *b = probe();
    t_dspchain *c = dspchain_new(44100, 4);
    dspchain_add(c, a);
    dspchain_add(c, b);
    dspchain_connect(c, a, 0, b, 0);
    dspchain_connect(c, b, 0, a, 1);
    EXPECT_EQ(dspchain_start(c), MAX_ERR_GENERIC);
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"error: signal chain has a loop: nothing runs"}));
    EXPECT_EQ(a->dsp_calls, 0);
    dspchain_free(c);
    object_free(a);
    object_free(b);
}

TEST_F(AudioTest, OutputsShareInputVectorsUnlessSeparateOnesAreAsked)
{
    struct {
        bool inplace, noinplace, shared;
        std::vector<double> out1;
    } cases[] = {
        // out1 = in0 + in1 reads in0 after out0 = 2 * in0 was written into the same vector
        {true, false, true, {1 * 2 + 10, 2 * 2 + 20}},
        {false, false, false, {1 + 10, 2 + 20}},
        {true, true, false, {1 + 10, 2 + 20}},
        {false, true, false, {1 + 10, 2 + 20}},
    };
    for (auto &k : cases) {
        t_probe *p = probe(k.noinplace);
        t_dspchain *c = dspchain_new(44100, 2);
        dspchain_add(c, p);
        dspchain_setinplace(c, k.inplace);
        std::vector<double> in0 = {1, 2}, in1 = {10, 20};
        dspchain_feed(c, p, 0, in0.data());
        dspchain_feed(c, p, 1, in1.data());
        dspchain_tick(c);
        EXPECT_EQ(p->ins[0] == p->outs[0], k.shared) << k.inplace << k.noinplace;
        EXPECT_EQ(p->ins[1] == p->outs[1], k.shared) << k.inplace << k.noinplace;
        const double *o = dspchain_output(c, p, 1);
        EXPECT_EQ(std::vector<double>(o, o + 2), k.out1) << k.inplace << k.noinplace;
        dspchain_free(c);
        object_free(p);
    }
}

TEST_F(AudioTest, ADisabledObjectWritesNothing)
{
    for (bool inplace : {true, false}) {
        t_probe *p = probe();
        t_dspchain *c = dspchain_new(44100, 2);
        dspchain_add(c, p);
        dspchain_setinplace(c, inplace);
        std::vector<double> first = {1, 2}, second = {5, 6};
        dspchain_feed(c, p, 0, first.data());
        dspchain_tick(c);
        dsp_setdisabled(p, 1);
        dspchain_feed(c, p, 0, second.data());
        dspchain_tick(c);
        const double *o = dspchain_output(c, p, 0);
        // Shared: the vector still holds the input; separate: the last output stays.
        EXPECT_EQ(std::vector<double>(o, o + 2), inplace ? second : (std::vector<double>{2, 4})) << inplace;
        dsp_setdisabled(p, 0);
        dspchain_tick(c);
        o = dspchain_output(c, p, 0);
        EXPECT_EQ(std::vector<double>(o, o + 2), (std::vector<double>{10, 12})) << inplace;
        dspchain_free(c);
        object_free(p);
    }
}

TEST_F(AudioTest, MessagesToSignalInletsReachTheObjectWithTheirInlet)
{
    t_probe *p = probe();
    EXPECT_EQ(object_inlet_count(p), 2);
    for (long inlet : {1L, 0L}) {
        send(p, "float 0.5", inlet);
        EXPECT_EQ(p->gain, 0.5);
        EXPECT_EQ(p->last_inlet, inlet);
        send(p, "3", inlet); // int reaches the float method
        EXPECT_EQ(p->gain, 3.0);
    }
    object_free(p);
}

TEST_F(AudioTest, AFreedMemberLeavesItsChain)
{
    t_probe *a = probe(), *b = probe();
    t_dspchain *c = dspchain_new(44100, 4);
    dspchain_add(c, a);
    dspchain_add(c, b);
    dspchain_connect(c, a, 0, b, 0);
    std::vector<double> in = ramp(4);
    dspchain_feed(c, a, 0, in.data());
    dspchain_tick(c);
    object_free(a);
    EXPECT_EQ(dspchain_tick(c), MAX_ERR_NONE);
    const double *o = dspchain_output(c, b, 0);
    EXPECT_EQ(std::vector<double>(o, o + 4), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(b->count[0], 0);
    dspchain_free(c);
    object_free(b);
}

TEST_F(AudioTest, TheSpectralContextIsBoundOnlyWhileInnerObjectsAreMade)
{
    struct {
        long fftsize;
        long full;
        long bins;
    } cases[] = {{1024, 0, 512}, {1024, 1, 1024}, {64, 0, 32}, {8, 1, 8}};
    t_symbol *s = gensym("__pfft~__");
    for (auto &k : cases) {
        t_pfft *p = pfft_new(k.fftsize, 2, k.full, 44100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pfft_bincount(p), k.bins);
        EXPECT_EQ(s->s_thing, nullptr);
        t_probe *outside = probe();
        pfft_enter(p);
        long size = 0;
        short full = -1;
        EXPECT_EQ(pfft_getinfo(s->s_thing, &size, &full), MAX_ERR_NONE);
        EXPECT_EQ(size, k.fftsize);
        EXPECT_EQ(full, k.full);
        t_probe *inside = probe();
        pfft_leave(p);
        EXPECT_EQ(s->s_thing, nullptr);
        EXPECT_EQ(inside->bins_at_creation, k.bins) << k.fftsize << " " << k.full;
        EXPECT_EQ(outside->bins_at_creation, 0);
        object_free(inside);
        object_free(outside);
        pfft_free(p);
    }
    // Something else bound to the symbol is no spectral processor.
    t_probe *other = probe();
    EXPECT_EQ(pfft_getinfo(other, nullptr, nullptr), MAX_ERR_INVALID_PTR);
    object_free(other);
    EXPECT_EQ(pfft_new(1000, 2, 0, 44100), nullptr) << "not a power of two";
    EXPECT_EQ(pfft_new(1024, 0, 0, 44100), nullptr) << "no overlap";
}

TEST_F(AudioTest, ASpectralProcessorGivesBackASineItDidNotChange)
{
    const long n = 8192;
    std::vector<double> in((size_t)n), out((size_t)n);
    for (long i = 0; i < n; i++)
        in[(size_t)i] = 0.5 * sin(2 * M_PI * 440.0 * (double)i / 44100.0);
    for (long overlap : {2L, 4L, 8L}) {
        for (long full : {0L, 1L}) {
            t_pfft *p = pfft_new(512, overlap, full, 44100);
            ASSERT_EQ(pfft_process(p, in.data(), out.data(), n), MAX_ERR_NONE);
            double worst = 0;
            for (long i = 0; i < n; i++)
                worst = std::max(worst, fabs(out[(size_t)i] - in[(size_t)i]));
            // A half spectrum leaves out the Nyquist bin, which a windowed sine leaks a little into.
            EXPECT_LT(worst, full ? 1e-9 : 1e-3) << "overlap " << overlap << " full " << full;
            pfft_free(p);
        }
    }
}

// A signal that comes and goes in pieces: the processor asks for input in order, at most a hop at a time, and
// hands the output on in order, so nothing of the run needs to be in memory at once.
struct Pieces {
    long read = 0, written = 0, largest_read = 0, largest_write = 0, refuse_after = -1, calls_after_refusal = 0;
    std::vector<double> out;
};

double tone(long t) { return 0.5 * sin(2 * M_PI * 440.0 * (double)t / 44100.0); }

long pieces_read(void *arg, double *buf, long count)
{
    Pieces *p = (Pieces *)arg;
    for (long i = 0; i < count; i++)
        buf[i] = tone(p->read + i);
    p->read += count;
    p->largest_read = std::max(p->largest_read, count);
    return 0;
}

long pieces_write(void *arg, const double *buf, long count)
{
    Pieces *p = (Pieces *)arg;
    if (p->refuse_after >= 0 && p->written >= p->refuse_after) {
        p->calls_after_refusal++;
        return 1;
    }
    p->out.insert(p->out.end(), buf, buf + count);
    p->written += count;
    p->largest_write = std::max(p->largest_write, count);
    return 0;
}

TEST_F(AudioTest, AStreamedRunTakesAndGivesAHopAtATime)
{
    struct {
        long fftsize, overlap, n;
    } cases[] = {{512, 4, 8192}, {512, 4, 1000}, {64, 2, 200}, {16, 16, 50}, {1024, 2, 100}, {32, 4, 0}};
    for (auto &k : cases) {
        t_pfft *p = pfft_new(k.fftsize, k.overlap, 1, 44100);
        Pieces io;
        ASSERT_EQ(pfft_stream(p, k.n, pieces_read, pieces_write, &io), MAX_ERR_NONE);
        const long hop = k.fftsize / k.overlap;
        EXPECT_EQ(io.read, k.n) << k.fftsize << "/" << k.overlap << " n " << k.n;
        EXPECT_EQ(io.written, k.n) << k.fftsize << "/" << k.overlap << " n " << k.n;
        EXPECT_LE(io.largest_read, hop);
        EXPECT_LE(io.largest_write, hop);
        // With the full spectrum and nothing inside, every sample comes back as it went in.
        double worst = 0;
        for (long i = 0; i < (long)io.out.size(); i++)
            worst = std::max(worst, fabs(io.out[(size_t)i] - tone(i)));
        EXPECT_LT(worst, 1e-9) << k.fftsize << "/" << k.overlap << " n " << k.n;
        pfft_free(p);
    }
    // The sink refusing a block ends the run there.
    t_pfft *p = pfft_new(64, 4, 0, 44100);
    Pieces io;
    io.refuse_after = 100;
    EXPECT_EQ(pfft_stream(p, 1000, pieces_read, pieces_write, &io), MAX_ERR_GENERIC);
    EXPECT_EQ(io.calls_after_refusal, 1);
    EXPECT_LT(io.read, 1000);
    pfft_free(p);
}

TEST_F(AudioTest, ARunInPlaceGivesWhatSeparateVectorsGive)
{
    const long n = 3000;
    std::vector<double> in((size_t)n), out((size_t)n), same((size_t)n);
    for (long i = 0; i < n; i++)
        same[(size_t)i] = in[(size_t)i] = tone(i) + 0.25 * sin((double)i * 0.37);
    for (long overlap : {1L, 2L, 4L}) {
        t_pfft *p = pfft_new(256, overlap, 0, 44100);
        std::vector<double> inplace = same;
        ASSERT_EQ(pfft_process(p, in.data(), out.data(), n), MAX_ERR_NONE);
        ASSERT_EQ(pfft_process(p, inplace.data(), inplace.data(), n), MAX_ERR_NONE);
        EXPECT_EQ(inplace, out) << "overlap " << overlap;
        pfft_free(p);
    }
}

TEST_F(AudioTest, InnerObjectsGetAmplitudePhaseAndBinIndexFrames)
{
    t_pfft *p = pfft_new(16, 2, 0, 44100);
    pfft_enter(p);
    t_probe *x = probe();
    pfft_leave(p);
    t_dspchain *c = pfft_chain(p);
    EXPECT_EQ(dspchain_vectorsize(c), 8);
    dspchain_add(c, x);
    // out0 = 0 * amplitude: silence; out1 = phase + bin index
    x->gain = 0;
    pfft_input(p, PFFT_AMP, x, 0);
    pfft_input(p, PFFT_BIN, x, 1);
    pfft_output(p, PFFT_AMP, x, 0);
    pfft_output(p, PFFT_PHASE, x, 1);
    std::vector<double> in = ramp(64), out(64, 1.0);
    ASSERT_EQ(pfft_process(p, in.data(), out.data(), 64), MAX_ERR_NONE);
    for (double v : out)
        EXPECT_NEAR(v, 0.0, 1e-12);
    EXPECT_EQ(x->dsp_calls, 1);
    EXPECT_EQ(std::vector<double>(x->ins[1], x->ins[1] + 8), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    pfft_free(p);
    object_free(x);
}

TEST_F(AudioTest, SoundFilesRoundTrip)
{
    char dir[] = "/tmp/kvo-audio-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/ramp.wav";
    std::vector<double> v = {0, 0.25, -0.5, 0.75, -1};
    ASSERT_EQ(audiofile_write(path.c_str(), v.data(), (long)v.size(), 22050), MAX_ERR_NONE);
    double *got = nullptr;
    long frames = 0;
    double sr = 0;
    ASSERT_EQ(audiofile_read(path.c_str(), &got, &frames, &sr), MAX_ERR_NONE);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(sr, 22050.0);
    EXPECT_EQ(std::vector<double>(got, got + frames), v);
    sysmem_freeptr(got);
    // Written a block at a time, the file holds what one write of the whole gives.
    std::string blocks = std::string(dir) + "/blocks.wav";
    t_audiofile_writer *w = audiofile_create(blocks.c_str(), 22050);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(audiofile_append(w, v.data(), 2), MAX_ERR_NONE);
    EXPECT_EQ(audiofile_append(w, v.data() + 2, 0), MAX_ERR_NONE);
    EXPECT_EQ(audiofile_append(w, v.data() + 2, 3), MAX_ERR_NONE);
    EXPECT_EQ(audiofile_close(w), MAX_ERR_NONE);
    ASSERT_EQ(audiofile_read(blocks.c_str(), &got, &frames, &sr), MAX_ERR_NONE);
    EXPECT_EQ(std::vector<double>(got, got + frames), v);
    sysmem_freeptr(got);
    // Until it is closed the file of that name is the old one, and a writer discarded leaves it so.
    const std::vector<double> longer = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    for (bool discard : {true, false}) {
        w = audiofile_create(blocks.c_str(), 22050);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(audiofile_append(w, longer.data(), (long)longer.size()), MAX_ERR_NONE);
        ASSERT_EQ(audiofile_read(blocks.c_str(), &got, &frames, &sr), MAX_ERR_NONE);
        EXPECT_EQ(std::vector<double>(got, got + frames), v);
        sysmem_freeptr(got);
        if (discard)
            audiofile_discard(w);
        else
            EXPECT_EQ(audiofile_close(w), MAX_ERR_NONE);
        ASSERT_EQ(audiofile_read(blocks.c_str(), &got, &frames, &sr), MAX_ERR_NONE);
        EXPECT_EQ(std::vector<double>(got, got + frames), discard ? v : longer) << (discard ? "discarded" : "closed");
        sysmem_freeptr(got);
    }
    EXPECT_FALSE(std::filesystem::exists(blocks + ".part"));
    unlink(blocks.c_str());
    EXPECT_EQ(audiofile_create((std::string(dir) + "/no/such/folder.wav").c_str(), 22050), nullptr);
    ASSERT_EQ(console_lines().size(), 1u);
    EXPECT_EQ(console_lines()[0].rfind("error: can't write sound file", 0), 0u);
    host_console_clear();
    EXPECT_EQ(audiofile_read((std::string(dir) + "/missing.wav").c_str(), &got, &frames, &sr), MAX_ERR_GENERIC);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(console_lines().size(), 1u);
    EXPECT_EQ(console_lines()[0].rfind("error: can't read sound file", 0), 0u);
    unlink(path.c_str());
    rmdir(dir);
}

// The reader takes what the file holds, whatever its header claims: a FLAC claiming 268,435,455 samples gives its
// 4,410 and says that it ended early (and one claiming fewer than it holds is taken at its word), a WAV cut short
// gives the frames before the cut (the last one cut halfway is left out) and names the length its data chunk
// declares, and a real file of several blocks gives every frame mixed to one channel. The block handed out is as
// long as the samples in it. A file of more frames than the limit is refused, at once when its header says so and at the
// block that passes it when its header gives no length (a FLAC claiming 0); the limit counts the frames kept,
// one mixed channel of them, whatever the channels. With the limit lowered to 70,000 frames, a mono file of
// 70,000 takes two blocks of reading and reads, and one frame more is refused.
TEST_F(AudioTest, SoundFilesGiveTheSamplesTheyHoldWhateverTheirHeaderClaims)
{
    char dir[] = "/tmp/kvo-audio-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Frames that differ from channel to channel and from block to block.
    auto frames = [](int channels, long count) {
        std::vector<short> v;
        for (long i = 0; i < count; i++)
            for (int c = 0; c < channels; c++)
                v.push_back((short)((i * 37 + c * 1001) % 65536 - 32768));
        return v;
    };
    const long REFUSED = -1;
    struct {
        const char *name;
        int format, channels, rate;
        long written;
        long long claimed; // rewritten into a FLAC's header (0: no length given); -1 leaves it
        long cut;          // bytes cut off the end
        long limit;        // the most frames a read keeps; 0 leaves the one at start
        long expected;     // frames read back, or REFUSED
        const char *text;  // the console's error after the file's name, or 0 for none
    } cases[] = {
        {"lying.flac", SF_FORMAT_FLAC, 1, 44100, 4410, 268435455, 0, 0, 4410,
         "ended after 4410 of its 268435455 frames"},
        {"lying-stereo.flac", SF_FORMAT_FLAC, 2, 48000, 4410, 1000000, 0, 0, 4410,
         "ended after 4410 of its 1000000 frames"},
        {"claims-too-many.flac", SF_FORMAT_FLAC, 2, 48000, 4410, (1LL << 36) - 1, 0, 0, REFUSED,
         "is too long: its header claims 68719476735 frames, more than 268435456"},
        {"short.flac", SF_FORMAT_FLAC, 1, 44100, 4410, 10, 0, 0, 10, nullptr},
        {"cut.wav", SF_FORMAT_WAV, 1, 22050, 1000, -1, 2 * 400 + 1, 0, 599, "ended after 599 of its 1000 frames"},
        {"real.wav", SF_FORMAT_WAV, 2, 48000, 100000, -1, 0, 0, 100000, nullptr},
        {"real.flac", SF_FORMAT_FLAC, 2, 44100, 100000, -1, 0, 0, 100000, nullptr},
        {"empty.wav", SF_FORMAT_WAV, 1, 8000, 0, -1, 0, 0, 0, nullptr},
        {"at-limit.wav", SF_FORMAT_WAV, 1, 44100, 70000, -1, 0, 70000, 70000, nullptr},
        {"past-limit.wav", SF_FORMAT_WAV, 1, 44100, 70001, -1, 0, 70000, REFUSED,
         "is too long: its header claims 70001 frames, more than 70000"},
        {"no-length-at-limit.flac", SF_FORMAT_FLAC, 1, 44100, 70000, 0, 0, 70000, 70000, nullptr},
        {"no-length-past-limit.flac", SF_FORMAT_FLAC, 1, 44100, 70001, 0, 0, 70000, REFUSED,
         "is too long: more than 70000 frames"},
        {"eight-at-limit.flac", SF_FORMAT_FLAC, 8, 44100, 70000, -1, 0, 70000, 70000, nullptr},
        {"eight-no-length-past-limit.flac", SF_FORMAT_FLAC, 8, 44100, 70001, 0, 0, 70000, REFUSED,
         "is too long: more than 70000 frames"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(dir) + "/" + c.name;
        const std::vector<short> written = frames(c.channels, c.written);
        ASSERT_TRUE(soundfixture::write16(path, c.format, c.channels, c.rate, written));
        if (c.claimed >= 0) {
            ASSERT_TRUE(soundfixture::claim_flac_length(path, (uint64_t)c.claimed));
        }
        if (c.cut)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - (uintmax_t)c.cut);
        audiofile_setlimit(c.limit);
        double *got = nullptr;
        long count = -1;
        double sr = 0;
        const t_max_err err = audiofile_read(path.c_str(), &got, &count, &sr);
        audiofile_setlimit(0);
        EXPECT_EQ(console_lines(), c.text ? std::vector<std::string>{"error: sound file " + path + " " + c.text}
                                          : std::vector<std::string>{});
        host_console_clear();
        unlink(path.c_str());
        if (c.expected == REFUSED) {
            EXPECT_EQ(err, MAX_ERR_GENERIC);
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_EQ(err, MAX_ERR_NONE);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(count, c.expected);
        EXPECT_EQ(sr, c.rate);
        std::vector<double> expected = soundfixture::as_read(c.channels, written);
        expected.resize((size_t)c.expected);
        EXPECT_EQ(std::vector<double>(got, got + count), expected);
        EXPECT_EQ(sysmem_ptrsize(got), (long)sizeof(double) * std::max(count, 0L));
        sysmem_freeptr(got);
    }
    rmdir(dir);
}

} // namespace
