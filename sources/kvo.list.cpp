/* kvo.list: stores up to 255 atoms and hands them out one at a time, in order, by position, at random, or
   all at once in a random order. */
#include <cstring>

#include "kvo/ext.h"

static const long LIST_MAX = 255;

typedef struct _list {
    t_object ob;
    t_qelem *random_qelem;    /* draws the next value for "random" */
    t_qelem *scramble_qelem;  /* runs the scramble */
    t_outlet *element_outlet;
    t_outlet *index_outlet;
    t_outlet *last_outlet;
    t_atom_long count;        /* stored elements, 0 to 255 */
    t_atom_long next;         /* position (from 1) the next "bang" outputs; 0 before any list */
    uint16_t drawn;           /* pre-drawn random value for "random" */
    t_atom atoms[LIST_MAX + 1]; /* positions 1 to 255; 0 unused */
} t_list;

static t_class *kvolist_class;
static t_symbol *mysym, *mylistsym;

/* ----- random helpers: one 64-bit state per loaded plug-in ----- */

/* The list's own generator: the steps of the signal objects' module `kvo.xrandom`, but on a 64-bit state where
   that module keeps 32 bits, so it has a name of its own and neither is taken for the other. Only the low 16
   bits are used, and those the state width does not change. */
static uint64_t list_xrandom_state;
static int32_t list_xrandom_first = 1;

static uint64_t list_xrandom(void)
{
    if (list_xrandom_first) {
        list_xrandom_state = 871539;
        list_xrandom_first = 0;
    }
    list_xrandom_state = list_xrandom_state * 1103515245u + 12345u;
    return list_xrandom_state;
}

static int findin(int16_t value, const int16_t *table, long upto)
{
    for (long k = 0; k <= upto; k++)
        if (table[k] == value)
            return 1;
    return 0;
}

/* A position from lo to hi - 1 that is not yet among table[0..slot]; table[slot] holds -1 meanwhile, so at
   least one value is always drawn. */
static int16_t RangedRdmOnce(long lo, long hi, long slot, int16_t *table)
{
    long r = -1;
    while (findin((int16_t)r, table, slot)) {
        uint64_t c = list_xrandom() & 0xFFFF;
        r = lo + (long)(((uint64_t)(hi - lo) * c) / 65536);
    }
    return (int16_t)r;
}

/* ----- life ----- */

static void list_newrandom(t_list *x);
static void list_doscramble(t_list *x);

static void *list_new(void)
{
    t_list *x = (t_list *)object_alloc(kvolist_class);
    if (!x)
        return nullptr;
    x->random_qelem = qelem_new(x, (method)list_newrandom);
    x->scramble_qelem = qelem_new(x, (method)list_doscramble);
    x->count = 0;
    x->next = 0;
    x->last_outlet = bangout(x);
    x->index_outlet = outlet_new(x, nullptr);
    x->element_outlet = outlet_new(x, nullptr);
    return x;
}

static void list_free(t_list *x)
{
    qelem_free(x->random_qelem);
    qelem_free(x->scramble_qelem);
}

/* ----- output ----- */

static void list_outelement(t_list *x, const t_atom *a)
{
    switch (atom_gettype(a)) {
    case A_LONG:
        outlet_int(x->element_outlet, atom_getlong(a));
        break;
    case A_FLOAT:
        outlet_float(x->element_outlet, atom_getfloat(a));
        break;
    default:
        outlet_anything(x->element_outlet, mysym, 1, (t_atom *)a);
    }
}

static void list_nth(t_list *x, t_atom_long n)
{
    if (x->count == 0) {
        post("kvo.list: no list set");
        return;
    }
    if (n < 1) {
        object_error((t_object *)x, "can't find index %ld", (long)n);
        return;
    }
    t_atom_long p = n % x->count;
    if (p == 0)
        p = x->count;
    outlet_int(x->index_outlet, p);
    x->next = (p == x->count) ? 1 : p + 1;
    list_outelement(x, &x->atoms[p]);
}

/* ----- messages ----- */

static void list_bang(t_list *x)
{
    if (x->count == 0) {
        list_nth(x, x->next);
        return;
    }
    if (x->next == x->count)
        outlet_bang(x->last_outlet);
    list_nth(x, x->next);
}

static void list_store(t_list *x, long ac, const t_atom *av)
{
    long n = ac > LIST_MAX ? LIST_MAX : ac;
    for (long i = 0; i < n; i++)
        x->atoms[i + 1] = av[i];
    x->count = n;
    x->next = 1;
}

static void list_int(t_list *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    list_store(x, 1, &a);
}

static void list_symbol(t_list *x, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    list_store(x, 1, &a);
}

static void list_list(t_list *x, t_symbol *s, long ac, t_atom *av) { list_store(x, ac, av); }

static void list_length(t_list *x) { outlet_int(x->element_outlet, x->count); }

static void list_random(t_list *x)
{
    if (x->count == 0) {
        list_nth(x, 0);
        return;
    }
    t_atom_long pos = 1 + (x->count * (t_atom_long)x->drawn) / 65536;
    qelem_set(x->random_qelem);
    list_nth(x, pos);
}

static void list_newrandom(t_list *x) { x->drawn = (uint16_t)(list_xrandom() & 0xFFFF); }

static void list_scramble(t_list *x) { qelem_set(x->scramble_qelem); }

static void list_doscramble(t_list *x)
{
    if (x->count == 0)
        return;
    int16_t table[LIST_MAX + 1];
    t_atom indices[LIST_MAX], elements[LIST_MAX];
    long n = (long)x->count;
    for (long i = 0; i < n; i++) {
        table[i] = -1;
        table[i] = RangedRdmOnce(1, n + 1, i, table);
        atom_setlong(&indices[i], table[i]);
        elements[i] = x->atoms[table[i]];
    }
    outlet_list(x->index_outlet, mylistsym, n, indices);
    if (n == 1)
        list_outelement(x, &elements[0]);
    else
        outlet_anything(x->element_outlet, mylistsym, n, elements);
}

static void list_index(t_list *x, t_atom_long n) { list_nth(x, n); }

static void list_assist(t_list *x, void *b, long m, long a, char *s)
{
    if (m == 1) {
        strcpy(s, "List input. Bang outputs each listelement separately.");
        return;
    }
    switch (a) {
    case 0:
        strcpy(s, "Output of each listelement.");
        break;
    case 1:
        strcpy(s, "Index of listelement");
        break;
    case 2:
        strcpy(s, "Bang when last item output.");
        break;
    }
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.list", (method)list_new, (method)list_free, sizeof(t_list), 0L, 0);
    class_addmethod(c, (method)list_bang, "bang", 0);
    class_addmethod(c, (method)list_int, "int", A_LONG, 0);
    class_addmethod(c, (method)list_symbol, "symbol", A_SYM, 0);
    class_addmethod(c, (method)list_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)list_length, "length", 0);
    class_addmethod(c, (method)list_random, "random", 0);
    class_addmethod(c, (method)list_scramble, "scramble", 0);
    class_addmethod(c, (method)list_index, "index", A_LONG, 0);
    class_addmethod(c, (method)list_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    kvolist_class = c;
    mysym = gensym("symbol");
    mylistsym = gensym("list");
    return 0;
}
