/* musicscore: moving and deleting entries from messages, and the locked leading measures. */
#include "kvo.musicscore-internal.h"

/* The entry a drag or delete names at a point: any kind for the empty name, else the named kind. */
static t_drawlist_entry *musicscore_entryat(t_musicscore *x, double px, double py, t_symbol *kind)
{
    if (!kind || kind == symbol_empty())
        return drawlist_findmyPtr(px, py, &x->list);
    return drawlist_findmyPtrType((long)px, (long)py, drawlist_type2opcode(kind), &x->list);
}

long musicscore_vdraggable(const t_drawlist_entry *e)
{
    switch (e->kind) {
    case DRAWLIST_CLEF:
    case DRAWLIST_TIMESIG:
    case DRAWLIST_BARLINE:
    case DRAWLIST_TICK:
    case DRAWLIST_REST:
        return 0;
    default:
        return 1;
    }
}

long musicscore_drag(t_musicscore *x, double px, double py, long phase, t_symbol *kind)
{
    px = musicscore_coord(px);
    py = musicscore_coord(py);
    kvo_critical region;
    if (phase == 0) {
        t_drawlist_entry *e = x->list.first ? musicscore_entryat(x, px, py, kind) : nullptr;
        x->list.current = e;
        if (e) {
            t_musicscore_spot s = musicscore_entryspot(e);
            s.anchor_x = (long)px;
            s.anchor_y = (long)py;
            musicscore_moveentry(x, e, s);
            x->pen_x = px;
            x->pen_y = py;
        }
        return 0;
    }
    t_drawlist_entry *e = x->list.current;
    if (!e)
        return 0;
    /* neighbours on the same staff; ticks in the rhythm band are no obstacle */
    t_drawlist_entry *prev = e->older;
    while (prev && prev->kind == DRAWLIST_TICK)
        prev = prev->older;
    t_drawlist_entry *next = e->newer;
    while (next && next->kind == DRAWLIST_TICK)
        next = next->newer;
    if (prev && !musicscore_samestaff(x, prev, e))
        prev = nullptr;
    if (next && !musicscore_samestaff(x, next, e))
        next = nullptr;
    int allowed = (!prev || e->kind == DRAWLIST_TICK || prev->right + 3 < e->left + (px - e->anchor_x)) &&
                  (!next || px < next->left - 3);
    if (!allowed)
        return 0;
    double ny = py;
    if (e->kind == DRAWLIST_NOTE || e->kind == DRAWLIST_KEYSIG)
        ny = e->anchor_y + MUSICSCORE_STEP * (long)((py - e->anchor_y) / MUSICSCORE_STEP);
    long u = musicscore_findstaff(x, e);
    if (ny > u + x->rhythmspace + x->abovestaff + x->belowstaff + x->staff_height ||
        ny < u + x->rhythmspace + 3)
        ny = e->anchor_y;
    /* the header of a system stays clear; moving right is always allowed */
    long margin = musicscore_findsystem(x, e) == 0 ? 27 : 17;
    int horizontal = px > x->header_width + margin || px > e->anchor_x;
    t_musicscore_spot s = musicscore_entryspot(e);
    if (horizontal) {
        s.left += px - e->anchor_x;
        s.right += px - e->anchor_x;
        s.anchor_x = (long)px;
    }
    if (musicscore_vdraggable(e)) {
        s.top += ny - e->anchor_y;
        s.bottom += ny - e->anchor_y;
    }
    s.anchor_y = (long)ny;
    int moved = horizontal || (long)ny != e->anchor_y;
    musicscore_moveentry(x, e, s);
    if (moved)
        x->dirty = 1;
    return moved;
}

/* Takes the rhythm off a note or rest: a bare head of the default duration, in no beam group or tuplet. */
static void musicscore_striprhythm(t_musicscore *x, t_drawlist_entry *e)
{
    e->beams = e->dots = e->tie = 0;
    e->group_start = 1;
    if (e->newer)
        e->newer->group_start = 1;
    /* a tuplet that ran through this note now ends before it */
    if (t_drawlist_entry *p = musicscore_findpreviousentryPtr(x, e))
        for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
            p->tuplet_ends[i] = 1;
    e->subbeam_break = 1;
    e->tuplet_depth = 0;
    for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++) {
        e->tuplet_labels[i] = drawlist_emptytext;
        e->tuplet_ends[i] = 0;
    }
    if (e->kind == DRAWLIST_NOTE) {
        musicscore_setglyph(e, musicscore_accidental(e) == ' ' ? (unsigned char)MUSICSCORE_STRIPPED_UNPITCHED : '4');
    } else if (e->kind == DRAWLIST_REST) {
        e->text[0] = ' ';
        e->text[1] = '/';
    }
    e->duration = MUSICSCORE_DURATION;
    x->list.current = e;
}

long musicscore_delete(t_musicscore *x, double px, double py, long mode, t_symbol *kind)
{
    px = musicscore_coord(px);
    py = musicscore_coord(py);
    kvo_critical region;
    if (!x->list.first)
        return x->dirty;
    t_drawlist_entry *e = musicscore_entryat(x, px, py, kind);
    if (e) {
        if (musicscore_isinlock(e->left, e->top, x)) {
            musicscore_host.alert();
        } else {
            if (mode == 0 || x->modus != 0)
                musicscore_remove(x, e);
            else if (musicscore_isnote(e))
                musicscore_striprhythm(x, e);
            musicscore_sort(x);
            x->dirty = 1;
        }
    }
    return x->dirty;
}

long musicscore_isinlock(double px, double py, const t_musicscore *x)
{
    kvo_critical region;
    if (!x || x->lock == 0 || !x->list.first)
        return 0;
    /* the n-th barline from the start; the chain's first entry never ends a measure */
    const t_drawlist_entry *b = x->list.first;
    for (long i = 0; i < x->lock; i++) {
        b = b->newer;
        while (b && b->kind != DRAWLIST_BARLINE)
            b = b->newer;
        if (!b)
            return 1;
    }
    long system = musicscore_systemof(x, py);
    long bsystem = musicscore_findsystem(x, b);
    if (bsystem < system)
        return 0;
    if (bsystem > system)
        return 1;
    return px <= b->left;
}
