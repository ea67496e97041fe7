/* kvo.quadpan~: spreads each bin over four amplitude outlets by its phase (left-right) and amplitude
   (front-back), and rotates the four-channel picture. */
#include <math.h>
#include <string.h>

#include "kvo/ext.h"
#include "kvo.spectral.h"

typedef struct _quadpan {
    t_pxobject ob;
    double scale; /* amplitude to front-back position: 0.5 / bins; 0 without a bin count */
    long bypass;  /* non-zero: amplitude to outlet 1 and phase to outlet 5 only */
    long mode;    /* 0: outlet 1 only, 1: left-right pair, else four channels */
} t_quadpan;

static t_class *quadpan_class;
static t_symbol *ps_spfft;
static float halfOverPI;

static void *quadpan_new(t_atom_long mode, t_atom_long bins)
{
    t_quadpan *x = (t_quadpan *)object_alloc(quadpan_class);
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 3);
    for (int i = 0; i < 5; i++)
        outlet_new(x, "signal");
    x->mode = (long)mode;
    long n = bins > 0 ? (long)bins : spectral_bincount(ps_spfft);
    x->scale = n > 0 ? 0.5 / (double)n : 0.0;
    return x;
}

static void quadpan_bypass(t_quadpan *x, t_atom_long v) { x->bypass = v; }
static void quadpan_mode(t_quadpan *x, t_atom_long v) { x->mode = (long)v; }

static void quadpan_assist(t_quadpan *x, void *b, long m, long a, char *s)
{
    static const char *ins[3] = {"(Signal) Amplitude In", "(Signal) Phase In", "(Signal) Rotation In"};
    static const char *outs[5] = {"(Signal) Amplitude Out 1", "(Signal) Amplitude Out 2", "(Signal) Amplitude Out 3",
                                  "(Signal) Amplitude Out 4", "(Signal) Phase Out"};
    if (m == 1 && a >= 0 && a < 3)
        strcpy(s, ins[a]);
    else if (m == 2 && a >= 0 && a < 5)
        strcpy(s, outs[a]);
}

static double quadpan_unit(double v) { return v > 1 ? 1 : v > 0 ? v : 0; }

/* Moves the four channels 4r positions on, cross-fading with equal power between neighbours. */
static void quadpan_rota64(double o[4], double r)
{
    r = isfinite(r) ? r - floor(r) : 0.0; // whole turns change nothing; negative ones turn back
    const double q = 4 * r;
    const long k = (long)q;
    const double f = q - (double)k, c = sqrt(1 - f), s = sqrt(f);
    double turned[4];
    for (long j = 0; j < 4; j++)
        turned[(k + j) % 4] = o[j] * c + o[(j + 3) % 4] * s;
    memcpy(o, turned, sizeof turned);
}

static void quadpan_perform64(t_quadpan *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                              long n, long flags, void *userparam)
{
    if (x->ob.z_disabled)
        return;
    const double *amp = ins[0], *phase = ins[1], *rot = ins[2];
    for (long i = 0; i < n; i++) {
        const double a = amp[i], ph = phase[i], r = rot[i];
        double o[4] = {0, 0, 0, 0};
        if (x->bypass)
            o[0] = a;
        else {
            // Phases beyond -pi..pi and amplitudes beyond the bin count would leave the square.
            const double lr = quadpan_unit(ph * halfOverPI + 0.5), fb = quadpan_unit(a * x->scale + 0.5);
            if (x->mode == 0)
                o[0] = a;
            else if (x->mode == 1) {
                o[0] = a * sqrt(lr);
                o[1] = a * sqrt(1 - lr);
            } else {
                o[0] = a * sqrt(lr) * sqrt(fb);
                o[1] = a * sqrt(1 - lr) * sqrt(fb);
                o[2] = a * sqrt(1 - lr) * sqrt(1 - fb);
                o[3] = a * sqrt(lr) * sqrt(1 - fb);
            }
            quadpan_rota64(o, r);
        }
        for (int k = 0; k < 4; k++)
            outs[k][i] = o[k];
        outs[4][i] = ph;
    }
}

static void quadpan_dsp64(t_quadpan *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                          long flags)
{
    object_method(dsp64, gensym("dsp_add64"), x, quadpan_perform64, 0, NULL);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.quadpan~", (method)quadpan_new, (method)z_dsp_free, sizeof(t_quadpan), 0L, A_DEFLONG,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)quadpan_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)quadpan_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)quadpan_bypass, "bypass", A_LONG, 0);
    class_addmethod(c, (method)quadpan_mode, "mode", A_LONG, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    quadpan_class = c;
    ps_spfft = gensym("__pfft~__");
    halfOverPI = 0.15915494f;
    finder_addclass("MSP FFT", "kvo.quadpan~");
    return 0;
}
