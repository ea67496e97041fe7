/* The alert sound repeated with pauses on the host's clock. */
#include "kvo.beeps.h"

#include "kvo/box.h"
#include "kvo/platform.h"

static void beeps_step(t_beeps *b)
{
    if (b->left > 0) {
        b->left--;
        AudioServicesPlayAlertSound(kUserPreferredAlert);
        clock_fdelay(b->pause, BEEPS_PAUSE_TICKS * 1000.0 / 60.0);
        return;
    }
    b->running = 0;
    b->done(b->owner);
    if (b->again) {
        b->again = 0;
        beeps_run(b, b->again_count);
    }
}

/* The clock fires on the scheduler thread, where the pause ends and the step is handed to the main thread; the
   step runs there, where the sequence goes on. */
void beeps_task(t_beeps *b)
{
    if (systhread_ismainthread())
        beeps_step(b);
    else
        qelem_set(b->step);
}

void beeps_init(t_beeps *b, t_object *owner, method task, void (*done)(void *owner))
{
    b->owner = owner;
    b->done = done;
    b->step = qelem_new(owner, task);
    b->pause = clock_new(owner, task);
    b->left = b->again_count = 0;
    b->running = b->again = 0;
}

void beeps_free(t_beeps *b)
{
    clock_free(b->pause);
    qelem_free(b->step);
}

void beeps_run(t_beeps *b, t_atom_long count)
{
    if (b->running) {
        b->again = 1;
        b->again_count = count;
        return;
    }
    b->running = 1;
    b->left = count;
    beeps_step(b);
}
