/* kvo.binslide~: moves each bin of a spectral frame by its own shift; bins that receive nothing are 0. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"

typedef struct _binslide {
    t_pxobject ob;
    long bypass; /* non-zero: amplitude and phase pass */
} t_binslide;

static t_class *binslide_class;

static void *binslide_new(void)
{
    t_binslide *x = (t_binslide *)object_alloc(binslide_class);
    if (!x)
        return nullptr;
    // Three signal inlets, read in perform as amplitude, phase and shift; two signal outlets
    // follow for amplitude and phase.
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    // Outputs are written out of input order.
    x->ob.z_misc |= Z_NO_INPLACE;
    return x;
}

static void binslide_bypass(t_binslide *x, t_atom_long v) { x->bypass = v; }

static void binslide_assist(t_binslide *x, void *b, long m, long a, char *s)
{
    static const char *ins[3] = {"(Signal) Amplitude Inlet", "(Signal) Phase Inlet", "(Signal) Shift Inlet"};
    static const char *outs[2] = {"(Signal) shifted amplitude input signal vector",
                                  "(Signal) shifted phase input signal vector"};
    if (m == 1 && a >= 0 && a < 3)
        strcpy(s, ins[a]);
    else if (m == 2 && a >= 0 && a < 2)
        strcpy(s, outs[a]);
}

static void binslide_perform64(t_binslide *x, t_object *dsp64, double **ins, long numins, double **outs,
                               long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *a = ins[0], *ph = ins[1], *shift = ins[2];
    double *oa = outs[0], *oph = outs[1];
    // Bypass copies both inputs through unshifted and skips the shift signal.
    if (x->bypass) {
        memcpy(oa, a, sizeof(double) * (size_t)n);
        memcpy(oph, ph, sizeof(double) * (size_t)n);
        return;
    }
    // Outputs are cleared first so bins that no source lands on stay 0; when two sources land on
    // the same bin, the one with the higher index i wins.
    memset(oa, 0, sizeof(double) * (size_t)n);
    memset(oph, 0, sizeof(double) * (size_t)n);
    for (long i = 0; i < n; i++) {
        // Whole turns round the frame are taken off first, so any shift lands on a bin.
        const double s = isfinite(shift[i]) ? fmod(trunc(shift[i]), (double)n) : 0.0;
        // Worked case with n = 8: a shift of -3 at i = 1 gives (-3 + 1) % 8 = -2, which becomes 6;
        // a shift of 10 at i = 7 gives fmod 2, then 9 % 8 = 1. A NaN or infinite shift counts as 0
        // and leaves the bin in place.
        long j = ((long)s + i) % n;
        if (j < 0)
            j += n;
        // Amplitude and phase of a bin always move together, to the same target.
        oa[j] = a[i];
        oph[j] = ph[i];
    }
}

static void binslide_dsp64(t_binslide *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                           long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, binslide_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // No creation arguments; the object keeps no state beyond bypass.
    t_class *c = class_new("kvo.binslide~", (method)binslide_new, (method)z_dsp_free, sizeof(t_binslide), 0L, 0);
    class_addmethod(c, (method)binslide_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binslide_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)binslide_bypass, "bypass", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binslide_class = c;
    finder_addclass("MSP FFT", "kvo.binslide~");
    return 0;
}
