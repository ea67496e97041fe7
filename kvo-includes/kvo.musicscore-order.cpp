/* musicscore: new entries, the reading order of the main chain, onsets and the time chain, walks along both
   chains and the point lookups of the mouse and the evaluation. */
#include "kvo.musicscore-internal.h"

#include <algorithm>
#include <vector>

t_drawlist_entry *musicscore_newobject(t_musicscore *x)
{
    kvo_critical region;
    /* a score is mostly written near where it was last written */
    x->order.near = x->list.current;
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
    if (x->order.near == e)
        x->order.near = nullptr;
    drawlist_deleteentry(&x->list, e);
}

/* ----- systems and staves ----- */

/* System and staff-unit top of an anchor, under system height s and unit height h. */
static long musicscore_anchorsystem(long s, long y)
{
    return s ? y / s : 0;
}

static long musicscore_anchorstaff(long s, long h, long y)
{
    if (!s)
        return 0;
    long sys = y / s;
    return s * sys + h * ((y - s * sys) / h);
}

long musicscore_findsystem(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x)
        return 0;
    if (!e)
        return -1;
    return musicscore_anchorsystem(musicscore_systemheight(x), e->anchor_y);
}

long musicscore_findstaff(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x)
        return 0;
    if (!e)
        return -1;
    return musicscore_anchorunittop(x, e->anchor_y);
}

long musicscore_anchorunittop(const t_musicscore *x, long y)
{
    kvo_critical region;
    return musicscore_anchorstaff(musicscore_systemheight(x), musicscore_unitheight(x), y);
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

/* Reading order is system, then staff, then x, a barline before a note at the same x. */
struct ReadingKey {
    long system;
    long top;
    long x;
};

bool operator<(const ReadingKey &a, const ReadingKey &b)
{
    if (a.system != b.system)
        return a.system < b.system;
    if (a.top != b.top)
        return a.top < b.top;
    return a.x < b.x;
}

struct KeyedEntry {
    ReadingKey key;
    t_drawlist_entry *e;
};

struct TimeKey {
    double onset;
    long system;
    t_drawlist_entry *e;
};

/* The layout the keys are worked out under, read once for a whole walk. */
struct ReadingLayout {
    long system;
    long unit;
};

ReadingLayout reading_layout(const t_musicscore *x)
{
    return ReadingLayout{musicscore_systemheight(x), musicscore_unitheight(x)};
}

ReadingKey reading_key(const ReadingLayout &l, const t_drawlist_entry *e)
{
    /* edges within the coordinate range, so that neither the conversion nor the bar line's step left can
       overflow */
    long left = (long)musicscore_coord(std::min(e->left, e->right));
    if (e->kind == DRAWLIST_BARLINE)
        left -= 10;
    return ReadingKey{musicscore_anchorsystem(l.system, e->anchor_y),
                      musicscore_anchorstaff(l.system, l.unit, e->anchor_y), left};
}

} // namespace

t_musicscore_spot musicscore_entryspot(const t_drawlist_entry *e)
{
    return t_musicscore_spot{e->anchor_x, e->anchor_y, e->left, e->top, e->right, e->bottom};
}

void musicscore_moveentry(t_musicscore *x, t_drawlist_entry *e, t_musicscore_spot s)
{
    kvo_critical region;
    e->anchor_x = s.anchor_x;
    e->anchor_y = s.anchor_y;
    e->left = s.left;
    e->top = s.top;
    e->right = s.right;
    e->bottom = s.bottom;
    ReadingLayout l = reading_layout(x);
    ReadingKey k = reading_key(l, e);
    if ((e->older && k < reading_key(l, e->older)) || (e->newer && reading_key(l, e->newer) < k))
        x->order.inorder = 0;
}

/* Entries that compare equal keep their order. */
void musicscore_sort(t_musicscore *x)
{
    kvo_critical region;
    ReadingLayout l = reading_layout(x);
    std::vector<KeyedEntry> keys;
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
        keys.push_back(KeyedEntry{reading_key(l, e), e});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyedEntry &a, const KeyedEntry &b) { return a.key < b.key; });
    t_drawlist_entry *prev = nullptr;
    for (KeyedEntry &k : keys) {
        k.e->older = prev;
        if (prev)
            prev->newer = k.e;
        prev = k.e;
    }
    if (prev)
        prev->newer = nullptr;
    x->list.first = keys.empty() ? nullptr : keys.front().e;
    x->list.last = prev;
    x->order = t_musicscore_order{1, l.unit, l.system, nullptr};
}

/* The chain before e is in order, so e's place is found by walking from where the score was last written: a
   score written in reading order only ever appends, and one written staff by staff walks back once per staff. */
void musicscore_place(t_musicscore *x, t_drawlist_entry *e)
{
    kvo_critical region;
    ReadingLayout l = reading_layout(x);
    t_drawlist_entry *near = x->order.near;
    x->order.near = nullptr;
    if (!x->order.inorder || x->order.unit != l.unit || x->order.system != l.system ||
        e != x->list.last) {
        musicscore_sort(x);
        return;
    }
    ReadingKey k = reading_key(l, e);
    t_drawlist_entry *last = e->older;
    if (!last || !(k < reading_key(l, last)))
        return;
    /* p becomes the last entry whose key is not greater than e's, or null when every key is */
    t_drawlist_entry *p = near && near != e ? near : last;
    if (k < reading_key(l, p)) {
        while (p && k < reading_key(l, p))
            p = p->older;
    } else {
        while (!(k < reading_key(l, p->newer)))
            p = p->newer;
    }
    last->newer = nullptr;
    x->list.last = last;
    t_drawlist_entry *after = p ? p->newer : x->list.first;
    e->older = p;
    e->newer = after;
    after->older = e;
    if (p)
        p->newer = e;
    else
        x->list.first = e;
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
