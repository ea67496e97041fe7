/* kvo.rangecheck~: 1 while the signal lies within a band around a centre, else 0. */
#include <string.h>

#include "kvo/ext.h"

// Carries no state beyond the MSP header, so each output sample depends only on the three input
// samples at the same index.
typedef struct _rangecheck {
    t_pxobject ob;
} t_rangecheck;

static t_class *rangecheck_class;

static void *rangecheck_new(void)
{
    t_rangecheck *x = (t_rangecheck *)object_alloc(rangecheck_class);
    if (!x)
        return nullptr;
    // Three signal inlets, in order: the signal, the centre and the deviation.
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    return x;
}

static void rangecheck_assist(t_rangecheck *x, void *b, long m, long a, char *s)
{
    static const char *ins[3] = {"(Signal) Inlet", "(Signal) Center value", "(Signal) Deviation"};
    // m is 1 for an inlet and 2 for the outlet; an inlet index outside 0..2 leaves s untouched.
    if (m == 1 && a >= 0 && a < 3)
        strcpy(s, ins[a]);
    else if (m == 2)
        strcpy(s, "(Signal) Input is within band given by Center +/- Deviation (0/1)");
}

static void rangecheck_perform64(t_rangecheck *x, t_object *dsp64, double **ins, long numins, double **outs,
                                 long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *centre = ins[1], *dev = ins[2];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        // The comparison runs in single precision. Example: centre 2, deviation 0.5 gives the band
        // 1.5..2.5, both ends included, so 2.5 yields 1 and 2.6 yields 0. A negative deviation
        // puts c - d above c + d, which leaves the band empty. A NaN input fails both comparisons
        // and yields 0.
        const float v = (float)in[i], c = (float)centre[i], d = (float)dev[i];
        out[i] = c - d <= v && v <= c + d ? 1.0 : 0.0;
    }
}

static void rangecheck_dsp64(t_rangecheck *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                             long flags)
{
    // Nothing has to be reset when DSP starts, because no state is kept.
    object_method(dsp64, gensym("dsp_add64"), x, rangecheck_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.rangecheck~", (method)rangecheck_new, (method)z_dsp_free, sizeof(t_rangecheck), 0L,
                           0);
    class_addmethod(c, (method)rangecheck_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)rangecheck_assist, "assist", A_CANT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    rangecheck_class = c;
    finder_addclass("MSP", "kvo.rangecheck~");
    return 0;
}
