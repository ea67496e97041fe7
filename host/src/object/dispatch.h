// The fast part of the message path, inline so that both the dispatcher and outlet delivery run it without a
// call per step: finding the method, calling the usual shapes directly, an inlet's bookkeeping; the slots a
// delivery enters and the live-object check are lifetime.h's. Everything else (the general argument walk, the
// fallbacks between selectors) stays out of line in class.cpp.
#ifndef KVO_HOST_DISPATCH_H
#define KVO_HOST_DISPATCH_H

#include "lifetime.h"

#pragma GCC visibility push(hidden)
namespace kvo_host {

// Typed methods whose arguments all fit in registers (up to five pointer-sized ones after the object, eight
// doubles): nothing goes on the stack.
typedef intptr_t (*typed_reg_fn)(void *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, double, double, double,
                                 double, double, double, double, double);
// The usual shapes as their methods declare them: no argument, one integer, one double.
typedef void (*none_fn)(void *);
typedef void (*long_fn)(void *, intptr_t);
typedef void (*float_fn)(void *, double);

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

// What a message carries. An outlet call knows it when compiled, so a method of the usual shapes gets the value
// from a register; the atoms are made only for the paths that read atoms.
struct AtomArgs {
    long ac;
    t_atom *av;
    double as_float() const { return first_float(ac, av); }
    t_atom_long as_long() const { return first_long(ac, av); }
    template <class F>
    t_max_err with_atoms(F f) const
    {
        return f(ac, av);
    }
};

struct NoArgs {
    double as_float() const { return 0; }
    t_atom_long as_long() const { return 0; }
    template <class F>
    t_max_err with_atoms(F f) const
    {
        return f(0, nullptr);
    }
};

// One number, made an atom only for the paths that read atoms; a method of a usual shape reads it as the atom
// would be read.
template <class T, short Type>
struct NumberArg {
    T v;
    explicit NumberArg(T v) : v(v) {}
    t_atom atom() const
    {
        t_atom a;
        a.a_type = Type;
        if constexpr (Type == A_FLOAT)
            a.a_w.w_float = v;
        else
            a.a_w.w_long = v;
        return a;
    }
    double as_float() const
    {
        const t_atom a = atom();
        return first_float(1, &a);
    }
    t_atom_long as_long() const
    {
        const t_atom a = atom();
        return first_long(1, &a);
    }
    template <class F>
    t_max_err with_atoms(F f) const
    {
        t_atom a = atom();
        return f(1, &a);
    }
};
using FloatArg = NumberArg<double, A_FLOAT>;
using LongArg = NumberArg<t_atom_long, A_LONG>;

// Calls a method of one of the usual shapes with what it declares.
template <class Args>
inline void call_shape(t_object *x, method fn, MethodEntry::Shape shape, const Args &args)
{
    switch (shape) {
    case MethodEntry::ONE_FLOAT:
        ((float_fn)fn)(x, args.as_float());
        break;
    case MethodEntry::ONE_LONG:
        ((long_fn)fn)(x, (intptr_t)args.as_long());
        break;
    default:
        ((none_fn)fn)(x);
        break;
    }
}

// Calls a method: the usual shapes directly, the others through the general argument walk.
inline t_max_err call_method(t_object *x, MethodEntry *m, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (m->shape == MethodEntry::GENERAL)
        return call_general(x, m, s, ac, av, rv);
    call_shape(x, m->fn, m->shape, AtomArgs{ac, av});
    return MAX_ERR_NONE;
}

// A message whose selector has no method of a usual shape among the standard ones: found by name.
t_max_err dispatch_by_name(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant);

template <class Args>
inline t_max_err dispatch_fast(t_object *x, t_class *c, t_symbol *s, const Args &args, t_atom *rv, bool allow_cant)
{
    if (int k = std_index(s); k >= 0) {
        const t_class::StdCall &sc = c->std_calls[k];
        if (sc.shape != MethodEntry::GENERAL) {
            call_shape(x, sc.fn, sc.shape, args);
            return MAX_ERR_NONE;
        }
    }
    return args.with_atoms([&](long ac, t_atom *av) { return dispatch_by_name(x, s, ac, av, rv, allow_cant); });
}

// A message into an inlet (`in`, or 0 for the first) of an object whose slot this thread holds and which was
// reachable when it took it; `c` is its class.
template <class Args>
inline t_max_err inlet_deliver_entered(Receiving::Slot *slot, t_object *x, t_class *c, t_inlet *in, t_symbol *s,
                                       const Args &args)
{
    long id = 0;
    if (in) {
        id = in->id;
        if (in->stuffloc)
            *in->stuffloc = id;
    }
    slot->inlet = id;
    return dispatch_fast(x, c, s, args, nullptr, false);
}

// The same with the inlet by its index (0 the first), checked.
inline t_max_err inlet_send(t_object *x, long inlet, t_symbol *s, long ac, t_atom *av)
{
    Held held(x, 0);
    if (!held)
        return held.refused(x);
    const auto inlets = x->o_info->inlets.view();
    if (inlet < 0 || inlet > (long)inlets.size())
        return MAX_ERR_GENERIC;
    return inlet_deliver_entered(held.slot, x, x->o_class, inlet > 0 ? inlets[(size_t)inlet - 1] : nullptr, s,
                                 AtomArgs{ac, av});
}

} // namespace kvo_host
#pragma GCC visibility pop

#endif
