// Private structures of the host layer, shared by its areas.
#ifndef KVO_HOST_INTERNAL_H
#define KVO_HOST_INTERNAL_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvo/host.h"
#include "kvo/sched.h"

struct MethodEntry {
    t_symbol *name = nullptr;
    method fn = nullptr;
    std::vector<int> types;
    // How the arguments reach the method, worked out once from the types: the common shapes skip the general
    // argument walk.
    enum Shape { GENERAL, NONE, ONE_LONG, ONE_FLOAT } shape = GENERAL;
};

struct AttrRec;

struct _class {
    t_symbol *name = nullptr;
    method mnew = nullptr;
    method mfree = nullptr;
    long size = 0;
    std::vector<int> newtypes;
    std::vector<MethodEntry> methods;
    // Derived from `methods` by class_addmethod after every change, and nowhere else (class_index_standard):
    // where the methods for the standard selectors ("bang", "int", "float", "list", "symbol", "anything") are
    // among `methods`, or -1, looked up by every message, so kept apart from the search by name;
    int std_methods[6] = {-1, -1, -1, -1, -1, -1}; // indexed like kvo_host::standard_symbols
    // and the same methods when they take one of the usual shapes, held here so that a message reaches them
    // without the method table; GENERAL when there is none or its arguments need the general walk.
    struct StdCall {
        method fn = nullptr;
        MethodEntry::Shape shape = MethodEntry::GENERAL;
    } std_calls[6];
    std::vector<t_object *> attrs; // attribute objects in registration order
    long flags = 0;
    t_symbol *name_space = nullptr;
    t_bundle *bundle = nullptr;
    // Hooks other host areas attach to a class (boxes, signal objects).
    void *box_info = nullptr;
    void *dsp_info = nullptr;
};

struct Connection {
    t_object *dst;
    long inlet;
    t_inlet *in = nullptr; // the receiving inlet when it is not the first, found once when the cord is made
};

struct _outlet {
    t_object *owner;
    t_symbol *type; // empty for any message
    // The cords. They change only through the cord functions of cords.cpp, which hold `cords_lock`, and are read
    // under it (kvo_host::outlet_cords, for saving a patch or building the signal chain) or, by a delivery, as the
    // cord functions publish them below, since another thread may change them at any moment. The cord functions
    // run under the live lock too (lifetime.h), which keeps each receiver's `cords_in` in step with them.
    std::mutex cords_lock;
    std::vector<Connection> conns;
    // What a delivery reads of the cords, published by the cord functions so that it reads them without the lock:
    // `seq` is odd while they change it and moves on with every change of the cords, so a reader that finds it
    // even and unchanged around its reads has cords that were current (a sequence lock).
    struct Cord {
        std::atomic<t_object *> dst{nullptr};
        std::atomic<t_class *> cls{nullptr}; // the sole cord's only
        std::atomic<t_inlet *> in{nullptr};
    };
    std::atomic<unsigned> seq{0};
    std::atomic<size_t> count{0}; // conns.size()
    Cord sole;                    // the cord when there is exactly one (else `dst` is 0), the usual case
    // The cords when there are several, left to right, in an array that only grows: a larger one is published
    // before the count that needs it, and every one stays until the outlet goes, so a reader that took the count
    // and then the array reads within it, whatever it finds there.
    std::atomic<Cord *> several{nullptr};
    // Every array published, the current one last, and the current one's room: made with the first, since most
    // outlets never have more than one cord.
    struct Arrays {
        std::vector<std::unique_ptr<Cord[]>> all;
        size_t capacity = 0;
    };
    std::unique_ptr<Arrays> arrays;
};

struct _inlet {
    long id;
    long *stuffloc;
    t_symbol *type;
};

// Pointers that are only ever added, by one writer at a time under the writer's lock, and read by anyone without
// it: an addition is stored before the count that shows it, into an array that only grows; a larger array is
// published before that count, and every array stays until the list goes. A reader takes the count, then the
// array, and reads within the count whatever it finds there: the list as it was at some moment.
template <class T>
class GrowingList {
public:
    struct View {
        T *const *items;
        size_t n;
        size_t size() const { return n; }
        T *operator[](size_t i) const { return items[i]; }
        T *const *begin() const { return items; }
        T *const *end() const { return items + n; }
    };
    GrowingList() = default;
    GrowingList(const GrowingList &) = delete;
    GrowingList &operator=(const GrowingList &) = delete;
    ~GrowingList()
    {
        for (Block *b = block_.load(std::memory_order_relaxed), *older; b; b = older) {
            older = b->older;
            delete[] b->items;
            delete b;
        }
    }
    View view() const
    {
        const size_t n = count_.load(std::memory_order_acquire);
        const Block *b = block_.load(std::memory_order_acquire);
        return View{b ? b->items : nullptr, n};
    }
    void push_back(T *p)
    {
        const size_t n = count_.load(std::memory_order_relaxed);
        Block *b = block_.load(std::memory_order_relaxed);
        if (!b || n == b->capacity) {
            Block *grown = new Block{b, b ? 2 * b->capacity : 4, nullptr};
            grown->items = new T *[grown->capacity];
            if (b)
                std::copy(b->items, b->items + n, grown->items);
            block_.store(b = grown, std::memory_order_release);
        }
        b->items[n] = p;
        count_.store(n + 1, std::memory_order_release);
    }

private:
    struct Block {
        Block *older;
        size_t capacity;
        T **items;
    };
    std::atomic<size_t> count_{0};
    std::atomic<Block *> block_{nullptr};
};

struct _objinfo {
    // Added only by outlet_new and proxy_new, under the live lock (cords.cpp), and read by anyone without a lock;
    // they go with the object at the end of its free.
    GrowingList<t_outlet> outlets; // in the order made, so right to left (object_outlet_at reads them)
    GrowingList<t_inlet> inlets;   // inlets after the first, left to right
    std::vector<t_object *> listeners;   // objects attached to this one
    unsigned long serial = 0; // the count of objects made and freed when this one was made
    // The other side of the cords and the listener lists, so that a free reaches what names its object without
    // walking every live object: the outlets with cords to this one (how many cords each) and the objects this one
    // listens to. Changed together with the forward lists, under the live lock (lifetime.h). Each is made when
    // its first entry comes and goes with its last: most objects (a patch's dictionaries, many boxes) have none.
    std::unique_ptr<std::unordered_map<t_outlet *, unsigned>> cords_in;
    std::unique_ptr<std::unordered_set<t_object *>> listening_to;
};

// Attribute objects: a host object holding the record.
struct AttrRec {
    t_symbol *name = nullptr;
    t_symbol *type = nullptr;
    long flags = 0;
    method get = nullptr;
    method set = nullptr;
    long offset = 0;
    long size = 1;
    long offsetcount = 0;
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> attrattrs;
};

struct t_attrobj {
    t_object ob;
    AttrRec *rec;
};

// The host's own helpers are not part of its interface: hidden, so that calls between its areas go direct.
#pragma GCC visibility push(hidden)
namespace kvo_host {

MethodEntry *class_findmethod(t_class *c, t_symbol *s);
AttrRec *attr_rec(void *attr);
t_object *class_findattr(t_class *c, t_symbol *name);
t_class *host_internal_class(const char *name, long size, method mfree);
void *object_alloc_internal(t_class *c);
void symbols_unbind(void *x);
void sched_cancel_object(void *x);
void sched_init();
void console_init();
void bundles_init();
t_max_err dispatch(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant);
// The most typed arguments a method can take: pointer-sized ones (integers, symbols, objects) and doubles.
const int TYPED_WORDS = 10, TYPED_DOUBLES = 8;
intptr_t call_typed(method fn, bool leading_object, void *x, const std::vector<int> &types, long ac,
                    const t_atom *av, t_symbol *s);
void post_kind(void *x, int kind, const char *fmt, va_list ap);
std::string format_float(double v);
void objects_for_each(void (*fn)(t_object *, void *), void *arg);
// sysmem_resizeptr without zero-filling what it adds, for a block that is filled as it grows, so that pages the
// filling never reaches are never touched (memory.cpp).
t_ptr sysmem_growptr(void *p, long newsize);
// The cords as they are now, copied under the outlet's cord lock (cords.cpp).
std::vector<Connection> outlet_cords(t_outlet *o);
// Whether the free of x has begun, on any thread, and not yet returned; takes the live lock (lifetime.cpp).
bool object_freeing(const void *x);
// The objects attached to x as they are now, copied under the live lock (cords.cpp).
std::vector<t_object *> object_listeners(t_object *x);
// Leaves the critical region entirely, answering how deep this thread held it, and takes it again as deep: a
// free that waits for another thread lets that thread have the region meanwhile (sched.cpp).
long critical_leave_all();
void critical_retake(long depth);
// Tasks of an object (clocks, queue elements, deferred calls) run as deliveries to it: the serial of a task's
// owner when it is a live object now, else 0, taken when the task is made; and running the task with its owner
// entered in this thread's slots, so that a free of the owner on another thread waits for it, or skipping it
// when the owner (an object when the task was made, a serial not 0) is no longer that live object (lifetime.cpp).
unsigned long task_owner_serial(void *owner);
void task_run(void *owner, unsigned long serial, void (*fn)(void *), void *arg);
// Sends to an inlet of an object the caller knows to be live.
t_max_err inlet_send_live(t_object *x, long inlet, t_symbol *s, long ac, t_atom *av);
// x's outlet by its index from the left, or 0.
inline t_outlet *object_outlet_at(t_object *x, long index)
{
    const auto made = x->o_info->outlets.view();
    return index >= 0 && index < (long)made.size() ? made[made.size() - 1 - (size_t)index] : nullptr;
}
void attr_notify(t_object *x, t_object *attr);
t_symbol *sym(const char *name);
// The standard selectors are symbols at fixed addresses, entered in the symbol table when it is made: the
// message path compares with them and never hashes their names again.
enum { SYM_BANG, SYM_INT, SYM_FLOAT, SYM_LIST, SYM_SYMBOL, SYM_ANYTHING, SYM_STANDARD };
extern t_symbol standard_symbols[SYM_STANDARD];
inline t_symbol *std_sym(int k) { return &standard_symbols[k]; }
// The index of a standard selector, or -1.
inline int std_index(const t_symbol *s)
{
    const uintptr_t from = (uintptr_t)s - (uintptr_t)standard_symbols; // one compare for the whole range
    return from < sizeof standard_symbols ? (int)(from / sizeof(t_symbol)) : -1;
}
bool is_main_thread();
// Ticks on the virtual clock; a blocking wait moves the clock on by n ticks and answers the ticks then.
unsigned long clock_ticks();
unsigned long clock_wait_ticks(unsigned long n);
// Coalesced paints (box area): whether a box waits for its paint, and painting every box that waits and was
// not painted in this display frame yet.
bool paints_waiting();
void paint_frame(double frame);
// dictionary_appendatoms that takes the atoms over rather than copying them (a patch file's saved keys, which
// may hold a whole picture).
t_max_err dictionary_appendvector(t_dictionary *d, t_symbol *key, std::vector<t_atom> &&atoms);

} // namespace kvo_host
#pragma GCC visibility pop

#endif
