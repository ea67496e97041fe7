/* kvo.formantsieve~: a 10th-order all-pole filter that gives a signal the formants of one of five vowels. */
#include <string.h>

#include "kvo/ext.h"

static const long FORMANTSIEVE_VOWELS = 5;

/* Vowels A, E, I, O, U: the input gain c0, then the weights of the last ten outputs. */
static const double filter_coeff[FORMANTSIEVE_VOWELS][11] = {
    {8.11044e-06, 8.943665402, -36.83889529, 92.01697887, -154.337906, 181.6233289, -151.8651235, 89.09614114,
     -35.10298511, 8.388101016, -0.923313471},
    {4.36215e-06, 8.90438318, -36.55179099, 91.05750846, -152.422234, 179.1170248, -149.6496211, 87.78352223,
     -34.60687431, 8.282228154, -0.914150747},
    {3.33819e-06, 8.893102966, -36.49532826, 90.96543286, -152.4545478, 179.4835618, -150.315433, 88.43409371,
     -34.98612086, 8.407803364, -0.932568035},
    {1.13572e-06, 8.994734087, -37.2084849, 93.22900521, -156.6929844, 184.596544, -154.3755513, 90.49663749,
     -35.58964535, 8.478996281, -0.929252233},
    {4.09431e-07, 8.997322763, -37.20218544, 93.11385476, -156.2530937, 183.7080141, -153.2631681, 89.59539726,
     -35.12454591, 8.338655623, -0.910251753},
};

// Each object keeps its own filter memory, so two objects on different vowels never share outputs.
typedef struct _formantsieve {
    t_pxobject ob;
    long bypass;    /* non-zero: the input passes and the memory stays */
    int32_t vowel;  /* row of filter_coeff */
    // Bypass leaves these values untouched, so when filtering resumes the recurrence continues
    // from the outputs held before the bypass.
    double y[10];   /* the last ten outputs, newest first */
} t_formantsieve;

static t_class *formantsieve_class;

/* A vowel outside the table would read past it: it is refused. */
static void formantsieve_setvowel(t_formantsieve *x, t_atom_long v)
{
    // A refused vowel keeps the previous row. For example, "vowel 5" leaves vowel 2 in place and
    // reports 2 as the value in use.
    if (v >= 0 && v < FORMANTSIEVE_VOWELS)
        x->vowel = (int32_t)v;
    else
        object_error((t_object *)x, "vowel %ld is outside the table (0 to 4), using %ld instead", (long)v,
                     (long)x->vowel);
}

// Because of A_DEFLONG, a box typed with no argument arrives here with vowel 0.
static void *formantsieve_new(t_atom_long vowel)
{
    t_formantsieve *x = (t_formantsieve *)object_alloc(formantsieve_class);
    if (!x)
        return nullptr;
    // One signal inlet carries the input; "bypass" and "vowel" arrive as messages on the same
    // inlet.
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    formantsieve_setvowel(x, vowel);
    return x;
}

static void formantsieve_bypass(t_formantsieve *x, t_atom_long v) { x->bypass = v; }
static void formantsieve_vowel(t_formantsieve *x, t_atom_long v) { formantsieve_setvowel(x, v); }

static void formantsieve_assist(t_formantsieve *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Outlet");
}

static void formantsieve_perform64(t_formantsieve *x, t_object *dsp64, double **ins, long numins, double **outs,
                                   long numouts, long n, long flags, void *userparam)
{
    // A disabled object returns at once and does not write its output vector.
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0];
    double *out = outs[0];
    if (x->bypass) {
        // When the host hands over the same buffer for input and output, the copy is skipped.
        if (out != in)
            memcpy(out, in, sizeof(double) * (size_t)n);
        return;
    }
    // The row is read again for each vector, so a "vowel" message takes effect from the next
    // vector on.
    const double *c = filter_coeff[x->vowel];
    double *y = x->y;
    // Each output is c0 times the input plus the weighted sum of the ten previous outputs. From
    // rest, a first input of 1 on vowel A gives 8.11044e-06.
    for (long i = 0; i < n; i++) {
        double v = c[0] * in[i];
        for (int k = 0; k < 10; k++)
            v += c[k + 1] * y[k];
        // The buffers overlap, so memmove is used. y[9], the oldest output, is dropped and y[0..8]
        // move to y[1..9] before the new output takes y[0].
        memmove(y + 1, y, sizeof(double) * 9);
        y[0] = v;
        out[i] = v;
    }
}

static void formantsieve_dsp64(t_formantsieve *x, t_object *dsp64, short *count, double samplerate,
                               long maxvectorsize, long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, formantsieve_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.formantsieve~", (method)formantsieve_new, (method)z_dsp_free,
                           sizeof(t_formantsieve), 0L, A_DEFLONG, 0);
    class_addmethod(c, (method)formantsieve_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)formantsieve_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)formantsieve_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)formantsieve_vowel, "vowel", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    formantsieve_class = c;
    finder_addclass("MSP", "kvo.formantsieve~");
    return 0;
}
