// Signal objects and signal chains: members ordered by their signal connections, compiled by calling every
// member's "dsp64", then run vector by vector through the routines the members installed.
#include <algorithm>
#include <map>
#include <set>

#include "audio_internal.h"

namespace {

// Defaults for chains made without their own rate or vector size; host_audio_setup changes them
// only with positive values.
struct Settings {
    double samplerate = 44100;
    long vectorsize = 64;
};

Settings &settings()
{
    static Settings s;
    return s;
}

// A perform routine a member installed through "dsp_add64" while it was compiled; dspchain_tick
// calls it with these flags and user pointer each vector.
struct Routine {
    t_perfroutine64 fn;
    long flags;
    void *user;
};

// Cords are found from the feeding side; outlet counts only the signal outlets, left to right, as
// signal_outlets lists them.
struct Source {
    t_pxobject *from;
    long outlet; // among the signal outlets
};

// Per-member state, rebuilt by every dspchain_start. ins always point into inbuf; outs point into
// inbuf where sharing is allowed, else into outbuf.
struct Node {
    long nin = 0, nout = 0;
    std::vector<std::vector<Source>> sources; // per signal inlet
    std::vector<std::vector<double>> inbuf, outbuf;
    std::vector<double *> ins, outs;
    std::vector<Routine> routines;
};

// Handed to each member's "dsp64" as its dsp64 object; its "dsp_add64" method adds to the node
// being compiled.
struct t_dspobj {
    t_object ob;
    t_dspchain *chain;
};

t_class *dspobj_class;
// A chain being compiled: routines installed through "dsp_add64" go to its current member.
thread_local Node *compiling = nullptr;

// The mutex is allocated and never deleted, so no static destructor ever runs for it; it is
// recursive.
std::recursive_mutex &chains_lock()
{
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

// Every live chain, so z_dsp_free can take a freed object out of each chain that holds it.
std::set<t_dspchain *> &chains()
{
    static std::set<t_dspchain *> *s = new std::set<t_dspchain *>;
    return *s;
}

// class_dspinit marks a signal class by pointing dsp_info at dspclass_marker; only the pointer
// being non-null is tested.
bool is_signal_object(void *x)
{
    return object_isvalid(x) && ((t_object *)x)->o_class->dsp_info != nullptr;
}

// The outlets of x that carry signals, left to right.
std::vector<t_outlet *> signal_outlets(t_object *x)
{
    static t_symbol *s_signal = gensym("signal");
    std::vector<t_outlet *> v;
    // Reversing the right-to-left list makes an outlet's index here its signal outlet number, the
    // one Source and dspchain_output use.
    const auto made = x->o_info->outlets.view(); // right to left
    for (size_t i = made.size(); i-- > 0;)
        if (made[i]->type == s_signal)
            v.push_back(made[i]);
    return v;
}

// Routines are kept only while a compile is in progress; at any other time, or for a null routine,
// the call does nothing.
void dspobj_add64(t_dspobj *, t_object *x, t_perfroutine64 fn, long flags, void *user)
{
    if (compiling && fn)
        compiling->routines.push_back(Routine{fn, flags, user});
}

int dspclass_marker;

} // namespace

// dirty makes the next tick recompile; feeds hold vectorsize values for each (member, inlet);
// compiles counts the calls to "dsp64".
struct _dspchain {
    double samplerate;
    long vectorsize;
    bool inplace = true;
    bool dirty = true;
    long compiles = 0;
    std::vector<t_pxobject *> members;
    std::map<t_pxobject *, Node> nodes;
    std::vector<t_pxobject *> order;
    std::map<std::pair<t_pxobject *, long>, std::vector<double>> feeds;
    t_dspobj *dspobj;
};

// ---------- what objects call ----------

void z_dsp_setup(t_pxobject *x, long nsignals)
{
    if (!object_isvalid(x))
        return;
    // Negative counts become 0. Inlet 0 is the object's own, so proxies typed "signal" are made
    // for inlets 1 and up.
    x->z_in = nsignals < 0 ? 0 : nsignals;
    for (long i = 1; i < x->z_in; i++)
        if (t_inlet *in = (t_inlet *)proxy_new(x, i, nullptr))
            in->type = gensym("signal");
}

// Changes the chain's own lists for a member, and marks it dirty so that other nodes whose sources
// name it are rebuilt before the next run.
void z_dsp_free(t_pxobject *x)
{
    std::lock_guard<std::recursive_mutex> g(chains_lock());
    for (t_dspchain *c : chains()) {
        auto it = std::find(c->members.begin(), c->members.end(), x);
        if (it == c->members.end())
            continue;
        c->members.erase(it);
        c->nodes.erase(x);
        c->order.erase(std::remove(c->order.begin(), c->order.end(), x), c->order.end());
        for (auto f = c->feeds.begin(); f != c->feeds.end();)
            f = f->first.first == x ? c->feeds.erase(f) : std::next(f);
        c->dirty = true;
    }
}

void class_dspinit(t_class *c)
{
    if (c)
        c->dsp_info = &dspclass_marker;
}

double sys_getsr(void) { return settings().samplerate; }
long sys_getblksize(void) { return settings().vectorsize; }

void dsp_add64(t_object *dsp64, t_object *x, t_perfroutine64 f, long flags, void *userparam)
{
    object_method(dsp64, gensym("dsp_add64"), x, f, flags, userparam);
}

// ---------- chains ----------

void host_audio_setup(double samplerate, long vectorsize)
{
    if (samplerate > 0)
        settings().samplerate = samplerate;
    if (vectorsize > 0)
        settings().vectorsize = vectorsize;
}

// The "dsp64" class is made the first time a chain is made. A rate or size that isn't positive
// takes the current default.
t_dspchain *dspchain_new(double samplerate, long vectorsize)
{
    if (!dspobj_class) {
        dspobj_class = kvo_host::host_internal_class("dsp64", sizeof(t_dspobj), nullptr);
        class_addmethod(dspobj_class, (method)dspobj_add64, "dsp_add64", A_CANT, 0);
    }
    t_dspchain *c = new t_dspchain;
    c->samplerate = samplerate > 0 ? samplerate : settings().samplerate;
    c->vectorsize = vectorsize > 0 ? vectorsize : settings().vectorsize;
    c->dspobj = (t_dspobj *)object_alloc(dspobj_class);
    c->dspobj->chain = c;
    std::lock_guard<std::recursive_mutex> g(chains_lock());
    chains().insert(c);
    return c;
}

void dspchain_free(t_dspchain *c)
{
    if (!c)
        return;
    {
        std::lock_guard<std::recursive_mutex> g(chains_lock());
        // The chain leaves the set under the lock before it is freed, so z_dsp_free never reaches
        // a chain being deleted.
        chains().erase(c);
    }
    object_free(c->dspobj);
    delete c;
}

double dspchain_samplerate(const t_dspchain *c) { return c ? c->samplerate : 0; }
long dspchain_vectorsize(const t_dspchain *c) { return c ? c->vectorsize : 0; }
long dspchain_compiles(const t_dspchain *c) { return c ? c->compiles : 0; }

// Adding a member twice keeps it once, but still marks the chain for recompiling.
t_max_err dspchain_add(t_dspchain *c, void *x)
{
    if (!c || !is_signal_object(x))
        return MAX_ERR_INVALID_PTR;
    t_pxobject *px = (t_pxobject *)x;
    if (std::find(c->members.begin(), c->members.end(), px) == c->members.end())
        c->members.push_back(px);
    c->dirty = true;
    return MAX_ERR_NONE;
}

t_max_err dspchain_connect(t_dspchain *c, void *src, long outlet, void *dst, long inlet)
{
    if (!c)
        return MAX_ERR_INVALID_PTR;
    // Marked dirty even where host_connect then fails.
    c->dirty = true;
    return host_connect(src, outlet, dst, inlet);
}

t_max_err dspchain_disconnect(t_dspchain *c, void *src, long outlet, void *dst, long inlet)
{
    if (!c)
        return MAX_ERR_INVALID_PTR;
    c->dirty = true;
    return host_disconnect(src, outlet, dst, inlet);
}

void dspchain_setinplace(t_dspchain *c, long inplace)
{
    if (c) {
        c->inplace = inplace != 0;
        c->dirty = true;
    }
}

namespace {

// Members in an order where every member runs after the members feeding it.
bool order_members(t_dspchain *c)
{
    // Needs c->nodes built (dspchain_start does this) and fills each node's sources as a side
    // effect. Cords to objects outside the chain, or to inlets past z_in, are skipped; a cord from
    // a member to itself fails at once.
    std::map<t_pxobject *, std::set<t_pxobject *>> feeders;
    for (t_pxobject *m : c->members) {
        feeders[m];
        std::vector<t_outlet *> outs = signal_outlets(&m->z_ob);
        for (size_t k = 0; k < outs.size(); k++)
            for (const Connection &cn : kvo_host::outlet_cords(outs[k])) {
                t_pxobject *d = (t_pxobject *)cn.dst;
                if (!c->nodes.count(d) || cn.inlet >= d->z_in)
                    continue;
                if (d == m)
                    return false;
                feeders[d].insert(m);
                c->nodes[d].sources[(size_t)cn.inlet].push_back(Source{m, (long)k});
            }
    }
    c->order.clear();
    std::set<t_pxobject *> done;
    // Each pass places every member whose feeders are all placed. With A→B→C listed as C, B, A,
    // the passes give A, then B, then C. A pass that places nothing means a loop.
    while (c->order.size() < c->members.size()) {
        bool progress = false;
        for (t_pxobject *m : c->members) {
            if (done.count(m))
                continue;
            bool ready = true;
            for (t_pxobject *f : feeders[m])
                ready = ready && done.count(f);
            if (ready) {
                c->order.push_back(m);
                done.insert(m);
                progress = true;
            }
        }
        if (!progress)
            return false;
    }
    return true;
}

typedef void (*dsp64_fn)(t_object *, t_object *, short *, double, long, long);

} // namespace

t_max_err dspchain_start(t_dspchain *c)
{
    if (!c)
        return MAX_ERR_INVALID_PTR;
    // Clearing the nodes drops the routines of the last compile, and with them every pointer
    // dspchain_output handed out.
    c->nodes.clear();
    for (t_pxobject *m : c->members) {
        Node &n = c->nodes[m];
        n.nin = m->z_in;
        n.nout = (long)signal_outlets(&m->z_ob).size();
        n.sources.assign((size_t)n.nin, {});
        n.inbuf.assign((size_t)n.nin, std::vector<double>((size_t)c->vectorsize, 0.0));
        n.outbuf.assign((size_t)n.nout, std::vector<double>((size_t)c->vectorsize, 0.0));
        n.ins.assign((size_t)n.nin, nullptr);
        n.outs.assign((size_t)n.nout, nullptr);
        for (long k = 0; k < n.nin; k++)
            n.ins[(size_t)k] = n.inbuf[(size_t)k].data();
        // In place, output k shares inlet k's buffer, so a routine writing it overwrites that
        // input. With 2 inlets and 3 outlets, outputs 0 and 1 share, and output 2 has its own
        // buffer.
        bool share = c->inplace && !(m->z_misc & Z_NO_INPLACE);
        for (long k = 0; k < n.nout; k++)
            n.outs[(size_t)k] = share && k < n.nin ? n.inbuf[(size_t)k].data() : n.outbuf[(size_t)k].data();
    }
    bool ok = order_members(c);
    // Cleared even where the order fails: the ticks that follow run an empty order without
    // retrying until something marks the chain again.
    c->dirty = false;
    if (!ok) {
        c->order.clear();
        error("signal chain has a loop: nothing runs");
        return MAX_ERR_GENERIC;
    }
    static t_symbol *s_dsp64 = gensym("dsp64");
    for (t_pxobject *m : c->order) {
        Node &n = c->nodes[m];
        // Per inlet, its member cords plus one for a feed. Per outlet, all of its cords, including
        // cords to objects outside the chain.
        std::vector<short> count((size_t)(n.nin + n.nout), 0);
        for (long k = 0; k < n.nin; k++)
            count[(size_t)k] = (short)(n.sources[(size_t)k].size() + (c->feeds.count({m, k}) ? 1 : 0));
        std::vector<t_outlet *> outs = signal_outlets(&m->z_ob);
        for (long k = 0; k < n.nout; k++)
            count[(size_t)(n.nin + k)] = (short)kvo_host::outlet_cords(outs[(size_t)k]).size();
        // A member without "dsp64" installs nothing, but its inlets are still summed each tick.
        method fn = zgetfn(m, s_dsp64);
        if (!fn)
            continue;
        // thread_local, so compiles on different threads add routines only to their own node.
        compiling = &n;
        ((dsp64_fn)fn)(&m->z_ob, &c->dspobj->ob, count.data(), c->samplerate, c->vectorsize, 0);
        compiling = nullptr;
        c->compiles++;
    }
    return MAX_ERR_NONE;
}

t_max_err dspchain_feed(t_dspchain *c, void *x, long inlet, const double *v)
{
    if (!c || !is_signal_object(x) || inlet < 0 || inlet >= ((t_pxobject *)x)->z_in)
        return MAX_ERR_INVALID_PTR;
    std::pair<t_pxobject *, long> key{(t_pxobject *)x, inlet};
    bool had = c->feeds.count(key) != 0;
    if (!v) {
        c->feeds.erase(key);
        // Only a feed appearing or disappearing recompiles, since only that changes the counts
        // given to "dsp64". New values for an existing feed are just copied.
        c->dirty = c->dirty || had;
        return MAX_ERR_NONE;
    }
    // Reads exactly vectorsize values from v.
    c->feeds[key].assign(v, v + c->vectorsize);
    c->dirty = c->dirty || !had;
    return MAX_ERR_NONE;
}

t_max_err dspchain_tick(t_dspchain *c)
{
    if (!c)
        return MAX_ERR_INVALID_PTR;
    if (c->dirty && dspchain_start(c))
        return MAX_ERR_GENERIC;
    const size_t vs = (size_t)c->vectorsize;
    for (t_pxobject *m : c->order) {
        Node &n = c->nodes[m];
        for (long k = 0; k < n.nin; k++) {
            double *in = n.inbuf[(size_t)k].data();
            // The sum starts from zero, and an in-place buffer still holds last vector's output.
            std::fill(in, in + vs, 0.0);
            auto f = c->feeds.find({m, k});
            if (f != c->feeds.end())
                for (size_t i = 0; i < vs; i++)
                    in[i] += f->second[i];
            // Feeders come earlier in the order, so their outputs here are from this vector.
            for (const Source &s : n.sources[(size_t)k]) {
                const double *o = c->nodes[s.from].outs[(size_t)s.outlet];
                for (size_t i = 0; i < vs; i++)
                    in[i] += o[i];
            }
        }
        for (const Routine &r : n.routines)
            r.fn(&m->z_ob, &c->dspobj->ob, n.ins.data(), n.nin, n.outs.data(), n.nout, c->vectorsize, r.flags,
                 r.user);
    }
    return MAX_ERR_NONE;
}

// The pointer lasts until the next recompile rebuilds the nodes. Null for an object outside the
// chain or an outlet out of range.
const double *dspchain_output(t_dspchain *c, void *x, long outlet)
{
    if (!c)
        return nullptr;
    auto it = c->nodes.find((t_pxobject *)x);
    if (it == c->nodes.end() || outlet < 0 || outlet >= it->second.nout)
        return nullptr;
    return it->second.outs[(size_t)outlet];
}

void dsp_setdisabled(void *x, long disabled)
{
    if (is_signal_object(x))
        ((t_pxobject *)x)->z_disabled = disabled;
}
