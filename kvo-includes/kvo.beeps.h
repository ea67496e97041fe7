/* The alert sound repeated with pauses, then the owner's work: what the dialog objects do before their dialog.
   The sequence runs on the host's clock, one sound per pause, so a long count is a long sequence of sounds
   that the clock plays out, never a main thread held for the whole of it. */
#ifndef KVO_BEEPS_H
#define KVO_BEEPS_H

#include "kvo/ext.h"

typedef struct _beeps {
    void *owner;
    void (*done)(void *owner); /* after the last pause (at once for no sounds), on the main thread */
    t_qelem *step;             /* plays the next sound, or ends the sequence */
    t_clock *pause;            /* the pause after a sound */
    t_atom_long left;          /* sounds still to play */
    t_atom_long again_count;   /* sounds of the sequence asked for while one ran */
    char running;
    char again;
} t_beeps;

/* Pause between two alert sounds, in ticks. */
enum { BEEPS_PAUSE_TICKS = 8 };

void beeps_init(t_beeps *b, void *owner, void (*done)(void *owner));
void beeps_free(t_beeps *b);
/* Main thread: plays count sounds, each followed by the pause, then calls done. Asked while a sequence runs,
   the new one follows it (once, however often it was asked). */
void beeps_run(t_beeps *b, t_atom_long count);

#endif
