/* kvo.specsieve~: how strongly one frequency is present in each signal vector, by a Goertzel-style
   resonator run over the vector. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"

// Measures, once per signal vector, how strongly the set frequency is present in the input. The
// perform routine runs a two-state resonator tuned to that frequency over the vector and writes
// the resulting magnitude to every output sample. dsp64 stores the sample rate the tuning needs.
// The bypass and frequency messages only change fields that are read at the next vector, and a
// non-zero bypass makes every output sample 1.
typedef struct _specsieve {
    t_pxobject ob;
    long bypass;     /* non-zero: output 1 */
    float sr;        /* set by dsp64 */
    float frequency; /* Hz */
} t_specsieve;

static t_class *specsieve_class;

static void *specsieve_new(double frequency)
{
    t_specsieve *x = (t_specsieve *)object_alloc(specsieve_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    // With no box argument the frequency is 0, since the argument is declared A_DEFFLOAT.
    x->frequency = (float)frequency;
    x->sr = (float)sys_getsr();
    return x;
}

static void specsieve_bypass(t_specsieve *x, t_atom_long v) { x->bypass = v; }
static void specsieve_frequency(t_specsieve *x, double v) { x->frequency = (float)v; }

static void specsieve_assist(t_specsieve *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Outlet");
}

static void specsieve_perform64(t_specsieve *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0];
    double *out = outs[0];
    float y = 1.0f;
    if (!x->bypass) {
        // w is the frequency in radians per sample; for example, 1000 Hz at 44100 Hz gives about
        // 0.1425, so k = 2cos(w) is about 1.980.
        const float w = 2.0f * (float)M_PI * x->frequency / x->sr;
        const float k = 2.0f * cosf(w);
        float s0 = 0, s1 = 0, s2 = 0;
        for (long i = 0; i < n; i++) {
            s0 = k * s1 - s2 + (float)in[i];
            s2 = s1;
            s1 = s0;
        }
        // After the last shift s1 equals s0; the previous state the measure needs is now in s2.
        y = fabsf((s0 - expf(-w) * s2) / (float)n);
        // A zero sample rate makes w infinite and y not a number; such results are turned into 0
        // before they reach the output.
        y = isfinite(y) ? y : 0.0f;
    }
    // One value fills the whole vector, so the output changes only at vector boundaries.
    for (long i = 0; i < n; i++)
        out[i] = y;
}

static void specsieve_dsp64(t_specsieve *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                            long flags)
{
    x->sr = (float)samplerate;
    object_method(dsp64, gensym("dsp_add64"), x, specsieve_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // z_dsp_free alone is the free routine, as the object allocates nothing of its own.
    t_class *c = class_new("kvo.specsieve~", (method)specsieve_new, (method)z_dsp_free, sizeof(t_specsieve), 0L,
                           A_DEFFLOAT, 0);
    class_addmethod(c, (method)specsieve_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)specsieve_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)specsieve_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)specsieve_frequency, "frequency", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    specsieve_class = c;
    finder_addclass("MSP", "kvo.specsieve~");
    return 0;
}
