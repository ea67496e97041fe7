/* jattributes: attribute values to atoms and back. */
#include "kvo.jattributes.h"

// Answered by every setter when the atoms don't fit the value; the stored value is then left
// unchanged, except for the colour setter.
static const t_max_err REFUSED = -2;

static t_max_err jattributes_answer(long count, long *ac, t_atom **av)
{
    char alloc;
    // The flag telling whether a new array was made is not passed on to the caller.
    return atom_alloc_array(count, ac, av, &alloc);
}

t_max_err jattributes_getlong(long value, void *attr, long *ac, t_atom **av)
{
    // attr is unused by every getter and setter here; it is there only to match the host's
    // accessor signature.
    t_max_err err = jattributes_answer(1, ac, av);
    if (!err)
        atom_setlong(*av, value);
    return err;
}

t_max_err jattributes_getfloat(double value, void *attr, long *ac, t_atom **av)
{
    t_max_err err = jattributes_answer(1, ac, av);
    if (!err)
        atom_setfloat(*av, value);
    return err;
}

t_max_err jattributes_getsym(t_symbol *value, void *attr, long *ac, t_atom **av)
{
    t_max_err err = jattributes_answer(1, ac, av);
    if (!err)
        atom_setsym(*av, value);
    return err;
}

t_max_err jattributes_getjrgba(const t_jrgba *value, void *attr, long *ac, t_atom **av)
{
    // On failure nothing is written and the host's error is answered.
    t_max_err err = jattributes_answer(4, ac, av);
    if (err)
        return err;
    atom_setfloat(*av, value->red);
    atom_setfloat(*av + 1, value->green);
    atom_setfloat(*av + 2, value->blue);
    atom_setfloat(*av + 3, value->alpha);
    return 0;
}

/* Stores the first atom, converted, when it is of the type the value needs. */
template <class T, class Get>
static t_max_err jattributes_store(T *value, long ac, const t_atom *av, long type, Get get)
{
    // Only the first atom is checked and any further atoms are ignored. A float atom offered to an
    // integer setter is refused, not converted.
    if (ac < 1 || !av || atom_gettype(av) != type)
        return REFUSED;
    *value = (T)get(av);
    return 0;
}

t_max_err jattributes_long(long *value, void *attr, long ac, t_atom *av)
{
    return jattributes_store(value, ac, av, A_LONG, atom_getlong);
}

t_max_err jattributes_short(short *value, void *attr, long ac, t_atom *av)
{
    return jattributes_store(value, ac, av, A_LONG, atom_getlong);
}

t_max_err jattributes_char(char *value, void *attr, long ac, t_atom *av)
{
    return jattributes_store(value, ac, av, A_LONG, atom_getlong);
}

t_max_err jattributes_float(double *value, void *attr, long ac, t_atom *av)
{
    return jattributes_store(value, ac, av, A_FLOAT, atom_getfloat);
}

t_max_err jattributes_sym(t_symbol **value, void *attr, long ac, t_atom *av)
{
    return jattributes_store(value, ac, av, A_SYM, atom_getsym);
}

t_max_err jattributes_jrgba(t_jrgba *value, void *attr, long ac, t_atom *av)
{
    // Pointers to the four components let one loop fill them in red, green, blue, alpha order.
    double *components[4] = {&value->red, &value->green, &value->blue, &value->alpha};
    for (long i = 0; i < 4; i++) {
        // Each atom is checked just before its own component is stored. With three float atoms the
        // loop stores red, green and blue, then refuses at i = 3 and leaves alpha as it was.
        if (i >= ac || !av || atom_gettype(av + i) != A_FLOAT)
            return REFUSED;
        *components[i] = atom_getfloat(av + i);
    }
    return 0;
}
