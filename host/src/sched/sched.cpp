// The main-thread queue (queue elements and deferred calls), clocks, the host's virtual clock, the scheduler
// thread and the critical region.
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "internal.h"

// A queue element's and a clock's task runs as a delivery to its object (kvo_host::task_run): `serial` is the
// object's, or 0 when the owner is no object.
struct _qelem {
    void *obj;
    unsigned long serial;
    method fn;
    bool pending;
    bool running;
    bool free_after_run;
};

struct _clock {
    void *obj;
    unsigned long serial;
    method fn;
    bool pending;
    double due;
    uint64_t seq;
};

namespace {

struct Task {
    uint64_t seq;
    t_qelem *q;         // a queue element, or
    void *obj;          // a deferred call
    unsigned long serial; // its object's, or 0 when it had none live
    method fn;
    t_symbol *s;
    std::vector<t_atom> atoms;
    double due;         // virtual time (ms) from which a pass may run it
};

struct MainQueue {
    std::mutex lock;
    std::deque<Task> tasks;
    std::vector<t_clock *> clocks; // set clocks, in the order they were set
    uint64_t next_seq = 1;
    std::thread::id main_id;
    double now = 0; // the virtual clock, in milliseconds
};

MainQueue &mq()
{
    static MainQueue *q = new MainQueue;
    return *q;
}

// One tick, a sixtieth of a second: the host's display frame and the interval at which it services its queue.
const double TICK_MS = 1000.0 / 60.0;

// The tick a time falls in; the small allowance keeps sums of tick lengths on their tick.
double tick_of(double t) { return std::floor(t / TICK_MS + 1e-6); }
double next_tick(double t) { return (tick_of(t) + 1) * TICK_MS; }
// Times met by sums of fractions of a millisecond count as reached within this allowance.
const double DUE_SLACK = 1e-6;

std::recursive_mutex &critical()
{
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

struct Scheduler {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::thread thread;
    std::thread::id id;
};

Scheduler &sched()
{
    static Scheduler *s = new Scheduler;
    return *s;
}

void scheduler_loop()
{
    Scheduler &s = sched();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(s.lock);
            s.cv.wait(g, [&] { return !s.jobs.empty(); });
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        }
        job();
    }
}

void push_deferred(void *obj, method fn, t_symbol *s, long ac, t_atom *av, bool front)
{
    MainQueue &q = mq();
    Task t{0, nullptr, obj, kvo_host::task_owner_serial(obj), fn, s, {}, 0};
    if (ac > 0 && av)
        t.atoms.assign(av, av + ac); // symbols and object pointers are copied shallowly
    std::lock_guard<std::mutex> g(q.lock);
    t.seq = q.next_seq++;
    t.due = q.now;
    if (front)
        q.tasks.push_front(std::move(t));
    else
        q.tasks.push_back(std::move(t));
}

} // namespace

namespace kvo_host {

bool is_main_thread() { return std::this_thread::get_id() == mq().main_id; }

void sched_init()
{
    mq().main_id = std::this_thread::get_id();
    Scheduler &s = sched();
    s.thread = std::thread(scheduler_loop);
    s.id = s.thread.get_id();
    s.thread.detach();
}

void sched_cancel_object(void *x)
{
    MainQueue &q = mq();
    std::lock_guard<std::mutex> g(q.lock);
    for (size_t i = 0; i < q.tasks.size();)
        if (!q.tasks[i].q && q.tasks[i].obj == x)
            q.tasks.erase(q.tasks.begin() + (long)i);
        else
            i++;
}

} // namespace kvo_host

t_qelem *qelem_new(void *obj, method fn)
{
    return new t_qelem{obj, kvo_host::task_owner_serial(obj), fn, false, false, false};
}

static void qelem_enqueue(t_qelem *q, bool front)
{
    if (!q)
        return;
    MainQueue &m = mq();
    std::lock_guard<std::mutex> g(m.lock);
    if (q->free_after_run)
        return;
    if (q->pending) {
        if (front) {
            for (size_t i = 0; i < m.tasks.size(); i++)
                if (m.tasks[i].q == q) {
                    Task t = std::move(m.tasks[i]);
                    m.tasks.erase(m.tasks.begin() + (long)i);
                    m.tasks.push_front(std::move(t));
                    break;
                }
        }
        return;
    }
    q->pending = true;
    // An element that sets itself again from its own task (a held press repeating, say) runs at the queue's next
    // service, a tick later on the virtual clock; anything else, also a set from another thread while the task
    // runs, runs in the next pass.
    bool rearmed = q->running && kvo_host::is_main_thread();
    Task t{m.next_seq++, q, nullptr, 0, nullptr, nullptr, {}, rearmed ? next_tick(m.now) : m.now};
    if (front)
        m.tasks.push_front(std::move(t));
    else
        m.tasks.push_back(std::move(t));
}

void qelem_set(t_qelem *q) { qelem_enqueue(q, false); }
void qelem_front(t_qelem *q) { qelem_enqueue(q, true); }

void qelem_unset(t_qelem *q)
{
    if (!q)
        return;
    MainQueue &m = mq();
    std::lock_guard<std::mutex> g(m.lock);
    if (!q->pending)
        return;
    q->pending = false;
    for (size_t i = 0; i < m.tasks.size(); i++)
        if (m.tasks[i].q == q) {
            m.tasks.erase(m.tasks.begin() + (long)i);
            break;
        }
}

void qelem_free(t_qelem *q)
{
    if (!q)
        return;
    qelem_unset(q);
    {
        std::lock_guard<std::mutex> g(mq().lock);
        if (q->running) { // freed by its own task: release it when the task returns
            q->free_after_run = true;
            return;
        }
    }
    delete q;
}

void *defer_low(void *obj, method fn, t_symbol *s, long ac, t_atom *av)
{
    push_deferred(obj, fn, s, ac, av, false);
    return nullptr;
}

void *defer(void *obj, method fn, t_symbol *s, long ac, t_atom *av)
{
    if (kvo_host::is_main_thread()) {
        ((defer_fn)fn)(obj, s, ac, av);
        return nullptr;
    }
    return defer_low(obj, fn, s, ac, av);
}

namespace {

long run_passes(long max_passes)
{
    MainQueue &m = mq();
    long ran = 0;
    long limit = max_passes > 0 ? max_passes : 10000;
    for (long pass = 0; pass < limit; pass++) {
        uint64_t end;
        double now;
        {
            std::lock_guard<std::mutex> g(m.lock);
            end = m.next_seq;
            now = m.now;
            bool due = false;
            for (const Task &t : m.tasks)
                if ((due = t.due <= now + DUE_SLACK))
                    break;
            if (!due)
                break;
        }
        // Work queued during this pass (a re-armed element, say) waits for the next one.
        for (;;) {
            Task t;
            {
                std::lock_guard<std::mutex> g(m.lock);
                size_t i = 0;
                while (i < m.tasks.size() && (m.tasks[i].seq >= end || m.tasks[i].due > now + DUE_SLACK))
                    i++;
                if (i == m.tasks.size())
                    break;
                t = std::move(m.tasks[i]);
                m.tasks.erase(m.tasks.begin() + (long)i);
                if (t.q) {
                    t.q->pending = false;
                    t.q->running = true;
                }
            }
            ran++;
            if (t.q) {
                kvo_host::task_run(t.q->obj, t.q->serial, (void (*)(void *))t.q->fn, t.q->obj);
                bool release;
                {
                    std::lock_guard<std::mutex> g(m.lock);
                    t.q->running = false;
                    release = t.q->free_after_run;
                }
                if (release)
                    delete t.q;
            } else if (!t.obj || t.serial) {
                // A call for an object that was not live when it was deferred, or is gone now, is dropped.
                kvo_host::task_run(
                    t.obj, t.serial,
                    [](void *a) {
                        Task &t = *(Task *)a;
                        ((defer_fn)t.fn)(t.obj, t.s, (long)t.atoms.size(), t.atoms.empty() ? nullptr : t.atoms.data());
                    },
                    &t);
            }
        }
    }
    return ran;
}

// The earliest time after now at which something falls due: a queued task, a clock, or the next display frame
// while a box waits for its paint. Infinity when nothing waits.
double next_due()
{
    MainQueue &m = mq();
    double next = INFINITY, now;
    {
        std::lock_guard<std::mutex> g(m.lock);
        now = m.now;
        for (const Task &t : m.tasks)
            next = std::fmin(next, t.due);
        for (const t_clock *c : m.clocks)
            next = std::fmin(next, c->due);
    }
    if (kvo_host::paints_waiting())
        next = std::fmin(next, next_tick(now));
    return std::fmax(next, now);
}

// Fires the clocks due by now, in order of their times (then of setting), on the scheduler thread.
void fire_clocks()
{
    MainQueue &m = mq();
    uint64_t end;
    {
        std::lock_guard<std::mutex> g(m.lock);
        end = m.next_seq;
    }
    // A clock set again by its own task for now fires at the next step of the clock, not in this loop.
    for (;;) {
        t_clock *first = nullptr;
        void *obj;
        unsigned long serial;
        method fn;
        {
            std::lock_guard<std::mutex> g(m.lock);
            for (t_clock *c : m.clocks)
                if (c->seq < end && c->due <= m.now + DUE_SLACK && (!first || c->due < first->due || (c->due == first->due && c->seq < first->seq)))
                    first = c;
            if (!first)
                return;
            first->pending = false;
            m.clocks.erase(std::find(m.clocks.begin(), m.clocks.end(), first));
            obj = first->obj;
            serial = first->serial;
            fn = first->fn;
        }
        struct Call {
            void *obj;
            unsigned long serial;
            method fn;
        } call{obj, serial, fn};
        host_sched_run(
            [](void *a) {
                const Call *c = (Call *)a;
                kvo_host::task_run(c->obj, c->serial, (void (*)(void *))c->fn, c->obj);
            },
            &call);
    }
}

} // namespace

long host_run_pending(long max_passes)
{
    if (!kvo_host::is_main_thread())
        return 0;
    long ran = run_passes(max_passes);
    kvo_host::paint_frame(tick_of(host_clock_now()));
    return ran;
}

double host_clock_now(void)
{
    std::lock_guard<std::mutex> g(mq().lock);
    return mq().now;
}

void host_clock_advance(double ms)
{
    if (!kvo_host::is_main_thread() || !(ms >= 0) || !std::isfinite(ms))
        return;
    MainQueue &m = mq();
    double target = host_clock_now() + ms;
    fire_clocks();
    host_run_pending(0);
    for (;;) {
        double now = host_clock_now(), next = next_due();
        // Work still due after a whole drain (elements that set each other without end) waits for the next
        // tick, so the clock always moves on.
        if (next <= now + DUE_SLACK)
            next = next_tick(now);
        if (next > target + DUE_SLACK)
            break;
        {
            std::lock_guard<std::mutex> g(m.lock);
            m.now = std::fmax(m.now, next);
        }
        fire_clocks();
        host_run_pending(0);
    }
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.now = std::fmax(m.now, target);
    }
    host_run_pending(0);
}

namespace kvo_host {

unsigned long clock_ticks()
{
    return (unsigned long)tick_of(host_clock_now());
}

unsigned long clock_wait_ticks(unsigned long n)
{
    MainQueue &m = mq();
    std::lock_guard<std::mutex> g(m.lock);
    m.now += (double)n * TICK_MS;
    return (unsigned long)tick_of(m.now);
}

} // namespace kvo_host

t_clock *clock_new(void *obj, method fn) { return new t_clock{obj, kvo_host::task_owner_serial(obj), fn, false, 0, 0}; }

void clock_fdelay(t_clock *c, double ms)
{
    if (!c)
        return;
    MainQueue &m = mq();
    std::lock_guard<std::mutex> g(m.lock);
    if (!c->pending)
        m.clocks.push_back(c);
    c->pending = true;
    c->due = m.now + (std::isfinite(ms) && ms > 0 ? ms : 0);
    c->seq = m.next_seq++;
}

void clock_delay(t_clock *c, long ms) { clock_fdelay(c, (double)ms); }

void clock_unset(t_clock *c)
{
    if (!c)
        return;
    MainQueue &m = mq();
    std::lock_guard<std::mutex> g(m.lock);
    if (!c->pending)
        return;
    c->pending = false;
    m.clocks.erase(std::find(m.clocks.begin(), m.clocks.end(), c));
}

void clock_free(t_clock *c)
{
    clock_unset(c);
    delete c;
}

long host_pending_count(void)
{
    std::lock_guard<std::mutex> g(mq().lock);
    return (long)mq().tasks.size();
}

void host_sched_run(void (*fn)(void *), void *arg)
{
    Scheduler &s = sched();
    std::promise<void> done;
    auto fut = done.get_future();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.jobs.push_back([&] {
            fn(arg);
            done.set_value();
        });
    }
    s.cv.notify_one();
    fut.wait();
}

namespace {
// How deep this thread holds the critical region.
__attribute__((tls_model("initial-exec"))) thread_local long critical_depth = 0;
} // namespace

void critical_enter(long)
{
    critical().lock();
    critical_depth++;
}

void critical_exit(long)
{
    if (critical_depth <= 0)
        return;
    critical_depth--;
    critical().unlock();
}

long kvo_host::critical_leave_all()
{
    const long depth = critical_depth;
    for (long i = 0; i < depth; i++)
        critical().unlock();
    critical_depth = 0;
    return depth;
}

void kvo_host::critical_retake(long depth)
{
    for (long i = 0; i < depth; i++)
        critical().lock();
    critical_depth = depth;
}

long systhread_ismainthread(void) { return kvo_host::is_main_thread() ? 1 : 0; }
long systhread_istimerthread(void) { return std::this_thread::get_id() == sched().id ? 1 : 0; }
