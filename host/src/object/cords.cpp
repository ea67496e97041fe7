// Cords and listeners (cords.h): drawing and cutting cords with the receiver's record of them, publishing an
// outlet's cords for delivery, attaching and detaching listeners, and cutting both at a free.
#include "cords.h"

using namespace kvo_host;

namespace {

// Publishes the cords for delivery after a change, under the outlet's cord lock, each store made while the
// sequence count is odd: the sole cord, or the cords into the array of several (a larger one published first),
// then their count. The cords before `from` are the ones published last, unchanged: the array holds them already
// when it held the cords last published (two or more, in the same array), so only the rest are stored, and
// making a cord costs the same however many the outlet has.
void publish_cords(t_outlet *o, size_t from)
{
    const unsigned seq = o->seq.load(std::memory_order_relaxed);
    o->seq.store(seq + 1, std::memory_order_relaxed);
    const size_t n = o->conns.size();
    const Connection *sole = n == 1 ? &o->conns[0] : nullptr;
    o->sole.dst.store(sole ? sole->dst : nullptr, std::memory_order_release);
    o->sole.cls.store(sole ? sole->dst->o_class : nullptr, std::memory_order_release);
    o->sole.in.store(sole ? sole->in : nullptr, std::memory_order_release);
    if (n > 1) {
        if (o->count.load(std::memory_order_relaxed) < 2)
            from = 0;
        if (!o->arrays)
            o->arrays.reset(new t_outlet::Arrays);
        t_outlet::Arrays &arrays = *o->arrays;
        if (n > arrays.capacity) {
            arrays.capacity = std::max(n, 2 * arrays.capacity);
            arrays.all.push_back(std::make_unique<t_outlet::Cord[]>(arrays.capacity));
            o->several.store(arrays.all.back().get(), std::memory_order_release);
            from = 0;
        }
        t_outlet::Cord *a = o->several.load(std::memory_order_relaxed);
        for (size_t i = from; i < n; i++) {
            a[i].dst.store(o->conns[i].dst, std::memory_order_release);
            a[i].in.store(o->conns[i].in, std::memory_order_release);
        }
    }
    o->count.store(n, std::memory_order_release);
    o->seq.store(seq + 2, std::memory_order_release);
}

// The cords of an outlet change only here, under the live lock, each change published for delivery and entered
// in the receiver's `cords_in`. The receiver's side is kept with them: a receiver is live (or its free has not
// yet cut its cords, under the same lock) while any cord reaches it, so its record is there to change.
void outlet_add_cord(t_outlet *o, const Connection &c)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    o->conns.push_back(c);
    auto &in = c.dst->o_info->cords_in;
    if (!in)
        in.reset(new std::unordered_map<t_outlet *, unsigned>);
    (*in)[o]++;
    publish_cords(o, o->conns.size() - 1);
}

// The listener's side of a listener list it leaves.
void stop_listening(t_object *listener, t_object *sender)
{
    auto &to = listener->o_info->listening_to;
    if (to && to->erase(sender) && to->empty())
        to.reset();
}

void cords_in_drop(t_outlet *o, t_object *dst, unsigned n)
{
    auto &in = dst->o_info->cords_in;
    if (!in)
        return;
    if (auto it = in->find(o); it != in->end() && (it->second -= n) == 0)
        in->erase(it);
    if (in->empty())
        in.reset();
}

bool outlet_remove_cord(t_outlet *o, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    auto &v = o->conns;
    auto it = std::find_if(v.begin(), v.end(), [&](const Connection &c) { return c.dst == dst && c.inlet == inlet; });
    if (it == v.end())
        return false;
    const size_t at = (size_t)(it - v.begin());
    v.erase(it);
    cords_in_drop(o, dst, 1);
    publish_cords(o, at);
    return true;
}

void outlet_remove_cords_to(t_outlet *o, t_object *dst)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    auto &v = o->conns;
    auto first = std::find_if(v.begin(), v.end(), [&](const Connection &c) { return c.dst == dst; });
    if (first == v.end())
        return;
    const size_t at = (size_t)(first - v.begin());
    auto end = std::remove_if(first, v.end(), [&](const Connection &c) { return c.dst == dst; });
    cords_in_drop(o, dst, (unsigned)(v.end() - end));
    v.erase(end, v.end());
    publish_cords(o, at);
}

void outlet_remove_all_cords(t_outlet *o)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    if (o->conns.empty())
        return;
    for (const Connection &c : o->conns)
        cords_in_drop(o, c.dst, 1);
    o->conns.clear();
    publish_cords(o, 0);
}

// An outlet of an object live to this thread, asked under the live lock.
t_outlet *live_outlet(t_object *x, long index) { return is_live(x) ? object_outlet_at(x, index) : nullptr; }

} // namespace

std::vector<Connection> kvo_host::outlet_cords(t_outlet *o)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    return o->conns;
}

t_max_err kvo_host::objects_connect(t_object *src, long outlet, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(live_lock());
    t_outlet *o = live_outlet(src, outlet);
    if (!o || !live_holds(dst))
        return MAX_ERR_GENERIC;
    const auto inlets = dst->o_info->inlets.view();
    if (inlet < 0 || inlet > (long)inlets.size())
        return MAX_ERR_GENERIC;
    t_inlet *in = inlet > 0 ? inlets[(size_t)inlet - 1] : nullptr;
    outlet_add_cord(o, Connection{dst, inlet, in});
    return MAX_ERR_NONE;
}

bool kvo_host::objects_disconnect(t_object *src, long outlet, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(live_lock());
    t_outlet *o = live_outlet(src, outlet);
    return o && outlet_remove_cord(o, dst, inlet);
}

void kvo_host::objects_add_inlet(t_object *x, t_inlet *in)
{
    std::lock_guard<std::mutex> g(live_lock());
    x->o_info->inlets.push_back(in);
}

// A new object is live before its new function makes its outlets, so another thread may be reading them.
void kvo_host::objects_add_outlet(t_object *x, t_outlet *o)
{
    std::lock_guard<std::mutex> g(live_lock());
    x->o_info->outlets.push_back(o);
}

void kvo_host::cords_cut_to(t_object *x)
{
    _objinfo *info = x->o_info;
    // Cutting a cord also drops it from x's record, so the outlets are read from a copy.
    std::vector<t_outlet *> senders;
    if (info->cords_in) {
        senders.reserve(info->cords_in->size());
        for (const auto &entry : *info->cords_in)
            senders.push_back(entry.first);
    }
    for (t_outlet *out : senders)
        outlet_remove_cords_to(out, x);
    if (info->listening_to)
        for (t_object *sender : *info->listening_to) {
            auto &l = sender->o_info->listeners;
            l.erase(std::remove(l.begin(), l.end(), x), l.end());
        }
    info->listening_to.reset();
}

void kvo_host::cords_cut_from(t_object *x)
{
    for (t_outlet *out : x->o_info->outlets.view())
        outlet_remove_all_cords(out);
    for (t_object *l : x->o_info->listeners)
        stop_listening(l, x);
    x->o_info->listeners.clear();
}

t_max_err host_connect(void *src, long outlet, void *dst, long inlet)
{
    return objects_connect((t_object *)src, outlet, (t_object *)dst, inlet);
}

t_max_err host_disconnect(void *src, long outlet, void *dst, long inlet)
{
    return objects_disconnect((t_object *)src, outlet, (t_object *)dst, inlet) ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

// Listener lists change and are copied under the live lock, where a free also takes its object out of every
// list: no listener is attached once its free has begun, and a sender's list is read only while the sender's
// memory is there.
t_max_err object_attach_byptr(void *listener, void *sender)
{
    std::lock_guard<std::mutex> g(live_lock());
    if (!live_holds(listener) || !is_live(sender))
        return MAX_ERR_INVALID_PTR;
    auto &l = ((t_object *)sender)->o_info->listeners;
    if (std::find(l.begin(), l.end(), (t_object *)listener) == l.end()) {
        l.push_back((t_object *)listener);
        auto &to = ((t_object *)listener)->o_info->listening_to;
        if (!to)
            to.reset(new std::unordered_set<t_object *>);
        to->insert((t_object *)sender);
    }
    return MAX_ERR_NONE;
}

t_max_err object_detach_byptr(void *listener, void *sender)
{
    std::lock_guard<std::mutex> g(live_lock());
    if (!is_live(sender))
        return MAX_ERR_INVALID_PTR;
    auto &l = ((t_object *)sender)->o_info->listeners;
    // A listener in the list is one whose free has not begun, so its record is there.
    if (auto it = std::find(l.begin(), l.end(), (t_object *)listener); it != l.end()) {
        l.erase(it);
        stop_listening((t_object *)listener, (t_object *)sender);
    }
    return MAX_ERR_NONE;
}

std::vector<t_object *> kvo_host::object_listeners(t_object *x)
{
    std::lock_guard<std::mutex> g(live_lock());
    return x->o_info->listeners;
}

std::vector<t_object *> kvo_host::listeners_copy(t_object *x, unsigned long &churn)
{
    std::lock_guard<std::mutex> g(live_lock());
    churn = objects_churn();
    return x->o_info->listeners;
}
