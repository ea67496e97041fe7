/* kvo.echofeeder~: turns each bin's amplitude, relative to the frame's maximum and shaped by the frame's
   skew, into a delay factor for kvo.binecho~, and the frame's minimum or spread into its hold threshold. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

typedef struct _echofeeder {
    t_pxobject ob;
    long bypass;      /* non-zero: both outlets 0 */
    double threshold; /* above inlet 2: the frame minimum, else the gap sd - mean */
    long invert;      /* set by a negative "delay": loud bins get short delays */
} t_echofeeder;

static t_class *echofeeder_class;

static void *echofeeder_new(void)
{
    t_echofeeder *x = (t_echofeeder *)object_alloc(echofeeder_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    return x;
}

static void echofeeder_bypass(t_echofeeder *x, t_atom_long v) { x->bypass = v; }
static void echofeeder_thresh(t_echofeeder *x, double v) { x->threshold = v; }
static void echofeeder_delay(t_echofeeder *x, double v) { x->invert = v < 0; }

static void echofeeder_assist(t_echofeeder *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, a == 0 ? "(Signal) Inlet" : "(Signal) Thresh Inlet");
    else
        strcpy(s, a == 0 ? "(Signal) for inlet3 of kvo.binecho~" : "(Signal) for inlet4 of kvo.binecho~");
}

static void echofeeder_perform64(t_echofeeder *x, t_object *dsp64, double **ins, long numins, double **outs,
                                 long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *th = ins[1];
    double *factor = outs[0], *hold = outs[1];
    if (x->bypass) {
        memset(factor, 0, sizeof(double) * (size_t)n);
        memset(hold, 0, sizeof(double) * (size_t)n);
        return;
    }
    t_framestats s;
    framestats(in, n, FRAMESTATS_SAMPLE | FRAMESTATS_SINGLE, &s);
    const float scale = s.max != 0 ? (float)(1.0 / s.max) : 0.0f;
    const double gap = s.sd - s.mean;
    for (long i = 0; i < n; i++) {
        float v = (float)in[i] * scale;
        const double h = th[i];
        if (x->invert)
            v = 1 - v;
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        // 0 to a power of 0 or below has no finite value: such bins get no delay.
        double f = exp(log((double)v) * s.skew);
        factor[i] = isfinite(f) ? f : 0.0;
        hold[i] = x->threshold > h ? s.min : gap;
    }
}

static void echofeeder_dsp64(t_echofeeder *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                             long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, echofeeder_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.echofeeder~", (method)echofeeder_new, (method)z_dsp_free, sizeof(t_echofeeder), 0L,
                           0);
    class_addmethod(c, (method)echofeeder_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)echofeeder_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)echofeeder_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)echofeeder_thresh, "thresh", A_FLOAT, 0);
    class_addmethod(c, (method)echofeeder_delay, "delay", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    echofeeder_class = c;
    finder_addclass("MSP", "kvo.echofeeder~");
    return 0;
}
