/* The alert sound repeated with pauses, then the owner's work: what the dialog objects do before their dialog.
   The sequence runs on the host's clock, one sound per pause, so a long count is a long sequence of sounds
   that the clock plays out, never a main thread held for the whole of it. */
#ifndef KVO_BEEPS_H
#define KVO_BEEPS_H

#include "kvo/ext.h"

typedef struct _beeps {
    void *owner;
    void (*done)(void *owner); /* after the last pause (at once for no sounds), on the main thread */
    t_qelem *step;             /* the owner's: plays the next sound, or ends the sequence */
    t_clock *pause;            /* the owner's: the pause after a sound */
    t_atom_long left;          /* sounds still to play */
    t_atom_long again_count;   /* sounds of the sequence asked for while one ran */
    char running;
    char again;
} t_beeps;

/* Pause between two alert sounds, in ticks. */
enum { BEEPS_PAUSE_TICKS = 8 };

/* The step and the pause are the owner object's own queue element and clock, so the host runs them with the
   owner held, a free of the owner on another thread waits for them, and they are skipped once it is gone. Both
   call `task`, the owner's method that passes its t_beeps to beeps_task. */
void beeps_init(t_beeps *b, t_object *owner, method task, void (*done)(void *owner));
void beeps_free(t_beeps *b);
void beeps_task(t_beeps *b);
/* Main thread: plays count sounds, each followed by the pause, then calls done. Asked while a sequence runs,
   the new one follows it (once, however often it was asked). */
void beeps_run(t_beeps *b, t_atom_long count);

#endif
