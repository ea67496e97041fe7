/* musicscore: the note dump, one list of six numbers per note or rest in the order they sound: delta time,
   MIDI pitch, velocity, duration, channel (1 pitched, 10 unpitched and rests), staff from 1. */
#include "kvo.musicscore-internal.h"

#include <vector>

namespace {

struct DumpList {
    t_atom_long values[6];
};

} // namespace

/* Pitch changes of the accidental codes. */
static long musicscore_alteration(unsigned char acc)
{
    switch (acc) {
    case 'b': return -1;
    case '#': return 1;
    case MUSICSCORE_DOUBLEFLAT_CODE: return -2;
    case MUSICSCORE_DOUBLESHARP_CODE: return 2;
    default: return 0;
    }
}

/* The lists are all made before the first is sent: what a receiver does in answer (even "clear" or "delete")
   cannot free an entry the dump still has to read. Sending stays inside the region, so no other thread
   changes the score between two lists. */
void musicscore_dump(t_musicscore *x, t_outlet *out)
{
    kvo_critical region;
    if (!x->list.first)
        return;
    musicscore_recalcmydeltas(x);
    t_drawlist_entry *e = musicscore_findnextdelta(x, nullptr);
    while (e && e->older_in_time)
        e = e->older_in_time;
    std::vector<DumpList> lists;
    long p = 0;
    long k = 1;
    for (; e; e = musicscore_findnextdelta(x, e)) {
        if (musicscore_systemheight(x)) {
            long u;
            k = musicscore_staffindex(x, e->bottom, &u);
        }
        unsigned char acc = musicscore_accidental(e);
        long pitch;
        if (e->kind == DRAWLIST_REST)
            pitch = 76;
        else if (acc == ' ')
            pitch = 30;
        else
            pitch = musicscore_notepitch(x, e);
        pitch += musicscore_alteration(acc);
        long delta = (long)(e->onset - p);
        p = (long)e->onset;
        long channel = (acc == ' ' || e->kind == DRAWLIST_REST) ? 10 : 1;
        lists.push_back(DumpList{{delta, pitch, e->velocity, (long)e->duration, channel, k + 1}});
    }
    for (const DumpList &l : lists) {
        t_atom av[6];
        for (int i = 0; i < 6; i++)
            atom_setlong(av + i, l.values[i]);
        /* 0: the host stopped the message (its stack ran too deep) */
        if (!outlet_list(out, nullptr, 6, av))
            break;
    }
}
