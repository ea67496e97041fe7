// Host container objects: binbufs, dictionaries, atom arrays and linked lists.
#include <cstdarg>
#include <cstring>
#include <memory>

#include "internal.h"

using kvo_host::host_internal_class;

// ---------- binbuf ----------

// The atoms are shared with the evaluations walking them: a receiver may change or free the buffer while its
// messages are sent, and the walk goes on over the atoms it began with without having copied them. A change while
// an evaluation holds them gives the buffer atoms of its own first.
typedef std::shared_ptr<std::vector<t_atom>> BinbufAtoms;

// atoms is an owned pointer to the shared handle, made in binbuf_new and deleted in binbuf_free;
// evaluations take their own share of the vector through it.
struct _binbuf {
    t_object ob;
    BinbufAtoms *atoms;
};

namespace {

t_class *binbuf_class, *dict_class, *atomarray_class, *linklist_class;

// Deleting the handle drops only this buffer's share: a binbuf_eval still running keeps the vector
// alive through its copy.
void binbuf_free(t_binbuf *b) { delete b->atoms; }

// The buffer's atoms, ready to be changed: an evaluation still walking them keeps the ones it has.
std::vector<t_atom> &binbuf_own(t_binbuf *b)
{
    BinbufAtoms &a = *b->atoms;
    // More than one owner means an evaluation is walking these atoms, so the buffer takes a copy
    // and changes that. An append while binbuf_eval runs leaves the walk on the old atoms and puts
    // the new atom only in the copy.
    if (a.use_count() > 1)
        a = std::make_shared<std::vector<t_atom>>(*a);
    return *a;
}

struct DictEntry {
    t_symbol *key;
    std::vector<t_atom> atoms;
    t_dictionary *child; // owned when set
};

} // namespace

t_binbuf *binbuf_new(void)
{
    // The class is registered on first use.
    if (!binbuf_class)
        binbuf_class = host_internal_class("binbuf", sizeof(t_binbuf), (method)binbuf_free);
    t_binbuf *b = (t_binbuf *)object_alloc(binbuf_class);
    b->atoms = new BinbufAtoms(std::make_shared<std::vector<t_atom>>());
    return b;
}

void binbuf_append(t_binbuf *b, t_symbol *, long ac, t_atom *av)
{
    if (!object_isvalid(b) || ac <= 0 || !av)
        return;
    std::vector<t_atom> &atoms = binbuf_own(b);
    atoms.insert(atoms.end(), av, av + ac);
}

void binbuf_vinsert(t_binbuf *b, const char *fmt, ...)
{
    if (!object_isvalid(b) || !fmt)
        return;
    std::vector<t_atom> &atoms = binbuf_own(b);
    va_list ap;
    va_start(ap, fmt);
    // Letters s, l and f each take one argument; any other letter is skipped without reading one.
    // Floats arrive as double by varargs promotion. For "sxf" the buffer gains a symbol and a
    // float.
    for (const char *f = fmt; *f; f++) {
        t_atom a;
        switch (*f) {
        case 's':
            atom_setsym(&a, va_arg(ap, t_symbol *));
            break;
        case 'l':
            atom_setlong(&a, va_arg(ap, long));
            break;
        case 'f':
            atom_setfloat(&a, va_arg(ap, double));
            break;
        default:
            continue;
        }
        atoms.push_back(a);
    }
    va_end(ap);
}

// Replaces all atoms; a null av or an ac of zero or less leaves the buffer empty.
t_max_err binbuf_set(t_binbuf *b, t_symbol *, long ac, t_atom *av)
{
    if (!object_isvalid(b))
        return MAX_ERR_INVALID_PTR;
    // Atoms an evaluation walks are left to it whole rather than copied to be overwritten.
    if (b->atoms->use_count() > 1)
        *b->atoms = std::make_shared<std::vector<t_atom>>();
    (*b->atoms)->assign(av, av + (ac > 0 && av ? ac : 0));
    return MAX_ERR_NONE;
}

// Copies first if an evaluation shares the atoms, so writes never reach a walk in progress; an
// append may move the vector, so the pointer lasts only until the next change.
t_max_err binbuf_getatoms(t_binbuf *b, long *ac, t_atom **av)
{
    if (!object_isvalid(b) || !ac || !av)
        return MAX_ERR_INVALID_PTR;
    // The caller may write through the pointer.
    std::vector<t_atom> &atoms = binbuf_own(b);
    *ac = (long)atoms.size();
    *av = atoms.data();
    return MAX_ERR_NONE;
}

// Splits the atoms at comma symbols, sends each run to the receiver and returns how many were
// sent; empty runs, as between two adjacent commas, are skipped and not counted. A leading symbol
// is the selector, a lone non-symbol atom goes as float or int, anything else as list. For foo 1 ,
// 2 , 3 4 it sends foo with 1, int 2, and list 3 4.
long binbuf_eval(t_binbuf *b, long, t_atom *, void *to)
{
    if (!object_isvalid(b) || !object_isvalid(to))
        return 0;
    const BinbufAtoms held = *b->atoms; // the receiver may change or free the buffer
    const std::vector<t_atom> &all = *held;
    std::vector<t_atom> message;
    t_symbol *comma = gensym(",");
    size_t i = 0;
    long sent = 0;
    while (i < all.size()) {
        size_t j = i;
        while (j < all.size() && !(all[j].a_type == A_SYM && all[j].a_w.w_sym == comma))
            j++;
        // The receiver is checked again before each message, since an earlier message may have
        // freed it.
        if (j > i && object_isvalid(to)) {
            // Each message goes out as a copy of its own: a method may write into the atoms it is given.
            message.assign(all.begin() + (long)i, all.begin() + (long)j);
            t_atom *first = message.data();
            long n = (long)(j - i);
            if (first->a_type == A_SYM)
                typedmess(to, first->a_w.w_sym, n - 1, first + 1);
            else if (n == 1)
                typedmess(to, gensym(first->a_type == A_FLOAT ? "float" : "int"), 1, first);
            else
                typedmess(to, gensym("list"), n, first);
            sent++;
        }
        // Steps past the comma; after the last run i passes the size and the loop stops.
        i = j + 1;
    }
    return sent;
}

// ---------- dictionary ----------

struct _dictionary {
    t_object ob;
    // Entries keep insertion order and are found by a linear scan comparing symbol pointers.
    std::vector<DictEntry> *entries;
};

namespace {

// A dictionary owns the child dictionaries it holds and frees them with itself.
void dict_free(t_dictionary *d)
{
    for (DictEntry &e : *d->entries)
        if (e.child)
            object_free(e.child);
    delete d->entries;
}

DictEntry *dict_find(t_dictionary *d, t_symbol *key)
{
    if (!object_isvalid(d))
        return nullptr;
    for (DictEntry &e : *d->entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

// Setting an existing key replaces its value in place, so the key order stays the order of first insertion.
DictEntry *dict_slot(t_dictionary *d, t_symbol *key)
{
    if (!object_isvalid(d) || !key)
        return nullptr;
    // Clearing frees any child dictionary held under the key, so replacing a value gives up the
    // old child.
    if (DictEntry *e = dict_find(d, key)) {
        if (e->child)
            object_free(e->child);
        e->child = nullptr;
        e->atoms.clear();
        return e;
    }
    d->entries->push_back(DictEntry{key, {}, nullptr});
    return &d->entries->back();
}

} // namespace

t_dictionary *dictionary_new(void)
{
    if (!dict_class)
        dict_class = host_internal_class("dictionary", sizeof(t_dictionary), (method)dict_free);
    t_dictionary *d = (t_dictionary *)object_alloc(dict_class);
    d->entries = new std::vector<DictEntry>;
    return d;
}

t_max_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, long ac, t_atom *av)
{
    DictEntry *e = dict_slot(d, key);
    if (!e)
        return MAX_ERR_INVALID_PTR;
    // With no atoms given the key still exists, holding an empty value that the single-value
    // getters reject.
    if (ac > 0 && av)
        e->atoms.assign(av, av + ac);
    return MAX_ERR_NONE;
}

// Moves the caller's vector into the entry rather than copying it.
t_max_err kvo_host::dictionary_appendvector(t_dictionary *d, t_symbol *key, std::vector<t_atom> &&atoms)
{
    DictEntry *e = dict_slot(d, key);
    if (!e)
        return MAX_ERR_INVALID_PTR;
    e->atoms = std::move(atoms);
    return MAX_ERR_NONE;
}

t_max_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *a)
{
    return dictionary_appendatoms(d, key, 1, a);
}

t_max_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return dictionary_appendatoms(d, key, 1, &a);
}

t_max_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return dictionary_appendatoms(d, key, 1, &a);
}

t_max_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return dictionary_appendatoms(d, key, 1, &a);
}

t_max_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_dictionary *v)
{
    DictEntry *e = dict_slot(d, key);
    if (!e)
        return MAX_ERR_INVALID_PTR;
    // The dictionary takes ownership of v; it is also stored as an object atom, so
    // dictionary_getatoms sees it.
    e->child = v;
    t_atom a;
    atom_setobj(&a, v);
    e->atoms.push_back(a);
    return MAX_ERR_NONE;
}

long dictionary_hasentry(t_dictionary *d, t_symbol *key) { return dict_find(d, key) ? 1 : 0; }

long dictionary_getentrycount(t_dictionary *d) { return object_isvalid(d) ? (long)d->entries->size() : 0; }

// The pointer reaches into the entry's atoms and lasts until the key is set again or deleted.
t_max_err dictionary_getatoms(t_dictionary *d, t_symbol *key, long *ac, t_atom **av)
{
    DictEntry *e = dict_find(d, key);
    if (!e || !ac || !av)
        return MAX_ERR_GENERIC;
    *ac = (long)e->atoms.size();
    *av = e->atoms.data();
    return MAX_ERR_NONE;
}

// Only the first atom is read, converted by atom_getlong; a key with an empty value fails.
t_max_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *v)
{
    DictEntry *e = dict_find(d, key);
    if (!e || e->atoms.empty() || !v)
        return MAX_ERR_GENERIC;
    *v = atom_getlong(&e->atoms[0]);
    return MAX_ERR_NONE;
}

t_max_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *v)
{
    DictEntry *e = dict_find(d, key);
    if (!e || e->atoms.empty() || !v)
        return MAX_ERR_GENERIC;
    *v = atom_getfloat(&e->atoms[0]);
    return MAX_ERR_NONE;
}

t_max_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **v)
{
    DictEntry *e = dict_find(d, key);
    if (!e || e->atoms.empty() || !v)
        return MAX_ERR_GENERIC;
    *v = atom_getsym(&e->atoms[0]);
    return MAX_ERR_NONE;
}

// Only keys set through dictionary_appenddictionary have a child; others fail even if they hold an
// object atom.
t_max_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_dictionary **v)
{
    DictEntry *e = dict_find(d, key);
    if (!e || !e->child || !v)
        return MAX_ERR_GENERIC;
    *v = e->child;
    return MAX_ERR_NONE;
}

// The child is freed before the entry goes; a missing key returns MAX_ERR_GENERIC.
t_max_err dictionary_deleteentry(t_dictionary *d, t_symbol *key)
{
    if (!object_isvalid(d))
        return MAX_ERR_INVALID_PTR;
    auto &v = *d->entries;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].key == key) {
            if (v[i].child)
                object_free(v[i].child);
            v.erase(v.begin() + (long)i);
            return MAX_ERR_NONE;
        }
    return MAX_ERR_GENERIC;
}

// Keys come in insertion order in an array the caller owns; at least one slot is asked for, so an
// empty dictionary never requests zero bytes, and n is set to 0.
t_max_err dictionary_getkeys(t_dictionary *d, long *n, t_symbol ***keys)
{
    if (!object_isvalid(d) || !n || !keys)
        return MAX_ERR_INVALID_PTR;
    size_t c = d->entries->size();
    *keys = (t_symbol **)sysmem_newptr((long)(sizeof(t_symbol *) * (c ? c : 1)));
    for (size_t i = 0; i < c; i++)
        (*keys)[i] = (*d->entries)[i].key;
    *n = (long)c;
    return MAX_ERR_NONE;
}

// Returns the first argument that is a valid object of the class named dictionary, or null.
t_dictionary *object_dictionaryarg(long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++)
        if (av[i].a_type == A_OBJ && object_isvalid(av[i].a_w.w_obj) &&
            object_classname(av[i].a_w.w_obj) == gensym("dictionary"))
            return (t_dictionary *)av[i].a_w.w_obj;
    return nullptr;
}

// Builds entries from groups starting at the index attr_args_offset returns: each name loses its
// @, and its values run up to the next symbol beginning with @. For @size 3 4 @color red this
// gives size: 3 4 and color: red; a name with no values gets an empty entry. The caller owns the
// result.
t_dictionary *attr_args_dictionary(long ac, t_atom *av)
{
    t_dictionary *d = dictionary_new();
    long i = attr_args_offset(ac, av);
    while (i < ac) {
        t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
        long j = i + 1;
        while (j < ac && !(av[j].a_type == A_SYM && av[j].a_w.w_sym->s_name[0] == '@'))
            j++;
        dictionary_appendatoms(d, name, j - i - 1, av + i + 1);
        i = j;
    }
    return d;
}

// ---------- atom array ----------

struct _atomarray {
    t_object ob;
    std::vector<t_atom> *atoms;
};

static void atomarray_free(t_atomarray *x) { delete x->atoms; }

// Copies the given atoms; an ac of zero or less or a null av gives an empty array.
t_atomarray *atomarray_new(long ac, t_atom *av)
{
    if (!atomarray_class)
        atomarray_class = host_internal_class("atomarray", sizeof(t_atomarray), (method)atomarray_free);
    t_atomarray *x = (t_atomarray *)object_alloc(atomarray_class);
    x->atoms = new std::vector<t_atom>;
    if (ac > 0 && av)
        x->atoms->assign(av, av + ac);
    return x;
}

// Points into the array's storage without copying.
t_max_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av)
{
    if (!object_isvalid(x) || !ac || !av)
        return MAX_ERR_INVALID_PTR;
    *ac = (long)x->atoms->size();
    *av = x->atoms->data();
    return MAX_ERR_NONE;
}

long atomarray_getsize(t_atomarray *x) { return object_isvalid(x) ? (long)x->atoms->size() : 0; }

// ---------- linked list ----------

struct _linklist {
    t_object ob;
    std::vector<void *> *items;
};

static void linklist_free(t_linklist *x) { delete x->items; }

t_linklist *linklist_new(void)
{
    if (!linklist_class)
        linklist_class = host_internal_class("linklist", sizeof(t_linklist), (method)linklist_free);
    t_linklist *x = (t_linklist *)object_alloc(linklist_class);
    x->items = new std::vector<void *>;
    return x;
}

// Returns the new item's index, or -1 when x is not a valid list; null items are stored like any
// other.
long linklist_append(t_linklist *x, void *o)
{
    if (!object_isvalid(x))
        return -1;
    x->items->push_back(o);
    return (long)x->items->size() - 1;
}

// Out of range gives null, the same as a stored null item.
void *linklist_getindex(t_linklist *x, long index)
{
    if (!object_isvalid(x) || index < 0 || index >= (long)x->items->size())
        return nullptr;
    return (*x->items)[(size_t)index];
}

long linklist_getsize(t_linklist *x) { return object_isvalid(x) ? (long)x->items->size() : 0; }

// Only forgets the pointers; the items themselves are not freed.
void linklist_clear(t_linklist *x)
{
    if (object_isvalid(x))
        x->items->clear();
}
