/* scorebox: the commands, attributes, older box numbers and mouse report of the score boxes. */
#include "kvo.scorebox.h"

#include "kvo.boxframe.h"

/* ----- commands the engine takes as they come: each engine call holds the critical region itself ----- */

static void scorebox_color(t_scorebox *x, long n) { musicscore_color(x->score, n); }

/* The pen is copied into new entries inside the region, on whichever thread a command came. */
static void scorebox_penMode(t_scorebox *x, long n)
{
    kvo_critical region;
    x->score->pen_mode = (short)n;
}

static void scorebox_penSize(t_scorebox *x, long h, long v)
{
    kvo_critical region;
    x->score->pen_width = (short)h;
    x->score->pen_height = (short)v;
}

static void scorebox_MoveTo(t_scorebox *x, long px, long py) { musicscore_moveto(x->score, px, py); }
static void scorebox_Move(t_scorebox *x, long dx, long dy) { musicscore_move(x->score, dx, dy); }
static void scorebox_LineTo(t_scorebox *x, long px, long py) { musicscore_lineto(x->score, px, py); }
static void scorebox_Line(t_scorebox *x, long dx, long dy) { musicscore_line(x->score, dx, dy); }

static void scorebox_LineSegment(t_scorebox *x, long x1, long y1, long x2, long y2)
{
    musicscore_linesegment(x->score, x1, y1, x2, y2);
}

static void scorebox_font(t_scorebox *x, t_symbol *s, long ac, t_atom *av) { musicscore_font(x->score, s, ac, av); }
static void scorebox_text(t_scorebox *x, t_symbol *s) { musicscore_text(x->score, s); }
static void scorebox_ascii(t_scorebox *x, long c) { musicscore_ascii(x->score, c); }
static void scorebox_barline(t_scorebox *x) { musicscore_barline(x->score); }
static void scorebox_note(t_scorebox *x, long code) { musicscore_note(x->score, code); }
static void scorebox_rhythm(t_scorebox *x, t_symbol *s, long ac, t_atom *av) { musicscore_rhythm(x->score, ac, av); }

static void scorebox_duration(t_scorebox *x, t_symbol *s, long ac, t_atom *av)
{
    musicscore_duration(x->score, ac, av);
}

static void scorebox_velocity(t_scorebox *x, t_symbol *s, long ac, t_atom *av)
{
    musicscore_velocity(x->score, ac, av);
}

static void scorebox_redraw(t_scorebox *x) { musicscore_redraw(x->score); }

void scorebox_addmethods(t_class *c)
{
    class_addmethod(c, (method)scorebox_color, "color", A_LONG, 0);
    class_addmethod(c, (method)scorebox_penMode, "penMode", A_LONG, 0);
    class_addmethod(c, (method)scorebox_penSize, "penSize", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_MoveTo, "MoveTo", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_Move, "Move", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_LineTo, "LineTo", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_Line, "Line", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_LineSegment, "LineSegment", A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)scorebox_font, "font", A_GIMME, 0);
    class_addmethod(c, (method)scorebox_text, "text", A_SYM, 0);
    class_addmethod(c, (method)scorebox_ascii, "ascii", A_LONG, 0);
    class_addmethod(c, (method)scorebox_barline, "barline", 0);
    class_addmethod(c, (method)scorebox_note, "note", A_LONG, 0);
    class_addmethod(c, (method)scorebox_rhythm, "rhythm", A_GIMME, 0);
    class_addmethod(c, (method)scorebox_duration, "duration", A_GIMME, 0);
    class_addmethod(c, (method)scorebox_velocity, "velocity", A_GIMME, 0);
    class_addmethod(c, (method)scorebox_redraw, "redraw", 0);
}

/* ----- attributes: the frame, and the box's values that are the engine's ----- */

/* The scroll bar's frame follows the box's. The value is read again in a region of its own: a setter on the
   other thread may have stored a newer one in between, and then both hand on the newest, so the scroll bar ends
   with the value the box keeps. */
static t_max_err scorebox_getframecolor(t_scorebox *x, void *attr, long *ac, t_atom **av)
{
    return boxframe_getlong(&x->framecolor, attr, ac, av);
}

static t_max_err scorebox_getframe(t_scorebox *x, void *attr, long *ac, t_atom **av)
{
    return boxframe_getlong(&x->frame, attr, ac, av);
}

static t_max_err scorebox_framecolor(t_scorebox *x, void *attr, long ac, t_atom *av)
{
    if (boxframe_setlong(&x->box, &x->framecolor, attr, ac, av)) {
        kvo_critical region;
        musicscore_framecolor(x->score, x->framecolor);
    }
    return 0;
}

static t_max_err scorebox_frame(t_scorebox *x, void *attr, long ac, t_atom *av)
{
    if (boxframe_setlong(&x->box, &x->frame, attr, ac, av)) {
        kvo_critical region;
        musicscore_frame(x->score, x->frame);
    }
    return 0;
}

static t_max_err scorebox_getvscroll(t_scorebox *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getvscroll(x->score, attr, ac, av);
}

/* The engine's setters hold the global critical region, as its paint does: a setter on the scheduler thread
   never frees the scroll bar or resizes the score under a paint. */
static t_max_err scorebox_vscroll(t_scorebox *x, void *attr, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != A_LONG)
        return 0;
    if (musicscore_vscroll(x->score, atom_getlong(av) != 0))
        musicscore_redraw(x->score);
    return 0;
}

typedef t_max_err (*scorebox_get)(t_musicscore *, void *, long *, t_atom **);
typedef t_max_err (*scorebox_set)(t_musicscore *, void *, long, t_atom *);

/* The engine's accessor pair of each attribute, in registration order, and whether it is a key attribute. */
static const struct {
    const char *name;
    scorebox_get get;
    scorebox_set set;
    bool key;
} scorebox_engine_attrs[] = {
    {"numstaves", musicscore_getnumberofstaves, musicscore_numberofstaves, false},
    {"numsystems", musicscore_getnumberofsystems, musicscore_numberofsystems, false},
    {"rhythmspace", musicscore_getrhythmspace, musicscore_rhythmspace, false},
    {"abovestaff", musicscore_getabovestaff, musicscore_abovestaff, false},
    {"belowstaff", musicscore_getbelowstaff, musicscore_belowstaff, false},
    {"belowsystem", musicscore_getbelowsystem, musicscore_belowsystem, false},
    {"flatkey", musicscore_getflatkey, musicscore_flatkey, true},
    {"sharpkey", musicscore_getsharpkey, musicscore_sharpkey, true},
    {"doubleflatkey", musicscore_getdoubleflatkey, musicscore_doubleflatkey, true},
    {"doublesharpkey", musicscore_getdoublesharpkey, musicscore_doublesharpkey, true},
    {"restkey", musicscore_getrestkey, musicscore_restkey, true},
};

/* The host hands an accessor the attribute, not its name's place in the table: one pair of functions per
   attribute finds its engine accessor by the table index. */
template <int I> static t_max_err scorebox_getengine(t_scorebox *x, void *attr, long *ac, t_atom **av)
{
    return scorebox_engine_attrs[I].get(x->score, attr, ac, av);
}

template <int I> static t_max_err scorebox_setengine(t_scorebox *x, void *attr, long ac, t_atom *av)
{
    return scorebox_engine_attrs[I].set(x->score, attr, ac, av);
}

template <int I> static void scorebox_addengineattrs(t_class *c, t_symbol *type, long keycategoryfirst)
{
    if constexpr (I < (int)(sizeof scorebox_engine_attrs / sizeof scorebox_engine_attrs[0])) {
        void *attr = attr_offset_new(scorebox_engine_attrs[I].name, type, 0, (method)scorebox_getengine<I>,
                                     (method)scorebox_setengine<I>, 0);
        if (keycategoryfirst && scorebox_engine_attrs[I].key) {
            boxframe_addattr(c, attr, nullptr, 0, "Setup", nullptr);
            class_attr_addattr_parse(c, scorebox_engine_attrs[I].name, "paint", gensym("long"), 0, "1");
        } else {
            boxframe_addattr(c, attr, nullptr, 1, "Setup", nullptr);
        }
        scorebox_addengineattrs<I + 1>(c, type, keycategoryfirst);
    }
}

void scorebox_addattrs(t_class *c) { scorebox_addattrs_keyorder(c, 0); }

void scorebox_addattrs_keyorder(t_class *c, long keycategoryfirst)
{
    t_symbol *along = gensym("long");
    boxframe_addattr(c,
                     attr_offset_new("framecolor", along, 0, (method)scorebox_getframecolor,
                                     (method)scorebox_framecolor, calcoffset(t_scorebox, framecolor)),
                     nullptr, 1, "Setup", nullptr);
    boxframe_addattr(c,
                     attr_offset_new("frame", along, 0, (method)scorebox_getframe, (method)scorebox_frame,
                                     calcoffset(t_scorebox, frame)),
                     nullptr, 1, "Setup", nullptr);
    boxframe_addattr(c,
                     attr_offset_new("vscroll", gensym("char"), 0, (method)scorebox_getvscroll,
                                     (method)scorebox_vscroll, 0),
                     "onoff", 1, "Setup", nullptr);
    scorebox_addengineattrs<0>(c, along, keycategoryfirst);
}

/* ----- older box numbers ----- */

t_max_err scorebox_stdargs(t_dictionary *d, long ac, t_atom *av, const char *const keys[6])
{
    if (!d || ac < 7 || !av)
        return 0;
    boxframe_stdargs_rect(d, av);
    for (long i = 0; i < 3; i++) {
        long v = (long)atom_getlong(av + 4 + i);
        dictionary_appendlong(d, gensym(keys[2 * i]), v % 256);
        dictionary_appendlong(d, gensym(keys[2 * i + 1]), v / 256);
    }
    return 0;
}

/* ----- mouse ----- */

void scorebox_reportoutlets(void *box, t_outlet *outlets[SCOREBOX_REPORT])
{
    for (int i = SCOREBOX_AREA; i >= SCOREBOX_X; i--)
        outlets[i] = intout(box);
}

void scorebox_report(t_outlet *const outlets[SCOREBOX_REPORT], const t_musicscore_mouse *m, long hit)
{
    outlet_int(outlets[SCOREBOX_AREA], m->area);
    outlet_int(outlets[SCOREBOX_KEYS], m->keys);
    outlet_int(outlets[SCOREBOX_HIT], hit);
    outlet_int(outlets[SCOREBOX_Y], (t_atom_long)m->y);
    outlet_int(outlets[SCOREBOX_X], (t_atom_long)m->x);
}
