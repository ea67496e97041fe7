// The spectral processor: Hann-windowed FFT frames handed to an inner chain as amplitude, phase and bin index
// vectors, and back by inverse FFT and overlap-add.
#include <fftw3.h>
#include <sleef.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_internal.h"
#include "object/lifetime.h"

namespace {

struct t_pfftobj {
    t_object ob;
    t_pfft *p;
};

t_class *pfftobj_class;

struct Tap {
    t_pxobject *x = nullptr;
    long index = 0;
};

bool valid_fftsize(long n) { return n >= 4 && n <= (1L << 24) && (n & (n - 1)) == 0; }

// Amplitude and phase of the bins 0..half of an r2c spectrum, two bins at a time through the vector library;
// bins past the middle of a full spectrum mirror the lower half (same amplitude, phase negated). Either output
// may be left out.
void spectrum_to_polar(const fftw_complex *spectrum, long half, long bins, double *amp, double *phase)
{
    const long lower = bins < half + 1 ? bins : half + 1;
    if (amp)
        for (long k = 0; k < lower; k++) {
            const double re = spectrum[k][0], im = spectrum[k][1];
            amp[k] = sqrt(re * re + im * im);
        }
    if (phase) {
        long k = 0;
#ifdef __SSE2__
        for (; k + 1 < lower; k += 2) {
            const __m128d re = _mm_set_pd(spectrum[k + 1][0], spectrum[k][0]);
            const __m128d im = _mm_set_pd(spectrum[k + 1][1], spectrum[k][1]);
            _mm_storeu_pd(phase + k, Sleef_atan2d2_u10(im, re));
        }
#endif
        for (; k < lower; k++)
            phase[k] = atan2(spectrum[k][1], spectrum[k][0]);
    }
    for (long b = lower; b < bins; b++) {
        if (amp)
            amp[b] = amp[2 * half - b];
        if (phase)
            phase[b] = -phase[2 * half - b];
    }
}

// The bins 0..half of an r2c spectrum from amplitude and phase: the first `count` from the vectors, the rest 0.
void polar_to_spectrum(const double *amp, const double *phase, long count, fftw_complex *spectrum, long half)
{
    long k = 0;
#ifdef __SSE2__
    for (; k + 1 < count; k += 2) {
        const Sleef___m128d_2 sc = Sleef_sincosd2_u10(_mm_loadu_pd(phase + k));
        const __m128d m = _mm_loadu_pd(amp + k);
        double c[2], s[2];
        _mm_storeu_pd(c, _mm_mul_pd(m, sc.y));
        _mm_storeu_pd(s, _mm_mul_pd(m, sc.x));
        spectrum[k][0] = c[0];
        spectrum[k][1] = s[0];
        spectrum[k + 1][0] = c[1];
        spectrum[k + 1][1] = s[1];
    }
#endif
    for (; k < count; k++) {
        spectrum[k][0] = amp[k] * cos(phase[k]);
        spectrum[k][1] = amp[k] * sin(phase[k]);
    }
    for (; k <= half; k++)
        spectrum[k][0] = spectrum[k][1] = 0.0;
}

} // namespace

struct _pfft {
    t_pfftobj *obj;
    long fftsize, overlap, hop, bins;
    short fullspect;
    t_dspchain *chain;
    void *saved = nullptr;
    Tap in[3], out[2];
    double *frame;
    fftw_complex *spectrum;
    fftw_plan forward, inverse;
    // Made once and kept across runs: the window, the overlap-add normalisation of each place in a hop, the frame
    // vectors handed to the inner chain, the input read so far of the current frame (two frames long, so the
    // frame moves along it and back to its start only once a frame's length), the overlap-add buffer of one
    // frame and the hop of output on its way out.
    std::vector<double> window, norm, amp, phase, index, span, ola, done;
};

t_pfft *pfft_new(long fftsize, long overlap, long fullspect, double samplerate)
{
    if (!valid_fftsize(fftsize) || overlap < 1 || overlap > fftsize)
        return nullptr;
    if (!pfftobj_class)
        pfftobj_class = kvo_host::host_internal_class("pfft~", sizeof(t_pfftobj), nullptr);
    t_pfft *p = new t_pfft;
    p->obj = (t_pfftobj *)object_alloc(pfftobj_class);
    p->obj->p = p;
    p->fftsize = fftsize;
    p->overlap = overlap;
    p->hop = fftsize / overlap;
    p->fullspect = fullspect ? 1 : 0;
    p->bins = fullspect ? fftsize : fftsize / 2;
    p->chain = dspchain_new(samplerate, p->bins);
    p->frame = fftw_alloc_real((size_t)fftsize);
    p->spectrum = fftw_alloc_complex((size_t)fftsize / 2 + 1);
    p->forward = fftw_plan_dft_r2c_1d((int)fftsize, p->frame, p->spectrum, FFTW_ESTIMATE);
    p->inverse = fftw_plan_dft_c2r_1d((int)fftsize, p->spectrum, p->frame, FFTW_ESTIMATE);
    const long N = fftsize, hop = p->hop;
    p->window.resize((size_t)N);
    for (long j = 0; j < N; j++)
        p->window[(size_t)j] = 0.5 - 0.5 * cos(2 * M_PI * (double)j / (double)N);
    // Frames start a whole number of hops apart, so every sample of a run is covered by the frames at the same
    // places of the window as any other sample at the same place in its hop: the sum of the squared window
    // over those places, added in the order the frames come (the later frame, the earlier place, first).
    p->norm.assign((size_t)hop, 0.0);
    for (long r = 0; r < hop; r++)
        for (long j = r + (N - 1 - r) / hop * hop; j >= 0; j -= hop)
            p->norm[(size_t)r] += p->window[(size_t)j] * p->window[(size_t)j];
    p->amp.resize((size_t)p->bins);
    p->phase.resize((size_t)p->bins);
    p->index.resize((size_t)p->bins);
    for (long b = 0; b < p->bins; b++)
        p->index[(size_t)b] = (double)b;
    p->span.resize((size_t)(2 * N));
    p->ola.resize((size_t)N);
    p->done.resize((size_t)hop);
    return p;
}

void pfft_free(t_pfft *p)
{
    if (!p)
        return;
    fftw_destroy_plan(p->forward);
    fftw_destroy_plan(p->inverse);
    fftw_free(p->frame);
    fftw_free(p->spectrum);
    dspchain_free(p->chain);
    object_free(p->obj); // clears "__pfft~__" when it still points here
    delete p;
}

// The binding is changed inside the critical region, where a free on another thread clears it.
void pfft_enter(t_pfft *p)
{
    t_symbol *s = gensym("__pfft~__");
    kvo_critical region;
    p->saved = s->s_thing;
    s->s_thing = p->obj;
}

void pfft_leave(t_pfft *p)
{
    t_symbol *s = gensym("__pfft~__");
    kvo_critical region;
    s->s_thing = object_isvalid(p->saved) ? p->saved : nullptr;
    p->saved = nullptr;
}

// The reads hold the object they read: a processor freed on another thread waits until they end (its free
// frees the host object first, so its record outlives the hold).
t_max_err pfft_getinfo(void *x, long *fftsize, short *fullspect)
{
    kvo_host::Held held(x);
    if (!held || !pfftobj_class || !object_isvalid(x) || ((t_object *)x)->o_class != pfftobj_class)
        return MAX_ERR_INVALID_PTR;
    t_pfft *p = ((t_pfftobj *)x)->p;
    if (fftsize)
        *fftsize = p->fftsize;
    if (fullspect)
        *fullspect = p->fullspect;
    return MAX_ERR_NONE;
}

t_dspchain *pfft_chain(t_pfft *p) { return p ? p->chain : nullptr; }
long pfft_bincount(const t_pfft *p) { return p ? p->bins : 0; }

t_max_err pfft_input(t_pfft *p, long what, void *x, long inlet)
{
    kvo_host::Held held(x);
    if (!p || what < PFFT_AMP || what > PFFT_BIN || !held || !object_isvalid(x) || inlet < 0 ||
        inlet >= ((t_pxobject *)x)->z_in)
        return MAX_ERR_GENERIC;
    p->in[what] = Tap{(t_pxobject *)x, inlet};
    return MAX_ERR_NONE;
}

t_max_err pfft_output(t_pfft *p, long what, void *x, long outlet)
{
    if (!p || what < PFFT_AMP || what > PFFT_PHASE || !object_isvalid(x))
        return MAX_ERR_GENERIC;
    p->out[what] = Tap{(t_pxobject *)x, outlet};
    return MAX_ERR_NONE;
}

namespace {

// One run of n samples. input(start, j0, j1) answers where input samples start + j0 .. start + j1 - 1 are (0
// when they can't be had); output(done, t, count) takes output samples t .. t + count - 1 (false when it
// can't). Frames come in order, so each asks for input past what earlier frames asked for, and output goes
// out in order.
template <class Input, class Output> t_max_err pfft_run(t_pfft *p, long n, Input input, Output output)
{
    const long N = p->fftsize, half = N / 2, hop = p->hop, bins = p->bins;
    const double *window = p->window.data(), *norm = p->norm.data();
    double *frame = p->frame, *ola = p->ola.data(), *done = p->done.data();
    double *amp = p->amp.data(), *phase = p->phase.data();
    // N is a power of two, so scaling by its inverse rounds exactly as dividing by it.
    const double inverse_n = 1.0 / (double)N;
    // Polar form only where something reads it: an inner inlet, or the resynthesis when the inner chain gives
    // back only the other half of the pair. With neither outlet the analysed frame goes back as it came.
    const bool amp_out = p->out[PFFT_AMP].x, phase_out = p->out[PFFT_PHASE].x;
    const bool need_amp = p->in[PFFT_AMP].x || (phase_out && !amp_out);
    const bool need_phase = p->in[PFFT_PHASE].x || (amp_out && !phase_out);
    std::fill(ola, ola + N, 0.0);
    // Samples go out a hop at a time, as soon as no later frame reaches them.
    for (long start = hop - N; start < n; start += hop) {
        const long j0 = start < 0 ? -start : 0, j1 = n - start < N ? n - start : N;
        for (long j = 0; j < j0; j++)
            frame[j] = 0.0;
        if (j1 > j0) {
            const double *in = input(start, j0, j1);
            if (!in)
                return MAX_ERR_GENERIC;
            for (long j = j0; j < j1; j++)
                frame[j] = in[j - j0] * window[j];
        }
        for (long j = j1 > j0 ? j1 : j0; j < N; j++)
            frame[j] = 0.0;
        fftw_execute(p->forward);
        if (need_amp || need_phase)
            spectrum_to_polar(p->spectrum, half, bins, need_amp ? amp : nullptr, need_phase ? phase : nullptr);
        const double *frames[3] = {amp, phase, p->index.data()};
        for (int w = 0; w < 3; w++)
            if (p->in[w].x)
                dspchain_feed(p->chain, p->in[w].x, p->in[w].index, frames[w]);
        if (dspchain_tick(p->chain))
            return MAX_ERR_GENERIC;
        if (amp_out || phase_out) {
            const double *a = amp_out ? dspchain_output(p->chain, p->out[PFFT_AMP].x, p->out[PFFT_AMP].index) : amp;
            const double *ph =
                phase_out ? dspchain_output(p->chain, p->out[PFFT_PHASE].x, p->out[PFFT_PHASE].index) : phase;
            if (!a || !ph)
                return MAX_ERR_GENERIC;
            polar_to_spectrum(a, ph, bins < half + 1 ? bins : half + 1, p->spectrum, half);
        } else {
            // Without the full spectrum the middle bin is not among the bins, and resynthesis leaves it out.
            for (long k = bins; k <= half; k++)
                p->spectrum[k][0] = p->spectrum[k][1] = 0.0;
        }
        fftw_execute(p->inverse);
        for (long j = 0; j < N; j++)
            ola[j] += frame[j] * inverse_n * window[j];
        const long first = start < 0 ? -start : 0, last = n - start < hop ? n - start : hop;
        for (long j = first; j < last; j++)
            done[j] = norm[j] > 1e-9 ? ola[j] / norm[j] : 0.0;
        if (last > first && !output(done + first, start + first, last - first))
            return MAX_ERR_GENERIC;
        std::copy(ola + hop, ola + N, ola);
        std::fill(ola + N - hop, ola + N, 0.0);
    }
    return MAX_ERR_NONE;
}

} // namespace

t_max_err pfft_stream(t_pfft *p, long n, t_pfft_read read, t_pfft_write write, void *arg)
{
    if (!p || n < 0 || (n && (!read || !write)))
        return MAX_ERR_INVALID_PTR;
    // The input read so far of the current frame: span[off + j] holds sample start + j once read. The span is
    // two frames long, so the frame moves along it and back to its start only once a frame's length.
    double *span = p->span.data();
    const long N = p->fftsize, hop = p->hop, room = (long)p->span.size();
    long next = 0, off = -hop; // the first sample not read yet; where the frame starts in the span
    auto input = [&](long start, long j0, long j1) -> const double * {
        off += hop;
        if (off + N > room) {
            std::copy(span + off, span + off + (next - start), span);
            off = 0;
        }
        if (start + j1 > next) {
            if (read(arg, span + off + (next - start), start + j1 - next))
                return nullptr;
            next = start + j1;
        }
        return span + off + j0;
    };
    auto output = [&](const double *done, long, long count) { return write(arg, done, count) == 0; };
    return pfft_run(p, n, input, output);
}

t_max_err pfft_process(t_pfft *p, const double *in, double *out, long n)
{
    if (!p || n < 0 || (n && (!in || !out)))
        return MAX_ERR_INVALID_PTR;
    // A frame's input is read before its output is written, and output never reaches input a later frame
    // reads, so in and out may be one vector.
    auto input = [&](long start, long j0, long) { return in + start + j0; };
    auto output = [&](const double *done, long t, long count) {
        std::copy(done, done + count, out + t);
        return true;
    };
    return pfft_run(p, n, input, output);
}
