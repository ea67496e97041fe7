/* kvo.alert: shows the host's alert box with a message, after sounding the system alert a given number of
   times. */
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo/platform.h"
#include "kvo.beeps.h"

typedef struct _alert {
    t_object ob;
    t_qelem *qelem;    /* starts the sounds (alert_dobang) */
    t_beeps beeps;     /* the sounds, then the alert (alert_show) */
    t_atom_long beep;  /* alert sounds before the alert box */
    t_symbol *message;
} t_alert;

static t_class *alert_class;

static void alert_dobang(t_alert *x);
static void alert_show(t_alert *x);
static void alert_beeps(t_alert *x);

static void *alert_new(t_symbol *s, long ac, t_atom *av)
{
    t_alert *x = (t_alert *)object_alloc(alert_class);
    if (!x)
        return nullptr;
    x->qelem = qelem_new(x, (method)alert_dobang);
    beeps_init(&x->beeps, &x->ob, (method)alert_beeps, (void (*)(void *))alert_show);
    x->message = gensym("");
    x->beep = 0;
    long i = 0;
    if (i < ac && atom_gettype(av + i) == A_SYM)
        x->message = atom_getsym(av + i++);
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->beep = atom_getlong(av + i++);
    return x;
}

static void alert_free(t_alert *x)
{
    qelem_free(x->qelem);
    beeps_free(&x->beeps);
}

/* ----- messages ----- */

static void alert_bang(t_alert *x) { qelem_set(x->qelem); }

/* The count and the message are stored here, maybe on the scheduler thread, and read by the sounds' tasks on the
   main thread: both inside the critical region. */
static void alert_int(t_alert *x, t_atom_long n)
{
    kvo_critical region;
    x->beep = n;
}

static void alert_set(t_alert *x, t_symbol *s)
{
    kvo_critical region;
    x->message = s;
}

static void alert_alert(t_alert *x, t_symbol *s)
{
    alert_set(x, s);
    qelem_set(x->qelem);
}

static void alert_assist(t_alert *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Message to output. Bang outputs last message.");
}

static void alert_dobang(t_alert *x)
{
    t_atom_long count;
    {
        kvo_critical region;
        count = x->beep;
    }
    beeps_run(&x->beeps, count);
}

static void alert_beeps(t_alert *x) { beeps_task(&x->beeps); }

static void alert_show(t_alert *x)
{
    t_symbol *message;
    {
        kvo_critical region;
        message = x->message;
    }
    ouchstring("%s", message->s_name);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.alert", (method)alert_new, (method)alert_free, sizeof(t_alert), 0L, A_GIMME, 0);
    class_addmethod(c, (method)alert_bang, "bang", 0);
    class_addmethod(c, (method)alert_int, "int", A_LONG, 0);
    class_addmethod(c, (method)alert_set, "set", A_SYM, 0);
    class_addmethod(c, (method)alert_alert, "alert", A_SYM, 0);
    class_addmethod(c, (method)alert_assist, "assist", A_CANT, 0);
    class_addattr(c, attr_offset_new("message", gensym("sym"), 0, 0L, 0L, calcoffset(t_alert, message)));
    class_addattr(c, attr_offset_new("beep", gensym("long"), 0, 0L, 0L, calcoffset(t_alert, beep)));
    class_attr_addattr_parse(c, "message", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "message", "default", gensym("sym"), 0, "\"This is an alert\"");
    class_attr_addattr_parse(c, "beep", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "beep", "default", gensym("long"), 0, "0");
    class_register(gensym("box"), c);
    alert_class = c;
    finder_addclass("Interaction", "kvo.alert");
    return 0;
}
