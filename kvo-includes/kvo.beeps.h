/* The alert sound repeated with pauses, then the owner's work: what the dialog objects do before their dialog.
   The sequence runs on the host's clock, one sound per pause, so a long count is a long sequence of sounds
   that the clock plays out, never a main thread held for the whole of it. The dialog objects' records share
   their beginning, t_beepdialog: the count, the text, the queue element a bang sets and the sounds, with the
   messages that set them. */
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

/* The beginning of a dialog object's record: a bang sets the queue element, whose task on the main thread plays
   `beep` sounds and then calls `show` with the text. The count and the text are set by messages and attributes,
   maybe on the scheduler thread, and read by the tasks on the main thread: both inside the critical region. */
typedef struct _beepdialog {
    t_object ob;
    t_qelem *qelem;    /* starts the sounds */
    t_beeps beeps;     /* the sounds, then the dialog */
    t_atom_long beep;  /* alert sounds before the dialog */
    t_symbol *message; /* the dialog's text */
    void (*show)(struct _beepdialog *x, t_symbol *message); /* the owner's dialog */
} t_beepdialog;

/* Takes the text, then the count, from the object's arguments (each only where it stands; else "" and 0). */
void beepdialog_init(t_beepdialog *x, long ac, t_atom *av, void (*show)(t_beepdialog *x, t_symbol *message));
void beepdialog_free(t_beepdialog *x);
/* "bang", "int" (the count), "set" (the text) and `ask` (the text, then a bang), and the attributes "message"
   (default `default_message`) and "beep" (default 0), both saved. */
void beepdialog_class(t_class *c, const char *ask, const char *default_message);
/* The "set" method, for owners that take the text under another selector too. */
void beepdialog_set(t_beepdialog *x, t_symbol *s);

#endif
