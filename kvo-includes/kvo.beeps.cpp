/* The alert sound repeated with pauses on the host's clock, and the part of the records the dialog objects share. */
#include "kvo.beeps.h"

#include <string>

#include "kvo/box.h"
#include "kvo/platform.h"

static void beeps_step(t_beeps *b)
{
    // Each pass plays one alert and arms the pause clock, converting ticks at 60 a second to
    // milliseconds (30 ticks would give 500 ms); the clock's task brings control back here until
    // `left` reaches zero.
    if (b->left > 0) {
        b->left--;
        AudioServicesPlayAlertSound(kUserPreferredAlert);
        clock_fdelay(b->pause, BEEPS_PAUSE_TICKS * 1000.0 / 60.0);
        return;
    }
    // `running` is cleared before `done` runs, so a run asked for from `done` starts at once
    // instead of being deferred.
    b->running = 0;
    b->done(b->owner);
    // A run asked for while this one played starts now; `again` is cleared first because
    // `beeps_run` may finish a zero-count run right away and come back here.
    if (b->again) {
        b->again = 0;
        beeps_run(b, b->again_count);
    }
}

/* The clock fires on the scheduler thread, where the pause ends and the step is handed to the main thread; the
   step runs there, where the sequence goes on. */
void beeps_task(t_beeps *b)
{
    // The clock and the qelem share this task, so on the main thread the step runs directly and
    // elsewhere it is queued.
    if (systhread_ismainthread())
        beeps_step(b);
    else
        qelem_set(b->step);
}

void beeps_init(t_beeps *b, t_object *owner, method task, void (*done)(void *owner))
{
    b->owner = owner;
    b->done = done;
    // Both the qelem and the clock call the same `task`, which is expected to hand the record to
    // `beeps_task`.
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
    // Only the last request made during a run is kept: `again_count` is overwritten each time.
    if (b->running) {
        b->again = 1;
        b->again_count = count;
        return;
    }
    b->running = 1;
    b->left = count;
    beeps_step(b);
}

/* ----- the dialog objects' shared part ----- */

static void beepdialog_dobang(t_beepdialog *x)
{
    // `beep` is read under the lock because the int method and the attribute may write it from
    // another thread.
    t_atom_long count;
    {
        kvo_critical region;
        count = x->beep;
    }
    beeps_run(&x->beeps, count);
}

static void beepdialog_beeps(t_beepdialog *x) { beeps_task(&x->beeps); }

static void beepdialog_show(t_beepdialog *x)
{
    t_symbol *message;
    {
        kvo_critical region;
        message = x->message;
    }
    x->show(x, message);
}

void beepdialog_init(t_beepdialog *x, long ac, t_atom *av, void (*show)(t_beepdialog *x, t_symbol *message))
{
    x->qelem = qelem_new(x, (method)beepdialog_dobang);
    beeps_init(&x->beeps, &x->ob, (method)beepdialog_beeps, (void (*)(void *))beepdialog_show);
    x->show = show;
    x->message = gensym("");
    x->beep = 0;
    long i = 0;
    // Arguments are an optional symbol message, then an optional long beep count; a leading long
    // skips the message.
    if (i < ac && atom_gettype(av + i) == A_SYM)
        x->message = atom_getsym(av + i++);
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->beep = atom_getlong(av + i++);
}

void beepdialog_free(t_beepdialog *x)
{
    qelem_free(x->qelem);
    beeps_free(&x->beeps);
}

// The run happens on the main thread through the qelem.
static void beepdialog_bang(t_beepdialog *x) { qelem_set(x->qelem); }

static void beepdialog_int(t_beepdialog *x, t_atom_long n)
{
    kvo_critical region;
    x->beep = n;
}

void beepdialog_set(t_beepdialog *x, t_symbol *s)
{
    kvo_critical region;
    x->message = s;
}

static void beepdialog_ask(t_beepdialog *x, t_symbol *s)
{
    beepdialog_set(x, s);
    qelem_set(x->qelem);
}

void beepdialog_class(t_class *c, const char *ask, const char *default_message)
{
    class_addmethod(c, (method)beepdialog_bang, "bang", 0);
    class_addmethod(c, (method)beepdialog_int, "int", A_LONG, 0);
    class_addmethod(c, (method)beepdialog_set, "set", A_SYM, 0);
    class_addmethod(c, (method)beepdialog_ask, ask, A_SYM, 0);
    class_addattr(c, attr_offset_new("message", gensym("sym"), 0, 0L, 0L, calcoffset(t_beepdialog, message)));
    class_addattr(c, attr_offset_new("beep", gensym("long"), 0, 0L, 0L, calcoffset(t_beepdialog, beep)));
    // The quotes keep a default message with spaces as one symbol when parsed.
    const std::string quoted = std::string("\"") + default_message + "\"";
    class_attr_addattr_parse(c, "message", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "message", "default", gensym("sym"), 0, quoted.c_str());
    class_attr_addattr_parse(c, "beep", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "beep", "default", gensym("long"), 0, "0");
}
