// Object lifetime: which objects are live, which objects each thread is inside, and freeing an object while
// other threads deliver to it. The per-thread records, the live table and the freeing of replaced tables, the
// fences and the free protocol are here and in lifetime.cpp; the cords and listener lists a free cuts are
// cords.h's; the message path that follows the protocol is dispatch.h's and outlet.cpp's.
//
// The invariant: a thread runs a method of an object, or reads its fields, only while the object sits in one of
// that thread's slots and was found reachable after it went in; and an object's memory goes only once its free
// has made it unreachable and then found it in no other thread's slots. So no method runs on freed memory,
// whichever thread frees, and the delivering side takes no lock.
//
// - A delivery enters its receiver in a slot (receiving_enter), passes delivery_fence, and only then checks
//   that the receiver is reachable: the one-cord case rereads the outlet's sequence count, a copy of several
//   cords the count of objects made and freed (objects_churn), anything else the live table (is_live). It
//   leaves the slot when the method has returned. Every other entry that calls into an object from outside its
//   cords (direct messages, object_method, notifications, tasks, the host's paints, clicks, attribute calls and
//   saves) does the same through one guard, Held.
// - A free, under live_lock and in one step, marks its object in the live table (live to the freeing thread
//   only) and cuts every cord to it; it moves the count of objects made and freed, makes every thread pass a
//   full barrier (others_fence), then waits until no other thread's slots hold the object, leaving the
//   critical region meanwhile. Only then does its free function run; the object leaves the table, with its own
//   outlets' cords, in the step that ends the free, and its memory goes after.
// Either the delivery's check sees the free's mark or cut, or the free's scan sees the delivery's slot. The
// store-to-load order this needs costs the delivery only a compiler barrier where the kernel has membarrier
// (the free pays for both sides); elsewhere each side pays a full fence. The fences give only that order: that
// the free comes after a delivery's last read of its object is a release/acquire pair. Every store to a slot
// or to `top` is a release and the free's scan reads them with acquire, so whichever store the scan reads (the
// leave, a later entry's raise of `top`, a later object in the same slot, the clearing of a freed one) is
// sequenced after the reads the thread made of what it left. The thread list is read with a read-modify-write
// after the mark and cuts, so a thread that joins later is ordered after them. A thread never waits for its own slots
// (an object freeing itself or its sender in its method); two threads each freeing an object the other is
// inside hand the later free to the main thread's queue.
//
// The live table's readers take no lock either: a reader names the table it probes in its thread's record and
// then checks that it is still the current one, and names it until it probes a newer one; a replaced table is
// freed, after a barrier, once no record names it.
//
// Every public call that reads an object's record holds the object first (Held). Bare reads after object_isvalid
// are left only where no free on another thread can reach the record meanwhile: an object's own calls from its new
// function or its methods (a delivery holds it); the containers, strings and probes, which only their maker frees,
// so a use racing that free is the caller's fault as with any memory; and box or data view records asked under the
// lock their free function takes before the memory goes.
#ifndef KVO_HOST_LIFETIME_H
#define KVO_HOST_LIFETIME_H

#include "internal.h"

#pragma GCC visibility push(hidden)
namespace kvo_host {

// The threads that deliver messages, each with the objects it is delivering to now, innermost last (a free
// waits until no other thread is inside a method of its object, and proxy_getinlet answers from here), and the
// live table it last probed (a replaced table is freed once no thread names it). A record per thread, kept in
// a list that only grows; a thread that ends leaves its record to the next one.
struct LiveTable;

struct Receiving {
    static constexpr size_t CAPACITY = 1024;
    struct Slot {
        std::atomic<t_object *> x;
        long inlet; // the inlet the message came through; -1 for a message sent to the object directly
    };
    Receiving *next = nullptr;
    std::atomic<bool> in_use{true};
    // The slots below `top` are held; one from `top` on keeps its last object, which nothing reads. Written by the
    // owning thread only, read by a free looking for its object.
    std::atomic<Slot *> top{slots};
    std::atomic<t_object *> waiting_for{nullptr};  // the object whose free waits for other threads
    std::atomic<const LiveTable *> table{nullptr}; // the live table this thread last probed (is_live)
    // The nesting of outlet calls, and whether a message dropped past the deepest one was reported in the
    // outermost message (outlet.cpp): kept here so that an outlet call finds them with its slots. The owning
    // thread's only.
    int depth = 0;
    bool overflow_reported = false;
    // Past the last slot: kept so that the check for full slots compares with a field instead of working it out.
    const Slot *const end = slots + CAPACITY;
    Slot slots[CAPACITY];
};
extern __thread Receiving *receiving_here __attribute__((tls_model("initial-exec")));
Receiving *receiving_join();
inline Receiving *receiving()
{
    Receiving *r = receiving_here;
    return __builtin_expect(r != nullptr, 1) ? r : receiving_join();
}

extern bool fences_asymmetric;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wtsan"
// The delivering side's barrier between entering a slot and checking its receiver.
inline void delivery_fence()
{
    if (fences_asymmetric)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}
#pragma GCC diagnostic pop

// The slot this thread enters next; past the last one when the nesting is too deep to keep track of.
inline Receiving::Slot *receiving_next(Receiving *r) { return r->top.load(std::memory_order_relaxed); }
inline bool receiving_full(const Receiving *r, const Receiving::Slot *slot)
{
    return __builtin_expect(slot == r->end, 0);
}

// Enters x in `slot`, the one receiving_next answered when not full; the caller sets the slot's inlet before the method runs.
// Both stores release: a free that reads either of them (and so finds the object it frees not here) is ordered
// after every read this thread made of what the slot held before.
inline void receiving_hold(Receiving *r, Receiving::Slot *slot, t_object *x)
{
    slot->x.store(x, std::memory_order_release);
    r->top.store(slot + 1, std::memory_order_release);
    delivery_fence();
}

// Enters x in this thread's slots; answers the slot, or 0 when the nesting is too deep to keep track of.
inline Receiving::Slot *receiving_enter(Receiving *r, t_object *x, long inlet)
{
    Receiving::Slot *slot = receiving_next(r);
    if (receiving_full(r, slot))
        return nullptr;
    slot->inlet = inlet;
    receiving_hold(r, slot, x);
    return slot;
}

// Leaves `slot`, the innermost one: nothing of its object is read after this.
inline void receiving_leave(Receiving *r, Receiving::Slot *slot) { r->top.store(slot, std::memory_order_release); }

// The live objects, asked on every message to an object: readers take no lock. An open-addressing table of
// atomic slots (linear probing, at most half full) whose home slot is the top bits of the address times the
// golden ratio; a freed object leaves a marker that a later insert reuses. Writers (making and freeing objects,
// lifetime.cpp) take live_lock. A full table is rebuilt into a new one that replaces it. A reader names the table it
// probes in its thread's record (then checks it is still the current one) and leaves it named until it probes a
// newer one, so a replaced table is freed once no record names it, and a reader still probing it reads valid
// memory and answers as of the moment it began.
struct LiveTable {
    unsigned shift; // 64 less the bits of the capacity
    size_t mask;    // capacity - 1
    std::atomic<void *> *slots;
};
extern std::atomic<LiveTable *> live_table;

inline size_t live_home(const void *p, unsigned shift)
{
    return (size_t)(((uint64_t)(uintptr_t)p * 0x9e3779b97f4a7c15ULL) >> shift);
}

// The marker a freed object leaves in its slot: never an object's address.
inline void *live_freed_marker() { return (void *)(uintptr_t)1; }
// An object whose free has begun stays in its slot with the low bit set (objects are aligned): live to the
// thread freeing it, which its free may still call, and to no other.
inline void *live_freeing_mark(const void *p) { return (void *)((uintptr_t)p | 1); }

// The objects this thread is freeing, innermost first.
struct FreeingFrame {
    const void *x;
    FreeingFrame *outer;
};
extern __thread FreeingFrame *freeing_here __attribute__((tls_model("initial-exec")));
bool freeing_on_this_thread(const void *p);

inline bool live_in(const LiveTable *t, const void *p)
{
    const void *freeing = live_freeing_mark(p);
    for (size_t i = live_home(p, t->shift);; i = (i + 1) & t->mask) {
        const void *v = t->slots[i].load(std::memory_order_acquire);
        if (v == p)
            return true;
        if (v == freeing)
            return freeing_on_this_thread(p);
        if (!v)
            return false;
    }
}

// Whether p is live, asked by the thread of record r. The thread names a table anew only when it was replaced
// since its last probe, so the usual check costs the load of the current table and the compare with the name.
inline bool is_live(Receiving *r, const void *p)
{
    if ((uintptr_t)p <= (uintptr_t)live_freed_marker())
        return false;
    const LiveTable *t = live_table.load(std::memory_order_acquire);
    if (__builtin_expect(r->table.load(std::memory_order_relaxed) != t, 0))
        for (const LiveTable *now;; t = now) {
            // Release: a free of the table named before sees this name only after this thread's probes of it.
            r->table.store(t, std::memory_order_release);
            delivery_fence();
            if ((now = live_table.load(std::memory_order_acquire)) == t)
                break;
        }
    return live_in(t, p);
}

inline bool is_live(const void *p) { return is_live(receiving(), p); }

// Counts objects made and objects whose freeing has begun. Freeing an object cuts the cords to it before the
// count moves, so a delivery that copied its cords and sees this count unchanged since knows every receiver is
// still live without asking the live table: one atomic load instead of a lookup. When it changed, a receiver must
// be live and no newer than the delivery: an object made meanwhile may sit at a freed one's address.
extern std::atomic<unsigned long> object_churn;
inline unsigned long objects_churn() { return object_churn.load(std::memory_order_acquire); }
// Answers whether x is the live object that was live when the count read `churn`.
bool object_still_live(t_object *x, unsigned long churn);

// The message path's answer when a thread's slots are all taken: the overflow error, naming x's class.
t_max_err receiving_overflow(t_object *x);

// The one guard for calling into an object, or reading its record, from outside a delivery over its cords (a
// message sent to it directly, object_method, a notification, a task, the host's paints, clicks, attribute calls
// and saves): x is entered in this thread's slots, then checked, and left when the scope ends. Only a held x is
// read: its free on another thread waits until the scope ends; an x whose free had begun (or that is no live
// object) is not held, and the call leaves it alone. Nothing of x, its side records included, is read before.
struct Held {
    Receiving *r;
    Receiving::Slot *slot; // 0 when the nesting is too deep to keep track of: x is not held
    bool live;
    // Checked against the live table.
    explicit Held(const void *x, long inlet = -1) : Held(receiving(), x, inlet) {}
    Held(Receiving *r, const void *x, long inlet)
        : r(r), slot(receiving_enter(r, (t_object *)x, inlet)), live(slot && is_live(r, x))
    {
    }
    // A receiver from a copy of cords or listeners made when the count of objects made and freed read `churn`:
    // while the count has not moved, a free of x has not begun; once it moved, x must be live and no newer.
    Held(Receiving *r, t_object *x, long inlet, unsigned long churn)
        : r(r), slot(receiving_enter(r, x, inlet)),
          live(slot && (objects_churn() == churn || object_still_live(x, churn)))
    {
    }
    ~Held()
    {
        if (slot)
            receiving_leave(r, slot);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    explicit operator bool() const { return live; }
    // What a call that did not hold x answers: the overflow error (named for `named`) when the slots were all
    // taken, else that x is no live object.
    t_max_err refused(t_object *named) const { return slot ? (t_max_err)MAX_ERR_INVALID_PTR : receiving_overflow(named); }
};

// The live lock: held by the live table's writers (making objects, beginning and ending frees) and around every
// change of the links between objects that a free reads or cuts (cords with their receivers' records, listener
// lists, additions to inlet and outlet lists, cords.cpp). Only the outlets' cord locks are taken under it.
std::mutex &live_lock();
// Whether p is live with no free begun, asked under live_lock().
bool live_holds(const void *p);

} // namespace kvo_host
#pragma GCC visibility pop

#endif
