/* kvo.compare: compares the selector of the last message with a stored symbol and sends the sign. */
#include <cstring>

#include "kvo/ext.h"

typedef struct _compare {
    t_object ob;
    t_outlet *outlet;
    // Exposed as an attribute by its offset, so the attribute and the set message write the same
    // field.
    t_symbol *compare_with; /* attribute "compare-with" */
    // Starts as the empty symbol, so a bang before any other message compares "" with
    // compare_with.
    t_symbol *last;         /* selector of the last message received */
} t_compare;

static t_class *compare_class;

static void *compare_new(t_symbol *s, long ac, t_atom *av)
{
    t_compare *x = (t_compare *)object_alloc(compare_class);
    if (!x)
        return nullptr;
    // Only a leading symbol argument is used; otherwise the stored symbol is the empty symbol.
    x->compare_with = (ac > 0 && atom_gettype(av) == A_SYM) ? atom_getsym(av) : gensym("");
    x->last = gensym("");
    x->outlet = intout(x);
    return x;
}

static void compare_bang(t_compare *x)
{
    int r = strcmp(x->last->s_name, x->compare_with->s_name);
    // The strcmp result is reduced to its sign: last "apple" against "banana" sends -1, equal
    // symbols send 0.
    outlet_int(x->outlet, r < 0 ? -1 : r > 0 ? 1 : 0);
}

// Any message but bang and set lands here; only its selector is kept, so "foo 1 2" compares "foo"
// and the arguments are dropped.
static void compare_anything(t_compare *x, t_symbol *s, long ac, t_atom *av)
{
    x->last = s;
    compare_bang(x);
}

// Changes only the stored symbol and sends nothing; the next bang or message uses it.
static void compare_set(t_compare *x, t_symbol *s) { x->compare_with = s; }

static void compare_assist(t_compare *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Symbol to compare");
    else
        strcpy(s, "1 if  both symbols are equal, 0 if not.");
}

KVO_EXPORT int main(void)
{
    // No free method is given, since the object holds only an outlet and symbols.
    t_class *c = class_new("kvo.compare", (method)compare_new, 0L, sizeof(t_compare), 0L, A_GIMME, 0);
    class_addmethod(c, (method)compare_bang, "bang", 0);
    class_addmethod(c, (method)compare_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)compare_set, "set", A_SYM, 0);
    class_addmethod(c, (method)compare_assist, "assist", A_CANT, 0);
    class_addattr(c, attr_offset_new("compare-with", gensym("sym"), 0, 0L, 0L, calcoffset(t_compare, compare_with)));
    // The attribute is saved with the patcher.
    class_attr_addattr_parse(c, "compare-with", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "compare-with", "default", gensym("sym"), 0, "mystring");
    class_register(gensym("box"), c);
    compare_class = c;
    finder_addclass("Arithmetic", "kvo.compare");
    return 0;
}
