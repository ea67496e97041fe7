/* kvo.slidefeeder~: a shift per bin for kvo.binslide~, from the bin's distance to the frame's peak, its
   amplitude below the peak weighted by the frame's kurtosis, and a constant. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

typedef struct _slidefeeder {
    t_pxobject ob;
    long bypass; /* non-zero: output 0 */
    float comp;  /* weight of the distance to the peak bin */
    float wet;   /* weight of kurtosis x (peak - amplitude); the message gives percent */
    float shift; /* added to every bin */
} t_slidefeeder;

static t_class *slidefeeder_class;

static void *slidefeeder_new(void)
{
    t_slidefeeder *x = (t_slidefeeder *)object_alloc(slidefeeder_class);
    if (!x)
        return nullptr;
    // Two signal inlets: the amplitudes, and the per-bin value that is measured against the peak's
    // index.
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    return x;
}

static void slidefeeder_bypass(t_slidefeeder *x, t_atom_long v) { x->bypass = v; }
static void slidefeeder_comp(t_slidefeeder *x, double v) { x->comp = (float)v; }
// The message gives percent, so 50 becomes 0.5.
static void slidefeeder_wet(t_slidefeeder *x, double v) { x->wet = (float)(v * 0.01); }
static void slidefeeder_shift(t_slidefeeder *x, double v) { x->shift = (float)v; }

static void slidefeeder_assist(t_slidefeeder *x, void *b, long m, long a, char *s)
{
    // Any inlet other than the first gets the second label.
    if (m == 1)
        strcpy(s, a == 0 ? "(Signal) FFT Amplitude" : "(Signal) FFT Frame Number");
    else
        strcpy(s, "(Signal) for inlet 3 of kvo.binslide~");
}

static void slidefeeder_perform64(t_slidefeeder *x, t_object *dsp64, double **ins, long numins, double **outs,
                                  long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in = ins[0], *bin = ins[1];
    double *out = outs[0];
    // Bypass writes zeros across the whole vector and skips the statistics.
    if (x->bypass) {
        memset(out, 0, sizeof(double) * (size_t)n);
        return;
    }
    t_framestats s;
    // Statistics are taken over the whole vector, so each signal vector counts as one frame.
    framestats(in, n, FRAMESTATS_SAMPLE | FRAMESTATS_SINGLE, &s);
    // Subtracting 3 makes the amplitude term vanish for a frame whose kurtosis is exactly 3, and
    // reverses its sign for flatter frames.
    const double kurtosis = s.kurt - 3;
    // Example: wet 0.5, kurtosis 5 (giving 2), peak 0.8 and amplitude 0.3 give 2 × 0.5 × 0.5 =
    // 0.5. Second-inlet value 10, peak index 12 and comp 0.1 add -0.2, and shift 1 brings the
    // total to 1.3.
    for (long i = 0; i < n; i++)
        out[i] = kurtosis * x->wet * (s.max - (float)in[i]) + (bin[i] - (double)s.imax) * x->comp + x->shift;
}

static void slidefeeder_dsp64(t_slidefeeder *x, t_object *dsp64, short *count, double samplerate,
                              long maxvectorsize, long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, slidefeeder_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.slidefeeder~", (method)slidefeeder_new, (method)z_dsp_free, sizeof(t_slidefeeder),
                           0L, 0);
    class_addmethod(c, (method)slidefeeder_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)slidefeeder_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)slidefeeder_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)slidefeeder_comp, "comp", A_FLOAT, 0);
    class_addmethod(c, (method)slidefeeder_wet, "wet", A_FLOAT, 0);
    class_addmethod(c, (method)slidefeeder_shift, "shift", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    slidefeeder_class = c;
    finder_addclass("MSP", "kvo.slidefeeder~");
    return 0;
}
