// Windows: a patcher made by name in "nobox" stands for a window of its own with a title, a rectangle on the
// screen and its settings; objects show it, retitle it and free it, and the runner and the tests play the user
// who resizes, closes and looks at it. Nothing is drawn on a screen: a window's picture is painted on request.
#include <algorithm>
#include <cmath>

#include "boxes.h"
#include "internal.h"
#include "kvo/hostview.h"
#include "object/lifetime.h"
#include "patch/patcher_internal.h"

using namespace kvo_box;

namespace {

struct Windows {
    std::vector<t_object *> made; // patchers made as windows, oldest first; freed ones are dropped on sight
    unsigned long count = 0;
};

Windows &windows()
{
    static Windows *w = new Windows;
    return *w;
}

// The window state of a live window, under the box lock. Its patcher's record goes under that lock when the
// patcher's free begins to tell its listeners, before its memory goes: a patcher found there may be read.
WindowState *window_state(t_object *patcher)
{
    PatcherState *ps = patcher_state(patcher, false);
    return ps && ps->window.is_window && kvo_patch::is_patcher(patcher) ? &ps->window : nullptr;
}

long dict_long(t_dictionary *d, const char *key, long dflt)
{
    t_atom_long v = dflt;
    if (d)
        dictionary_getlong(d, gensym(key), &v);
    return (long)v;
}

void *window_new(t_symbol *, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    t_object *p = (t_object *)patcher_new();
    t_object *views[2] = {host_patcher_view(p, 0), host_patcher_view(p, 1)};
    long locked = dict_long(d, "locked", 0);
    for (t_object *v : views)
        host_view_set_locked(v, locked);
    host_patcher_set_presentation(p, dict_long(d, "openinpresentation", 0));
    std::lock_guard<std::recursive_mutex> g(lock());
    WindowState &w = patcher_state(p, true)->window;
    w.is_window = true;
    w.title = gensym("Untitled");
    if (d)
        dictionary_getsym(d, gensym("title"), &w.title);
    long n = 0;
    t_atom *r = nullptr;
    w.rect = t_rect{0, 0, 640, 480};
    if (d && !dictionary_getatoms(d, gensym("defrect"), &n, &r) && n >= 4)
        w.rect = t_rect{atom_getfloat(r), atom_getfloat(r + 1), std::fmax(0, atom_getfloat(r + 2)),
                        std::fmax(0, atom_getfloat(r + 3))};
    w.hscroll = dict_long(d, "enablehscroll", 1) != 0;
    w.vscroll = dict_long(d, "enablevscroll", 1) != 0;
    w.toolbar = dict_long(d, "toolbarvisible", 1) != 0;
    w.noedit = dict_long(d, "noedit", 0) != 0;
    Windows &all = windows();
    w.order = ++all.count;
    all.made.push_back(p);
    return p;
}

void window_vis(t_object *p)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    if (WindowState *w = window_state(p)) {
        w->visible = true;
        w->shown++;
    }
}

// Closing frees the patcher; its listeners hear "free" first, then its boxes go.
void window_free(t_object *p) { object_free(p); }

void window_register()
{
    t_class *c = kvo_patch::patcher_getclass();
    c->mnew = (method)window_new;
    c->newtypes = {A_GIMME};
    class_addmethod(c, (method)window_vis, "vis", 0);
    class_addmethod(c, (method)window_free, "free", 0);
}

const bool window_registered = (window_register(), true);

// A view's "rect" is its window's rectangle.
t_max_err view_rect_get(t_object *view, void *attr, long *ac, t_atom **av)
{
    t_patcherview *v = as_view(view);
    char alloc;
    if (!v || atom_alloc_array(4, ac, av, &alloc))
        return MAX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(lock());
    PatcherState *ps = patcher_state(v->patcher, false);
    t_rect r = ps ? ps->window.rect : t_rect{0, 0, 0, 0};
    atom_setfloat(*av, r.x);
    atom_setfloat(*av + 1, r.y);
    atom_setfloat(*av + 2, r.width);
    atom_setfloat(*av + 3, r.height);
    *ac = 4;
    return MAX_ERR_NONE;
}

t_max_err view_rect_set(t_object *view, void *attr, long ac, t_atom *av)
{
    t_patcherview *v = as_view(view);
    if (!v || ac < 4 || !av)
        return MAX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(lock());
    PatcherState *ps = patcher_state(v->patcher, true);
    if (!ps)
        return MAX_ERR_GENERIC;
    ps->window.rect = t_rect{atom_getfloat(av), atom_getfloat(av + 1), std::fmax(0, atom_getfloat(av + 2)),
                             std::fmax(0, atom_getfloat(av + 3))};
    return MAX_ERR_NONE;
}

t_dictionary *dictionary_copy(t_dictionary *d)
{
    t_dictionary *copy = dictionary_new();
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        if (!dictionary_getatoms(d, keys[i], &ac, &av))
            dictionary_appendatoms(copy, keys[i], ac, av);
    }
    sysmem_freeptr(keys);
    return copy;
}

} // namespace

namespace kvo_box {

void window_view_initclass(t_class *c)
{
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, (method)view_rect_get,
                                           (method)view_rect_set, 0, 0));
}

} // namespace kvo_box

void jpatcher_set_title(t_object *patcher, t_symbol *title)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    if (WindowState *w = window_state(patcher))
        w->title = title ? title : symbol_empty();
}

t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d)
{
    t_symbol *cls = nullptr;
    if (!kvo_patch::is_patcher(patcher) || !d || dictionary_getsym(d, gensym("maxclass"), &cls) || !cls)
        return nullptr;
    return (t_object *)patcher_newobject((t_patcher *)patcher, cls, 0, nullptr, dictionary_copy(d));
}

/* ---------- control for the runner and the tests ---------- */

t_object *host_window_of(t_object *listener)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    auto &made = windows().made;
    made.erase(std::remove_if(made.begin(), made.end(), [](t_object *p) { return !window_state(p); }), made.end());
    t_object *found = nullptr;
    unsigned long newest = 0;
    for (t_object *p : made) {
        const std::vector<t_object *> l = kvo_host::object_listeners(p);
        WindowState *w = window_state(p);
        if (w->order > newest && std::find(l.begin(), l.end(), listener) != l.end()) {
            found = p;
            newest = w->order;
        }
    }
    return found;
}

long host_window_get(t_object *patcher, t_host_window *out)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    WindowState *w = window_state(patcher);
    if (!w || !out)
        return -1;
    long locked = patcherview_get_locked(jpatcher_get_firstview(patcher));
    *out = t_host_window{w->title,   w->rect,    w->visible, w->shown, locked,
                         w->hscroll, w->vscroll, w->toolbar, w->noedit};
    return 0;
}

t_max_err host_window_resize(t_object *patcher, double width, double height)
{
    t_rect r;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        WindowState *w = window_state(patcher);
        if (!w)
            return MAX_ERR_GENERIC;
        r = w->rect;
    }
    t_atom av[4];
    atom_setfloat(av, r.x);
    atom_setfloat(av + 1, r.y);
    atom_setfloat(av + 2, width);
    atom_setfloat(av + 3, height);
    return object_attr_setvalueof(jpatcher_get_firstview(patcher), gensym("rect"), 4, av);
}

void host_window_close(t_object *patcher)
{
    bool is_window;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        is_window = window_state(patcher) != nullptr;
    }
    if (is_window)
        object_free(patcher);
}

t_jsurface *host_window_paint(t_object *patcher, double scroll_y)
{
    // Held as the box paints hold their boxes: a free of the window on another thread waits for the picture (its
    // views go in that free).
    kvo_host::Held held(patcher);
    if (!held)
        return nullptr;
    t_rect r;
    bool vscroll;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        WindowState *w = window_state(patcher);
        if (!w)
            return nullptr;
        r = w->rect;
        vscroll = w->vscroll;
    }
    // Only what the window shows is painted, so a window over content of any length costs one picture of
    // the window's size.
    t_patcherview *v = as_view(jpatcher_get_firstview(patcher));
    if (!v)
        return nullptr;
    double right, bottom;
    view_extent(v, &right, &bottom);
    double below = std::ceil(bottom) - r.height;
    double y = vscroll && std::isfinite(scroll_y) ? std::fmax(0, std::fmin(scroll_y, below)) : 0;
    // Whole pixels: the content keeps its pixel grid at every scroll position.
    return paint_view_part(v, t_rect{0, std::floor(y + 0.5), std::ceil(r.width), std::ceil(r.height)}, true);
}
