/* musicscore: the engine record, its staff geometry, its lifecycle and its layout and key attributes.

   The thread rule of the whole engine: every function of kvo.musicscore.h and kvo.musicscore-paint.h that takes
   the record holds the global critical region itself (it is re-entrant), because commands and attribute setters
   may arrive on the scheduler thread while the main thread paints, clicks, prints or exports. A box calls the
   engine as it is; it takes the region itself only where it must keep several steps, or its own fields, together. */
#include "kvo.musicscore-internal.h"

#include <algorithm>

/* ----- geometry ----- */

long musicscore_unitheight(const t_musicscore *x)
{
    // Height of one staff's band: rhythm space, space above, staff height and space below. The
    // region is re-entrant, so the functions below can nest it. With the defaults from
    // musicscore_new this is 7 + 24 + MUSICSCORE_STAFF_HEIGHT + 24.
    kvo_critical region;
    return x->rhythmspace + x->abovestaff + x->staff_height + x->belowstaff;
}

long musicscore_systemheight(const t_musicscore *x)
{
    kvo_critical region;
    // A system stacks numstaves bands and then adds belowsystem. With numstaves 0 only belowsystem
    // remains.
    return musicscore_unitheight(x) * x->numstaves + x->belowsystem;
}

long musicscore_scoreheight(const t_musicscore *x)
{
    kvo_critical region;
    // Total height is systems times system height, so numsystems 0 gives a score of height 0.
    return x->numsystems * musicscore_systemheight(x);
}

// Resizes the drawing surface's height and keeps its width. The new height is the larger of the
// box's patching height and the score's height, so a short score still fills its box and a tall
// one scrolls.
void musicscore_fitsurface(t_musicscore *x)
{
    double w, h;
    musicscore_host.surface_size(x, &w, &h);
    // A surface with no width yet is left alone.
    if (w <= 0)
        return;
    t_rect box;
    // If the patching rect can't be read (boxrect answers nonzero), the current surface height
    // serves as the lower bound. The surface then can't shrink below what it already is.
    double floor = h;
    if (musicscore_host.boxrect(x, gensym("patching_rect"), &box) == 0)
        floor = box.height;
    double want = std::max(floor, (double)musicscore_scoreheight(x));
    // The host is only asked to resize when the height actually changes.
    if (want != h)
        musicscore_host.surface(x, w, want);
}

/* ----- lifecycle ----- */

t_musicscore *musicscore_new(t_object *owner, char vscroll, t_rect patching, t_rect presentation)
{
    // The record is allocated zeroed. Every field not set below (pen, draw list, dictation,
    // mousetracking, belowsystem, scrollbar) therefore starts at 0.
    t_musicscore *x = (t_musicscore *)sysmem_newptrclear(sizeof(t_musicscore));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->text_size = 9;
    x->numstaves = 1;
    x->numsystems = 1;
    x->rhythmspace = 7;
    x->abovestaff = 24;
    x->staff_height = MUSICSCORE_STAFF_HEIGHT;
    x->belowstaff = 24;
    x->flatkey = MUSICSCORE_KEY_DOWN;
    x->sharpkey = MUSICSCORE_KEY_UP;
    x->doubleflatkey = MUSICSCORE_KEY_LEFT;
    x->doublesharpkey = MUSICSCORE_KEY_RIGHT;
    x->restkey = MUSICSCORE_KEY_RETURN;
    x->colour = 1;
    x->pen_width = 1;
    x->pen_height = 1;
    x->time_numerator = 4;
    x->time_denominator = 4;
    x->clefs[2] = x->clefs[3] = 1;
    x->writemode = 1;
    x->text_font_name = gensym("Arial");
    x->music_font = jfont_create("MusicText", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 24);
    x->vscroll = vscroll ? 1 : 0;
    // The surface starts at the box's patching width. Its height is at least the score's: one
    // staff and one system with these defaults, and belowsystem 0.
    musicscore_host.surface(x, patching.width, std::max(patching.height, (double)musicscore_scoreheight(x)));
    // A scrollbar is only built when one was asked for at creation. musicscore_vscroll can add or
    // remove it later.
    if (x->vscroll)
        musicscore_host.scrollbar(x, &patching, &presentation);
    /* the staves are painted into the offscreen by the first paint */
    x->dirty = 1;
    return x;
}

void musicscore_init_cursors(const void *bundle)
{
    // A process-wide flag, so cursors load once for all boxes. It is read and set without the
    // critical region.
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    musicscore_host.load_cursors(bundle);
}

// A null record is accepted. Notes are cleared and the font and host resources released before the
// record itself is freed.
void musicscore_free(t_musicscore *x)
{
    if (!x)
        return;
    kvo_critical region;
    drawlist_clear(&x->list);
    jfont_destroy(x->music_font);
    musicscore_host.release(x);
    sysmem_freeptr(x);
}

// Puts the pen back at the origin, so the next note entry starts at the top left. It also scrolls
// back to the top.
void musicscore_clear(t_musicscore *x)
{
    kvo_critical region;
    x->pen_x = x->pen_y = 0;
    drawlist_clear(&x->list);
    musicscore_host.scrollbar_top(x);
    x->dirty = 1;
    musicscore_host.refresh(x);
}

void musicscore_redraw(t_musicscore *x)
{
    kvo_critical region;
    x->dirty = 1;
    musicscore_host.refresh(x);
}

void musicscore_set_dictationmode(t_musicscore *x, long on)
{
    kvo_critical region;
    // Stored as 0 or 1 whatever nonzero value arrives.
    x->dictation = on ? 1 : 0;
    musicscore_redraw(x);
}

// Answers 1 when a scrollbar was created or removed and 0 when the scrollbar already matched the
// request.
long musicscore_vscroll(t_musicscore *x, long on)
{
    kvo_critical region;
    x->vscroll = on ? 1 : 0;
    if (x->vscroll && !x->scrollbar) {
        // The patching rect is zeroed, so a failed read leaves an empty rect. The presentation
        // rect falls back to the patching rect when it can't be read.
        t_rect patching = {0, 0, 0, 0}, presentation;
        musicscore_host.boxrect(x, gensym("patching_rect"), &patching);
        if (musicscore_host.boxrect(x, gensym("presentation_rect"), &presentation) != 0)
            presentation = patching;
        musicscore_host.scrollbar(x, &patching, &presentation);
        return 1;
    }
    if (!x->vscroll && x->scrollbar) {
        musicscore_host.scrollbar(x, nullptr, nullptr);
        return 1;
    }
    return 0;
}

void musicscore_frame(t_musicscore *x, long frame)
{
    kvo_critical region;
    // Frame width is 0.5 when on and 0 when off.
    musicscore_host.scrollbar_frame(x, frame ? 0.5 : 0);
}

void musicscore_framecolor(t_musicscore *x, long index)
{
    kvo_critical region;
    musicscore_host.scrollbar_framecolor(x, index);
}

// Keeps the surface in step with a change of the named box rect. The scrollbar is updated first.
void musicscore_update_trect(t_musicscore *x, void *sender, t_symbol *name)
{
    kvo_critical region;
    musicscore_host.scrollbar_update(x, name);
    t_rect r;
    // When the named rect can't be read, the scrollbar update is all that happens.
    if (musicscore_host.boxrect(x, name, &r) != 0)
        return;
    double w, h;
    musicscore_host.surface_size(x, &w, &h);
    // Width follows the box. Height never drops below the current surface height, so a smaller box
    // does not cut off the score.
    musicscore_host.surface(x, r.width, std::max(r.height, h));
    x->dirty = 1;
}

/* ----- attributes ----- */

/* A field of the record read inside the region, as the setters write it. */
template <typename T>
static t_max_err musicscore_getlongvalue(t_musicscore *x, T t_musicscore::*field, long *ac, t_atom **av)
{
    // Answers -2 for no record or when the output atom can't be allocated. The allocation happens
    // before the region is taken.
    if (!x)
        return -2;
    char alloc;
    if (atom_alloc(ac, av, &alloc) != MAX_ERR_NONE)
        return -2;
    kvo_critical region;
    // The field is widened to long whatever its type, so char fields such as vscroll read back as
    // 0 or 1.
    atom_setlong(*av, (long)(x->*field));
    return 0;
}

/* The first atom as a long; -2 for no atom or one of another type. */
static t_max_err musicscore_takelong(long ac, t_atom *av, long *value)
{
    // Only an integer atom is taken. A float or symbol is refused with -2 and the field keeps its
    // value.
    if (ac < 1 || !av || atom_gettype(av) != A_LONG)
        return -2;
    *value = (long)atom_getlong(av);
    return 0;
}

// Upper bound and console messages for one layout attribute. The lower bound is always 0.
struct musicscore_limit {
    long max;
    const char *above; /* texts of the console, byte for byte */
    const char *below;
};

/* Clamps a layout value with its message, writes the clamped value back into the atom and stores it. */
static t_max_err musicscore_setlayout(t_musicscore *x, long *field, const musicscore_limit &limit, long ac,
                                      t_atom *av)
{
    if (!x)
        return -2;
    long v;
    if (musicscore_takelong(ac, av, &v) != 0)
        return -2;
    kvo_critical region;
    // Out-of-range values are clamped, not refused. For example, -3 posts the "negative" message
    // and stores 0, and a value above max posts the other message and stores max.
    if (v > limit.max) {
        object_error(x->owner, "%s", limit.above);
        v = limit.max;
    } else if (v < 0) {
        object_error(x->owner, "%s", limit.below);
        v = 0;
    }
    // The clamped value is written back into the caller's atom, so the attribute system sees what
    // was actually stored.
    atom_setlong(av, v);
    *field = v;
    // The surface is refitted before the redraw, so a change in staves, systems or spacing paints
    // at the new score height.
    musicscore_fitsurface(x);
    musicscore_redraw(x);
    return 0;
}

// Key codes are stored as given, with no range check; only the redraw follows.
static t_max_err musicscore_setkey(t_musicscore *x, long *field, long ac, t_atom *av)
{
    if (!x)
        return -2;
    long v;
    if (musicscore_takelong(ac, av, &v) != 0)
        return -2;
    kvo_critical region;
    *field = v;
    musicscore_redraw(x);
    return 0;
}

// One limit per layout attribute. The four spacing attributes share MUSICSCORE_MAXSPACE and differ
// only in their messages.
static const musicscore_limit staves_limit = {
    MUSICSCORE_MAXSTAVES, "number of staves can't be >more then 4! Using 4 instead.",
    "number of staves can't be negative! Using 0 instead."};
static const musicscore_limit systems_limit = {
    MUSICSCORE_MAXSYSTEMS, "number of systems can't be more then 255 ! Using 255 instead.",
    "number of systems can't be negative! Using 0 instead."};
static const musicscore_limit rhythmspace_limit = {
    MUSICSCORE_MAXSPACE, "rhythmspace can't be more then 255 pixels! Using 255 instead.",
    "rhythmspace can't be negative! Using 0 instead."};
static const musicscore_limit abovestaff_limit = {
    MUSICSCORE_MAXSPACE, "space above staff can't be more then 255 pixels! Using 255 instead.",
    "space above staff can't be negative! Using 0 instead."};
static const musicscore_limit belowstaff_limit = {
    MUSICSCORE_MAXSPACE, "space below staff can't be more then 255 pixels! Using 255 instead.",
    "space below staff can't be negative! Using 0 instead."};
static const musicscore_limit belowsystem_limit = {
    MUSICSCORE_MAXSPACE, "space below system can't be more then 255 pixels! Using 255 instead.",
    "space below system can't be negative! Using 0 instead."};

// Each getter reads its field inside the region through the shared template.
t_max_err musicscore_getvscroll(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::vscroll, ac, av);
}

t_max_err musicscore_getnumberofstaves(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::numstaves, ac, av);
}

// When x is null no field address is formed; musicscore_setlayout then answers -2 before touching
// the field.
t_max_err musicscore_numberofstaves(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->numstaves : nullptr, staves_limit, ac, av);
}

t_max_err musicscore_getnumberofsystems(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::numsystems, ac, av);
}

t_max_err musicscore_numberofsystems(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->numsystems : nullptr, systems_limit, ac, av);
}

t_max_err musicscore_getrhythmspace(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::rhythmspace, ac, av);
}

t_max_err musicscore_rhythmspace(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->rhythmspace : nullptr, rhythmspace_limit, ac, av);
}

t_max_err musicscore_getabovestaff(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::abovestaff, ac, av);
}

t_max_err musicscore_abovestaff(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->abovestaff : nullptr, abovestaff_limit, ac, av);
}

t_max_err musicscore_getbelowstaff(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::belowstaff, ac, av);
}

t_max_err musicscore_belowstaff(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->belowstaff : nullptr, belowstaff_limit, ac, av);
}

t_max_err musicscore_getbelowsystem(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::belowsystem, ac, av);
}

t_max_err musicscore_belowsystem(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setlayout(x, x ? &x->belowsystem : nullptr, belowsystem_limit, ac, av);
}

// The key getters and setters use the same pattern as the layout ones but go through
// musicscore_setkey, so there is no clamping and no surface refit.
t_max_err musicscore_getflatkey(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::flatkey, ac, av);
}

t_max_err musicscore_flatkey(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setkey(x, x ? &x->flatkey : nullptr, ac, av);
}

t_max_err musicscore_getsharpkey(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::sharpkey, ac, av);
}

t_max_err musicscore_sharpkey(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setkey(x, x ? &x->sharpkey : nullptr, ac, av);
}

t_max_err musicscore_getdoubleflatkey(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::doubleflatkey, ac, av);
}

t_max_err musicscore_doubleflatkey(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setkey(x, x ? &x->doubleflatkey : nullptr, ac, av);
}

t_max_err musicscore_getdoublesharpkey(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::doublesharpkey, ac, av);
}

t_max_err musicscore_doublesharpkey(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setkey(x, x ? &x->doublesharpkey : nullptr, ac, av);
}

t_max_err musicscore_getrestkey(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::restkey, ac, av);
}

t_max_err musicscore_restkey(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    return musicscore_setkey(x, x ? &x->restkey : nullptr, ac, av);
}

t_max_err musicscore_getmousetracking(t_musicscore *x, void *attr, long *ac, t_atom **av)
{
    return musicscore_getlongvalue(x, &t_musicscore::mousetracking, ac, av);
}

// Stored as a char, so a long outside char range is narrowed. Unlike the other setters, it neither
// redraws nor refits.
t_max_err musicscore_mousetracking(t_musicscore *x, void *attr, long ac, t_atom *av)
{
    long v;
    if (!x || musicscore_takelong(ac, av, &v) != 0)
        return -2;
    kvo_critical region;
    x->mousetracking = (char)v;
    return 0;
}
