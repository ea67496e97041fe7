// Boxes freed on the scheduler thread while the main thread paints them, clicks them and reads and sets their
// attributes, as a host does with a patch the scheduler thread edits: the main thread makes boxes in a patcher and
// hands most of them over; the scheduler thread sends each one a few messages that repaint it and frees it; the
// main thread meanwhile drains its queue (the display frame paints every box waiting for it), paints the view and
// the box handed over last, presses and releases the mouse over the boxes and reads and sets the box's attributes.
// No paint, click or attribute call may reach a box whose free has returned (the sanitizer builds report it), and
// afterwards the boxes kept are there, in order, and still paint and take the press.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

// A box class of the threaded box tests and messages that change what it shows. With `attributes`, the main
// thread does nothing but get and set the attributes of the box it handed over, as fast as it can, until the
// box's free has begun.
struct Freed {
    const char *cls;
    std::vector<const char *> msgs;
    bool attributes = false;
};

const Freed CASES[] = {
    {"kvo.bevelkey", {"text Both", "mediumcolor 255 0 0", "frame 1", "textsize 11"}},
    {"kvo.imageframe", {"frame 1", "framecolor 3", "transparent 1"}},
    {"kvo.glidebar", {"int 120", "frame 1", "framecolor 2"}},
    {"kvo.imagereel", {"cellv 20", "frame 1", "embed 1"}},
    {"kvo.linepicker", {"append one", "append two", "int 1", "fontsize 11"}},
    {"kvo.beatpicker", {"cellv 20", "length", "end"}},
    {"kvo.notesheet", {"MoveTo 150 49", "note 0", "text a", "frame 1", "redraw"}},
    {"kvo.tunequill", {"MoveTo 150 49", "note 0", "text a", "frame 1", "redraw"}},
    {"kvo.faultmark", {"text mark", "frame 1", "framecolor 3", "redraw"}},
    {"kvo.bevelkey", {}, true},
};

// Every box lies over the same place, so the press at (5, 5) goes to the newest box shown.
const char *SAVED = "@patching_rect 0 0 80 60";

class BoxFreeThreadsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        patcher_ = patcher_new();
        view_ = host_patcher_view((t_object *)patcher_, 0);
        host_view_set_locked(view_, 1);
    }
    void TearDown() override
    {
        patcher_free(patcher_);
        host_run_pending(0);
        HostTest::TearDown();
    }

    void *box(const char *cls)
    {
        std::vector<t_atom> saved = parse(SAVED);
        return patcher_newobject(patcher_, gensym(cls), 0, nullptr,
                                 attr_args_dictionary((long)saved.size(), saved.data()));
    }

    // What the host does to a patch on the main thread: the display frame, the view's picture, the box's own
    // picture, a click, and the box's attributes read and set.
    void use(void *x)
    {
        host_run_pending(0);
        jgraphics_surface_destroy(host_paint_view(view_));
        jgraphics_surface_destroy(host_paint_box((t_object *)x, view_));
        host_mouse(view_, HOST_MOUSE_DOWN, 5, 5, 0);
        host_mouse(view_, HOST_MOUSE_DRAG, 6, 6, 0);
        host_mouse(view_, HOST_MOUSE_UP, 6, 6, 0);
        attributes(x);
    }

    // Gets and sets the box's attributes; answers whether every call found the box.
    static bool attributes(void *x)
    {
        bool found = true;
        for (const char *name : {"patching_rect", "frame"}) {
            long ac = 0;
            t_atom *av = nullptr;
            found = object_attr_getvalueof(x, gensym(name), &ac, &av) == MAX_ERR_NONE && found;
            sysmem_freeptr(av);
        }
        std::vector<t_atom> rect = parse("0 0 80 60");
        return object_attr_setvalueof(x, gensym("patching_rect"), (long)rect.size(), rect.data()) == MAX_ERR_NONE &&
               found;
    }

    t_patcher *patcher_ = nullptr;
    t_object *view_ = nullptr;
};

} // namespace

TEST_F(BoxFreeThreadsTest, ABoxFreedOnTheSchedulerThreadIsNotPaintedClickedOrReadAfterItsFree)
{
    for (const Freed &c : CASES) {
        SCOPED_TRACE(c.cls);
        // The class is loaded first, so the two threads spend their time on boxes.
        object_free(box(c.cls));
        std::atomic<void *> handed{nullptr};
        std::vector<void *> kept;
        void *recent = nullptr;
        long step = 0;
        while_sched_loops(
            [&] {
                void *x = handed.exchange(nullptr);
                if (!x)
                    return;
                // A few rounds of messages, more or fewer, so the free falls at different points of the main
                // thread's work.
                for (long r = 0; r <= step % 3; r++)
                    for (const char *m : c.msgs)
                        send(x, m);
                step++;
                object_free(x);
            },
            [&](int round) {
                void *x = box(c.cls);
                ASSERT_NE(x, nullptr);
                if (round % 4 == 0) {
                    kept.push_back(x);
                } else {
                    while (handed.load())
                        std::this_thread::yield();
                    handed = x;
                    recent = x;
                }
                if (!c.attributes)
                    use(recent ? recent : x);
                else if (round % 4 != 0)
                    while (attributes(x))
                        ;
            },
            150);
        if (void *x = handed.exchange(nullptr))
            object_free(x);
        host_run_pending(0);
        ASSERT_FALSE(kept.empty());
        ASSERT_EQ(patcher_boxcount(patcher_), (long)kept.size());
        for (size_t i = 0; i < kept.size(); i++)
            EXPECT_EQ(patcher_getbox(patcher_, (long)i), kept[i]) << i;
        t_object *newest = (t_object *)kept.back();
        const long paints = host_box_paint_count(newest);
        jgraphics_surface_destroy(host_paint_box(newest, view_));
        EXPECT_GT(host_box_paint_count(newest), paints);
        EXPECT_EQ(host_mouse(view_, HOST_MOUSE_DOWN, 5, 5, 0), newest);
        host_mouse(view_, HOST_MOUSE_UP, 5, 5, 0);
        for (void *x : kept)
            object_free(x);
        host_run_pending(0);
    }
}

// A patcher freed on the scheduler thread while the main thread's display frame paints its box for the first
// time, which makes the patcher's views: the free either comes first and no views are made, or it takes the views
// with it. Nothing of the patcher is left behind, neither its views nor the box layer's record of it.
TEST_F(BoxFreeThreadsTest, APatcherFreedDuringItsFirstPaintLeavesNothingBehind)
{
    // The class is loaded, and the default patcher (a box's until its patcher takes it) made with its views, first.
    object_free(box("kvo.bevelkey"));
    host_patcher_view(host_patcher_default(), 0);
    host_run_pending(0);
    const long states = host_patcher_states(), objects = host_live_objects();
    std::atomic<t_patcher *> handed{nullptr};
    while_sched_loops(
        [&] {
            if (t_patcher *p = handed.exchange(nullptr))
                patcher_free(p);
        },
        [&](int) {
            t_patcher *p = patcher_new();
            std::vector<t_atom> saved = parse(SAVED);
            ASSERT_NE(patcher_newobject(p, gensym("kvo.bevelkey"), 0, nullptr,
                                        attr_args_dictionary((long)saved.size(), saved.data())),
                      nullptr);
            while (handed.load())
                std::this_thread::yield();
            handed = p;
            host_run_pending(0);
        },
        1000);
    if (t_patcher *p = handed.exchange(nullptr))
        patcher_free(p);
    host_run_pending(0);
    EXPECT_EQ(host_patcher_states(), states);
    EXPECT_EQ(host_live_objects(), objects);
}
