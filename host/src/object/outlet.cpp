// Inlets, outlets and connections. Delivery is synchronous and depth first on the caller's thread.
#include <algorithm>

#include "dispatch.h"

namespace {

const int MAX_DEPTH = 256;
// The host library is linked at start, never opened later, so its thread-locals can take the direct model.
__attribute__((tls_model("initial-exec"))) thread_local int depth = 0;
__attribute__((tls_model("initial-exec"))) thread_local bool overflow_reported = false;

t_outlet *new_outlet(void *xv, const char *type)
{
    if (!object_isvalid(xv))
        return nullptr;
    t_object *x = (t_object *)xv;
    t_outlet *o = new t_outlet{x, gensym(type ? type : ""), {}, {}};
    // A new outlet goes to the left of the earlier ones.
    x->o_info->outlets.insert(x->o_info->outlets.begin(), o);
    return o;
}

// Past the deepest nesting a message is dropped: the first time in an outermost message, the console names the
// class of the object whose outlet call was stopped.
__attribute__((noinline, cold)) void overflow(t_outlet *o)
{
    if (!overflow_reported) {
        overflow_reported = true;
        object_error(o->owner, "stack overflow: message dropped");
    }
}

template <class Args>
inline void deliver_to(const Connection &c, t_symbol *s, const Args &args)
{
    kvo_host::inlet_deliver(c.dst, c.dst->o_class, c.in, s, args);
}

// Several cords: a receiver may change the connections (or free the sender), so deliver from a copy, kept on
// the stack for the usual few.
__attribute__((noinline)) void deliver_many(t_outlet *o, t_symbol *s, long ac, t_atom *av)
{
    const size_t n = o->conns.size();
    Connection small[8];
    std::vector<Connection> big;
    const Connection *conns = small;
    if (n <= 8)
        std::copy(o->conns.begin(), o->conns.end(), small);
    else
        conns = (big = o->conns).data();
    // The cords are current when copied, so their receivers are live until some object is freed or made; only
    // then does a receiver need asking the registry (a cord copied here is no longer anything's once its receiver
    // is freed, and a new object at the same address must not get the message).
    const unsigned long churn = kvo_host::objects_churn();
    for (size_t i = 0; i < n; i++) {
        if (kvo_host::objects_churn() != churn && !kvo_host::object_still_live(conns[i].dst, churn))
            continue;
        deliver_to(conns[i], s, kvo_host::AtomArgs{ac, av});
    }
}

template <class Args>
inline void *deliver(t_outlet *o, t_symbol *s, const Args &args)
{
    if (!o)
        return nullptr;
    if (++depth > MAX_DEPTH) {
        overflow(o);
        --depth;
        return nullptr;
    }
    // One cord, the usual case: it reaches a live object (freeing an object cuts the cords to it).
    if (const t_outlet::Sole &c = o->sole; c.dst)
        kvo_host::inlet_deliver(c.dst, c.cls, c.in, s, args);
    else if (!o->conns.empty())
        args.with_atoms([&](long ac, t_atom *av) {
            deliver_many(o, s, ac, av);
            return MAX_ERR_NONE;
        });
    if (--depth == 0)
        overflow_reported = false;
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

long object_outlet_count(void *x) { return object_isvalid(x) ? (long)((t_object *)x)->o_info->outlets.size() : 0; }

t_outlet *object_outlet(void *x, long index)
{
    if (!object_isvalid(x) || index < 0 || index >= object_outlet_count(x))
        return nullptr;
    return ((t_object *)x)->o_info->outlets[(size_t)index];
}

void *proxy_new(void *xv, long id, long *stuffloc)
{
    if (!object_isvalid(xv))
        return nullptr;
    t_object *x = (t_object *)xv;
    t_inlet *in = new t_inlet{id, stuffloc, symbol_empty()};
    x->o_info->inlets.push_back(in);
    return in;
}

__thread kvo_host::InletFrame *kvo_host::inlet_frames = nullptr;

// The inlet of the message the object is handling on this thread (the innermost one to it), else 0: a freed
// object is cleared from the frames, so nothing of it is read here.
long proxy_getinlet(t_object *x)
{
    for (const kvo_host::InletFrame *f = kvo_host::inlet_frames; f; f = f->outer)
        if (f->x == x)
            return f->inlet;
    return 0;
}

long object_inlet_count(void *x) { return object_isvalid(x) ? 1 + (long)((t_object *)x)->o_info->inlets.size() : 0; }

t_max_err object_inlet_send(void *xv, long inlet, t_symbol *s, long ac, t_atom *av)
{
    if (!object_isvalid(xv) || !s)
        return MAX_ERR_INVALID_PTR;
    return kvo_host::inlet_send_live((t_object *)xv, inlet, s, ac, av);
}

t_max_err host_connect(void *src, long outlet, void *dst, long inlet)
{
    t_outlet *o = object_outlet(src, outlet);
    if (!o || !object_isvalid(dst) || inlet < 0 || inlet >= object_inlet_count(dst))
        return MAX_ERR_GENERIC;
    t_inlet *in = inlet > 0 ? ((t_object *)dst)->o_info->inlets[(size_t)inlet - 1] : nullptr;
    o->conns.push_back(Connection{(t_object *)dst, inlet, in});
    kvo_host::outlet_cords_changed(o);
    return MAX_ERR_NONE;
}

t_max_err host_disconnect(void *src, long outlet, void *dst, long inlet)
{
    t_outlet *o = object_outlet(src, outlet);
    if (!o)
        return MAX_ERR_GENERIC;
    for (size_t i = 0; i < o->conns.size(); i++)
        if (o->conns[i].dst == dst && o->conns[i].inlet == inlet) {
            o->conns.erase(o->conns.begin() + (long)i);
            kvo_host::outlet_cords_changed(o);
            return MAX_ERR_NONE;
        }
    return MAX_ERR_GENERIC;
}

// The sole cord is kept beside the outlet for the usual one-cord delivery; any change of the cords renews it.
void kvo_host::outlet_cords_changed(t_outlet *o)
{
    o->sole = t_outlet::Sole{};
    if (o->conns.size() == 1) {
        const Connection &c = o->conns[0];
        o->sole = t_outlet::Sole{c.dst, c.dst->o_class, c.in};
    }
}

// Kept for objects that bracket output with it; delivery is synchronous, so there is nothing to lock out.
long lockout_set(long lock)
{
    thread_local long state = 0;
    long old = state;
    state = lock;
    return old;
}
