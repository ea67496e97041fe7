// Holding an object for a host call made from outside a delivery: a paint, a click, an attribute read or set.
#ifndef KVO_HOST_HELD_H
#define KVO_HOST_HELD_H

#include "dispatch.h"

#pragma GCC visibility push(hidden)
namespace kvo_host {

// Holds x for the scope as a delivery holds its receiver: entered in this thread's slots, then checked live. A
// held object's free on another thread waits until the scope ends; an object whose free had begun (or that is no
// live object) is not held, and the call leaves it alone. Nothing of x, its side records included, may be read
// before the check.
struct Held {
    ReceivingScope scope;
    const bool live;
    explicit Held(const void *x) : scope((t_object *)x, -1), live(scope.slot && is_live(x)) {}
    explicit operator bool() const { return live; }
};

} // namespace kvo_host
#pragma GCC visibility pop

#endif
