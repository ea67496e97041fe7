/* The audio layer: signal objects, their routines and the spectral processor. The first part is what signal
   objects call; the second ("host control") is for the runner and the tests only. */
#ifndef KVO_AUDIO_H
#define KVO_AUDIO_H

#include "kvo/object.h"

KVO_C_BEGIN

/* ---------- signal objects ---------- */

/* Flags an object may set in z_misc. */
enum {
    Z_NO_INPLACE = 1 /* the object needs output vectors apart from its input vectors */
};

/* First member of every signal object's record; the host fills it in z_dsp_setup. */
typedef struct _pxobject {
    t_object z_ob;
    long z_in;       /* signal inlets */
    long z_disabled; /* set by the host while the object's chain is off: the routine must return at once */
    short z_misc;    /* Z_NO_INPLACE */
} t_pxobject;

/* n signal inlets: the leftmost is the object itself, the others deliver their messages to the object's
   methods with proxy_getinlet telling which. Signal outlets are made with outlet_new(x, "signal"). */
void z_dsp_setup(t_pxobject *x, long nsignals);
/* Takes the object out of every signal chain; call it first in the destructor. */
void z_dsp_free(t_pxobject *x);
/* Marks a class as a signal class. */
void class_dspinit(t_class *c);
/* The sample rate, known before any "dsp64". */
double sys_getsr(void);
long sys_getblksize(void);

/* A signal routine: n sample frames of 64-bit samples. outs[k] is the k-th signal outlet from the left. */
typedef void (*t_perfroutine64)(t_object *x, t_object *dsp64, double **ins, long numins, double **outs,
                                long numouts, long sampleframes, long flags, void *userparam);
/* "dsp64" (x, dsp64, short *count, double samplerate, long maxvectorsize, long flags): count holds the
   connections of each signal inlet, then of each signal outlet. The object installs its routine by sending
   "dsp_add64" (x, routine, flags, userparam) to the dsp64 object, or with this call: */
void dsp_add64(t_object *dsp64, t_object *x, t_perfroutine64 f, long flags, void *userparam);

/* The symbol "__pfft~__" is bound to the enclosing spectral processor while its inner objects are made.
   Answers its FFT size and full-spectrum flag; MAX_ERR_INVALID_PTR when p is no spectral processor. */
t_max_err pfft_getinfo(void *p, long *fftsize, short *fullspect);

/* ---------- host control: signal chains ---------- */

/* Sample rate and vector size of chains made after this call, and what sys_getsr answers (44100, 64). */
void host_audio_setup(double samplerate, long vectorsize);

typedef struct _dspchain t_dspchain;
/* 0 for either takes the host's setting. */
t_dspchain *dspchain_new(double samplerate, long vectorsize);
void dspchain_free(t_dspchain *c);
double dspchain_samplerate(const t_dspchain *c);
long dspchain_vectorsize(const t_dspchain *c);
/* Members and their signal connections (ordinary host connections from a signal outlet to a signal inlet).
   A change compiles the chain again before its next vector. */
t_max_err dspchain_add(t_dspchain *c, void *x);
t_max_err dspchain_connect(t_dspchain *c, void *src, long outlet, void *dst, long inlet);
t_max_err dspchain_disconnect(t_dspchain *c, void *src, long outlet, void *dst, long inlet);
/* With in-place on (the default) an object's output k may share the vector of its input k, unless it asked
   for separate vectors. */
void dspchain_setinplace(t_dspchain *c, long inplace);
/* Compiles: orders the members, calls every "dsp64". Answers MAX_ERR_GENERIC for a cycle. */
t_max_err dspchain_start(t_dspchain *c);
/* A vector fed into a signal inlet, added to what its connections bring; copied, it stays until fed again
   (0 stops feeding). */
t_max_err dspchain_feed(t_dspchain *c, void *x, long inlet, const double *v);
/* Runs one vector (compiling first when a change is pending). */
t_max_err dspchain_tick(t_dspchain *c);
/* The last vector of a signal outlet, or 0. Valid until the next tick. */
const double *dspchain_output(t_dspchain *c, void *x, long outlet);
/* Calls of "dsp64" since the chain was made (all members). */
long dspchain_compiles(const t_dspchain *c);
void dsp_setdisabled(void *x, long disabled);

/* ---------- host control: the spectral processor ---------- */

typedef struct _pfft t_pfft;
/* fftsize a power of two from 4; overlap 1 to fftsize; the inner chain runs one vector of the bin count
   (fftsize, or fftsize / 2 without the full-spectrum flag) per frame. */
t_pfft *pfft_new(long fftsize, long overlap, long fullspect, double samplerate);
void pfft_free(t_pfft *p);
/* Binds "__pfft~__" to the processor while its inner objects are made; leave restores the binding. */
void pfft_enter(t_pfft *p);
void pfft_leave(t_pfft *p);
t_dspchain *pfft_chain(t_pfft *p);
long pfft_bincount(const t_pfft *p);
enum { PFFT_AMP = 0, PFFT_PHASE = 1, PFFT_BIN = 2 };
/* Frame data into an inner inlet (amplitude, phase or bin index), and the outlets the resynthesis takes its
   amplitude and phase from (without them the analysed frame is resynthesised unchanged). */
t_max_err pfft_input(t_pfft *p, long what, void *x, long inlet);
t_max_err pfft_output(t_pfft *p, long what, void *x, long outlet);
/* Hann-windowed FFT frames of `in`, the inner chain on each, inverse FFT and overlap-add into `out` (n
   samples each, aligned with the input; they may be the same vector). */
t_max_err pfft_process(t_pfft *p, const double *in, double *out, long n);
/* The same over n samples that come and go a hop at a time, so memory stays that of one frame however long
   the run: `read` fills buf with the next count input samples, `write` takes the next count output samples,
   both in order. A callback answering non-zero stops the run with MAX_ERR_GENERIC. */
typedef long (*t_pfft_read)(void *arg, double *buf, long count);
typedef long (*t_pfft_write)(void *arg, const double *buf, long count);
t_max_err pfft_stream(t_pfft *p, long n, t_pfft_read read, t_pfft_write write, void *arg);

/* ---------- host control: audio files ---------- */

/* Reads a sound file mixed to one channel; *samples is a sysmem block the caller frees. A file of more frames
   than the limit is refused with a console error; one that ends before the frames its header claims gives the
   frames it holds, with a console error that says so. */
t_max_err audiofile_read(const char *path, double **samples, long *frames, double *samplerate);
/* Sets the most frames a read keeps (2^28 at start; 0 or less restores that) and answers the one before, so
   that tests reach it with short files. */
long audiofile_setlimit(long samples);
/* Writes one channel as a 32-bit float WAV file. */
t_max_err audiofile_write(const char *path, const double *samples, long frames, double samplerate);
/* The same written a block at a time: create (0 when the file can't be made, with a console error), append
   in order, close (answers whether every block was written). The file takes its name at a good close; discard
   ends a writer without one, and a file of that name stays as it was. */
typedef struct _audiofile_writer t_audiofile_writer;
t_audiofile_writer *audiofile_create(const char *path, double samplerate);
t_max_err audiofile_append(t_audiofile_writer *w, const double *samples, long frames);
t_max_err audiofile_close(t_audiofile_writer *w);
void audiofile_discard(t_audiofile_writer *w);

KVO_C_END

#endif
