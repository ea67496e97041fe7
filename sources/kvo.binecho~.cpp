/* kvo.binecho~: delays each bin of a spectral frame by a whole or fractional number of frames, holds quiet
   bins and feeds the delayed amplitude back. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

/* Rings longer than this many samples are not attempted. */
static const long BINECHO_MAXSAMPLES = 1L << 28;

typedef struct _binecho {
    t_pxobject ob;
    long bins;     /* N: samples per frame */
    long delay;    /* samples, scaled per bin by inlet 3 */
    long length;   /* L: ring length, whole vectors after dsp64 */
    long write;    /* w: the slot of the current bin */
    long bypass;   /* non-zero: amplitude and phase pass */
    float *amp;    /* amplitude ring, L entries; 0 when there is none */
    float *phase;  /* phase ring, L entries */
    float feedback; /* stored by "fb"; the routine uses inlet 5 */
} t_binecho;

static t_class *binecho_class;
static t_symbol *ps_spfft;

static void binecho_rings_free(t_binecho *x)
{
    sysmem_freeptr(x->amp);
    sysmem_freeptr(x->phase);
    x->amp = x->phase = nullptr;
}

static void *binecho_new(t_atom_long length, t_atom_long delay, t_atom_long bins)
{
    t_binecho *x = (t_binecho *)object_alloc(binecho_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 5);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    x->length = (long)length;
    x->delay = (long)delay;
    x->bins = bins ? (long)bins : spectral_bincount(ps_spfft);
    if (x->bins <= 0)
        object_error((t_object *)x, "no bin count: give it as the third argument or make the object inside a "
                                    "spectral processor; passing the input through");
    return x;
}

static void binecho_free(t_binecho *x)
{
    z_dsp_free(&x->ob);
    binecho_rings_free(x);
}

static void binecho_delay(t_binecho *x, t_atom_long v) { x->delay = (long)v; }
static void binecho_bypass(t_binecho *x, t_atom_long v) { x->bypass = v; }
static void binecho_fb(t_binecho *x, double v) { x->feedback = (float)v; }

static void binecho_clear(t_binecho *x)
{
    if (x->amp) {
        memset(x->amp, 0, sizeof(float) * (size_t)x->length);
        memset(x->phase, 0, sizeof(float) * (size_t)x->length);
    }
}

static void binecho_assist(t_binecho *x, void *b, long m, long a, char *s)
{
    static const char *ins[5] = {"(Signal) Amplitude inlet", "(Signal) Phase inlet", "(Signal) Delay inlet",
                                 "(Signal) Hold thresh inlet", "(Signal) Feedback inlet"};
    if (m == 1 && a >= 0 && a < 5)
        strcpy(s, ins[a]);
    else if (m == 2)
        strcpy(s, "(Signal) delayed input signal vector");
}

/* An index into the ring, whatever the sign of v. */
static long binecho_slot(long v, long length) { return ((v % length) + length) % length; }

static void binecho_perform64(t_binecho *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                              long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *a = ins[0], *ph = ins[1], *factor = ins[2], *hold = ins[3], *fb = ins[4];
    double *oa = outs[0], *oph = outs[1];
    const long N = x->bins, L = x->length;
    if (x->bypass || !x->amp || N <= 0) {
        if (oa != a)
            memcpy(oa, a, sizeof(double) * (size_t)n);
        if (oph != ph)
            memcpy(oph, ph, sizeof(double) * (size_t)n);
        return;
    }
    float *A = x->amp, *P = x->phase;
    long w = x->write;
    for (long i = 0; i < n; i++) {
        const double amp = a[i], phase = ph[i], h = hold[i];
        // Delays beyond the ring would read what is not there yet; negative ones have no past to read.
        double d = x->delay * factor[i];
        d = d > 0 ? (d < (double)L ? d : (double)L) : 0.0;
        // Feedback above 1 would grow without bound.
        double g = fb[i];
        g = g > 1 ? 1 : g < -1 ? -1 : isfinite(g) ? g : 0;
        if (d == 0) {
            oa[i] = amp;
            oph[i] = phase;
            if (amp >= h) {
                A[w] = (float)amp;
                P[w] = (float)phase;
            }
        } else {
            const long k = (long)(d / (double)N);
            const long r0 = binecho_slot(w - k * N, L);
            double da = A[r0], dp = P[r0];
            if (d != (double)(k * N)) {
                const long r1 = binecho_slot(r0 - N, L);
                const double t = (d - (double)(k * N)) / ((double)N * (double)(k + 1));
                da += (A[r1] - A[r0]) * t;
                dp += (P[r1] - P[r0]) * t;
            }
            if (amp >= h) {
                A[w] = (float)(amp + g * da);
                P[w] = (float)phase;
            }
            oa[i] = da;
            oph[i] = dp;
        }
        w = (w + 1) % L;
    }
    x->write = w;
}

/* Every start empties the delay: the rings are made again, whole vectors long. */
static void binecho_dsp64(t_binecho *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                          long flags)
{
    binecho_rings_free(x);
    x->length = maxvectorsize > 0 ? (x->length / maxvectorsize) * maxvectorsize : 0;
    x->write = 0;
    if (x->length <= 0)
        object_error((t_object *)x, "buffer length shorter than one vector (%ld): passing the input through",
                     maxvectorsize);
    else if (x->length > BINECHO_MAXSAMPLES)
        object_error((t_object *)x, "buffer length %ld too long: passing the input through", x->length);
    else {
        x->amp = (float *)sysmem_newptrclear((long)sizeof(float) * x->length);
        x->phase = (float *)sysmem_newptrclear((long)sizeof(float) * x->length);
        if (!x->amp || !x->phase) {
            binecho_rings_free(x);
            object_error((t_object *)x, "error allocating delay buffers: passing the input through");
        }
    }
    object_method(dsp64, gensym("dsp_add64"), x, binecho_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.binecho~", (method)binecho_new, (method)binecho_free, sizeof(t_binecho), 0L, A_LONG,
                           A_LONG, A_DEFLONG, 0);
    class_addmethod(c, (method)binecho_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binecho_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)binecho_delay, "delay", A_LONG, 0);
    class_addmethod(c, (method)binecho_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)binecho_fb, "fb", A_FLOAT, 0);
    class_addmethod(c, (method)binecho_clear, "clear", 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binecho_class = c;
    ps_spfft = gensym("__pfft~__");
    finder_addclass("MSP FFT", "kvo.binecho~");
    return 0;
}
