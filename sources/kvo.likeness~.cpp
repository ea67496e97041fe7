/* kvo.likeness~: the Pearson correlation of two signals over windows (a spectral frame by default), held
   until the next window is complete. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

typedef struct _likeness {
    t_pxobject ob;
    long window;    /* N samples */
    long remaining; /* samples still to come in this window */
    long bypass;    /* non-zero: output 1 */
    // Running sums over the current window of a, a², a·b, b and b². They are zeroed when a window
    // completes and at each DSP start.
    float sxy, sx, sxx, sy, syy;
    float r; /* the last coefficient */
} t_likeness;

static t_class *likeness_class;
static t_symbol *ps_spfft;

static void *likeness_new(t_atom_long window)
{
    t_likeness *x = (t_likeness *)object_alloc(likeness_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    x->window = spectral_window(x, window, ps_spfft);
    return x;
}

static void likeness_bypass(t_likeness *x, t_atom_long v) { x->bypass = v; }

static void likeness_assist(t_likeness *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, a == 0 ? "(Signal) Inlet 1" : "(Signal) Inlet 2");
    else
        strcpy(s, "(Float) Pearson's Correlation Coefficient between both inputvectors");
}

static void likeness_perform64(t_likeness *x, t_object *dsp64, double **ins, long numins, double **outs,
                               long numouts, long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *in1 = ins[0], *in2 = ins[1];
    double *out = outs[0];
    // While bypassed, the sums and `remaining` are left untouched, so summing resumes mid-window
    // once bypass is cleared.
    if (x->bypass) {
        for (long i = 0; i < n; i++)
            out[i] = 1.0;
        return;
    }
    // With a window of 0 or less nothing is summed, and the held coefficient keeps being output.
    if (x->window > 0) {
        // Only the first `take` samples of this vector are summed; the check below then decides
        // whether the window is complete.
        const long take = window_take(&x->remaining, n);
        for (long i = 0; i < take; i++) {
            const float a = (float)in1[i], b = (float)in2[i];
            x->sx += a;
            x->sxx += a * a;
            x->sxy += a * b;
            x->sy += b;
            x->syy += b * b;
        }
        if (x->remaining == 0) {
            const float N = (float)x->window;
            // Each factor is N times a variance. For example, with N = 4 and a = 1, 2, 3, 4: sx =
            // 10 and sxx = 30, so 30 − 100/4 = 5.
            const float var = (x->sxx - x->sx * x->sx / N) * (x->syy - x->sy * x->sy / N);
            // Windows without variance have no coefficient: 0.
            const float r = var > 0 ? (x->sxy - x->sx * x->sy / N) / sqrtf(var) : 0.0f;
            // Float rounding can still yield a non-finite quotient, which is held as 0 instead.
            x->r = isfinite(r) ? r : 0.0f;
            // Starts the next window with empty sums.
            x->remaining = x->window;
            x->sxy = x->sx = x->sxx = x->sy = x->syy = 0;
        }
    }
    // Every sample of the vector carries the held coefficient, whether or not a window completed
    // in it.
    for (long i = 0; i < n; i++)
        out[i] = x->r;
}

/* Every start begins a new window. */
static void likeness_dsp64(t_likeness *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                           long flags)
{
    // Without this reset, sums left over from before a stop would leak into the first window.
    x->remaining = x->window;
    x->sxy = x->sx = x->sxx = x->sy = x->syy = 0;
    object_method(dsp64, gensym("dsp_add64"), x, likeness_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.likeness~", (method)likeness_new, (method)z_dsp_free, sizeof(t_likeness), 0L,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)likeness_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)likeness_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)likeness_bypass, "bypass", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    likeness_class = c;
    ps_spfft = gensym("__pfft~__");
    finder_addclass("MSP FFT", "kvo.likeness~");
    return 0;
}
