// kvo.confirm loaded from its bundle: alert sounds, then a sheet on the patch's window that answers with the
// text entered.
#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "platformtest.h"

using V = std::vector<std::string>;

namespace {

// Each test gets a fresh patcher whose window the confirmation sheet is placed on.
class ConfirmTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        patcher = patcher_new();
    }
    void TearDown() override
    {
        // The patcher is freed before the platform it was made on is torn down.
        patcher_free(patcher);
        PlatformTest::TearDown();
    }
    // A confirmation object in the test's patcher, with its outlet tapped.
    void *confirm(const std::string &args = "")
    {
        std::vector<t_atom> a = parse(args);
        // An empty argument list is passed as a null pointer rather than as the data of an empty
        // vector.
        void *x = patcher_newobject(patcher, gensym("kvo.confirm"), (long)a.size(), a.empty() ? nullptr : a.data(),
                                    nullptr);
        EXPECT_NE(x, nullptr);
        // Replacing the tap means only the most recently made object's outlet is watched.
        tap = std::make_unique<Tap>(x);
        return x;
    }
    void window(double x, double y, double w, double h)
    {
        t_rect r{x, y, w, h};
        // The 1 gives the patcher a window with this frame; 0 with no rectangle takes the window
        // away.
        host_window_set((t_object *)patcher, 1, &r);
    }
    t_patcher *patcher = nullptr;
    std::unique_ptr<Tap> tap;
};

} // namespace

TEST_F(ConfirmTest, BeepsThenSendsTheConfirmedText)
{
    void *x = confirm("\"What is the interval?\"");
    // An int sets how many alert sounds come before the sheet.
    send(x, "3");
    long alerts = host_alert_count();
    // The reply is queued before the bang, so the sheet answers with this text when it runs.
    host_reply(HOST_REPLY_TEXT, "major third", 0);
    send(x, "bang");
    EXPECT_EQ(tap->at(0), V{}) << "the sheet runs later, on the main thread";
    // Three sounds 8 ticks apart on the virtual clock, the sheet after the last pause.
    EXPECT_EQ(timed_transcript(30),
              (V{"alert sound 4096 @0", "alert sound 4096 @8", "alert sound 4096 @16",
                 "sheet \"What is the interval?\" at 210,424 420x132 -> \"major third\" (closeSheet:) @24"}));
    EXPECT_EQ(tap->at(0), (V{"symbol \"major third\""}));
    EXPECT_EQ(host_alert_count() - alerts, 3);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(ConfirmTest, AnswersCancelledEmptyAndFailed)
{
    void *x = confirm("Key?");
    struct {
        int kind; // -1 unanswered
        const char *text;
        V sent;
        V console;
    } cases[] = {
        {HOST_REPLY_CANCEL, "", {}, {}},
        {-1, "", {}, {}},
        {HOST_REPLY_TEXT, "", {"symbol \"\""}, {}},
        {HOST_REPLY_TEXT, "%s %d", {"symbol \"%s %d\""}, {}},
        {HOST_REPLY_FAIL, "", {}, {"error kvo.confirm: couldn't find confirm dialog"}},
    };
    for (auto &c : cases) {
        tap->clear();
        host_console_clear();
        // A kind of -1 queues no reply, leaving the sheet unanswered.
        if (c.kind >= 0)
            host_reply(c.kind, c.text, 0);
        send(x, "bang");
        host_run_pending(0);
        // Cancelled and unanswered sheets send nothing. An empty answer still sends the empty
        // symbol, and format characters pass through as plain text.
        EXPECT_EQ(tap->at(0), c.sent) << c.text;
        EXPECT_EQ(console_lines(), c.console);
    }
}

TEST_F(ConfirmTest, LongPromptAndAnswerTravelWhole)
{
    // Longer than any fixed buffer of 256 bytes, with a two-byte character across byte 255.
    std::string prompt = std::string(254, 'p') + "\xc3\xa9" + std::string(60, 'q');
    // The prompt is 316 bytes with its two-byte character at bytes 254 and 255; the answer is 357
    // bytes with it at bytes 255 and 256.
    std::string answer = std::string(255, 'a') + "\xc3\xa9" + std::string(100, 'b');
    void *x = confirm();
    t_atom a;
    atom_setsym(&a, gensym(prompt.c_str()));
    // The confirm message with a symbol sets the prompt and asks, as a bang does.
    object_method_typed(x, gensym("confirm"), 1, &a, nullptr);
    host_reply(HOST_REPLY_TEXT, answer.c_str(), 0);
    host_run_pending(0);
    ASSERT_EQ(host_msgdialog_count(), 1);
    EXPECT_EQ(std::string(host_msgdialog_get(0)->texts[0]), prompt);
    ASSERT_EQ(tap->at(0).size(), 1u);
    EXPECT_EQ(tap->at(0)[0], "symbol " + answer);
}

TEST_F(ConfirmTest, SheetIsCentredNearTheTopAndStaysOnTheScreen)
{
    void *x = confirm("Key?");
    // The sheet is 420 x 132: x = wx + (ww - 420) / 2, y = wy + wh - 132 - 24, each at least 10.
    struct {
        double wx, wy, ww, wh;
        double x, y;
    } cases[] = {
        {300, 200, 600, 400, 390, 444},
        {100, 100, 640, 480, 210, 424},
        {0, 0, 300, 100, 10, 10},
        {-500, 50, 800, 120, 10, 14},
        {20, 30, 420, 166, 20, 40},
    };
    // Two cases fall below the limit. At 0,0 300 by 100, x = (300 - 420) / 2 = -60 and y = 100 -
    // 156 = -56, both raised to 10. At -500,50 800 by 120, x = -310 becomes 10 while y = 50 + 120
    // - 156 = 14 stays.
    for (auto &c : cases) {
        // Clearing the recorded dialogs makes index 0 the sheet of this bang.
        host_msgdialog_clear();
        window(c.wx, c.wy, c.ww, c.wh);
        send(x, "bang");
        host_run_pending(0);
        ASSERT_EQ(host_msgdialog_count(), 1);
        t_rect f = host_msgdialog_get(0)->frame;
        EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{c.x, c.y, 420, 132}))
            << c.wx << " " << c.wy << " " << c.ww << " " << c.wh;
    }
}

TEST_F(ConfirmTest, PatcherWithoutWindowFindsNoDialog)
{
    void *x = confirm("Key?");
    // Taking the window away leaves the object nowhere to put its sheet.
    host_window_set((t_object *)patcher, 0, nullptr);
    send(x, "bang");
    host_run_pending(0);
    EXPECT_EQ(tap->at(0), V{});
    EXPECT_EQ(console_lines(), (V{"error kvo.confirm: couldn't find confirm dialog"}));
    EXPECT_EQ(host_msgdialog_count(), 0);
}

TEST_F(ConfirmTest, MessagesArgumentsAttributesAndAssistance)
{
    struct {
        std::string args;
        const char *message;
        long beep;
    } cases[] = {
        {"", "", 0},
        {"Hello", "Hello", 0},
        {"Hello 2", "Hello", 2},
        {"4", "", 4},         // each argument is taken when it has its type
        {"Hello 2.5", "Hello", 0},
    };
    // "4" becomes the beep count even though it comes first, and 2.5 is not taken as a count,
    // leaving 0.
    for (auto &c : cases) {
        void *y = confirm(c.args);
        EXPECT_EQ(object_attr_getsym(y, gensym("message")), gensym(c.message)) << c.args;
        EXPECT_EQ(object_attr_getlong(y, gensym("beep")), c.beep) << c.args;
    }
    void *x = confirm();
    send(x, "symbol one");
    EXPECT_EQ(object_attr_getsym(x, gensym("message")), gensym("one"));
    send(x, "set two");
    EXPECT_EQ(object_attr_getsym(x, gensym("message")), gensym("two"));
    send(x, "message three");
    // Setting message and beep as attributes changes what the next sheet shows but shows nothing
    // itself.
    send(x, "beep 1");
    host_run_pending(0);
    EXPECT_EQ(host_msgdialog_count(), 0) << "only bang and confirm show the sheet";
    host_reply(HOST_REPLY_CANCEL, "", 0);
    // Sent from the scheduler thread, the single sound plays at 0 and the cancelled sheet follows
    // 8 ticks later.
    send_sched(x, "bang");
    EXPECT_EQ(timed_transcript(10),
              (V{"alert sound 4096 @0", "sheet \"three\" at 210,424 420x132 -> cancel (cancelSheet:) @8"}));
    t_class *c = ((t_object *)x)->o_class;
    long ac = 0;
    t_atom *av = nullptr;
    class_attr_getattr(c, gensym("message"), gensym("default"), &ac, &av);
    EXPECT_EQ(std::string(atom_getsym(av)->s_name), "This is a question");
    sysmem_freeptr(av);
    for (const char *a : {"message", "beep"}) {
        class_attr_getattr(c, gensym(a), gensym("save"), &ac, &av);
        EXPECT_EQ(text_of(ac, av), "1");
        sysmem_freeptr(av);
    }
    EXPECT_EQ(assist_text(x, 1, 0), "Message to display. Bang displays last message.");
    EXPECT_EQ(assist_text(x, 2, 0), "Answer as a symbol.");
    EXPECT_EQ(finder_category(gensym("kvo.confirm")), gensym("Interaction"));
    EXPECT_EQ(object_outlet_count(x), 1);
    // alert is not a message of this class, so only the console answers.
    send(x, "alert hi");
    EXPECT_EQ(console_lines(), (V{"error kvo.confirm: doesn't understand \"alert\""}));
}

TEST_F(ConfirmTest, TakesItsMessagesFromTheSchedulerThreadWhileItsSoundsRun)
{
    // Counts and prompts change from the scheduler thread, by message and by attribute, while the clock runs the
    // sounds and the sheet on the main thread, which read them (no sheet is answered: each is cancelled); once
    // the sending stops, what was asked last plays.
    void *x = confirm("Start 1");
    // Each of 200 rounds sends a count, new prompts by four routes, a request to ask, and the beep
    // and message attributes. Meanwhile each frame lets the main thread run the sounds and sheets.
    while_sched_sends(
        x, 200,
        [](int i) {
            std::string n = std::to_string(i);
            return V{"int " + std::to_string(i % 3), "set S" + n, "symbol Y" + n, i % 2 ? "bang" : "confirm C" + n,
                     "beep " + std::to_string(i % 2), "message M" + n};
        },
        [&](long) { next_frame(); });
    // A sequence asked for while one ran follows it once: both are over within 40 ticks.
    timed_transcript(40);
    // No reply was queued, so every sheet from the rounds was cancelled and sent nothing.
    EXPECT_EQ(tap->at(0), V{});
    host_reply(HOST_REPLY_TEXT, "yes", 0);
    send_sched(x, "int 1");
    // The int 1 sets one sound, so the sheet follows 8 ticks after it.
    send_sched(x, "confirm Last");
    EXPECT_EQ(timed_transcript(20),
              (V{"alert sound 4096 @0", "sheet \"Last\" at 210,424 420x132 -> \"yes\" (closeSheet:) @8"}));
    EXPECT_EQ(tap->at(0), (V{"symbol yes"}));
    // confirm Last leaves Last in the message attribute, and the beep attribute reads the count 1.
    EXPECT_EQ(attr_text(x, "message"), "Last");
    EXPECT_EQ(attr_text(x, "beep"), "1");
    EXPECT_EQ(console_lines(), V{});
}
