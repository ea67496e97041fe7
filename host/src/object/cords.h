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

// Copies the cords as they are now, under the outlet's cord lock: into `small` when they fit in its `fit` entries
// (the usual few, kept on a delivery's stack), else into `big`; answers where they went and sets `n` to how many.
// The count of objects made and freed is read under the same lock, so that it is as old as the copy.
inline const Connection *cords_copy(t_outlet *o, Connection *small, size_t fit, std::vector<Connection> &big,
                                    size_t &n, unsigned long &churn)
{
    std::lock_guard<std::mutex> g(o->cords_lock);
    n = o->conns.size();
    churn = objects_churn();
    if (n <= fit) {
        std::copy(o->conns.begin(), o->conns.end(), small);
        return small;
    }
    big = o->conns;
    return big.data();
}

// Connects under the live lock, where a free marks its object and the end of a free deletes its outlets: the
// outlet and the inlet are looked up there, so no cord is made to an object whose free has begun and nothing of
// an object freed on another thread is read.
t_max_err objects_connect(t_object *src, long outlet, t_object *dst, long inlet);
// Cuts one cord under the live lock, where the receiver's side of it is kept.
bool objects_disconnect(t_object *src, long outlet, t_object *dst, long inlet);
// Adds a proxy inlet under the live lock, where a connect looks the receiver's inlets up.
void objects_add_inlet(t_object *x, t_inlet *in);
// Adds a new outlet to the left of x's earlier ones under the live lock, where the end of x's free reads its
// outlets to cut their cords.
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
