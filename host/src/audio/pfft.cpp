// The spectral processor: Hann-windowed FFT frames handed to an inner chain as amplitude, phase and bin index
// vectors, and back by inverse FFT and overlap-add.
#include <fftw3.h>

#include <cmath>

#include "audio_internal.h"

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

} // namespace

struct _pfft {
    t_pfftobj *obj;
    long fftsize, overlap, bins;
    short fullspect;
    t_dspchain *chain;
    void *saved = nullptr;
    Tap in[3], out[2];
    double *frame;
    fftw_complex *spectrum;
    fftw_plan forward, inverse;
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
    p->fullspect = fullspect ? 1 : 0;
    p->bins = fullspect ? fftsize : fftsize / 2;
    p->chain = dspchain_new(samplerate, p->bins);
    p->frame = fftw_alloc_real((size_t)fftsize);
    p->spectrum = fftw_alloc_complex((size_t)fftsize / 2 + 1);
    p->forward = fftw_plan_dft_r2c_1d((int)fftsize, p->frame, p->spectrum, FFTW_ESTIMATE);
    p->inverse = fftw_plan_dft_c2r_1d((int)fftsize, p->spectrum, p->frame, FFTW_ESTIMATE);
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

void pfft_enter(t_pfft *p)
{
    t_symbol *s = gensym("__pfft~__");
    p->saved = s->s_thing;
    s->s_thing = p->obj;
}

void pfft_leave(t_pfft *p)
{
    t_symbol *s = gensym("__pfft~__");
    s->s_thing = object_isvalid(p->saved) ? p->saved : nullptr;
    p->saved = nullptr;
}

t_max_err pfft_getinfo(void *x, long *fftsize, short *fullspect)
{
    if (!pfftobj_class || !object_isvalid(x) || ((t_object *)x)->o_class != pfftobj_class)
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
    if (!p || what < PFFT_AMP || what > PFFT_BIN || !object_isvalid(x) || inlet < 0 ||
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

t_max_err pfft_process(t_pfft *p, const double *in, double *out, long n)
{
    if (!p || n < 0 || (n && (!in || !out)))
        return MAX_ERR_INVALID_PTR;
    const long N = p->fftsize, hop = N / p->overlap, bins = p->bins;
    std::vector<double> window((size_t)N), norm((size_t)n, 0.0), acc((size_t)n, 0.0);
    for (long j = 0; j < N; j++)
        window[(size_t)j] = 0.5 - 0.5 * cos(2 * M_PI * (double)j / (double)N);
    std::vector<double> amp((size_t)bins), phase((size_t)bins), index((size_t)bins);
    for (long b = 0; b < bins; b++)
        index[(size_t)b] = (double)b;
    for (long start = hop - N; start < n; start += hop) {
        for (long j = 0; j < N; j++) {
            long t = start + j;
            p->frame[j] = (t >= 0 && t < n ? in[t] : 0.0) * window[(size_t)j];
        }
        fftw_execute(p->forward);
        for (long b = 0; b < bins; b++) {
            // Bins above the middle of a full spectrum mirror the lower half.
            long k = b <= N / 2 ? b : N - b;
            double re = p->spectrum[k][0], im = b <= N / 2 ? p->spectrum[k][1] : -p->spectrum[k][1];
            amp[(size_t)b] = sqrt(re * re + im * im);
            phase[(size_t)b] = atan2(im, re);
        }
        const double *frame[3] = {amp.data(), phase.data(), index.data()};
        for (int w = 0; w < 3; w++)
            if (p->in[w].x)
                dspchain_feed(p->chain, p->in[w].x, p->in[w].index, frame[w]);
        if (dspchain_tick(p->chain))
            return MAX_ERR_GENERIC;
        const double *a = amp.data(), *ph = phase.data();
        if (p->out[PFFT_AMP].x)
            a = dspchain_output(p->chain, p->out[PFFT_AMP].x, p->out[PFFT_AMP].index);
        if (p->out[PFFT_PHASE].x)
            ph = dspchain_output(p->chain, p->out[PFFT_PHASE].x, p->out[PFFT_PHASE].index);
        if (!a || !ph)
            return MAX_ERR_GENERIC;
        for (long k = 0; k <= N / 2; k++) {
            double m = k < bins ? a[k] : 0.0, f = k < bins ? ph[k] : 0.0;
            p->spectrum[k][0] = m * cos(f);
            p->spectrum[k][1] = m * sin(f);
        }
        fftw_execute(p->inverse);
        for (long j = 0; j < N; j++) {
            long t = start + j;
            if (t < 0 || t >= n)
                continue;
            acc[(size_t)t] += p->frame[j] / (double)N * window[(size_t)j];
            norm[(size_t)t] += window[(size_t)j] * window[(size_t)j];
        }
    }
    for (long t = 0; t < n; t++)
        out[t] = norm[(size_t)t] > 1e-9 ? acc[(size_t)t] / norm[(size_t)t] : 0.0;
    return MAX_ERR_NONE;
}
