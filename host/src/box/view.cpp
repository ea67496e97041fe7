// Patchers and their two views: boxes in order, lock state, presentation mode, the changed flag, painting a
// box or a whole view, the mouse with capture, the held-key map, cursors and the alert sound.
#include <cmath>
#include <cstring>

#include "../graphics/gfx.h"
#include "boxes.h"
#include "internal.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "object/lifetime.h"
#include "patch/patcher_internal.h"

using namespace kvo_box;

namespace {

struct Views {
    std::recursive_mutex lock;
    std::map<t_object *, PatcherState> patchers;
    BoxList boxes; // every live box, oldest first
    t_object *top = nullptr;
    t_class *view_class = nullptr;
    t_object *keeper = nullptr; // hears patchers being freed
    // The press being handled: drags and the release go to its box.
    t_jbox *captured = nullptr;
    t_object *captured_view = nullptr;
    bool button = false;
    unsigned char keys[16] = {};
    t_host_cursor cursor{nullptr, JMOUSE_CURSOR_NONE, "", 0, 0};
    // Interned, so the name handed out by host_cursor_last stays valid after the next cursor change.
    t_symbol *cursor_image = nullptr; // none yet: ""
    long alerts = 0;
};

Views &views()
{
    static Views *v = new Views;
    return *v;
}

t_object *view_new(t_object *patcher, long presentation)
{
    Views &vs = views();
    if (!vs.view_class) {
        vs.view_class = kvo_host::host_internal_class("host.patcherview", sizeof(t_patcherview), nullptr);
        window_view_initclass(vs.view_class);
    }
    t_patcherview *v = (t_patcherview *)object_alloc(vs.view_class);
    v->patcher = patcher;
    v->presentation = presentation;
    return &v->ob;
}

t_rect box_rect(t_jbox *b, t_patcherview *v)
{
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(&b->b_ob, &v->ob, &r);
    return r;
}

// The box flags that messages set from either thread inside the critical region (a box's hidden flag, the
// "presentation" and "ignoreclick" attributes), read inside it. Whoever holds the views' lock around this holds
// the region first, the order in which boxes take the two.
struct BoxFlags {
    bool hidden, presentation, ignoreclick;
};

BoxFlags box_flags(t_jbox *b)
{
    kvo_critical region;
    return BoxFlags{b->b_hidden != 0, b->b_presentation != 0, b->b_ignoreclick != 0};
}

bool shows(t_patcherview *v, t_jbox *b)
{
    const BoxFlags f = box_flags(b);
    return b->b_info && box_patcher(b) == v->patcher && (!v->presentation || f.presentation) &&
           !(f.hidden && v->locked);
}

// A patcher that goes takes its views with it.
void keeper_notify(t_object *, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg != gensym("free"))
        return;
    Views &vs = views();
    t_object *gone[2] = {nullptr, nullptr};
    {
        std::lock_guard<std::recursive_mutex> g(vs.lock);
        auto it = vs.patchers.find((t_object *)sender);
        if (it == vs.patchers.end())
            return;
        gone[0] = it->second.views[0];
        gone[1] = it->second.views[1];
        vs.patchers.erase(it);
        if (vs.captured_view == gone[0] || vs.captured_view == gone[1])
            vs.captured = nullptr;
        for (t_jbox *b : vs.boxes)
            if (b->b_info->patcher == sender)
                b->b_info->patcher = nullptr;
    }
    object_free(gone[0]);
    object_free(gone[1]);
}

t_object *keeper()
{
    Views &vs = views();
    if (!vs.keeper) {
        t_class *c = kvo_host::host_internal_class("host.viewkeeper", sizeof(t_object), nullptr);
        class_addmethod(c, (method)keeper_notify, "notify", A_CANT, 0);
        vs.keeper = (t_object *)object_alloc(c);
    }
    return vs.keeper;
}

long surface_size(double v) { return v > 0 ? (long)std::ceil(v) : 0; }

// The boxes a view shows, oldest first, and the extent they reach.
std::vector<t_jbox *> shown_boxes(t_patcherview *v, double *right, double *bottom)
{
    kvo_critical region;
    std::lock_guard<std::recursive_mutex> g(lock());
    std::vector<t_jbox *> out;
    *right = *bottom = 1;
    for (t_jbox *b : views().boxes)
        if (shows(v, b)) {
            out.push_back(b);
            t_rect r = box_rect(b, v);
            *right = std::fmax(*right, r.x + r.width);
            *bottom = std::fmax(*bottom, r.y + r.height);
        }
    return out;
}

// Paints a box at its place in a context of the view's coordinates, clipped to the box.
void paint_at_place(t_jbox *b, t_patcherview *v, t_jgraphics *g, double dx, double dy)
{
    if (!g)
        return;
    t_rect r = box_rect(b, v);
    jgraphics_save(g);
    cairo_rectangle(g->cr, r.x + dx, r.y + dy, r.width, r.height);
    cairo_clip(g->cr);
    jgraphics_translate(g, r.x + dx, r.y + dy);
    paint_box_with(b, v, g);
    jgraphics_restore(g);
}

void call_mouse(t_jbox *b, t_patcherview *v, const char *message, double x, double y, long modifiers)
{
    method fn = kvo_box::box_handler(b, gensym(message));
    if (!fn)
        return;
    t_rect r = box_rect(b, v);
    ((void (*)(void *, t_object *, t_pt, long))fn)(b, &v->ob, t_pt{x - r.x, y - r.y}, modifiers);
}

t_jbox *box_under(t_patcherview *v, double x, double y)
{
    kvo_critical region;
    std::lock_guard<std::recursive_mutex> g(lock());
    t_jbox *top = nullptr; // the newest box under the point
    for (t_jbox *b : views().boxes)
        if (shows(v, b) && !box_flags(b).ignoreclick && jgraphics_ptinrect(t_pt{x, y}, box_rect(b, v)))
            top = b;
    return top;
}

} // namespace

namespace kvo_box {

std::recursive_mutex &lock() { return views().lock; }

PatcherState *patcher_state(t_object *patcher, bool make)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    auto it = vs.patchers.find(patcher);
    if (it != vs.patchers.end())
        return &it->second;
    // The keeper is attached first, under the live lock with the patcher's liveness check, and the state is made
    // only when it took: a patcher whose free has begun on another thread gets no state, and one whose free begins
    // after the attach tells the keeper, which finds the state once this thread lets the views' lock go.
    if (!make || !kvo_patch::is_patcher(patcher) || object_attach_byptr(keeper(), patcher) != MAX_ERR_NONE)
        return nullptr;
    PatcherState &ps = vs.patchers[patcher];
    ps.views[0] = view_new(patcher, 0);
    ps.views[1] = view_new(patcher, 1);
    return &ps;
}

// Asked of a view the caller holds (kvo_host::Held): a patcher's free on another thread frees its views.
t_patcherview *as_view(void *x)
{
    Views &vs = views();
    if (!vs.view_class || !object_isvalid(x) || ((t_object *)x)->o_class != vs.view_class)
        return nullptr;
    return (t_patcherview *)x;
}

t_object *box_patcher(t_jbox *b)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    // The patcher takes the box after its constructor returns; until then the box counts as the default one's.
    if (!b->b_info->patcher)
        b->b_info->patcher = (t_object *)patcher_of(b);
    return b->b_info->patcher ? b->b_info->patcher : host_patcher_default();
}

void boxes_add(t_jbox *b)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    views().boxes.push_back(b);
}

void boxes_remove(t_jbox *b)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    views().boxes.take(b);
}

Insets &insets()
{
    static Insets *i = new Insets;
    return *i;
}

void set_insets(const Insets &i)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    insets() = i;
}

method box_handler(t_jbox *b, t_symbol *name)
{
    if (method fn = zgetfn(b, name))
        return fn;
    Insets i;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        i = insets();
    }
    if (!i.shows || !i.shows(&b->b_ob))
        return nullptr;
    if (name == gensym("paint"))
        return (method)i.paint;
    if (name == gensym("mousedown"))
        return (method)i.mousedown;
    return nullptr;
}
BoxList &all_boxes() { return views().boxes; }

void paint_box_with(t_jbox *b, t_patcherview *v, t_jgraphics *g)
{
    method fn = box_handler(b, gensym("paint"));
    if (!fn)
        return;
    // Paints nest when a box paints another view's picture from its paint; the outer context comes back.
    t_jgraphics *outer = v->g;
    v->g = g;
    jgraphics_save(g);
    ((void (*)(void *, t_object *))fn)(b, &v->ob);
    jgraphics_restore(g);
    v->g = outer;
    if (as_box(b))
        b->b_info->paints++;
}

void paint_requested(t_jbox *b, t_patcherview *except)
{
    for (int i = 0; i < 2 && as_box(b); i++) {
        t_object *view;
        {
            std::lock_guard<std::recursive_mutex> g(lock());
            PatcherState *ps = patcher_state(box_patcher(b), true);
            view = ps ? ps->views[i] : nullptr;
        }
        // The box's patcher may be freed on another thread meanwhile, and its views with it.
        kvo_host::Held held(view);
        t_patcherview *v = held ? as_view(view) : nullptr;
        if (!v || v == except || !shows(v, b))
            continue;
        // No window shows the picture; the paint runs into a surface of the box's size.
        jgraphics_surface_destroy(paint_box_surface(b, v));
    }
}

void mouse_forget(t_jbox *b)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    if (vs.captured == b)
        vs.captured = nullptr;
    if (vs.cursor.box == &b->b_ob)
        vs.cursor.box = nullptr;
}

} // namespace kvo_box

/* ---------- patchers ---------- */

t_object *host_patcher_default(void)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    if (!vs.top)
        vs.top = (t_object *)patcher_new();
    return vs.top;
}

t_object *host_patcher_view(t_object *patcher, long presentation)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    PatcherState *ps = patcher_state(patcher, true);
    return ps ? ps->views[presentation ? 1 : 0] : nullptr;
}

void host_patcher_set_presentation(t_object *patcher, long on)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    if (PatcherState *ps = patcher_state(patcher, true))
        ps->presentation = on != 0;
}

long host_patcher_get_presentation(t_object *patcher)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    PatcherState *ps = patcher_state(patcher, false);
    return ps && ps->presentation;
}

void host_view_set_locked(t_object *patcherview, long locked)
{
    kvo_host::Held held(patcherview);
    t_patcherview *v = held ? as_view(patcherview) : nullptr;
    if (!v || v->locked == (locked != 0))
        return;
    v->locked = locked != 0;
    // Boxes may paint differently when locked (frames, hidden boxes): the view's boxes are painted again.
    std::lock_guard<std::recursive_mutex> g(lock());
    for (t_jbox *b : views().boxes)
        if (box_patcher(b) == v->patcher)
            jbox_redraw(b);
}

long host_patcher_states(void)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    return (long)views().patchers.size();
}

long host_patcher_box_count(t_object *patcher)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    long n = 0;
    for (t_jbox *b : views().boxes)
        n += box_patcher(b) == patcher;
    return n;
}

t_jbox *host_patcher_box(t_object *patcher, long index)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    for (t_jbox *b : views().boxes)
        if (box_patcher(b) == patcher && index-- == 0)
            return b;
    return nullptr;
}

// Asked under the lock that jbox_free takes, so a box found live here keeps its record meanwhile.
t_object *host_box_patcher(t_object *box)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    t_jbox *b = as_box(box);
    return b ? box_patcher(b) : nullptr;
}

long host_view_shows(t_object *patcherview, t_object *box)
{
    kvo_host::Held held_view(patcherview), held_box(box);
    t_patcherview *v = held_view ? as_view(patcherview) : nullptr;
    t_jbox *b = held_box ? as_box(box) : nullptr;
    return v && b && shows(v, b);
}

t_object *jpatcher_get_firstview(t_object *patcher)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    PatcherState *ps = patcher_state(patcher, true);
    return ps ? ps->views[ps->presentation ? 1 : 0] : nullptr;
}

void jpatcher_set_dirty(t_object *patcher, long dirty)
{
    if (kvo_patch::is_patcher(patcher))
        patcher_setdirty((t_patcher *)patcher, dirty != 0);
}

t_symbol *jpatcher_get_filename(t_object *patcher)
{
    return kvo_patch::is_patcher(patcher) ? patcher_getfilename((t_patcher *)patcher) : symbol_empty();
}

t_symbol *jbox_get_varname(t_object *box)
{
    t_patcher *p = patcher_of(box);
    return p ? patcher_boxname(p, box) : symbol_empty();
}

t_max_err object_obex_lookup(void *x, t_symbol *key, t_object **val)
{
    if (!val)
        return MAX_ERR_INVALID_PTR;
    *val = nullptr;
    kvo_host::Held held(x);
    if (key != gensym("#P") || !held)
        return MAX_ERR_GENERIC;
    t_jbox *b = as_box(x);
    t_object *p = b ? box_patcher(b) : (t_object *)patcher_of(x);
    *val = p ? p : host_patcher_default();
    return MAX_ERR_NONE;
}

/* ---------- views ---------- */

namespace {

// A field of a view, read with the view held: its patcher's free on another thread takes the view with it.
template <class T> T view_field(t_object *patcherview, T t_patcherview::*field, T none)
{
    kvo_host::Held held(patcherview);
    t_patcherview *v = held ? as_view(patcherview) : nullptr;
    return v ? v->*field : none;
}

} // namespace

t_jgraphics *patcherview_get_jgraphics(t_object *patcherview)
{
    return view_field<t_jgraphics *>(patcherview, &t_patcherview::g, nullptr);
}

long patcherview_get_locked(t_object *patcherview) { return view_field(patcherview, &t_patcherview::locked, 0L); }

long patcherview_get_presentation(t_object *patcherview)
{
    return view_field(patcherview, &t_patcherview::presentation, 0L);
}

t_object *patcherview_get_patcher(t_object *patcherview)
{
    return view_field<t_object *>(patcherview, &t_patcherview::patcher, nullptr);
}

/* ---------- painting on request ---------- */

// The paints and the mouse below hold the view and each box they call (kvo_host::Held), as a delivery holds its
// receiver: a box or a patcher freed on another thread meanwhile waits for them, or is left alone once its free
// has begun.
t_jsurface *host_paint_box(t_object *box, t_object *patcherview)
{
    kvo_host::Held held_box(box), held_view(patcherview);
    t_jbox *b = held_box ? as_box(box) : nullptr;
    t_patcherview *v = held_view ? as_view(patcherview) : nullptr;
    if (!b || !v)
        return nullptr;
    paint_now(b, v);
    return paint_box_surface(b, v);
}

namespace kvo_box {

t_jsurface *paint_box_surface(t_jbox *b, t_patcherview *v)
{
    t_rect r = box_rect(b, v);
    // A box too large for any surface has posted why and paints nothing; the answer is an empty picture.
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, surface_size(r.width),
                                                   surface_size(r.height));
    if (!s)
        return jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    t_jgraphics *g = jgraphics_create(s);
    paint_at_place(b, v, g, -r.x, -r.y);
    jgraphics_destroy(g);
    return s;
}

} // namespace kvo_box

t_jsurface *host_paint_view(t_object *patcherview)
{
    kvo_host::Held held(patcherview);
    t_patcherview *v = held ? as_view(patcherview) : nullptr;
    if (!v)
        return nullptr;
    double right, bottom;
    shown_boxes(v, &right, &bottom);
    return paint_view_part(v, t_rect{0, 0, (double)surface_size(right), (double)surface_size(bottom)}, false);
}

namespace kvo_box {

t_jsurface *paint_view_part(t_patcherview *v, t_rect part, bool reaching_only)
{
    double right, bottom;
    std::vector<t_jbox *> boxes = shown_boxes(v, &right, &bottom);
    for (t_jbox *b : boxes)
        paint_now(b, v);
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, surface_size(part.width),
                                                   surface_size(part.height));
    if (!s)
        return jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_paint(g);
    // Each box is clipped to the part as well as to itself; boxes wholly outside it may be left out.
    for (t_jbox *b : boxes) {
        kvo_host::Held held(b);
        if (!held || !as_box(b))
            continue;
        t_rect r = box_rect(b, v);
        if (reaching_only && (r.x > part.x + part.width || r.y > part.y + part.height || r.x + r.width < part.x ||
                              r.y + r.height < part.y))
            continue;
        paint_at_place(b, v, g, -part.x, -part.y);
    }
    jgraphics_destroy(g);
    return s;
}

void view_extent(t_patcherview *v, double *right, double *bottom)
{
    // A box waiting for its paint may change its size in that paint (a text that grows its box): the extent is
    // taken after those paints.
    for (t_jbox *b : shown_boxes(v, right, bottom))
        paint_now(b);
    shown_boxes(v, right, bottom);
}

} // namespace kvo_box

/* ---------- mouse ---------- */

t_object *host_mouse(t_object *patcherview, int kind, double x, double y, long modifiers)
{
    Views &vs = views();
    kvo_host::Held held_view(patcherview);
    t_patcherview *v = held_view ? as_view(patcherview) : nullptr;
    if (!v)
        return nullptr;
    t_jbox *target = nullptr;
    t_object *in_view = patcherview;
    const char *message = nullptr;
    {
        kvo_critical region;
        std::lock_guard<std::recursive_mutex> g(vs.lock);
        switch (kind) {
        case HOST_MOUSE_DOWN:
            target = box_under(v, x, y);
            vs.button = true;
            vs.captured = target;
            vs.captured_view = patcherview;
            message = "mousedown";
            break;
        case HOST_MOUSE_DRAG:
        case HOST_MOUSE_UP:
            // The press decides: drags and the release go to its box in its view, wherever the point is.
            target = vs.button ? vs.captured : nullptr;
            in_view = vs.captured_view;
            message = kind == HOST_MOUSE_DRAG ? "mousedrag" : "mouseup";
            if (kind == HOST_MOUSE_UP) {
                vs.button = false;
                vs.captured = nullptr;
            }
            break;
        case HOST_MOUSE_MOVE:
            target = vs.button ? nullptr : box_under(v, x, y);
            message = "mousemove";
            break;
        default:
            return nullptr;
        }
    }
    kvo_host::Held held_box(target), held_in(in_view);
    t_patcherview *in = held_in ? as_view(in_view) : nullptr;
    if (!held_box || !in || !as_box(target))
        return nullptr;
    // The box finds what was clicked in what it painted last.
    paint_now(target);
    if (!as_box(target))
        return nullptr;
    call_mouse(target, in, message, x, y, modifiers);
    return &target->b_ob;
}

long jmouse_button_isdown(void)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    return views().button;
}

void jmouse_setcursor(t_object *patcherview, t_object *box, t_jmouse_cursortype type)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    vs.cursor_image = gensym("");
    vs.cursor = t_host_cursor{box, type, "", 0, 0};
}

void jmouse_setcursor_surface(t_object *patcherview, t_object *box, t_jsurface *s, int xhot, int yhot)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    vs.cursor_image = gensym(s ? s->name.c_str() : "");
    vs.cursor = t_host_cursor{box, -1, "", xhot, yhot};
}

t_host_cursor host_cursor_last(void)
{
    Views &vs = views();
    std::lock_guard<std::recursive_mutex> g(vs.lock);
    t_host_cursor c = vs.cursor;
    c.image = vs.cursor_image ? vs.cursor_image->s_name : "";
    return c;
}

/* ---------- keys and the alert ---------- */

void host_key_set(long code, long down)
{
    if (code < 0 || code > 127)
        return;
    std::lock_guard<std::recursive_mutex> g(lock());
    unsigned char bit = (unsigned char)(1u << (code % 8));
    if (down)
        views().keys[code / 8] |= bit;
    else
        views().keys[code / 8] &= (unsigned char)~bit;
}

void host_keys_clear(void)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    memset(views().keys, 0, sizeof views().keys);
}

void GetKeys(KeyMap keys)
{
    if (!keys)
        return;
    std::lock_guard<std::recursive_mutex> g(lock());
    memcpy(keys, views().keys, sizeof views().keys);
}

void AudioServicesPlayAlertSound(uint32_t sound)
{
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        views().alerts++;
    }
    char line[64];
    snprintf(line, sizeof line, "alert sound %u", (unsigned)sound);
    host_transcript_write(line);
}

long host_alert_count(void)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    return views().alerts;
}
