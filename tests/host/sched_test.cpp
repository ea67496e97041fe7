// Queue elements, deferred calls, the critical region and the scheduler thread.
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "testsupport.h"

using V = std::vector<std::string>;

namespace {

// Every task and deferred call appends here. SetUp clears it, so each test sees only its own
// entries.
std::vector<std::string> log_;
t_qelem *rearm_q;
// Counts the runs task_rearm has left. It is decremented before the check, so a value of 3 gives
// three runs and the third does not set the element again.
int rearm_left;

void task_a(void *) { log_.push_back("a"); }
void task_b(void *) { log_.push_back("b"); }
void task_rearm(void *)
{
    log_.push_back("r");
    if (--rearm_left > 0)
        qelem_set(rearm_q);
}
void deferred(void *x, t_symbol *s, long ac, t_atom *av)
{
    // Logs the selector, the atoms as text, and " !main" when the call is not on the main thread.
    // The tests can then see which thread ran it and what arguments it got.
    log_.push_back(std::string("d ") + s->s_name + " " + text_of(ac, av) + (systhread_ismainthread() ? "" : " !main"));
}

class SchedTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        log_.clear();
    }
};

} // namespace

TEST_F(SchedTest, SettingAPendingElementRunsItOnce)
{
    t_qelem *a = qelem_new(nullptr, (method)task_a);
    t_qelem *b = qelem_new(nullptr, (method)task_b);
    qelem_set(a);
    qelem_set(b);
    // Setting an element that is already pending adds no second run. So a runs once and the drain
    // reports 2 runs, not 4.
    qelem_set(a);
    qelem_set(a);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(host_run_pending(0), 2);
    EXPECT_EQ(log_, (V{"a", "b"}));
    qelem_set(a);
    // qelem_front moves b ahead of a, even though a was set first. That is why the log ends "b",
    // "a".
    qelem_front(b);
    host_run_pending(0);
    EXPECT_EQ(log_, (V{"a", "b", "b", "a"}));
    qelem_free(a);
    qelem_free(b);
}

// A self-re-arming element (a held press) repeats once a tick of the virtual clock, only as far as the clock goes.
TEST_F(SchedTest, ARearmedElementRunsAgainOnlyAsTheClockGoes)
{
    rearm_q = qelem_new(nullptr, (method)task_rearm);
    rearm_left = 1000;
    qelem_set(rearm_q);
    double start = host_clock_now();
    // The run sets the element again from inside its own task. That set waits for the next tick,
    // so one run is reported and one element stays pending.
    EXPECT_EQ(host_run_pending(0), 1);
    EXPECT_EQ(host_pending_count(), 1);
    EXPECT_EQ(host_run_pending(0), 0); // draining does not move the clock
    EXPECT_EQ(host_clock_now(), start);
    // next_frame moves the clock one tick of 1000/60 ms (see the check below), which runs the
    // pending element once, for 2 entries.
    next_frame();
    EXPECT_EQ(log_.size(), 2u);
    host_clock_advance(500); // 30 ticks
    // Each of the 30 ticks runs the element once: 2 + 30 = 32.
    EXPECT_EQ(log_.size(), 32u);
    EXPECT_DOUBLE_EQ(host_clock_now(), start + 1000.0 / 60 + 500);
    // rearm_left is still positive here, but unsetting drops the pending run, so the later advance
    // adds nothing.
    qelem_unset(rearm_q);
    host_clock_advance(100);
    EXPECT_EQ(log_.size(), 32u);
    // It ends where it stops setting itself.
    rearm_left = 3;
    qelem_set(rearm_q);
    host_clock_advance(1000);
    EXPECT_EQ(log_.size(), 35u);
    EXPECT_EQ(host_pending_count(), 0);
    qelem_free(rearm_q);
}

std::vector<std::string> fired;
double clock_start;
void fire(void *name)
{
    // Records the name with the elapsed virtual milliseconds, rounded, plus " !timer" when the
    // clock fires off the scheduler thread.
    fired.push_back(std::string((const char *)name) + "@" + std::to_string(lround(host_clock_now() - clock_start)) +
                    (systhread_istimerthread() ? "" : " !timer"));
}

TEST_F(SchedTest, ClocksFireInTimeOrderOnTheSchedulerThread)
{
    fired.clear();
    clock_start = host_clock_now();
    t_clock *a = clock_new((void *)"a", (method)fire);
    t_clock *b = clock_new((void *)"b", (method)fire);
    t_clock *c = clock_new((void *)"c", (method)fire);
    clock_fdelay(a, 100);
    clock_delay(b, 50);
    clock_fdelay(c, 100);
    // Draining the queue does not move the clock, so no clock is due yet.
    host_run_pending(0);
    host_clock_advance(49.5);
    EXPECT_TRUE(fired.empty());
    host_clock_advance(0.5);
    EXPECT_EQ(fired, (V{"b@50"}));
    clock_unset(c);
    // The clock stands at 50, so b fires again at 50. c was unset, so after 200 ms only a follows,
    // at 100.
    clock_fdelay(b, 0); // set again from now
    host_clock_advance(200);
    EXPECT_EQ(fired, (V{"b@50", "b@50", "a@100"}));
    // Setting a set clock moves it; a freed one never fires.
    clock_fdelay(a, 10);
    clock_fdelay(a, 30);
    clock_fdelay(c, 20);
    clock_free(c);
    host_clock_advance(30);
    EXPECT_EQ(fired, (V{"b@50", "b@50", "a@100", "a@280"}));
    clock_free(a);
    clock_free(b);
}

TEST_F(SchedTest, ClocksDueAtTheSameTimeFireInTheOrderTheyWereSet)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, double>> sets; // clock, delay from now, in the order set
        V order;
    };
    // Equal times keep the order of setting. Setting a clock again puts it after clocks already
    // set for the same time, and an earlier time always comes first.
    const Case cases[] = {
        {"set a then b", {{"a", 40}, {"b", 40}}, {"a@40", "b@40"}},
        {"set b then a", {{"b", 40}, {"a", 40}}, {"b@40", "a@40"}},
        {"a set again after b", {{"a", 40}, {"b", 40}, {"c", 40}, {"a", 40}}, {"b@40", "c@40", "a@40"}},
        {"an earlier time first", {{"a", 40}, {"b", 40}, {"c", 30}}, {"c@30", "a@40", "b@40"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        // The virtual clock keeps running across cases, so times are measured from each case's
        // start.
        clock_start = host_clock_now();
        std::map<std::string, t_clock *> clocks;
        for (const char *name : {"a", "b", "c"})
            clocks[name] = clock_new((void *)name, (method)fire);
        for (const auto &[name, delay] : c.sets)
            clock_fdelay(clocks[name], delay);
        // 50 ms covers the longest delay, 40, so every set clock has fired.
        host_clock_advance(50);
        EXPECT_EQ(fired, c.order);
        for (auto &[name, clock] : clocks)
            clock_free(clock);
    }
}

namespace {

t_qelem *crossing_q;
int crossing_runs;

void set_crossing(void *) { qelem_set(crossing_q); }

// Sets its own element again from the scheduler thread, while it runs, the first time.
void task_crossing(void *)
{
    // Only the first run asks for the set, so the element runs exactly twice rather than forever.
    if (++crossing_runs == 1)
        host_sched_run(set_crossing, nullptr);
}

} // namespace

TEST_F(SchedTest, AnElementSetFromAnotherThreadWhileItRunsRunsAgainInTheSameDrain)
{
    // Only a set from the element's own task waits for the next tick; a set from another thread is new work.
    crossing_q = qelem_new(nullptr, (method)task_crossing);
    crossing_runs = 0;
    const double start = host_clock_now();
    qelem_set(crossing_q);
    // Both runs come from one drain, and the clock does not move.
    EXPECT_EQ(host_run_pending(0), 2);
    EXPECT_EQ(crossing_runs, 2);
    EXPECT_EQ(host_pending_count(), 0);
    EXPECT_EQ(host_clock_now(), start);
    qelem_free(crossing_q);
}

TEST_F(SchedTest, UnsetAndFreeCancel)
{
    t_qelem *a = qelem_new(nullptr, (method)task_a);
    t_qelem *b = qelem_new(nullptr, (method)task_b);
    qelem_set(a);
    qelem_set(b);
    // Unsetting and freeing each drop a pending element, so the drain runs nothing.
    qelem_unset(a);
    qelem_free(b);
    host_run_pending(0);
    EXPECT_TRUE(log_.empty());
    qelem_free(a);
}

TEST_F(SchedTest, DeferLowCopiesItsArgumentsAndKeepsOrder)
{
    t_qelem *a = qelem_new(nullptr, (method)task_a);
    std::vector<t_atom> args = parse("1 two 3.5");
    defer_low(nullptr, (method)deferred, gensym("first"), 3, args.data());
    // The first call logs 1 despite this change, because its atoms were copied when it was queued.
    // The second call is queued afterwards and sees 99.
    atom_setlong(&args[0], 99); // the caller's atoms may change at once
    qelem_set(a);
    defer_low(nullptr, (method)deferred, gensym("second"), 1, args.data());
    EXPECT_TRUE(log_.empty());
    host_run_pending(0);
    // Deferred calls and elements share one order, the order in which they were queued.
    EXPECT_EQ(log_, (V{"d first 1 two 3.5", "a", "d second 99"}));
    qelem_free(a);
}

TEST_F(SchedTest, DeferredCallsOfAFreedObjectAreCancelled)
{
    void *l = make("kvo.list");
    // The call is bound to l, so freeing l removes it from the queue before the drain.
    defer_low(l, (method)deferred, gensym("late"), 0, nullptr);
    object_free(l);
    host_run_pending(0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(SchedTest, DeferRunsAtOnceOnlyOnTheMainThread)
{
    defer(nullptr, (method)deferred, gensym("now"), 0, nullptr);
    EXPECT_EQ(log_, (V{"d now "}));
    // From the scheduler thread, defer queues the call instead of running it, so the log grows
    // only after the drain.
    host_sched_run([](void *) { defer(nullptr, (method)deferred, gensym("later"), 0, nullptr); }, nullptr);
    EXPECT_EQ(log_.size(), 1u);
    host_run_pending(0);
    EXPECT_EQ(log_, (V{"d now ", "d later "}));
}

TEST_F(SchedTest, MessagesFromTheSchedulerThreadRunThereAndQueueForTheMainThread)
{
    void *l = make("kvo.list");
    Tap tap(l);
    send_sched(l, "list 1 2 3");
    send_sched(l, "scramble");
    EXPECT_TRUE(tap.all().empty());
    host_run_pending(0);
    EXPECT_EQ(tap.all().size(), 2u);
    std::atomic<long> where{-1};
    // Encodes the thread as timer*10 + main. 10 means the scheduler thread and not the main
    // thread. The starting value of -1 fails the check if the function never ran.
    host_sched_run([](void *p) { *(std::atomic<long> *)p = systhread_istimerthread() * 10 + systhread_ismainthread(); },
                   &where);
    EXPECT_EQ(where.load(), 10);
    object_free(l);
}

TEST_F(SchedTest, CriticalRegionIsReentrantAndExcludesOtherThreads)
{
    critical_enter(0);
    // The same thread enters twice and must exit twice before the region is free.
    critical_enter(0);
    std::atomic<bool> entered{false};
    std::thread t([&] {
        critical_enter(0);
        entered = true;
        critical_exit(0);
    });
    // The pause gives t time to reach critical_enter and block on the region, which this thread
    // still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    critical_exit(0);
    EXPECT_FALSE(entered.load()) << "still held once";
    critical_exit(0);
    t.join();
    EXPECT_TRUE(entered.load());
}

namespace {
// Leaves the scope early, as an entry refusing bad input does.
bool guarded_early_return(bool refuse)
{
    // The guard releases the region when it goes out of scope, on both returns.
    kvo_critical region;
    if (refuse)
        return false;
    return true;
}
}

TEST_F(SchedTest, ScopedRegionIsLeftOnEveryExit)
{
    EXPECT_FALSE(guarded_early_return(true));
    try {
        kvo_critical region;
        kvo_critical again; // re-entrant within one thread
        // The throw leaves both nested guards, and each releases its own entry.
        throw 1;
    } catch (int) {
    }
    // Every exit released the region, so another thread takes it at once.
    std::atomic<bool> entered{false};
    // If any exit above had left the region held, this thread would block and join would never
    // return.
    std::thread t([&] {
        kvo_critical region;
        entered = true;
    });
    t.join();
    EXPECT_TRUE(entered.load());
}
