// The probe: an object that records every message it gets and the inlet it came through, so that tests and the
// runner can watch what a box sends.
#include <deque>
#include <vector>

#include "internal.h"

namespace {

struct ProbeMsg {
    t_probe_msg view;
    std::vector<t_atom> atoms;
};

struct t_probe {
    t_object ob;
    std::deque<ProbeMsg> *msgs;
    void (*listener)(void *, const t_probe_msg *, void *);
    void *listener_arg;
};

void probe_anything(t_probe *x, t_symbol *s, long ac, t_atom *av)
{
    ProbeMsg m;
    m.atoms.assign(av, av + ac);
    m.view = t_probe_msg{proxy_getinlet(&x->ob), s, ac, nullptr};
    // A deque keeps earlier records in place, so only the new one points at its atoms.
    x->msgs->push_back(std::move(m));
    x->msgs->back().view.av = x->msgs->back().atoms.data();
    if (x->listener)
        x->listener(x, &x->msgs->back().view, x->listener_arg);
}

void probe_free(t_probe *x) { delete x->msgs; }

const long PROBE_INLETS = 64;

t_class *probe_class;

} // namespace

void *host_probe_new(void)
{
    if (!probe_class) {
        probe_class = kvo_host::host_internal_class("host.probe", sizeof(t_probe), (method)probe_free);
        class_addmethod(probe_class, (method)probe_anything, "anything", A_GIMME, 0);
    }
    t_probe *x = (t_probe *)object_alloc(probe_class);
    x->msgs = new std::deque<ProbeMsg>;
    for (long i = 1; i < PROBE_INLETS; i++)
        proxy_new(x, i, nullptr);
    return x;
}

long host_probe_count(void *p) { return object_isvalid(p) ? (long)((t_probe *)p)->msgs->size() : 0; }

const t_probe_msg *host_probe_get(void *p, long index)
{
    if (!object_isvalid(p) || index < 0 || index >= host_probe_count(p))
        return nullptr;
    return &(*((t_probe *)p)->msgs)[(size_t)index].view;
}

void host_probe_clear(void *p)
{
    if (object_isvalid(p))
        ((t_probe *)p)->msgs->clear();
}

void host_probe_listen(void *p, void (*fn)(void *, const t_probe_msg *, void *), void *arg)
{
    if (!object_isvalid(p))
        return;
    ((t_probe *)p)->listener = fn;
    ((t_probe *)p)->listener_arg = arg;
}

