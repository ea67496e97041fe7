/* kvo.curvewarp~: clips its input at thresholds drawn from the input's envelope and mixes the clipped curve
   with the dry signal in a balance drawn whenever either control signal changes. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.xrandom.h"

typedef struct _curvewarp {
    t_pxobject ob;
    float env_in;          /* envelope of the input */
    float env_a, env_b;    /* envelopes of the two controls */
    // Scales the clipped curve; with mix at 0 the output is the dry input alone.
    float mix;             /* share of the clipped curve, 0 until the first draw */
    float upper, lower;    /* clipping thresholds */
    float min, max;        /* the mix is drawn from min to max */
} t_curvewarp;

static t_class *curvewarp_class;

/* ----- life ----- */

static void *curvewarp_new(t_symbol *s, long ac, t_atom *av)
{
    t_curvewarp *x = (t_curvewarp *)object_alloc(curvewarp_class);
    if (!x)
        return nullptr;
    // Three signal inlets: the signal, then the two controls read in perform.
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    // The creation arguments go to xrandom_limits_new, which fills min and max.
    xrandom_limits_new(x, ac, av, &x->min, &x->max);
    return x;
}

/* ----- messages ----- */

static void curvewarp_min(t_curvewarp *x, double v) { xrandom_limits_min(x, v, &x->min, x->max); }

// Passes the current min so the new max can be checked against it.
static void curvewarp_max(t_curvewarp *x, double v) { xrandom_limits_max(x, v, x->min, &x->max); }

static void curvewarp_assist(t_curvewarp *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Reshaped Signal");
}

/* ----- signal ----- */

static void curvewarp_perform64(t_curvewarp *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *ca = ins[1], *cb = ins[2];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        // Only the magnitudes of the controls are used, so a negative control acts like its
        // positive value.
        double v = in[i], a = fabs(ca[i]), b = fabs(cb[i]);
        // The check compares the stored control envelopes with this sample's magnitudes, before
        // the envelopes are updated.
        if (xrandom_triggered(x->env_a, a, x->env_b, b)) {
            // The smaller and larger control magnitudes bound each draw below.
            float flo = (float)(a < b ? a : b), fhi = (float)(a < b ? b : a);
            // Drawn in hundredths: with min 0.2 and max 0.8 the range is 20..80, and a draw of 45
            // sets mix to 0.45.
            x->mix = xrandom_scalerange(xrandom_trunc(x->min * 100.0f), xrandom_trunc(x->max * 100.0f), flo, fhi) /
                     100.0f;
            // Each threshold is its own draw as a percentage of the input envelope at that moment,
            // so lower and upper can differ in size; lower is always at or below 0.
            x->lower = -(x->env_in * (float)xrandom_scalerange(0, 100, flo, fhi)) / 100.0f;
            x->upper = x->env_in * (float)xrandom_scalerange(0, 100, flo, fhi) / 100.0f;
        }
        // All three envelopes are updated after the draw, so a draw uses the envelope from the
        // previous sample.
        x->env_in = xrandom_envelope(x->env_in, v);
        x->env_a = xrandom_envelope(x->env_a, a);
        x->env_b = xrandom_envelope(x->env_b, b);
        // Samples above upper become 1 and below lower become -1; samples between pass unchanged.
        double s = v > x->upper ? 1.0 : v < x->lower ? -1.0 : v;
        // The term s + 2|s| - 1 maps 1 to 2, -1 to 0, 0 to -1 and 0.5 to 1; it is scaled by the
        // input envelope and mix, then added to the dry signal weighted by 1 - mix.
        out[i] = (s + 2 * fabs(s) - 1) * x->env_in * x->mix + v * (1 - x->mix);
    }
}

static void curvewarp_dsp64(t_curvewarp *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                            long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, curvewarp_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // A_GIMME hands all creation atoms to curvewarp_new.
    t_class *c = class_new("kvo.curvewarp~", (method)curvewarp_new, (method)z_dsp_free, sizeof(t_curvewarp), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)curvewarp_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)curvewarp_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)curvewarp_min, "min", A_FLOAT, 0);
    class_addmethod(c, (method)curvewarp_max, "max", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    curvewarp_class = c;
    finder_addclass("MSP", "kvo.curvewarp~");
    return 0;
}
