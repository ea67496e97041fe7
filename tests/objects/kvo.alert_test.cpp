// kvo.alert loaded from its bundle: alert sounds 8 ticks apart, then the host's alert box with the message as
// it is.
#include "kvo/box.h"
#include "kvo/hostview.h"
#include "platformtest.h"

using V = std::vector<std::string>;

TEST_F(PlatformTest, AlertBeepsThenShowsTheMessageLiterally)
{
    struct {
        std::string args;
        std::vector<std::string> msgs;
        V transcript;
    } cases[] = {
        {"", {"bang"}, {"alert: "}},
        {"", {"alert \"100%d sure\""}, {"alert: 100%d sure"}},
        {"Listen 2", {"bang"}, {"alert sound 4096", "delay 8 ticks", "alert sound 4096", "delay 8 ticks", "alert: Listen"}},
        {"Listen", {"set Again", "1", "bang"}, {"alert sound 4096", "delay 8 ticks", "alert: Again"}},
        {"Listen", {"-3", "bang"}, {"alert: Listen"}},
        {"Listen", {"message %s%s%n", "beep 1", "bang"}, {"alert sound 4096", "delay 8 ticks", "alert: %s%s%n"}},
        {"Listen", {"set Quiet"}, {}},
    };
    for (auto &c : cases) {
        void *x = make("kvo.alert", c.args);
        ASSERT_NE(x, nullptr);
        transcript.clear();
        long alerts = host_alert_count();
        unsigned long ticks = TickCount();
        for (const std::string &m : c.msgs)
            send(x, m);
        host_run_pending(0);
        EXPECT_EQ(transcript, c.transcript) << c.args;
        long beeps = (long)std::count(c.transcript.begin(), c.transcript.end(), "alert sound 4096");
        EXPECT_EQ(host_alert_count() - alerts, beeps);
        EXPECT_EQ(TickCount() - ticks, 8ul * (unsigned long)beeps);
        object_free(x);
    }
    EXPECT_EQ(console_lines(), V{});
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
