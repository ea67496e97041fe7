// Runs signal objects the way a signal chain does: alone in a chain, fed given signals, in both buffer modes,
// or inside a spectral processor on given frames.
#ifndef KVO_SIGTEST_H
#define KVO_SIGTEST_H

#include <cmath>
#include <functional>

#include "testsupport.h"

using Vec = std::vector<double>;
using Outs = std::vector<Vec>; // per signal outlet, the vectors run one after another

// One object alone in a chain. inputs[k] feeds inlet k: its samples are taken a vector at a time and it is
// padded with its last value (a single value is a constant signal).
struct SigRun {
    t_dspchain *chain;
    void *x;
    std::vector<Vec> inputs;
    long done = 0; // vectors run

    SigRun(void *obj, std::vector<Vec> in, bool inplace = true, long vs = 64, double sr = 44100)
        : chain(dspchain_new(sr, vs)), x(obj), inputs(std::move(in))
    {
        dspchain_add(chain, x);
        dspchain_setinplace(chain, inplace);
    }
    ~SigRun() { dspchain_free(chain); }
    long vs() const { return dspchain_vectorsize(chain); }
    // Runs n vectors and answers what each outlet gave.
    Outs run(long n)
    {
        const long nout = object_outlet_count(x);
        Outs outs((size_t)nout);
        const long v = vs();
        for (long t = 0; t < n; t++, done++) {
            for (size_t k = 0; k < inputs.size(); k++) {
                Vec frame((size_t)v);
                for (long i = 0; i < v; i++) {
                    size_t at = (size_t)(done * v + i);
                    frame[(size_t)i] = inputs[k].empty() ? 0.0 : inputs[k][std::min(at, inputs[k].size() - 1)];
                }
                dspchain_feed(chain, x, (long)k, frame.data());
            }
            dspchain_tick(chain);
            for (long o = 0; o < nout; o++) {
                const double *p = dspchain_output(chain, x, o);
                if (p)
                    outs[(size_t)o].insert(outs[(size_t)o].end(), p, p + v);
            }
        }
        return outs;
    }
};

// Makes the object twice, runs one with shared and one with separate vectors, checks that both give the same
// and answers the outputs.
inline Outs run_both(const std::function<void *()> &make_obj, const std::vector<Vec> &inputs, long vectors,
                     long vs = 64, double sr = 44100)
{
    Outs result[2];
    for (int mode = 0; mode < 2; mode++) {
        void *x = make_obj();
        EXPECT_NE(x, nullptr);
        if (!x)
            return {};
        {
            SigRun r(x, inputs, mode == 0, vs, sr);
            result[mode] = r.run(vectors);
        }
        object_free(x);
    }
    EXPECT_EQ(result[0], result[1]) << "shared and separate vectors differ";
    return result[0];
}

// A maker that also sends messages to the new object.
inline std::function<void *()> made(const std::string &cls, const std::string &args = "",
                                    const std::vector<std::string> &msgs = {})
{
    return [=] {
        void *x = make(cls, args);
        for (const std::string &m : msgs)
            send(x, m);
        return x;
    };
}

// An object made inside a spectral processor: "__pfft~__" is bound while it is constructed.
struct InPfft {
    t_pfft *pfft;
    void *x;
    InPfft(long fftsize, bool full, const std::string &cls, const std::string &args = "")
        : pfft(pfft_new(fftsize, 4, full, 44100)), x(nullptr)
    {
        pfft_enter(pfft);
        x = make(cls, args);
        pfft_leave(pfft);
    }
    ~InPfft()
    {
        object_free(x);
        pfft_free(pfft);
    }
    long bins() const { return pfft_bincount(pfft); }
};

// A sine through a spectral processor of the given FFT size with the object inside (made with "__pfft~__"
// bound): amplitude into inlet 0, phase into `phase_in`, bin index into `bin_in`, resynthesis from the
// outlets `amp_out` and `phase_out` (-1: none). Answers the input and the output.
inline std::pair<Vec, Vec> through_pfft(const std::string &cls, const std::string &args,
                                        const std::vector<std::string> &msgs, long fft, long phase_in, long bin_in,
                                        long amp_out, long phase_out)
{
    InPfft p(fft, false, cls, args);
    for (const std::string &m : msgs)
        send(p.x, m);
    dspchain_add(pfft_chain(p.pfft), p.x);
    pfft_input(p.pfft, PFFT_AMP, p.x, 0);
    if (phase_in >= 0)
        pfft_input(p.pfft, PFFT_PHASE, p.x, phase_in);
    if (bin_in >= 0)
        pfft_input(p.pfft, PFFT_BIN, p.x, bin_in);
    if (amp_out >= 0)
        pfft_output(p.pfft, PFFT_AMP, p.x, amp_out);
    if (phase_out >= 0)
        pfft_output(p.pfft, PFFT_PHASE, p.x, phase_out);
    Vec in(4096), out(4096);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = 0.5 * sin(2 * M_PI * 1000.0 * (double)i / 44100.0);
    EXPECT_EQ(pfft_process(p.pfft, in.data(), out.data(), (long)in.size()), MAX_ERR_NONE);
    return {in, out};
}

// Repeats a frame `times` times.
inline Vec frames(const Vec &frame, long times)
{
    Vec v;
    for (long t = 0; t < times; t++)
        v.insert(v.end(), frame.begin(), frame.end());
    return v;
}

// The samples of one vector (index t) of a run output.
inline Vec vector_of(const Vec &out, long t, long vs)
{
    return Vec(out.begin() + t * vs, out.begin() + (t + 1) * vs);
}

inline void expect_near(const Vec &got, const Vec &want, double tol, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
}

inline void expect_finite(const Outs &outs, const std::string &what)
{
    for (size_t o = 0; o < outs.size(); o++)
        for (size_t i = 0; i < outs[o].size(); i++)
            ASSERT_TRUE(std::isfinite(outs[o][i])) << what << ": outlet " << o << " sample " << i;
}

// The class frame: signal inlets and outlets, finder category and every help text.
inline void expect_frame(const std::string &cls, const char *category, const std::vector<std::string> &inlets,
                         const std::vector<std::string> &outlets)
{
    void *x = make(cls);
    ASSERT_NE(x, nullptr) << cls;
    EXPECT_EQ(object_inlet_count(x), (long)inlets.size());
    EXPECT_EQ(((t_pxobject *)x)->z_in, (long)inlets.size());
    EXPECT_EQ(object_outlet_count(x), (long)outlets.size());
    EXPECT_EQ(finder_category(gensym(cls.c_str())), gensym(category));
    for (size_t i = 0; i < inlets.size(); i++)
        EXPECT_EQ(assist_text(x, 1, (long)i), inlets[i]) << "inlet " << i;
    for (size_t i = 0; i < outlets.size(); i++)
        EXPECT_EQ(assist_text(x, 2, (long)i), outlets[i]) << "outlet " << i;
    object_free(x);
}

// Console texts of an object made with `args` and then sent `msg` (none when empty).
struct ConsoleCase {
    const char *args;
    const char *msg;
    std::vector<std::string> console;
};

inline void expect_console(const std::string &cls, const std::vector<ConsoleCase> &cases)
{
    for (const ConsoleCase &k : cases) {
        host_console_clear();
        void *x = make(cls, k.args);
        ASSERT_NE(x, nullptr) << k.args;
        if (*k.msg)
            send(x, k.msg);
        EXPECT_EQ(console_lines(), k.console) << cls << " " << k.args << " / " << k.msg;
        object_free(x);
    }
}

#endif
