/* What the spectral signal objects share: the bin count of the enclosing spectral processor, the statistics
   of one frame, and the window counting of the comparison objects. */
#ifndef KVO_SPECTRAL_H
#define KVO_SPECTRAL_H

#include "kvo/types.h"

/* The FFT size of the spectral processor bound to ps_spfft ("__pfft~__"), or half of it without the
   full-spectrum flag; 0 outside one. */
long spectral_bincount(t_symbol *ps_spfft);

/* The window of a comparison object: the argument, or the bin count when it is 0; without either an error at
   x says so and the window is 0 (no window ever completes). */
long spectral_window(void *x, t_atom_long window, t_symbol *ps_spfft);

/* Frame statistics. The maximum starts at 0 (the first of equal maxima wins, imax 0 when nothing is above
   0), the minimum at 100. Any statistic whose divisor is 0 or that comes out undefined is 0. */
typedef struct _framestats {
    double min, max;
    long imax;
    double mean, sd, skew, kurt; /* kurt without the 3 subtracted */
} t_framestats;

enum {
    FRAMESTATS_SAMPLE = 0,     /* mean / (n - 1), sd from m2 / (n - 2), moments / (n - 1) */
    FRAMESTATS_POPULATION = 1, /* mean / n, sd from m2 / (n - 1), moments / n */
    FRAMESTATS_SINGLE = 2      /* samples read and deviations rounded as 32-bit floats */
};
void framestats(const double *x, long n, int form, t_framestats *s);

/* A window of `length` samples consumed across vectors: answers how many of the vector's n samples belong
   to the current window and counts them off *remaining. */
long window_take(long *remaining, long n);

#endif
