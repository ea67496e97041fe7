// Two threads at once on one patcher: this thread makes boxes, names them and finds them, frees some and binds
// a symbol to each, while another thread frees the others (as a message from the scheduler thread frees a box)
// and binds symbols to them and to objects of its own; both intern new symbols all the while. Every box keeps its
// name until it is freed and is found nowhere after, every binding to a freed object is cleared, and the boxes
// that stay keep the order they were made in. And symbols bound on both threads at once outside the critical
// region, as objects bind them: each free clears the symbols still bound to its object and no other.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

struct t_plain {
    t_object ob;
    t_outlet *out;
};

t_class *plain_class, *own_class;

void *plain_new()
{
    t_plain *x = (t_plain *)object_alloc(plain_class);
    x->out = outlet_new(x, nullptr);
    return x;
}

class BoxesThreadsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!plain_class) {
            plain_class = class_new("test.threadbox", (method)plain_new, 0L, sizeof(t_plain), 0L, 0);
            class_register(gensym("box"), plain_class);
            own_class = class_new("test.threadown", nullptr, 0L, sizeof(t_object), 0L, 0);
            class_register(gensym("nobox"), own_class);
        }
    }
};

t_symbol *named(const char *prefix, long n) { return gensym((prefix + std::to_string(n)).c_str()); }

void *bound(t_symbol *s)
{
    kvo_critical region;
    return s->s_thing;
}

void bind(t_symbol *s, void *x)
{
    kvo_critical region;
    s->s_thing = x;
}

TEST_F(BoxesThreadsTest, BoxesNamedFoundAndFreedOnBothThreadsWhileBothBindSymbols)
{
    t_patcher *p = patcher_new();
    std::mutex lock;
    std::deque<std::pair<void *, long>> handed; // boxes made here for the other thread to free, oldest first
    std::atomic<long> wrong{0};
    t_symbol *hx = gensym("#X");

    while_thread_runs(
        3000,
        [&](int i) {
            std::pair<void *, long> b{nullptr, 0};
            while (!b.first) { // this thread keeps making them
                std::lock_guard<std::mutex> g(lock);
                if (!handed.empty()) {
                    b = handed.front();
                    handed.pop_front();
                }
            }
            t_symbol *mine = named("other-", i);
            void *own = object_alloc(own_class);
            bind(mine, own);
            if (patcher_boxname(p, b.first) != named("main-", b.second))
                wrong++;
            t_symbol *s = named("boxbound-", b.second);
            bind(s, b.first);
            object_free(b.first);
            // The freed box's record is gone (a record left behind keeps its name). The main thread may have made
            // a box at its address since, with no name yet or one of a later round, so only the freed box's own
            // names are wrong there.
            t_symbol *now = patcher_boxname(p, b.first);
            if (now == named("main-", b.second) || now == named("first-", b.second) || bound(s))
                wrong++;
            object_free(own);
            if (bound(mine))
                wrong++;
        },
        [&](long n) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (handed.size() > 64) // the other thread is behind: only look
                    n = -1;
            }
            if (n >= 0) {
                void *x = patcher_newobject(p, gensym("test.threadbox"), 0, nullptr, nullptr);
                t_symbol *first = named("first-", n), *name = named("main-", n);
                patcher_setboxname(p, x, first);
                if (patcher_boxname(p, x) != first)
                    wrong++;
                patcher_setboxname(p, x, name);
                if (patcher_boxname(p, x) != name || patcher_of(x) != p)
                    wrong++;
                bind(hx, x);
                if (n % 3 == 0) {
                    object_free(x);
                    if (bound(hx) == x || patcher_boxname(p, x) != symbol_empty())
                        wrong++;
                } else {
                    std::lock_guard<std::mutex> g(lock);
                    handed.emplace_back(x, n);
                }
            }
            patcher_getbox(p, patcher_boxcount(p) / 2);
        });

    EXPECT_EQ(wrong.load(), 0);
    // What the other thread did not take stays, in the order it was made.
    ASSERT_EQ(patcher_boxcount(p), (long)handed.size());
    for (size_t i = 0; i < handed.size(); i++) {
        ASSERT_EQ(patcher_getbox(p, (long)i), handed[i].first);
        ASSERT_EQ(patcher_boxname(p, handed[i].first), named("main-", handed[i].second));
    }
    patcher_free(p);
    host_run_pending(0);
    EXPECT_EQ(bound(hx), nullptr);
}

} // namespace

namespace {

// One thread's share of the bindings test: each round binds symbols to two objects of its own without entering
// the critical region (as an object writes `s_thing` from whatever thread it runs on): a symbol of the round, a
// symbol bound again every eighth round, a symbol bound to the first object and then to the second, and "#X"
// inside the critical region (both threads bind that one, so it is checked only at the end: the other thread's
// next object may take the freed one's address). Freeing the first object clears exactly the symbols still bound
// to it; every fourth round the second object is kept, with its symbol, for the end.
struct BindingRounds {
    std::string tag;
    std::vector<std::pair<void *, t_symbol *>> kept;
    long wrong = 0;

    void round(int k)
    {
        t_symbol *once = named((tag + "-once-").c_str(), k), *again = named((tag + "-again-").c_str(), k % 8);
        t_symbol *moved = named((tag + "-moved-").c_str(), 0), *stays = named((tag + "-stays-").c_str(), k);
        t_symbol *hx = gensym("#X");
        void *first = object_alloc(own_class), *second = object_alloc(own_class);
        once->s_thing = first;
        again->s_thing = first;
        moved->s_thing = first;
        moved->s_thing = second;
        stays->s_thing = second;
        bind(hx, first);
        object_free(first);
        if (once->s_thing || again->s_thing || moved->s_thing != second || stays->s_thing != second)
            wrong++;
        if (k % 4 == 0) {
            kept.emplace_back(second, stays);
            moved->s_thing = nullptr;
            return;
        }
        object_free(second);
        if (moved->s_thing || stays->s_thing)
            wrong++;
    }
};

TEST_F(BoxesThreadsTest, SymbolsBoundOutsideTheCriticalRegionOnBothThreadsAreClearedByTheFreeOfTheirObject)
{
    BindingRounds mine{"main"}, other{"other"};
    const int ROUNDS = 2000;
    int done = 0;
    while_thread_runs(
        ROUNDS, [&](int k) { other.round(k); },
        [&](long) {
            if (done < ROUNDS)
                mine.round(done++);
        });
    while (done < ROUNDS)
        mine.round(done++);

    EXPECT_EQ(mine.wrong, 0);
    EXPECT_EQ(other.wrong, 0);
    EXPECT_EQ(bound(gensym("#X")), nullptr); // every object it was bound to is freed
    // The kept objects are still bound, each to its own symbol, until their free.
    for (BindingRounds *r : {&mine, &other}) {
        ASSERT_EQ(r->kept.size(), (size_t)ROUNDS / 4);
        for (auto &[x, s] : r->kept)
            EXPECT_EQ(s->s_thing, x) << s->s_name;
        for (auto &[x, s] : r->kept) {
            object_free(x);
            EXPECT_EQ(s->s_thing, nullptr) << s->s_name;
        }
    }
}

} // namespace
