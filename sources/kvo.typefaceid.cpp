/* kvo.typefaceid: converts a font name into the host's font number (a way of naming fonts that the host no
   longer encourages). */
#include <cstring>

#include "kvo/ext.h"

typedef struct _typefaceid {
    t_object ob;
    t_qelem *qelem;           /* looks the number up (mytypefaceid) */
    t_outlet *outlet;
    t_symbol *name;           /* the font name to convert */
    t_atom_long font_number;  /* the last number found */
} t_typefaceid;

static t_class *typefaceid_class;

static void mytypefaceid(t_typefaceid *x);

static void *typefaceid_new(t_symbol *s, long ac, t_atom *av)
{
    t_typefaceid *x = (t_typefaceid *)object_alloc(typefaceid_class);
    if (!x)
        return nullptr;
    // The lookup runs from this qelem rather than inside the message call that asks for it.
    x->qelem = qelem_new(x, (method)mytypefaceid);
    x->outlet = intout(x);
    // Without a symbol argument the name defaults to Arial.
    x->name = (ac > 0 && atom_gettype(av) == A_SYM) ? atom_getsym(av) : gensym("Arial");
    object_warn((t_object *)x, "Addressing fonts by num is deprecated in Max 5. Please try to get rid of me.");
    return x;
}

// Freeing the qelem keeps a pending lookup from running on a freed object.
static void typefaceid_free(t_typefaceid *x) { qelem_free(x->qelem); }

// Sends the stored number without a new lookup.
static void typefaceid_bang(t_typefaceid *x) { outlet_int(x->outlet, x->font_number); }

static void typefaceid_anything(t_typefaceid *x, t_symbol *s, long ac, t_atom *av)
{
    // The message selector itself is the font name, and its arguments are ignored. Several names
    // that arrive before the qelem runs result in one lookup, using the last name.
    x->name = s;
    qelem_set(x->qelem);
}

static void typefaceid_assist(t_typefaceid *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "fontname to convert");
    else
        strcpy(s, "font number of the font name");
}

static void mytypefaceid(t_typefaceid *x)
{
    // Stores the result before output, so a later bang repeats it.
    x->font_number = fontinfo_getnumber(x->name);
    typefaceid_bang(x);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.typefaceid", (method)typefaceid_new, (method)typefaceid_free, sizeof(t_typefaceid),
                           0L, A_GIMME, 0);
    class_addmethod(c, (method)typefaceid_bang, "bang", 0);
    class_addmethod(c, (method)typefaceid_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)typefaceid_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    typefaceid_class = c;
    finder_addclass("Graphics", "kvo.typefaceid");
    return 0;
}
