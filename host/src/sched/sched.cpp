// The main-thread queue (queue elements and deferred calls), the scheduler thread and the critical region.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "internal.h"

struct _qelem {
    void *obj;
    method fn;
    bool pending;
    bool running;
    bool free_after_run;
};

namespace {

struct Task {
    uint64_t seq;
    t_qelem *q;         // a queue element, or
    void *obj;          // a deferred call
    method fn;
    t_symbol *s;
    std::vector<t_atom> atoms;
};

struct MainQueue {
    std::mutex lock;
    std::deque<Task> tasks;
    uint64_t next_seq = 1;
    std::thread::id main_id;
};

MainQueue &mq()
{
    static MainQueue *q = new MainQueue;
    return *q;
}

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
    Task t{0, nullptr, obj, fn, s, {}};
    if (ac > 0 && av)
        t.atoms.assign(av, av + ac); // symbols and object pointers are copied shallowly
    std::lock_guard<std::mutex> g(q.lock);
    t.seq = q.next_seq++;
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
    return new t_qelem{obj, fn, false, false, false};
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
    Task t{m.next_seq++, q, nullptr, nullptr, nullptr, {}};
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

long host_run_pending(long max_passes)
{
    if (!kvo_host::is_main_thread())
        return 0;
    MainQueue &m = mq();
    long ran = 0;
    long limit = max_passes > 0 ? max_passes : 10000;
    for (long pass = 0; pass < limit; pass++) {
        uint64_t end;
        {
            std::lock_guard<std::mutex> g(m.lock);
            if (m.tasks.empty())
                break;
            end = m.next_seq;
        }
        // Work queued during this pass (a re-armed element, say) waits for the next one.
        for (;;) {
            Task t;
            {
                std::lock_guard<std::mutex> g(m.lock);
                size_t i = 0;
                while (i < m.tasks.size() && m.tasks[i].seq >= end)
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
                ((void (*)(void *))t.q->fn)(t.q->obj);
                bool release;
                {
                    std::lock_guard<std::mutex> g(m.lock);
                    t.q->running = false;
                    release = t.q->free_after_run;
                }
                if (release)
                    delete t.q;
            } else if (object_isvalid(t.obj) || !t.obj) {
                ((defer_fn)t.fn)(t.obj, t.s, (long)t.atoms.size(), t.atoms.empty() ? nullptr : t.atoms.data());
            }
        }
    }
    return ran;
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

void critical_enter(long) { critical().lock(); }
void critical_exit(long) { critical().unlock(); }

long systhread_ismainthread(void) { return kvo_host::is_main_thread() ? 1 : 0; }
long systhread_istimerthread(void) { return std::this_thread::get_id() == sched().id ? 1 : 0; }
