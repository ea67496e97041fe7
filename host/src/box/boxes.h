// Private records of boxes, patchers and views.
#ifndef KVO_HOST_BOXES_H
#define KVO_HOST_BOXES_H

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kvo/box.h"
#include "kvo/sched.h"
#include "object/ordered.h"

struct Layer {
    t_jsurface *surface = nullptr;
    t_jgraphics *g = nullptr; // open between start and end
    long width = 0;
    long height = 0;
    bool valid = false;
    long openings = 0;
};

struct _boxinfo {
    t_object *patcher = nullptr; // known once the patcher holds the box
    long flags = 0;          // jbox_new flags, recorded only
    t_rect rect[2] = {};     // patching, presentation
    bool ready = false;
    bool dirty = false;        // waits for its paint (a redraw request)
    double painted_tick = -1;  // the display frame of its last requested paint
    std::map<std::pair<t_object *, t_symbol *>, Layer> layers; // by view and name
    long paints = 0;
};

struct t_patcherview {
    t_object ob;
    t_object *patcher;
    long presentation;
    long locked;
    t_jgraphics *g; // the context of the paint running in this view
};

// A patcher made by name in "nobox" is a window (window.cpp): its settings and what the user did to it.
struct WindowState {
    bool is_window = false;
    t_symbol *title = nullptr;
    t_rect rect = {0, 0, 0, 0}; // on the screen; also the "rect" of its views
    bool visible = false;
    long shown = 0;             // "vis" messages received
    bool hscroll = true;
    bool vscroll = true;
    bool toolbar = true;
    bool noedit = false;
    unsigned long order = 0;    // windows in the order they were made
};

struct PatcherState {
    t_object *views[2] = {nullptr, nullptr};
    bool presentation = false;
    WindowState window;
};

namespace kvo_box {

// Guards patchers, box lists and layers; never held while an object's method runs.
std::recursive_mutex &lock();
PatcherState *patcher_state(t_object *patcher, bool make);
t_patcherview *as_view(void *x);
t_jbox *as_box(void *x);
// The patcher that holds a box: the one it was put in, else the default patcher.
t_object *box_patcher(t_jbox *b);
// Every live box, oldest first.
void boxes_add(t_jbox *b);
void boxes_remove(t_jbox *b);
// What a native view inside a box would show and take: a box whose class has no "paint" or "mousedown" of its
// own, but for which `shows` answers true, is painted and pressed through these (the table view registers them).
// The box's class itself is never changed.
struct Insets {
    bool (*shows)(t_object *box) = nullptr;
    void (*paint)(t_object *box, t_object *view) = nullptr;
    void (*mousedown)(t_object *box, t_object *view, t_pt pt, long modifiers) = nullptr;
};
void set_insets(const Insets &insets);
// The box's own handler of that name, else the inset's (paint or mousedown) when the box shows one, else 0.
method box_handler(t_jbox *b, t_symbol *name);
struct BoxKey {
    const void *operator()(t_jbox *b) const { return b; }
};
typedef kvo_host::Ordered<t_jbox *, BoxKey> BoxList;
// Every live box, oldest first (read under lock()).
BoxList &all_boxes();
// Calls the box's "paint" with the view's context set to g (box coordinates).
void paint_box_with(t_jbox *b, t_patcherview *v, t_jgraphics *g);
// Paints a part of a view (view coordinates) on white, in a picture of the part's size: every box the view
// shows, or only those reaching into the part. Answers an empty picture when no surface of that size can be
// made (an error says why). Boxes waiting for a paint get it first.
t_jsurface *paint_view_part(t_patcherview *v, t_rect part, bool reaching_only);
// The right and bottom edges the view's boxes reach (at least 1 each), once the boxes waiting for a paint got it.
void view_extent(t_patcherview *v, double *right, double *bottom);
// The paint a redraw request asks for: the box in every view that shows it (but `except`).
void paint_requested(t_jbox *b, t_patcherview *except = nullptr);
// Paints a box in a view into a new surface of the box's size.
t_jsurface *paint_box_surface(t_jbox *b, t_patcherview *v);
// A box about to be observed (painted to a picture, clicked) gets the paint it waits for first; a picture taken
// of a view stands for the paint in that view.
void paint_now(t_jbox *b, t_patcherview *observed = nullptr);
void mouse_forget(t_jbox *b);
// Gives the view class its window attribute "rect".
void window_view_initclass(t_class *c);

} // namespace kvo_box

#endif
