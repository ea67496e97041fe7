/* kvo.notesheet: a score box. A patch writes staff notation into it with drawing and notation commands; clicks
   and drags in the score are reported as the engine reads them, and the notes can be dumped for playback,
   exported as a picture or printed. */

/* Messages may come from the scheduler thread. Every engine call holds the global critical region itself; the
   box takes it where its own fields are read with the engine's work (the paint), and its frame fields and the
   caption are written and read only inside it (the shared setters and getters of kvo.scorebox and
   kvo.boxframe). */
#include <cstddef>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.boxframe.h"
#include "kvo.musicscore-paint.h"
#include "kvo.scorebox.h"

typedef struct _notesheet {
    t_jbox j_box;
    t_musicscore *score;
    long frame;
    long framecolor; /* up to here the head t_scorebox */
    t_qelem *export_qelem;
    t_qelem *print_qelem;
    t_outlet *report[SCOREBOX_REPORT]; /* x, y (with the scroll offset), hit, held keys, area */
    t_outlet *dump_outlet;
    t_symbol *caption;                 /* of the next print */
} t_notesheet;

static_assert(offsetof(t_notesheet, score) == offsetof(t_scorebox, score) &&
                  offsetof(t_notesheet, frame) == offsetof(t_scorebox, frame) &&
                  offsetof(t_notesheet, framecolor) == offsetof(t_scorebox, framecolor),
              "a score box begins as t_scorebox");

static t_class *notesheet_class;

/* ----- life ----- */

static void notesheet_doexport(t_notesheet *x);
static void notesheet_doprint(t_notesheet *x);

static void *notesheet_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_notesheet *x = (t_notesheet *)object_alloc(notesheet_class);
    if (!x)
        return nullptr;
    t_object *self = &x->j_box.b_ob;
    boxbind_bind(self);
    x->export_qelem = qelem_new(x, (method)notesheet_doexport);
    x->print_qelem = qelem_new(x, (method)notesheet_doprint);
    x->framecolor = 1;
    x->frame = 1;
    x->caption = symbol_empty();
    long vscroll;
    t_rect patching, presentation;
    /* a box saved without its rectangle gets the class's default size, as the host gives its box */
    const t_rect fallback = {0, 0, 60, 45};
    boxframe_savedlayout(d, &fallback, &vscroll, &patching, &presentation);
    /* the engine draws in box coordinates; the box hears of rectangle changes from its first attribute on */
    x->score = musicscore_new(self, (char)(vscroll != 0), patching, presentation);
    if (!x->score) {
        object_free(x);
        return nullptr;
    }
    jbox_new(&x->j_box, 0x4f, ac, av);
    x->j_box.b_firstin = self;
    x->dump_outlet = listout(x);
    scorebox_reportoutlets(x, x->report);
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

static void notesheet_free(t_notesheet *x)
{
    jbox_free(&x->j_box);
    qelem_free(x->export_qelem);
    qelem_free(x->print_qelem);
    if (x->score)
        musicscore_free(x->score);
}

/* ----- notation at the pen ----- */

static void notesheet_clef(t_notesheet *x, long n) { musicscore_clef(x->score, n); }
static void notesheet_timesig(t_notesheet *x, long num, long den) { musicscore_timesig(x->score, num, den); }
static void notesheet_keysig(t_notesheet *x, long n) { musicscore_keysig(x->score, n); }

/* A kind name that names no kind is refused: the engine would read it as "any kind" and take whatever lies
   at the point. */
static int notesheet_kindknown(t_notesheet *x, t_symbol *msg, t_symbol *kind)
{
    if (kind == symbol_empty() || drawlist_type2opcode(kind) != DRAWLIST_NONE)
        return 1;
    object_error(x, "%s: no kind of entry is named %s", msg->s_name, kind->s_name);
    return 0;
}

static void notesheet_delete(t_notesheet *x, long px, long py, long mode, t_symbol *kind)
{
    if (notesheet_kindknown(x, gensym("delete"), kind) && musicscore_delete(x->score, px, py, mode, kind))
        musicscore_redraw(x->score);
}

static void notesheet_drag(t_notesheet *x, long px, long py, long phase, t_symbol *kind)
{
    if (notesheet_kindknown(x, gensym("drag"), kind) && musicscore_drag(x->score, px, py, phase, kind))
        musicscore_redraw(x->score);
}

static void notesheet_clear(t_notesheet *x) { musicscore_clear(x->score); }

/* ----- playback, export, printing ----- */

static void notesheet_dump(t_notesheet *x) { musicscore_dump(x->score, x->dump_outlet); }
static void notesheet_write(t_notesheet *x) { qelem_set(x->export_qelem); }

static void notesheet_print(t_notesheet *x, t_symbol *s, long ac, t_atom *av)
{
    boxframe_print(&x->caption, x->print_qelem, ac, av);
}

static void notesheet_doexport(t_notesheet *x) { musicscore_export(x->score, "Save Score as:", "Score.png"); }

static void notesheet_doprint(t_notesheet *x)
{
    if (musicscore_print(x->score, boxframe_caption(&x->caption)))
        object_error(x, "unable to print");
}

/* ----- host calls ----- */

/* The older form of the box: seven numbers, the rectangle and then two values packed into each number. */
static t_max_err notesheet_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    static const char *const pairs[6] = {"framecolor", "frame", "numstaves", "numsystems", "abovestaff", "belowstaff"};
    return scorebox_stdargs(d, ac, av, pairs);
}

static t_max_err notesheet_notify(t_notesheet *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (t_symbol *name = boxframe_rectchanged(&x->j_box.b_ob, msg, data)) {
        musicscore_update_trect(x->score, sender, name);
        musicscore_redraw(x->score);
    }
    return 0;
}

static void notesheet_assist(t_notesheet *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {
        "Mouse x on mousedown when clicked in pane",
        "Mouse y on mousedown when clicked in pane",
        "1 if mousebutton is down, 0 otherwise.",
        "-1 if arrowup is down, 1 if arrowdown is down, -10 if both are down, 0 otherwise",
        "2 if dragging in rhythmspace, 1 if clicking in rhythmspace, 0 otherwise",
        "list of integers for detonate, as a result of dump message.",
    };
    boxframe_assist(m, a, s, "several commands", outlets, (long)(sizeof outlets / sizeof outlets[0]));
}

/* ----- mouse ----- */

typedef long (*notesheet_press)(t_musicscore *, t_object *, t_pt, long, t_musicscore_mouse *);

/* A click reports a hit only for an entry in a staff; every drag step reports 1. The report goes out after the
   engine left the region: receivers may do anything. */
static void notesheet_report(t_notesheet *x, t_object *view, t_pt pt, long modifiers, notesheet_press press, long drag)
{
    t_musicscore_mouse m = {};
    if (press(x->score, view, pt, modifiers, &m))
        scorebox_report(x->report, &m, drag || (m.hit && m.area == 0));
}

static void notesheet_mousedown(t_notesheet *x, t_object *view, t_pt pt, long modifiers)
{
    notesheet_report(x, view, pt, modifiers, musicscore_mousedown, 0);
}

static void notesheet_mousedrag(t_notesheet *x, t_object *view, t_pt pt, long modifiers)
{
    notesheet_report(x, view, pt, modifiers, musicscore_mousedrag, 1);
}

static void notesheet_mouseup(t_notesheet *x, t_object *view, t_pt pt, long modifiers)
{
    musicscore_mouseup(x->score, view, pt, modifiers);
}

static void notesheet_mousemove(t_notesheet *x, t_object *view, t_pt pt, long modifiers)
{
    musicscore_mousemove(x->score, view, pt, modifiers);
}

/* ----- paint ----- */

/* The whole paint holds the critical region: the frame and its colour may be set on the scheduler thread. */
static void notesheet_paint(t_notesheet *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view(&x->j_box.b_ob, view, &r);
    kvo_critical region;
    boxframe_paint_background(&x->j_box.b_ob, view, x->frame, &r);
    musicscore_paint(x->score, view, &r);
    boxframe_paint_frame(view, x->frame, x->framecolor, &r);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.notesheet", (method)notesheet_new, (method)notesheet_free, sizeof(t_notesheet), 0L,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);

    class_addmethod(c, (method)notesheet_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)notesheet_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)notesheet_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)notesheet_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)notesheet_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)notesheet_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)notesheet_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)notesheet_assist, "assist", A_CANT, 0);

    scorebox_addmethods(c);
    class_addmethod(c, (method)notesheet_clef, "clef", A_LONG, 0);
    class_addmethod(c, (method)notesheet_timesig, "timesig", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)notesheet_keysig, "keysig", A_LONG, 0);
    class_addmethod(c, (method)notesheet_delete, "delete", A_LONG, A_LONG, A_LONG, A_DEFSYM, 0);
    class_addmethod(c, (method)notesheet_drag, "drag", A_LONG, A_LONG, A_LONG, A_DEFSYM, 0);
    class_addmethod(c, (method)notesheet_clear, "clear", 0);
    class_addmethod(c, (method)notesheet_dump, "dump", 0);
    class_addmethod(c, (method)notesheet_write, "write", 0);
    class_addmethod(c, (method)notesheet_print, "print", A_GIMME, 0);
    class_addmethod(c, (method)boxbind_done, "done", 0);

    scorebox_addattrs(c);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    notesheet_class = c;
    class_alias(c, gensym("notesheet"));
    return 0;
}
