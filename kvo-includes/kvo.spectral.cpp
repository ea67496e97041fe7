/*
 * Serves the spectral signal objects. A comparison window is the argument or the enclosing
 * processor's bin count, and it is counted off vector by vector. A frame's extremes and moments
 * take two passes: the mean from the first pass feeds the deviations of the second.
 */
#include "kvo.spectral.h"

#include <math.h>

#include "kvo/ext.h"

long spectral_bincount(t_symbol *ps_spfft)
{
    long fftsize = 0;
    short full = 0;
    void *pfft;
    {
        kvo_critical region; // the host changes and clears the binding there
        pfft = ps_spfft->s_thing;
    }
    if (pfft_getinfo(pfft, &fftsize, &full) != MAX_ERR_NONE)
        return 0;
    // An fftsize of 512 gives 256 bins, or all 512 when the full flag is set.
    return full ? fftsize : fftsize / 2;
}

long spectral_window(void *x, t_atom_long window, t_symbol *ps_spfft)
{
    // A window of 0 means none was given, so the bin count stands in. A negative argument fails
    // the n > 0 test and posts.
    long n = window ? (long)window : spectral_bincount(ps_spfft);
    if (n > 0)
        return n;
    object_error(x, "no window length: give one as the argument or make the object inside a spectral processor; "
                    "the output stays 0");
    return 0;
}

static double finite_or_zero(long double v) { return isfinite((double)v) ? (double)v : 0.0; }

void framestats(const double *x, long n, int form, t_framestats *s)
{
    const int single = form & FRAMESTATS_SINGLE, population = form & FRAMESTATS_POPULATION;
    long double sum = 0;
    double max = 0, min = 100;
    long imax = 0;
    for (long i = 0; i < n; i++) {
        // FRAMESTATS_SINGLE rounds each sample to float here and again in the second pass, so both
        // passes see the same 32-bit values.
        double v = single ? (double)(float)x[i] : x[i];
        sum += v;
        if (v > max) {
            max = v;
            imax = i;
        }
        if (v < min)
            min = v;
    }
    const long double mean_div = population ? n : n - 1, sd_div = population ? n - 1 : n - 2;
    double mean = mean_div != 0 ? finite_or_zero(sum / mean_div) : 0.0;
    long double m2 = 0, m3 = 0, m4 = 0;
    for (long i = 0; i < n; i++) {
        double d = single ? (double)(float)((float)x[i] - mean) : x[i] - mean;
        long double d2 = (long double)d * d;
        m2 += d2;
        m3 += d2 * d;
        m4 += d2 * d2;
    }
    double sd = sd_div > 0 ? finite_or_zero(sqrtl(m2 / sd_div)) : 0.0;
    long double sd3 = (long double)sd * sd * sd, sd4 = sd3 * sd;
    s->min = min;
    s->max = max;
    s->imax = imax;
    s->mean = mean;
    s->sd = sd;
    s->skew = sd3 * mean_div != 0 ? finite_or_zero(m3 / (sd3 * mean_div)) : 0.0;
    s->kurt = sd4 * mean_div != 0 ? finite_or_zero(m4 / (sd4 * mean_div)) : 0.0;
}

long window_take(long *remaining, long n)
{
    // Takes min(remaining, n), floored at 0. With remaining 100 and n 64: 64 is taken, leaving 36;
    // then 36 is taken, leaving 0; after that each call takes 0.
    long take = *remaining < n ? *remaining : n;
    if (take < 0)
        take = 0;
    *remaining -= take;
    return take;
}
