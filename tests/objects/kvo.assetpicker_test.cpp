// kvo.assetpicker loaded from its bundle: it only says that it is obsolete.
#include "testsupport.h"

using V = std::vector<std::string>;

// The one console line the box gives, expected once at creation and once per main-thread pass that
// follows any messages.
static const char *OBSOLETE = "error kvo.assetpicker: kvo.assetpicker is obsolete in Max 6. Please use fontlist instead.";

TEST_F(HostTest, AssetpickerOnlySaysItIsObsolete)
{
    void *x = make("kvo.assetpicker", "fonts");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(console_lines(), (V{OBSOLETE}));
    // Tap is read at the end, and its list must be empty: nothing the box is sent, from either
    // thread, comes out of the outlet.
    Tap tap(x);
    host_console_clear();
    send(x, "bang");
    send(x, "get list");
    EXPECT_EQ(console_lines(), V{}) << "the notice comes from the main thread";
    // Both messages sent before this pass yield a single notice.
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{OBSOLETE})) << "once per pass";
    host_console_clear();
    // A bang from the scheduler thread is also reported only after the main thread runs.
    send_sched(x, "bang");
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{OBSOLETE}));
    EXPECT_EQ(tap.all(), V{});
    EXPECT_EQ(object_outlet_count(x), 1);
    EXPECT_EQ(assist_text(x, 1, 0), "bang to output messages for umenu");
    EXPECT_EQ(assist_text(x, 2, 0), "messages for umenu");
    EXPECT_EQ(finder_category(gensym("kvo.assetpicker")), gensym("Graphics"));
    object_free(x);
}
