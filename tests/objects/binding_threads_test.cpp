// The "#X" binding and the alert sounds of the dialog objects on two threads at once. Boxes bind "#X" as they are
// made on the main thread and let it go on "done" or "surfacedone", while the scheduler thread frees boxes (each
// free clears whatever binding names the freed box); at the end "#X" names the newest box if it is still there and
// was not let go, else nothing, never a freed box. A dialog object with sounds still to come is freed on one thread
// while the clock fires its task on the other: after its free returns it sounds and shows nothing more.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

// A box class and the message that lets "#X" go (none: only its free does).
struct Binder {
    const char *cls;
    const char *saved;
    const char *release;
};

const Binder BINDERS[] = {
    {"kvo.notesheet", "@patching_rect 0 0 300 100", "done"},
    {"kvo.tunequill", "@patching_rect 0 0 300 200", "done"},
    {"kvo.faultmark", "@patching_rect 0 0 200 100", "done"},
    {"kvo.linepicker", "@patching_rect 0 0 120 90", "done"},
    {"kvo.bevelkey", "@patching_rect 0 0 300 200", "surfacedone"},
    {"kvo.imageframe", "@patching_rect 0 0 60 45", "surfacedone"},
    {"kvo.imagereel", "@patching_rect 0 0 120 90", "surfacedone"},
    {"kvo.beatpicker", "@patching_rect 0 0 120 90", nullptr},
};

void *bound_to_hashx()
{
    kvo_critical region;
    return gensym("#X")->s_thing;
}

class BindingThreadsTest : public HostTest {
protected:
    // A box made from its saved dictionary as a patch makes it, but in no patcher: the boxes are freed on both
    // threads, and what is tried here is the binding, not the patcher's list of boxes.
    static void *box(const Binder &b)
    {
        std::vector<t_atom> saved = parse(b.saved);
        t_atom d;
        atom_setobj(&d, attr_args_dictionary((long)saved.size(), saved.data()));
        void *x = object_new_typed(gensym("box"), gensym(b.cls), 1, &d);
        object_free(atom_getobj(&d));
        return x;
    }

    // The two threads for a bounded time, then the main thread's queue drained.
    static void both(const std::function<void()> &step, const std::function<void(int)> &edit, int ms)
    {
        while_sched_loops(step, edit, ms);
        host_run_pending(0);
    }
};

} // namespace

TEST_F(BindingThreadsTest, HashXNamesTheNewestLiveBoxWhileTheSchedulerThreadFrees)
{
    // Each round this thread makes a box (the receiver of "#X" now), every third round lets "#X" go, and hands a
    // box to the scheduler thread to free: the one before, or every fifth round the newest, bound one.
    for (const Binder &b : BINDERS) {
        std::atomic<void *> handed{nullptr};
        void *newest = nullptr;
        bool kept = false;
        both(
            [&] {
                if (void *x = handed.exchange(nullptr))
                    object_free(x);
            },
            [&](int round) {
                void *give = newest;
                newest = box(b);
                ASSERT_NE(newest, nullptr) << b.cls;
                kept = true;
                if (round % 3 == 0 && b.release) {
                    send(newest, b.release);
                    kept = false;
                }
                if (round % 5 == 4) {
                    give = newest;
                    newest = nullptr;
                    kept = false;
                }
                while (handed.load())
                    std::this_thread::yield();
                handed = give;
            },
            150);
        if (void *x = handed.exchange(nullptr))
            object_free(x);
        EXPECT_EQ(bound_to_hashx(), kept ? newest : nullptr) << b.cls;
        if (newest)
            object_free(newest);
        EXPECT_EQ(bound_to_hashx(), nullptr) << b.cls << ": a freed box is still the receiver of \"#X\"";
    }
}

TEST_F(BindingThreadsTest, HashXNamesTheNewestLiveBoxOrNothingWhileTheSchedulerThreadLetsItGo)
{
    // The other way round: the scheduler thread sends the release to each new box (the box hands it to the main
    // thread), while this thread makes boxes, runs the queue and frees the box before, or every fifth round the
    // newest one; frees on the main thread clear the binding while releases come in.
    for (const Binder &b : BINDERS) {
        std::atomic<void *> handed{nullptr};
        void *newest = nullptr;
        both(
            [&] {
                void *x = handed.exchange(nullptr);
                if (x && b.release)
                    typedmess(x, gensym(b.release), 0, nullptr);
            },
            [&](int round) {
                void *older = newest;
                newest = box(b);
                ASSERT_NE(newest, nullptr) << b.cls;
                while (handed.load())
                    std::this_thread::yield();
                handed = newest;
                host_run_pending(0);
                if (older)
                    object_free(older);
                if (round % 5 == 4) {
                    object_free(newest);
                    newest = nullptr;
                }
            },
            150);
        handed = nullptr;
        void *bound = bound_to_hashx();
        EXPECT_TRUE(!bound || (bound == newest && object_isvalid(bound))) << b.cls << ": \"#X\" names a freed box";
        if (newest)
            object_free(newest);
        EXPECT_EQ(bound_to_hashx(), nullptr) << b.cls << ": a freed box is still the receiver of \"#X\"";
    }
}

TEST_F(BindingThreadsTest, APatcherKeepsItsBoxesWhileTheSchedulerThreadFreesSome)
{
    // The user adds boxes to a patch and saves it while the scheduler thread frees earlier boxes of it: the
    // patcher's list of boxes is changed on both threads. At the end the patcher holds exactly the boxes that
    // were never handed over, in the order they were made.
    t_patcher *patcher = patcher_new();
    std::vector<t_atom> saved = parse("@patching_rect 0 0 120 90");
    std::atomic<void *> handed{nullptr};
    std::vector<void *> kept;
    std::string file = "boxes-" + std::to_string(getpid()) + ".json";
    both(
        [&] {
            if (void *x = handed.exchange(nullptr))
                object_free(x);
        },
        [&](int round) {
            void *x = patcher_newobject(patcher, gensym("kvo.linepicker"), 0, nullptr,
                                        attr_args_dictionary((long)saved.size(), saved.data()));
            ASSERT_NE(x, nullptr);
            if (round % 4 == 3) {
                kept.push_back(x);
                return;
            }
            while (handed.load())
                std::this_thread::yield();
            handed = x;
            if (round % 8 == 0)
                patcher_save(patcher, file.c_str());
        },
        150);
    if (void *x = handed.exchange(nullptr))
        object_free(x);
    host_run_pending(0);
    ASSERT_EQ(patcher_boxcount(patcher), (long)kept.size());
    for (size_t i = 0; i < kept.size(); i++)
        EXPECT_EQ(patcher_getbox(patcher, (long)i), kept[i]) << i;
    patcher_free(patcher);
}

namespace {

// Alert objects by number, and whether the free of each has returned; the alert box names its object.
const int ALERTS = 1 << 14;
std::atomic<bool> alert_freed[ALERTS];
std::atomic<long> alerts_shown{0}, shown_after_free{0};

void alert_line(const char *line, void *)
{
    int n = 0;
    if (sscanf(line, "alert: A%d", &n) != 1)
        return;
    alerts_shown++;
    if (alert_freed[n % ALERTS].load())
        shown_after_free++;
}

} // namespace

TEST_F(BindingThreadsTest, AlertFreedWhileItsClockFiresShowsNothingMore)
{
    // This thread moves the clock on, so the pause after each sound ends on the scheduler thread and the next
    // sound comes on this one, while a third thread makes alerts of two sounds, bangs them and frees them after a
    // while: some before their first sound, some between the sounds, some after the alert box.
    host_transcript_listen(alert_line, nullptr);
    object_free(make("kvo.alert")); // loads the class here, before the other thread makes alerts
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::thread freer([&] {
        for (int n = 0; !stop.load() && n < ALERTS; n++) {
            alert_freed[n] = false;
            void *x = make("kvo.alert", "A" + std::to_string(n) + " 2");
            send(x, "bang");
            made++;
            std::this_thread::sleep_for(std::chrono::microseconds(n % 8 == 7 ? 20000 : 50 * (n % 8)));
            object_free(x);
            alert_freed[n] = true;
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end)
        host_clock_advance(50);
    stop = true;
    freer.join();
    host_clock_advance(500);
    host_transcript_listen(nullptr, nullptr);
    EXPECT_GT(made.load(), 0);
    EXPECT_GT(alerts_shown.load(), 0) << "no alert lived through its two sounds";
    EXPECT_EQ(shown_after_free.load(), 0) << "an alert showed after its free returned";
}
