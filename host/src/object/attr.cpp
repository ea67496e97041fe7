// Attributes: offset storage or custom accessors, attribute-attributes, defaults, dictionary processing and
// the attribute-modified notification.
#include <cstring>

#include "internal.h"
#include "object/lifetime.h"

namespace {

// The class that every attribute object belongs to. It is made on the first call to make_attr
// through host_internal_class, which also registers it in the "nobox" name space and gives it a
// "getname" method.
t_class *attr_class;

// Each attribute object owns its record, so freeing the object deletes the record. A pointer taken
// from attr_rec is dead after this runs.
void attrobj_free(t_attrobj *a) { delete a->rec; }

t_symbol *attrobj_getname(t_attrobj *a) { return a->rec->name; }

// Builds an attribute object and its record. A null type becomes "long", and a size below 1
// becomes 1, so a zero-length array still holds one element. An offsetcount of 0 means the object
// has no count field, and default_set and default_get then skip it.
t_object *make_attr(const char *name, t_symbol *type, long size, long flags, method get, method set,
                    long offsetcount, long offset)
{
    if (!attr_class) {
        attr_class = kvo_host::host_internal_class("attr_offset", sizeof(t_attrobj), (method)attrobj_free);
        class_addmethod(attr_class, (method)attrobj_getname, "getname", A_CANT, 0);
    }
    t_attrobj *a = (t_attrobj *)object_alloc(attr_class);
    a->rec = new AttrRec;
    a->rec->name = gensym(name);
    a->rec->type = type ? type : gensym("long");
    a->rec->flags = flags;
    a->rec->get = get;
    a->rec->set = set;
    a->rec->offset = offset;
    a->rec->size = size < 1 ? 1 : size;
    a->rec->offsetcount = offsetcount;
    return &a->ob;
}

// Searches the record's attribute-attributes one by one and compares interned symbols by pointer;
// gensym gives one symbol per name, so pointer equality is name equality. It returns the first
// match, or null.
const std::vector<t_atom> *attrattr(AttrRec *r, const char *name)
{
    t_symbol *s = gensym(name);
    for (auto &p : r->attrattrs)
        if (p.first == s)
            return &p.second;
    return nullptr;
}

// Writes element i of the field at the record's offset, converting the atom to the record's type.
// A type not listed here writes nothing. A "char" field keeps only the low byte of the long, so
// 300 is stored as 44.
void store_one(char *base, AttrRec *r, long i, const t_atom *a)
{
    t_symbol *t = r->type;
    if (t == gensym("char")) {
        ((signed char *)(base + r->offset))[i] = (signed char)atom_getlong(a);
    } else if (t == gensym("long")) {
        ((t_atom_long *)(base + r->offset))[i] = atom_getlong(a);
    } else if (t == gensym("float32")) {
        ((float *)(base + r->offset))[i] = (float)atom_getfloat(a);
    } else if (t == gensym("float64")) {
        ((double *)(base + r->offset))[i] = atom_getfloat(a);
    } else if (t == gensym("sym")) {
        ((t_symbol **)(base + r->offset))[i] = atom_getsym(a);
    } else if (t == gensym("atom")) {
        ((t_atom *)(base + r->offset))[i] = *a;
    } else if (t == gensym("object")) {
        ((void **)(base + r->offset))[i] = atom_getobj(a);
    }
}

// The reverse of store_one. "char" and "float32" values are widened into long and double atoms,
// and an unknown type leaves the atom untouched.
void load_one(char *base, AttrRec *r, long i, t_atom *a)
{
    t_symbol *t = r->type;
    if (t == gensym("char"))
        atom_setlong(a, ((signed char *)(base + r->offset))[i]);
    else if (t == gensym("long"))
        atom_setlong(a, ((t_atom_long *)(base + r->offset))[i]);
    else if (t == gensym("float32"))
        atom_setfloat(a, ((float *)(base + r->offset))[i]);
    else if (t == gensym("float64"))
        atom_setfloat(a, ((double *)(base + r->offset))[i]);
    else if (t == gensym("sym"))
        atom_setsym(a, ((t_symbol **)(base + r->offset))[i]);
    else if (t == gensym("atom"))
        *a = ((t_atom *)(base + r->offset))[i];
    else if (t == gensym("object"))
        atom_setobj(a, ((void **)(base + r->offset))[i]);
}

// The "min" and "max" attribute-attributes clip numeric values on the way in.
t_atom clip(AttrRec *r, const t_atom &in)
{
    // Only numeric atoms are clipped; a symbol or object passes through unchanged.
    t_atom a = in;
    if (a.a_type != A_LONG && a.a_type != A_FLOAT)
        return a;
    const std::vector<t_atom> *mn = attrattr(r, "min");
    const std::vector<t_atom> *mx = attrattr(r, "max");
    // An integral field gets a long atom back when clipping changes the value. A float atom that
    // is already in range stays a float, and store_one truncates it later, so 2.7 into a "long"
    // field stores 2.
    bool integral = r->type != gensym("float32") && r->type != gensym("float64");
    double v = atom_getfloat(&a);
    // Min is applied before max, so when min is above max the max wins. For example, with min 5
    // and max 3, an input of 4 becomes 5 and then 3.
    if (mn && !mn->empty() && v < atom_getfloat(&(*mn)[0]))
        v = atom_getfloat(&(*mn)[0]);
    if (mx && !mx->empty() && v > atom_getfloat(&(*mx)[0]))
        v = atom_getfloat(&(*mx)[0]);
    // The atom is rewritten only when clipping moved the value. With max 10 and a long input of
    // 12, the value becomes 10 and is written back with atom_setlong.
    if (v != atom_getfloat(&a)) {
        if (integral)
            atom_setlong(&a, (t_atom_long)v);
        else
            atom_setfloat(&a, v);
    }
    return a;
}

// The host's own accessors hold the critical region: a message from the scheduler thread may set a value that the
// main thread paints or saves, and boxes read their fields inside the region.
t_max_err default_set(t_object *x, AttrRec *r, long ac, t_atom *av)
{
    kvo_critical region;
    char *base = (char *)x;
    // Stores at most size elements; elements past ac keep their old values. For example, size 4
    // with ac 6 stores 4 elements and sets the count to 4, while ac 0 stores nothing and sets the
    // count to 0.
    long n = ac < r->size ? ac : r->size;
    for (long i = 0; i < n; i++) {
        t_atom a = clip(r, av[i]);
        store_one(base, r, i, &a);
    }
    // The count field is always a t_atom_long, whatever the element type is.
    if (r->offsetcount)
        *(t_atom_long *)(base + r->offsetcount) = n;
    return MAX_ERR_NONE;
}

t_max_err default_get(t_object *x, AttrRec *r, long *ac, t_atom **av)
{
    kvo_critical region;
    char *base = (char *)x;
    // Without a count field the whole array is returned. A stored count that is negative or above
    // size also falls back to size.
    long n = r->size;
    if (r->offsetcount) {
        n = (long)*(t_atom_long *)(base + r->offsetcount);
        if (n < 0 || n > r->size)
            n = r->size;
    }
    char alloc;
    // Reuses the caller's buffer when *av is non-null and holds at least n atoms; otherwise it
    // allocates a cleared buffer and replaces *av.
    t_max_err err = atom_alloc_array(n, ac, av, &alloc);
    if (err)
        return err;
    for (long i = 0; i < n; i++)
        load_one(base, r, i, &(*av)[i]);
    *ac = n;
    return MAX_ERR_NONE;
}

} // namespace

namespace kvo_host {

AttrRec *attr_rec(void *attr) { return attr ? ((t_attrobj *)attr)->rec : nullptr; }

// Searches the class's attributes in list order by interned name and returns the first match, or
// null. A null class gives null.
t_object *class_findattr(t_class *c, t_symbol *name)
{
    if (!c)
        return nullptr;
    for (t_object *a : c->attrs)
        if (attr_rec(a)->name == name)
            return a;
    return nullptr;
}

void attr_notify(t_object *x, t_object *attr)
{
    t_symbol *msg = gensym("attr_modified");
    // The object's own "notify" method, if it has one, is called first. It receives the
    // attribute's name in the first argument slot, followed by "attr_modified", the object and the
    // attribute.
    if (class_findmethod(x->o_class, gensym("notify")))
        object_method(x, gensym("notify"), attr_rec(attr)->name, msg, x, attr);
    // Checked again because the object's own notify may have freed it; the listeners are told only
    // while it is still valid.
    if (object_isvalid(x))
        object_notify(x, msg, attr);
}

} // namespace kvo_host

using namespace kvo_host;

void *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set, long offset)
{
    // A scalar attribute has size 1 and no count field.
    return make_attr(name, type, 1, flags, get, set, 0, offset);
}

void *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags, method get, method set,
                            long offsetcount, long offset)
{
    return make_attr(name, type, size, flags, get, set, offsetcount, offset);
}

t_max_err class_addattr(t_class *c, void *attr)
{
    if (!c || !attr)
        return MAX_ERR_INVALID_PTR;
    // A new attribute with the same name takes the old one's place in the list, so the order in
    // which attr_dictionary_process sets attributes is kept. The old attribute object, and with it
    // its record, is then freed.
    t_object *old = class_findattr(c, attr_rec(attr)->name);
    if (old) {
        for (auto &a : c->attrs)
            if (a == old)
                a = (t_object *)attr;
        object_free(old);
    } else {
        c->attrs.push_back((t_object *)attr);
    }
    return MAX_ERR_NONE;
}

// The fourth and fifth parameters are ignored. An unknown attribute or a null attrname2 gives
// MAX_ERR_GENERIC.
t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrname2, t_symbol *,
                                   long, const char *parsestr)
{
    t_object *a = class_findattr(c, gensym(attrname));
    if (!a || !attrname2)
        return MAX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, parsestr);
    AttrRec *r = attr_rec(a);
    t_symbol *key = gensym(attrname2);
    // The parsed atoms are copied into the record, and the parse buffer is freed right away.
    std::vector<t_atom> v(av, av + ac);
    sysmem_freeptr(av);
    // A key that is already present has its atoms replaced; a new key is appended.
    for (auto &p : r->attrattrs)
        if (p.first == key) {
            p.second = v;
            return MAX_ERR_NONE;
        }
    r->attrattrs.emplace_back(key, v);
    return MAX_ERR_NONE;
}

void *class_attr_get(t_class *c, t_symbol *name) { return class_findattr(c, name); }

t_max_err class_attr_getattr(t_class *c, t_symbol *attrname, t_symbol *attrname2, long *ac, t_atom **av)
{
    // The outputs are cleared before any check, so on every return the caller sees either nothing
    // or a fresh buffer.
    t_object *a = class_findattr(c, attrname);
    *ac = 0;
    *av = nullptr;
    if (!a)
        return MAX_ERR_GENERIC;
    const std::vector<t_atom> *v = attrattr(attr_rec(a), attrname2->s_name);
    // An attribute without this attribute-attribute is not an error: the result is MAX_ERR_NONE
    // with zero atoms and a null buffer.
    if (!v)
        return MAX_ERR_NONE;
    *av = (t_atom *)sysmem_newptr((long)(sizeof(t_atom) * (v->empty() ? 1 : v->size())));
    for (size_t i = 0; i < v->size(); i++)
        (*av)[i] = (*v)[i];
    *ac = (long)v->size();
    return MAX_ERR_NONE;
}

t_symbol *attr_getname(void *attr) { return attr_rec(attr) ? attr_rec(attr)->name : symbol_empty(); }

// Both run the object's accessors, maybe on a thread other than the one that frees it: the object is held for
// the call.
t_max_err object_attr_setvalueof(void *xv, t_symbol *name, long ac, t_atom *av)
{
    // When the hold is refused, the object is treated as gone and the call fails with
    // MAX_ERR_INVALID_PTR.
    kvo_host::Held held(xv);
    if (!held)
        return MAX_ERR_INVALID_PTR;
    t_object *x = (t_object *)xv;
    t_object *attr = class_findattr(x->o_class, name);
    if (!attr)
        return MAX_ERR_GENERIC;
    AttrRec *r = attr_rec(attr);
    t_max_err err;
    // A custom setter receives the attribute object itself and does its own storing, clipping and
    // locking; only default_set clips by "min" and "max".
    if (r->set)
        err = ((attr_setter)r->set)(x, attr, ac, av);
    else
        err = default_set(x, r, ac, av);
    // Listeners are told only after a successful set, and only if the setter did not free the
    // object.
    if (err == MAX_ERR_NONE && object_isvalid(x))
        attr_notify(x, attr);
    return err;
}

t_max_err object_attr_getvalueof(void *xv, t_symbol *name, long *ac, t_atom **av)
{
    kvo_host::Held held(xv);
    if (!held || !ac || !av)
        return MAX_ERR_INVALID_PTR;
    t_object *x = (t_object *)xv;
    t_object *attr = class_findattr(x->o_class, name);
    if (!attr)
        return MAX_ERR_GENERIC;
    AttrRec *r = attr_rec(attr);
    // A custom getter is responsible for filling and allocating *av itself.
    if (r->get)
        return ((attr_getter)r->get)(x, attr, ac, av);
    return default_get(x, r, ac, av);
}

t_max_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_max_err object_attr_setfloat(void *x, t_symbol *name, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

// The char is widened to a long atom, and a "char" field narrows it again in store_one.
t_max_err object_attr_setchar(void *x, t_symbol *name, char v) { return object_attr_setlong(x, name, v); }

t_max_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

// Any error, or a result with no atoms, gives `none`. The buffer from the getter is freed on both
// paths, and only the first atom is converted.
template <class T, class F>
static T attr_get_first(void *x, t_symbol *name, F conv, T none)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) || ac < 1) {
        sysmem_freeptr(av);
        return none;
    }
    T v = conv(&av[0]);
    sysmem_freeptr(av);
    return v;
}

t_atom_long object_attr_getlong(void *x, t_symbol *name)
{
    return attr_get_first<t_atom_long>(x, name, atom_getlong, 0);
}

double object_attr_getfloat(void *x, t_symbol *name) { return attr_get_first<double>(x, name, atom_getfloat, 0.0); }

t_symbol *object_attr_getsym(void *x, t_symbol *name)
{
    return attr_get_first<t_symbol *>(x, name, atom_getsym, symbol_empty());
}

t_max_err attr_dictionary_process(void *xv, t_dictionary *d)
{
    if (!object_isvalid(xv))
        return MAX_ERR_INVALID_PTR;
    t_object *x = (t_object *)xv;
    // Walks a copy of the class's list, so a setter that adds or replaces attributes on the class
    // does not disturb the loop.
    std::vector<t_object *> attrs = x->o_class->attrs;
    for (t_object *attr : attrs) {
        AttrRec *r = attr_rec(attr);
        long ac = 0;
        t_atom *av = nullptr;
        // For each attribute, an entry in the dictionary wins; otherwise the "default"
        // attribute-attribute applies; with neither, the attribute is left alone.
        if (d && dictionary_hasentry(d, r->name)) {
            dictionary_getatoms(d, r->name, &ac, &av);
            // The setter may rewrite its atoms; hand it a copy.
            std::vector<t_atom> copy(av, av + ac);
            object_attr_setvalueof(x, r->name, ac, copy.data());
        } else if (const std::vector<t_atom> *def = attrattr(r, "default")) {
            // Copied because the setter may rewrite its atoms, and those atoms are the record's
            // stored default.
            std::vector<t_atom> copy = *def;
            object_attr_setvalueof(x, r->name, (long)copy.size(), copy.data());
        }
        // Stops at the first setter that frees the object, since later attributes would be set on
        // a dead object.
        if (!object_isvalid(x))
            return MAX_ERR_GENERIC;
    }
    return MAX_ERR_NONE;
}

// Returns how many plain arguments come before the first '@' symbol. For example, [1, 2, @size, 3]
// gives 2, and a list with no '@' gives ac.
long attr_args_offset(long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++)
        if (av[i].a_type == A_SYM && av[i].a_w.w_sym->s_name[0] == '@')
            return i;
    return ac;
}

t_max_err attr_args_process(void *x, long ac, t_atom *av)
{
    // The attribute keys are set in the order dictionary_getkeys returns them. Setter errors are
    // not reported back, and the result is always MAX_ERR_NONE.
    t_dictionary *d = attr_args_dictionary(ac, av);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        long vc = 0;
        t_atom *vv = nullptr;
        dictionary_getatoms(d, keys[i], &vc, &vv);
        // Each value list is copied before the setter runs, so a setter that rewrites its atoms
        // does not change the dictionary's own.
        std::vector<t_atom> vals(vv, vv + vc);
        object_attr_setvalueof(x, keys[i], vc, vals.data());
    }
    sysmem_freeptr(keys);
    object_free(d);
    return MAX_ERR_NONE;
}
