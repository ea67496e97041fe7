/* musicscore: colouring entries and an evaluation, and the checks of an answer: enough bar lines in the right
   places, empty systems below the last used one, the final bar line. */
#include "kvo.musicscore-internal.h"

void musicscore_color(t_musicscore *x, long index)
{
    kvo_critical region;
    t_drawlist_entry *e = drawlist_findmyPtr(x->pen_x, x->pen_y, &x->list);
    if (e)
        e->colour = (short)index;
    else
        x->colour = (short)index;
    x->dirty = 1;
}

/* Palette colours of an evaluation: right, wrong, neutral; anything else white. */
static short musicscore_resultcolour(long result)
{
    switch (result) {
    case 1: return 5;
    case 0: return 33;
    case -1: return 1;
    default: return 0;
    }
}

/* From the note at the pen on, every note and rest takes the result's colour. With nothing at the pen there
   is no note to start from, and nothing is coloured. */
void musicscore_evaluation(t_musicscore *x, long result)
{
    short colour = musicscore_resultcolour(result);
    kvo_critical region;
    t_pt corner = musicscore_findmyPt(x, x->pen_x, x->pen_y);
    t_drawlist_entry *e = drawlist_findmyPtr(corner.x, corner.y, &x->list);
    if (e && !musicscore_isnote(e))
        e = musicscore_findnextentryPtr(x, e);
    for (; e; e = musicscore_findnextentryPtr(x, e))
        e->colour = colour;
    x->dirty = 1;
}

/* Where the note before a bar line must end: a pickup measure ends at its own length, every later measure
   one measure length on. */
static double musicscore_measureend(const t_musicscore *x, long length, long i)
{
    return x->pickup ? (double)(x->pickup + i * length) : (double)((i + 1) * length);
}

/* count bar lines, one more with a pickup measure; with a measure length, the note before each bar line on its
   staff must end where the measure ends unless it is tied over. A bar line that is the very first entry ends
   no measure. */
long musicscore_checkbarlines(t_musicscore *x, long length, long count)
{
    if (count < 0) {
        object_error(x->owner, "checkbarlines: the number of measures can't be negative");
        return 0;
    }
    kvo_critical region;
    if (!x->list.first)
        return 0;
    musicscore_recalcmydeltas(x);
    long needed = count + (x->pickup ? 1 : 0);
    long answer = 1;
    t_drawlist_entry *p = x->list.first;
    if (p->kind == DRAWLIST_BARLINE)
        p = p->newer;
    for (long i = 0; i < needed; i++) {
        while (p && p->kind != DRAWLIST_BARLINE)
            p = p->newer;
        if (!p) {
            answer = 0;
            break;
        }
        if (length > 0) {
            t_drawlist_entry *n = musicscore_findpreviousentryPtr(x, p);
            if (n && musicscore_samestaff(x, n, p) && !n->tie &&
                n->onset + n->duration != musicscore_measureend(x, length, i)) {
                answer = 0;
                break;
            }
        }
        if (!p->newer && i < needed - 1) {
            answer = 0;
            break;
        }
        p = p->newer;
    }
    return answer;
}

void musicscore_checktoaddsystems(t_musicscore *x)
{
    kvo_critical region;
    if (!x->list.first)
        return;
    long s = musicscore_findsystem(x, x->list.last);
    if (x->numsystems < s + 3)
        object_attr_setlong(x->owner, gensym("numsystems"), s + 3);
}

void musicscore_checkfinalbarline(t_musicscore *x)
{
    kvo_critical region;
    if (!x->list.first)
        return;
    short f = x->final_barline;
    if (f)
        object_attr_setlong(x->owner, gensym("numsystems"), musicscore_findsystem(x, x->list.last) + 1);
    musicscore_recalcmydeltas(x);
    int found = 0;
    for (t_drawlist_entry *e = x->list.last; e; e = e->older) {
        if (e->kind != DRAWLIST_BARLINE)
            continue;
        e->value2 = found ? 0 : f;
        found = 1;
    }
    /* the bar lines look different now */
    musicscore_redraw(x);
}
