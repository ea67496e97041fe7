/* kvo.bingap~: the Euclidean distance of two signals over windows (a spectral frame by default), times a
   multiplier and divided by the vector size, held until the next window is complete. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

// Measures how far apart two signals are. Squared sample differences are added up over a window,
// then mult times the square root of that sum, divided by the vector size, is stored as distance.
// That value is output on every sample until the next window completes. The window length comes
// from spectral_window at creation. dsp64 resets remaining and sum, so each start begins a fresh
// window. A non-zero bypass outputs zeros and leaves the window state as it was.
typedef struct _bingap {
    t_pxobject ob;
    long window;     /* N samples */
    long remaining;  /* samples still to come in this window */
    long bypass;     /* non-zero: output 0 */
    float distance;  /* the last result */
    float sum;       /* squared differences so far */
    float mult;
} t_bingap;

static t_class *bingap_class;
static t_symbol *ps_spfft;

static void *bingap_new(t_atom_long window, t_atom_long mult)
{
    t_bingap *x = (t_bingap *)object_alloc(bingap_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    x->window = spectral_window(x, window, ps_spfft);
    // A zero argument, which is also the default, leaves mult as allocated; the "mult" message can
    // set it later.
    if (mult)
        x->mult = (float)mult;
    return x;
}

static void bingap_bypass(t_bingap *x, t_atom_long v) { x->bypass = v; }
static void bingap_mult(t_bingap *x, double v) { x->mult = (float)v; }

static void bingap_assist(t_bingap *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, a == 0 ? "(Signal) Inlet 1" : "(Signal) Inlet 2");
    else
        strcpy(s, "(Float) Distance between both input vectors");
}

static void bingap_perform64(t_bingap *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                             long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in1 = ins[0], *in2 = ins[1];
    double *out = outs[0];
    if (x->bypass) {
        memset(out, 0, sizeof(double) * (size_t)n);
        return;
    }
    // With no positive window, distance is never recomputed, so the output holds its last value.
    if (x->window > 0) {
        // Only the first take samples of this vector are added to the sum; a window that ends
        // inside a vector does not pass the rest of that vector on to the next window.
        const long take = window_take(&x->remaining, n);
        for (long i = 0; i < take; i++) {
            const float d = (float)in1[i] - (float)in2[i];
            x->sum += d * d;
        }
        if (x->remaining == 0) {
            // The divisor is the vector size n, not the window. For example, with mult 1, n = 4,
            // window 4, the first input all 1 and the second all 0, the sum is 4, its root is 2,
            // and the result is 0.5.
            const float g = x->mult * sqrtf(x->sum) / (float)n;
            // A result that is not finite, such as one from an overflowed sum, is stored as 0.
            x->distance = isfinite(g) ? g : 0.0f;
            // Rearming here starts the next window on the next vector.
            x->remaining = x->window;
            x->sum = 0;
        }
    }
    for (long i = 0; i < n; i++)
        out[i] = x->distance;
}

/* Every start begins a new window. */
static void bingap_dsp64(t_bingap *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                         long flags)
{
    x->remaining = x->window;
    x->sum = 0;
    object_method(dsp64, gensym("dsp_add64"), x, bingap_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.bingap~", (method)bingap_new, (method)z_dsp_free, sizeof(t_bingap), 0L, A_DEFLONG,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)bingap_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)bingap_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)bingap_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)bingap_mult, "mult", A_FLOAT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    bingap_class = c;
    ps_spfft = gensym("__pfft~__");
    finder_addclass("MSP FFT", "kvo.bingap~");
    return 0;
}
