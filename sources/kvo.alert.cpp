/* kvo.alert: shows the host's alert box with a message, after sounding the system alert a given number of
   times. */
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo/platform.h"
#include "kvo.beeps.h"

static t_class *alert_class;

/* The alert box, after the sounds. */
static void alert_show(t_beepdialog *x, t_symbol *message) { ouchstring("%s", message->s_name); }

static void *alert_new(t_symbol *s, long ac, t_atom *av)
{
    t_beepdialog *x = (t_beepdialog *)object_alloc(alert_class);
    if (!x)
        return nullptr;
    beepdialog_init(x, ac, av, alert_show);
    return x;
}

static void alert_assist(t_beepdialog *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Message to output. Bang outputs last message.");
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.alert", (method)alert_new, (method)beepdialog_free, sizeof(t_beepdialog), 0L,
                           A_GIMME, 0);
    beepdialog_class(c, "alert", "This is an alert");
    class_addmethod(c, (method)alert_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    alert_class = c;
    finder_addclass("Interaction", "kvo.alert");
    return 0;
}
