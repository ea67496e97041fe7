// Outlet delivery on the scheduler thread while the main thread draws and cuts cords and frees objects: nothing
// freed is touched, a receiver whose free has returned gets nothing more, and receivers that stay connected get
// every message.
#include <atomic>
#include <chrono>
#include <thread>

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
    kvo_critical guard;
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

t_recv *new_recv()
{
    t_recv *x = (t_recv *)object_alloc(recv_class);
    x->id = next_id++ % RECORDS;
    Record &r = records[x->id];
    r.got = 0;
    r.freed = false;
    r.after_free = 0;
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

// Frees a receiver and marks it freed once the free has returned; every few frees happen inside the critical
// region, as a box's edit would.
void free_recv(t_recv *x, int round)
{
    const int id = x->id;
    if (round % 3 == 0) {
        kvo_critical guard;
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

    // Bangs `driver` from the scheduler thread without pause while `edit(round)` runs on this thread, round
    // after round, for a bounded time; answers the number of rounds.
    int run(void *driver, const std::function<void(int)> &edit)
    {
        std::atomic<bool> stop{false};
        std::thread scheduler([&] {
            struct Loop {
                void *driver;
                std::atomic<bool> *stop;
            } loop{driver, &stop};
            host_sched_run(
                [](void *a) {
                    Loop *l = (Loop *)a;
                    while (!l->stop->load())
                        typedmess(l->driver, gensym("bang"), 0, nullptr);
                },
                &loop);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        int round = 0;
        while (std::chrono::steady_clock::now() < end)
            edit(round++);
        stop = true;
        scheduler.join();
        return round;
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
                free_recv(r, round);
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
                kvo_critical guard;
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
            kvo_critical guard;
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
