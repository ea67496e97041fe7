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
    t_outlet *o = new t_outlet;
    o->owner = x;
    o->type = gensym(type ? type : "");
    kvo_host::objects_add_outlet(x, o);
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

// Copies the cords as they are now, under the outlet's lock: into `small` when they fit in its `fit` entries (the
// usual few, kept on a delivery's stack), else into `big`; answers where they went and sets `n` to how many. The
// count of objects made and freed is read under the same lock, so that it is as old as the copy.
const Connection *cords_copy(t_outlet *o, Connection *small, size_t fit, std::vector<Connection> &big, size_t &n,
                             unsigned long &churn)
{
    std::lock_guard<std::mutex> g(o->lock);
    n = o->conns.size();
    churn = kvo_host::objects_churn();
    if (n <= fit) {
        std::copy(o->conns.begin(), o->conns.end(), small);
        return small;
    }
    big = o->conns;
    return big.data();
}

// Delivers from a copy of the cords: a receiver may change the cords or free the sender, and another thread may
// change them at any moment. For several cords, or a sole cord that changed while this delivery read it.
__attribute__((noinline)) void deliver_copied(t_outlet *o, t_symbol *s, long ac, t_atom *av)
{
    Connection small[8];
    std::vector<Connection> big;
    size_t n;
    unsigned long churn;
    const Connection *conns = cords_copy(o, small, 8, big, n, churn);
    kvo_host::Receiving *r = kvo_host::receiving();
    for (size_t i = 0; i < n; i++) {
        const Connection &c = conns[i];
        kvo_host::Receiving::Slot *slot = kvo_host::receiving_enter(r, c.dst, 0);
        if (!slot) {
            kvo_host::receiving_overflow(nullptr);
            continue;
        }
        // The cords were current when copied, and a free cuts the cords to its object before the count moves:
        // while it has not moved, every receiver is live and its free (on another thread) will wait for this
        // slot. Once it moved, a receiver must be live and no newer than the copy (a new object may sit at a
        // freed one's address).
        if (kvo_host::objects_churn() == churn || kvo_host::object_still_live(c.dst, churn))
            kvo_host::inlet_deliver_entered(slot, c.dst, c.dst->o_class, c.in, s, kvo_host::AtomArgs{ac, av});
        kvo_host::receiving_leave(r);
    }
}

template <class Args>
inline void deliver_copied(t_outlet *o, t_symbol *s, const Args &args)
{
    args.with_atoms([&](long ac, t_atom *av) {
        deliver_copied(o, s, ac, av);
        return MAX_ERR_NONE;
    });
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
    // One cord, the usual case, read from what the cord functions published: the cord is current if the
    // sequence count is the same after this thread entered the receiver in its slot, so the receiver is live
    // and a free of it waits for the slot.
    const unsigned seq = o->seq.load(std::memory_order_acquire);
    if (t_object *dst = o->sole.dst.load(std::memory_order_acquire); dst && !(seq & 1)) {
        t_class *cls = o->sole.cls.load(std::memory_order_acquire);
        t_inlet *in = o->sole.in.load(std::memory_order_acquire);
        kvo_host::Receiving *r = kvo_host::receiving();
        kvo_host::Receiving::Slot *slot = kvo_host::receiving_enter(r, dst, 0);
        if (!slot) {
            overflow(o);
        } else if (o->seq.load(std::memory_order_relaxed) == seq) {
            kvo_host::inlet_deliver_entered(slot, dst, cls, in, s, args);
            kvo_host::receiving_leave(r);
        } else {
            kvo_host::receiving_leave(r);
            deliver_copied(o, s, args);
        }
    } else if (o->count.load(std::memory_order_relaxed)) {
        deliver_copied(o, s, args);
    }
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
    kvo_host::objects_add_inlet(x, in);
    return in;
}

// The inlet of the message the object is handling on this thread (the innermost one to it), else 0: a freed
// object is cleared from this thread's slots, so nothing of it is read here.
long proxy_getinlet(t_object *x)
{
    const kvo_host::Receiving *r = kvo_host::receiving();
    for (size_t i = r->top; i-- > 0;)
        if (r->slots[i].x.load(std::memory_order_relaxed) == x && r->slots[i].inlet >= 0)
            return r->slots[i].inlet;
    return 0;
}

t_max_err kvo_host::receiving_overflow(t_object *x)
{
    object_error(x, "stack overflow: message dropped");
    return MAX_ERR_GENERIC;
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
    return kvo_host::objects_connect((t_object *)src, outlet, (t_object *)dst, inlet);
}

t_max_err host_disconnect(void *src, long outlet, void *dst, long inlet)
{
    return kvo_host::objects_disconnect((t_object *)src, outlet, (t_object *)dst, inlet) ? MAX_ERR_NONE
                                                                                          : MAX_ERR_GENERIC;
}

namespace {

// Publishes the cords for delivery after a change, under the outlet's lock: the count, and the sole cord inside
// an odd sequence count, each field stored after the count turned odd and before it turns even again.
void publish_cords(t_outlet *o)
{
    const unsigned seq = o->seq.load(std::memory_order_relaxed);
    o->seq.store(seq + 1, std::memory_order_relaxed);
    const bool sole = o->conns.size() == 1;
    const Connection *c = sole ? &o->conns[0] : nullptr;
    o->sole.dst.store(sole ? c->dst : nullptr, std::memory_order_release);
    o->sole.cls.store(sole ? c->dst->o_class : nullptr, std::memory_order_release);
    o->sole.in.store(sole ? c->in : nullptr, std::memory_order_release);
    o->count.store(o->conns.size(), std::memory_order_relaxed);
    o->seq.store(seq + 2, std::memory_order_release);
}

} // namespace

std::vector<Connection> kvo_host::outlet_cords(t_outlet *o)
{
    std::vector<Connection> v;
    Connection none[1]; // where no cords are copied
    size_t n;
    unsigned long churn;
    cords_copy(o, none, 0, v, n, churn);
    return v;
}

// The receiver's side of the cords is kept with them: a receiver is live (or its free has not yet cut its cords,
// under the same lock) while any cord reaches it, so its record is there to change.
void kvo_host::outlet_add_cord(t_outlet *o, const Connection &c)
{
    std::lock_guard<std::mutex> g(o->lock);
    o->conns.push_back(c);
    c.dst->o_info->cords_in[o]++;
    publish_cords(o);
}

namespace {

void cords_in_drop(t_outlet *o, t_object *dst, unsigned n)
{
    auto &in = dst->o_info->cords_in;
    if (auto it = in.find(o); it != in.end() && (it->second -= n) == 0)
        in.erase(it);
}

} // namespace

bool kvo_host::outlet_remove_cord(t_outlet *o, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(o->lock);
    auto &v = o->conns;
    auto it = std::find_if(v.begin(), v.end(), [&](const Connection &c) { return c.dst == dst && c.inlet == inlet; });
    if (it == v.end())
        return false;
    v.erase(it);
    cords_in_drop(o, dst, 1);
    publish_cords(o);
    return true;
}

void kvo_host::outlet_remove_cords_to(t_outlet *o, t_object *dst)
{
    std::lock_guard<std::mutex> g(o->lock);
    auto &v = o->conns;
    auto end = std::remove_if(v.begin(), v.end(), [&](const Connection &c) { return c.dst == dst; });
    if (end == v.end())
        return;
    cords_in_drop(o, dst, (unsigned)(v.end() - end));
    v.erase(end, v.end());
    publish_cords(o);
}

void kvo_host::outlet_remove_all_cords(t_outlet *o)
{
    std::lock_guard<std::mutex> g(o->lock);
    if (o->conns.empty())
        return;
    for (const Connection &c : o->conns)
        cords_in_drop(o, c.dst, 1);
    o->conns.clear();
    publish_cords(o);
}

// Kept for objects that bracket output with it; delivery is synchronous, so there is nothing to lock out.
long lockout_set(long lock)
{
    thread_local long state = 0;
    long old = state;
    state = lock;
    return old;
}
