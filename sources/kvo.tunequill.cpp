/* kvo.tunequill: the music-dictation box. A patch draws staves and notes into it with notation commands, the
   student edits the notes with the mouse and held keys, the patch checks the answer, and a solution picture
   from an XML resource file can be shown in the lower half of the box. */

/* Messages may come from the scheduler thread while the main thread paints. Every call of the engine and of
   the pane holds the global critical region itself; the box takes it where it changes fields of its own or of
   the engine that the paint and the mouse read, or keeps several steps together; what a message leaves for a
   task (the file to read, the caption) is written and read only inside it. Outlets are sent only after it is
   left: receivers may do anything. */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.boxframe.h"
#include "kvo.drawpane.h"
#include "kvo.jxmlfile.h"
#include "kvo.resourceowner.h"
#include "kvo.musicscore-paint.h"
#include "kvo.scorebox.h"

typedef struct _tunequill {
    t_jbox box;
    t_musicscore *score;
    long frame;
    long framecolor; /* up to here the head t_scorebox */
    t_drawpane *pane;       /* the solution picture */
    t_jxmlfile *xml;        /* the resource file the picture comes from */
    t_qelem *export_qelem;
    t_qelem *read_qelem;
    t_qelem *print_qelem;
    t_outlet *report[SCOREBOX_REPORT]; /* x, y (with the score's scroll offset), hit, held keys, area */
    t_outlet *dump_outlet;
    t_outlet *timesig_outlet; /* a click on the time signature of the first system */
    t_outlet *check_outlet;
    t_symbol *file;         /* the resource file the next read loads */
    t_symbol *caption;      /* of the next print */
    short show;             /* the box is split: score above, solution below */
} t_tunequill;

static_assert(offsetof(t_tunequill, score) == offsetof(t_scorebox, score) &&
                  offsetof(t_tunequill, frame) == offsetof(t_scorebox, frame) &&
                  offsetof(t_tunequill, framecolor) == offsetof(t_scorebox, framecolor),
              "a score box begins as t_scorebox");

static t_class *tunequill_class;

static const char *const ROOT = "quorvane";
static const char *const CONTAINER = "resource";
static const char *const PICTURE = "solution";

/* ----- life ----- */

static void tunequill_doexport(t_tunequill *x);
static void tunequill_doread(t_tunequill *x);
static void tunequill_doprint(t_tunequill *x);

static void *tunequill_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_tunequill *x = (t_tunequill *)object_alloc(tunequill_class);
    if (!x)
        return nullptr;
    t_object *self = &x->box.b_ob;
    x->xml = jxmlfile_new(self);
    jxmlfile_settags(x->xml, gensym(ROOT), gensym(CONTAINER), gensym(PICTURE));
    boxbind_bind(self);
    x->export_qelem = qelem_new(x, (method)tunequill_doexport);
    x->read_qelem = qelem_new(x, (method)tunequill_doread);
    x->print_qelem = qelem_new(x, (method)tunequill_doprint);
    x->frame = 1;
    x->framecolor = 1;
    x->file = nullptr;
    x->caption = nullptr;
    long vscroll;
    t_rect patching, presentation;
    /* a box saved without its rectangle gets the class's default size, as the host gives its box */
    const t_rect fallback = {0, 0, 60, 45};
    boxframe_savedlayout(d, &fallback, &vscroll, &patching, &presentation);
    x->score = musicscore_new(self, (char)(vscroll != 0), patching, presentation);
    if (x->score)
        musicscore_set_dictationmode(x->score, 1);
    /* the solution takes the lower half of the box: its picture is centred there */
    t_rect lower_patching = {0, 0, patching.width, patching.height / 2};
    t_rect lower_presentation = {0, 0, presentation.width, presentation.height / 2};
    x->pane = drawpane_new(self, vscroll != 0, &lower_patching, &lower_presentation);
    /* without its engine, pane or document record the box could do nothing: none is made */
    if (!x->xml || !x->score || !x->pane) {
        object_free(x);
        return nullptr;
    }
    x->show = 0;
    jbox_new(&x->box, 79, ac, av);
    x->box.b_firstin = self;
    x->check_outlet = intout(x);
    x->timesig_outlet = bangout(x);
    x->dump_outlet = listout(x);
    scorebox_reportoutlets(x, x->report);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

static void tunequill_free(t_tunequill *x)
{
    jbox_free(&x->box);
    qelem_free(x->export_qelem);
    qelem_free(x->read_qelem);
    qelem_free(x->print_qelem);
    if (x->xml)
        jxmlfile_free(x->xml);
    if (x->score)
        musicscore_free(x->score);
    if (x->pane)
        drawpane_free(x->pane);
}

/* ----- the pickup and the header of every staff, changed inside the region: the paint reads them ----- */

static void tunequill_pickup(t_tunequill *x, long n)
{
    kvo_critical region;
    x->score->pickup = n;
    musicscore_redraw(x->score);
}

/* A number that is no clef keeps its staff's clef. */
static void tunequill_clef(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    long staff = 0;
    kvo_critical region;
    for (long i = 0; i < ac && staff < MUSICSCORE_MAXSTAVES; i++) {
        if (atom_gettype(av + i) != A_LONG)
            continue;
        t_atom_long clef = atom_getlong(av + i);
        if (clef == 0 || clef == 1)
            x->score->clefs[staff] = (short)clef;
        else
            object_error(x, "clef: %ld is no clef (0 treble, 1 bass)", (long)clef);
        staff++;
    }
    musicscore_redraw(x->score);
}

static void tunequill_timesig(t_tunequill *x, long n, long d)
{
    kvo_critical region;
    x->score->time_numerator = (short)n;
    x->score->time_denominator = (short)d;
    musicscore_redraw(x->score);
}

/* The header shows the key signature on every staff; one wider than the score is refused as the score
   box refuses it. */
static void tunequill_keysig(t_tunequill *x, long n)
{
    kvo_critical region;
    if (!musicscore_keysig_fits(x->score, n))
        return;
    x->score->key_signature = (short)n;
    musicscore_redraw(x->score);
}

/* ----- notation ----- */

static void tunequill_tick(t_tunequill *x) { musicscore_tick(x->score); }

static void tunequill_drag(t_tunequill *x, long px, long py, long phase)
{
    if (musicscore_drag(x->score, px, py, phase, symbol_empty()))
        musicscore_redraw(x->score);
}

static void tunequill_delete(t_tunequill *x, long px, long py, long mode)
{
    if (musicscore_delete(x->score, px, py, mode, symbol_empty()))
        musicscore_redraw(x->score);
}

/* The pane frees its entries and both scroll to the top: nothing a paint is using. Both halves are cleared in
   one region, so no paint shows one cleared without the other. */
static void tunequill_clear(t_tunequill *x)
{
    kvo_critical region;
    drawpane_clear(x->pane);
    musicscore_clear(x->score);
}

/* ----- files, printing, playback ----- */

static void tunequill_export(t_tunequill *x) { qelem_set(x->export_qelem); }

/* A name the picture loader can't hold is refused here, instead of being cut. */
static int tunequill_nametoolong(t_tunequill *x, t_symbol *name)
{
    if (strlen(name->s_name) <= DRAWPANE_MAXNAME)
        return 0;
    object_error(x, "path too long! (%s)", name->s_name);
    return 1;
}

static void tunequill_read(t_tunequill *x, t_symbol *s)
{
    if (tunequill_nametoolong(x, s))
        return;
    {
        kvo_critical region;
        x->file = s;
    }
    qelem_set(x->read_qelem);
}

static void tunequill_print(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    boxframe_print(&x->caption, x->print_qelem, ac, av);
}

static void tunequill_dump(t_tunequill *x) { musicscore_dump(x->score, x->dump_outlet); }

static void tunequill_doexport(t_tunequill *x) { musicscore_export(x->score, "Save dictation as:", "Dictation.png"); }

static void tunequill_doread(t_tunequill *x)
{
    /* the file is read where "read" stores it; the old picture goes and the new one comes in the same region, so
       no paint sees the pane between them */
    kvo_critical region;
    if (!x->file || tunequill_nametoolong(x, x->file))
        return;
    if (x->pane->list.first)
        drawpane_clear(x->pane);
    drawpane_picture(x->pane, x->xml, x->file, 1, 0, 0);
}

static void tunequill_doprint(t_tunequill *x)
{
    t_symbol *caption = boxframe_caption(&x->caption);
    if (musicscore_print(x->score, caption ? caption : symbol_empty()) != 0)
        object_error(x, "unable to print");
}

/* ----- the solution ----- */

/* The paint and the mouse read the split inside the region. */
static void tunequill_split(t_tunequill *x, short show)
{
    kvo_critical region;
    x->show = show;
}

static void tunequill_show(t_tunequill *x) { tunequill_split(x, 1); }
static void tunequill_hide(t_tunequill *x) { tunequill_split(x, 0); }

/* ----- checking the answer ----- */

static void tunequill_evaluation(t_tunequill *x, long n) { musicscore_evaluation(x->score, n); }

static void tunequill_lock(t_tunequill *x, long n)
{
    if (n < 0) {
        object_error(x, "lock can't be negative");
        return;
    }
    kvo_critical region;
    x->score->lock = n;
}

/* The mouse reads both inside the region. */
static void tunequill_modus(t_tunequill *x, long n)
{
    kvo_critical region;
    x->score->modus = (short)n;
}

static void tunequill_writemode(t_tunequill *x, long n)
{
    kvo_critical region;
    x->score->writemode = (char)n;
}

static void tunequill_checkbarlines(t_tunequill *x, long length, long count)
{
    outlet_int(x->check_outlet, musicscore_checkbarlines(x->score, length, count));
}

static void tunequill_checksystems(t_tunequill *x) { musicscore_checktoaddsystems(x->score); }

static void tunequill_drawfinalbarline(t_tunequill *x, long n)
{
    kvo_critical region;
    x->score->final_barline = (short)n;
    musicscore_checkfinalbarline(x->score);
}

/* ----- host calls ----- */

/* The older form of the box: seven numbers, the rectangle and then two values packed into each number, the
   frame colour in the high byte of the first. */
static t_max_err tunequill_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    static const char *const pairs[6] = {"frame", "framecolor", "numstaves", "numsystems", "abovestaff", "belowstaff"};
    return scorebox_stdargs(d, ac, av, pairs);
}

/* The pane follows the box's width and keeps half its height as its own, or more for a taller picture. */
static void tunequill_panefit(t_tunequill *x, t_symbol *name)
{
    t_rect r;
    if (jbox_get_rect_for_sym(&x->box.b_ob, name, &r))
        return;
    double height = r.height / 2;
    for (t_drawlist_entry *e = x->pane->list.first; e; e = e->newer)
        height = std::max(height, e->bottom);
    drawpane_max(x->pane, (long)std::ceil(height));
}

static t_max_err tunequill_notify(t_tunequill *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (t_symbol *name = boxframe_rectchanged(&x->box.b_ob, msg, data)) {
        /* the pane's fit reads its entries */
        kvo_critical region;
        musicscore_update_trect(x->score, sender, name);
        drawpane_update_trect(x->pane, (t_object *)sender, name);
        tunequill_panefit(x, name);
        musicscore_redraw(x->score);
    }
    return 0;
}

static void tunequill_pstate(t_tunequill *x, t_binbuf *b)
{
    const t_musicscore *m = x->score;
    /* the layout attributes may be set on the scheduler thread */
    kvo_critical region;
    binbuf_vinsert(b, "sllllll", gensym("kvo.tunequill"), m->numstaves, m->numsystems, m->rhythmspace,
                   m->abovestaff, m->belowstaff, m->belowsystem);
}

static void tunequill_assist(t_tunequill *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {
        "Mouse x on mousedown when clicked in pane",
        "Mouse y on mousedown when clicked in pane",
        "1 if mousebutton is down, 0 otherwise.",
        "-1 if arrowup is down, 1 if arrowdown is down, -10 if both are down, 0 otherwise",
        "2 if dragging in rhythmespace, 1 if clicking in rhythmespace, 0 otherwise",
        "list of integers for detonate, as a result of dump message.",
        "bang if clicked on timesig of first system",
    };
    boxframe_assist(m, a, s, "several commands", outlets, (long)(sizeof outlets / sizeof outlets[0]));
}

/* ----- mouse: the score, or the solution below the middle while it is shown ----- */

static int tunequill_inpane(t_tunequill *x, t_object *view, t_pt pt)
{
    t_rect r;
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    return x->show && pt.y > r.height / 2;
}

/* A click in the score reports a hit for an entry in a staff, or for any click in the rhythm band while the
   mouse edits bar lines and ticks; one on the first system's time signature only bangs. */
static void tunequill_mousedown(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    t_musicscore_mouse m = {};
    long accepted = 0, hit = 0;
    {
        /* the split and the mode are read with the click */
        kvo_critical region;
        if (tunequill_inpane(x, view, pt)) {
            drawpane_mousedown(x->pane, view, modifiers, &m, pt.x, pt.y);
        } else {
            accepted = musicscore_mousedown(x->score, view, pt, modifiers, &m);
            hit = (m.hit && m.area == 0) || (m.area != 0 && x->score->modus != 0);
        }
    }
    if (!accepted)
        return;
    if (m.header)
        outlet_bang(x->timesig_outlet);
    else
        scorebox_report(x->report, &m, hit);
}

static void tunequill_mousedrag(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    t_musicscore_mouse m = {};
    long accepted = 0;
    {
        kvo_critical region;
        if (tunequill_inpane(x, view, pt))
            drawpane_mousedrag(x->pane, view, modifiers, &m, pt.x, pt.y);
        else
            accepted = musicscore_mousedrag(x->score, view, pt, modifiers, &m);
    }
    if (accepted)
        scorebox_report(x->report, &m, 1);
}

static void tunequill_mouseup(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    kvo_critical region;
    if (tunequill_inpane(x, view, pt))
        drawpane_mouseup(x->pane, view, modifiers, pt.x, pt.y);
    else
        musicscore_mouseup(x->score, view, pt, modifiers);
}

static void tunequill_mousemove(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    kvo_critical region;
    if (tunequill_inpane(x, view, pt))
        drawpane_mousemove(x->pane, view, modifiers, pt.x, pt.y);
    else
        musicscore_mousemove(x->score, view, pt, modifiers);
}

/* ----- attributes ----- */

static t_max_err tunequill_getmousetracking(t_tunequill *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getmousetracking(x->score, attr, ac, av);
}

static t_max_err tunequill_mousetracking(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    return musicscore_mousetracking(x->score, attr, ac, av);
}

/* ----- paint ----- */

/* The whole paint holds the critical region: the frame and its colour may be set on the scheduler thread. */
static void tunequill_paint(t_tunequill *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    kvo_critical region;
    boxframe_paint_background(&x->box.b_ob, view, x->frame, &r);
    if (x->show) {
        t_rect upper = {r.x, r.y, r.width, r.height / 2};
        t_rect lower = {r.x, r.y + r.height / 2, r.width, r.height / 2};
        musicscore_paint(x->score, view, &upper);
        drawpane_paint(x->pane, view, &lower);
    } else {
        musicscore_paint(x->score, view, &r);
    }
    boxframe_paint_frame(view, x->frame, x->framecolor, &r);
}

/* ----- class ----- */

KVO_EXPORT void ext_main(void *r)
{
    common_symbols_init();
    musicscore_init_cursors(r);
    t_class *c = class_new("kvo.tunequill", (method)tunequill_new, (method)tunequill_free, sizeof(t_tunequill),
                           0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 524288);

    class_addmethod(c, (method)tunequill_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)tunequill_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)tunequill_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)tunequill_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)tunequill_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)tunequill_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)tunequill_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)tunequill_pickup, "pickup", A_LONG, 0);
    scorebox_addmethods(c);
    class_addmethod(c, (method)tunequill_clef, "clef", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_timesig, "timesig", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_keysig, "keysig", A_LONG, 0);
    class_addmethod(c, (method)tunequill_tick, "tick", 0);
    class_addmethod(c, (method)tunequill_drag, "drag", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_delete, "delete", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_clear, "clear", 0);
    class_addmethod(c, (method)tunequill_export, "export", 0);
    class_addmethod(c, (method)tunequill_read, "read", A_SYM, 0);
    class_addmethod(c, (method)tunequill_print, "print", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_dump, "dump", 0);
    class_addmethod(c, (method)tunequill_show, "show", 0);
    class_addmethod(c, (method)tunequill_hide, "hide", 0);
    class_addmethod(c, (method)tunequill_evaluation, "evaluation", A_LONG, 0);
    class_addmethod(c, (method)tunequill_lock, "lock", A_LONG, 0);
    class_addmethod(c, (method)tunequill_modus, "modus", A_LONG, 0);
    class_addmethod(c, (method)tunequill_writemode, "writemode", A_LONG, 0);
    class_addmethod(c, (method)tunequill_checkbarlines, "checkbarlines", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_checksystems, "checksystems", 0);
    class_addmethod(c, (method)tunequill_drawfinalbarline, "drawfinalbarline", A_LONG, 0);
    class_addmethod(c, (method)boxbind_done, "done", 0);
    class_addmethod(c, (method)tunequill_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)tunequill_pstate, "pstate", A_CANT, 0);

    /* the key attributes have always had their category before "paint" here */
    scorebox_addattrs_keyorder(c, 1);
    t_symbol *along = gensym("long");
    boxframe_addattr(c,
                     attr_offset_new("mousetracking", along, 0, (method)tunequill_getmousetracking,
                                     (method)tunequill_mousetracking, 0),
                     nullptr, 1, "Setup", nullptr);
    kvo_resourceowner_docattrs(c, calcoffset(t_tunequill, xml), &jxmlfile_attrs, ROOT, "resource solution");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    tunequill_class = c;
    class_alias(c, gensym("tunequill"));
}
