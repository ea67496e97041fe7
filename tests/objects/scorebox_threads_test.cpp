// The score boxes and the mistake pane run by two threads at once, as a host runs them: the scheduler thread sends
// every message a box takes, in a loop, while the main thread drains the queue, paints and resizes the box, and
// then again while it reads the box's attributes. Under ThreadSanitizer nothing may race; each case ends with the
// state its last round asked for. Pictures come from tests/objects/marks: answer-pictures.xml holds image 3
// (blue, 40 by 20) and solution 0 (green, 50 by 10) under the root "resourcefile".
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "kvo/ui.h"
#include "testsupport.h"

namespace {

using Lines = std::vector<std::string>;

const int ROUNDS = 64;
// The last round: the state each case expects is the one it sets. Rounds that print, read or write count back
// from it, so the last round does each.
const int LAST = ROUNDS - 1;

// The checks want the last round odd (pictures shown) and of frame 0 (nothing drawn over a picture at the origin).
static_assert(LAST % 2 == 1 && LAST % 3 == 0, "the last round shows its pictures unframed");

bool every(int i, int period) { return (LAST - i) % period == 0; }

std::string n(long v) { return std::to_string(v); }

// A box, the messages sent to it first on the main thread, the messages of round i from the scheduler thread, the
// attributes read meanwhile, and the check of the state the last round leaves.
struct Case {
    const char *cls;
    const char *saved;
    Lines setup;
    std::function<Lines(int)> round;
    std::vector<const char *> attrs;
    std::function<void(void *)> check;
};

class ScoreboxThreadsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host_searchpath_clear();
        host_searchpath_add((std::string(KVO_SOURCE_DIR) + "/tests/objects/marks").c_str());
        host_print_clear();
        patcher_ = patcher_new();
    }
    void TearDown() override
    {
        patcher_free(patcher_);
        host_run_pending(0);
        host_searchpath_clear();
        host_print_clear();
        HostTest::TearDown();
    }

    void *box(const char *cls, const std::string &saved)
    {
        std::vector<t_atom> d = parse(saved);
        void *x = patcher_newobject(patcher_, gensym(cls), 0, nullptr, attr_args_dictionary((long)d.size(), d.data()));
        host_run_pending(0);
        return x;
    }

    t_object *view() { return host_patcher_view((t_object *)patcher_, 0); }

    // The scheduler thread sends the rounds while this thread drains the queue and reads the attributes named.
    static void while_reading(void *x, const std::function<Lines(int)> &round, const std::vector<const char *> &names)
    {
        while_sched_sends(x, ROUNDS, round, [&](long) {
            host_run_pending(0);
            for (const char *name : names) {
                long ac = 0;
                t_atom *av = nullptr;
                object_attr_getvalueof(x, gensym(name), &ac, &av);
                sysmem_freeptr(av);
            }
        });
    }

    std::string attr(void *x, const char *name)
    {
        return attr_text(x, name);
    }

    // Pixels of the painted box of one colour (each channel within 0.02).
    long pixels_of(void *x, double r, double g, double b)
    {
        t_jsurface *s = host_paint_box((t_object *)x, view());
        long count = 0;
        for (long py = 0; py < jgraphics_image_surface_get_height(s); py++)
            for (long px = 0; px < jgraphics_image_surface_get_width(s); px++) {
                t_jrgba c = {};
                jgraphics_image_surface_get_pixel(s, px, py, &c);
                count += std::abs(c.red - r) < 0.02 && std::abs(c.green - g) < 0.02 && std::abs(c.blue - b) < 0.02 &&
                         c.alpha > 0.98;
            }
        jgraphics_surface_destroy(s);
        return count;
    }

    t_jrgba pixel(void *x, long px, long py)
    {
        t_jsurface *s = host_paint_box((t_object *)x, view());
        t_jrgba c = {};
        jgraphics_image_surface_get_pixel(s, px, py, &c);
        jgraphics_surface_destroy(s);
        return c;
    }

    Lines dump(void *x, long outlet)
    {
        Tap tap(x);
        send(x, "dump");
        return tap.at(outlet);
    }

    // Both passes over the rounds, then the case's check. Every round ends with "done", and some rounds print
    // "c" and the round's number, the last one among them.
    void run(const Case &c)
    {
        void *x = box(c.cls, c.saved);
        ASSERT_TRUE(x) << c.cls;
        for (const std::string &m : c.setup)
            send(x, m);
        host_view_set_locked(view(), 1);
        host_print_clear();
        while_scheduler_sends(x, view(), ROUNDS, c.round);
        while_reading(x, c.round, c.attrs);
        c.check(x);
        EXPECT_FALSE(gensym("#X")->s_thing) << c.cls << ": \"done\" released the newest box on the main thread";
        ASSERT_GE(host_print_count(), 1) << c.cls;
        EXPECT_STREQ(host_print_get(host_print_count() - 1)->title, ("c" + n(LAST)).c_str()) << c.cls;
        EXPECT_EQ(console_lines(), Lines{}) << c.cls;
        object_free(x);
        host_console_clear();
    }

    t_patcher *patcher_ = nullptr;
};

// Draws into the score, edits and checks it, then clears it and writes two notes from 150 49 (G4) and 200 43 (B4,
// sharp): what is left after a round is those two notes with the round's durations and velocities.
Lines score_round(int i, const Lines &own)
{
    Lines m = {"MoveTo " + n(60 + i % 100) + " 49", "note 0", "barline", "MoveTo 20 20", "font Arial " + n(9 + i % 4),
               "text a", "ascii 66", "Move 3 0", "Line 5 5", "LineTo 40 30", "LineSegment 0 0 10 10",
               "color " + n(i % 8), "penMode " + n(i % 4), "penSize 1 " + n(1 + i % 2), "redraw", "dump"};
    m.insert(m.end(), own.begin(), own.end());
    Lines notes = {"clear",
                   "numsystems " + n(1 + i % 3),
                   "vscroll " + n(i % 2),
                   "frame " + n(i % 3),
                   "framecolor " + n(i % 8),
                   "MoveTo 150 49",
                   "note 0",
                   "MoveTo 200 43",
                   "note 1",
                   "MoveTo 150 49",
                   i % 2 ? "rhythm 1 1" : "rhythm q . e",
                   "duration " + n(480 + i) + " 651",
                   "velocity " + n(90 + i % 10) + " 80",
                   "done"};
    m.insert(m.end(), notes.begin(), notes.end());
    if (every(i, 25))
        m.push_back("print c" + n(i));
    return m;
}

} // namespace

// Every message each box takes, from the scheduler thread, while the main thread drains, paints, resizes and reads
// attributes.
TEST_F(ScoreboxThreadsTest, EveryMessageFromTheSchedulerThreadWhilePaintingAndReading)
{
    // The dump after the last round: G4 (67) and B4 sharp (72), both on staff 1 with channel 1; the second starts
    // when the first ends.
    const Lines two_notes = {"list 0 67 " + n(90 + LAST % 10) + " " + n(480 + LAST) + " 1 1",
                             "list " + n(480 + LAST) + " 72 80 651 1 1"};
    const Case cases[] = {
        {"kvo.notesheet", "@patching_rect 0 0 300 100", {},
         [](int i) {
             Lines own = {"MoveTo 250 49", "clef " + n(i % 2), "timesig 3 4", "keysig " + n(i % 3),
                          "delete 250 49 0", "drag 60 49 0 note", "delete 60 49 0 note"};
             if (every(i, 50))
                 own.push_back("write");
             return score_round(i, own);
         },
         {"frame", "framecolor", "vscroll", "numsystems", "numstaves", "rhythmspace", "flatkey"},
         [&](void *x) {
             EXPECT_EQ(dump(x, 5), two_notes);
             EXPECT_EQ(attr(x, "numsystems"), n(1 + LAST % 3));
             EXPECT_EQ(attr(x, "vscroll"), n(LAST % 2));
             EXPECT_EQ(attr(x, "frame"), n(LAST % 3));
             EXPECT_EQ(attr(x, "framecolor"), n(LAST % 8));
         }},
        {"kvo.tunequill", "@patching_rect 0 0 300 200 @root resourcefile", {},
         [](int i) {
             Lines own = {"pickup " + n(i % 2), "clef " + n((i + 1) % 2) + " 0", "timesig 3 " + n(4 << (i % 2)),
                          "keysig " + n(i % 3), "tick", "drag 60 49 0", "delete 60 49 0", "evaluation 1",
                          "checkbarlines 1302 1", "checksystems", "drawfinalbarline " + n(i % 2),
                          "lock " + n(i % 3), "modus " + n(i % 2), "writemode " + n(i % 2),
                          "mousetracking " + n(i % 2), i % 2 ? "show" : "hide"};
             if (every(i, 50))
                 own.push_back("export");
             Lines m = score_round(i, own);
             // read after the clear: the solution stays
             if (every(i, 20))
                 m.push_back("read answer-pictures.xml");
             return m;
         },
         {"frame", "framecolor", "vscroll", "numsystems", "mousetracking", "root", "xmlpath"},
         [&](void *x) {
             EXPECT_EQ(dump(x, 5), two_notes);
             EXPECT_EQ(attr(x, "numsystems"), n(1 + LAST % 3));
             EXPECT_EQ(attr(x, "frame"), n(LAST % 3));
             EXPECT_EQ(attr(x, "framecolor"), n(LAST % 8));
             EXPECT_EQ(attr(x, "mousetracking"), n(LAST % 2));
             // shown (the last round is odd): the whole 50 by 10 solution in the lower half
             EXPECT_EQ(pixels_of(x, 0, 1, 0), 50 * 10);
         }},
        {"kvo.faultmark", "@patching_rect 0 0 200 100", {},
         [](int i) {
             Lines m = {"moveto 10 10", "move 1 1", "MoveTo 5 5", "Move 1 1", "color " + n(i % 8),
                        "font Arial " + n(9 + i % 4) + " " + n(i % 2), "text mark", "ascii 65", "erase", "redraw",
                        "text again", "clear", "frame " + n(i % 3), "framecolor " + n(i % 8), "vscroll " + n(i % 2),
                        // taller than the box in either size: the content height is the one asked for
                        "height " + n(150 + 50 * (i % 2)), "root resourcefile", "xmlpath resource image", "done"};
             if (i % 10 == 0)
                 m.insert(m.end(), {"import answer.png", "resource 0"});
             if (every(i, 25))
                 m.push_back("print c" + n(i));
             // nothing moves the pen after the clear, which put it back at the origin
             m.insert(m.end(), {"center " + n((i + 1) % 2), "read answer-pictures.xml", "resource " + n(i % 2 ? 3 : 0)});
             return m;
         },
         {"frame", "framecolor", "vscroll", "root", "xmlpath"},
         [&](void *x) {
             EXPECT_EQ(attr(x, "frame"), n(LAST % 3));
             EXPECT_EQ(attr(x, "framecolor"), n(LAST % 8));
             EXPECT_EQ(attr(x, "xmlpath"), "resource image");
             // the last round: not centred, image 3 at the origin in place of everything written before the load, and
             // no frame over it (frame 0 in a locked view)
             EXPECT_EQ(pixels_of(x, 0, 0, 1), 40 * 20);
             EXPECT_NEAR(pixel(x, 0, 0).blue, 1, 0.02);
             EXPECT_NEAR(pixel(x, 39, 19).blue, 1, 0.02);
         }},
    };
    for (const Case &c : cases)
        run(c);
}

// What a message leaves for a task on the main thread (the file to read, its mode and number, the resource path,
// the caption of a print), sent again and again while the task runs and reads it. Nothing else is sent between,
// so nothing else orders the message after the task.
TEST_F(ScoreboxThreadsTest, WhatAMessageLeavesForATaskWhileTheTaskRuns)
{
    const std::vector<const char *> resource_path = {"root", "xmlpath"};
    const Case cases[] = {
        {"kvo.notesheet", "@patching_rect 0 0 300 100", {}, [](int i) { return Lines{"print c" + n(i), "done"}; },
         {}, [](void *) {}},
        {"kvo.tunequill", "@patching_rect 0 0 300 200 @root resourcefile", {"show"},
         [](int i) {
             return Lines{"read answer-pictures.xml", "print c" + n(i), "root resourcefile",
                          "xmlpath resource solution", "done"};
         },
         resource_path,
         [&](void *x) { EXPECT_EQ(pixels_of(x, 0, 1, 0), 50 * 10) << "the solution, whole, in the lower half"; }},
        {"kvo.faultmark", "@patching_rect 0 0 200 100", {"center 1"},
         [](int i) {
             return i % 2 ? Lines{"read answer-pictures.xml", "resource 3", "print c" + n(i), "xmlpath resource image",
                                  "done"}
                          : Lines{"import answer.png", "resource 0", "print c" + n(i), "root resourcefile", "done"};
         },
         resource_path,
         // the last round read image 3 of the resource file: blue, 40 by 20, whole in the middle of the pane
         [&](void *x) {
             EXPECT_EQ(pixels_of(x, 0, 0, 1), 40 * 20);
             EXPECT_NEAR(pixel(x, 80, 40).blue, 1, 0.02);
             EXPECT_NEAR(pixel(x, 119, 59).blue, 1, 0.02);
             EXPECT_EQ(pixels_of(x, 1, 1, 0), 0) << "the image file is gone";
         }},
    };
    for (const Case &c : cases)
        run(c);
}
