/* musicscore: where the tuplet brackets that begin at a note go: their extent, their side of the notes and
   their nesting (up to three levels, 9 pixels apart, the outermost farthest from the notes). */
#include "kvo.musicscore-internal.h"

#include <algorithm>

namespace {

struct BracketPlace {
    const t_musicscore *x;
    const t_drawlist_entry *end; /* the tuplet's end note, or 0 when it was left open at the end of the chain */
    long lo, hi;                  /* lowest and highest note positions, widened to the staff on the chosen side */
    short depth;
    short above;
    long count;
    void (*fn)(const t_musicscore_bracket *, void *);
    void *arg;
};

} // namespace

static void bracket_emit(BracketPlace &p, short level, const t_drawlist_entry *first, double end_x)
{
    short k = (short)(p.depth - (level - 1));
    t_musicscore_bracket b;
    b.level = level;
    b.above = p.above;
    b.first = (t_drawlist_entry *)first;
    b.end_x = end_x;
    b.y = p.above ? p.hi - 9 * k : p.lo + 9 * k;
    b.label = first->tuplet_labels[level - 1];
    p.count++;
    if (p.fn)
        p.fn(&b, p.arg);
}

/* The runs of an inner level between the tuplet's first and end notes. */
static void bracket_inner(BracketPlace &p, const t_drawlist_entry *e, short level)
{
    const t_drawlist_entry *pos = e;
    while (pos) {
        const t_drawlist_entry *f = pos;
        while (f && f->tuplet_depth < level && f != p.end)
            f = musicscore_findnextentryPtr(p.x, f);
        if (!f || f->tuplet_depth < level)
            return;
        const t_drawlist_entry *g = f;
        while (!g->tuplet_ends[level - 1] && g != p.end)
            g = musicscore_findnextentryPtr(p.x, g);
        bracket_emit(p, level, f, g->tuplet_ends[level - 1] ? (double)(long)g->right : f->right);
        if (g == p.end)
            return;
        pos = musicscore_findnextentryPtr(p.x, g);
    }
}

long musicscore_tuplet_brackets(const t_musicscore *x, const t_drawlist_entry *e,
                                void (*fn)(const t_musicscore_bracket *b, void *arg), void *arg)
{
    kvo_critical region;
    if (!musicscore_isnote(e) || e->tuplet_depth <= 0)
        return 0;
    /* a note inside an open tuplet: the bracket was drawn with the tuplet's first note */
    const t_drawlist_entry *prev = musicscore_findpreviousentryPtr(x, e);
    if (prev && prev->tuplet_depth != 0 && prev->tuplet_ends[0] == 0)
        return 0;
    BracketPlace p = {x, nullptr, (long)e->bottom, (long)e->bottom, e->tuplet_depth, 0, 0, fn, arg};
    double end_x = e->right;
    if (e->tuplet_ends[0] == 0) {
        const t_drawlist_entry *n = musicscore_findnextentryPtr(x, e);
        while (n && n->tuplet_depth > 0 && n->tuplet_ends[0] == 0) {
            p.lo = std::max(p.lo, (long)n->bottom);
            p.hi = std::min(p.hi, (long)n->bottom);
            p.depth = std::max(p.depth, n->tuplet_depth);
            n = musicscore_findnextentryPtr(x, n);
        }
        if (n) {
            p.lo = std::max(p.lo, (long)n->bottom);
            p.hi = std::min(p.hi, (long)n->bottom);
            p.depth = std::max(p.depth, n->tuplet_depth);
            p.end = n;
            end_x = (long)n->right;
        }
    } else {
        p.end = e;
        end_x = (long)e->right;
    }
    /* the side the notes reach less far from the middle line, at least as far out as the staff */
    long b = musicscore_findstaff(x, e) + x->rhythmspace + x->abovestaff + x->staff_height;
    long mid = b - x->staff_height / 2;
    p.above = p.lo - mid < mid - p.hi;
    if (p.above)
        p.hi = std::min(p.hi, b - x->staff_height);
    else
        p.lo = std::max(p.lo, b);
    if (p.depth > DRAWLIST_TUPLET_LEVELS)
        p.depth = DRAWLIST_TUPLET_LEVELS;
    bracket_emit(p, 1, e, end_x);
    for (short level = 2; level <= p.depth && p.end; level++)
        bracket_inner(p, e, level);
    return p.count;
}
