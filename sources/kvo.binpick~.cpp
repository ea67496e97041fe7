/* kvo.binpick~: samples and holds the value of one selected bin of each spectral frame. */
#include <string.h>

#include "kvo/ext.h"

typedef struct _binpick {
    t_pxobject ob;
    // Set by int and float messages; compared in double against the bin-index signal each sample.
    t_atom_long band; /* the bin whose value is held */
    // Keeps the last picked value across vectors, so the output holds until the selected bin comes
    // round again.
    double held;
} t_binpick;

static t_class *binpick_class;

static void *binpick_new(t_atom_long band)
{
    t_binpick *x = (t_binpick *)object_alloc(binpick_class);
    if (!x)
        return nullptr;
    // Three signal inlets; perform reads the signal from the first and the bin index from the
    // second.
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    x->band = band;
    return x;
}

/* On any inlet. */
static void binpick_int(t_binpick *x, t_atom_long v) { x->band = v; }

// Bands are truncated toward zero, so 3.7 picks bin 3 and -2.5 gives -2.
static void binpick_float(t_binpick *x, double v)
{
    // Truncated; bands beyond the long range can never match a bin.
    const double limit = 9.2e18;
    // The clamp keeps the cast inside the range of t_atom_long, and NaN fails v == v and becomes
    // -1.
    x->band = v > limit ? (t_atom_long)limit : v < -limit ? (t_atom_long)-limit : v == v ? (t_atom_long)v : -1;
}

static void binpick_assist(t_binpick *x, void *b, long m, long a, char *s)
{
    static const char *ins[3] = {"(Signal) Inlet", "(Signal) Window Outlet from fft~",
                                 "(Int/Float/Signal) The frequency-band to select"};
    if (m == 1 && a >= 0 && a < 3)
        strcpy(s, ins[a]);
    else if (m == 2)
        strcpy(s, "(Signal) Value of selected frequency-band");
}

static void binpick_perform64(t_binpick *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                              long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *bin = ins[1];
    double *out = outs[0];
    // A bin matches only when its index equals band exactly: band 5 matches an index sample of
    // 5.0, never 5.5.
    const double band = (double)x->band;
    for (long i = 0; i < n; i++) {
        // With several matches in one vector the last one wins; with none, held keeps its older
        // value.
        if (bin[i] == band)
            x->held = in[i];
        out[i] = x->held;
    }
}

static void binpick_dsp64(t_binpick *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                          long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, binpick_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // A_DEFLONG makes a missing argument select bin 0.
    t_class *c = class_new("kvo.binpick~", (method)binpick_new, (method)z_dsp_free, sizeof(t_binpick), 0L, A_DEFLONG,
                           0);
    class_addmethod(c, (method)binpick_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binpick_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)binpick_int, "int", A_LONG, 0);
    class_addmethod(c, (method)binpick_float, "float", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binpick_class = c;
    finder_addclass("MSP", "kvo.binpick~");
    return 0;
}
