/* boxbind: "#X" bound to the box being made, and let go on the main thread. */
#include "kvo.boxbind.h"

// gensym answers the same interned symbol on every call, so binding, letting go and the replay
// test all work on one shared s_thing.
static t_symbol *boxbind_symbol() { return gensym("#X"); }

void boxbind_bind(t_object *box)
{
    kvo_critical region;
    boxbind_symbol()->s_thing = box;
}

void boxbind_unbind(void)
{
    kvo_critical region;
    boxbind_symbol()->s_thing = nullptr;
}

long boxbind_replaying(const t_object *box)
{
    // Off the main thread the answer is 0 without taking the region, so a message arriving on the
    // scheduler thread never counts as a replay.
    if (!systhread_ismainthread())
        return 0;
    kvo_critical region;
    return boxbind_symbol()->s_thing == box;
}

static void boxbind_release(t_object *box, t_symbol *s, long ac, t_atom *av) { boxbind_unbind(); }

// The box is passed only because defer needs an object; the release ignores it and clears the
// binding whatever box it names.
void boxbind_done(t_object *box) { defer(box, (method)boxbind_release, nullptr, 0, nullptr); }

void boxbind_surfacedone(t_object *box, method finish, method stop)
{
    // defer_low queues at the back, so finish runs before stop, and both run after anything
    // deferred earlier.
    defer_low(box, finish, nullptr, 0, nullptr);
    defer_low(box, stop, nullptr, 0, nullptr);
    boxbind_done(box);
}
