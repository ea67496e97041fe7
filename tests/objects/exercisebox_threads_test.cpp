// The exercise boxes run by two threads at once, as a host runs them: the scheduler thread sends every message
// that changes what a box shows while the main thread drains the queue, paints the box and resizes it. Nothing
// may be freed under a paint or read half-written (the sanitizer builds report it), and afterwards the box
// still does what its messages say.
#include <functional>

#include "panetest.h"

namespace {

struct Case {
    const char *name;
    const char *cls;
    const char *saved;
    // The messages of round i.
    std::function<V(int)> round;
    // Sent from the scheduler thread once the storm is over, each followed by a drain; then `want` is checked:
    // what the box sent meanwhile, and pixels of its picture.
    V settle;
    V sent;
    std::vector<std::pair<long, long>> points;
    std::vector<Px> pixels;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const int ROUNDS = 100;

const Px RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255}, WHITE_GROUND = {255, 255, 255, 255};

// A message list that ends with the ones that rebuild a picture from the patch every third round.
V with_picture(int i, V msgs, const V &picture)
{
    if (i % 3 == 0)
        msgs.insert(msgs.end(), picture.begin(), picture.end());
    return msgs;
}

std::string num(int i) { return std::to_string(i); }

// The blue 10 by 8 picture as the patch sends it. Made once, on the main thread (the fixture asks first): the
// sending thread only sends it, as cairo is not built for the thread checker and its reused memory would read
// as a race there.
const V &blue_messages()
{
    static const V msgs = [] {
        t_jsurface *s = picture(10, 8, {{0, 0, 10, 8, 0, 0, 1}});
        V m = picture_messages(s);
        jgraphics_surface_destroy(s);
        return m;
    }();
    return msgs;
}

const Case CASES[] = {
    // A picture nearly as large as the button, so a paint spends its time drawing it.
    {"bevelkey", "kvo.bevelkey", "@patching_rect 0 0 300 200",
     [](int i) {
         return with_picture(i,
                             {"text in Down", "text out Up", "int " + num(i % 2), "clear", "text Both",
                              "read big.png", "import green.png", "resource " + num(i % 3),
                              i % 2 ? "mediumcolor 255 0 0" : "mediumcolor 0 255 0", "lightcolor 10 20 30",
                              "darkcolor 30 20 10", "textcolor 0 0 0", "actmediumcolor 0 0 255",
                              "acttextcolor 5 5 5", "actlightcolor 1 2 3", "actdarkcolor 3 2 1",
                              "textfont Arial " + num(10 + i % 4), "textsize " + num(9 + i % 5),
                              "textface " + num(i % 4), i % 2 ? "textalign left" : "textalign center",
                              "wrap " + num(i % 2), "corners " + num(i % 6), "outline " + num(1 + i % 3),
                              "frame " + num(i % 3), "framecolor " + num(i % 8), "set " + num(i % 2), "bang",
                              "toggle_mode " + num(i % 2), "ignore_click " + num(i % 2), "hide 0",
                              "embed " + num(i % 2), "rgba_medium_color 0.5 0.5 0.5 1."},
                             blue_messages());
     },
     // The picture is centred at its own size on the face, which shows the medium colour.
     {"toggle_mode 0", "clear", "outline 2", "mediumcolor 0 0 255", "read big.png", "set 0"},
     {"2: int 0"},
     {{150, 100}, {6, 100}},
     {RED, BLUE}},
    {"imageframe", "kvo.imageframe", "@patching_rect 0 0 60 45",
     [](int i) {
         return with_picture(i,
                             {"frame " + num(i % 4), "framecolor " + num(i % 8), "read red.png",
                              "import green.png", "resource " + num(i % 3), "int 1", "bang", "clear",
                              "transparent " + num(i % 2), "selectcolor 1. 0. 0. 0.5", "embed " + num(i % 2),
                              "resample " + num(i % 2), "read pictures.xml", "resource 0"},
                             blue_messages());
     },
     // Centred at its own size on white, inside a frame 2 pixels wide.
     {"clear", "transparent 0", "frame 2", "read green.png"},
     {},
     {{30, 22}, {10, 22}},
     {GREEN, WHITE_GROUND}},
    {"glidebar", "kvo.glidebar", "@patching_rect 0 0 60 45",
     [](int i) {
         return with_picture(i,
                             {"int " + num(100 + i), "float " + num(i) + ".5", "read tall.png", "clear",
                              "frame " + num(i % 3), "framecolor " + num(i % 8), "transparent " + num(i % 2),
                              "int " + num(i % 2 ? 20 : 400), "bang", "embed " + num(i % 2), "import tall.png",
                              "resource 0"},
                             blue_messages());
     },
     // From its top left corner at the top of the range, beside the bar.
     {"clear", "transparent 0", "frame 1", "read tall.png"},
     {},
     {{20, 20}, {35, 20}},
     {GREEN, WHITE_GROUND}},
    {"imagereel", "kvo.imagereel", "@patching_rect 0 0 120 90",
     [](int i) {
         return with_picture(i,
                             {"read reel-pictures.xml", "append red.png", "insert 1 green.png",
                              "replace 2 blue.png", "delete " + num(1 + i % 3), "int " + num(1 + i % 4),
                              "set " + num(1 + i % 3), "next", "previous", "home", "end", "bang", "length",
                              "erase", "cellv " + num(16 + i % 8), "embed " + num(i % 2), "clear",
                              "append green.png"},
                             blue_messages());
     },
     {"clear", "append red.png", "append green.png", "append blue.png", "int 2", "length"},
     {"1: int 0", "2: kvo.surface 6x4", "0: int 1", "2: kvo.surface 8x6", "0: int 2", "2: kvo.surface 10x8",
      "0: int 3", "2: kvo.surface 8x6", "0: int 2", "1: int 3"},
     {},
     {}},
    {"linepicker", "kvo.linepicker", "@patching_rect 0 0 120 90",
     [](int i) {
         return V{"read reel-texts.xml", "append one", "insert 1 two", "replace 1 three",
                  "delete " + num(1 + i % 3), "int " + num(1 + i % 4), "set " + num(1 + i % 3), "next",
                  "previous", "home", "end", "bang", "length", "dump", "erase", "restoreitem four",
                  "restoreitems five six", "fontsize " + num(10 + i % 4), "cellv " + num(i % 20),
                  "embed " + num(i % 2), "clear", "append seven"};
     },
     {"clear", "append alpha", "append beta", "append gamma", "int 3", "length"},
     {"1: int 0", "2: alpha", "0: int 1", "2: beta", "0: int 2", "2: gamma", "0: int 3", "2: gamma", "0: int 3",
      "1: int 3"},
     {},
     {}},
    {"beatpicker", "kvo.beatpicker", "@patching_rect 0 0 120 90",
     [](int i) {
         return V{"read reel-rhythms.xml", "int " + num(1 + i % 4), "next", "previous", "home", "end", "bang",
                  "length", "erase", "cellv " + num(16 + i % 8), "clear", "read reel-rhythms.xml"};
     },
     {"clear", "read reel-rhythms.xml", "int 3", "length"},
     // the file holds five rhythm pictures
     {"1: int 0", "0: int 1", "0: int 3", "1: int 5"},
     {},
     {}},
};

class ExerciseBoxThreadsTest : public PaneTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        write_picture("red.png", 6, 4, {{0, 0, 6, 4, 1, 0, 0}});
        write_picture("big.png", 280, 180, {{0, 0, 280, 180, 1, 0, 0}});
        write_picture("green.png", 8, 6, {{0, 0, 8, 6, 0, 1, 0}});
        // Taller than the box: green above row 150, blue below.
        write_picture("tall.png", 30, 300, {{0, 0, 30, 150, 0, 1, 0}, {0, 150, 30, 150, 0, 0, 1}});
        t_jsurface *red = picture(20, 10, {{0, 0, 20, 10, 1, 0, 0}});
        write_resources("pictures.xml", {{0, red}});
        jgraphics_surface_destroy(red);
        blue_messages();
    }

    // Once the storm is over: the settling messages from the scheduler thread, then what the box sent and
    // shows.
    void settle_and_check(const Case &c, void *x)
    {
        for (int i = 0; i < 4; i++)
            host_run_pending(0);
        {
            // Listening only now: during the storm the box sends from both threads.
            Receiver out(x);
            for (const std::string &m : c.settle) {
                send_sched(x, m);
                host_run_pending(0);
                host_run_pending(0);
            }
            EXPECT_EQ(out.msgs, c.sent);
            out.release();
        }
        if (!c.points.empty())
            expect_pixels(x, c.points, c.pixels, c.name);
    }
};

TEST_P(ExerciseBoxThreadsTest, MessagesFromTheSchedulerThreadWhileTheMainThreadPaints)
{
    const Case &c = GetParam();
    void *x = box(c.cls, c.saved);
    ASSERT_TRUE(x);
    while_scheduler_sends(x, pv, ROUNDS, c.round);
    settle_and_check(c, x);
    object_free(x);
}

// The main thread saves the patch meanwhile: every saved attribute is read and the box writes its pictures and
// texts into the patch, while the scheduler thread changes them.
TEST_P(ExerciseBoxThreadsTest, MessagesFromTheSchedulerThreadWhileTheMainThreadSaves)
{
    const Case &c = GetParam();
    void *x = box(c.cls, c.saved);
    ASSERT_TRUE(x);
    const std::string file = scratch + "/saved.json";
    while_sched_sends(x, ROUNDS / 4, c.round, [&](long) {
        host_run_pending(0);
        EXPECT_EQ(patcher_save(patcher, file.c_str()), 0);
    });
    settle_and_check(c, x);
    object_free(x);
}

// A patch replays the picture it saved for its box on the main thread, where the pictures it sends are named
// after the box and the patch file for as long as the replay lasts, while the scheduler thread sends another box
// pictures: that box does its picture work on the main thread too, so the replay's name is written and read on
// one thread only; each box shows its own picture.
class PictureReplayThreadsTest : public PaneTest {};

TEST_F(PictureReplayThreadsTest, PicturesFromTheSchedulerThreadWhileAPatchReplaysOne)
{
    const V &blue = blue_messages();
    const std::string file = scratch + "/replays.json";
    {
        t_jsurface *red = picture(20, 10, {{0, 0, 20, 10, 1, 0, 0}});
        const V red_messages = picture_messages(red);
        jgraphics_surface_destroy(red);
        void *saved = box("kvo.imageframe", "@patching_rect 0 0 60 45 @embed 1");
        ASSERT_TRUE(saved);
        for (const std::string &m : red_messages)
            send(saved, m);
        host_run_pending(0);
        ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);
        object_free(saved);
    }
    void *x = box("kvo.imageframe", "@patching_rect 0 0 60 45");
    ASSERT_TRUE(x);
    long loads = 0;
    while_thread_runs(
        ROUNDS,
        [&](int) {
            for (const std::string &m : blue)
                send_sched(x, m);
        },
        [&](long) {
            t_patcher *loaded = patcher_load(file.c_str());
            host_run_pending(0);
            loads += loaded != nullptr;
            patcher_free(loaded);
        });
    host_run_pending(0);
    EXPECT_GT(loads, 0);
    expect_pixels(x, {{30, 22}}, {BLUE}, "the box the scheduler thread sent pictures to");
    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_TRUE(loaded);
    host_run_pending(0);
    expect_pixels(patcher_getbox(loaded, 0), {{30, 22}}, {RED}, "the box the patch replayed its picture to",
                  2, host_patcher_view((t_object *)loaded, 0));
    patcher_free(loaded);
    EXPECT_EQ(console_lines(), V{});
    object_free(x);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ExerciseBoxThreadsTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
