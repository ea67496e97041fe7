// Private structures of the host layer, shared by its areas.
#ifndef KVO_HOST_INTERNAL_H
#define KVO_HOST_INTERNAL_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvo/host.h"
#include "kvo/sched.h"

struct MethodEntry {
    t_symbol *name = nullptr;
    method fn = nullptr;
    std::vector<int> types;
};

struct AttrRec;

struct _class {
    t_symbol *name = nullptr;
    method mnew = nullptr;
    method mfree = nullptr;
    long size = 0;
    std::vector<int> newtypes;
    std::vector<MethodEntry> methods;
    std::vector<t_object *> attrs; // attribute objects in registration order
    long flags = 0;
    t_symbol *name_space = nullptr;
    t_bundle *bundle = nullptr;
    // Hooks other host areas attach to a class (boxes, signal objects).
    void *box_info = nullptr;
    void *dsp_info = nullptr;
};

struct Connection {
    t_object *dst;
    long inlet;
};

struct _outlet {
    t_object *owner;
    t_symbol *type; // empty for any message
    std::vector<Connection> conns;
};

struct _inlet {
    long id;
    long *stuffloc;
    t_symbol *type;
};

struct _objinfo {
    std::vector<t_outlet *> outlets;     // left to right
    std::vector<t_inlet *> inlets;       // inlets after the first, left to right
    std::vector<t_object *> listeners;   // objects attached to this one
    long current_inlet = 0;
    bool freeing = false;
};

// Attribute objects: a host object holding the record.
struct AttrRec {
    t_symbol *name = nullptr;
    t_symbol *type = nullptr;
    long flags = 0;
    method get = nullptr;
    method set = nullptr;
    long offset = 0;
    long size = 1;
    long offsetcount = 0;
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> attrattrs;
};

struct t_attrobj {
    t_object ob;
    AttrRec *rec;
};

namespace kvo_host {

MethodEntry *class_findmethod(t_class *c, t_symbol *s);
AttrRec *attr_rec(void *attr);
t_object *class_findattr(t_class *c, t_symbol *name);
t_class *host_internal_class(const char *name, long size, method mfree);
void *object_alloc_internal(t_class *c);
void symbols_unbind(void *x);
void sched_cancel_object(void *x);
void sched_init();
void console_init();
void bundles_init();
t_max_err dispatch(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant);
// The same for an object the caller has just checked to be live.
t_max_err dispatch_live(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv, bool allow_cant);
intptr_t call_typed(method fn, bool leading_object, void *x, const std::vector<int> &types, long ac,
                    const t_atom *av, t_symbol *s);
void post_kind(void *x, int kind, const char *fmt, va_list ap);
std::string format_float(double v);
void objects_for_each(void (*fn)(t_object *, void *), void *arg);
void attr_notify(t_object *x, t_object *attr);
t_symbol *sym(const char *name);
bool is_main_thread();
// Ticks on the virtual clock; a blocking wait moves the clock on by n ticks and answers the ticks then.
unsigned long clock_ticks();
unsigned long clock_wait_ticks(unsigned long n);
// Coalesced paints (box area): whether a box waits for its paint, and painting every box that waits and was
// not painted in this display frame yet.
bool paints_waiting();
void paint_frame(double frame);

} // namespace kvo_host

#endif
