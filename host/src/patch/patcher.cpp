// The patcher record: making boxes with their saved dictionaries, keeping them, and letting go of the ones
// that are freed.
#include "patch/patcher_internal.h"

#include <algorithm>

#include "internal.h"

namespace {

// Created on the first call of kvo_patch::patcher_getclass and kept for the rest of the run; every
// patcher from patcher_new is allocated from it.
t_class *patcher_class;

// The call shape under which patcher_newobject runs a class's "stdargs" method entry: it writes
// into the box's dictionary d from the typed numbers, with s the class name.
typedef t_max_err (*stdargs_fn)(t_dictionary *d, t_symbol *s, long ac, t_atom *av);

// Takes out the dictionaries whose box's free has returned; a box freed on another thread may still be in its
// free function. Asking that takes the live lock, so never under the box-list lock.
std::vector<t_dictionary *> take_spent(std::vector<SpentBox> &spent)
{
    std::vector<t_dictionary *> done;
    // remove_if keeps the entries whose object is still in its free and moves each finished one's
    // dictionary into done. For example, with three entries where only the second is still
    // freeing, done gets the first and third dictionaries and spent shrinks to the second.
    auto still = std::remove_if(spent.begin(), spent.end(), [&](const SpentBox &s) {
        if (kvo_host::object_freeing(s.obj))
            return false;
        done.push_back(s.dict);
        return true;
    });
    spent.erase(still, spent.end());
    return done;
}

// The list is taken out to be sorted and what stays is put back, so the box-list lock is held around the list only.
void release_spent(t_patcher *p)
{
    std::vector<SpentBox> spent;
    {
        std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
        spent.swap(*p->spent);
    }
    const std::vector<t_dictionary *> done = take_spent(spent);
    // Entries still freeing are appended rather than swapped back, because patcher_notify may have
    // pushed new ones while the lock was released.
    if (!spent.empty()) {
        std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
        p->spent->insert(p->spent->end(), spent.begin(), spent.end());
    }
    // Dictionaries are freed only after every lock here has been dropped.
    for (t_dictionary *d : done)
        object_free(d);
}

// Declared ahead because defer_release queues it and it calls defer_release in turn.
void release_later(void *, t_symbol *, long ac, t_atom *av);

// What a freed patcher leaves of boxes still in their free on another thread goes once those frees returned.
void defer_release(const std::vector<SpentBox> &left)
{
    if (left.empty())
        return;
    // Each SpentBox becomes two object atoms, the box and then its dictionary, so two boxes give
    // four atoms that release_later reads back in pairs.
    std::vector<t_atom> a(2 * left.size());
    for (size_t i = 0; i < left.size(); i++) {
        atom_setobj(&a[2 * i], left[i].obj);
        atom_setobj(&a[2 * i + 1], left[i].dict);
    }
    // There is no receiver. release_later frees what has finished and queues the rest again, so
    // this repeats until every listed box's free has returned.
    defer_low(nullptr, (method)release_later, nullptr, (long)a.size(), a.data());
}

void release_later(void *, t_symbol *, long ac, t_atom *av)
{
    std::vector<SpentBox> left;
    // The condition i + 1 < ac drops a trailing odd atom, so only whole pairs are read.
    for (long i = 0; i + 1 < ac; i += 2)
        left.push_back(SpentBox{(t_object *)atom_getobj(av + i), (t_dictionary *)atom_getobj(av + i + 1)});
    for (t_dictionary *d : take_spent(left))
        object_free(d);
    defer_release(left);
}

void patcher_mfree(t_patcher *p)
{
    std::vector<PatcherBox> boxes;
    {
        std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
        boxes = p->boxes->take_all();
    }
    for (PatcherBox &b : boxes)
        object_free(b.obj);
    // Every freed box's dictionary joins spent. release_spent frees those whose free has returned,
    // and defer_release packs the rest into atoms before spent is deleted below.
    p->spent->reserve(p->spent->size() + boxes.size());
    for (PatcherBox &b : boxes)
        p->spent->push_back(SpentBox{b.obj, b.dict});
    release_spent(p);
    defer_release(*p->spent);
    delete p->boxes;
    delete p->spent;
}

// A freed box leaves the patcher. Its dictionary is released later: the box's destructor runs after this
// notification and may still read it.
void patcher_notify(t_patcher *p, t_symbol *, t_symbol *msg, void *sender, void *)
{
    static t_symbol *s_free = gensym("free");
    // Only "free" matters. A sender that is not in boxes, such as one already taken by
    // patcher_mfree, is ignored.
    if (msg != s_free)
        return;
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    PatcherBox gone{};
    if (!p->boxes->take(sender, &gone))
        return;
    // The dictionary goes to spent instead of being freed, and the patch is marked as changed.
    p->spent->push_back(SpentBox{gone.obj, gone.dict});
    p->dirty = 1;
}

bool plain_numbers(long ac, const t_atom *av)
{
    // True only for a non-empty list of longs and floats, so "stdargs" never sees zero arguments
    // or a symbol: 1 2.5 passes, 1 foo does not.
    if (ac <= 0)
        return false;
    for (long i = 0; i < ac; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT)
            return false;
    return true;
}

// Classes that do not read their dictionary get its keys that name their attributes through the setters.
void apply_saved(t_object *x, t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    // Validity is checked before each key because a setter may free the box. Keys that are not
    // attributes of x's class are skipped.
    for (long i = 0; i < n && object_isvalid(x); i++) {
        if (!kvo_host::class_findattr(x->o_class, keys[i]))
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_getatoms(d, keys[i], &ac, &av);
        std::vector<t_atom> copy(av, av + ac);
        object_attr_setvalueof(x, keys[i], ac, copy.data());
    }
    // Only the key array is freed; the symbols in it are not.
    sysmem_freeptr(keys);
}

bool attr_saved(t_class *c, t_symbol *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    class_attr_getattr(c, name, gensym("save"), &ac, &av);
    // True only when the attribute's "save" attribute has at least one atom and the first is
    // non-zero, so an attribute without "save" is not saved.
    bool saved = ac > 0 && atom_getlong(av) != 0;
    sysmem_freeptr(av);
    return saved;
}

} // namespace

namespace kvo_patch {

bool is_patcher(void *p)
{
    static t_symbol *s_jpatcher = gensym("jpatcher");
    // A patcher is recognised by the class name of a valid object, not by pointer.
    return object_isvalid(p) && object_classname(p) == s_jpatcher;
}

t_class *patcher_getclass()
{
    if (!patcher_class) {
        patcher_class = kvo_host::host_internal_class("jpatcher", sizeof(t_patcher), (method)patcher_mfree);
        class_addmethod(patcher_class, (method)patcher_notify, "notify", A_CANT, 0);
    }
    return patcher_class;
}

std::mutex &boxes_lock()
{
    // Allocated once and never deleted, so the mutex outlives every static destructor.
    static std::mutex *m = new std::mutex;
    return *m;
}

bool holds_box(t_patcher *p, void *obj)
{
    // The patcher is held first so its record can't be deleted during the search. The answer holds
    // only for this moment.
    HeldPatcher held(p);
    if (!held)
        return false;
    std::lock_guard<std::mutex> g(boxes_lock());
    return find_box(p, obj);
}

PatcherBox *find_box(t_patcher *p, void *obj)
{
    // The returned pointer points into the list and stays good only while boxes_lock is held.
    return is_patcher(p) ? p->boxes->find(obj) : nullptr;
}

t_dictionary *box_saved_dictionary(t_object *x)
{
    // The caller owns the returned dictionary. "jsave" writes first, then each attribute marked
    // "save" is appended after it.
    t_dictionary *d = dictionary_new();
    static t_symbol *s_jsave = gensym("jsave");
    if (zgetfn(x, s_jsave))
        object_method(x, s_jsave, d);
    std::vector<t_object *> attrs = x->o_class->attrs;
    for (t_object *attr : attrs) {
        t_symbol *name = attr_getname(attr);
        if (!attr_saved(x->o_class, name))
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        // An attribute whose getter fails is left out; av is freed either way.
        if (object_attr_getvalueof(x, name, &ac, &av) == MAX_ERR_NONE)
            dictionary_appendatoms(d, name, ac, av);
        sysmem_freeptr(av);
    }
    return d;
}

} // namespace kvo_patch

using kvo_patch::find_box;
using kvo_patch::HeldPatcher;
using kvo_patch::is_patcher;

t_patcher *patcher_new(void)
{
    t_patcher *p = (t_patcher *)object_alloc(kvo_patch::patcher_getclass());
    // Both lists are created here and deleted only in patcher_mfree.
    p->boxes = new PatcherBoxes;
    p->spent = new std::vector<SpentBox>;
    p->filename = symbol_empty();
    return p;
}

void patcher_free(t_patcher *p)
{
    // Anything that is not a valid jpatcher is ignored.
    if (is_patcher(p))
        object_free(p);
}

void *patcher_newobject(t_patcher *p, t_symbol *classname, long ac, t_atom *av, t_dictionary *saved)
{
    // From here on the dictionary belongs to this call: it is freed on every failure and kept as
    // the box's dict on success.
    t_dictionary *d = saved ? saved : dictionary_new();
    HeldPatcher held(p);
    if (!held) {
        object_free(d);
        return nullptr;
    }
    // Dictionaries of boxes freed earlier are released here.
    release_spent(p);
    t_symbol *ns = gensym("box");
    t_class *c = classname ? class_findbyname(ns, classname) : nullptr;
    // A class not yet known is loaded once and then looked up again.
    if (!c && classname && host_load_class(classname) == MAX_ERR_NONE)
        c = class_findbyname(ns, classname);
    if (!c || ac < 0) {
        object_free(d);
        return nullptr;
    }
    // The typed atoms are kept for the record; a null av counts as no arguments.
    std::vector<t_atom> args(av, av + (av ? ac : 0));
    bool converted = false;
    // "stdargs" runs only when the class has it and every argument is a number. When it runs,
    // converted makes box_json save the numbers through the dictionary alone.
    if (MethodEntry *m = kvo_host::class_findmethod(c, gensym("stdargs")); m && plain_numbers(ac, av)) {
        std::vector<t_atom> numbers = args; // the conversion may write into its atoms
        ((stdargs_fn)m->fn)(d, c->name, ac, numbers.data());
        converted = true;
    }
    bool newdict = (class_flags(c) & CLASS_FLAG_NEWDICTIONARY) != 0;
    std::vector<t_atom> call = args;
    // A class with CLASS_FLAG_NEWDICTIONARY gets d as an extra last object atom: typed 3 4 is
    // passed as 3 4 d. Other classes get their saved attributes through apply_saved after they are
    // made.
    if (newdict) {
        t_atom a;
        atom_setobj(&a, d);
        call.push_back(a);
    }
    t_object *x = (t_object *)object_new_typed(ns, classname, (long)call.size(), call.empty() ? nullptr : call.data());
    if (!x) {
        object_free(d);
        return nullptr;
    }
    if (!newdict)
        apply_saved(x, d);
    // apply_saved may have freed x through a setter, so validity is checked again before x enters
    // the list.
    if (!object_isvalid(x)) {
        object_free(d);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
        p->boxes->push_back(PatcherBox{x, classname, std::move(args), d, symbol_empty(), converted, nullptr});
    }
    // Attaching makes p a listener of x, which is how patcher_of finds the patcher of a box.
    object_attach_byptr(p, x);
    p->dirty = 1;
    return x;
}

long patcher_boxcount(t_patcher *p)
{
    HeldPatcher held(p);
    if (!held)
        return 0;
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    return (long)p->boxes->size();
}

void *patcher_getbox(t_patcher *p, long index)
{
    HeldPatcher held(p);
    if (!held || index < 0)
        return nullptr;
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    // The index is in creation order; an index out of range gives nullptr.
    return index < (long)p->boxes->size() ? p->boxes->at((size_t)index).obj : nullptr;
}

t_patcher *patcher_of(void *box)
{
    kvo_host::Held held(box);
    if (!held)
        return nullptr;
    // A box may have listeners that are not patchers; holds_box checks each one through
    // HeldPatcher.
    for (t_object *l : kvo_host::object_listeners((t_object *)box))
        if (kvo_patch::holds_box((t_patcher *)l, box))
            return (t_patcher *)l;
    return nullptr;
}

t_symbol *patcher_boxname(t_patcher *p, void *box)
{
    HeldPatcher held(p);
    if (!held)
        return symbol_empty();
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    PatcherBox *b = find_box(p, box);
    return b ? b->name : symbol_empty();
}

t_max_err patcher_setboxname(t_patcher *p, void *box, t_symbol *name)
{
    HeldPatcher held(p);
    if (!held)
        return MAX_ERR_INVALID_PTR;
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    PatcherBox *b = find_box(p, box);
    if (!b)
        return MAX_ERR_INVALID_PTR;
    // A null name is stored as the empty symbol.
    b->name = name ? name : symbol_empty();
    return MAX_ERR_NONE;
}

t_dictionary *patcher_boxdictionary(t_patcher *p, void *box)
{
    HeldPatcher held(p);
    if (!held)
        return nullptr;
    std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
    PatcherBox *b = find_box(p, box);
    // The dictionary stays owned by the patcher; the caller must not free it.
    return b ? b->dict : nullptr;
}

char patcher_getdirty(t_patcher *p)
{
    HeldPatcher held(p);
    return held ? p->dirty.load() : 0;
}

void patcher_setdirty(t_patcher *p, char dirty)
{
    if (HeldPatcher held(p); held)
        p->dirty = dirty ? 1 : 0;
}

short patcher_getpath(t_patcher *p)
{
    HeldPatcher held(p);
    return held ? p->path : 0;
}

t_symbol *patcher_getfilename(t_patcher *p)
{
    HeldPatcher held(p);
    return held ? p->filename : symbol_empty();
}
