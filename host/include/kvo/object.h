/* Object model of the host: symbols, atoms, classes, messages, attributes, outlets, the console, memory,
   binbufs, dictionaries, atom arrays and linked lists. */
#ifndef KVO_OBJECT_H
#define KVO_OBJECT_H

#include <stdarg.h>

#include "kvo/types.h"

KVO_C_BEGIN

/* ---------- symbols ---------- */
t_symbol *gensym(const char *name);
/* gensym of a name of `length` bytes (no zero among them) that fill writes in place into the symbol's own
   text, so a long name made for a symbol is never held twice. */
t_symbol *gensym_fill(long length, void (*fill)(char *text, long length, void *arg), void *arg);
/* The empty symbol, gensym(""). */
t_symbol *symbol_empty(void);
/* Fills the table of common symbols; idempotent. */
void common_symbols_init(void);

/* ---------- atoms ---------- */
long atom_gettype(const t_atom *a);
t_atom_long atom_getlong(const t_atom *a);
t_atom_float atom_getfloat(const t_atom *a);
t_symbol *atom_getsym(const t_atom *a);
void *atom_getobj(const t_atom *a);
t_max_err atom_setlong(t_atom *a, t_atom_long v);
t_max_err atom_setfloat(t_atom *a, double v);
t_max_err atom_setsym(t_atom *a, t_symbol *s);
t_max_err atom_setobj(t_atom *a, void *o);
/* Attribute-getter convention: reuse the caller's atoms when *av is given and *ac is large enough, else
   allocate (sysmem) and set *alloc to 1. */
t_max_err atom_alloc(long *ac, t_atom **av, char *alloc);
t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc);
/* Parses a text into atoms: integers, floats, symbols, "quoted symbols", and "," as its own symbol. The
   array is allocated with sysmem when *av is 0. */
t_max_err atom_setparse(long *ac, t_atom **av, const char *text);
/* Writes atoms as text separated by blanks (floats with a decimal point). Answers a sysmem block the
   caller frees. */
char *atoms_totext(long ac, const t_atom *av);
/* The same text handed to put piece by piece, a long symbol as one piece of its own text, never copied. */
void atoms_puttext(long ac, const t_atom *av, void (*put)(const char *text, size_t length, void *arg), void *arg);

/* ---------- classes ---------- */
enum {
    CLASS_FLAG_POLYGLOT = 2,       /* script-creatable */
    CLASS_FLAG_NEWDICTIONARY = 4   /* box constructed from its saved dictionary */
};

t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, short type, ...);
t_max_err class_addmethod(t_class *c, method m, const char *name, ...);
t_max_err class_register(t_symbol *name_space, t_class *c);
t_max_err class_alias(t_class *c, t_symbol *aliasname);
t_symbol *class_nameget(const t_class *c);
long class_flags(const t_class *c);
void class_setflags(t_class *c, long flags);
t_class *class_findbyname(t_symbol *name_space, t_symbol *name);
/* Records the class in the object finder under a category ("MSP", "Interaction", ...). */
t_max_err finder_addclass(const char *category, const char *classname);
/* Answers the finder category of a class name, or 0 when it was never added. */
t_symbol *finder_category(t_symbol *classname);

/* ---------- objects ---------- */
void *object_alloc(t_class *c);
/* Creates an object by class name in a name space ("box" or "nobox"), loading its bundle when needed. */
void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av);
/* Frees an object on either thread. When another thread is inside one of x's methods, the free waits for it to
   return, and while it waits it leaves the critical region (as deep as this thread held it) and takes it back
   after, since that method may be waiting for the region: state the caller guards with the region may change
   across a call to object_free. */
t_max_err object_free(void *x);
void freeobject(void *x);
t_symbol *object_classname(void *x);
/* Answers 1 while x is a live object made by the host. Once x's free has begun it answers 0 on every other
   thread, but 1 on the thread freeing x until that free ends, since x's free function may still call into x. */
long object_isvalid(void *x);
/* The function registered under a message name, or 0. */
method zgetfn(void *x, t_symbol *s);
/* Typed message to an object, as if sent by a patch cord to its first inlet (A_CANT methods excluded).
   Answers MAX_ERR_NONE when something handled it. `rv` receives the result of A_GIMMEBACK methods. */
t_max_err object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
void *typedmess(void *x, t_symbol *s, long ac, t_atom *av);
/* Untyped call of any method, A_CANT included, with up to eight pointer-sized arguments. */
void *object_method_imp(void *x, t_symbol *s, long n, void **args);

/* Object the notifications of `sender` reach; "attr_modified" and "free" arrive through "notify". */
t_max_err object_attach_byptr(void *listener, void *sender);
t_max_err object_detach_byptr(void *listener, void *sender);
t_max_err object_notify(void *x, t_symbol *msg, void *data);

/* ---------- attributes ---------- */
enum {
    ATTR_FLAGS_NONE = 0,
    ATTR_GET_OPAQUE = 1,
    ATTR_SET_OPAQUE = 2,
    ATTR_GET_OPAQUE_USER = 256,
    ATTR_SET_OPAQUE_USER = 512
};

typedef t_max_err (*attr_getter)(void *x, void *attr, long *ac, t_atom **av);
typedef t_max_err (*attr_setter)(void *x, void *attr, long ac, t_atom *av);

/* type: "char", "long", "float32", "float64", "sym", "atom", "object". */
void *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set, long offset);
void *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags, method get, method set,
                            long offsetcount, long offset);
t_max_err class_addattr(t_class *c, void *attr);
/* Sets an attribute-attribute ("save", "paint", "category", "style", "label", "default", "min", "max") from
   a text. */
t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrname2, t_symbol *type,
                                   long flags, const char *parsestr);
/* Answers the attribute record of a class, or 0. */
void *class_attr_get(t_class *c, t_symbol *name);
/* Answers the atoms of an attribute-attribute of a class attribute (0 atoms when absent). */
t_max_err class_attr_getattr(t_class *c, t_symbol *attrname, t_symbol *attrname2, long *ac, t_atom **av);
t_symbol *attr_getname(void *attr);
/* Default storage of an attribute, for custom accessors that chain to it. */
t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av);
t_max_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av);
t_max_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v);
t_max_err object_attr_setfloat(void *x, t_symbol *name, double v);
t_max_err object_attr_setchar(void *x, t_symbol *name, char v);
t_max_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v);
t_atom_long object_attr_getlong(void *x, t_symbol *name);
double object_attr_getfloat(void *x, t_symbol *name);
t_symbol *object_attr_getsym(void *x, t_symbol *name);
/* Applies class defaults for keys the dictionary lacks, then the dictionary's values, through the setters. */
struct _dictionary;
t_max_err attr_dictionary_process(void *x, struct _dictionary *d);
/* Applies "@name value..." arguments. */
t_max_err attr_args_process(void *x, long ac, t_atom *av);
/* Counts the plain arguments before the first "@name". */
long attr_args_offset(long ac, t_atom *av);

/* ---------- inlets and outlets ---------- */
/* Outlets are added to the left of those made before. type: 0 any message, "signal", "int", "bang", ... */
t_outlet *outlet_new(void *x, const char *type);
t_outlet *intout(void *x);
t_outlet *floatout(void *x);
t_outlet *bangout(void *x);
t_outlet *listout(void *x);
/* Outlet calls answer 1, whether or not a cord took the message; 0 for a null outlet, or when the call is dropped
   for nesting past 256 outlet calls on this thread (the host then posts one error). */
void *outlet_bang(t_outlet *o);
void *outlet_int(t_outlet *o, t_atom_long v);
void *outlet_float(t_outlet *o, double v);
void *outlet_list(t_outlet *o, t_symbol *s, long ac, t_atom *av);
void *outlet_anything(t_outlet *o, t_symbol *s, long ac, t_atom *av);
long object_outlet_count(void *x);
t_outlet *object_outlet(void *x, long index);
/* A further inlet that delivers its messages to the object's methods; proxy_getinlet tells which. */
void *proxy_new(void *x, long id, long *stuffloc);
long proxy_getinlet(t_object *x);
long object_inlet_count(void *x);
/* Message through inlet `inlet` (0 first). */
t_max_err object_inlet_send(void *x, long inlet, t_symbol *s, long ac, t_atom *av);
t_max_err host_connect(void *src, long outlet, void *dst, long inlet);
t_max_err host_disconnect(void *src, long outlet, void *dst, long inlet);
/* Records a state per thread and answers the previous one; it suppresses nothing, since delivery is synchronous. */
long lockout_set(long lock);

/* ---------- console ---------- */
void post(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void object_post(void *x, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void object_warn(void *x, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void object_error(void *x, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---------- memory: blocks know their exact size ---------- */
typedef char *t_ptr;
typedef char **t_handle;
t_ptr sysmem_newptr(long size);
t_ptr sysmem_newptrclear(long size);
t_ptr sysmem_resizeptr(void *p, long newsize);
void sysmem_freeptr(void *p);
long sysmem_ptrsize(void *p);
/* Answers 1 when p is a live block of this allocator. */
long sysmem_isblock(void *p);
t_handle sysmem_newhandle(long size);
t_handle sysmem_newhandleclear(long size);
t_max_err sysmem_resizehandle(t_handle h, long newsize);
long sysmem_handlesize(t_handle h);
void sysmem_freehandle(t_handle h);
/* Appends n bytes of p to the handle. */
t_max_err sysmem_ptrandhand(void *p, t_handle h, long n);
void sysmem_copyptr(const void *src, void *dst, long bytes);

/* ---------- binbuf ---------- */
typedef struct _binbuf t_binbuf;
t_binbuf *binbuf_new(void);
void binbuf_append(t_binbuf *b, t_symbol *s, long ac, t_atom *av);
/* Formats: s symbol, l long, f float, for each vararg. */
void binbuf_vinsert(t_binbuf *b, const char *fmt, ...);
t_max_err binbuf_set(t_binbuf *b, t_symbol *s, long ac, t_atom *av);
t_max_err binbuf_getatoms(t_binbuf *b, long *ac, t_atom **av);
/* Sends each message of the buffer (split at "," atoms, the first symbol the selector) to the receiver. */
long binbuf_eval(t_binbuf *b, long ac, t_atom *av, void *to);

/* ---------- dictionary: keeps insertion order ---------- */
typedef struct _dictionary t_dictionary;
t_dictionary *dictionary_new(void);
t_max_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long v);
t_max_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double v);
t_max_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *v);
t_max_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, long ac, t_atom *av);
t_max_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *a);
t_max_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_dictionary *v);
long dictionary_hasentry(t_dictionary *d, t_symbol *key);
long dictionary_getentrycount(t_dictionary *d);
t_max_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *v);
t_max_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *v);
t_max_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **v);
/* The atoms stay owned by the dictionary. */
t_max_err dictionary_getatoms(t_dictionary *d, t_symbol *key, long *ac, t_atom **av);
t_max_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_dictionary **v);
t_max_err dictionary_deleteentry(t_dictionary *d, t_symbol *key);
/* Keys in insertion order; the array is a sysmem block the caller frees. */
t_max_err dictionary_getkeys(t_dictionary *d, long *n, t_symbol ***keys);
/* The saved dictionary handed to a box constructor among its arguments, or 0. */
t_dictionary *object_dictionaryarg(long ac, t_atom *av);
/* Builds a dictionary from "@name value..." arguments. */
t_dictionary *attr_args_dictionary(long ac, t_atom *av);

/* ---------- atom array ---------- */
typedef struct _atomarray t_atomarray;
t_atomarray *atomarray_new(long ac, t_atom *av);
t_max_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av);
long atomarray_getsize(t_atomarray *x);

/* ---------- linked list ---------- */
typedef struct _linklist t_linklist;
t_linklist *linklist_new(void);
long linklist_append(t_linklist *x, void *o);
void *linklist_getindex(t_linklist *x, long index);
long linklist_getsize(t_linklist *x);
void linklist_clear(t_linklist *x);

/* ---------- string: a growable UTF-8 text in an object, freed with object_free ---------- */
typedef struct _string t_string;
t_string *string_new(const char *text);
const char *string_getptr(t_string *x);
void string_append(t_string *x, const char *text);
/* Removes n bytes from the end (n <= 0 removes nothing; more than the length empties it); a character that
   would be cut goes whole, so the text never ends in half a character. */
void string_chop(t_string *x, long n);

KVO_C_END

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
template <class T>
inline void *kvo_word_cast(T v)
{
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        return (void *)v;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "object_method passes pointers and integers");
        return (void *)(intptr_t)v;
    }
}
/* object_method(x, gensym("name"), a, b, ...): pointers and integers are passed as pointer-sized words. */
template <class... A>
inline void *object_method(void *x, t_symbol *s, A... a)
{
    static_assert(sizeof...(A) <= 8, "object_method takes at most eight arguments");
    void *args[sizeof...(A) + 1] = {kvo_word_cast(a)..., nullptr};
    return object_method_imp(x, s, (long)sizeof...(A), args);
}
#endif

#endif
