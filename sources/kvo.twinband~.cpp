/* kvo.twinband~: replaces samples above a threshold by one value and those below it by another; "=" keeps
   the input on that side. */
#include <string.h>

#include "kvo/ext.h"

// Per-instance settings, written only by twinband_set and read by twinband_perform64 on every
// sample.
typedef struct _twinband {
    t_pxobject ob;
    float threshold;
    float above, below;      /* replacement values */
    int32_t use_above;       /* 1: replace samples above the threshold; 0: keep them */
    // 1 replaces samples below the threshold with below; 0 passes them through.
    int32_t use_below;
} t_twinband;

static t_class *twinband_class;
// Interned once in main, so twinband_set can compare symbols by pointer.
static t_symbol *ps_equal;

/* Threshold, then the above and below settings, as far as atoms are given. */
static void twinband_set(t_twinband *x, t_symbol *s, long ac, t_atom *av)
{
    // A symbol in first place leaves the threshold unchanged.
    if (ac > 0 && (atom_gettype(av) == A_FLOAT || atom_gettype(av) == A_LONG))
        x->threshold = (float)atom_getfloat(av);
    float *value[2] = {&x->above, &x->below};
    int32_t *flag[2] = {&x->use_above, &x->use_below};
    // Atom k+1 drives above when k is 0 and below when k is 1; missing atoms leave their side as
    // it was. For example, "set 0.5 = -1" keeps samples above 0.5 and replaces those below it with
    // -1.
    for (long k = 0; k < 2 && k + 1 < ac; k++) {
        const t_atom *a = av + k + 1;
        if (atom_gettype(a) == A_SYM && atom_getsym(a) == ps_equal) {
            *flag[k] = 0;
            continue;
        }
        *flag[k] = 1;
        if (atom_gettype(a) == A_FLOAT || atom_gettype(a) == A_LONG)
            *value[k] = (float)atom_getfloat(a);
    }
}

static void *twinband_new(t_symbol *s, long ac, t_atom *av)
{
    t_twinband *x = (t_twinband *)object_alloc(twinband_class);
    if (!x)
        return nullptr;
    // One signal inlet.
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    twinband_set(x, s, ac, av);
    return x;
}

static void twinband_assist(t_twinband *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Reshaped Signal");
}

static void twinband_perform64(t_twinband *x, t_object *dsp64, double **ins, long numins, double **outs,
                               long numouts, long n, long flags, void *userparam)
{
    // Returning without writing leaves the output vector holding whatever it already had.
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        const double v = in[i];
        // The comparison runs in float precision against the float threshold. A sample that rounds
        // to exactly the threshold passes through unchanged, as the double v.
        const float f = (float)v;
        out[i] = f > x->threshold ? (x->use_above ? x->above : v) : f < x->threshold ? (x->use_below ? x->below : v) : v;
    }
}

static void twinband_dsp64(t_twinband *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                           long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, twinband_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.twinband~", (method)twinband_new, (method)z_dsp_free, sizeof(t_twinband), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)twinband_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)twinband_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)twinband_set, "set", A_GIMME, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    twinband_class = c;
    ps_equal = gensym("=");
    finder_addclass("MSP", "kvo.twinband~");
    return 0;
}
