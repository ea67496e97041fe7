// Cords and listeners, both sides of each: an outlet's cords and, in each receiver's record, the outlets with
// cords to it; an object's listeners and, in each listener's record, the objects it listens to. Both sides change
// together under the live lock (lifetime.h), so a free finds in its own object's record what to cut; the cords
// change under their outlet's cord lock too, and are published for delivery as they change.
#ifndef KVO_HOST_CORDS_H
#define KVO_HOST_CORDS_H

#include <algorithm>

#include "lifetime.h"

#pragma GCC visibility push(hidden)
namespace kvo_host {

// A cord as a delivery copies it.
struct Receiver {
    t_object *dst;
    t_inlet *in;
};

// Where a delivery copies the cords: into `small` when they fit in its `fit` entries (the usual few, kept on the
// delivery's stack), else into `big`.
inline Receiver *receivers_room(Receiver *small, size_t fit, std::vector<Receiver> &big, size_t n)
{
    if (n <= fit)
        return small;
    big.resize(n);
    return big.data();
}

// Copies the cords as they are now for a delivery; answers where they went and sets `n` to how many. Read from
// what the cord functions published, without the lock; under the lock only when a cord function changes them
// meanwhile. The count of objects made and freed is read inside the same reads, so that it is as old as the copy.
inline const Receiver *cords_copy(t_outlet *o, Receiver *small, size_t fit, std::vector<Receiver> &big, size_t &n,
                                  unsigned long &churn)
{
    if (const unsigned seq = o->seq.load(std::memory_order_acquire); !(seq & 1)) {
        n = o->count.load(std::memory_order_acquire);
        const t_outlet::Cord *from = n == 1 ? &o->sole : o->several.load(std::memory_order_acquire);
        Receiver *to = receivers_room(small, fit, big, n);
        for (size_t i = 0; i < n; i++)
            to[i] = Receiver{from[i].dst.load(std::memory_order_relaxed), from[i].in.load(std::memory_order_relaxed)};
        churn = objects_churn();
        std::atomic_thread_fence(std::memory_order_acquire);
        if (o->seq.load(std::memory_order_relaxed) == seq)
            return to;
    }
    std::lock_guard<std::mutex> g(o->cords_lock);
    n = o->conns.size();
    churn = objects_churn();
    Receiver *to = receivers_room(small, fit, big, n);
    for (size_t i = 0; i < n; i++)
        to[i] = Receiver{o->conns[i].dst, o->conns[i].in};
    return to;
}

// Connects under the live lock, where a free marks its object and the end of a free deletes its outlets: the
// outlet and the inlet are looked up there, so no cord is made to an object whose free has begun and nothing of
// an object freed on another thread is read.
t_max_err objects_connect(t_object *src, long outlet, t_object *dst, long inlet);
// Cuts one cord under the live lock, where the receiver's side of it is kept.
bool objects_disconnect(t_object *src, long outlet, t_object *dst, long inlet);
// Adds a proxy inlet under the live lock, one writer at a time; readers take no lock (_objinfo).
void objects_add_inlet(t_object *x, t_inlet *in);
// Adds a new outlet to the left of x's earlier ones, the same way.
void objects_add_outlet(t_object *x, t_outlet *o);
// The start of x's free, under the live lock: cuts every cord to x and takes x out of the listener lists of the
// objects it listens to, so that nothing reaches x from now on.
void cords_cut_to(t_object *x);
// The end of x's free, under the live lock: cuts the cords of x's outlets and takes x out of its listeners'
// records, since x's outlets and list go with it (its free function may still have connected or been attached to
// until now).
void cords_cut_from(t_object *x);
// The objects attached to x as they are now, with the count of objects made and freed read with them, copied
// under the live lock.
std::vector<t_object *> listeners_copy(t_object *x, unsigned long &churn);

} // namespace kvo_host
#pragma GCC visibility pop

#endif
