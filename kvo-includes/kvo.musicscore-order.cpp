/* musicscore: new entries, the reading order of the main chain, onsets and the time chain, walks along both
   chains and the point lookups of the mouse and the evaluation. */
#include "kvo.musicscore-internal.h"

#include <algorithm>
#include <vector>

t_drawlist_entry *musicscore_newobject(t_musicscore *x)
{
    kvo_critical region;
    t_drawlist_entry *e = drawlist_newentry(&x->list);
    if (!e)
        return nullptr;
    e->colour = x->colour;
    e->pen_width = x->pen_width;
    e->pen_height = x->pen_height;
    e->font_name = x->text_font_name;
    e->font_size = x->text_size;
    e->face = x->style;
    e->anchor_x = (long)x->pen_x;
    e->anchor_y = (long)x->pen_y;
    e->group_start = 1;
    e->subbeam_break = 1;
    e->duration = MUSICSCORE_DURATION;
    e->velocity = MUSICSCORE_VELOCITY;
    return e;
}

void musicscore_remove(t_musicscore *x, t_drawlist_entry *e)
{
    drawlist_deleteentry(&x->list, e);
}

/* ----- systems and staves ----- */

long musicscore_findsystem(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x)
        return 0;
    if (!e)
        return -1;
    long s = musicscore_systemheight(x);
    return s ? e->anchor_y / s : 0;
}

long musicscore_findstaff(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x)
        return 0;
    if (!e)
        return -1;
    long s = musicscore_systemheight(x);
    if (!s)
        return 0;
    long h = musicscore_unitheight(x);
    long y = e->anchor_y;
    long sys = y / s;
    return s * sys + h * ((y - s * sys) / h);
}

int musicscore_samestaff(const t_musicscore *x, const t_drawlist_entry *a, const t_drawlist_entry *b)
{
    return musicscore_findstaff(x, a) == musicscore_findstaff(x, b);
}

long musicscore_systemof(const t_musicscore *x, double y)
{
    long s = musicscore_systemheight(x);
    return s ? (long)(y / s) : 0;
}

long musicscore_staffindex(const t_musicscore *x, double y, long *unittop)
{
    long s = musicscore_systemheight(x);
    if (!s) {
        *unittop = 0;
        return 0;
    }
    long h = musicscore_unitheight(x);
    long sys = (long)(y / s);
    long k = (long)((y - (double)(s * sys)) / h);
    *unittop = s * sys + h * k;
    return k;
}

/* ----- reading order ----- */

namespace {

struct ReadingKey {
    long system;
    long top;
    long x;
    t_drawlist_entry *e;
};

struct TimeKey {
    double onset;
    long system;
    t_drawlist_entry *e;
};

} // namespace

/* Reading order is system, then staff, then x, a barline before a note at the same x; entries that compare
   equal keep their order. */
void musicscore_sort(t_musicscore *x)
{
    kvo_critical region;
    std::vector<ReadingKey> keys;
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer) {
        /* edges within the coordinate range, so that neither the conversion nor the bar line's step left
           can overflow */
        long left = (long)musicscore_coord(std::min(e->left, e->right));
        if (e->kind == DRAWLIST_BARLINE)
            left -= 10;
        keys.push_back(ReadingKey{musicscore_findsystem(x, e), musicscore_findstaff(x, e), left, e});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const ReadingKey &a, const ReadingKey &b) {
        if (a.system != b.system)
            return a.system < b.system;
        if (a.top != b.top)
            return a.top < b.top;
        return a.x < b.x;
    });
    t_drawlist_entry *prev = nullptr;
    for (ReadingKey &k : keys) {
        k.e->older = prev;
        if (prev)
            prev->newer = k.e;
        prev = k.e;
    }
    if (prev)
        prev->newer = nullptr;
    x->list.first = keys.empty() ? nullptr : keys.front().e;
    x->list.last = prev;
}

/* ----- onsets and the time chain ----- */

void musicscore_recalcmydeltas(t_musicscore *x)
{
    kvo_critical region;
    musicscore_sort(x);
    t_drawlist_entry *e = musicscore_findnextentryPtr(x, nullptr);
    if (!e)
        return;
    /* one running time per staff; a score without staves still counts its notes on one */
    std::vector<long> running((size_t)std::max(x->numstaves, 1L), 0);
    e->older_in_time = nullptr;
    while (e) {
        long unittop;
        long k = musicscore_staffindex(x, e->bottom, &unittop);
        if (k >= x->numstaves)
            k = x->numstaves ? k % x->numstaves : 0;
        if (k < 0)
            k = 0;
        e->onset = (double)running[(size_t)k];
        running[(size_t)k] = (long)(e->duration + e->onset);
        t_drawlist_entry *next = musicscore_findnextentryPtr(x, e);
        e->newer_in_time = next;
        if (next)
            next->older_in_time = e;
        e = next;
    }
    musicscore_sortmydeltas(x);
}

/* Notes sound in the order of their onsets, a note of an earlier system first where onsets are equal, and
   notes that compare equal keep their reading order. (Ordering by system first would not be an order at all
   when one staff is empty on a system: a note of a later system can start before one of an earlier system.) */
void musicscore_sortmydeltas(t_musicscore *x)
{
    kvo_critical region;
    t_drawlist_entry *tail = musicscore_findpreviousdelta(x, nullptr);
    if (!tail)
        return;
    t_drawlist_entry *head = tail;
    while (head->older_in_time)
        head = head->older_in_time;
    std::vector<TimeKey> keys;
    for (t_drawlist_entry *e = head; e; e = e->newer_in_time)
        keys.push_back(TimeKey{e->onset, musicscore_findsystem(x, e), e});
    std::stable_sort(keys.begin(), keys.end(), [](const TimeKey &a, const TimeKey &b) {
        if (a.onset != b.onset)
            return a.onset < b.onset;
        return a.system < b.system;
    });
    t_drawlist_entry *prev = nullptr;
    for (TimeKey &k : keys) {
        k.e->older_in_time = prev;
        if (prev)
            prev->newer_in_time = k.e;
        prev = k.e;
    }
    prev->newer_in_time = nullptr;
}

/* ----- walks ----- */

t_drawlist_entry *musicscore_findnextentryPtr(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    t_drawlist_entry *p = e ? e->newer : x->list.first;
    while (p && !musicscore_isnote(p))
        p = p->newer;
    return p;
}

t_drawlist_entry *musicscore_findpreviousentryPtr(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    t_drawlist_entry *p = e ? e->older : x->list.last;
    while (p && !musicscore_isnote(p))
        p = p->older;
    return p;
}

t_drawlist_entry *musicscore_findnextdelta(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!e)
        return musicscore_findnextentryPtr(x, nullptr);
    t_drawlist_entry *p = e->newer_in_time;
    while (p && !musicscore_isnote(p))
        p = p->newer_in_time;
    return p;
}

t_drawlist_entry *musicscore_findpreviousdelta(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!e)
        return musicscore_findpreviousentryPtr(x, nullptr);
    t_drawlist_entry *p = e->older_in_time;
    while (p && !musicscore_isnote(p))
        p = p->older_in_time;
    return p;
}

t_drawlist_entry *musicscore_findpreviousbarlinePtr(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    long system = musicscore_findsystem(x, e);
    for (t_drawlist_entry *p = e->older; p; p = p->older)
        if (p->kind == DRAWLIST_BARLINE && (musicscore_findsystem(x, p) != system || p->left < e->left))
            return p;
    return nullptr;
}

/* ----- point lookups ----- */

enum { LOOKUP_STAFF, LOOKUP_ENTRY, LOOKUP_RHYTHM };

/* The top-left corner of the newest entry that the lookup finds at the point, else the point itself. */
static t_pt musicscore_lookup(const t_musicscore *x, double px, double py, int lookup)
{
    long h = musicscore_unitheight(x);
    for (t_drawlist_entry *e = x->list.last; e; e = e->older) {
        if (lookup == LOOKUP_ENTRY && e->kind == DRAWLIST_TICK)
            continue;
        double l = std::min(e->left, e->right) - 2, r = std::max(e->left, e->right) + 2;
        double t = std::min(e->top, e->bottom) - 2, b = std::max(e->top, e->bottom) + 2;
        long u = musicscore_findstaff(x, e);
        if (!(l < px && px < r) || !(u < py))
            continue;
        if (lookup == LOOKUP_RHYTHM ? b < u + x->rhythmspace : py < u + h)
            return t_pt{l + 2, t + 2};
    }
    return t_pt{px, py};
}

t_pt musicscore_findmyPt(const t_musicscore *x, double px, double py)
{
    kvo_critical region;
    if (!x)
        return t_pt{-1, -1};
    return musicscore_lookup(x, px, py, LOOKUP_STAFF);
}

t_pt musicscore_findmyentryPt(const t_musicscore *x, double px, double py)
{
    kvo_critical region;
    return musicscore_lookup(x, px, py, LOOKUP_ENTRY);
}

t_pt musicscore_findmyrhythmespacePt(const t_musicscore *x, double px, double py)
{
    kvo_critical region;
    return musicscore_lookup(x, px, py, LOOKUP_RHYTHM);
}
