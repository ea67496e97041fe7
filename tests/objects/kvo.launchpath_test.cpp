// kvo.launchpath loaded from its bundle: documents opened from the Finder reach every object once one of them
// has installed its handler; "int" 0 on any of them gives the application its handler back.
#include <filesystem>
#include <fstream>

#include "platformtest.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

class LaunchpathTest : public PlatformTest {
protected:
    void TearDown() override
    {
        // The handler belongs to the process: every test leaves the application's own installed.
        void *x = make("kvo.launchpath");
        send(x, "0");
        host_run_pending(0);
        object_free(x);
        PlatformTest::TearDown();
    }
    OSErr open(const std::string &path)
    {
        const char *p[] = {path.c_str()};
        return host_open_documents(1, p);
    }
};

} // namespace

TEST_F(LaunchpathTest, EveryObjectSendsTheOpenedFile)
{
    void *a = make("kvo.launchpath");
    void *b = make("kvo.launchpath");
    Tap ta(a), tb(b);
    // Not enabled yet: the application opens the document itself.
    EXPECT_EQ(open("/etc/passwd"), noErr);
    EXPECT_EQ(transcript, (V{"open documents \"/etc/passwd\"", "application opens /etc/passwd", "open documents answered 0"}));
    send(b, "1");
    EXPECT_EQ(open("/etc/passwd"), noErr) << "the switch waits for the main thread";
    host_run_pending(0);
    ta.clear();
    transcript.clear();
    const char *two[] = {"/etc/passwd", "/etc/group"};
    EXPECT_EQ(host_open_documents(2, two), noErr);
    // Only the event's first file is taken; the newest object sends first.
    EXPECT_EQ(ta.all(), (V{"0: read kvo:/etc/passwd"}));
    EXPECT_EQ(tb.all(), (V{"0: read kvo:/etc/passwd"}));
    EXPECT_EQ(transcript, (V{"open documents \"/etc/passwd\" \"/etc/group\"", "open documents answered 0"}));
    // "int" 0 on the other object restores the application's handler for all of them.
    send(a, "0");
    host_run_pending(0);
    ta.clear();
    tb.clear();
    transcript.clear();
    open("/etc/passwd");
    EXPECT_EQ(ta.all(), V{});
    EXPECT_EQ(tb.all(), V{});
    EXPECT_EQ(transcript[1], "application opens /etc/passwd");
    object_free(a);
    object_free(b);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(LaunchpathTest, PathsInTheHostsNotationOrAsTheyCame)
{
    fs::path dir = fs::temp_directory_path() / ("kvo launchpath " + std::to_string(getpid()));
    fs::path deep = dir / std::string(200, 'd') / std::string(200, 'e') / std::string(200, 'f');
    fs::create_directories(deep);
    std::ofstream(dir / "Lesson 1.maxpat") << "{}";
    std::ofstream(deep / "far.maxpat") << "{}";
    void *x = make("kvo.launchpath");
    Tap tap(x);
    send_sched(x, "1");
    host_run_pending(0);
    struct {
        std::string path;
        std::string sent;
    } cases[] = {
        {(dir / "Lesson 1.maxpat").string(), "read \"kvo:" + (dir / "Lesson 1.maxpat").string() + "\""},
        // A path longer than 511 bytes still arrives whole.
        {(deep / "far.maxpat").string(), "read \"kvo:" + (deep / "far.maxpat").string() + "\""},
        // A file the host can't find a folder for goes out as its POSIX path.
        {"/no-such-folder/x.maxpat", "read /no-such-folder/x.maxpat"},
    };
    for (auto &c : cases) {
        tap.clear();
        EXPECT_EQ(open(c.path), noErr);
        EXPECT_EQ(tap.at(0), (V{c.sent})) << c.path;
    }
    object_free(x);
    fs::remove_all(dir);
}

TEST_F(LaunchpathTest, HandlerOutlivesItsObjectsAndRefusesBadEvents)
{
    void *x = make("kvo.launchpath");
    send(x, "1");
    host_run_pending(0);
    EXPECT_EQ(host_open_documents_bad(), errAECoercionFail);
    EXPECT_EQ(host_open_documents(0, nullptr), errAEDescNotFound);
    EXPECT_EQ(console_lines(), (V{"post: kvo.launchpath: received an open message without a keyDirectobject, error -1700",
                                  "post: kvo.launchpath: received an open message without a keyDirectobject, error -1701"}));
    object_free(x);
    transcript.clear();
    EXPECT_EQ(open("/etc/passwd"), noErr) << "an event reaching no object answers no error";
    EXPECT_EQ(transcript, (V{"open documents \"/etc/passwd\"", "open documents answered 0"}));
}

// "int" from the scheduler thread while the main thread runs the task that reads it: the last value decides.
TEST_F(LaunchpathTest, IntFromTheSchedulerThreadWhileTheTaskRuns)
{
    void *x = make("kvo.launchpath");
    Tap tap(x);
    while_sched_sends(x, 400, [](int i) { return V{std::to_string(i % 2)}; }, [](long) { host_run_pending(0); });
    // the last value sent, 399 % 2 = 1, left the object's handler installed
    EXPECT_EQ(open("/etc/passwd"), noErr);
    EXPECT_EQ(tap.at(0), V{"read kvo:/etc/passwd"});
    EXPECT_EQ(console_lines(), V{});
    object_free(x);
}

namespace {

// A receiver that frees objects of the list while the event is handled.
t_class *closer_class;
void *closing[2];

void closer_anything(t_object *, t_symbol *, long, t_atom *)
{
    for (void *&o : closing)
        if (o) {
            object_free(o);
            o = nullptr;
        }
}

} // namespace

TEST_F(LaunchpathTest, AReceiverMayFreeObjectsOfTheList)
{
    closer_class = class_new("test.closer", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(closer_class, (method)closer_anything, "anything", A_GIMME, 0);
    void *oldest = make("kvo.launchpath");
    void *middle = make("kvo.launchpath");
    void *newest = make("kvo.launchpath");
    void *closer = object_alloc(closer_class);
    host_connect(newest, 0, closer, 0);
    Tap tap(oldest);
    closing[0] = middle;
    closing[1] = oldest;
    send(newest, "1");
    host_run_pending(0);
    EXPECT_EQ(open("/etc/passwd"), noErr);
    EXPECT_EQ(tap.at(0), V{}) << "freed during the event, the older objects send nothing";
    object_free(newest);
    object_free(closer);
}

TEST_F(LaunchpathTest, Registration)
{
    void *x = make("kvo.launchpath");
    EXPECT_EQ(assist_text(x, 1, 0), "1/0 to enable");
    EXPECT_EQ(assist_text(x, 2, 0), "Full path to file opened from Finder");
    EXPECT_EQ(finder_category(gensym("kvo.launchpath")), gensym("Interaction"));
    EXPECT_EQ(object_outlet_count(x), 1);
    object_free(x);
    EXPECT_EQ(console_lines(), V{});
}
