// Two threads at once: outlet delivery, notifications to listeners and the tasks of objects (clocks, queue
// elements, deferred calls) on one thread while another draws and cuts cords, attaches listeners and frees
// objects: nothing freed is touched, an object whose free has returned gets nothing more, and objects that stay
// get every message; a patch saved while its cords change writes whole cords.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

// What each receiver got, kept outside the receivers so that it can be read after they are freed.
struct Record {
    std::atomic<long> got{0};
    std::atomic<bool> freed{false};
    std::atomic<long> after_free{0};
};

const int RECORDS = 1 << 17;
Record records[RECORDS];

// A receiver with a buffer of its own that its method writes and its free releases, so that a method running
// on freed memory, or during the free, is a heap fault the sanitizers see.
struct t_recv {
    t_object ob;
    int id;
    long *scratch;
};

// A sender: "bang" (or any number) sends the next number through its outlet and counts what it sent.
struct t_send {
    t_object ob;
    t_outlet *out;
    long *scratch;
};

t_class *recv_class, *send_class;
std::atomic<long> bangs{0};

void recv_int(t_recv *x, t_atom_long v)
{
    // The receiving method takes the critical region, as boxes do: a free on the main thread that holds the
    // region while this thread waits for it must not deadlock.
    kvo_critical region;
    x->scratch[v & 7] = v;
    Record &r = records[x->id];
    r.got++;
    if (r.freed.load())
        r.after_free++;
}

void recv_free(t_recv *x) { delete[] x->scratch; }

void send_bang(t_send *x)
{
    x->scratch[0]++;
    bangs++;
    outlet_int(x->out, x->scratch[0]);
}

// A number from another sender (a relay) sends the next number too.
void send_int(t_send *x, t_atom_long) { send_bang(x); }

void send_free(t_send *x) { delete[] x->scratch; }

int next_id = 0;

// The next record, cleared.
int new_record()
{
    const int id = next_id++ % RECORDS;
    records[id].got = 0;
    records[id].freed = false;
    records[id].after_free = 0;
    return id;
}

t_recv *new_recv()
{
    t_recv *x = (t_recv *)object_alloc(recv_class);
    x->id = new_record();
    x->scratch = new long[8]();
    return x;
}

t_send *new_send()
{
    t_send *x = (t_send *)object_alloc(send_class);
    x->out = intout(x);
    x->scratch = new long[1]();
    return x;
}

// Frees an object and marks its record freed once the free has returned; every few frees happen inside the
// critical region, as a box's edit would.
void free_recorded(void *x, int id, int round)
{
    if (round % 3 == 0) {
        kvo_critical region;
        object_free(x);
    } else {
        object_free(x);
    }
    records[id].freed = true;
}

class ThreadsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!recv_class) {
            recv_class = class_new("test.threadrecv", 0L, (method)recv_free, sizeof(t_recv), 0L, 0);
            class_addmethod(recv_class, (method)recv_int, "int", A_LONG, 0);
            class_register(gensym("nobox"), recv_class);
            send_class = class_new("test.threadsend", 0L, (method)send_free, sizeof(t_send), 0L, 0);
            class_addmethod(send_class, (method)send_bang, "bang", 0);
            class_addmethod(send_class, (method)send_int, "int", A_LONG, 0);
            class_register(gensym("nobox"), send_class);
        }
        bangs = 0;
    }

    // Runs `step` on the scheduler thread without pause while `edit(round)` runs on this thread, round after
    // round, for a bounded time; answers the number of rounds.
    int both(const std::function<void()> &step, const std::function<void(int)> &edit)
    {
        return while_sched_loops(step, edit, 400);
    }

    // Bangs `driver` from the scheduler thread while `edit(round)` runs on this thread.
    int run(void *driver, const std::function<void(int)> &edit)
    {
        return both([driver] { typedmess(driver, gensym("bang"), 0, nullptr); }, edit);
    }
};

TEST_F(ThreadsTest, FreedReceiversGetNothingMoreAndConnectedOnesGetEverything)
{
    struct Case {
        const char *name;
        int staying; // receivers connected for the whole run
        int coming;  // receivers made, connected and freed in each round
    };
    const Case cases[] = {
        {"one cord, its receiver freed", 0, 1},
        {"several cords, some receivers freed", 3, 3},
        {"many cords, past any small buffer", 2, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bangs = 0;
        next_id = 0;
        t_send *s = new_send();
        std::vector<t_recv *> staying;
        for (int i = 0; i < c.staying; i++) {
            staying.push_back(new_recv());
            ASSERT_EQ(host_connect(s, 0, staying.back(), 0), MAX_ERR_NONE);
        }
        std::vector<int> freed_ids;
        const int rounds = run(s, [&](int round) {
            std::vector<t_recv *> coming;
            for (int i = 0; i < c.coming; i++) {
                coming.push_back(new_recv());
                host_connect(s, 0, coming.back(), 0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            for (t_recv *r : coming) {
                freed_ids.push_back(r->id);
                free_recorded(r, r->id, round);
            }
        });
        EXPECT_GT(rounds, 10);
        for (int id : freed_ids)
            ASSERT_EQ(records[id].after_free.load(), 0) << "a receiver got a message after its free returned";
        for (t_recv *r : staying)
            EXPECT_EQ(records[r->id].got.load(), bangs.load()) << "a connected receiver missed a message";
        object_free(s);
        for (t_recv *r : staying)
            object_free(r);
    }
}

namespace {

// A receiver whose method takes no lock, so that nothing but the delivery's own protocol orders the method's reads
// before the object's free. With `linger`, the method stays inside, writing its buffer, until the receiver's free
// has begun on the other thread and a while after, so that the free finds the delivery inside it and looks
// again and again until the delivery has left.
struct t_bare {
    t_object ob;
    int id;
    bool linger;
    long *scratch;
};

t_class *bare_class;
std::atomic<int> bare_inside{-1}; // the record of the lingering receiver the delivery is inside now

void bare_int(t_bare *x, t_atom_long v)
{
    if (x->linger) {
        // Told before the reads that follow, so that telling orders none of them before the free.
        bare_inside = x->id;
        while (object_isvalid(x))
            x->scratch[v & 7]++;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
             std::chrono::steady_clock::now() < until;)
            x->scratch[v & 7]++;
    }
    x->scratch[0]++;
    Record &r = records[x->id];
    r.got++;
    if (r.freed.load())
        r.after_free++;
}

void bare_free(t_bare *x) { delete[] x->scratch; }

t_bare *new_bare(bool linger)
{
    if (!bare_class) {
        bare_class = class_new("test.threadbare", 0L, (method)bare_free, sizeof(t_bare), 0L, 0);
        class_addmethod(bare_class, (method)bare_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), bare_class);
    }
    t_bare *x = (t_bare *)object_alloc(bare_class);
    x->id = new_record();
    x->linger = linger;
    x->scratch = new long[8]();
    return x;
}

} // namespace

TEST_F(ThreadsTest, AReceiverFreedWhileADeliveryIsInsideItGoesOnlyOnceTheDeliveryLeftIt)
{
    // The scheduler thread sends down a chain of relays, so that it holds many slots and a free looks through
    // them all, to two senders: the first with cords to receivers this thread makes, connects and frees each
    // round, each of which stays inside its method until its free has begun; the second with a cord to a
    // receiver that stays, whose delivery takes the slot of the freed receiver it follows. Every free waits for
    // the delivery inside its receiver, and the thread checker sees the free ordered after the method's reads.
    struct Case {
        const char *name;
        int cords; // receivers made, connected and freed in each round
    };
    const Case cases[] = {
        {"one cord", 1},
        {"four cords", 4},
        {"past sixty cords", 62},
    };
    const int RELAYS = 200; // deep enough that a look through the slots takes longer than a delivery moving on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        next_id = 0;
        bare_inside = -1;
        std::vector<t_send *> relays;
        for (int i = 0; i < RELAYS; i++) {
            relays.push_back(new_send());
            if (i)
                host_connect(relays[i - 1], 0, relays[i], 0);
        }
        t_send *freed_to = new_send(), *kept_to = new_send();
        host_connect(relays.back(), 0, freed_to, 0);
        host_connect(relays.back(), 0, kept_to, 0);
        t_bare *kept = new_bare(false);
        host_connect(kept_to, 0, kept, 0);
        std::vector<int> freed_ids;
        const int rounds = run(relays.front(), [&](int round) {
            std::vector<t_bare *> coming;
            for (int i = 0; i < c.cords; i++) {
                coming.push_back(new_bare(true));
                host_connect(freed_to, 0, coming.back(), 0);
            }
            for (t_bare *r : coming) {
                // The delivery may have copied the cords before this one was drawn: it is not waited for long.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                while (bare_inside.load() != r->id && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                freed_ids.push_back(r->id);
                free_recorded(r, r->id, round);
            }
        });
        EXPECT_GT(rounds, 0);
        long got = 0;
        for (int id : freed_ids) {
            ASSERT_EQ(records[id].after_free.load(), 0) << "a receiver got a message after its free returned";
            got += records[id].got.load();
        }
        EXPECT_GT(got, 0) << "no delivery was inside a receiver being freed";
        EXPECT_EQ(records[kept->id].got.load(), kept_to->scratch[0]) << "the kept receiver missed a message";
        for (t_send *r : relays)
            object_free(r);
        object_free(freed_to);
        object_free(kept_to);
        object_free(kept);
    }
}

TEST_F(ThreadsTest, CordsDrawnAndCutToLiveReceiversLoseNothingForThoseThatStay)
{
    // Nothing is freed: the receivers that come and go stay alive, while the cords grow past eight and shrink.
    t_send *s = new_send();
    t_recv *stay = new_recv();
    host_connect(s, 0, stay, 0);
    std::vector<t_recv *> others;
    for (int i = 0; i < 16; i++)
        others.push_back(new_recv());
    run(s, [&](int) {
        for (t_recv *r : others)
            host_connect(s, 0, r, 0);
        for (t_recv *r : others)
            host_disconnect(s, 0, r, 0);
    });
    EXPECT_GT(bangs.load(), 0);
    EXPECT_EQ(records[stay->id].got.load(), bangs.load());
    object_free(s);
    object_free(stay);
    for (t_recv *r : others)
        object_free(r);
}

TEST_F(ThreadsTest, CordsCutBeforeThoseThatStayMoveThemWholeWhileTheyDeliver)
{
    // The cords that stay stand behind and between ones that are cut and drawn again: each cut moves the cords
    // after it down the outlet's list while the scheduler thread delivers through it, so those republished from
    // the cut on must be read whole, and those before it were never touched.
    t_send *s = new_send();
    std::vector<t_recv *> stay, others;
    for (int i = 0; i < 6; i++) {
        others.push_back(new_recv());
        host_connect(s, 0, others.back(), 0);
        stay.push_back(new_recv());
        host_connect(s, 0, stay.back(), 0);
    }
    run(s, [&](int round) {
        // From the front, then from the back, so cuts fall before every staying cord in turn.
        for (size_t i = 0; i < others.size(); i++) {
            t_recv *r = others[round % 2 ? others.size() - 1 - i : i];
            host_disconnect(s, 0, r, 0);
            host_connect(s, 0, r, 0);
        }
    });
    EXPECT_GT(bangs.load(), 0);
    for (t_recv *r : stay)
        EXPECT_EQ(records[r->id].got.load(), bangs.load()) << "a cord that stayed missed or doubled a message";
    object_free(s);
    for (t_recv *r : stay)
        object_free(r);
    for (t_recv *r : others)
        object_free(r);
}

// Ends of cords the scheduler thread draws by address while the main thread frees them: a freed one's address may
// be taken by a new end of either kind before its new function has returned, so their methods read nothing the
// new function sets (the object's memory is zeroed before it is live).
struct t_end {
    t_object ob;
    long got;
};

void end_int(t_end *x, t_atom_long) { x->got++; }

t_class *end_class;

t_end *new_end(bool with_outlet)
{
    if (!end_class) {
        end_class = class_new("test.threadend", 0L, 0L, sizeof(t_end), 0L, 0);
        class_addmethod(end_class, (method)end_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), end_class);
    }
    t_end *x = (t_end *)object_alloc(end_class);
    if (with_outlet)
        intout(x);
    return x;
}

TEST_F(ThreadsTest, CordsDrawnToAndFromObjectsFreedOnTheOtherThreadTouchNothingFreed)
{
    // The scheduler thread draws cords from a sender it keeps to objects the main thread frees at once, and from
    // such objects to an object it keeps, then sends: a cord is made only while both ends are live, nothing of
    // a freed end is read, and the kept receiver gets every number sent.
    t_send *s = new_send();
    t_recv *keep = new_recv();
    t_end *sink = new_end(false);
    host_connect(s, 0, keep, 0);
    std::atomic<t_end *> to_handed{nullptr}, from_handed{nullptr};
    both(
        [&] {
            if (t_end *r = to_handed.load())
                host_connect(s, 0, r, 0);
            if (t_end *t = from_handed.load()) {
                host_connect(t, 0, sink, 0);
                host_disconnect(t, 0, sink, 0);
            }
            typedmess(s, gensym("bang"), 0, nullptr);
        },
        [&](int round) {
            t_end *r = new_end(false), *t = new_end(true);
            to_handed = r;
            from_handed = t;
            std::this_thread::yield();
            to_handed = nullptr;
            from_handed = nullptr;
            free_recorded(r, new_record(), round);
            object_free(t);
        });
    EXPECT_GT(s->scratch[0], 0);
    EXPECT_EQ(records[keep->id].got.load(), s->scratch[0]);
    object_free(s);
    object_free(keep);
    object_free(sink);
}

TEST_F(ThreadsTest, FreeingTheSenderWhileItSendsLosesNothingItSent)
{
    // The scheduler thread bangs a relay whose cord reaches the sender; this thread puts a new sender in the old
    // one's place (connects it, then frees the old one while the scheduler thread may be inside its method).
    // Every number a sender sent reaches the receivers that stay, through one cord and through two.
    t_send *relay = new_send();
    for (int cords : {1, 2}) {
        SCOPED_TRACE(cords);
        std::vector<t_recv *> stay;
        for (int i = 0; i < cords; i++)
            stay.push_back(new_recv());
        auto make_sender = [&] {
            t_send *s = new_send();
            for (t_recv *r : stay)
                host_connect(s, 0, r, 0);
            host_connect(relay, 0, s, 0);
            return s;
        };
        t_send *sender = make_sender();
        run(relay, [&](int round) {
            std::this_thread::yield();
            t_send *old = sender;
            sender = make_sender();
            if (round % 3 == 0) {
                kvo_critical region;
                object_free(old);
            } else {
                object_free(old);
            }
        });
        object_free(sender);
        const long sent = bangs.load() - relay->scratch[0]; // the relay's own bangs are not the senders'
        EXPECT_GT(sent, 0);
        for (t_recv *r : stay) {
            EXPECT_EQ(records[r->id].got.load(), sent);
            object_free(r);
        }
        bangs = 0;
        relay->scratch[0] = 0;
    }
    object_free(relay);
}

TEST_F(ThreadsTest, SendersAndReceiversFreedOnBothThreadsAtOnceKeepTheirCordsAndListenersRight)
{
    // This thread makes a sender with cords to the receivers of the moment, attaches it and them to each other
    // as listeners and hands it to the scheduler thread, which sends through it once and frees it; meanwhile
    // this thread puts new receivers in the old ones' places and frees the old ones. A free cuts what names its
    // object on the other side while the other thread frees that side, in either order.
    next_id = 0;
    const long live = host_live_objects();
    t_send *staying = new_send();
    std::vector<t_recv *> pool;
    for (int i = 0; i < 4; i++) {
        pool.push_back(new_recv());
        host_connect(staying, 0, pool.back(), 0);
    }
    std::atomic<t_send *> handed{nullptr};
    std::vector<int> freed_ids;
    both(
        [&] {
            if (t_send *s = handed.exchange(nullptr)) {
                typedmess(s, gensym("bang"), 0, nullptr);
                object_free(s);
            }
        },
        [&](int round) {
            t_send *s = new_send();
            for (t_recv *r : pool) {
                host_connect(s, 0, r, 0);
                object_attach_byptr(s, r);
                object_attach_byptr(r, s);
            }
            if (t_send *untaken = handed.exchange(s))
                object_free(untaken);
            for (t_recv *&r : pool) {
                t_recv *old = r;
                r = new_recv();
                host_connect(staying, 0, r, 0);
                freed_ids.push_back(old->id);
                free_recorded(old, old->id, round);
            }
        });
    if (t_send *untaken = handed.exchange(nullptr))
        object_free(untaken);
    for (int id : freed_ids)
        ASSERT_EQ(records[id].after_free.load(), 0) << "a receiver got a message after its free returned";
    // The receivers of the end never had a cord from a handed sender: what the sender that stays sends reaches
    // each of them once.
    typedmess(staying, gensym("bang"), 0, nullptr);
    for (t_recv *r : pool) {
        EXPECT_EQ(records[r->id].got.load(), 1);
        object_free(r);
    }
    object_free(staying);
    EXPECT_EQ(host_live_objects(), live);
}

// Two objects whose "bang" frees the other once both threads are inside: each free would wait for the other
// thread to leave its object, which it cannot while it waits itself.
struct t_pair {
    t_object ob;
    t_pair *other;
    std::atomic<bool> inside;
};

t_class *pair_class;

void pair_bang(t_pair *x)
{
    x->inside = true;
    while (!x->other->inside.load())
        std::this_thread::yield();
    object_free(x->other);
    records[0].got++; // this object's method goes on after the free returned
}

TEST_F(ThreadsTest, TwoThreadsFreeingWhatTheOtherIsInsideBothGetThrough)
{
    if (!pair_class) {
        pair_class = class_new("test.threadpair", 0L, 0L, sizeof(t_pair), 0L, 0);
        class_addmethod(pair_class, (method)pair_bang, "bang", 0);
        class_register(gensym("nobox"), pair_class);
    }
    const long live = host_live_objects();
    records[0].got = 0;
    for (int round = 0; round < 20; round++) {
        t_pair *a = (t_pair *)object_alloc(pair_class), *b = (t_pair *)object_alloc(pair_class);
        a->other = b;
        b->other = a;
        std::thread driver([&] {
            host_sched_run([](void *b) { typedmess(b, gensym("bang"), 0, nullptr); }, b);
        });
        if (round % 2) {
            kvo_critical region;
            typedmess(a, gensym("bang"), 0, nullptr);
        } else {
            typedmess(a, gensym("bang"), 0, nullptr);
        }
        driver.join();
        host_run_pending(0);
        EXPECT_FALSE(object_isvalid(a));
        EXPECT_FALSE(object_isvalid(b));
    }
    EXPECT_EQ(records[0].got.load(), 40);
    EXPECT_EQ(host_live_objects(), live) << "both frees completed";
}

} // namespace

namespace {

// A listener: "notify" writes a buffer of its own, which its free releases, and counts what it heard.
struct t_listen {
    t_object ob;
    int id;
    long *scratch;
};

t_class *listen_class;

t_max_err listen_notify(t_listen *x, t_symbol *, t_symbol *, void *, void *)
{
    kvo_critical region;
    x->scratch[0]++;
    Record &r = records[x->id];
    r.got++;
    if (r.freed.load())
        r.after_free++;
    return MAX_ERR_NONE;
}

void listen_free(t_listen *x) { delete[] x->scratch; }

t_listen *new_listen()
{
    if (!listen_class) {
        listen_class = class_new("test.threadlisten", 0L, (method)listen_free, sizeof(t_listen), 0L, 0);
        class_addmethod(listen_class, (method)listen_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), listen_class);
    }
    t_listen *x = (t_listen *)object_alloc(listen_class);
    x->id = new_record();
    x->scratch = new long[1]();
    return x;
}

} // namespace

TEST_F(ThreadsTest, ListenersAttachedDetachedAndFreedWhileTheSchedulerThreadNotifies)
{
    next_id = 0;
    t_send *sender = new_send();
    std::vector<t_listen *> staying = {new_listen(), new_listen()}, detached;
    for (t_listen *l : staying)
        ASSERT_EQ(object_attach_byptr(l, sender), MAX_ERR_NONE);
    std::atomic<long> notified{0};
    std::vector<int> freed_ids;
    both(
        [&] {
            object_notify(sender, gensym("ping"), nullptr);
            notified++;
        },
        [&](int round) {
            std::vector<t_listen *> coming;
            for (int i = 0; i < 4; i++) {
                coming.push_back(new_listen());
                object_attach_byptr(coming.back(), sender);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            for (size_t i = 0; i < coming.size(); i++) {
                t_listen *l = coming[i];
                if (i % 2) {
                    object_detach_byptr(l, sender);
                    detached.push_back(l);
                    continue;
                }
                freed_ids.push_back(l->id);
                free_recorded(l, l->id, round);
            }
        });
    EXPECT_GT(notified.load(), 0);
    for (int id : freed_ids)
        ASSERT_EQ(records[id].after_free.load(), 0) << "a listener heard a notification after its free returned";
    for (t_listen *l : staying)
        EXPECT_EQ(records[l->id].got.load(), notified.load()) << "an attached listener missed a notification";
    // Once detached, a listener hears nothing more.
    for (t_listen *l : detached)
        records[l->id].got = 0;
    object_notify(sender, gensym("ping"), nullptr);
    for (t_listen *l : detached) {
        ASSERT_EQ(records[l->id].got.load(), 0);
        object_free(l);
    }
    for (t_listen *l : staying) {
        EXPECT_EQ(records[l->id].got.load(), notified.load() + 1);
        object_free(l);
    }
    object_free(sender);
}

namespace {

// An object with a queue element and a clock whose tasks write a buffer of its own, which its free releases
// along with the element and the clock, so that a task running on freed memory is a heap fault. A task may
// set its clock again or free its own object.
struct t_tasker {
    t_object ob;
    int id;
    long *scratch;
    t_qelem *q;
    t_clock *c;
    bool rearm;     // the clock task sets the clock again
    bool free_self; // a task frees its own object
};

t_class *tasker_class;

void tasker_free(t_tasker *x)
{
    qelem_free(x->q);
    clock_free(x->c);
    delete[] x->scratch;
}

void tasker_work(t_tasker *x)
{
    kvo_critical region;
    for (int i = 0; i < 256; i++)
        x->scratch[i & 7] += i;
    Record &r = records[x->id];
    r.got++;
    if (r.freed.load())
        r.after_free++;
}

void tasker_free_self(t_tasker *x) { free_recorded(x, x->id, 1); }

void tasker_task(t_tasker *x)
{
    tasker_work(x);
    if (x->free_self)
        tasker_free_self(x);
}

void tasker_clock(t_tasker *x)
{
    tasker_work(x);
    if (x->free_self)
        tasker_free_self(x);
    else if (x->rearm)
        clock_delay(x->c, 1);
}

void tasker_deferred(t_tasker *x, t_symbol *, long, t_atom *) { tasker_work(x); }

t_tasker *new_tasker(bool free_self)
{
    if (!tasker_class) {
        tasker_class = class_new("test.threadtasker", 0L, (method)tasker_free, sizeof(t_tasker), 0L, 0);
        class_register(gensym("nobox"), tasker_class);
    }
    t_tasker *x = (t_tasker *)object_alloc(tasker_class);
    x->id = new_record();
    x->scratch = new long[8]();
    x->q = qelem_new(x, (method)tasker_task);
    x->c = clock_new(x, (method)tasker_clock);
    x->rearm = true;
    x->free_self = free_self;
    return x;
}

} // namespace

TEST_F(ThreadsTest, QueueTasksOfObjectsTheSchedulerThreadFreesNeverRunOnFreedMemory)
{
    // This thread sets each new object's queue element, defers a call to it and runs the queue, while the
    // scheduler thread frees the object; every fourth object frees itself from its own queue task instead.
    next_id = 0;
    t_tasker *stay = new_tasker(false);
    std::atomic<t_tasker *> handed{nullptr};
    std::vector<int> ids;
    const int rounds = both(
        [&] {
            if (t_tasker *x = handed.exchange(nullptr))
                free_recorded(x, x->id, x->id);
        },
        [&](int round) {
            t_tasker *x = new_tasker(round % 4 == 0);
            ids.push_back(x->id);
            qelem_set(x->q);
            defer_low(x, (method)tasker_deferred, nullptr, 0, nullptr);
            qelem_set(stay->q);
            defer_low(stay, (method)tasker_deferred, nullptr, 0, nullptr);
            if (!x->free_self) {
                while (handed.load())
                    std::this_thread::yield();
                handed = x;
            }
            host_run_pending(0);
        });
    if (t_tasker *x = handed.exchange(nullptr))
        free_recorded(x, x->id, 0);
    host_run_pending(0);
    for (int id : ids) {
        ASSERT_TRUE(records[id].freed.load());
        ASSERT_EQ(records[id].after_free.load(), 0) << "a task ran after its object's free returned";
    }
    EXPECT_EQ(records[stay->id].got.load(), 2L * rounds) << "a live object missed a task";
    object_free(stay);
}

TEST_F(ThreadsTest, ClockTasksOfObjectsFreedOnAnotherThreadNeverRunOnFreedMemory)
{
    // This thread moves the clock on, so the clocks fire on the scheduler thread, while a third thread makes
    // objects whose clocks keep setting themselves again and frees them; every fourth object frees itself from
    // its own clock task instead.
    next_id = 0;
    t_tasker *stay = new_tasker(false);
    clock_delay(stay->c, 1);
    std::atomic<bool> stop{false};
    std::vector<int> ids;
    std::thread freer([&] {
        for (int round = 0; !stop.load(); round++) {
            const bool free_self = round % 4 == 0;
            t_tasker *x = new_tasker(free_self);
            ids.push_back(x->id);
            clock_delay(x->c, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (!free_self)
                free_recorded(x, x->id, round);
        }
    });
    long advances = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
        host_clock_advance(1);
        advances++;
    }
    stop = true;
    freer.join();
    // An object that was to free itself but whose clock did not fire yet goes now.
    for (int i = 0; i < 4; i++)
        host_clock_advance(1);
    for (int id : ids) {
        ASSERT_TRUE(records[id].freed.load());
        ASSERT_EQ(records[id].after_free.load(), 0) << "a clock task ran after its object's free returned";
    }
    EXPECT_EQ(records[stay->id].got.load(), advances + 4) << "a live object's clock missed a step";
    object_free(stay);
}

namespace {

// A box with one outlet, for patches whose cords change while they are saved.
t_class *cordbox_class;

void *cordbox_new()
{
    if (!cordbox_class) {
        cordbox_class = class_new("test.threadcordbox", (method)cordbox_new, 0L, sizeof(t_object), 0L, 0);
        class_register(gensym("box"), cordbox_class);
    }
    t_object *x = (t_object *)object_alloc(cordbox_class);
    intout(x);
    return x;
}

} // namespace

TEST_F(ThreadsTest, SavingAPatchWhileTheSchedulerThreadDrawsAndCutsItsCords)
{
    cordbox_new(); // registers the class
    t_patcher *p = patcher_new();
    void *src = patcher_newobject(p, gensym("test.threadcordbox"), 0, nullptr, nullptr);
    std::vector<void *> dst;
    for (int i = 0; i < 12; i++)
        dst.push_back(patcher_newobject(p, gensym("test.threadcordbox"), 0, nullptr, nullptr));
    ASSERT_EQ(host_connect(src, 0, dst[0], 0), MAX_ERR_NONE);
    char tmpl[] = "/tmp/kvo-threads-test-XXXXXX";
    const std::string file = std::string(mkdtemp(tmpl)) + "/cords.json";
    // The cords past the first grow beyond any small buffer and shrink again, so their storage moves.
    both(
        [&] {
            for (size_t i = 1; i < dst.size(); i++)
                host_connect(src, 0, dst[i], 0);
            for (size_t i = 1; i < dst.size(); i++)
                host_disconnect(src, 0, dst[i], 0);
        },
        [&](int) { ASSERT_EQ(patcher_save(p, file.c_str()), 0); });
    ASSERT_EQ(patcher_save(p, file.c_str()), 0);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\"connections\"");
    ASSERT_NE(at, std::string::npos);
    // Only the cord that stayed, from the first box's outlet to the second box's first inlet.
    std::string rest = text.substr(at);
    rest.erase(std::remove_if(rest.begin(), rest.end(), ::isspace), rest.end());
    EXPECT_EQ(rest, "\"connections\":[[1,0,2,0]]}");
    patcher_free(p);
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

namespace {

// An object that adds its proxy inlets in its new function while another thread may already draw cords to it:
// it is live from object_alloc on, and it is published there.
struct t_proxied {
    t_object ob;
};

t_class *proxied_class;
std::atomic<t_proxied *> proxied_published{nullptr};
std::atomic<long> proxied_got{0};

void proxied_int(t_proxied *, t_atom_long) { proxied_got++; }

// A class whose objects have nothing but an "int" method, made the first time it is asked for.
t_class *int_class(t_class *&c, const char *name, long size, method int_method)
{
    if (!c) {
        c = class_new(name, 0L, 0L, size, 0L, 0);
        class_addmethod(c, int_method, "int", A_LONG, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

t_proxied *new_proxied()
{
    t_proxied *x = (t_proxied *)object_alloc(
        int_class(proxied_class, "test.threadproxied", sizeof(t_proxied), (method)proxied_int));
    proxied_published = x;
    for (long i = 1; i <= 4; i++)
        proxy_new(x, i, nullptr);
    return x;
}

} // namespace

TEST_F(ThreadsTest, CordsDrawnToInletsAnObjectIsStillMakingReadOnlyWhatIsThere)
{
    // The scheduler thread draws cords to the proxy inlets of the newest object while its new function is still
    // adding them: a cord to an inlet not yet there is refused, one to an inlet there is made. Once every object
    // is freed, the sender's cords reach nothing.
    t_send *s = new_send();
    std::atomic<long> made{0};
    both(
        [&] {
            if (t_proxied *x = proxied_published.load())
                made += host_connect(s, 0, x, 1 + (long)(made.load() % 4)) == MAX_ERR_NONE;
        },
        [&](int) {
            t_proxied *x = new_proxied();
            std::this_thread::yield();
            proxied_published = nullptr;
            object_free(x);
        });
    EXPECT_GT(made.load(), 0);
    proxied_got = 0;
    typedmess(s, gensym("bang"), 0, nullptr);
    EXPECT_EQ(proxied_got.load(), 0);
    object_free(s);
}

namespace {

// An object whose new function adds many proxy inlets and outlets, enough that their lists grow several times,
// while another thread already sends into its inlets. Its "int" checks that the message came through the inlet
// it was sent to, and asks for its outlets (its memory stays while its method runs).
struct t_growing {
    t_object ob;
};

const long GROWING_INLETS = 40;
t_class *growing_class;
std::atomic<t_growing *> growing_published{nullptr};
std::atomic<long> growing_got{0}, growing_wrong{0}, growing_outlets_missing{0};

void growing_int(t_growing *x, t_atom_long v)
{
    growing_got++;
    if (proxy_getinlet(&x->ob) != v)
        growing_wrong++;
    // Once the free of x has begun on the other thread, x answers as no object here (the free waits for this
    // method): an outlet is missing only while x is still an object.
    for (long i = 0, n = object_outlet_count(x); i < n; i++)
        growing_outlets_missing += !object_outlet(x, i) && object_isvalid(x);
}

t_growing *new_growing()
{
    t_growing *x = (t_growing *)object_alloc(
        int_class(growing_class, "test.threadgrowing", sizeof(t_growing), (method)growing_int));
    growing_published = x;
    for (long i = 1; i <= GROWING_INLETS; i++) {
        proxy_new(x, i, nullptr);
        outlet_new(x, nullptr);
    }
    return x;
}

} // namespace

TEST_F(ThreadsTest, InletsAndOutletsAnObjectIsStillMakingAreReadWholeFromTheOtherThread)
{
    // The scheduler thread sends into the inlets of the newest object while its new function is still adding
    // them and its outlets: a send into an inlet not yet there is refused, one into an inlet there arrives
    // through that inlet, and every outlet counted is there.
    long sent = 0;
    growing_got = growing_wrong = growing_outlets_missing = 0;
    long k = 0;
    both(
        [&] {
            t_growing *x = growing_published.load();
            if (!x)
                return;
            k = (k + 7) % (GROWING_INLETS + 1);
            t_atom a;
            atom_setlong(&a, k);
            sent += object_inlet_send(x, k, gensym("int"), 1, &a) == MAX_ERR_NONE;
        },
        [&](int) {
            t_growing *x = new_growing();
            std::this_thread::yield();
            growing_published = nullptr;
            object_free(x);
        });
    EXPECT_GT(sent, 0);
    EXPECT_EQ(growing_got.load(), sent);
    EXPECT_EQ(growing_wrong.load(), 0);
    EXPECT_EQ(growing_outlets_missing.load(), 0);
}

namespace {

// A box made from its saved dictionary that keeps the dictionary and reads it in its free function, slowly, so a
// free on the scheduler thread is still reading it while the main thread makes the next box in the patcher.
struct t_dictbox {
    t_object ob;
    t_dictionary *dict;
};

t_class *dictbox_class;
std::atomic<long> dictbox_misreads{0};

void *dictbox_new(t_symbol *, long ac, t_atom *av)
{
    t_dictbox *x = (t_dictbox *)object_alloc(dictbox_class);
    x->dict = ac > 0 ? (t_dictionary *)atom_getobj(av + ac - 1) : nullptr;
    return x;
}

void dictbox_free(t_dictbox *x)
{
    for (int i = 0; i < 200; i++)
        if (!x->dict || !dictionary_hasentry(x->dict, gensym("patching_rect")))
            dictbox_misreads++;
}

} // namespace

TEST_F(ThreadsTest, ABoxFreedOnTheSchedulerThreadReadsItsDictionaryToTheEndOfItsFree)
{
    if (!dictbox_class) {
        dictbox_class =
            class_new("test.threaddictbox", (method)dictbox_new, (method)dictbox_free, sizeof(t_dictbox), 0L, A_GIMME, 0);
        class_setflags(dictbox_class, CLASS_FLAG_NEWDICTIONARY);
        class_register(gensym("box"), dictbox_class);
    }
    // The main thread makes boxes in a patcher (which releases the dictionaries of boxes freed before) while the
    // scheduler thread frees them: a dictionary goes only once its box's free has returned.
    t_patcher *p = patcher_new();
    std::vector<t_atom> saved = parse("@patching_rect 0 0 10 10");
    std::atomic<void *> handed{nullptr};
    dictbox_misreads = 0;
    both(
        [&] {
            if (void *x = handed.exchange(nullptr))
                object_free(x);
        },
        [&](int) {
            void *x = patcher_newobject(p, gensym("test.threaddictbox"), 0, nullptr,
                                        attr_args_dictionary((long)saved.size(), saved.data()));
            ASSERT_NE(x, nullptr);
            while (handed.load())
                std::this_thread::yield();
            handed = x;
        });
    if (void *x = handed.exchange(nullptr))
        object_free(x);
    EXPECT_EQ(dictbox_misreads.load(), 0);
    EXPECT_EQ(patcher_boxcount(p), 0);
    patcher_free(p);
    host_run_pending(0);
}
