/* kvo.binsynth~: steps through a table of bands, one per sample, giving each band's volume (times the
   input), phase and number; inside a spectral processor it designs a spectrum frame by frame. */
#include <string.h>

#include "kvo/ext.h"

// Fixed size of both tables, which live inside the object; bands can never exceed it.
static const long BINSYNTH_MAXBANDS = 2048;

typedef struct _binsynth {
    t_pxobject ob;
    long bands;   /* 0 .. 2048 */
    long current; /* band of the next sample */
    // One entry per band, stored as float, so values set by message lose double precision.
    float volume[BINSYNTH_MAXBANDS];
    float phase[BINSYNTH_MAXBANDS];
} t_binsynth;

static t_class *binsynth_class;

// Declared ahead because binsynth_new clears the tables before the function's body appears.
static void binsynth_clear(t_binsynth *x);

static void *binsynth_new(t_atom_long bands)
{
    t_binsynth *x = (t_binsynth *)object_alloc(binsynth_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    // The argument is clamped with an error: 5000 becomes 2048 and -3 becomes 0.
    x->bands = (long)bands;
    if (bands > BINSYNTH_MAXBANDS) {
        object_error((t_object *)x, "%ld exceeds number of frequencybands (= 2048) allowed; using 2048 instead",
                     (long)bands);
        x->bands = BINSYNTH_MAXBANDS;
    } else if (bands < 0) {
        object_error((t_object *)x, "%ld is no number of frequencybands; using 0 instead", (long)bands);
        x->bands = 0;
    }
    // Sets current to 0 and zeroes the first bands entries of both tables.
    binsynth_clear(x);
    return x;
}

// Shared by the volume and phase messages; a band outside 0..bands-1 is rejected with an error and
// leaves the table unchanged.
static void binsynth_set(t_binsynth *x, float *table, t_atom_long band, double value)
{
    if (band < 0 || band >= x->bands) {
        object_error((t_object *)x, "%ld exceeds defined number of frequencybands (%ld)", (long)band, x->bands);
        return;
    }
    table[band] = (float)value;
}

static void binsynth_volume(t_binsynth *x, t_atom_long band, double v) { binsynth_set(x, x->volume, band, v); }
static void binsynth_phase(t_binsynth *x, t_atom_long band, double v) { binsynth_set(x, x->phase, band, v); }

// Also the "clear" message, which restarts the cycle at band 0; only the first bands entries are
// zeroed, so none when bands is 0.
static void binsynth_clear(t_binsynth *x)
{
    x->current = 0;
    memset(x->volume, 0, sizeof(float) * (size_t)x->bands);
    memset(x->phase, 0, sizeof(float) * (size_t)x->bands);
}

// Posts one line per band through the error channel, highest band first, as band, volume, phase.
static void binsynth_print(t_binsynth *x)
{
    for (long b = x->bands - 1; b >= 0; b--)
        object_error((t_object *)x, "%ld %f %f", b, x->volume[b], x->phase[b]);
}

static void binsynth_assist(t_binsynth *x, void *b, long m, long a, char *s)
{
    static const char *outs[3] = {"(Signal) Volume", "(Signal) Phase",
                                  "(Signal) Ramp from 0 to number of frequencybands -1"};
    // Any m other than 1 is an outlet query; an index outside 0..2 leaves s untouched.
    if (m == 1)
        strcpy(s, "(Signal) Inlet; volume/phase messages.");
    else if (a >= 0 && a < 3)
        strcpy(s, outs[a]);
}

static void binsynth_perform64(t_binsynth *x, t_object *dsp64, double **ins, long numins, double **outs,
                               long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0];
    double *vol = outs[0], *ph = outs[1], *ramp = outs[2];
    // With no bands all three outputs are 0 and current does not move.
    if (x->bands <= 0) {
        memset(vol, 0, sizeof(double) * (size_t)n);
        memset(ph, 0, sizeof(double) * (size_t)n);
        memset(ramp, 0, sizeof(double) * (size_t)n);
        return;
    }
    // The band continues from where the last vector stopped: with 4 bands, n = 6 and current 0,
    // the ramp reads 0 1 2 3 0 1 and the next vector starts at band 2.
    long b = x->current;
    for (long i = 0; i < n; i++) {
        const double v = in[i];
        // Only the volume is scaled by the input sample; phase and ramp ignore the input.
        vol[i] = v * x->volume[b];
        ph[i] = x->phase[b];
        ramp[i] = (double)b;
        if (++b >= x->bands)
            b = 0;
    }
    // Saved so the cycle runs on unbroken across vectors.
    x->current = b;
}

static void binsynth_dsp64(t_binsynth *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                           long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, binsynth_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    // A_DEFLONG means no argument gives 0 bands, so every output stays 0 until a new object is
    // made with a count.
    t_class *c = class_new("kvo.binsynth~", (method)binsynth_new, (method)z_dsp_free, sizeof(t_binsynth), 0L,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)binsynth_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)binsynth_assist, "assist", A_CANT, 0);
    // Messages take a band number and then a value, as "volume 3 0.5".
    class_addmethod(c, (method)binsynth_volume, "volume", A_LONG, A_FLOAT, 0);
    class_addmethod(c, (method)binsynth_phase, "phase", A_LONG, A_FLOAT, 0);
    class_addmethod(c, (method)binsynth_clear, "clear", 0);
    class_addmethod(c, (method)binsynth_print, "print", 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    binsynth_class = c;
    finder_addclass("MSP", "kvo.binsynth~");
    return 0;
}
