// Inlets, outlets and delivery over their cords, synchronous and depth first on the caller's thread; the cords
// themselves change in cords.cpp.
#include "cords.h"
#include "dispatch.h"

namespace {

const int MAX_DEPTH = 256;

t_outlet *new_outlet(void *xv, const char *type)
{
    if (!object_isvalid(xv))
        return nullptr;
    t_object *x = (t_object *)xv;
    t_outlet *o = new t_outlet;
    o->owner = x;
    o->type = gensym(type ? type : "");
    kvo_host::objects_add_outlet(x, o);
    return o;
}

// Past the deepest nesting a message is dropped: the first time in an outermost message, the console names the
// class of the object whose outlet call was stopped.
__attribute__((noinline, cold)) void overflow(kvo_host::Receiving *r, t_outlet *o)
{
    if (!r->overflow_reported) {
        r->overflow_reported = true;
        object_error(o->owner, "stack overflow: message dropped");
    }
}

// Delivers from a copy of the cords: a receiver may change the cords or free the sender, and another thread may
// change them at any moment. For several cords, or a sole cord that changed while this delivery read it.
__attribute__((noinline)) void deliver_copied(kvo_host::Receiving *r, t_outlet *o, t_symbol *s, long ac, t_atom *av)
{
    kvo_host::Receiver small[8];
    std::vector<kvo_host::Receiver> big;
    size_t n;
    unsigned long churn;
    const kvo_host::Receiver *to = kvo_host::cords_copy(o, small, 8, big, n, churn);
    for (size_t i = 0; i < n; i++) {
        // The cords were current when copied, and a free cuts the cords to its object before the count moves.
        const kvo_host::Receiver &c = to[i];
        if (kvo_host::Held held(r, c.dst, 0, churn); held)
            kvo_host::inlet_deliver_entered(held.slot, c.dst, c.dst->o_class, c.in, s, kvo_host::AtomArgs{ac, av});
        else if (!held.slot)
            kvo_host::receiving_overflow(nullptr);
    }
}

template <class Args>
inline void deliver_copied(kvo_host::Receiving *r, t_outlet *o, t_symbol *s, const Args &args)
{
    args.with_atoms([&](long ac, t_atom *av) {
        deliver_copied(r, o, s, ac, av);
        return MAX_ERR_NONE;
    });
}

template <class Args>
inline void *deliver(t_outlet *o, t_symbol *s, const Args &args)
{
    if (!o)
        return nullptr;
    kvo_host::Receiving *r = kvo_host::receiving();
    if (++r->depth > MAX_DEPTH) {
        overflow(r, o);
        --r->depth;
        return nullptr;
    }
    // One cord, the usual case, read from what the cord functions published: the cord is current if the
    // sequence count is the same after this thread entered the receiver in its slot, so the receiver is live
    // and a free of it waits for the slot.
    const unsigned seq = o->seq.load(std::memory_order_acquire);
    if (t_object *dst = o->sole.dst.load(std::memory_order_acquire); dst && !(seq & 1)) {
        t_class *cls = o->sole.cls.load(std::memory_order_acquire);
        t_inlet *in = o->sole.in.load(std::memory_order_acquire);
        kvo_host::Receiving::Slot *slot = kvo_host::receiving_next(r);
        if (kvo_host::receiving_full(r, slot)) {
            overflow(r, o);
        } else {
            kvo_host::receiving_hold(r, slot, dst); // its inlet is set once the cord is found current
            if (o->seq.load(std::memory_order_relaxed) == seq) {
                kvo_host::inlet_deliver_entered(slot, dst, cls, in, s, args);
                kvo_host::receiving_leave(r, slot);
            } else {
                kvo_host::receiving_leave(r, slot);
                deliver_copied(r, o, s, args);
            }
        }
    } else if (o->count.load(std::memory_order_relaxed)) {
        deliver_copied(r, o, s, args);
    }
    if (--r->depth == 0)
        r->overflow_reported = false;
    return (void *)1;
}

} // namespace

t_outlet *outlet_new(void *x, const char *type) { return new_outlet(x, type); }
t_outlet *intout(void *x) { return new_outlet(x, "int"); }
t_outlet *floatout(void *x) { return new_outlet(x, "float"); }
t_outlet *bangout(void *x) { return new_outlet(x, "bang"); }
t_outlet *listout(void *x) { return new_outlet(x, "list"); }

void *outlet_bang(t_outlet *o) { return deliver(o, kvo_host::std_sym(kvo_host::SYM_BANG), kvo_host::NoArgs{}); }

void *outlet_int(t_outlet *o, t_atom_long v)
{
    return deliver(o, kvo_host::std_sym(kvo_host::SYM_INT), kvo_host::LongArg{v});
}

void *outlet_float(t_outlet *o, double v)
{
    return deliver(o, kvo_host::std_sym(kvo_host::SYM_FLOAT), kvo_host::FloatArg{v});
}

void *outlet_list(t_outlet *o, t_symbol *, long ac, t_atom *av)
{
    return deliver(o, kvo_host::std_sym(kvo_host::SYM_LIST), kvo_host::AtomArgs{ac, av});
}

void *outlet_anything(t_outlet *o, t_symbol *s, long ac, t_atom *av)
{
    return deliver(o, s ? s : symbol_empty(), kvo_host::AtomArgs{ac, av});
}

// These read x's record, which a free on another thread deletes: x is held for the read.
long object_outlet_count(void *x)
{
    kvo_host::Held held(x);
    return held ? (long)((t_object *)x)->o_info->outlets.view().size() : 0;
}

t_outlet *object_outlet(void *x, long index)
{
    kvo_host::Held held(x);
    return held ? kvo_host::object_outlet_at((t_object *)x, index) : nullptr;
}

void *proxy_new(void *xv, long id, long *stuffloc)
{
    if (!object_isvalid(xv))
        return nullptr;
    t_object *x = (t_object *)xv;
    t_inlet *in = new t_inlet{id, stuffloc, symbol_empty()};
    kvo_host::objects_add_inlet(x, in);
    return in;
}

// The inlet of the message the object is handling on this thread (the innermost one to it), else 0: a freed
// object is cleared from this thread's slots, so nothing of it is read here.
long proxy_getinlet(t_object *x)
{
    const kvo_host::Receiving *r = kvo_host::receiving_here;
    if (!r)
        return 0; // a thread without a record has delivered nothing
    for (const kvo_host::Receiving::Slot *s = r->top.load(std::memory_order_relaxed); s-- > r->slots;)
        if (s->x.load(std::memory_order_relaxed) == x && s->inlet >= 0)
            return s->inlet;
    return 0;
}

t_max_err kvo_host::receiving_overflow(t_object *x)
{
    object_error(x, "stack overflow: message dropped");
    return MAX_ERR_GENERIC;
}

long object_inlet_count(void *x)
{
    kvo_host::Held held(x);
    return held ? 1 + (long)((t_object *)x)->o_info->inlets.view().size() : 0;
}

t_max_err object_inlet_send(void *xv, long inlet, t_symbol *s, long ac, t_atom *av)
{
    if (!object_isvalid(xv) || !s)
        return MAX_ERR_INVALID_PTR;
    return kvo_host::inlet_send_live((t_object *)xv, inlet, s, ac, av);
}

// Kept for objects that bracket output with it; delivery is synchronous, so there is nothing to lock out.
long lockout_set(long lock)
{
    thread_local long state = 0;
    long old = state;
    state = lock;
    return old;
}
