// What the score benchmarks share: a message sent to a box as a patch would send it, from its text.
#ifndef KVO_SCORE_BENCH_H
#define KVO_SCORE_BENCH_H

#include <string>

#include "kvo/ext.h"

inline void send(void *x, const std::string &text)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    object_method_typed(x, atom_getsym(av), ac - 1, av + 1, nullptr);
    sysmem_freeptr(av);
}

#endif
