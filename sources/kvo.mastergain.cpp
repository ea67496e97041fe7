/* kvo.mastergain: reads and sets the volume of the default audio output device on a scale of 0 to 512. */
#include <cstring>

#include "kvo/ext.h"
#include "kvo/platform.h"

typedef struct _mastergain {
    t_object ob;
    t_atom_long level; /* last level set by the argument or read by "bang" */
    t_outlet *outlet;
} t_mastergain;

static t_class *mastergain_class;

/* The full volume on the object's scale. */
static const double MASTERGAIN_FULL = 512;

static void mastergain_int(t_mastergain *x, t_atom_long n);

static void *mastergain_new(t_symbol *s, long ac, t_atom *av)
{
    t_mastergain *x = (t_mastergain *)object_alloc(mastergain_class);
    if (!x)
        return nullptr;
    x->outlet = intout(x);
    if (ac > 0 && atom_gettype(av) == A_LONG) {
        x->level = atom_getlong(av);
        mastergain_int(x, x->level);
    }
    return x;
}

static void mastergain_bang(t_mastergain *x)
{
    float v = outputvolume_get();
    x->level = (t_atom_long)(v * (float)MASTERGAIN_FULL);
    outlet_int(x->outlet, x->level);
}

static void mastergain_int(t_mastergain *x, t_atom_long n)
{
    outputvolume_set((float)((double)n / MASTERGAIN_FULL));
    outlet_int(x->outlet, n);
}

static void mastergain_assist(t_mastergain *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Int to set sound level, Bang to output current sound level");
    else
        strcpy(s, "Outputs current sound level on bang");
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.mastergain", (method)mastergain_new, 0L, sizeof(t_mastergain), 0L, A_GIMME, 0);
    class_addmethod(c, (method)mastergain_bang, "bang", 0);
    class_addmethod(c, (method)mastergain_int, "int", A_LONG, 0);
    class_addmethod(c, (method)mastergain_assist, "assist", A_CANT, 0);
    finder_addclass("Interaction", "kvo.mastergain");
    class_register(gensym("box"), c);
    mastergain_class = c;
    return 0;
}
