// Boxes: box classes and their attributes, construction from the saved dictionary, rectangles per view,
// redraw requests and layers.
#include <cmath>
#include <cstddef>

#include "../graphics/gfx.h"
#include "boxes.h"
#include "internal.h"
#include "kvo/hostview.h"
#include "object/lifetime.h"

using namespace kvo_box;

namespace {

// What jbox_initclass recorded about a box class.
struct BoxClass {
    long flags;
};

t_symbol *rect_name(int which) { return gensym(which ? "presentation_rect" : "patching_rect"); }

int rect_index(t_symbol *name)
{
    if (name == gensym("patching_rect"))
        return 0;
    if (name == gensym("presentation_rect"))
        return 1;
    return -1;
}

// A rectangle from four numbers: sizes below zero are zero, and place and size stay within what the host can
// paint (one error names what was asked and the limit), so no later paint asks for an absurd surface.
t_rect rect_of(t_jbox *b, t_symbol *name, t_atom *av)
{
    const double most = (double)kvo_gfx::SURFACE_MAX;
    double v[4];
    bool clamped = false;
    for (int k = 0; k < 4; k++) {
        double a = atom_getfloat(av + k), lo = k < 2 ? -most : 0;
        v[k] = std::isnan(a) ? 0 : std::fmin(most, std::fmax(lo, a));
        clamped = clamped || (v[k] != a && !(k >= 2 && a < 0));
    }
    if (clamped)
        object_error(b, "%s %g %g %g %g is outside what a box can be (%ld pixels each way at most); using %g %g %g %g",
                     name->s_name, atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2),
                     atom_getfloat(av + 3), kvo_gfx::SURFACE_MAX, v[0], v[1], v[2], v[3]);
    return t_rect{v[0], v[1], v[2], v[3]};
}

t_max_err box_rect_get(t_jbox *b, void *attr, long *ac, t_atom **av)
{
    int i = rect_index(attr_getname(attr));
    if (i < 0 || !b->b_info)
        return MAX_ERR_GENERIC;
    char alloc;
    if (atom_alloc_array(4, ac, av, &alloc))
        return MAX_ERR_OUT_OF_MEM;
    const t_rect &r = b->b_info->rect[i];
    atom_setfloat(*av, r.x);
    atom_setfloat(*av + 1, r.y);
    atom_setfloat(*av + 2, r.width);
    atom_setfloat(*av + 3, r.height);
    *ac = 4;
    return MAX_ERR_NONE;
}

// Fewer than four numbers change nothing (and, answering an error, notify nothing).
t_max_err box_rect_set(t_jbox *b, void *attr, long ac, t_atom *av)
{
    int i = rect_index(attr_getname(attr));
    if (i < 0 || !b->b_info || ac < 4 || !av)
        return MAX_ERR_GENERIC;
    t_rect r = rect_of(b, rect_name(i), av);
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        b->b_info->rect[i] = r;
    }
    jbox_redraw(b);
    return MAX_ERR_NONE;
}

bool rect_from(t_jbox *b, t_dictionary *d, t_symbol *key, t_rect *r)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (!d || dictionary_getatoms(d, key, &ac, &av) || ac < 4)
        return false;
    *r = rect_of(b, key, av);
    return true;
}

// The class default of "patching_rect" (an attribute-attribute "default"), else 100 by 100.
t_rect class_default_rect(t_class *c)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_rect r{0, 0, 100, 100};
    if (!class_attr_getattr(c, gensym("patching_rect"), gensym("default"), &ac, &av) && ac >= 4)
        r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return r;
}

void free_layer(Layer &l)
{
    jgraphics_destroy(l.g);
    jgraphics_surface_destroy(l.surface);
    l = Layer();
}

Layer *find_layer(t_object *box, t_object *view, t_symbol *name)
{
    t_jbox *b = as_box(box);
    if (!b || !name)
        return nullptr;
    auto it = b->b_info->layers.find({view, name});
    return it == b->b_info->layers.end() ? nullptr : &it->second;
}

} // namespace

namespace kvo_box {

t_jbox *as_box(void *x)
{
    if (!object_isvalid(x))
        return nullptr;
    t_jbox *b = (t_jbox *)x;
    return b->b_ob.o_class->box_info && b->b_info ? b : nullptr;
}

} // namespace kvo_box

t_max_err jbox_initclass(t_class *c, long flags)
{
    if (!c)
        return MAX_ERR_INVALID_PTR;
    delete (BoxClass *)c->box_info;
    c->box_info = new BoxClass{flags};
    t_symbol *f64 = gensym("float64");
    // A box's place and size in both views are part of the patch.
    for (int i = 0; i < 2; i++) {
        class_addattr(c, attr_offset_array_new(rect_name(i)->s_name, f64, 4, 0, (method)box_rect_get,
                                               (method)box_rect_set, 0, 0));
        class_attr_addattr_parse(c, rect_name(i)->s_name, "save", gensym("long"), 0, "1");
    }
    // Like every box class, it hears its own attribute changes through the box's notify, which repaints for
    // attributes marked "paint"; a class that registers a "notify" of its own replaces it.
    if (!kvo_host::class_findmethod(c, gensym("notify")))
        class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("ignoreclick", gensym("char"), 0, nullptr, nullptr,
                                     (long)offsetof(t_jbox, b_ignoreclick)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                     (long)offsetof(t_jbox, b_presentation)));
    if (flags & JBOX_FONTATTR) {
        class_addattr(c, attr_offset_new("fontname", gensym("sym"), 0, nullptr, nullptr,
                                         (long)offsetof(t_jbox, b_fontname)));
        class_attr_addattr_parse(c, "fontname", "default", gensym("sym"), 0, "Arial");
        class_attr_addattr_parse(c, "fontname", "save", gensym("long"), 0, "1");
        class_addattr(c, attr_offset_new("fontsize", f64, 0, nullptr, nullptr, (long)offsetof(t_jbox, b_fontsize)));
        class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "12.");
        class_attr_addattr_parse(c, "fontsize", "save", gensym("long"), 0, "1");
    }
    return MAX_ERR_NONE;
}

t_max_err jbox_new(t_jbox *b, long flags, long argc, t_atom *argv)
{
    if (!b || !object_isvalid(b) || b->b_info)
        return MAX_ERR_INVALID_PTR;
    t_class *c = b->b_ob.o_class;
    _boxinfo *bi = new _boxinfo;
    bi->flags = flags;
    t_dictionary *d = object_dictionaryarg(argc, argv);
    if (!rect_from(b, d, gensym("patching_rect"), &bi->rect[0]))
        bi->rect[0] = class_default_rect(c);
    if (!rect_from(b, d, gensym("presentation_rect"), &bi->rect[1]))
        bi->rect[1] = bi->rect[0];
    t_atom_long v = 0;
    if (d && !dictionary_getlong(d, gensym("presentation"), &v))
        b->b_presentation = (char)v;
    if (d && !dictionary_getlong(d, gensym("ignoreclick"), &v))
        b->b_ignoreclick = (char)v;
    BoxClass *bc = (BoxClass *)c->box_info;
    if (bc && (bc->flags & JBOX_FONTATTR)) {
        t_symbol *name = gensym("Arial");
        double size = 12;
        if (d)
            dictionary_getsym(d, gensym("fontname"), &name);
        if (d)
            dictionary_getfloat(d, gensym("fontsize"), &size);
        b->b_fontname = name;
        b->b_fontsize = size;
    }
    b->b_firstin = &b->b_ob;
    b->b_info = bi;
    boxes_add(b);
    return MAX_ERR_NONE;
}

void jbox_ready(t_jbox *b)
{
    if (!as_box(b))
        return;
    b->b_info->ready = true;
    jbox_redraw(b);
}

void jbox_free(t_jbox *b)
{
    if (!as_box(b))
        return;
    mouse_forget(b);
    boxes_remove(b);
    _boxinfo *bi;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        bi = b->b_info;
        b->b_info = nullptr;
        for (auto &l : bi->layers)
            free_layer(l.second);
    }
    delete bi;
}

// A request only marks the box; the host paints it at the next display frame (at most once a frame, however
// often it was asked), or before anything looks at its picture.
void jbox_redraw(t_jbox *b)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    // Before the box is ready the request waits for jbox_ready, which paints anyway.
    if (as_box(b) && b->b_info->ready)
        b->b_info->dirty = true;
}

namespace kvo_box {

// Held for its paint, as every paint is (see paint_frame). The tick is read before the box lock is taken: the
// clock is under the main queue lock, which is taken under no other lock.
void paint_now(t_jbox *b, t_patcherview *observed)
{
    kvo_host::Held held(b);
    if (!held)
        return;
    const double tick = (double)kvo_host::clock_ticks();
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        if (!as_box(b) || !b->b_info->dirty)
            return;
        b->b_info->dirty = false;
        b->b_info->painted_tick = tick;
    }
    paint_requested(b, observed);
}

} // namespace kvo_box

namespace kvo_host {

bool paints_waiting()
{
    std::lock_guard<std::recursive_mutex> g(lock());
    for (t_jbox *b : all_boxes())
        if (b->b_info->dirty)
            return true;
    return false;
}

void paint_frame(double tick)
{
    std::vector<t_jbox *> due;
    {
        std::lock_guard<std::recursive_mutex> g(lock());
        for (t_jbox *b : all_boxes())
            if (b->b_info->dirty && b->b_info->painted_tick < tick) {
                b->b_info->dirty = false;
                b->b_info->painted_tick = tick;
                due.push_back(b);
            }
    }
    // A paint may free or make boxes, and a box may be freed on another thread meanwhile: each is held for its
    // paint, so that such a free waits until the paint has returned, and left alone once its free has begun.
    for (t_jbox *b : due) {
        Held held(b);
        if (held && as_box(b))
            paint_requested(b);
    }
}

} // namespace kvo_host

t_max_err jbox_notify(t_jbox *b, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (!as_box(b) || msg != gensym("attr_modified") || sender != b || !object_isvalid(data))
        return MAX_ERR_NONE;
    long ac = 0;
    t_atom *av = nullptr;
    if (!class_attr_getattr(b->b_ob.o_class, attr_getname(data), gensym("paint"), &ac, &av) && ac > 0 &&
        atom_getlong(av))
        jbox_redraw(b);
    sysmem_freeptr(av);
    return MAX_ERR_NONE;
}

/* ---------- rectangles ---------- */

// Asked under the lock that jbox_free takes, so a box found live here keeps its record until the answer is read,
// whichever thread frees it.
t_max_err jbox_get_rect_for_sym(t_object *box, t_symbol *which, t_rect *rect)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    t_jbox *b = as_box(box);
    int i = rect_index(which);
    if (!b || i < 0 || !rect)
        return MAX_ERR_GENERIC;
    *rect = b->b_info->rect[i];
    return MAX_ERR_NONE;
}

t_max_err jbox_set_rect_for_sym(t_object *box, t_symbol *which, t_rect *rect)
{
    if (!as_box(box) || rect_index(which) < 0 || !rect)
        return MAX_ERR_GENERIC;
    t_atom av[4];
    atom_setfloat(av, rect->x);
    atom_setfloat(av + 1, rect->y);
    atom_setfloat(av + 2, rect->width);
    atom_setfloat(av + 3, rect->height);
    return object_attr_setvalueof(box, which, 4, av);
}

t_max_err jbox_get_rect_for_view(t_object *box, t_object *patcherview, t_rect *rect)
{
    return jbox_get_rect_for_sym(box, rect_name(patcherview_get_presentation(patcherview) ? 1 : 0), rect);
}

t_max_err jbox_set_rect_for_view(t_object *box, t_object *patcherview, t_rect *rect)
{
    return jbox_set_rect_for_sym(box, rect_name(patcherview_get_presentation(patcherview) ? 1 : 0), rect);
}

/* ---------- fonts ---------- */

t_symbol *jbox_get_fontname(t_object *box)
{
    t_jbox *b = as_box(box);
    return b && b->b_fontname ? b->b_fontname : gensym("Arial");
}

double jbox_get_fontsize(t_object *box)
{
    t_jbox *b = as_box(box);
    return b && b->b_fontsize > 0 ? b->b_fontsize : 12;
}

void jbox_set_fontname(t_object *box, t_symbol *name)
{
    t_jbox *b = as_box(box);
    if (!b || !name)
        return;
    if (kvo_host::class_findattr(b->b_ob.o_class, gensym("fontname")))
        object_attr_setsym(b, gensym("fontname"), name);
    else
        b->b_fontname = name;
    jbox_redraw(b);
}

void jbox_set_fontsize(t_object *box, double size)
{
    t_jbox *b = as_box(box);
    if (!b)
        return;
    if (kvo_host::class_findattr(b->b_ob.o_class, gensym("fontsize")))
        object_attr_setfloat(b, gensym("fontsize"), size);
    else
        b->b_fontsize = size;
    jbox_redraw(b);
}

/* ---------- layers ---------- */

t_jgraphics *jbox_start_layer(t_object *box, t_object *patcherview, t_symbol *name, double width, double height)
{
    t_jbox *b = as_box(box);
    if (!b || !name || !std::isfinite(width) || !std::isfinite(height))
        return nullptr;
    long w = width > 0 ? (long)std::ceil(width) : 0, h = height > 0 ? (long)std::ceil(height) : 0;
    std::lock_guard<std::recursive_mutex> g(lock());
    Layer &l = b->b_info->layers[{patcherview, name}];
    if (l.valid && l.surface && l.width == w && l.height == h)
        return nullptr;
    jgraphics_destroy(l.g);
    l.g = nullptr;
    // A fresh surface: new layers and layers of another size, and a redrawn layer starts transparent.
    jgraphics_surface_destroy(l.surface);
    l.surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    if (!l.surface) {
        l = Layer{nullptr, nullptr, 0, 0, false, l.openings};
        return nullptr;
    }
    l.width = w;
    l.height = h;
    l.valid = true;
    l.openings++;
    l.g = jgraphics_create(l.surface);
    return l.g;
}

t_max_err jbox_end_layer(t_object *box, t_object *patcherview, t_symbol *name)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    Layer *l = find_layer(box, patcherview, name);
    if (!l)
        return MAX_ERR_GENERIC;
    jgraphics_destroy(l->g);
    l->g = nullptr;
    return MAX_ERR_NONE;
}

t_max_err jbox_paint_layer(t_object *box, t_object *patcherview, t_symbol *name, double x, double y)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    Layer *l = find_layer(box, patcherview, name);
    t_patcherview *v = as_view(patcherview);
    if (!l || !l->surface || !v || !v->g)
        return MAX_ERR_GENERIC;
    // A layer still open is finished first, as if its drawing had ended.
    jgraphics_destroy(l->g);
    l->g = nullptr;
    double w = (double)l->width, h = (double)l->height;
    jgraphics_image_surface_draw(v->g, l->surface, t_rect{0, 0, w, h}, t_rect{x, y, w, h});
    return MAX_ERR_NONE;
}

t_max_err jbox_invalidate_layer(t_object *box, t_object *patcherview, t_symbol *name)
{
    t_jbox *b = as_box(box);
    if (!b || !name)
        return MAX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(lock());
    for (auto &l : b->b_info->layers)
        if (l.first.second == name && (!patcherview || l.first.first == patcherview))
            l.second.valid = false;
    return MAX_ERR_NONE;
}

long host_layer_openings(t_object *box, t_object *patcherview, t_symbol *name)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    t_jbox *b = as_box(box);
    long n = 0;
    if (!b)
        return 0;
    for (auto &l : b->b_info->layers)
        if (l.first.second == name && (!patcherview || l.first.first == patcherview))
            n += l.second.openings;
    return n;
}

long host_box_paint_count(t_object *box)
{
    std::lock_guard<std::recursive_mutex> g(lock());
    t_jbox *b = as_box(box);
    return b ? b->b_info->paints : 0;
}
