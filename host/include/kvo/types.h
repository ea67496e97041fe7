/* Basic types of the host layer: symbols, atoms, objects, classes. */
#ifndef KVO_TYPES_H
#define KVO_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KVO_C_BEGIN extern "C" {
#define KVO_C_END }
#else
#define KVO_C_BEGIN
#define KVO_C_END
#endif

/* Marks the one symbol a plug-in exports: its entry. */
#ifdef __cplusplus
#define KVO_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KVO_EXPORT __attribute__((visibility("default")))
#endif

KVO_C_BEGIN

typedef int64_t t_atom_long;
typedef double t_atom_float;
typedef int64_t t_max_err;
typedef void *(*method)(void *, ...);

enum {
    MAX_ERR_NONE = 0,
    MAX_ERR_GENERIC = -1,
    MAX_ERR_INVALID_PTR = -2,
    MAX_ERR_OUT_OF_MEM = -4
};

/* Interned, immortal name. `s_thing` is a single binding slot; the host clears it when the bound object is
   freed. In C++ the slot is a pointer that tells the host what is bound to its symbol as it is written, so that a
   free clears the symbols bound to its object without walking every symbol there is; it reads, compares and is
   written as a plain pointer, and a C translation unit sees the same bytes as `void *`. */
#ifdef __cplusplus
struct _symbol;
void symbol_notebinding(struct _symbol *s, void *thing);
struct kvo_binding {
    void *thing;
    constexpr kvo_binding() : thing(nullptr) {}
    constexpr kvo_binding(void *t) : thing(t) {}
    kvo_binding(const kvo_binding &) = default; // a copy of a symbol is not a symbol: copies note nothing
    kvo_binding &operator=(const kvo_binding &) = delete;
    inline kvo_binding &operator=(void *t);
    operator void *() const { return thing; }
};
#define KVO_BINDING struct kvo_binding
#else
#define KVO_BINDING void *
#endif
typedef struct _symbol {
    const char *s_name;
    KVO_BINDING s_thing;
} t_symbol;
#undef KVO_BINDING
#ifdef __cplusplus
inline kvo_binding &kvo_binding::operator=(void *t)
{
    thing = t;
    if (t)
        symbol_notebinding((t_symbol *)((char *)this - offsetof(t_symbol, s_thing)), t);
    return *this;
}
#endif

/* Argument and atom types. */
enum e_atomtype {
    A_NOTHING = 0,
    A_LONG,
    A_FLOAT,
    A_SYM,
    A_OBJ,
    A_DEFLONG,
    A_DEFFLOAT,
    A_DEFSYM,
    A_GIMME,
    A_CANT,
    A_SEMI,
    A_COMMA,
    A_DOLLAR,
    A_DOLLSYM,
    A_GIMMEBACK
};

union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol *w_sym;
    void *w_obj;
};

typedef struct _atom {
    short a_type;
    union word a_w;
} t_atom;

struct _class;
struct _objinfo;

/* First member of every object record. `o_info` is the host's private bookkeeping (inlets, outlets,
   listeners). */
typedef struct _object {
    struct _class *o_class;
    struct _objinfo *o_info;
} t_object;

typedef struct _class t_class;
typedef struct _outlet t_outlet;
typedef struct _inlet t_inlet;

KVO_C_END

#endif
