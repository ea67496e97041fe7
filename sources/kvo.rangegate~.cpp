/* kvo.rangegate~: scales the samples outside a band around a centre: below it multiplied, above it divided by
   the scale. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"

// Holds no state, so each sample is gated on its own.
typedef struct _rangegate {
    t_pxobject ob;
} t_rangegate;

static t_class *rangegate_class;

static void *rangegate_new(void)
{
    t_rangegate *x = (t_rangegate *)object_alloc(rangegate_class);
    if (!x)
        return nullptr;
    // Four signal inlets: the signal, the centre, the deviation and the scale.
    z_dsp_setup(&x->ob, 4);
    outlet_new(x, "signal");
    return x;
}

static void rangegate_assist(t_rangegate *x, void *b, long m, long a, char *s)
{
    static const char *ins[4] = {"(Signal) Inlet", "(Signal) Center value", "(Signal) Deviation",
                                 "(Signal) Scaling factor for rejected values"};
    if (m == 1 && a >= 0 && a < 4)
        strcpy(s, ins[a]);
    else if (m == 2)
        strcpy(s, "(Signal) Filtered input");
}

static void rangegate_perform64(t_rangegate *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *centre = ins[1], *dev = ins[2], *scale = ins[3];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        // All four values are narrowed to float, so the gating and the result are computed in
        // single precision.
        const float v = (float)in[i], c = (float)centre[i], d = (float)dev[i], f = (float)scale[i];
        // Samples inside the band, both bounds included, pass unchanged. Example: centre 0,
        // deviation 1, scale 0.5 maps -2 to -1 and 2 to 4, and leaves 0.5 as it is. The two
        // directions act oppositely, so a scale below 1 shrinks low samples and enlarges high
        // ones.
        float y = v;
        // A NaN input fails both tests and reaches the final check as NaN, which writes 0. An
        // infinite input above the band stays infinite after the division and also writes 0.
        if (v < c - d)
            y = v * f;
        else if (v > c + d)
            y = v / f;
        // A scale of 0 (or one small enough to overflow) leaves nothing of a rejected sample.
        out[i] = isfinite(y) ? y : 0.0;
    }
}

static void rangegate_dsp64(t_rangegate *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                            long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, rangegate_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // No creation arguments are taken.
    t_class *c = class_new("kvo.rangegate~", (method)rangegate_new, (method)z_dsp_free, sizeof(t_rangegate), 0L, 0);
    class_addmethod(c, (method)rangegate_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)rangegate_assist, "assist", A_CANT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    rangegate_class = c;
    finder_addclass("MSP", "kvo.rangegate~");
    return 0;
}
