// Classes, name spaces, the object finder, objects and typed message dispatch.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dispatch.h"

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

// The writers' side of the live objects' table (dispatch.h): making and freeing objects, under a mutex.
class LiveSet {
    std::mutex write_;
    std::vector<LiveTable *> retired_;
    size_t used_ = 0, count_ = 0; // slots not empty (objects, objects being freed and markers), objects

    static LiveTable *make(unsigned bits)
    {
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
    // Frees the replaced tables no thread is probing: a reader that names one after the barrier finds it
    // replaced and moves to the current one without probing it.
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
            return true;
        });
        retired_.erase(end, retired_.end());
    }

public:
    std::mutex &lock() { return write_; }
    void insert(void *p)
    {
        std::lock_guard<std::mutex> g(write_);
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
        std::lock_guard<std::mutex> g(write_);
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        if (long i = find(t, x); i >= 0) {
            t->slots[i].store(live_freed_marker(), std::memory_order_release);
            count_--;
        }
        for (t_outlet *out : x->o_info->outlets)
            outlet_remove_all_cords(out);
        for (t_object *l : x->o_info->listeners)
            l->o_info->listening_to.erase(x);
        x->o_info->listeners.clear();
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
        std::lock_guard<std::mutex> g(write_);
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
        std::lock_guard<std::mutex> g(write_);
        LiveTable *t = live_table.load(std::memory_order_relaxed);
        const long k = find(t, x);
        if (k < 0)
            return ABSENT;
        if (t->slots[k].load(std::memory_order_relaxed) != x)
            return FREEING;
        t->slots[k].store(live_freeing_mark(x), std::memory_order_release);
        _objinfo *info = x->o_info;
        // Cutting a cord also drops it from x's record, so the outlets are read from a copy.
        std::vector<t_outlet *> senders;
        senders.reserve(info->cords_in.size());
        for (const auto &entry : info->cords_in)
            senders.push_back(entry.first);
        for (t_outlet *out : senders)
            outlet_remove_cords_to(out, x);
        for (t_object *sender : info->listening_to) {
            auto &l = sender->o_info->listeners;
            l.erase(std::remove(l.begin(), l.end(), x), l.end());
        }
        info->listening_to.clear();
        return CLAIMED;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(write_);
        return count_;
    }
    std::vector<void *> all()
    {
        std::lock_guard<std::mutex> g(write_);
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

struct Registry {
    std::recursive_mutex lock;
    std::map<std::pair<t_symbol *, t_symbol *>, t_class *> classes; // (name space, name or alias)
    std::map<t_symbol *, t_symbol *> finder;
    LiveSet live;
};

Registry &reg()
{
    static Registry *r = new Registry;
    return *r;
}

// Typed methods are called through one prototype: on the x86-64 and AArch64 calling conventions integer-class
// and floating-point arguments travel in separate register files, in order, so a callee declared with any mix
// of up to ten pointer-sized and eight double arguments reads exactly the values it expects.
typedef intptr_t (*typed_obj_fn)(void *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, intptr_t, double, double, double, double, double, double,
                                 double, double);
typedef intptr_t (*typed_new_fn)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, double, double, double, double, double, double, double,
                                 double);
typedef void *(*gimme_fn)(void *, t_symbol *, long, t_atom *);
typedef t_max_err (*gimmeback_fn)(void *, t_symbol *, long, t_atom *, t_atom *);
typedef void *(*gimme_new_fn)(t_symbol *, long, t_atom *);
typedef void *(*untyped_fn)(void *, void *, void *, void *, void *, void *, void *, void *, void *);

std::vector<int> read_types(va_list ap, int first)
{
    std::vector<int> types;
    int t = first;
    while (t != A_NOTHING) {
        types.push_back(t);
        t = va_arg(ap, int);
    }
    return types;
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
            r->in_use.store(false, std::memory_order_release);
        }
    }
};

bool slots_hold(const Receiving *r, const t_object *x)
{
    const size_t high = r->high.load(std::memory_order_acquire);
    for (size_t i = 0; i < high; i++)
        if (r->slots[i].x.load(std::memory_order_acquire) == x)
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
    Receiving *first = receiving_list.load(std::memory_order_seq_cst);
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

intptr_t call_typed(method fn, bool leading_object, void *x, const std::vector<int> &types, long ac,
                    const t_atom *av, t_symbol *)
{
    intptr_t iv[TYPED_WORDS] = {0};
    double dv[TYPED_DOUBLES] = {0};
    int ni = 0, nd = 0;
    long k = 0;
    for (int t : types) {
        const t_atom *a = k < ac ? &av[k] : nullptr;
        k++;
        switch (t) {
        case A_LONG:
        case A_DEFLONG:
            if (ni < TYPED_WORDS)
                iv[ni++] = (intptr_t)atom_getlong(a);
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            if (nd < TYPED_DOUBLES)
                dv[nd++] = atom_getfloat(a);
            break;
        case A_SYM:
        case A_DEFSYM:
            if (ni < TYPED_WORDS)
                iv[ni++] = (intptr_t)atom_getsym(a);
            break;
        case A_OBJ:
            if (ni < TYPED_WORDS)
                iv[ni++] = (intptr_t)atom_getobj(a);
            break;
        default:
            break;
        }
    }
    if (leading_object && ni <= 5)
        return ((typed_reg_fn)fn)(x, iv[0], iv[1], iv[2], iv[3], iv[4], dv[0], dv[1], dv[2], dv[3], dv[4], dv[5],
                                  dv[6], dv[7]);
    if (leading_object)
        return ((typed_obj_fn)fn)(x, iv[0], iv[1], iv[2], iv[3], iv[4], iv[5], iv[6], iv[7], iv[8], iv[9], dv[0],
                                  dv[1], dv[2], dv[3], dv[4], dv[5], dv[6], dv[7]);
    return ((typed_new_fn)fn)(iv[0], iv[1], iv[2], iv[3], iv[4], iv[5], iv[6], iv[7], iv[8], iv[9], dv[0], dv[1],
                              dv[2], dv[3], dv[4], dv[5], dv[6], dv[7]);
}

MethodEntry *class_findmethod(t_class *c, t_symbol *s) { return find_method(c, s); }

t_class *host_internal_class(const char *name, long size, method mfree)
{
    t_class *c = class_new(name, nullptr, mfree, size, nullptr, 0);
    class_register(gensym("nobox"), c);
    return c;
}

void objects_for_each(void (*fn)(t_object *, void *), void *arg)
{
    std::vector<void *> all = reg().live.all();
    for (void *o : all)
        if (object_isvalid(o))
            fn((t_object *)o, arg);
}

t_max_err call_general(t_object *x, MethodEntry *m, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (m->types.empty()) {
        call_typed(m->fn, true, x, m->types, 0, nullptr, s);
        return MAX_ERR_NONE;
    }
    switch (m->types[0]) {
    case A_GIMME:
        ((gimme_fn)m->fn)(x, s, ac, av);
        return MAX_ERR_NONE;
    case A_GIMMEBACK: {
        t_atom dummy;
        return ((gimmeback_fn)m->fn)(x, s, ac, av, rv ? rv : &dummy);
    }
    default:
        call_typed(m->fn, true, x, m->types, ac, av, s);
        return MAX_ERR_NONE;
    }
}

t_max_err dispatch(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant)
{
    if (!s)
        return MAX_ERR_INVALID_PTR;
    ReceivingScope scope(x, -1);
    if (!scope.slot)
        return receiving_overflow(nullptr);
    if (!is_live(x))
        return MAX_ERR_INVALID_PTR;
    return dispatch_fast(x, x->o_class, s, AtomArgs{ac, av}, rv, allow_cant);
}

t_max_err dispatch_by_name(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant)
{
    MethodEntry *m = find_method(x->o_class, s);
    if (callable(m, allow_cant))
        return call_method(x, m, s, ac, av, rv);
    return dispatch_fallback(x, s, ac, av, rv);
}

// A selector without a method of its own: the conversions between "int", "float" and "list", attributes,
// "anything", else the host's error.
t_max_err dispatch_fallback(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    t_class *c = x->o_class;

    t_symbol *s_int = std_sym(SYM_INT), *s_float = std_sym(SYM_FLOAT), *s_list = std_sym(SYM_LIST),
             *s_anything = std_sym(SYM_ANYTHING);
    if (s == s_int || s == s_float) {
        MethodEntry *other = class_findmethod(c, s == s_int ? s_float : s_int);
        if (callable(other, false))
            return call_method(x, other, s == s_int ? s_float : s_int, ac, av, rv);
        MethodEntry *l = class_findmethod(c, s_list);
        if (callable(l, false))
            return call_method(x, l, s_list, ac, av, rv);
    }
    if (s == s_list && ac == 1) {
        t_symbol *one = av[0].a_type == A_LONG ? s_int : av[0].a_type == A_FLOAT ? s_float : nullptr;
        if (one) {
            MethodEntry *n = class_findmethod(c, one);
            if (!callable(n, false))
                n = class_findmethod(c, one == s_int ? s_float : s_int);
            if (callable(n, false))
                return call_method(x, n, n->name, ac, av, rv);
        }
    }
    if (t_object *attr = class_findattr(c, s))
        return object_attr_setvalueof(x, attr_rec(attr)->name, ac, av);
    MethodEntry *any = class_findmethod(c, s_anything);
    if (callable(any, false) && s != s_anything) {
        if (!any->types.empty() && any->types[0] == A_GIMMEBACK)
            return call_method(x, any, s, ac, av, rv);
        ((gimme_fn)any->fn)(x, s, ac, av);
        return MAX_ERR_NONE;
    }
    object_error(x, "doesn't understand \"%s\"", s->s_name);
    return MAX_ERR_GENERIC;
}

} // namespace kvo_host

t_max_err kvo_host::inlet_send_live(t_object *x, long inlet, t_symbol *s, long ac, t_atom *av)
{
    return inlet_send(x, inlet, s, ac, av);
}

t_class *class_new(const char *name, method mnew, method mfree, long size, method, short type, ...)
{
    t_class *c = new t_class;
    c->name = gensym(name);
    c->mnew = mnew;
    c->mfree = mfree;
    c->size = size < (long)sizeof(t_object) ? (long)sizeof(t_object) : size;
    va_list ap;
    va_start(ap, type);
    c->newtypes = read_types(ap, type);
    va_end(ap);
    extern t_bundle *host_loading_bundle();
    c->bundle = host_loading_bundle();
    return c;
}

namespace {

// Whether dispatch can pass every typed argument of a method: the untyped kinds take what they are given.
bool typed_arguments_fit(const std::vector<int> &types)
{
    if (!types.empty() && (types[0] == A_GIMME || types[0] == A_GIMMEBACK || types[0] == A_CANT))
        return true;
    int words = 0, doubles = 0;
    for (int t : types) {
        if (t == A_FLOAT || t == A_DEFFLOAT)
            doubles++;
        else if (t == A_LONG || t == A_DEFLONG || t == A_SYM || t == A_DEFSYM || t == A_OBJ)
            words++;
    }
    return words <= TYPED_WORDS && doubles <= TYPED_DOUBLES;
}

// The standard selectors' tables, derived from the method list.
void class_index_standard(t_class *c)
{
    std::fill(std::begin(c->std_methods), std::end(c->std_methods), -1);
    std::fill(std::begin(c->std_calls), std::end(c->std_calls), t_class::StdCall{});
    for (size_t i = 0; i < c->methods.size(); i++)
        if (int k = std_index(c->methods[i].name); k >= 0) {
            c->std_methods[k] = (int)i;
            c->std_calls[k] = t_class::StdCall{c->methods[i].fn, c->methods[i].shape};
        }
}

} // namespace

t_max_err class_addmethod(t_class *c, method m, const char *name, ...)
{
    if (!c || !m || !name)
        return MAX_ERR_INVALID_PTR;
    va_list ap;
    va_start(ap, name);
    int first = va_arg(ap, int);
    std::vector<int> types = read_types(ap, first);
    va_end(ap);
    if (!typed_arguments_fit(types)) {
        object_error(nullptr, "%s: method \"%s\" has more typed arguments than a message can pass (%d numbers "
                              "or symbols and %d floats)",
                     c->name->s_name, name, TYPED_WORDS, TYPED_DOUBLES);
        return MAX_ERR_GENERIC;
    }
    t_symbol *s = gensym(name);
    MethodEntry::Shape shape = MethodEntry::GENERAL;
    if (types.empty())
        shape = MethodEntry::NONE;
    else if (types.size() == 1 && (types[0] == A_LONG || types[0] == A_DEFLONG))
        shape = MethodEntry::ONE_LONG;
    else if (types.size() == 1 && (types[0] == A_FLOAT || types[0] == A_DEFFLOAT))
        shape = MethodEntry::ONE_FLOAT;
    if (MethodEntry *e = class_findmethod(c, s))
        *e = MethodEntry{s, m, types, shape};
    else
        c->methods.push_back(MethodEntry{s, m, types, shape});
    class_index_standard(c);
    return MAX_ERR_NONE;
}

t_max_err class_register(t_symbol *name_space, t_class *c)
{
    if (!c || !name_space)
        return MAX_ERR_INVALID_PTR;
    c->name_space = name_space;
    std::lock_guard<std::recursive_mutex> g(reg().lock);
    reg().classes[{name_space, c->name}] = c;
    return MAX_ERR_NONE;
}

t_max_err class_alias(t_class *c, t_symbol *aliasname)
{
    if (!c || !aliasname || !c->name_space)
        return MAX_ERR_INVALID_PTR;
    std::lock_guard<std::recursive_mutex> g(reg().lock);
    reg().classes[{c->name_space, aliasname}] = c;
    return MAX_ERR_NONE;
}

t_symbol *class_nameget(const t_class *c) { return c ? c->name : symbol_empty(); }
long class_flags(const t_class *c) { return c ? c->flags : 0; }
void class_setflags(t_class *c, long flags)
{
    if (c)
        c->flags = flags;
}

t_class *class_findbyname(t_symbol *name_space, t_symbol *name)
{
    std::lock_guard<std::recursive_mutex> g(reg().lock);
    auto it = reg().classes.find({name_space, name});
    return it == reg().classes.end() ? nullptr : it->second;
}

t_max_err finder_addclass(const char *category, const char *classname)
{
    if (!category || !classname)
        return MAX_ERR_INVALID_PTR;
    std::lock_guard<std::recursive_mutex> g(reg().lock);
    reg().finder[gensym(classname)] = gensym(category);
    return MAX_ERR_NONE;
}

t_symbol *finder_category(t_symbol *classname)
{
    std::lock_guard<std::recursive_mutex> g(reg().lock);
    auto it = reg().finder.find(classname);
    return it == reg().finder.end() ? nullptr : it->second;
}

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
    reg().live.insert(x);
    return x;
}

long object_isvalid(void *x) { return is_live(x) ? 1 : 0; }

long host_live_objects(void)
{
    return (long)reg().live.size();
}

t_symbol *object_classname(void *x)
{
    if (!x || !object_isvalid(x))
        return symbol_empty();
    return ((t_object *)x)->o_class->name;
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av)
{
    if (!name_space || !classname)
        return nullptr;
    t_class *c = class_findbyname(name_space, classname);
    if (!c) {
        host_load_class(classname);
        c = class_findbyname(name_space, classname);
    }
    if (!c || !c->mnew)
        return nullptr;
    if (!c->newtypes.empty() && c->newtypes[0] == A_GIMME)
        return ((gimme_new_fn)c->mnew)(c->name, ac, av);
    return (void *)call_typed(c->mnew, false, nullptr, c->newtypes, ac, av, c->name);
}

namespace {

// An outlet of an object live to this thread, asked under the registry's lock.
t_outlet *live_outlet(t_object *x, long index)
{
    if (!is_live(x) || index < 0 || index >= (long)x->o_info->outlets.size())
        return nullptr;
    return x->o_info->outlets[(size_t)index];
}

} // namespace

t_max_err kvo_host::objects_connect(t_object *src, long outlet, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    t_outlet *o = live_outlet(src, outlet);
    if (!o || !reg().live.holds_live(dst) || inlet < 0 || inlet > (long)dst->o_info->inlets.size())
        return MAX_ERR_GENERIC;
    t_inlet *in = inlet > 0 ? dst->o_info->inlets[(size_t)inlet - 1] : nullptr;
    outlet_add_cord(o, Connection{dst, inlet, in});
    return MAX_ERR_NONE;
}

bool kvo_host::objects_disconnect(t_object *src, long outlet, t_object *dst, long inlet)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    t_outlet *o = live_outlet(src, outlet);
    return o && outlet_remove_cord(o, dst, inlet);
}

void kvo_host::objects_add_inlet(t_object *x, t_inlet *in)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    x->o_info->inlets.push_back(in);
}

// A new object is live before its new function makes its outlets, so a free on another thread may be reading them.
void kvo_host::objects_add_outlet(t_object *x, t_outlet *o)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    x->o_info->outlets.insert(x->o_info->outlets.begin(), o);
}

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
    reg().live.end_free(x);
    freeing_here = frame.outer;
    // From here the object no longer answers as live, nor as the receiver of a message on this thread.
    Receiving *r = receiving();
    for (size_t i = 0; i < r->top; i++)
        if (r->slots[i].x.load(std::memory_order_relaxed) == x)
            r->slots[i].x.store(nullptr, std::memory_order_relaxed);
    for (t_outlet *o : x->o_info->outlets)
        delete o;
    for (t_inlet *i : x->o_info->inlets)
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
    const LiveSet::Claim claim = reg().live.begin_free(x);
    if (claim == LiveSet::ABSENT)
        return MAX_ERR_INVALID_PTR;
    if (claim == LiveSet::FREEING)
        return MAX_ERR_NONE;
    object_churn.fetch_add(1, std::memory_order_seq_cst);
    free_unreachable(x);
    return MAX_ERR_NONE;
}

void freeobject(void *x) { object_free(x); }

method zgetfn(void *x, t_symbol *s)
{
    if (!x || !object_isvalid(x))
        return nullptr;
    MethodEntry *m = class_findmethod(((t_object *)x)->o_class, s);
    return m ? m->fn : nullptr;
}

t_max_err object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    return dispatch((t_object *)x, s, ac, av, rv, false);
}

void *typedmess(void *x, t_symbol *s, long ac, t_atom *av)
{
    return (void *)(intptr_t)dispatch((t_object *)x, s, ac, av, nullptr, false);
}

namespace {

// Calls x's method of that name with pointer-sized arguments; x is in this thread's slots and reachable.
void *method_untyped(t_object *x, t_symbol *s, long n, void **args)
{
    MethodEntry *m = class_findmethod(x->o_class, s);
    if (!m)
        return nullptr;
    void *a[8] = {nullptr};
    for (long i = 0; i < n; i++)
        a[i] = args[i];
    return ((untyped_fn)m->fn)(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

} // namespace

void *object_method_imp(void *x, t_symbol *s, long n, void **args)
{
    if (n < 0 || n > 8)
        return nullptr;
    ReceivingScope scope((t_object *)x, -1);
    if (!scope.slot || !is_live(x))
        return nullptr;
    return method_untyped((t_object *)x, s, n, args);
}

unsigned long kvo_host::task_owner_serial(void *owner)
{
    ReceivingScope scope((t_object *)owner, -1);
    return scope.slot && is_live(owner) ? ((t_object *)owner)->o_info->serial : 0;
}

void kvo_host::task_run(void *owner, unsigned long serial, void (*fn)(void *), void *arg)
{
    if (!serial) {
        fn(arg);
        return;
    }
    // Entered before the check, as a delivery enters its receiver: either a free of the owner on another thread
    // sees this slot and waits for the task, or the task sees the owner gone. The serial tells the owner from an
    // object made since at its address.
    ReceivingScope scope((t_object *)owner, -1);
    if (scope.slot && is_live(owner) && ((t_object *)owner)->o_info->serial == serial)
        fn(arg);
}

// Listener lists change and are copied under the registry's lock, where a free also takes its object out of
// every list: no listener is attached once its free has begun, and a sender's list is read only while the
// sender's memory is there.
t_max_err object_attach_byptr(void *listener, void *sender)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    if (!reg().live.holds_live(listener) || !is_live(sender))
        return MAX_ERR_INVALID_PTR;
    auto &l = ((t_object *)sender)->o_info->listeners;
    if (std::find(l.begin(), l.end(), (t_object *)listener) == l.end()) {
        l.push_back((t_object *)listener);
        ((t_object *)listener)->o_info->listening_to.insert((t_object *)sender);
    }
    return MAX_ERR_NONE;
}

t_max_err object_detach_byptr(void *listener, void *sender)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    if (!is_live(sender))
        return MAX_ERR_INVALID_PTR;
    auto &l = ((t_object *)sender)->o_info->listeners;
    // A listener in the list is one whose free has not begun, so its record is there.
    if (auto it = std::find(l.begin(), l.end(), (t_object *)listener); it != l.end()) {
        l.erase(it);
        ((t_object *)listener)->o_info->listening_to.erase((t_object *)sender);
    }
    return MAX_ERR_NONE;
}

bool kvo_host::object_freeing(const void *x) { return reg().live.freeing(x); }

std::vector<t_object *> kvo_host::object_listeners(t_object *x)
{
    std::lock_guard<std::mutex> g(reg().live.lock());
    return x->o_info->listeners;
}

// Tells the listeners as a delivery over several cords reaches its receivers: from a copy, each listener
// entered in this thread's slots and then checked against the count of objects made and freed read with the
// copy, so that a listener freed on another thread meanwhile is skipped or its free waits for its "notify".
// The sender stays in a slot too, so that its free on another thread waits until its listeners are told.
t_max_err object_notify(void *xv, t_symbol *msg, void *data)
{
    t_object *x = (t_object *)xv;
    ReceivingScope scope(x, -1);
    if (!scope.slot || !is_live(x))
        return MAX_ERR_INVALID_PTR;
    std::vector<t_object *> l;
    unsigned long churn;
    {
        std::lock_guard<std::mutex> g(reg().live.lock());
        l = x->o_info->listeners;
        churn = objects_churn();
    }
    void *args[4] = {x->o_class->name_space, msg, x, data};
    static t_symbol *s_notify = gensym("notify");
    for (t_object *o : l) {
        ReceivingScope in(o, -1);
        if (in.slot && (objects_churn() == churn || object_still_live(o, churn)))
            method_untyped(o, s_notify, 4, args);
    }
    return MAX_ERR_NONE;
}

t_max_err host_script_call(void *x, t_symbol *s, long ac, t_atom *av, long *rac, t_atom **rav)
{
    t_atom rv;
    rv.a_type = A_NOTHING;
    rv.a_w.w_obj = nullptr;
    if (rac)
        *rac = 0;
    if (rav)
        *rav = nullptr;
    t_max_err err = dispatch((t_object *)x, s, ac, av, &rv, false);
    if (rv.a_type == A_OBJ && object_isvalid(rv.a_w.w_obj) &&
        object_classname(rv.a_w.w_obj) == gensym("atomarray")) {
        long n = 0;
        t_atom *a = nullptr;
        atomarray_getatoms((t_atomarray *)rv.a_w.w_obj, &n, &a);
        if (rac && rav) {
            *rav = (t_atom *)sysmem_newptr((long)sizeof(t_atom) * (n ? n : 1));
            for (long i = 0; i < n; i++)
                (*rav)[i] = a[i];
            *rac = n;
        }
        object_free(rv.a_w.w_obj);
    }
    return err;
}

void host_assist(void *x, long m, long index, char *buf)
{
    memset(buf, 0, 512);
    object_method(x, gensym("assist"), nullptr, m, index, buf);
}
