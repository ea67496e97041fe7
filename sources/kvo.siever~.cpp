/* kvo.siever~: a second-order recursive filter whose four coefficients are drawn anew, from a range the
   controls' loudness chooses, whenever either control signal changes. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.xrandom.h"

// The coefficients, the envelopes and the filter memory all persist across vectors, so the filter
// runs on without a break from one vector to the next.
typedef struct _siever {
    t_pxobject ob;
    float env_a, env_b;      /* envelopes of the two controls */
    float c0, c1, c2, c3;    /* feed-forward c0, c1 and feedback c2, c3 */
    float x1, x2, y1, y2;    /* the last two inputs and outputs */
    float min, max;          /* coefficients are drawn from min to max */
} t_siever;

static t_class *siever_class;

/* ----- life ----- */

static void *siever_new(t_symbol *s, long ac, t_atom *av)
{
    t_siever *x = (t_siever *)object_alloc(siever_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    // The limits come from the creation arguments through xrandom_limits_new before any signal is
    // processed.
    xrandom_limits_new(x, ac, av, &x->min, &x->max);
    return x;
}

/* ----- messages ----- */

static void siever_min(t_siever *x, double v) { xrandom_limits_min(x, v, &x->min, x->max); }

static void siever_max(t_siever *x, double v) { xrandom_limits_max(x, v, x->min, &x->max); }

static void siever_assist(t_siever *x, void *b, long m, long a, char *s)
{
    // Every inlet gets the same label, and any other request gets the outlet label.
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Filtered Signal");
}

/* ----- signal ----- */

static void siever_perform64(t_siever *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                             long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *ca = ins[1], *cb = ins[2];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        // Only the magnitude of each control counts, because both are rectified with fabs.
        double v = in[i], a = fabs(ca[i]), b = fabs(cb[i]);
        // The test compares the new magnitudes with the envelopes from the previous sample, since
        // those are updated only afterwards.
        if (xrandom_triggered(x->env_a, a, x->env_b, b)) {
            // The limits are handled in hundredths: they are multiplied by 100 before
            // xrandom_trunc, and each drawn value is multiplied by 0.01 to bring it back.
            uint32_t lo = xrandom_trunc(x->min * 100.0f), hi = xrandom_trunc(x->max * 100.0f);
            // The two magnitudes are ordered so that flo is the smaller one, whichever inlet it
            // came from.
            float flo = (float)(a < b ? a : b), fhi = (float)(a < b ? b : a);
            x->c0 = xrandom_scalerange(lo, hi, flo, fhi) * 0.01f;
            x->c1 = xrandom_scalerange(lo, hi, flo, fhi) * 0.01f;
            x->c2 = xrandom_scalerange(lo, hi, flo, fhi) * 0.01f;
            x->c3 = xrandom_scalerange(lo, hi, flo, fhi) * 0.01f;
        }
        // Updating after the test makes the next sample compare against this one.
        x->env_a = xrandom_envelope(x->env_a, a);
        x->env_b = xrandom_envelope(x->env_b, b);
        // Computes y[n] = x[n] + c0 x[n-1] + c1 x[n-2] - c2 y[n-1] - c3 y[n-2]. The current input
        // always passes with gain 1.
        double y = v + x->c0 * x->x1 + x->c1 * x->x2 - x->c2 * x->y1 - x->c3 * x->y2;
        // The clamp comes before y is stored in y1, so the feedback path never holds more than 1
        // in magnitude. For example, a computed 1.4 is both output and remembered as 1.
        y = y > 1 ? 1 : y < -1 ? -1 : y;
        // Each history is shifted oldest first; writing x1 or y1 first would overwrite the value
        // about to move into x2 or y2.
        x->x2 = x->x1;
        x->x1 = (float)v;
        x->y2 = x->y1;
        x->y1 = (float)y;
        out[i] = y;
    }
}

static void siever_dsp64(t_siever *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize, long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, siever_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // With A_GIMME, the whole argument list goes unparsed to xrandom_limits_new.
    t_class *c = class_new("kvo.siever~", (method)siever_new, (method)z_dsp_free, sizeof(t_siever), 0L, A_GIMME, 0);
    class_addmethod(c, (method)siever_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)siever_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)siever_min, "min", A_FLOAT, 0);
    class_addmethod(c, (method)siever_max, "max", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    siever_class = c;
    finder_addclass("MSP", "kvo.siever~");
    return 0;
}
