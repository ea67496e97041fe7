#include "kvo.xrandom.h"

#include "kvo/ext.h"

static uint32_t rnd;
static int init = 1;

uint32_t xrandom(void)
{
    if (init) {
        rnd = 871539;
        init = 0;
    }
    rnd = rnd * 1103515245u + 12345u;
    return rnd;
}

uint32_t xrandom_mod(uint32_t n)
{
    if (n == 0)
        return xrandom();
    // The largest multiple of n that fits in 32 bits (0 when n divides 2^32): draws at or above it would
    // favour the low remainders.
    uint32_t limit = n * ((0u - n) / n + 1u);
    uint32_t r = xrandom();
    while (limit != 0 && r >= limit)
        r = xrandom();
    return r % n;
}

uint32_t xrandom_range(uint32_t lo, uint32_t hi) { return lo + xrandom_mod(hi - lo + 1u); }

// Louder controls than 1 would give fractions past the range, and negative ones would wrap round the
// unsigned range: both are taken into 0..1 (NaN counts as 0).
static float unit_fraction(float f) { return f > 1.0f ? 1.0f : f > 0.0f ? f : 0.0f; }

uint32_t xrandom_scalerange(uint32_t lo, uint32_t hi, float fmin, float fmax)
{
    float d = (float)(hi - lo);
    float a = unit_fraction(fmin) * d, b = unit_fraction(fmax) * d;
    // d rounded to a float may lie above hi - lo; the range end never does.
    uint32_t ia = a >= (float)(hi - lo) ? hi - lo : (uint32_t)a;
    uint32_t ib = b >= (float)(hi - lo) ? hi - lo : (uint32_t)b;
    return lo + xrandom_range(ia, ib);
}

// The limits are 32-bit floats: a value is checked against them as it will be stored, or an end equal to the
// other, rounded up when stored, would count as lying beyond it.
void xrandom_limits_new(void *x, long ac, const t_atom *av, float *min, float *max)
{
    long i = 0;
    *min = 0.5f;
    if (i < ac && atom_gettype(av + i) == A_FLOAT) {
        double v = atom_getfloat(av + i++);
        if (v >= 0)
            *min = (float)v;
        else
            object_error(x, "min < 0, using %f instead", *min);
    }
    *max = *min > 0.99f ? *min : 0.99f;
    if (i < ac && atom_gettype(av + i) == A_FLOAT) {
        double v = atom_getfloat(av + i++);
        if ((float)v >= *min)
            *max = (float)v;
        else
            object_error(x, "max < min (%f), using %f instead", *min, *max);
    }
}

void xrandom_limits_min(void *x, double v, float *min, float max)
{
    if (v >= 0 && (float)v <= max)
        *min = (float)v;
    else
        object_error(x, "min not between 0 and max (%f), using %f instead", max, *min);
}

void xrandom_limits_max(void *x, double v, float min, float *max)
{
    if ((float)v >= min)
        *max = (float)v;
    else
        object_error(x, "max < min (%f), using %f instead", min, *max);
}
