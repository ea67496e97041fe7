/* musicscore: clicks and drags in the score. A click on a note moves it to the clicked line or space and
   gives it the accidental, rest or unpitched form of the keys held down; the mode, locked measures and the
   dictation header decide what a click may touch; over a locked patcher a cursor tells what a click would do. */
#include "kvo.musicscore-internal.h"

/* Shared by every engine of the bundle, as the mouse is: Shift at the last press or drag, and the area of the
   last press that a drag goes on in. */
static short shiftdown;
static short inrhythmspace;

enum {
    CURSOR_RHYTHM = 0,
    CURSOR_NOTE = 1,
    CURSOR_TICK = 2,
    CURSOR_BARLINE = 3,
    CURSOR_DELETE = 4, /* added to the four above while writemode is off */
    CURSOR_TIMESIG = 8,
    CURSOR_NOACCESS = 9
};

/* A key code the keyboard map has no bit for is never held. */
static int musicscore_held(const unsigned char map[16], long code)
{
    return code >= 0 && code < 128 && (map[code / 8] & (1u << (code % 8)));
}

long musicscore_readkeys(const t_musicscore *x, int *shift)
{
    unsigned char map[16];
    musicscore_host.getkeys(map);
    *shift = musicscore_held(map, MUSICSCORE_KEY_SHIFT);
    int flat = musicscore_held(map, x->flatkey), sharp = musicscore_held(map, x->sharpkey);
    if (flat && sharp)
        return MUSICSCORE_UNPITCHED;
    if (flat)
        return MUSICSCORE_FLAT;
    if (sharp)
        return MUSICSCORE_SHARP;
    if (musicscore_held(map, x->doubleflatkey))
        return MUSICSCORE_DOUBLEFLAT;
    if (musicscore_held(map, x->doublesharpkey))
        return MUSICSCORE_DOUBLESHARP;
    if (musicscore_held(map, x->restkey))
        return MUSICSCORE_REST;
    return MUSICSCORE_NATURAL;
}

void musicscore_keyedit(t_musicscore *x, t_drawlist_entry *e, long keys, int shift)
{
    /* only a note's or rest's own text can take a new accidental and glyph */
    if (e->text == drawlist_emptytext)
        return;
    t_musicscore_spot s = musicscore_entryspot(e);
    if (!shift) {
        s.bottom = musicscore_findnote(x, e);
        s.top = s.bottom - x->text_size;
    }
    double l = musicscore_findstaff(x, e) + x->rhythmspace + x->abovestaff;
    if (keys == MUSICSCORE_REST || keys == MUSICSCORE_UNPITCHED) {
        s.bottom = l + (keys == MUSICSCORE_REST ? 11 : 12);
        s.top = s.bottom - x->text_size;
    }
    musicscore_moveentry(x, e, s);
    musicscore_unpitched2pitched(e);
    if (keys == MUSICSCORE_REST) {
        musicscore_note2rest(e);
    } else {
        musicscore_rest2note(e);
        if (keys == MUSICSCORE_UNPITCHED)
            musicscore_pitched2unpitched(e);
    }
    unsigned char acc;
    if (!shift && musicscore_accidentalcode(keys, &acc))
        e->text[0] = (char)acc;
}

/* The entry a click or drag takes: the point moves to the corner of the entry found in the rhythm band (bar
   line mode) or in the staff; answers the entry whose box holds that corner. */
static t_drawlist_entry *musicscore_take(t_musicscore *x, long area, t_musicscore_mouse *m)
{
    t_pt p = x->modus == 1 && area != 0 ? musicscore_findmyrhythmespacePt(x, m->x, m->y)
                                        : musicscore_findmyentryPt(x, m->x, m->y);
    m->x = p.x;
    m->y = p.y;
    return drawlist_findmyPtrType((long)m->x, (long)m->y, DRAWLIST_NONE, &x->list);
}

/* Notes in bar line mode and bar lines and ticks in note mode cannot be taken. */
static int musicscore_refused(const t_musicscore *x, const t_drawlist_entry *hit)
{
    if (!hit)
        return 0;
    if (x->modus == 0)
        return hit->kind == DRAWLIST_BARLINE || hit->kind == DRAWLIST_TICK;
    if (x->modus == 1)
        return musicscore_isnote(hit);
    return 0;
}

/* What a press and a drag do first: hand the point to the scroll bar when it lies there (answers 0), else read
   the scroll offset and the held keys. */
static int musicscore_mousestart(t_musicscore *x, t_object *view, long event, t_pt pt, long modifiers,
                                 t_musicscore_mouse *m, double *scroll, int *shift)
{
    if (x->scrollbar && musicscore_host.scrollbar_mouse(x, view, event, pt, modifiers))
        return 0;
    *scroll = musicscore_host.scroll(x, view);
    m->hit = nullptr;
    m->keys = musicscore_readkeys(x, shift);
    shiftdown = (short)*shift;
    return 1;
}

long musicscore_mousedown(t_musicscore *x, t_object *view, t_pt pt, long modifiers, t_musicscore_mouse *m)
{
    kvo_critical region;
    double scroll;
    int shift;
    if (!musicscore_mousestart(x, view, MUSICSCORE_MOUSE_DOWN, pt, modifiers, m, &scroll, &shift))
        return 0;
    long area = musicscore_isinrhythmspace(x, pt.x, pt.y, scroll);
    m->area = (short)area;
    if (area == -1)
        return 0;
    inrhythmspace = (short)area;
    m->x = pt.x;
    m->y = pt.y + scroll;
    t_drawlist_entry *hit = musicscore_take(x, area, m);
    if (musicscore_refused(x, hit))
        return 0;
    x->list.current = hit;
    m->hit = hit;
    if (musicscore_isinlock(m->x, hit ? m->y + x->text_size : m->y, x)) {
        musicscore_host.alert();
        return 0;
    }
    if (hit && (area == 0 || x->modus != 0)) {
        m->x = pt.x;
        m->y = pt.y + scroll;
        t_musicscore_spot s = musicscore_entryspot(hit);
        s.anchor_x = (long)m->x;
        s.anchor_y = (long)m->y;
        musicscore_moveentry(x, hit, s);
        x->pen_x = hit->anchor_x;
        x->pen_y = hit->anchor_y;
        if (area == 0 && musicscore_isnote(hit))
            musicscore_keyedit(x, hit, m->keys, shift);
    }
    m->header = 0;
    if (x->dictation && area == 0) {
        if (m->y < musicscore_systemheight(x) && m->x < x->header_width + 27) {
            m->header = 1;
            return 1;
        }
        if (m->x < x->header_width + 17) {
            musicscore_host.alert();
            return 0;
        }
    }
    if (area != 0 && x->modus != 0 && hit)
        m->area = 2;
    return 1;
}

long musicscore_mousedrag(t_musicscore *x, t_object *view, t_pt pt, long modifiers, t_musicscore_mouse *m)
{
    kvo_critical region;
    double scroll;
    int shift;
    if (!musicscore_mousestart(x, view, MUSICSCORE_MOUSE_DRAG, pt, modifiers, m, &scroll, &shift))
        return 0;
    long area = inrhythmspace;
    m->area = (short)area;
    if (x->modus == 0 && inrhythmspace != 0)
        return 0;
    m->x = pt.x;
    m->y = pt.y + scroll;
    t_drawlist_entry *hit = x->list.current;
    if (!hit) {
        /* a drag that began on nothing reports the point it passes, never an entry there */
        if (musicscore_refused(x, musicscore_take(x, area, m)))
            return 0;
        hit = x->list.current;
    }
    if (hit && area == 0) {
        m->x = pt.x;
        m->y = pt.y + scroll;
        if (musicscore_isnote(hit))
            musicscore_keyedit(x, hit, m->keys, shift);
    }
    m->hit = hit;
    if (area != 0)
        m->area = 2;
    return 1;
}

void musicscore_mousemove(t_musicscore *x, t_object *view, t_pt pt, long modifiers)
{
    kvo_critical region;
    long inbar = x->scrollbar && musicscore_host.scrollbar_mouse(x, view, MUSICSCORE_MOUSE_MOVE, pt, modifiers);
    if (!x->mousetracking)
        return;
    if (!musicscore_host.view_locked(view)) {
        musicscore_host.cursor(x, view, MUSICSCORE_ARROW);
        return;
    }
    double scroll = x->vscroll ? musicscore_host.scroll(x, view) : 0;
    long area = musicscore_isinrhythmspace(x, pt.x, pt.y, scroll);
    double yy = pt.y + scroll;
    long number;
    if ((x->vscroll && inbar) || area == -1)
        number = MUSICSCORE_ARROW;
    else if (musicscore_isinlock(pt.x, yy, x))
        number = CURSOR_NOACCESS;
    else if (area == 0 && yy < musicscore_systemheight(x) && pt.x < x->header_width + 27)
        number = CURSOR_TIMESIG;
    else if (pt.x < x->header_width + 17)
        number = MUSICSCORE_ARROW;
    else {
        if (x->modus == 0)
            number = area ? CURSOR_RHYTHM : CURSOR_NOTE;
        else
            number = area ? CURSOR_TICK : CURSOR_BARLINE;
        if (x->writemode == 0)
            number += CURSOR_DELETE;
    }
    musicscore_host.cursor(x, view, number);
}

void musicscore_mouseup(t_musicscore *x, t_object *view, t_pt pt, long modifiers)
{
    kvo_critical region;
    if (x->scrollbar)
        musicscore_host.scrollbar_mouse(x, view, MUSICSCORE_MOUSE_UP, pt, modifiers);
}
