/* kvo.heapsieve~: leaves the bins within a band around the frame's mean as they are and compresses or
   expands those outside it, by a power the frame's kurtosis and inlet 3 choose. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

typedef struct _heapsieve {
    t_pxobject ob;
    long bypass; /* non-zero: the input passes */
} t_heapsieve;

static t_class *heapsieve_class;

static void *heapsieve_new(void)
{
    t_heapsieve *x = (t_heapsieve *)object_alloc(heapsieve_class);
    if (!x)
        return nullptr;
    // Three signal inlets: inlet 1 takes the amplitudes, inlet 2 the bandwidth and inlet 3 the
    // compression/expansion curve.
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    return x;
}

static void heapsieve_bypass(t_heapsieve *x, t_atom_long v) { x->bypass = v; }

static void heapsieve_assist(t_heapsieve *x, void *b, long m, long a, char *s)
{
    static const char *ins[3] = {"(Signal) Amplitude input vector", "(Signal) Bandwidth",
                                 "(Signal) Compression/Expansion"};
    if (m == 1 && a >= 0 && a < 3)
        strcpy(s, ins[a]);
    else if (m == 2)
        strcpy(s, "(Signal) Filtered Amplitude input vector");
}

static void heapsieve_perform64(t_heapsieve *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *width = ins[1], *curve = ins[2];
    double *out = outs[0];
    if (x->bypass) {
        if (out != in)
            memcpy(out, in, sizeof(double) * (size_t)n);
        return;
    }
    t_framestats s;
    // The statistics cover the whole vector, so each signal vector is treated as one frame.
    framestats(in, n, FRAMESTATS_POPULATION | FRAMESTATS_SINGLE, &s);
    // The band's half-width is the frame's standard deviation times its skew, and inlet 2 scales
    // it per bin.
    const float base = (float)(s.sd * s.skew);
    for (long i = 0; i < n; i++) {
        const double v = in[i];
        const float bw = base * (float)width[i];
        // The exponent depends on excess kurtosis. With kurtosis 5 and curve 100, e is 0.2 and p
        // is 1.2. With e at -0.2, p is 1/1.2, about 0.833. At e = 0, p is 1 from both sides.
        const float e = (float)((s.kurt - 3) * curve[i] * 0.001);
        const double p = e >= 0 ? 1.0 + e : 1.0 / (1.0 - e);
        const double lo = s.mean - bw, hi = s.mean + bw;
        // The scale maps the frame's peak onto itself: max goes to pow(max - hi, p) + hi, then
        // times norm gives max again.
        const double norm = s.max / (pow(s.max - hi, p) + hi);
        double y = v;
        // Bins below the band are reshaped as a mirror of those above it, measured down from lo.
        if (v < lo)
            y = lo - pow(lo - v, p);
        else if (v > hi)
            y = pow(v - hi, p) + hi;
        // Where the curve is undefined (a band reaching past the peak, a silent frame) the bin passes.
        const double r = y * norm;
        // isfinite also catches a NaN from pow of a negative base with a fractional p.
        out[i] = isfinite(r) ? r : v;
    }
}

static void heapsieve_dsp64(t_heapsieve *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                            long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, heapsieve_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.heapsieve~", (method)heapsieve_new, (method)z_dsp_free, sizeof(t_heapsieve), 0L, 0);
    class_addmethod(c, (method)heapsieve_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)heapsieve_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)heapsieve_bypass, "bypass", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    heapsieve_class = c;
    finder_addclass("MSP FFT", "kvo.heapsieve~");
    return 0;
}
