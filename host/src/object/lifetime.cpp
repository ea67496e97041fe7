// Object lifetime (lifetime.h): the per-thread records, the live table and its replaced tables, the fences, making
// objects and the free protocol, and the tasks of an object, which run as deliveries to it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "cords.h"

using namespace kvo_host;

namespace {

std::atomic<Receiving *> receiving_list{nullptr};

// Registered once when the library loads; without it both sides of a delivery and a free pay a fence.
bool membarrier_registered()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// The freeing side's barrier: every thread of the process passes a full barrier, this one included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wtsan"
void others_fence()
{
    if (fences_asymmetric)
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}
#pragma GCC diagnostic pop

// Before the first object is made: a table of two empty slots, set up before any code runs, so that a reader
// never finds the table missing.
std::atomic<void *> no_live_slots[2];
LiveTable no_live_objects{63, 1, no_live_slots};

// The writers' side of the live objects' table (lifetime.h): making and freeing objects, under the live lock.
class LiveSet {
    std::mutex lock_;
    std::vector<LiveTable *> retired_;
    size_t used_ = 0, count_ = 0; // slots not empty (objects, objects being freed and markers), objects
    size_t tables_ = 0;           // tables made and not yet freed: the current one and the retired ones

    LiveTable *make(unsigned bits)
    {
        tables_++;
        const size_t capacity = (size_t)1 << bits;
        LiveTable *t = new LiveTable{64 - bits, capacity - 1, new std::atomic<void *>[capacity]};
        for (size_t i = 0; i < capacity; i++)
            t->slots[i].store(nullptr, std::memory_order_relaxed);
        return t;
    }
    static void *unmarked(void *v) { return (void *)((uintptr_t)v & ~(uintptr_t)1); }
    static size_t probe_free(LiveTable *t, void *v)
    {
        size_t i = live_home(unmarked(v), t->shift);
        while (t->slots[i].load(std::memory_order_relaxed))
            i = (i + 1) & t->mask;
        return i;
    }
    // The slot holding p (live or being freed), or -1.
    static long find(LiveTable *t, const void *p)
    {
        for (size_t i = live_home(p, t->shift);; i = (i + 1) & t->mask) {
            void *v = t->slots[i].load(std::memory_order_relaxed);
            if (!v)
                return -1;
            if (v == p || v == live_freeing_mark(p))
                return (long)i;
        }
    }
    void rebuild()
    {
        unsigned bits = 6;
        while (((size_t)1 << bits) < 4 * (count_ + 1))
            bits++;
        LiveTable *old = live_table.load(std::memory_order_relaxed), *t = make(bits);
        for (size_t i = 0; i <= old->mask; i++) {
            void *v = old->slots[i].load(std::memory_order_relaxed);
            if (v && v != live_freed_marker())
                t->slots[probe_free(t, v)].store(v, std::memory_order_relaxed);
        }
        used_ = count_;
        live_table.store(t, std::memory_order_seq_cst);
        if (old != &no_live_objects)
            retired_.push_back(old);
        reclaim();
    }
    // Frees the replaced tables no thread names: a reader that names one after the barrier finds it replaced
    // and moves to the current one without probing it.
    void reclaim()
    {
        others_fence();
        auto probed = [](const LiveTable *t) {
            for (const Receiving *r = receiving_list.load(std::memory_order_acquire); r; r = r->next)
                if (r->table.load(std::memory_order_acquire) == t)
                    return true;
            return false;
        };
        auto end = std::remove_if(retired_.begin(), retired_.end(), [&](LiveTable *t) {
            if (probed(t))
                return false;
            delete[] t->slots;
            delete t;
            tables_--;
            return true;
        });
        retired_.erase(end, retired_.end());
    }

public:
    std::mutex &lock() { return lock_; }
    void insert(void *p)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (2 * (used_ + 1) > live_table.load(std::memory_order_relaxed)->mask + 1)
            rebuild();
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        size_t i = live_home(p, t->shift);
        for (void *v; (v = t->slots[i].load(std::memory_order_relaxed)) && v != live_freed_marker();)
            i = (i + 1) & t->mask;
        if (!t->slots[i].load(std::memory_order_relaxed))
            used_++;
        t->slots[i].store(p, std::memory_order_release);
        count_++;
    }
    // Ends the free of x, whose free function has returned: x leaves the table, and in the same step its cords
    // and its place in its listeners' records go, since x's outlets and lists go with it (its free function may
    // still have sent, connected or been attached to until now).
    void end_free(t_object *x)
    {
        std::lock_guard<std::mutex> g(lock_);
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        if (long i = find(t, x); i >= 0) {
            t->slots[i].store(live_freed_marker(), std::memory_order_release);
            count_--;
        }
        cords_cut_from(x);
    }
    // Whether p is live with no free begun, asked under lock().
    bool holds_live(const void *p)
    {
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        const long i = (uintptr_t)p > (uintptr_t)live_freed_marker() ? find(t, p) : -1;
        return i >= 0 && t->slots[i].load(std::memory_order_relaxed) == p;
    }
    // Whether the free of p has begun and not yet returned.
    bool freeing(const void *p)
    {
        std::lock_guard<std::mutex> g(lock_);
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        const long i = (uintptr_t)p > (uintptr_t)live_freed_marker() ? find(t, p) : -1;
        return i >= 0 && t->slots[i].load(std::memory_order_relaxed) != p;
    }
    enum Claim { CLAIMED, FREEING, ABSENT };
    // Begins the free of x: marks it as being freed, so that no other thread finds it live, and cuts every cord
    // to it and its place among every object's listeners, in one step under the lock, so that no cord to it is
    // made meanwhile and no object whose cords are cut goes away during the cut. What names x is found from x's
    // own record, so the cost follows x's cords and attachments, not the objects alive.
    Claim begin_free(t_object *x)
    {
        if ((uintptr_t)x <= (uintptr_t)live_freed_marker())
            return ABSENT;
        std::lock_guard<std::mutex> g(lock_);
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        const long k = find(t, x);
        if (k < 0)
            return ABSENT;
        if (t->slots[k].load(std::memory_order_relaxed) != x)
            return FREEING;
        t->slots[k].store(live_freeing_mark(x), std::memory_order_release);
        cords_cut_to(x);
        return CLAIMED;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock_);
        return count_;
    }
    size_t tables()
    {
        std::lock_guard<std::mutex> g(lock_);
        return tables_;
    }
    std::vector<void *> all()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<void *> v;
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        for (size_t i = 0; i <= t->mask; i++) {
            void *p = t->slots[i].load(std::memory_order_relaxed);
            if (p && p != live_freed_marker())
                v.push_back(unmarked(p));
        }
        return v;
    }
};

LiveSet &live_set()
{
    static LiveSet *s = new LiveSet;
    return *s;
}

} // namespace

std::atomic<LiveTable *> kvo_host::live_table{&no_live_objects};
std::atomic<unsigned long> kvo_host::object_churn{0};
__thread FreeingFrame *kvo_host::freeing_here = nullptr;
__thread Receiving *kvo_host::receiving_here = nullptr;

namespace {

// A thread's record goes back to the list when the thread ends.
struct ReceivingRelease {
    ~ReceivingRelease()
    {
        if (Receiving *r = receiving_here) {
            receiving_here = nullptr;
            r->table.store(nullptr, std::memory_order_release);
            r->in_use.store(false, std::memory_order_release);
        }
    }
};

// Whether r's slots hold x. Every store this reads is a release, so when x is not found this thread is ordered
// after the reads r's thread made of x in the slots it has left (lifetime.h).
bool slots_hold(const Receiving *r, const t_object *x)
{
    const Receiving::Slot *top = r->top.load(std::memory_order_acquire);
    for (const Receiving::Slot *s = r->slots; s < top; s++)
        if (s->x.load(std::memory_order_acquire) == x)
            return true;
    return false;
}

// Waits until no other thread is inside a method of x, which its free has made unreachable. The waiting thread
// leaves the critical region meanwhile: the other thread may be inside x's method waiting for it. Answers false,
// without waiting longer, when the other thread is itself waiting in a free for an object this thread is inside:
// neither could go on.
bool wait_for_receivers(t_object *x)
{
    Receiving *me = receiving();
    // Read with a read-modify-write after x was made unreachable, so that it is ordered against every thread's
    // joining: a thread that joins later is ordered after this free's mark and cuts, and finds x unreachable.
    Receiving *first = receiving_list.fetch_add(0, std::memory_order_acq_rel);
    if (first == me && !me->next)
        return true; // no other thread has ever delivered; one that joins later finds x unreachable
    others_fence();
    long held = -1;
    bool ok = true;
    for (Receiving *r = first; r && ok; r = r->next) {
        if (r == me)
            continue;
        for (int spins = 0; slots_hold(r, x); spins++) {
            if (held < 0) {
                me->waiting_for.store(x, std::memory_order_seq_cst);
                held = critical_leave_all();
            }
            const t_object *w = r->waiting_for.load(std::memory_order_seq_cst);
            if (w && slots_hold(me, w)) {
                ok = false;
                break;
            }
            if (spins < 100)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    if (held >= 0) {
        me->waiting_for.store(nullptr, std::memory_order_seq_cst);
        critical_retake(held);
    }
    return ok;
}

} // namespace

bool kvo_host::fences_asymmetric = membarrier_registered();

namespace kvo_host {

Receiving *receiving_join()
{
    static thread_local ReceivingRelease release;
    (void)&release;
    Receiving *r = nullptr;
    for (Receiving *q = receiving_list.load(std::memory_order_acquire); q && !r; q = q->next) {
        bool in_use = false;
        if (q->in_use.compare_exchange_strong(in_use, true, std::memory_order_acq_rel))
            r = q;
    }
    if (!r) {
        r = new Receiving();
        r->next = receiving_list.load(std::memory_order_relaxed);
        while (!receiving_list.compare_exchange_weak(r->next, r, std::memory_order_seq_cst))
            ;
    }
    receiving_here = r;
    return r;
}

bool freeing_on_this_thread(const void *p)
{
    for (const FreeingFrame *f = freeing_here; f; f = f->outer)
        if (f->x == p)
            return true;
    return false;
}

bool object_still_live(t_object *x, unsigned long churn) { return is_live(x) && x->o_info->serial <= churn; }

std::mutex &live_lock() { return live_set().lock(); }

bool live_holds(const void *p) { return live_set().holds_live(p); }

bool object_freeing(const void *x) { return live_set().freeing(x); }

void objects_for_each(void (*fn)(t_object *, void *), void *arg)
{
    std::vector<void *> all = live_set().all();
    for (void *o : all)
        if (object_isvalid(o))
            fn((t_object *)o, arg);
}

unsigned long task_owner_serial(void *owner)
{
    Held held(owner);
    return held ? ((t_object *)owner)->o_info->serial : 0;
}

void task_run(void *owner, unsigned long serial, void (*fn)(void *), void *arg)
{
    if (!serial) {
        fn(arg);
        return;
    }
    // Held as a delivery holds its receiver: either a free of the owner on another thread waits for the task, or
    // the task sees the owner gone. The serial tells the owner from an object made since at its address.
    if (Held held(owner); held && ((t_object *)owner)->o_info->serial == serial)
        fn(arg);
}

} // namespace kvo_host

void *object_alloc(t_class *c)
{
    if (!c)
        return nullptr;
    t_object *x = (t_object *)calloc(1, (size_t)c->size);
    if (!x)
        return nullptr;
    x->o_class = c;
    x->o_info = new _objinfo;
    x->o_info->serial = object_churn.fetch_add(1, std::memory_order_acq_rel) + 1;
    live_set().insert(x);
    return x;
}

long object_isvalid(void *x) { return is_live(x) ? 1 : 0; }

long host_live_objects(void)
{
    return (long)live_set().size();
}

long host_live_tables(void) { return (long)live_set().tables(); }

namespace {

void free_later(void *, t_symbol *, long ac, t_atom *av);

// The rest of a free once no other thread is inside x: on this thread x answers as live until its memory goes.
void free_unreachable(t_object *x)
{
    FreeingFrame frame{x, freeing_here};
    freeing_here = &frame;
    if (!wait_for_receivers(x)) {
        // Two threads each freeing an object the other is inside: this free goes to the main thread's queue,
        // where no delivery is in progress, and x stays unreachable meanwhile.
        t_atom a;
        atom_setobj(&a, x);
        defer_low(nullptr, (method)free_later, nullptr, 1, &a);
        freeing_here = frame.outer;
        return;
    }
    object_notify(x, gensym("free"), nullptr);
    if (x->o_class->mfree)
        ((void (*)(void *))x->o_class->mfree)(x);
    symbols_unbind(x);
    sched_cancel_object(x);
    live_set().end_free(x);
    freeing_here = frame.outer;
    // From here the object no longer answers as live, nor as the receiver of a message on this thread.
    Receiving *r = receiving();
    for (Receiving::Slot *s = r->slots, *top = r->top.load(std::memory_order_relaxed); s < top; s++)
        if (s->x.load(std::memory_order_relaxed) == x)
            s->x.store(nullptr, std::memory_order_release);
    for (t_outlet *o : x->o_info->outlets.view())
        delete o;
    for (t_inlet *i : x->o_info->inlets.view())
        delete i;
    delete x->o_info;
    free(x);
}

void free_later(void *, t_symbol *, long ac, t_atom *av) { free_unreachable((t_object *)atom_getobj(av)); }

} // namespace

// Freeing makes the object unreachable from every other thread at once (it stops answering as live there and
// the cords to it are cut), then waits for the other threads to leave its methods, then frees it. A free on the
// thread that is inside the object's method (an object freeing itself or its sender) does not wait for itself.
t_max_err object_free(void *xv)
{
    t_object *x = (t_object *)xv;
    const LiveSet::Claim claim = live_set().begin_free(x);
    if (claim == LiveSet::ABSENT)
        return MAX_ERR_INVALID_PTR;
    if (claim == LiveSet::FREEING)
        return MAX_ERR_NONE;
    object_churn.fetch_add(1, std::memory_order_seq_cst);
    free_unreachable(x);
    return MAX_ERR_NONE;
}

void freeobject(void *x) { object_free(x); }
