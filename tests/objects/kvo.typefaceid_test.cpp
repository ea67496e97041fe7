// kvo.typefaceid loaded from its bundle: font names to the host's font numbers, looked up on the main thread.
#include "testsupport.h"

using V = std::vector<std::string>;

TEST_F(HostTest, TypefaceidConvertsNamesOnceTheLookupRan)
{
    void *x = make("kvo.typefaceid");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(console_lines(), (V{"warning kvo.typefaceid: Addressing fonts by num is deprecated in Max 5. Please try "
                                  "to get rid of me."}));
    Tap tap(x);
    send(x, "bang");
    // A bang outputs the last converted number, which is 0 until a lookup has run.
    EXPECT_EQ(tap.at(0), (V{"int 0"})) << "0 before the first conversion";
    struct {
        const char *msg;
        const char *sent;
    } cases[] = {
        {"Geneva", "int 1"}, {"Verdana", "int 2"}, {"MusicText", "int 6"}, {"Courier 12", "int 4"},
        {"Nofont", "int 0"}, {"Arial", "int 0"},
    };
    for (auto &c : cases) {
        tap.clear();
        send(x, c.msg);
        EXPECT_EQ(tap.at(0), V{}) << "the lookup runs later";
        // Draining the main-thread queue runs the lookup, and only then does the number leave
        // outlet 0. Names the lookup does not know, such as "Nofont" and "Arial" here, give 0.
        host_run_pending(0);
        EXPECT_EQ(tap.at(0), (V{c.sent})) << c.msg;
    }
    tap.clear();
    send(x, "Times");
    host_run_pending(0);
    send(x, "bang");
    // The first "int 5" comes from the lookup of "Times" and the second from the bang repeating
    // that stored result.
    EXPECT_EQ(tap.at(0), (V{"int 5", "int 5"}));
    object_free(x);
}

TEST_F(HostTest, TypefaceidDefaultNameAndRegistration)
{
    void *x = make("kvo.typefaceid", "Helvetica");
    void *y = make("kvo.typefaceid");
    // Each of the two creations logs the deprecation warning once, so the console holds two lines.
    EXPECT_EQ(console_lines().size(), 2u) << "the warning comes at every creation";
    EXPECT_EQ(assist_text(x, 1, 0), "fontname to convert");
    EXPECT_EQ(assist_text(x, 2, 0), "font number of the font name");
    EXPECT_EQ(finder_category(gensym("kvo.typefaceid")), gensym("Graphics"));
    Tap tap(x);
    send_sched(x, "Geneva");
    send_sched(x, "Verdana");
    // Both names were queued before a single drain, and only one number comes out: the one for
    // "Verdana", the later name.
    host_run_pending(0);
    EXPECT_EQ(tap.at(0), (V{"int 2"})) << "two names before the lookup ran convert the last";
    object_free(x);
    object_free(y);
}
