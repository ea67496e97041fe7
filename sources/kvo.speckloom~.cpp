/* kvo.speckloom~: records its input into a ring buffer while it is loud enough and plays random looped
   grains from it; changes of the two control signals draw new grain lengths, rates and starts. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.xrandom.h"

/* Buffers longer than this many samples are not attempted (about 100 minutes at 44.1 kHz). */
static const t_atom_long SPECKLOOM_MAXSAMPLES = 1L << 28;

typedef struct _speckloom {
    t_pxobject ob;
    float *buffer;       /* buffsize samples, zeroed at creation; 0 when allocation failed */
    float env_in;        /* envelope of the input */
    float env_a, env_b;  /* envelopes of the two controls */
    float rate;          /* grain playback rate, 0.5 to 4 */
    float threshold;     /* the input is recorded while its envelope is above this */
    float sr;
    t_atom_long write;   /* next sample written */
    t_atom_long start;   /* grain start, position and length, in samples */
    t_atom_long position;
    t_atom_long length;
    t_atom_long mingrain; /* grain limits and buffer size, in samples */
    t_atom_long maxgrain;
    t_atom_long buffsize;
} t_speckloom;

static t_class *speckloom_class;

/* Both conversions stay within 2^62, so huge values can't overflow a sample count. */
static t_atom_long speckloom_clamped(double v)
{
    const double limit = 4611686018427387904.0;
    return (t_atom_long)(v > limit ? limit : v < -limit ? -limit : v);
}

static t_atom_long speckloom_tosamples(t_speckloom *x, t_atom_long ms)
{
    return speckloom_clamped((double)ms * x->sr / 1000.0);
}

static t_atom_long speckloom_tomsec(t_speckloom *x, t_atom_long samples)
{
    return speckloom_clamped((double)samples * 1000.0 / x->sr);
}

/* ----- life ----- */

/* Creation atoms fill the fields in order; an atom of the wrong type is left for the next field. */
static void *speckloom_new(t_symbol *s, long ac, t_atom *av)
{
    t_speckloom *x = (t_speckloom *)object_alloc(speckloom_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 3);
    outlet_new(x, "signal");
    x->sr = (float)sys_getsr();
    x->rate = 1.0f;
    x->threshold = 0.1f;

    long i = 0;
    t_atom_long buffms = 500;
    if (i < ac && atom_gettype(av + i) == A_LONG) {
        t_atom_long v = atom_getlong(av + i++);
        if (v >= 1)
            buffms = v;
        else
            object_error((t_object *)x, "buffsize should be > 0, using %ld instead", (long)buffms);
    }
    x->buffsize = speckloom_tosamples(x, buffms);
    if (x->buffsize < 1)
        x->buffsize = 1;

    /* Refused values leave the defaults in force, and the texts say which. */
    t_atom_long minms = buffms < 20 ? buffms : 20;
    if (i < ac && atom_gettype(av + i) == A_LONG) {
        t_atom_long v = atom_getlong(av + i++);
        if (v > 0 && speckloom_tosamples(x, v) < x->buffsize)
            minms = v;
        else
            object_error((t_object *)x, "with the current buffsize, mingrain should be between 1 and %ld, using %ld instead",
                         (long)buffms, (long)minms);
    }
    x->mingrain = speckloom_tosamples(x, minms);

    t_atom_long maxms = buffms < 80 ? buffms : 80;
    if (maxms < minms)
        maxms = minms;
    if (i < ac && atom_gettype(av + i) == A_LONG) {
        t_atom_long v = atom_getlong(av + i++);
        t_atom_long vs = speckloom_tosamples(x, v);
        if (vs > x->mingrain && vs <= x->buffsize)
            maxms = v;
        else
            object_error((t_object *)x,
                         "with the current buffsize and mingrain, maxgrain should be between %ld and %ld, using %ld instead",
                         (long)(minms + 1), (long)buffms, (long)maxms);
    }
    x->maxgrain = speckloom_tosamples(x, maxms);

    if (i < ac && atom_gettype(av + i) == A_FLOAT) {
        double v = atom_getfloat(av + i++);
        if (v >= 0)
            x->threshold = (float)v;
        else
            object_error((t_object *)x, "thresh should be >= 0., using %f instead", x->threshold);
    }

    if (x->mingrain < 1)
        x->mingrain = 1;
    if (x->maxgrain < x->mingrain)
        x->maxgrain = x->mingrain;
    x->length = x->maxgrain;
    if (x->buffsize <= SPECKLOOM_MAXSAMPLES)
        x->buffer = (float *)sysmem_newptrclear((long)sizeof(float) * (long)x->buffsize);
    if (!x->buffer)
        object_error((t_object *)x, "error allocating internal buffer, disabling");
    return x;
}

static void speckloom_free(t_speckloom *x)
{
    z_dsp_free(&x->ob);
    sysmem_freeptr(x->buffer);
}

/* ----- messages ----- */

static void speckloom_threshold(t_speckloom *x, double v)
{
    if (v >= 0)
        x->threshold = (float)v;
    else
        object_error((t_object *)x, "thresh should be >= 0., using %f instead", x->threshold);
}

static void speckloom_mingrain(t_speckloom *x, t_atom_long ms)
{
    t_atom_long v = speckloom_tosamples(x, ms);
    if (ms > 0 && v >= 1 && v <= x->maxgrain)
        x->mingrain = v;
    else
        object_error((t_object *)x, "with the current maxgrain, mingrain should be between %ld and %ld, using %ld instead",
                     1L, (long)speckloom_tomsec(x, x->maxgrain), (long)speckloom_tomsec(x, x->mingrain));
}

static void speckloom_maxgrain(t_speckloom *x, t_atom_long ms)
{
    t_atom_long v = speckloom_tosamples(x, ms);
    if (ms <= speckloom_tomsec(x, x->buffsize) && v > x->mingrain && v <= x->buffsize)
        x->maxgrain = v;
    else
        object_error((t_object *)x,
                     "with the current buffsize and mingrain, maxgrain should be between %ld and %ld, using %ld instead",
                     (long)(speckloom_tomsec(x, x->mingrain) + 1), (long)speckloom_tomsec(x, x->buffsize),
                     (long)speckloom_tomsec(x, x->maxgrain));
}

static void speckloom_assist(t_speckloom *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "(Signal) Inlet" : "(Signal) Granular Synthesis out");
}

/* ----- signal ----- */

/* A new grain: quiet controls give long grains, loud ones fast grains from later in the buffer. */
static void speckloom_draw(t_speckloom *x, double a, double b)
{
    float lo = (float)(a < b ? a : b), hi = (float)(a < b ? b : a);
    float qlo = (float)(1 - (a > b ? a : b)), qhi = (float)(1 - (a > b ? b : a));
    x->length = xrandom_scalerange((uint32_t)x->mingrain, (uint32_t)x->maxgrain, qlo, qhi);
    if (x->length < 1)
        x->length = 1;
    x->rate = (float)(xrandom_scalerange(400, 3200, lo, hi) * 0.00125);
    x->start = xrandom_scalerange(0, (uint32_t)x->buffsize, lo, hi) % x->buffsize;
    t_atom_long end = x->start + x->length, w = x->write;
    bool reaches = end >= x->buffsize ? (w < x->start && w <= end - x->buffsize) : (x->start < w && w <= end);
    if (reaches)
        x->start = (w + 1) % x->buffsize;
    x->position = 0;
}

static void speckloom_perform64(t_speckloom *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *ca = ins[1], *cb = ins[2];
    double *out = outs[0];
    if (!x->buffer) {
        memset(out, 0, sizeof(double) * (size_t)n);
        return;
    }
    for (long i = 0; i < n; i++) {
        double v = in[i], a = fabs(ca[i]), b = fabs(cb[i]);
        x->env_in = xrandom_envelope(x->env_in, v);
        x->env_a = xrandom_envelope(x->env_a, a);
        x->env_b = xrandom_envelope(x->env_b, b);
        if (x->env_in > x->threshold) {
            x->buffer[x->write] = (float)v;
            x->write = (x->write + 1) % x->buffsize;
        }
        if (xrandom_triggered(x->env_a, a, x->env_b, b))
            speckloom_draw(x, a, b);
        float step = (float)x->position * x->rate;
        out[i] = x->buffer[(x->start + (t_atom_long)step % x->length) % x->buffsize];
        x->position++;
        step = (float)x->position * x->rate;
        if (step >= (float)x->length)
            x->position = (t_atom_long)(step - (float)x->length);
    }
}

/* The grain limits are sent again so that they are checked at the new rate; milliseconds are rounded so that
   repeated starts don't shorten them. */
static void speckloom_dsp64(t_speckloom *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                            long flags)
{
    x->sr = (float)samplerate;
    speckloom_mingrain(x, (t_atom_long)llround((double)x->mingrain * 1000.0 / x->sr));
    speckloom_maxgrain(x, (t_atom_long)llround((double)x->maxgrain * 1000.0 / x->sr));
    object_method(dsp64, gensym("dsp_add64"), x, speckloom_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.speckloom~", (method)speckloom_new, (method)speckloom_free, sizeof(t_speckloom), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)speckloom_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)speckloom_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)speckloom_threshold, "threshold", A_FLOAT, 0);
    class_addmethod(c, (method)speckloom_mingrain, "mingrain", A_LONG, 0);
    class_addmethod(c, (method)speckloom_maxgrain, "maxgrain", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    speckloom_class = c;
    finder_addclass("MSP", "kvo.speckloom~");
    return 0;
}
