// Classes, name spaces, the object finder, making objects by class name and typed message dispatch.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cords.h"
#include "dispatch.h"

using namespace kvo_host;

namespace {

// The classes and the object finder's categories, under their own lock.
struct Registry {
    // One lock guards both maps below.
    std::recursive_mutex classes_lock;
    // Keying on the pair lets the same name mean different classes in different name spaces. Alias
    // entries point at the same class as its real name.
    std::map<std::pair<t_symbol *, t_symbol *>, t_class *> classes; // (name space, name or alias)
    // Maps a class name to its finder category; a later finder_addclass for the same class
    // replaces the category.
    std::map<t_symbol *, t_symbol *> finder;
};

Registry &reg()
{
    // Never deleted, so lookups made during static destruction still find the maps.
    static Registry *r = new Registry;
    return *r;
}

// Typed methods are called through one prototype: on the x86-64 and AArch64 calling conventions integer-class
// and floating-point arguments travel in separate register files, in order, so a callee declared with any mix
// of up to ten pointer-sized and eight double arguments reads exactly the values it expects.
typedef intptr_t (*typed_obj_fn)(void *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, intptr_t, double, double, double, double, double, double,
                                 double, double);
// The constructor form of typed_obj_fn: the same integer and double banks, with no object in
// front.
typedef intptr_t (*typed_new_fn)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, double, double, double, double, double, double, double,
                                 double);
typedef void *(*gimme_fn)(void *, t_symbol *, long, t_atom *);
typedef t_max_err (*gimmeback_fn)(void *, t_symbol *, long, t_atom *, t_atom *);
typedef void *(*gimme_new_fn)(t_symbol *, long, t_atom *);
// The object plus eight pointer-sized arguments, matching the limit of 8 that object_method_imp
// checks.
typedef void *(*untyped_fn)(void *, void *, void *, void *, void *, void *, void *, void *, void *);

// Collects argument types until A_NOTHING; that terminator must end the list. The first type is
// passed in separately because class_new receives it as a named parameter, while class_addmethod
// reads it with va_arg. A first type of A_NOTHING gives an empty list.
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

namespace kvo_host {

// Fills the integer and double banks in declared order, each with its own counter. For example,
// types (A_LONG, A_FLOAT, A_SYM) with atoms (5, 2.5, foo) give words {5, foo} and doubles {2.5}. A
// type with no matching atom gets a null atom, which the getters turn into 0, the empty symbol or
// null. Extra atoms are ignored, and the last parameter is unused.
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
        // Any other type is passed nothing, yet it still uses up one atom position, because k was
        // already advanced.
        default:
            break;
        }
    }
    // With five words or fewer the method is called through typed_reg_fn, which passes x, five
    // words and the eight doubles.
    if (leading_object && ni <= 5)
        return ((typed_reg_fn)fn)(x, iv[0], iv[1], iv[2], iv[3], iv[4], dv[0], dv[1], dv[2], dv[3], dv[4], dv[5],
                                  dv[6], dv[7]);
    if (leading_object)
        return ((typed_obj_fn)fn)(x, iv[0], iv[1], iv[2], iv[3], iv[4], iv[5], iv[6], iv[7], iv[8], iv[9], dv[0],
                                  dv[1], dv[2], dv[3], dv[4], dv[5], dv[6], dv[7]);
    // Without a leading object this is a constructor call, and the first word takes the first
    // integer register.
    return ((typed_new_fn)fn)(iv[0], iv[1], iv[2], iv[3], iv[4], iv[5], iv[6], iv[7], iv[8], iv[9], dv[0], dv[1],
                              dv[2], dv[3], dv[4], dv[5], dv[6], dv[7]);
}

MethodEntry *class_findmethod(t_class *c, t_symbol *s) { return find_method(c, s); }

// Internal classes are made without a constructor and registered under "nobox" at once, so
// class_findbyname can find them in that name space.
t_class *host_internal_class(const char *name, long size, method mfree)
{
    t_class *c = class_new(name, nullptr, mfree, size, nullptr, 0);
    class_register(gensym("nobox"), c);
    return c;
}

t_max_err call_general(t_object *x, MethodEntry *m, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // A method declared with no types is called with no atoms, so any arguments in the message are
    // dropped.
    if (m->types.empty()) {
        call_typed(m->fn, true, x, m->types, 0, nullptr, s);
        return MAX_ERR_NONE;
    }
    switch (m->types[0]) {
    // A_GIMME methods receive the raw selector and atoms; their return value is ignored and the
    // result is always MAX_ERR_NONE.
    case A_GIMME:
        ((gimme_fn)m->fn)(x, s, ac, av);
        return MAX_ERR_NONE;
    case A_GIMMEBACK: {
        // A_GIMMEBACK methods always get somewhere to write a result; when the caller passed no
        // rv, it goes into a local that is then discarded.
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
    // The object stays held for the whole dispatch, so a free on another thread waits until the
    // method returns. A refused hold returns whatever error held.refused gives.
    Held held(x);
    if (!held)
        return held.refused(nullptr);
    return dispatch_fast(x, x->o_class, s, AtomArgs{ac, av}, rv, allow_cant);
}

// Finds the method by name alone. When callable rejects it for this allow_cant, the message goes
// on to dispatch_fallback.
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
    // For "int" or "float", the other numeric method is tried first, then "list". For example,
    // "int 3" sent to a class that has only "float" calls the float method with 3.0, because
    // call_typed reads the long through atom_getfloat.
    if (s == s_int || s == s_float) {
        MethodEntry *other = class_findmethod(c, s == s_int ? s_float : s_int);
        if (callable(other, false))
            return call_method(x, other, s == s_int ? s_float : s_int, ac, av, rv);
        MethodEntry *l = class_findmethod(c, s_list);
        if (callable(l, false))
            return call_method(x, l, s_list, ac, av, rv);
    }
    // A one-element list is sent by the type of its atom, falling back to the other numeric
    // method. For example, list [2.5] on a class with only "int" calls the int method with 2.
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
    // A selector that names an attribute sets that attribute with the message's atoms, and
    // listeners are told through attr_notify.
    if (t_object *attr = class_findattr(c, s))
        return object_attr_setvalueof(x, attr_rec(attr)->name, ac, av);
    MethodEntry *any = class_findmethod(c, s_anything);
    // The "anything" method catches every other selector except "anything" itself. An A_GIMMEBACK
    // catch-all goes through call_method, so it can return a value; any other catch-all is called
    // in the A_GIMME form with the original selector.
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

// A class is not findable by name until class_register puts it in a name space. The fifth
// parameter is ignored.
t_class *class_new(const char *name, method mnew, method mfree, long size, method, short type, ...)
{
    t_class *c = new t_class;
    c->name = gensym(name);
    c->mnew = mnew;
    c->mfree = mfree;
    // Every instance is at least a t_object in size, so the header fields are always in the
    // allocation.
    c->size = size < (long)sizeof(t_object) ? (long)sizeof(t_object) : size;
    va_list ap;
    va_start(ap, type);
    // The constructor's argument types are read from the varargs, starting at `type`.
    c->newtypes = read_types(ap, type);
    va_end(ap);
    extern t_bundle *host_loading_bundle();
    // Records whichever bundle the host is loading at the time the class is made.
    c->bundle = host_loading_bundle();
    return c;
}

namespace {

// Whether dispatch can pass every typed argument of a method: the untyped kinds take what they are given.
bool typed_arguments_fit(const std::vector<int> &types)
{
    // Methods whose first type is A_GIMME, A_GIMMEBACK or A_CANT take their arguments unpacked, so
    // no bank limit applies to them.
    if (!types.empty() && (types[0] == A_GIMME || types[0] == A_GIMMEBACK || types[0] == A_CANT))
        return true;
    int words = 0, doubles = 0;
    for (int t : types) {
        // A_OBJ counts as a word, like longs and symbols; types outside these lists count toward
        // neither bank.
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
    // Both tables are rebuilt from scratch on every call; -1 marks a standard selector that has no
    // method. The tables store indexes and copies of function pointers, not entry pointers, so
    // growing the method list cannot leave them dangling.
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
    // A method that would need more than TYPED_WORDS words or TYPED_DOUBLES doubles is refused
    // outright, because call_typed would silently drop its extra arguments.
    if (!typed_arguments_fit(types)) {
        object_error(nullptr, "%s: method \"%s\" has more typed arguments than a message can pass (%d numbers "
                              "or symbols and %d floats)",
                     c->name->s_name, name, TYPED_WORDS, TYPED_DOUBLES);
        return MAX_ERR_GENERIC;
    }
    t_symbol *s = gensym(name);
    // The shape picks the fast path for a call. No types gives NONE; a single long or float gives
    // ONE_LONG or ONE_FLOAT; anything else, such as (A_FLOAT, A_LONG) or A_GIMME, gives GENERAL.
    MethodEntry::Shape shape = MethodEntry::GENERAL;
    if (types.empty())
        shape = MethodEntry::NONE;
    else if (types.size() == 1 && (types[0] == A_LONG || types[0] == A_DEFLONG))
        shape = MethodEntry::ONE_LONG;
    else if (types.size() == 1 && (types[0] == A_FLOAT || types[0] == A_DEFFLOAT))
        shape = MethodEntry::ONE_FLOAT;
    // Redefining a method overwrites its entry in place, so its position and the standard-selector
    // indexes keep pointing at the same slot.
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
    // The class remembers its name space, which class_alias needs; an earlier class under the same
    // pair is replaced in the map.
    c->name_space = name_space;
    std::lock_guard<std::recursive_mutex> g(reg().classes_lock);
    reg().classes[{name_space, c->name}] = c;
    return MAX_ERR_NONE;
}

t_max_err class_alias(t_class *c, t_symbol *aliasname)
{
    // An alias needs a registered class, because a class with no name space is refused with
    // MAX_ERR_INVALID_PTR.
    if (!c || !aliasname || !c->name_space)
        return MAX_ERR_INVALID_PTR;
    std::lock_guard<std::recursive_mutex> g(reg().classes_lock);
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
    std::lock_guard<std::recursive_mutex> g(reg().classes_lock);
    auto it = reg().classes.find({name_space, name});
    return it == reg().classes.end() ? nullptr : it->second;
}

t_max_err finder_addclass(const char *category, const char *classname)
{
    if (!category || !classname)
        return MAX_ERR_INVALID_PTR;
    std::lock_guard<std::recursive_mutex> g(reg().classes_lock);
    reg().finder[gensym(classname)] = gensym(category);
    return MAX_ERR_NONE;
}

t_symbol *finder_category(t_symbol *classname)
{
    std::lock_guard<std::recursive_mutex> g(reg().classes_lock);
    auto it = reg().finder.find(classname);
    return it == reg().finder.end() ? nullptr : it->second;
}

// Both read x's record, which a free on another thread deletes: x is held for the read.
t_symbol *object_classname(void *x)
{
    Held held(x);
    // A refused hold means the object is gone, and the result is the empty symbol.
    return held ? ((t_object *)x)->o_class->name : symbol_empty();
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av)
{
    if (!name_space || !classname)
        return nullptr;
    t_class *c = class_findbyname(name_space, classname);
    // On a miss, the host is asked to load the class by name, and the lookup is repeated in the
    // same name space. If the class is still missing, or has no constructor, the result is null.
    if (!c) {
        host_load_class(classname);
        c = class_findbyname(name_space, classname);
    }
    if (!c || !c->mnew)
        return nullptr;
    // A_GIMME constructors get the class name as their selector. All others get the converted
    // atoms through call_typed without a leading object, and the word they return is taken as the
    // new object.
    if (!c->newtypes.empty() && c->newtypes[0] == A_GIMME)
        return ((gimme_new_fn)c->mnew)(c->name, ac, av);
    return (void *)call_typed(c->mnew, false, nullptr, c->newtypes, ac, av, c->name);
}

method zgetfn(void *x, t_symbol *s)
{
    // The object is held only during the lookup, so the returned pointer is read from the class
    // and not guarded afterwards.
    Held held(x);
    if (!held)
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
    // The returned pointer carries dispatch's error code, not the method's own return value.
    return (void *)(intptr_t)dispatch((t_object *)x, s, ac, av, nullptr, false);
}

namespace {

// Calls x's method of that name with pointer-sized arguments; x is in this thread's slots and reachable.
void *method_untyped(t_object *x, t_symbol *s, long n, void **args)
{
    // An unknown selector returns null without an error. Slots past n are passed as null, so n
    // must be at most 8, as object_method_imp checks and object_notify, which passes 4, keeps.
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
    // Out-of-range counts are rejected before the object is held.
    if (n < 0 || n > 8)
        return nullptr;
    Held held(x);
    if (!held)
        return nullptr;
    return method_untyped((t_object *)x, s, n, args);
}

// Tells the listeners as a delivery over several cords reaches its receivers: from a copy, each listener held
// against the count of objects made and freed read with the copy, so that a listener freed on another thread
// meanwhile is skipped or its free waits for its "notify". The sender is held too, so that its free on another
// thread waits until its listeners are told.
t_max_err object_notify(void *xv, t_symbol *msg, void *data)
{
    t_object *x = (t_object *)xv;
    Held held(x);
    if (!held)
        return MAX_ERR_INVALID_PTR;
    unsigned long churn;
    // The listener list is a snapshot taken together with the churn count; listeners added during
    // the loop are not told.
    const std::vector<t_object *> l = listeners_copy(x, churn);
    // Each listener's "notify" receives the sender's name space, the message, the sender and the
    // data, in that order.
    void *args[4] = {x->o_class->name_space, msg, x, data};
    static t_symbol *s_notify = gensym("notify");
    for (t_object *o : l)
        if (Held in(held.r, o, -1, churn); in)
            method_untyped(o, s_notify, 4, args);
    return MAX_ERR_NONE;
}

t_max_err host_script_call(void *x, t_symbol *s, long ac, t_atom *av, long *rac, t_atom **rav)
{
    t_atom rv;
    // The result slot starts as A_NOTHING, so a method that writes nothing leaves no result to
    // unpack.
    rv.a_type = A_NOTHING;
    rv.a_w.w_obj = nullptr;
    if (rac)
        *rac = 0;
    if (rav)
        *rav = nullptr;
    t_max_err err = dispatch((t_object *)x, s, ac, av, &rv, false);
    // Only an atomarray result is unpacked; any other kind of returned atom is discarded.
    if (rv.a_type == A_OBJ && object_isvalid(rv.a_w.w_obj) &&
        object_classname(rv.a_w.w_obj) == gensym("atomarray")) {
        long n = 0;
        t_atom *a = nullptr;
        atomarray_getatoms((t_atomarray *)rv.a_w.w_obj, &n, &a);
        // The atoms are copied into a new buffer of at least one atom, which the caller owns. If
        // the caller asked for no output, nothing is copied.
        if (rac && rav) {
            *rav = (t_atom *)sysmem_newptr((long)sizeof(t_atom) * (n ? n : 1));
            for (long i = 0; i < n; i++)
                (*rav)[i] = a[i];
            *rac = n;
        }
        // The atomarray is freed whether or not the caller wanted its atoms.
        object_free(rv.a_w.w_obj);
    }
    return err;
}

void host_assist(void *x, long m, long index, char *buf)
{
    // buf must hold at least 512 bytes. It is cleared first, so an object with no "assist" method
    // leaves an empty string.
    memset(buf, 0, 512);
    // The method receives a null in the first argument slot, then m, index and buf.
    object_method(x, gensym("assist"), nullptr, m, index, buf);
}
