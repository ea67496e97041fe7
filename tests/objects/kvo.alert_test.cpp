// kvo.alert loaded from its bundle: alert sounds 8 ticks apart, then the host's alert box with the message as
// it is.
#include "kvo/box.h"
#include "kvo/hostview.h"
#include "platformtest.h"

using V = std::vector<std::string>;

TEST_F(PlatformTest, AlertBeepsThenShowsTheMessageLiterally)
{
    // Each sound is followed by a pause of 8 ticks on the virtual clock; the alert comes after the last pause.
    struct {
        std::string args;
        std::vector<std::string> msgs;
        V transcript;
    } cases[] = {
        {"", {"bang"}, {"alert:  @0"}},
        {"", {"alert \"100%d sure\""}, {"alert: 100%d sure @0"}},
        {"Listen 2", {"bang"}, {"alert sound 4096 @0", "alert sound 4096 @8", "alert: Listen @16"}},
        {"Listen", {"set Again", "1", "bang"}, {"alert sound 4096 @0", "alert: Again @8"}},
        {"Listen", {"-3", "bang"}, {"alert: Listen @0"}},
        {"Listen", {"message %s%s%n", "beep 1", "bang"}, {"alert sound 4096 @0", "alert: %s%s%n @8"}},
        {"Listen", {"set Quiet"}, {}},
        // A legal count of two billion is a long sequence: it plays as far as the clock goes, and freeing ends it.
        {"Listen", {"2147483648", "bang"},
         {"alert sound 4096 @0", "alert sound 4096 @8", "alert sound 4096 @16", "alert sound 4096 @24",
          "alert sound 4096 @32", "alert sound 4096 @40"}},
    };
    for (auto &c : cases) {
        void *x = make("kvo.alert", c.args);
        ASSERT_NE(x, nullptr);
        long alerts = host_alert_count();
        for (const std::string &m : c.msgs)
            send(x, m);
        V timed = timed_transcript(40);
        EXPECT_EQ(timed, c.transcript) << c.args;
        long beeps = (long)std::count_if(c.transcript.begin(), c.transcript.end(),
                                         [](const std::string &l) { return l.rfind("alert sound 4096 @", 0) == 0; });
        EXPECT_EQ(host_alert_count() - alerts, beeps);
        object_free(x);
        EXPECT_EQ(timed_transcript(40), V{}) << c.args;
    }
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(PlatformTest, AlertAskedWhileItsSoundsPlayRunsOnceMoreAfterThem)
{
    void *x = make("kvo.alert", "Twice 2");
    send(x, "bang");
    host_run_pending(0);
    send(x, "bang");
    send(x, "alert Thrice");
    // The first sound came at once; the second sequence follows the first one's alert.
    EXPECT_EQ(timed_transcript(40), (V{"alert sound 4096 @8", "alert: Thrice @16", "alert sound 4096 @16",
                                       "alert sound 4096 @24", "alert: Thrice @32"}));
    object_free(x);
}

TEST_F(PlatformTest, AlertFromTheSchedulerShowsOnceOnTheMainThread)
{
    void *x = make("kvo.alert", "Hello");
    send_sched(x, "bang");
    send_sched(x, "alert Again");
    EXPECT_EQ(transcript, V{});
    host_run_pending(0);
    EXPECT_EQ(transcript, (V{"alert: Again"}));
    object_free(x);
}

TEST_F(PlatformTest, AlertRegistration)
{
    void *x = make("kvo.alert");
    EXPECT_EQ(object_outlet_count(x), 0);
    EXPECT_EQ(assist_text(x, 1, 0), "Message to output. Bang outputs last message.");
    EXPECT_EQ(finder_category(gensym("kvo.alert")), gensym("Interaction"));
    t_class *c = ((t_object *)x)->o_class;
    long ac = 0;
    t_atom *av = nullptr;
    class_attr_getattr(c, gensym("message"), gensym("default"), &ac, &av);
    EXPECT_EQ(std::string(atom_getsym(av)->s_name), "This is an alert");
    sysmem_freeptr(av);
    class_attr_getattr(c, gensym("beep"), gensym("save"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "1");
    sysmem_freeptr(av);
    send(x, "confirm hi");
    send(x, "symbol hi");
    EXPECT_EQ(console_lines(), (V{"error kvo.alert: doesn't understand \"confirm\"",
                                  "error kvo.alert: doesn't understand \"symbol\""}));
    object_free(x);
}

TEST_F(PlatformTest, AlertTakesItsMessagesFromTheSchedulerThreadWhileItsSoundsRun)
{
    // Counts and texts change from the scheduler thread, by message and by attribute, while the clock runs the
    // sounds and the alert on the main thread, which read them; once the sending stops, what was asked last plays.
    void *x = make("kvo.alert", "Start 1");
    while_sched_sends(
        x, 200,
        [](int i) {
            std::string n = std::to_string(i);
            return V{"int " + std::to_string(i % 3), "set S" + n, i % 2 ? "bang" : "alert A" + n,
                     "beep " + std::to_string(i % 2), "message M" + n};
        },
        [&](long) { next_frame(); });
    // A sequence asked for while one ran follows it once: both are over within 40 ticks.
    timed_transcript(40);
    send_sched(x, "int 2");
    send_sched(x, "alert Last");
    EXPECT_EQ(timed_transcript(40), (V{"alert sound 4096 @0", "alert sound 4096 @8", "alert: Last @16"}));
    EXPECT_EQ(attr_text(x, "message"), "Last");
    EXPECT_EQ(attr_text(x, "beep"), "2");
    object_free(x);
    EXPECT_EQ(console_lines(), V{});
}
