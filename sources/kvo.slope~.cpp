/* kvo.slope~: limits how far the signal may move per sample. */
#include <string.h>

#include "kvo/ext.h"

typedef struct _slope {
    t_pxobject ob;
    double step; /* the largest change per sample */
    double last; /* the last output */
} t_slope;

static t_class *slope_class;

/* A negative step would push the output away from the input without end: it is refused. */
static void slope_float(t_slope *x, double v)
{
    // A step of 0 freezes the output at its last value. A NaN fails the test and is reported like
    // a negative step.
    if (v >= 0)
        x->step = v;
    else
        object_error((t_object *)x, "step should be >= 0, using %f instead", x->step);
}

// Integers take the same check as floats.
static void slope_int(t_slope *x, t_atom_long v) { slope_float(x, (double)v); }

static void *slope_new(double step)
{
    t_slope *x = (t_slope *)object_alloc(slope_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    // The creation argument goes through the same check, so a negative argument is reported and
    // the step is left unset by it.
    slope_float(x, step);
    return x;
}

static void slope_assist(t_slope *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) The modified Signal");
}

static void slope_perform64(t_slope *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                            long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0];
    double *out = outs[0];
    // The position is kept in a local while the loop runs and is written back at the end, so the
    // next vector continues from this one's last output.
    double l = x->last;
    const double s = x->step;
    for (long i = 0; i < n; i++) {
        const double v = in[i];
        // Example: step 0.1, last output 0 and a constant input of 1 give 0.1, 0.2, … and reach 1
        // on the tenth sample. An input only 0.05 away is reached at once.
        if (v > l)
            l = v - l > s ? l + s : v;
        else if (v < l)
            l = l - v > s ? l - s : v;
        else
            l = v;
        // An input equal to the last output, or a NaN that fails both comparisons, is copied
        // straight through.
        out[i] = l;
    }
    x->last = l;
}

static void slope_dsp64(t_slope *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize, long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, slope_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // The step comes from an optional float creation argument.
    t_class *c = class_new("kvo.slope~", (method)slope_new, (method)z_dsp_free, sizeof(t_slope), 0L, A_DEFFLOAT, 0);
    class_addmethod(c, (method)slope_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)slope_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)slope_int, "int", A_LONG, 0);
    class_addmethod(c, (method)slope_float, "float", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    slope_class = c;
    finder_addclass("MSP", "kvo.slope~");
    return 0;
}
