// Object lifetime: the live table's replaced tables are freed while another thread probes it, a cord drawn to an
// object during its own free is refused, and a cut cord leaves nothing of its sender in the receiver's record.
#include <atomic>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace {

// An object with one outlet, a proxy inlet and a buffer its method writes and its free releases, so that a
// method run on freed memory, or a record naming a freed outlet, is a heap fault the sanitizers see.
struct t_end {
    t_object ob;
    t_outlet *out;
    long *scratch;
    t_end *peer; // during its free, draws a cord from the peer to itself and one from itself to the peer
};

t_class *end_class;
t_max_err drawn_to_self = MAX_ERR_NONE, drawn_from_self = MAX_ERR_GENERIC;

void end_int(t_end *x, t_atom_long v)
{
    x->scratch[v & 3]++;
    outlet_int(x->out, v);
}

void end_bang(t_end *x) { end_int(x, 1); }

void end_free(t_end *x)
{
    if (x->peer) {
        drawn_to_self = host_connect(x->peer, 0, x, 0);
        drawn_from_self = host_connect(x, 0, x->peer, 0);
    }
    delete[] x->scratch;
}

t_end *new_end()
{
    t_end *x = (t_end *)object_alloc(end_class);
    x->out = intout(x);
    proxy_new(x, 1, nullptr);
    x->scratch = new long[4]();
    return x;
}

class LifetimeTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!end_class) {
            end_class = class_new("test.lifeend", 0L, (method)end_free, sizeof(t_end), 0L, 0);
            class_addmethod(end_class, (method)end_int, "int", A_LONG, 0);
            class_addmethod(end_class, (method)end_bang, "bang", 0);
            class_register(gensym("nobox"), end_class);
        }
    }
};

// Makes n objects alive at once.
std::vector<t_end *> make_ends(long n)
{
    std::vector<t_end *> v;
    for (long i = 0; i < n; i++)
        v.push_back(new_end());
    return v;
}

void free_ends(std::vector<t_end *> &v)
{
    for (t_end *x : v)
        object_free(x);
    v.clear();
}

} // namespace

TEST_F(LifetimeTest, ReplacedLiveTablesAreFreedOnceNoThreadProbesThem)
{
    // While another thread sends (each message probes the live table), 20,000 objects made one after another
    // make the table grow about ten times. A thread names the table it probed last until it probes a newer one,
    // and a replaced table is freed at the rebuild that replaced it or at a later one once no thread names it:
    // beside the table in use, at most the one each thread (this one and the other) names outlives the rebuilds.
    t_end *probed = new_end();
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load())
            typedmess(probed, gensym("bang"), 0, nullptr);
    });
    std::vector<t_end *> ends = make_ends(20000);
    const long held = host_live_tables(), peak = host_live_objects();
    stop = true;
    other.join();
    EXPECT_GE(held, 1);
    EXPECT_LE(held, 3);
    free_ends(ends);

    // The other thread has ended, and an ended thread names no table: with this thread having probed the
    // current table, the next rebuild frees every replaced table but that one. A table is rebuilt once the
    // slots in use fill half of it, and it holds fewer than eight slots per object alive at its last rebuild
    // (at most the peak above). A new object may take the slot of a freed one, which fills nothing: once
    // twelve times the peak (and one) have been made, the freed ones' slots are taken and half the table is
    // filled, for sure. Each end is two objects (itself and its proxy).
    typedmess(probed, gensym("bang"), 0, nullptr);
    ends = make_ends(6 * (peak + 1));
    EXPECT_EQ(host_live_tables(), 2);
    free_ends(ends);
    object_free(probed);
}

TEST_F(LifetimeTest, ACordDrawnToAnObjectDuringItsOwnFreeIsRefused)
{
    // The free function runs on the freeing thread, where its object still answers as live; a cord to it drawn
    // there would outlive it. One drawn from it goes with its outlets when the free function returns.
    t_end *peer = new_end();
    t_end *x = new_end();
    x->peer = peer;
    drawn_to_self = MAX_ERR_NONE;
    drawn_from_self = MAX_ERR_GENERIC;
    object_free(x);
    EXPECT_EQ(drawn_to_self, MAX_ERR_GENERIC);
    EXPECT_EQ(drawn_from_self, MAX_ERR_NONE);
    // The peer's outlet reaches nothing freed, and its record names no outlet of the freed object.
    typedmess(peer, gensym("bang"), 0, nullptr);
    EXPECT_EQ(peer->scratch[1], 1);
    object_free(peer);
}

TEST_F(LifetimeTest, ACutCordLeavesNothingOfItsSenderInTheReceiversRecord)
{
    // The receiver's record of the outlets reaching it is what its free cuts: an entry a cut left behind would
    // name the sender's outlet after the sender (and the outlet with it) is gone.
    const std::vector<std::vector<long>> cases = {{0}, {1}, {0, 1}, {1, 1}};
    for (const std::vector<long> &inlets : cases) {
        t_end *sender = new_end(), *receiver = new_end();
        for (long in : inlets)
            EXPECT_EQ(host_connect(sender, 0, receiver, in), MAX_ERR_NONE);
        for (long in : inlets)
            EXPECT_EQ(host_disconnect(sender, 0, receiver, in), MAX_ERR_NONE);
        typedmess(sender, gensym("bang"), 0, nullptr);
        EXPECT_EQ(receiver->scratch[1], 0) << inlets.size();
        object_free(sender);
        object_free(receiver);
    }
}
