/* musicscore: rhythm lists (beams or note letters, dots, ties, beam groups, sub-beam breaks, nested tuplets)
   and the duration and velocity lists, applied to the notes and rests from the pen on. */
#include "kvo.musicscore-internal.h"

#include <cstdio>
#include <cstring>

/* Beam counts and velocities are kept in 16-bit fields. */
static const long MAX_BEAMS = 32767;
static const long MIN_VELOCITY = -32768, MAX_VELOCITY = 32767;

static const char *const rhythm_letters = "qhwex";

static int rhythm_is(const t_atom *a, const char *name)
{
    return atom_gettype(a) == A_SYM && atom_getsym(a) == gensym(name);
}

static int rhythm_isletter(const t_atom *a)
{
    if (atom_gettype(a) != A_SYM)
        return 0;
    const char *s = atom_getsym(a)->s_name;
    return s[0] && !s[1] && strchr(rhythm_letters, s[0]);
}

/* A whole list is checked before any note changes, so a list with a fault leaves every note as it was. Answers
   0 for a good list, else posts what is wrong. */
static int musicscore_checkrhythm(t_musicscore *x, long ac, t_atom *av)
{
    /* Unknown words, floats and a trailing "t" have their own meaning in a rhythm list; only a beam count the
       note cannot hold would corrupt it, so such a list is refused whole. */
    for (long i = 0; i < ac; i++) {
        t_atom *a = av + i;
        if (atom_gettype(a) != A_LONG)
            continue;
        long n = (long)atom_getlong(a);
        if (n >= 0 && n <= MAX_BEAMS)
            continue;
        object_error(x->owner, "rhythm: %ld is not a number of beams; the notes keep their rhythm", n);
        return -1;
    }
    return 0;
}

/* The state of one list as it is read. */
struct rhythm_reader {
    t_musicscore *x;
    t_drawlist_entry *start;
    t_drawlist_entry *current; /* the note or rest that tokens without advancing act on */
    int staffcheck;            /* stop at the end of the current note's staff */
    int firstnote;
    int pendinggroup;
    int pendingbreak;
    short depth;
    const char *labels[DRAWLIST_TUPLET_LEVELS];
};

/* The entry at the pen, and the note or rest before it that the list starts from. */
static void rhythm_begin(rhythm_reader *r, t_musicscore *x)
{
    memset(r, 0, sizeof *r);
    r->x = x;
    r->firstnote = 1;
    for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
        r->labels[i] = drawlist_emptytext;
    r->start = drawlist_findmyPtrType((long)x->pen_x, (long)x->pen_y, DRAWLIST_NONE, &x->list);
    if (!r->start)
        return;
    r->current = musicscore_findpreviousentryPtr(x, r->start);
    r->staffcheck = r->current && musicscore_samestaff(x, r->current, r->start);
}

/* The note after the current one, or 0 at the end of the chain (or of the staff, with the staff check). */
static t_drawlist_entry *rhythm_next(rhythm_reader *r)
{
    t_drawlist_entry *next = musicscore_findnextentryPtr(r->x, r->current);
    if (next && r->staffcheck && !musicscore_samestaff(r->x, next, r->current)) {
        for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
            r->current->tuplet_ends[i] = 1;
        return nullptr;
    }
    return next;
}

/* The tie copy ("="): a copy of the note halfway to the next one, which the next advancing token reaches. */
static void rhythm_tiecopy(t_musicscore *x, t_drawlist_entry *c)
{
    c->tie = 1;
    t_drawlist_entry *n = musicscore_findnextentryPtr(x, c);
    if (n && !musicscore_samestaff(x, n, c))
        n = nullptr;
    short d = n ? (short)(long)((n->left - c->left) / 2) : 14;
    x->pen_x = c->left + d;
    x->pen_y = c->bottom;
    t_drawlist_entry *e = musicscore_newobject(x);
    if (!e)
        return;
    e->kind = c->kind;
    e->left = c->left + d;
    e->top = c->top;
    e->right = c->right - c->left + e->left;
    e->bottom = c->bottom;
    e->text = musicscore_notetext(musicscore_accidental(c), musicscore_glyph(c));
    e->tie_copy = 1;
    musicscore_place(x, e);
}

/* A note that gets a new rhythm loses its tie, and its tie copy goes: the copy itself, never whatever else lies
   at its place. */
static void rhythm_untie(rhythm_reader *r, t_drawlist_entry *e)
{
    if (e->tie) {
        t_drawlist_entry *copy = musicscore_findnextentryPtr(r->x, e);
        if (copy && copy->tie_copy && musicscore_samestaff(r->x, copy, e)) {
            if (copy == r->start)
                r->start = nullptr;
            musicscore_remove(r->x, copy);
            musicscore_sort(r->x);
        }
    }
    e->tie = 0;
}

/* What a beam count and a letter both do to the note they reach. */
static void rhythm_apply(rhythm_reader *r, t_drawlist_entry *e, unsigned char glyph, short beams)
{
    e->beams = beams;
    e->dots = 0;
    if (glyph)
        musicscore_setglyph(e, glyph);
    if (e->kind == DRAWLIST_REST)
        musicscore_note2rest(e);
    else if (musicscore_accidental(e) == ' ')
        musicscore_pitched2unpitched(e);
    rhythm_untie(r, e);
    e->tuplet_depth = r->depth;
    for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
        e->tuplet_ends[i] = 0;
    for (int i = 0; i < r->depth; i++)
        e->tuplet_labels[i] = r->labels[i];
}

/* Answers 0 when the list ran out of notes. */
static int rhythm_token(rhythm_reader *r, long ac, t_atom *av, long *i)
{
    t_atom *a = av + *i;
    if (atom_gettype(a) == A_LONG || atom_gettype(a) == A_SYM) {
        int letter = rhythm_isletter(a);
        int other = atom_gettype(a) == A_SYM && !letter;
        if (other && rhythm_is(a, ".")) {
            if (r->current)
                r->current->dots++;
            return 1;
        }
        if (other && rhythm_is(a, "=")) {
            if (r->current && !r->current->tie)
                rhythm_tiecopy(r->x, r->current);
            return 1;
        }
        if (other && rhythm_is(a, "/")) {
            r->pendinggroup = 1;
            return 1;
        }
        if (other && rhythm_is(a, "|")) {
            r->pendingbreak = 1;
            return 1;
        }
        if (other && rhythm_is(a, "t")) {
            if (r->firstnote && r->current)
                for (int k = 0; k < DRAWLIST_TUPLET_LEVELS; k++)
                    r->current->tuplet_ends[k] = 1;
            if (++*i >= ac)
                return 0; /* a "t" with nothing after it ends the list */
            t_atom *label = av + *i;
            if (r->depth < DRAWLIST_TUPLET_LEVELS) {
                char digits[32];
                const char *text = digits;
                if (atom_gettype(label) == A_LONG)
                    snprintf(digits, sizeof digits, "%ld", (long)atom_getlong(label));
                else if (atom_gettype(label) == A_SYM)
                    text = atom_getsym(label)->s_name;
                else
                    text = drawlist_emptytext;
                /* symbols live as long as the host, so the notes can point at the label's name */
                r->labels[r->depth++] = text == drawlist_emptytext ? text : gensym(text)->s_name;
            }
            return 1;
        }
        if (other && rhythm_is(a, "-t")) {
            if (r->depth > 0) {
                if (r->current)
                    r->current->tuplet_ends[r->depth - 1] = 1;
                r->depth--;
            }
            return 1;
        }
        t_drawlist_entry *next = rhythm_next(r);
        if (!next)
            return 0;
        r->current = next;
        if (atom_gettype(a) == A_SYM) {
            /* any other word acts as a letter that keeps the note's glyph */
            rhythm_apply(r, next, letter ? (unsigned char)atom_getsym(a)->s_name[0] : 0, 0);
            next->group_start = 1;
            next->subbeam_break = 1;
        } else {
            rhythm_apply(r, next, MUSICSCORE_BEAMED_HEAD, (short)atom_getlong(a));
            next->subbeam_break = (short)r->pendingbreak;
            r->pendingbreak = 0;
            next->group_start = (short)(r->firstnote ? 1 : r->pendinggroup);
            r->firstnote = 0;
            r->pendinggroup = 0;
        }
    }
    return 1;
}

void musicscore_rhythm(t_musicscore *x, long ac, t_atom *av)
{
    kvo_critical region;
    if (musicscore_checkrhythm(x, ac, av) != 0)
        return;
    rhythm_reader r;
    rhythm_begin(&r, x);
    if (r.start) {
        long i = 0;
        for (; i < ac; i++)
            if (!rhythm_token(&r, ac, av, &i))
                break;
        /* a later note never joins the list's last beam group */
        if (i >= ac && r.current)
            if (t_drawlist_entry *after = musicscore_findnextentryPtr(x, r.current))
                after->group_start = 1;
    }
    x->list.current = r.start;
    x->dirty = 1;
    musicscore_host.refresh(x);
}

/* A note keeps its velocity in a 16-bit field: a list with a velocity outside it is refused whole, as a rhythm
   list with a beam count a note cannot hold, instead of being cut to some other velocity. Answers 0 for a good
   list, else posts the first value that does not fit. */
static int musicscore_checkvelocities(t_musicscore *x, long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != A_LONG)
            continue;
        long v = (long)atom_getlong(av + i);
        if (v >= MIN_VELOCITY && v <= MAX_VELOCITY)
            continue;
        object_error(x->owner, "velocity: %ld is not a velocity a note can hold; the notes keep their velocity", v);
        return -1;
    }
    return 0;
}

/* Durations and velocities, one long per note from the pen on; a tie copy keeps its own value. */
static void musicscore_values(t_musicscore *x, long ac, t_atom *av, int velocity)
{
    kvo_critical region;
    if (velocity && musicscore_checkvelocities(x, ac, av) != 0)
        return;
    rhythm_reader r;
    rhythm_begin(&r, x);
    if (r.start) {
        for (long i = 0; i < ac; i++) {
            if (atom_gettype(av + i) != A_LONG)
                continue;
            t_drawlist_entry *next = rhythm_next(&r);
            if (!next)
                break;
            if (velocity)
                next->velocity = (short)atom_getlong(av + i);
            else
                next->duration = (double)atom_getlong(av + i);
            t_drawlist_entry *copy = next->tie ? musicscore_findnextentryPtr(x, next) : nullptr;
            r.current = copy ? copy : next;
        }
    }
    x->list.current = r.start;
}

void musicscore_duration(t_musicscore *x, long ac, t_atom *av)
{
    musicscore_values(x, ac, av, 0);
}

void musicscore_velocity(t_musicscore *x, long ac, t_atom *av)
{
    musicscore_values(x, ac, av, 1);
}
