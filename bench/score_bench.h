// What the score benchmarks share: a message sent to a box as a patch would send it, from its text, and the
// window and the rectangles a box is made in.
#ifndef KVO_SCORE_BENCH_H
#define KVO_SCORE_BENCH_H

#include <string>

#include "kvo/ext.h"
#include "kvo/patcher.h"

inline void send(void *x, const std::string &text)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    object_method_typed(x, atom_getsym(av), ac - 1, av + 1, nullptr);
    sysmem_freeptr(av);
}

// A rectangle at the origin under `key`, as a saved box or window holds it.
inline void rect(t_dictionary *d, const char *key, double w, double h)
{
    t_atom r[4];
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 0);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    dictionary_appendatoms(d, gensym(key), 4, r);
}

// A patcher window of that size.
inline t_object *new_window(double w, double h)
{
    t_dictionary *settings = dictionary_new();
    rect(settings, "defrect", w, h);
    t_atom a;
    atom_setobj(&a, settings);
    t_object *window = (t_object *)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(settings);
    return window;
}

#endif
