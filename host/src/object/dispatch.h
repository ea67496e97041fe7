// The fast part of the message path, inline so that both the dispatcher and outlet delivery run it without a
// call per step: finding the method, calling the usual shapes directly, an inlet's bookkeeping. Everything else
// (the general argument walk, the fallbacks between selectors) stays out of line in class.cpp.
#ifndef KVO_HOST_DISPATCH_H
#define KVO_HOST_DISPATCH_H

#include "internal.h"

#pragma GCC visibility push(hidden)
namespace kvo_host {

// Typed methods whose arguments all fit in registers (up to five pointer-sized ones after the object, eight
// doubles): nothing goes on the stack.
typedef intptr_t (*typed_reg_fn)(void *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, double, double, double,
                                 double, double, double, double, double);

t_max_err call_general(t_object *x, MethodEntry *m, t_symbol *s, long ac, t_atom *av, t_atom *rv);
// A selector without a method of its own: the conversions between "int", "float" and "list", attributes,
// "anything", else the host's error.
t_max_err dispatch_fallback(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);

inline MethodEntry *find_method(t_class *c, t_symbol *s)
{
    if (!c)
        return nullptr;
    if (int i = std_index(s); i >= 0) {
        const int k = c->std_methods[i];
        return k < 0 ? nullptr : &c->methods[(size_t)k];
    }
    for (MethodEntry &m : c->methods)
        if (m.name == s)
            return &m;
    return nullptr;
}

inline bool callable(MethodEntry *m, bool allow_cant)
{
    return m && (allow_cant || m->shape != MethodEntry::GENERAL || m->types[0] != A_CANT);
}

// The first argument as a long or a double, as atom_getlong and atom_getfloat read it; 0 when there is none.
inline t_atom_long first_long(long ac, const t_atom *av)
{
    return ac > 0 && av->a_type == A_LONG ? av->a_w.w_long : atom_getlong(ac > 0 ? av : nullptr);
}

inline double first_float(long ac, const t_atom *av)
{
    if (ac <= 0)
        return 0;
    return av->a_type == A_FLOAT ? av->a_w.w_float : av->a_type == A_LONG ? (double)av->a_w.w_long : 0;
}

// Calls a method: the usual shapes directly, the arguments their types leave out arriving as 0 as in the
// general walk.
inline t_max_err call_method(t_object *x, MethodEntry *m, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    switch (m->shape) {
    case MethodEntry::NONE:
        ((typed_reg_fn)m->fn)(x, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return MAX_ERR_NONE;
    case MethodEntry::ONE_LONG:
        ((typed_reg_fn)m->fn)(x, (intptr_t)first_long(ac, av), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return MAX_ERR_NONE;
    case MethodEntry::ONE_FLOAT:
        ((typed_reg_fn)m->fn)(x, 0, 0, 0, 0, 0, first_float(ac, av), 0, 0, 0, 0, 0, 0, 0);
        return MAX_ERR_NONE;
    default:
        return call_general(x, m, s, ac, av, rv);
    }
}

inline t_max_err dispatch_fast(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant)
{
    MethodEntry *m = find_method(x->o_class, s);
    if (callable(m, allow_cant))
        return call_method(x, m, s, ac, av, rv);
    return dispatch_fallback(x, s, ac, av, rv);
}

// A message into an inlet of an object the caller knows to be live.
inline t_max_err inlet_send(t_object *x, long inlet, t_symbol *s, long ac, t_atom *av)
{
    _objinfo *info = x->o_info;
    if (inlet < 0 || inlet > (long)info->inlets.size())
        return MAX_ERR_GENERIC;
    long id = 0;
    long *stuff = nullptr;
    if (inlet > 0) {
        t_inlet *in = info->inlets[(size_t)inlet - 1];
        id = in->id;
        stuff = in->stuffloc;
    }
    const long saved = info->current_inlet;
    info->current_inlet = id;
    if (stuff)
        *stuff = id;
    const unsigned long freed = objects_freed();
    t_max_err err = dispatch_fast(x, s, ac, av, nullptr, false);
    // The method may have freed its own object.
    if (objects_freed() == freed || object_isvalid(x))
        info->current_inlet = saved;
    return err;
}

} // namespace kvo_host
#pragma GCC visibility pop

#endif
