/* kvo.driftdc~: a constant level that jumps to a random value after a random hold time; loud inputs give
   short holds. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.xrandom.h"

typedef struct _driftdc {
    t_pxobject ob;
    float env_a, env_b;     /* envelopes of the two inputs */
    float level;            /* the level held */
    float sr;
    float minvol, maxvol;   /* levels are drawn from minvol to maxvol; values are checked as stored, in float */
    uint32_t counter;       /* samples since the last draw */
    uint32_t hold;          /* samples until the next draw; 0 at start, so the first sample draws */
    uint32_t mindur, maxdur; /* hold range in milliseconds */
} t_driftdc;

static t_class *driftdc_class;

/* A duration in milliseconds as the unsigned field holds it, saturating. */
static uint32_t driftdc_ms(t_atom_long v) { return v > 4294967295LL ? 4294967295u : v > 0 ? (uint32_t)v : 0u; }

/* ----- life ----- */

/* Creation atoms fill the fields in order; an atom of the wrong type is left for the next field. */
static void *driftdc_new(t_symbol *s, long ac, t_atom *av)
{
    t_driftdc *x = (t_driftdc *)object_alloc(driftdc_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    x->sr = (float)sys_getsr();
    long i = 0;
    x->mindur = 80;
    if (i < ac && atom_gettype(av + i) == A_LONG) {
        t_atom_long v = atom_getlong(av + i++);
        if (v >= 1)
            x->mindur = driftdc_ms(v);
        else
            object_error((t_object *)x, "mindur < 0, using %ld instead", (long)x->mindur);
    }
    x->maxdur = x->mindur > 1000 ? x->mindur : 1000;
    if (i < ac && atom_gettype(av + i) == A_LONG) {
        t_atom_long v = atom_getlong(av + i++);
        if (v >= (t_atom_long)x->mindur)
            x->maxdur = driftdc_ms(v);
        else
            object_error((t_object *)x, "maxdur < mindur (%ld), using %ld instead", (long)x->mindur, (long)x->maxdur);
    }
    x->minvol = 0.3f;
    if (i < ac && atom_gettype(av + i) == A_FLOAT) {
        double v = atom_getfloat(av + i++);
        if (v >= 0)
            x->minvol = (float)v;
        else
            object_error((t_object *)x, "minvol < 0, using %f instead", x->minvol);
    }
    x->maxvol = x->minvol > 0.99f ? x->minvol : 0.99f;
    if (i < ac && atom_gettype(av + i) == A_FLOAT) {
        double v = atom_getfloat(av + i++);
        if ((float)v >= x->minvol)
            x->maxvol = (float)v;
        else
            object_error((t_object *)x, "maxvol < minvol (%f), using %f instead", x->minvol, x->maxvol);
    }
    return x;
}

/* ----- messages ----- */

static void driftdc_mindur(t_driftdc *x, t_atom_long v)
{
    if (v > 0 && v <= (t_atom_long)x->maxdur)
        x->mindur = driftdc_ms(v);
    else
        object_error((t_object *)x, "mindur not between 0 and maxdur (%ld), using %ld instead", (long)x->maxdur,
                     (long)x->mindur);
}

static void driftdc_maxdur(t_driftdc *x, t_atom_long v)
{
    if (v >= (t_atom_long)x->mindur)
        x->maxdur = driftdc_ms(v);
    else
        object_error((t_object *)x, "maxdur < mindur (%ld), using %ld instead", (long)x->mindur, (long)x->maxdur);
}

static void driftdc_minvol(t_driftdc *x, double v)
{
    if (v >= 0 && (float)v <= x->maxvol)
        x->minvol = (float)v;
    else
        object_error((t_object *)x, "minvol not between 0 and maxvol, using %f instead", x->minvol);
}

static void driftdc_maxvol(t_driftdc *x, double v)
{
    if ((float)v >= x->minvol)
        x->maxvol = (float)v;
    else
        object_error((t_object *)x, "maxvol < minvol (%f), using %f instead", x->minvol, x->maxvol);
}

static void driftdc_assist(t_driftdc *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Random DC Signal");
}

/* ----- signal ----- */

static void driftdc_perform64(t_driftdc *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                              long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *ia = ins[0], *ib = ins[1];
    double *out = outs[0];
    for (long i = 0; i < n; i++) {
        x->env_a = xrandom_envelope(x->env_a, ia[i]);
        x->env_b = xrandom_envelope(x->env_b, ib[i]);
        float a = 1 - x->env_a, b = 1 - x->env_b;
        x->counter++;
        if (x->counter >= x->hold) {
            x->hold = xrandom_scalerange(xrandom_trunc(x->sr * x->mindur * 0.001),
                                         xrandom_trunc(x->sr * x->maxdur * 0.001), a < b ? a : b, a < b ? b : a);
            /* a division, not a product with the float 0.01 (itself a little above 1/100): the level is then
               the float nearest the percentage over 100 */
            x->level = (float)xrandom_range(xrandom_trunc(x->minvol * 100.0f), xrandom_trunc(x->maxvol * 100.0f)) /
                       100.0f;
            x->counter = 0;
        }
        out[i] = x->level;
    }
}

static void driftdc_dsp64(t_driftdc *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                          long flags)
{
    x->sr = (float)samplerate;
    object_method(dsp64, gensym("dsp_add64"), x, driftdc_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.driftdc~", (method)driftdc_new, (method)z_dsp_free, sizeof(t_driftdc), 0L, A_GIMME,
                           0);
    class_addmethod(c, (method)driftdc_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)driftdc_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)driftdc_mindur, "mindur", A_LONG, 0);
    class_addmethod(c, (method)driftdc_maxdur, "maxdur", A_LONG, 0);
    class_addmethod(c, (method)driftdc_minvol, "minvol", A_FLOAT, 0);
    class_addmethod(c, (method)driftdc_maxvol, "maxvol", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    driftdc_class = c;
    finder_addclass("MSP", "kvo.driftdc~");
    return 0;
}
