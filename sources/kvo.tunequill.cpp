/* kvo.tunequill: the music-dictation box. A patch draws staves and notes into it with notation commands, the
   student edits the notes with the mouse and held keys, the patch checks the answer, and a solution picture
   from an XML resource file can be shown in the lower half of the box. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.drawpane.h"
#include "kvo.jattributes.h"
#include "kvo.jxmlfile.h"
#include "kvo.musicscore-paint.h"

typedef struct _tunequill {
    t_jbox box;
    t_musicscore *score;
    t_drawpane *pane;       /* the solution picture */
    t_jxmlfile *xml;        /* the resource file the picture comes from */
    t_qelem *export_qelem;
    t_qelem *read_qelem;
    t_qelem *print_qelem;
    t_outlet *x_outlet;
    t_outlet *y_outlet;     /* with the score's scroll offset */
    t_outlet *hit_outlet;
    t_outlet *keys_outlet;
    t_outlet *area_outlet;
    t_outlet *dump_outlet;
    t_outlet *timesig_outlet; /* a click on the time signature of the first system */
    t_outlet *check_outlet;
    long frame;             /* frame width; 0: no frame while the patcher is locked */
    long framecolor;        /* palette index */
    t_symbol *file;         /* the resource file the next read loads */
    t_symbol *caption;      /* of the next print */
    short show;             /* the box is split: score above, solution below */
} t_tunequill;

static t_class *tunequill_class;
/* Messages a patch saved for its newest exercise box are sent to "#X" while the patch loads. */
static t_symbol *bindMeBaby;

static const char *const ROOT = "quorvane";
static const char *const CONTAINER = "resource";
static const char *const PICTURE = "solution";

/* ----- life ----- */

/* The saved rectangle of that name, at the origin; `fallback` when the dictionary has none. */
static t_rect tunequill_savedrect(t_dictionary *d, const char *key, t_rect fallback)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_rect r = fallback;
    if (!dictionary_getatoms(d, gensym(key), &ac, &av) && ac >= 4)
        r = t_rect{0, 0, atom_getfloat(av + 2), atom_getfloat(av + 3)};
    r.x = r.y = 0;
    return r;
}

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
    if (x->xml) {
        x->xml->root = gensym(ROOT);
        x->xml->xmlpath[0] = gensym(CONTAINER);
        x->xml->xmlpath[1] = gensym(PICTURE);
    }
    bindMeBaby->s_thing = self;
    x->export_qelem = qelem_new(x, (method)tunequill_doexport);
    x->read_qelem = qelem_new(x, (method)tunequill_doread);
    x->print_qelem = qelem_new(x, (method)tunequill_doprint);
    x->frame = 1;
    x->framecolor = 1;
    x->file = nullptr;
    x->caption = nullptr;
    t_atom_long vscroll = 0;
    dictionary_getlong(d, gensym("vscroll"), &vscroll);
    /* a box saved without its rectangle gets the class's default size, as the host gives its box */
    t_rect patching = tunequill_savedrect(d, "patching_rect", t_rect{0, 0, 60, 45});
    t_rect presentation = tunequill_savedrect(d, "presentation_rect", patching);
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
    x->area_outlet = intout(x);
    x->keys_outlet = intout(x);
    x->hit_outlet = intout(x);
    x->y_outlet = intout(x);
    x->x_outlet = intout(x);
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

/* ----- the pen and what it draws ----- */

static void tunequill_pickup(t_tunequill *x, long n)
{
    x->score->pickup = n;
    musicscore_redraw(x->score);
}

static void tunequill_color(t_tunequill *x, long n) { musicscore_color(x->score, n); }

static void tunequill_penMode(t_tunequill *x, long n) { x->score->pen_mode = (short)n; }

static void tunequill_penSize(t_tunequill *x, long w, long h)
{
    x->score->pen_width = (short)w;
    x->score->pen_height = (short)h;
}

static void tunequill_MoveTo(t_tunequill *x, long px, long py) { musicscore_moveto(x->score, px, py); }
static void tunequill_Move(t_tunequill *x, long dx, long dy) { musicscore_move(x->score, dx, dy); }
static void tunequill_LineTo(t_tunequill *x, long px, long py) { musicscore_lineto(x->score, px, py); }
static void tunequill_Line(t_tunequill *x, long dx, long dy) { musicscore_line(x->score, dx, dy); }

static void tunequill_LineSegment(t_tunequill *x, long x1, long y1, long x2, long y2)
{
    musicscore_linesegment(x->score, x1, y1, x2, y2);
}

static void tunequill_font(t_tunequill *x, t_symbol *s, long ac, t_atom *av) { musicscore_font(x->score, s, ac, av); }
static void tunequill_text(t_tunequill *x, t_symbol *s) { musicscore_text(x->score, s); }
static void tunequill_ascii(t_tunequill *x, long c) { musicscore_ascii(x->score, c); }

/* ----- the header of every staff ----- */

/* A number that is no clef keeps its staff's clef. */
static void tunequill_clef(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    long staff = 0;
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
    x->score->time_numerator = (short)n;
    x->score->time_denominator = (short)d;
    musicscore_redraw(x->score);
}

static void tunequill_keysig(t_tunequill *x, long n)
{
    x->score->key_signature = (short)n;
    musicscore_redraw(x->score);
}

/* ----- notation ----- */

static void tunequill_barline(t_tunequill *x) { musicscore_barline(x->score); }
static void tunequill_tick(t_tunequill *x) { musicscore_tick(x->score); }
static void tunequill_note(t_tunequill *x, long n) { musicscore_note(x->score, n); }

static void tunequill_rhythm(t_tunequill *x, t_symbol *s, long ac, t_atom *av) { musicscore_rhythm(x->score, ac, av); }

static void tunequill_duration(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    musicscore_duration(x->score, ac, av);
}

static void tunequill_velocity(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    musicscore_velocity(x->score, ac, av);
}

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

static void tunequill_clear(t_tunequill *x)
{
    drawpane_clear(x->pane);
    musicscore_clear(x->score);
}

static void tunequill_redraw(t_tunequill *x) { musicscore_redraw(x->score); }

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
    x->file = s;
    qelem_set(x->read_qelem);
}

static void tunequill_print(t_tunequill *x, t_symbol *s, long ac, t_atom *av)
{
    x->caption = ac > 0 ? atom_getsym(av) : symbol_empty();
    qelem_set(x->print_qelem);
}

static void tunequill_dump(t_tunequill *x) { musicscore_dump(x->score, x->dump_outlet); }

static void tunequill_doexport(t_tunequill *x) { musicscore_export(x->score, "Save dictation as:", "Dictation.png"); }

static void tunequill_doread(t_tunequill *x)
{
    if (!x->file || tunequill_nametoolong(x, x->file))
        return;
    if (x->pane->list.first)
        drawpane_clear(x->pane);
    drawpane_picture(x->pane, x->xml, x->file, 1, 0, 0);
}

static void tunequill_doprint(t_tunequill *x)
{
    if (musicscore_print(x->score, x->caption ? x->caption : symbol_empty()) != 0)
        object_error(x, "unable to print");
}

/* ----- the solution ----- */

static void tunequill_show(t_tunequill *x) { x->show = 1; }
static void tunequill_hide(t_tunequill *x) { x->show = 0; }

/* ----- checking the answer ----- */

static void tunequill_evaluation(t_tunequill *x, long n) { musicscore_evaluation(x->score, n); }

static void tunequill_lock(t_tunequill *x, long n)
{
    if (n < 0) {
        object_error(x, "lock can't be negative");
        return;
    }
    x->score->lock = n;
}

static void tunequill_modus(t_tunequill *x, long n) { x->score->modus = (short)n; }
static void tunequill_writemode(t_tunequill *x, long n) { x->score->writemode = (char)n; }

static void tunequill_checkbarlines(t_tunequill *x, long length, long count)
{
    outlet_int(x->check_outlet, musicscore_checkbarlines(x->score, length, count));
}

static void tunequill_checksystems(t_tunequill *x) { musicscore_checktoaddsystems(x->score); }

static void tunequill_drawfinalbarline(t_tunequill *x, long n)
{
    x->score->final_barline = (short)n;
    musicscore_checkfinalbarline(x->score);
}

static void tunequill_done(t_tunequill *x) { bindMeBaby->s_thing = nullptr; }

/* ----- host calls ----- */

/* The older form of the box: seven numbers, the rectangle and then two values packed into each number. */
static t_max_err tunequill_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    if (!d || ac < 7)
        return 0;
    long a[7];
    for (long i = 0; i < 7; i++)
        a[i] = (long)atom_getlong(av + i);
    t_atom rect[4];
    for (long i = 0; i < 4; i++)
        atom_setfloat(rect + i, (double)a[i]);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    dictionary_appendlong(d, gensym("framecolor"), a[4] / 256);
    dictionary_appendlong(d, gensym("frame"), a[4] % 256);
    dictionary_appendlong(d, gensym("numstaves"), a[5] % 256);
    dictionary_appendlong(d, gensym("numsystems"), a[5] / 256);
    dictionary_appendlong(d, gensym("abovestaff"), a[6] % 256);
    dictionary_appendlong(d, gensym("belowstaff"), a[6] / 256);
    return 0;
}

/* The pane follows the box's width and keeps half its height as its own, or more for a taller picture. */
static void tunequill_panefit(t_tunequill *x, t_symbol *name)
{
    t_rect r;
    if (jbox_get_rect_for_sym(&x->box.b_ob, name, &r))
        return;
    double height = r.height / 2;
    critical_enter(0);
    for (t_drawlist_entry *e = x->pane->list.first; e; e = e->newer)
        height = std::max(height, e->bottom);
    critical_exit(0);
    drawpane_max(x->pane, (long)std::ceil(height));
}

static t_max_err tunequill_notify(t_tunequill *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg != gensym("attr_modified"))
        return 0;
    t_symbol *name = attr_getname(data);
    if (name == gensym("patching_rect") || name == gensym("presentation_rect")) {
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
    if (m == 1)
        strcpy(s, "several commands");
    else if (a >= 0 && a < (long)(sizeof outlets / sizeof outlets[0]))
        strcpy(s, outlets[a]);
}

/* ----- mouse: the score, or the solution below the middle while it is shown ----- */

static int tunequill_inpane(t_tunequill *x, t_object *view, t_pt pt)
{
    t_rect r;
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    return x->show && pt.y > r.height / 2;
}

static void tunequill_report(t_tunequill *x, const t_musicscore_mouse *m, long hit)
{
    outlet_int(x->area_outlet, m->area);
    outlet_int(x->keys_outlet, m->keys);
    outlet_int(x->hit_outlet, hit);
    outlet_int(x->y_outlet, (t_atom_long)m->y);
    outlet_int(x->x_outlet, (t_atom_long)m->x);
}

static void tunequill_mousedown(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    t_musicscore_mouse m = {};
    if (tunequill_inpane(x, view, pt)) {
        drawpane_mousedown(x->pane, view, modifiers, &m, pt.x, pt.y);
        return;
    }
    if (!musicscore_mousedown(x->score, view, pt, modifiers, &m))
        return;
    if (m.header) {
        outlet_bang(x->timesig_outlet);
        return;
    }
    long hit = (m.hit && m.area == 0) || (m.area != 0 && x->score->modus != 0);
    tunequill_report(x, &m, hit);
}

static void tunequill_mousedrag(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    t_musicscore_mouse m = {};
    if (tunequill_inpane(x, view, pt)) {
        drawpane_mousedrag(x->pane, view, modifiers, &m, pt.x, pt.y);
        return;
    }
    if (musicscore_mousedrag(x->score, view, pt, modifiers, &m))
        tunequill_report(x, &m, 1);
}

static void tunequill_mouseup(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    if (tunequill_inpane(x, view, pt))
        drawpane_mouseup(x->pane, view, modifiers, pt.x, pt.y);
    else
        musicscore_mouseup(x->score, view, pt, modifiers);
}

static void tunequill_mousemove(t_tunequill *x, t_object *view, t_pt pt, long modifiers)
{
    if (tunequill_inpane(x, view, pt))
        drawpane_mousemove(x->pane, view, modifiers, pt.x, pt.y);
    else
        musicscore_mousemove(x->score, view, pt, modifiers);
}

/* ----- attributes ----- */

/* Frame and frame colour: the scroll bar follows them; the patch is changed and the box repaints even when
   the value is refused. */
static t_max_err tunequill_framecolor(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    if (!jattributes_long(&x->framecolor, attr, ac, av))
        musicscore_framecolor(x->score, x->framecolor);
    t_object *patcher = nullptr;
    if (!object_obex_lookup(x, gensym("#P"), &patcher))
        jpatcher_set_dirty(patcher, 1);
    jbox_redraw(&x->box);
    return 0;
}

static t_max_err tunequill_frame(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    if (!jattributes_long(&x->frame, attr, ac, av))
        musicscore_frame(x->score, x->frame);
    t_object *patcher = nullptr;
    if (!object_obex_lookup(x, gensym("#P"), &patcher))
        jpatcher_set_dirty(patcher, 1);
    jbox_redraw(&x->box);
    return 0;
}

static t_max_err tunequill_getvscroll(t_tunequill *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getvscroll(x->score, attr, ac, av);
}

static t_max_err tunequill_vscroll(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    if (ac > 0 && av && atom_gettype(av) == A_LONG && musicscore_vscroll(x->score, atom_getlong(av) != 0))
        musicscore_redraw(x->score);
    return 0;
}

/* Layout and key attributes are the engine's. */
#define TUNEQUILL_ENGINE_ATTR(get, set)                                                                       \
    static t_max_err tunequill_##get(t_tunequill *x, void *attr, long *ac, t_atom **av)                       \
    {                                                                                                          \
        return musicscore_##get(x->score, attr, ac, av);                                                      \
    }                                                                                                          \
    static t_max_err tunequill_##set(t_tunequill *x, void *attr, long ac, t_atom *av)                         \
    {                                                                                                          \
        return musicscore_##set(x->score, attr, ac, av);                                                      \
    }

TUNEQUILL_ENGINE_ATTR(getnumberofstaves, numberofstaves)
TUNEQUILL_ENGINE_ATTR(getnumberofsystems, numberofsystems)
TUNEQUILL_ENGINE_ATTR(getrhythmspace, rhythmspace)
TUNEQUILL_ENGINE_ATTR(getabovestaff, abovestaff)
TUNEQUILL_ENGINE_ATTR(getbelowstaff, belowstaff)
TUNEQUILL_ENGINE_ATTR(getbelowsystem, belowsystem)
TUNEQUILL_ENGINE_ATTR(getflatkey, flatkey)
TUNEQUILL_ENGINE_ATTR(getsharpkey, sharpkey)
TUNEQUILL_ENGINE_ATTR(getdoubleflatkey, doubleflatkey)
TUNEQUILL_ENGINE_ATTR(getdoublesharpkey, doublesharpkey)
TUNEQUILL_ENGINE_ATTR(getrestkey, restkey)
TUNEQUILL_ENGINE_ATTR(getmousetracking, mousetracking)

static t_max_err tunequill_getroot(t_tunequill *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getroot(x->xml, attr, ac, av) : -2;
}

static t_max_err tunequill_root(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_root(x->xml, attr, ac, av) : -2;
}

static t_max_err tunequill_getxmlpath(t_tunequill *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getxmlpath(x->xml, attr, ac, av) : -2;
}

static t_max_err tunequill_xmlpath(t_tunequill *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_xmlpath(x->xml, attr, ac, av) : -2;
}

/* ----- paint ----- */

static void tunequill_paint(t_tunequill *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view(&x->box.b_ob, view, &r);
    t_symbol *background = gensym("background_layer");
    if (t_jgraphics *g = jbox_start_layer(&x->box.b_ob, view, background, r.width, r.height)) {
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_set_line_width(g, 1);
        jgraphics_rectangle(g, x->frame + 1, x->frame + 1, r.width - x->frame - 1, r.height - x->frame - 1);
        jgraphics_fill(g);
        jbox_end_layer(&x->box.b_ob, view, background);
    }
    jbox_paint_layer(&x->box.b_ob, view, background, 0, 0);
    if (x->show) {
        t_rect upper = {r.x, r.y, r.width, r.height / 2};
        t_rect lower = {r.x, r.y + r.height / 2, r.width, r.height / 2};
        musicscore_paint(x->score, view, &upper);
        drawpane_paint(x->pane, view, &lower);
    } else {
        musicscore_paint(x->score, view, &r);
    }
    if (x->frame == 0 && patcherview_get_locked(view))
        return;
    t_jgraphics *g = patcherview_get_jgraphics(view);
    jgraphics_save(g);
    t_jrgba c;
    set_jrgba_from_palette_index((short)x->framecolor, &c);
    c.alpha = 0.7;
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, x->frame ? (double)x->frame : 1);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_stroke(g);
    jgraphics_restore(g);
}

/* ----- class ----- */

struct t_attrattr {
    const char *name;
    const char *type;
    const char *value;
};

static const t_attrattr SAVE = {"save", "long", "1"}, PAINT = {"paint", "long", "1"},
                        SETUP = {"category", "symbol", "Setup"}, ONOFF = {"style", "symbol", "onoff"},
                        RESOURCEFILE = {"category", "symbol", "Resourcefile"};

/* An attribute with its attribute-attributes, in the order given. */
static void tunequill_addattr(t_class *c, void *attr, std::initializer_list<t_attrattr> attrattrs)
{
    class_addattr(c, attr);
    const char *name = attr_getname(attr)->s_name;
    for (const t_attrattr &a : attrattrs)
        class_attr_addattr_parse(c, name, a.name, gensym(a.type), 0, a.value);
}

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
    class_addmethod(c, (method)tunequill_color, "color", A_LONG, 0);
    class_addmethod(c, (method)tunequill_penMode, "penMode", A_LONG, 0);
    class_addmethod(c, (method)tunequill_penSize, "penSize", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_MoveTo, "MoveTo", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_Move, "Move", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_LineTo, "LineTo", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_Line, "Line", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_LineSegment, "LineSegment", A_LONG, A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_font, "font", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_text, "text", A_SYM, 0);
    class_addmethod(c, (method)tunequill_ascii, "ascii", A_LONG, 0);
    class_addmethod(c, (method)tunequill_clef, "clef", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_timesig, "timesig", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_keysig, "keysig", A_LONG, 0);
    class_addmethod(c, (method)tunequill_barline, "barline", 0);
    class_addmethod(c, (method)tunequill_tick, "tick", 0);
    class_addmethod(c, (method)tunequill_note, "note", A_LONG, 0);
    class_addmethod(c, (method)tunequill_rhythm, "rhythm", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_duration, "duration", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_velocity, "velocity", A_GIMME, 0);
    class_addmethod(c, (method)tunequill_drag, "drag", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_delete, "delete", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)tunequill_clear, "clear", 0);
    class_addmethod(c, (method)tunequill_redraw, "redraw", 0);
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
    class_addmethod(c, (method)tunequill_done, "done", 0);
    class_addmethod(c, (method)tunequill_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)tunequill_pstate, "pstate", A_CANT, 0);

    t_symbol *along = gensym("long");
    tunequill_addattr(c,
                      attr_offset_new("framecolor", along, 0, nullptr, (method)tunequill_framecolor,
                                      calcoffset(t_tunequill, framecolor)),
                      {SAVE, PAINT, SETUP});
    tunequill_addattr(c,
                      attr_offset_new("frame", along, 0, nullptr, (method)tunequill_frame,
                                      calcoffset(t_tunequill, frame)),
                      {SAVE, PAINT, SETUP});
    tunequill_addattr(c,
                      attr_offset_new("vscroll", gensym("char"), 0, (method)tunequill_getvscroll,
                                      (method)tunequill_vscroll, 0),
                      {SAVE, ONOFF, PAINT, SETUP});
    const struct {
        const char *name;
        method get, set;
    } layout[] = {
        {"numstaves", (method)tunequill_getnumberofstaves, (method)tunequill_numberofstaves},
        {"numsystems", (method)tunequill_getnumberofsystems, (method)tunequill_numberofsystems},
        {"rhythmspace", (method)tunequill_getrhythmspace, (method)tunequill_rhythmspace},
        {"abovestaff", (method)tunequill_getabovestaff, (method)tunequill_abovestaff},
        {"belowstaff", (method)tunequill_getbelowstaff, (method)tunequill_belowstaff},
        {"belowsystem", (method)tunequill_getbelowsystem, (method)tunequill_belowsystem},
    },
      keys[] = {
          {"flatkey", (method)tunequill_getflatkey, (method)tunequill_flatkey},
          {"sharpkey", (method)tunequill_getsharpkey, (method)tunequill_sharpkey},
          {"doubleflatkey", (method)tunequill_getdoubleflatkey, (method)tunequill_doubleflatkey},
          {"doublesharpkey", (method)tunequill_getdoublesharpkey, (method)tunequill_doublesharpkey},
          {"restkey", (method)tunequill_getrestkey, (method)tunequill_restkey},
      };
    for (const auto &a : layout)
        tunequill_addattr(c, attr_offset_new(a.name, along, 0, a.get, a.set, 0), {SAVE, PAINT, SETUP});
    for (const auto &a : keys)
        tunequill_addattr(c, attr_offset_new(a.name, along, 0, a.get, a.set, 0), {SAVE, SETUP, PAINT});
    tunequill_addattr(c,
                      attr_offset_new("mousetracking", along, 0, (method)tunequill_getmousetracking,
                                      (method)tunequill_mousetracking, 0),
                      {SAVE, PAINT, SETUP});
    tunequill_addattr(c,
                      attr_offset_new("root", gensym("sym"), 0, (method)tunequill_getroot, (method)tunequill_root,
                                      0),
                      {SAVE, RESOURCEFILE, {"default", "symbol", ROOT}});
    tunequill_addattr(c,
                      attr_offset_array_new("xmlpath", gensym("sym"), 2, 0, (method)tunequill_getxmlpath,
                                            (method)tunequill_xmlpath, 0, 0),
                      {SAVE, RESOURCEFILE, {"default", "symbol", "resource solution"}});
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    tunequill_class = c;
    bindMeBaby = gensym("#X");
    class_alias(c, gensym("tunequill"));
}
