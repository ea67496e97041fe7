// A box that embeds a notation engine with a scroll bar, made from its saved rectangle, for tests that need the
// engine inside a real box (layers, views, the scroll bar). Each test registers the class with what it needs.
#ifndef KVO_MUSICSCORE_BOX_FIXTURE_H
#define KVO_MUSICSCORE_BOX_FIXTURE_H

#include "kvo/box.h"
#include "kvo.musicscore.h"
#include "kvo.musicscore-paint.h"

struct t_scorebox {
    t_jbox box;
    t_musicscore *score;
};

inline t_class *scorebox_class;

inline void *scorebox_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_scorebox *b = (t_scorebox *)object_alloc(scorebox_class);
    jbox_new(&b->box, 79, ac, av);
    b->box.b_firstin = (t_object *)b;
    t_rect r;
    jbox_get_rect_for_sym((t_object *)b, gensym("patching_rect"), &r);
    r.x = r.y = 0;
    b->score = musicscore_new((t_object *)b, 1, r, r);
    jbox_ready(&b->box);
    return b;
}

inline void scorebox_free(t_scorebox *b)
{
    jbox_free(&b->box);
    musicscore_free(b->score);
}

inline void scorebox_paint(t_scorebox *b, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)b, view, &r);
    musicscore_paint(b->score, view, &r);
}

#endif
