/* The random helpers of the random-driven signal objects: one generator state per loaded plug-in, so every
   load of a bundle starts the same sequence and all its instances share it. */
#ifndef KVO_XRANDOM_H
#define KVO_XRANDOM_H

#include <stdint.h>

#include "kvo/types.h"

/* The next value of the generator. */
uint32_t xrandom(void);
/* A value below n without bias; n = 0 gives the raw value. */
uint32_t xrandom_mod(uint32_t n);
/* A value from lo to hi inclusive. */
uint32_t xrandom_range(uint32_t lo, uint32_t hi);
/* A value between the fractions fmin and fmax (each taken into 0..1) of the range lo to hi. */
uint32_t xrandom_scalerange(uint32_t lo, uint32_t hi, float fmin, float fmax);

/* trunc(v) as an unsigned range end, saturating instead of wrapping (NaN gives 0). */
static inline uint32_t xrandom_trunc(double v) { return v >= 4294967295.0 ? 4294967295u : v > 0 ? (uint32_t)v : 0u; }

/* Envelope follower step and the trigger test shared by the generators. */
static inline float xrandom_envelope(float e, double x) { return (float)((e + (x < 0 ? -x : x)) * 0.5); }
static inline int xrandom_triggered(float env1, double a, float env2, double b)
{
    double d1 = env1 - a, d2 = env2 - b;
    return (d1 < 0 ? -d1 : d1) > 0.001 || (d2 < 0 ? -d2 : d2) > 0.001;
}

/* The draw range (min, max) of kvo.siever~ and kvo.curvewarp~: creation atoms (min 0.5, max the larger of
   0.99 and min; an atom that is no float is left for the next field) and the "min" and "max" messages. */
void xrandom_limits_new(void *x, long ac, const t_atom *av, float *min, float *max);
void xrandom_limits_min(void *x, double v, float *min, float max);
void xrandom_limits_max(void *x, double v, float min, float *max);

#endif
