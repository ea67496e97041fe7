/* kvo.binflip~: mirrors a spectral frame around its strongest bin and rotates it by a fraction of the frame. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"

// Mirrors a spectral frame held as an amplitude vector and a phase vector: the perform routine
// finds the bin with the largest amplitude, then writes each input bin to a reversed position that
// is offset by that bin and by a rotation. The rotation comes from the shift field, a fraction of
// the vector length, set at creation or by the "shift" message. A non-zero bypass copies both
// inputs through unchanged. Nothing is carried from one vector to the next.
typedef struct _binflip {
    t_pxobject ob;
    long bypass; /* non-zero: amplitude and phase pass */
    float shift; /* rotation as a fraction of the frame */
} t_binflip;

static t_class *binflip_class;

static void *binflip_new(double shift)
{
    t_binflip *x = (t_binflip *)object_alloc(binflip_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    // Outputs are written out of input order.
    x->ob.z_misc |= Z_NO_INPLACE;
    x->shift = (float)shift;
    return x;
}

static void binflip_bypass(t_binflip *x, t_atom_long v) { x->bypass = v; }
static void binflip_shift(t_binflip *x, double v) { x->shift = (float)v; }

static void binflip_assist(t_binflip *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, a == 0 ? "(Signal) amplitude signal vector" : "(Signal) phase signal vector");
    else
        strcpy(s, a == 0 ? "(Signal) reversed amplitude signal vector" : "(Signal) reversed phase signal vector");
}

static void reverse_perform64(t_binflip *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                              long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *a = ins[0], *ph = ins[1];
    double *oa = outs[0], *oph = outs[1];
    if (x->bypass) {
        memcpy(oa, a, sizeof(double) * (size_t)n);
        memcpy(oph, ph, sizeof(double) * (size_t)n);
        return;
    }
    const long half = n / 2;
    // Whole turns are taken off, so any shift stays within the frame.
    const float turns = truncf(x->shift * (float)n);
    const long S = isfinite(turns) ? (long)fmodf(turns, (float)n) : 0;
    long p = 0;
    double peak = 0;
    // The peak starts at 0, so when no amplitude is positive p stays 0, and on ties the first bin
    // wins because the test is strict.
    for (long i = 0; i < n; i++)
        if (a[i] > peak) {
            peak = a[i];
            p = i;
        }
    for (long i = 0; i < n; i++) {
        // For even n this is (S - i - p) modulo n, so the order is reversed and then moved down by
        // p. With n = 8, p = 0 and S = 0, bin 0 stays at 0, bin 1 goes to 7 and bin 2 goes to 6;
        // with p = 2, bin 2 goes to 4.
        long j = (half - i + n + S + half - p) % n;
        // A negative S can leave the sum below zero, and % then gives a value in (-n, 0), so
        // adding n once is enough.
        if (j < 0)
            j += n;
        oa[j] = a[i];
        oph[j] = ph[i];
    }
}

static void binflip_dsp64(t_binflip *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                          long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, reverse_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.binflip~", (method)binflip_new, (method)z_dsp_free, sizeof(t_binflip), 0L, A_DEFFLOAT,
                           0);
    class_addmethod(c, (method)binflip_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binflip_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)binflip_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)binflip_shift, "shift", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binflip_class = c;
    finder_addclass("MSP FFT", "kvo.binflip~");
    return 0;
}
