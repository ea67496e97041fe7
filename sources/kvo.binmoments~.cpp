/* kvo.binmoments~: nine statistics of each signal vector (one spectral frame), each written on every sample
   of its outlet. */
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

static const long BINMOMENTS_OUTLETS = 9;

typedef struct _binmoments {
    t_pxobject ob;
    // Set by the "bypass" message and read once per vector in perform, so a change takes effect at
    // the next vector.
    long bypass; /* non-zero: all outlets 0 */
} t_binmoments;

static t_class *binmoments_class;

// Indexed by outlet number in assist; its order must match the order of the values built in
// perform, outlet 0 being min.
static const char *binmoments_outlet_texts[BINMOMENTS_OUTLETS] = {
    "(Signal) min of input signal vector",      "(Signal) max of input signal vector",
    "(Signal) range of input signal vector",    "(Signal) mean of input signal vector",
    "(Signal) variance of input signal vector", "(Signal) standard-deviation of input signal vector",
    "(Signal) skew of input signal vector",     "(Signal) kurtosis of input signal vector",
    "(Signal) index of max of input signal vector"};

static void *binmoments_new(void)
{
    t_binmoments *x = (t_binmoments *)object_alloc(binmoments_class);
    if (!x)
        return nullptr;
    // One signal inlet; the nine signal outlets made after it are numbered in creation order,
    // which is the order perform writes them.
    z_dsp_setup(&x->ob, 1);
    for (long i = 0; i < BINMOMENTS_OUTLETS; i++)
        outlet_new(x, "signal");
    return x;
}

static void binmoments_bypass(t_binmoments *x, t_atom_long v) { x->bypass = v; }

static void binmoments_assist(t_binmoments *x, void *b, long m, long a, char *s)
{
    // Any m other than 1 is treated as an outlet query; an outlet index outside 0..8 leaves s
    // untouched.
    if (m == 1)
        strcpy(s, "(Signal) Input signal vector");
    else if (a >= 0 && a < BINMOMENTS_OUTLETS)
        strcpy(s, binmoments_outlet_texts[a]);
}

static void binmoments_perform64(t_binmoments *x, t_object *dsp64, double **ins, long numins, double **outs,
                                 long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    // Zero-initialised so that while bypass is on every outlet sends 0 for the whole vector.
    double v[BINMOMENTS_OUTLETS] = {0};
    if (!x->bypass) {
        t_framestats s;
        // The statistics cover all n samples of this vector, so each vector is taken as one frame.
        framestats(ins[0], n, FRAMESTATS_SAMPLE, &s);
        // Variance is the square of sd, so it follows whatever sd framestats computes; 3 is taken
        // off kurt, so a kurt of 3 gives 0 on the eighth outlet, and imax becomes a double sample
        // value.
        double values[BINMOMENTS_OUTLETS] = {
            s.min, s.max, s.max - s.min, s.mean, s.sd * s.sd, s.sd, s.skew, s.kurt - 3, (double)s.imax};
        memcpy(v, values, sizeof v);
    }
    // Each statistic is held constant over the whole vector, so a downstream object can read it at
    // any sample of the frame.
    for (long k = 0; k < BINMOMENTS_OUTLETS; k++)
        for (long i = 0; i < n; i++)
            outs[k][i] = v[k];
}

static void binmoments_dsp64(t_binmoments *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                             long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, binmoments_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // No creation arguments; z_dsp_free is the free method for the signal object.
    t_class *c = class_new("kvo.binmoments~", (method)binmoments_new, (method)z_dsp_free, sizeof(t_binmoments), 0L,
                           0);
    class_addmethod(c, (method)binmoments_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binmoments_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)binmoments_bypass, "bypass", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binmoments_class = c;
    finder_addclass("MSP", "kvo.binmoments~");
    return 0;
}
