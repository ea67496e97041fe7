/*
 * Shared helpers for host tests. They set up separate folders for each process around every test,
 * turn text into atoms and back, and send messages to objects either directly or through the host
 * scheduler. A probe connected to every outlet captures what objects emit. The thread helpers run
 * one side on a second thread while the calling thread keeps working, so tests can exercise sends,
 * edits and repaints that happen at the same time; each joins its thread before returning.
 */
#include "testsupport.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "kvo/box.h"
#include "kvo/hostview.h"

// Test programs run in parallel: each process gets its own default and temporary folders, so files with fixed
// names (the print spool, say) never meet another process's.
static std::string process_folder()
{
    return std::string(KVO_BINARY_DIR) + "/test-run/" + std::to_string(getpid());
}

void HostTest::SetUp()
{
    host_init();
    host_set_bundle_path(KVO_TEST_BUNDLE_DIR);
    std::string base = process_folder();
    std::filesystem::create_directories(base + "/default");
    std::filesystem::create_directories(base + "/tmp");
    host_folder_set(HOST_FOLDER_DEFAULT, (base + "/default").c_str());
    host_folder_set(HOST_FOLDER_TEMPBASE, (base + "/tmp").c_str());
    // Work queued during setup runs now, and the console is cleared after it, so a test sees only
    // its own lines.
    host_run_pending(0);
    host_console_clear();
}

void HostTest::TearDown()
{
    host_run_pending(0);
    std::error_code ec;
    // Pending work has already run while the folders still existed; a removal error goes into ec
    // instead of throwing.
    std::filesystem::remove_all(process_folder(), ec);
}

std::vector<t_atom> parse(const std::string &text)
{
    long ac = 0;
    t_atom *av = nullptr;
    // atom_setparse allocates av; the atoms are copied out and the array is freed with
    // sysmem_freeptr.
    atom_setparse(&ac, &av, text.c_str());
    std::vector<t_atom> v(av, av + ac);
    sysmem_freeptr(av);
    return v;
}

std::string text_of(long ac, const t_atom *av)
{
    char *t = atoms_totext(ac, av);
    std::string s(t);
    sysmem_freeptr(t);
    return s;
}

std::string class_attrattr(t_class *c, const char *attr, const char *key)
{
    long ac = 0;
    t_atom *av = nullptr;
    class_attr_getattr(c, gensym(attr), gensym(key), &ac, &av);
    std::string s = text_of(ac, av);
    sysmem_freeptr(av);
    return s;
}

namespace {

struct Msg {
    void *x;
    long inlet;
    t_symbol *sel;
    std::vector<t_atom> args;
};

Msg make_msg(void *x, const std::string &text, long inlet)
{
    std::vector<t_atom> a = parse(text);
    Msg m{x, inlet, gensym("bang"), {}};
    // Empty text is a bang with no arguments. A leading symbol becomes the selector and the rest
    // its arguments. Otherwise a single number is int or float, and several atoms are a list of
    // all of them: "1 2" gives list 1 2, "3" gives int 3, and "set 4" gives set 4.
    if (a.empty())
        return m;
    if (a[0].a_type == A_SYM) {
        m.sel = a[0].a_w.w_sym;
        m.args.assign(a.begin() + 1, a.end());
    } else {
        m.sel = gensym(a.size() > 1 ? "list" : a[0].a_type == A_LONG ? "int" : "float");
        m.args = a;
    }
    return m;
}

void run_msg(void *p)
{
    Msg *m = (Msg *)p;
    // When there are no arguments, a null pointer is passed.
    object_inlet_send(m->x, m->inlet, m->sel, (long)m->args.size(), m->args.empty() ? nullptr : m->args.data());
}

} // namespace

void send(void *x, const std::string &text, long inlet)
{
    Msg m = make_msg(x, text, inlet);
    run_msg(&m);
}

void send_sched(void *x, const std::string &text, long inlet)
{
    Msg m = make_msg(x, text, inlet);
    // m lives on this call's stack, so host_sched_run must be done with it when it returns.
    host_sched_run(run_msg, &m);
}

void *make(const std::string &cls, const std::string &args, const char *name_space)
{
    std::vector<t_atom> a = parse(args);
    return object_new_typed(gensym(name_space), gensym(cls.c_str()), (long)a.size(), a.empty() ? nullptr : a.data());
}

Tap::Tap(void *x) : probe_(host_probe_new())
{
    // Outlet i goes to probe inlet i, so each recorded message's inlet is the outlet it came from.
    for (long i = 0; i < object_outlet_count(x); i++)
        host_connect(x, i, probe_, i);
}

Tap::~Tap() { object_free(probe_); }

static std::string msg_text(const t_probe_msg *m)
{
    std::string s = m->selector->s_name;
    if (m->ac)
        s += " " + text_of(m->ac, m->av);
    return s;
}

std::vector<std::string> Tap::at(long outlet) const
{
    std::vector<std::string> v;
    for (long i = 0; i < host_probe_count(probe_); i++) {
        const t_probe_msg *m = host_probe_get(probe_, i);
        if (m->inlet == outlet)
            v.push_back(msg_text(m));
    }
    return v;
}

std::vector<std::string> Tap::all() const
{
    std::vector<std::string> v;
    for (long i = 0; i < host_probe_count(probe_); i++) {
        const t_probe_msg *m = host_probe_get(probe_, i);
        v.push_back(std::to_string(m->inlet) + ": " + msg_text(m));
    }
    return v;
}

void Tap::clear() { host_probe_clear(probe_); }

std::vector<std::string> console_lines()
{
    std::vector<std::string> v;
    for (long i = 0; i < host_console_count(); i++) {
        const t_console_entry *e = host_console_get(i);
        std::string s = host_console_kindname(e->kind);
        // An empty class name is left out, giving "kind: text" instead of "kind classname: text".
        if (*e->classname)
            s += std::string(" ") + e->classname;
        v.push_back(s + ": " + e->text);
    }
    return v;
}

std::string assist_text(void *x, long m, long index)
{
    char buf[512];
    // host_assist writes into this 512-byte buffer.
    host_assist(x, m, index, buf);
    return buf;
}

std::string attr_text(void *x, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, gensym(name), &ac, &av);
    std::string text = text_of(ac, av);
    sysmem_freeptr(av);
    return text;
}

// One frame at 60 frames per second: 1000 / 60 ms of virtual time.
void next_frame() { host_clock_advance(1000.0 / 60.0); }

int while_sched_loops(const std::function<void()> &step, const std::function<void(int)> &edit, int ms)
{
    std::atomic<bool> stop{false};
    // The scheduler thread repeats step inside a single host_sched_run call until stop is set.
    // Meanwhile this thread calls edit with a rising round number for ms milliseconds, and the
    // number of rounds is returned.
    std::thread scheduler([&] {
        struct Loop {
            const std::function<void()> *step;
            std::atomic<bool> *stop;
        } loop{&step, &stop};
        host_sched_run(
            [](void *a) {
                Loop *l = (Loop *)a;
                while (!l->stop->load())
                    (*l->step)();
            },
            &loop);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int round = 0;
    while (std::chrono::steady_clock::now() < end)
        edit(round++);
    // stop is set only after editing ends and the thread is then joined, so step does not run
    // after this returns.
    stop = true;
    scheduler.join();
    return round;
}

void while_thread_runs(int rounds, const std::function<void(int)> &round, const std::function<void(long)> &step)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < rounds; i++)
            round(i);
        done = true;
    });
    // This thread keeps calling step with a rising count until the other thread has finished all
    // its rounds.
    for (long n = 0; !done; n++)
        step(n);
    other.join();
    // Work queued by the rounds runs after the thread is joined.
    host_run_pending(0);
}

void while_sched_sends(void *x, int rounds, const std::function<std::vector<std::string>(int)> &round,
                       const std::function<void(long)> &step)
{
    while_thread_runs(
        rounds,
        [&](int i) {
            // Each round's messages go through the scheduler, sent from the other thread.
            for (const std::string &m : round(i))
                send_sched(x, m);
        },
        step);
}

void while_scheduler_sends(void *box, t_object *view, int rounds, const std::function<std::vector<std::string>(int)> &round)
{
    t_object *b = (t_object *)box;
    t_rect first = {};
    jbox_get_rect_for_view(b, view, &first);
    while_sched_sends(box, rounds, round, [&](long n) {
        host_run_pending(0);
        t_rect r = first;
        // Odd steps make the box 40 larger each way and even steps restore it, each followed by a
        // paint whose surface is thrown away, so the view is resized and redrawn while the sends
        // arrive.
        if (n % 2) {
            r.width += 40;
            r.height += 40;
        }
        jbox_set_rect_for_view(b, view, &r);
        jgraphics_surface_destroy(host_paint_box(b, view));
    });
    // The first rect is restored and pending work is run, leaving the box as it was found.
    jbox_set_rect_for_view(b, view, &first);
    host_run_pending(0);
}

std::string parameter_laughs(const std::string &p0, int levels)
{
    // p0 holds the given text, and each level names the level below it ten times, so the final
    // reference expands to 10 to the power of levels copies of p0: with levels 2 that is 100.
    std::string s = "<!ENTITY % p0 \"" + p0 + "\">\n";
    for (int i = 1; i <= levels; i++) {
        s += "<!ENTITY % p" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; k++)
            s += "&#37;p" + std::to_string(i - 1) + ";";
        s += "\">\n";
    }
    return s + "%p" + std::to_string(levels) + ";\n";
}
