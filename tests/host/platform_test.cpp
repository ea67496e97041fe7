// Platform stand-ins: bundle resources, the tick clock, message dialogs with scripted answers, windows and
// sheets, the open-documents event slot, the output volume and the menubar object.
#include <cmath>
#include <string>

#include "kvo/box.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "platformtest.h"

using V = std::vector<std::string>;

namespace {

// Loads the class first so it is registered, then looks it up in the "box" namespace and returns
// its bundle.
const t_bundle *bundle_of(const char *cls)
{
    host_load_class(gensym(cls));
    return class_bundle(class_findbyname(gensym("box"), gensym(cls)));
}

// Turns a block handed back by a dialog into a string, "(none)" for null, and frees it with
// sysmem_freeptr. Every pointer passed here must be null or a block the host allocated.
std::string block_text(char *b)
{
    std::string s = b ? b : "(none)";
    sysmem_freeptr(b);
    return s;
}

} // namespace

TEST_F(PlatformTest, BundleResourcesAreFoundByNameAndType)
{
    const t_bundle *b = bundle_of("kvo.confirm");
    ASSERT_NE(b, nullptr);
    std::string folder = bundle_resource_folder(b);
    // Starts with "x" so the checks can see that the call rewrote the buffer.
    char out[MAX_PATH_CHARS] = "x";
    EXPECT_EQ(bundle_resource_path(b, "confirmView", "json", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), folder + "/confirmView.json");
    // A name that already carries its extension, with an empty type, resolves to the same file.
    EXPECT_EQ(bundle_resource_path(b, "confirmView.json", "", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), folder + "/confirmView.json");
    struct {
        const t_bundle *b;
        const char *name, *type;
        long size;
        short expected;
    } cases[] = {
        {b, "confirmView", "xml", MAX_PATH_CHARS, 1},  // another type
        {b, "missing", "json", MAX_PATH_CHARS, 1},
        {b, "../Resources/confirmView", "json", MAX_PATH_CHARS, 1}, // no way out of the folder
        {b, "", "json", MAX_PATH_CHARS, 1},
        {nullptr, "confirmView", "json", MAX_PATH_CHARS, 1},
        {b, "confirmView", "json", 8, PATH_ERR_BAD_NAME}, // never cut
    };
    // Each failing case must also leave the buffer empty. The buffer is reset to "x" first, so an
    // earlier result can't pass. With a size of 8 the path is refused with PATH_ERR_BAD_NAME
    // rather than truncated.
    for (auto &c : cases) {
        strcpy(out, "x");
        EXPECT_EQ(bundle_resource_path(c.b, c.name, c.type, out, c.size), c.expected) << c.name << "." << c.type;
        EXPECT_STREQ(out, "") << c.name;
    }
}

TEST_F(PlatformTest, DelaysAdvanceTheVirtualClock)
{
    // The clock is virtual: each Delay adds its ticks to TickCount and writes the end tick. 8,
    // then 0, then 30 ticks gives start + 38.
    unsigned long start = TickCount(), final_ticks = 0;
    Delay(8, &final_ticks);
    EXPECT_EQ(final_ticks, start + 8);
    // A null out pointer is accepted, and the call is still recorded in the transcript.
    Delay(0, nullptr);
    Delay(30, &final_ticks);
    EXPECT_EQ(final_ticks, start + 38);
    EXPECT_EQ(TickCount(), start + 38);
    EXPECT_EQ(transcript, (V{"delay 8 ticks", "delay 0 ticks", "delay 30 ticks"}));
}

TEST_F(PlatformTest, QuestionBoxAnswersTheScriptedButton)
{
    // Replies of 1 (ADVISE_YES) and 2 (ADVISE_NO) are returned as given. No reply answers button
    // 3, ADVISE_CANCEL. A button of 4, or a text reply, also gives 3, and the transcript marks it
    // as an unusable answer.
    struct {
        int kind;
        long button;
        short expected;
        const char *line;
    } cases[] = {
        {HOST_REPLY_BUTTON, ADVISE_YES, 1, "advise \"Save?\" -> button 1"},
        {HOST_REPLY_BUTTON, ADVISE_NO, 2, "advise \"Save?\" -> button 2"},
        {-1, 0, ADVISE_CANCEL, "advise \"Save?\" -> button 3"}, // unanswered
        {HOST_REPLY_BUTTON, 4, ADVISE_CANCEL, "advise \"Save?\" -> button 3 (unusable answer)"},
        {HOST_REPLY_TEXT, 0, ADVISE_CANCEL, "advise \"Save?\" -> button 3 (unusable answer)"},
    };
    for (auto &c : cases) {
        // Cleared for each case, so the transcript holds exactly that case's dialog line.
        transcript.clear();
        if (c.kind >= 0)
            host_reply(c.kind, "yes", c.button);
        EXPECT_EQ(advise("%s", "Save?"), c.expected);
        EXPECT_EQ(transcript, (V{c.line}));
    }
    // The text is formatted once: what a format makes of a percent sign is shown as it is.
    transcript.clear();
    // The format is expanded once: "%d" inside the argument stays literal, and "%%" becomes a
    // single "%".
    EXPECT_EQ(advise("%s %d%%", "100%d", 5), ADVISE_CANCEL);
    EXPECT_EQ(transcript, (V{"advise \"100%d 5%\" -> button 3"}));
    // Six dialogs are recorded, the five cases plus this one, so index 5 is the last.
    ASSERT_EQ(host_msgdialog_count(), 6);
    EXPECT_STREQ(host_msgdialog_get(5)->kind, "advise");
    EXPECT_STREQ(host_msgdialog_get(5)->texts[0], "100%d 5%");
    EXPECT_EQ(host_msgdialog_get(5)->result, ADVISE_CANCEL);
}

TEST_F(PlatformTest, ExplainedAlertAnswersOnlyButtonsItShows)
{
    // A reply naming a button whose text is empty falls back to button 1. For example, button 2
    // when only "Next" is shown is marked unusable. With no reply, button 1 is answered. An empty
    // first button is shown as "OK".
    struct {
        const char *b1, *b2, *b3;
        long button; // 0: unanswered
        short expected;
        const char *tail;
    } cases[] = {
        {"Next", "Repeat", "Quit", 3, 3, "\"Next\" \"Repeat\" \"Quit\" -> button 3"},
        {"Next", "Repeat", "", 2, 2, "\"Next\" \"Repeat\" \"\" -> button 2"},
        {"Next", "", "", 2, 1, "\"Next\" \"\" \"\" -> button 1 (unusable answer)"},
        {"", "", "", 0, 1, "\"OK\" \"\" \"\" -> button 1"}, // an empty first button is OK
        {"A", "B", "C", 0, 1, "\"A\" \"B\" \"C\" -> button 1"},
    };
    for (auto &c : cases) {
        transcript.clear();
        // A button of 0 means no reply is scripted for this case.
        if (c.button)
            host_reply(HOST_REPLY_BUTTON, "", c.button);
        EXPECT_EQ(advise_explain("N%s", "E", c.b1, c.b2, c.b3), c.expected);
        EXPECT_EQ(transcript, (V{std::string("advise_explain \"N%s\" \"E\" ") + c.tail}));
    }
    // The stored texts keep the format string unexpanded, "N%s", just as the transcript shows it.
    const t_host_msgdialog *d = host_msgdialog_get(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((V{d->texts[0], d->texts[1], d->texts[2], d->texts[3], d->texts[4]}),
              (V{"N%s", "E", "Next", "Repeat", "Quit"}));
}

TEST_F(PlatformTest, TextDialogHandsBackTheWholeText)
{
    std::string long_text(300, 'a');
    // 300 ASCII bytes followed by a two-byte UTF-8 character. The returned text must equal this
    // string byte for byte.
    long_text += "\xc3\xa9"; // a two-byte character at the very end stays whole
    struct {
        int kind; // -1 unanswered
        std::string text;
        short expected;
        std::string answer;
        std::string outcome;
    } cases[] = {
        {HOST_REPLY_TEXT, "Anna", JDIALOG_CONFIRMED, "Anna", "\"Anna\""},
        {HOST_REPLY_TEXT, "", JDIALOG_CONFIRMED, "", "\"\""},
        {HOST_REPLY_TEXT, long_text, JDIALOG_CONFIRMED, long_text, "\"" + long_text + "\""},
        {HOST_REPLY_CANCEL, "", JDIALOG_CANCELLED, "(none)", "cancel"},
        {-1, "", JDIALOG_CANCELLED, "(none)", "cancel"},
        {HOST_REPLY_FAIL, "", JDIALOG_FAILED, "(none)", "failed"},
        {HOST_REPLY_BUTTON, "", JDIALOG_CANCELLED, "(none)", "cancel (unusable answer)"},
    };
    for (auto &c : cases) {
        transcript.clear();
        if (c.kind >= 0)
            host_reply(c.kind, c.text.c_str(), 1);
        // Starts non-null so the test can see the pointer replaced. Cancel, failure and unusable
        // replies set it to null, which block_text shows as "(none)".
        char *text = (char *)"stale";
        EXPECT_EQ(jdialog_showtext("Name %s", "Student", 0, &text), c.expected) << c.outcome;
        EXPECT_EQ(block_text(text), c.answer);
        EXPECT_EQ(transcript, (V{"text dialog \"Name %s\" \"Student\" -> " + c.outcome}));
    }
}

TEST_F(PlatformTest, PatcherWindowsAndTheirFrames)
{
    t_object *patcher = (t_object *)patcher_new();
    t_object *view = jpatcher_get_firstview(patcher);
    void *w = patcherview_get_nativewindow(view);
    ASSERT_NE(w, nullptr);
    t_rect r{};
    // A new patcher's window has the frame 100,100 640x480.
    EXPECT_EQ(nativewindow_getframe(w, &r), 0);
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{100, 100, 640, 480}));
    t_rect f{5, 6, 300, 200};
    // Passing 1 with a frame sets the window's frame. Passing 0 below removes the window, so the
    // view no longer reports one.
    host_window_set(patcher, 1, &f);
    nativewindow_getframe(w, &r);
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{5, 6, 300, 200}));
    host_window_set(patcher, 0, nullptr);
    EXPECT_EQ(patcherview_get_nativewindow(view), nullptr);
    EXPECT_EQ(patcherview_get_nativewindow(nullptr), nullptr);
    patcher_free((t_patcher *)patcher);
    EXPECT_NE(nativewindow_getframe(w, &r), 0); // the window went with its patcher
}

TEST_F(PlatformTest, SheetsFromInterfaceFilesRunWithScriptedAnswers)
{
    // The controller name and the 420x132 size come from the interface file in the bundle. A
    // missing resource, or a resource that is not an interface file, loads nothing.
    t_sheet *s = sheet_load(bundle_of("kvo.confirm"), "confirmView");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(sheet_controller(s), "confirmViewController");
    double w = 0, h = 0;
    sheet_getsize(s, &w, &h);
    EXPECT_EQ(w, 420);
    EXPECT_EQ(h, 132);
    EXPECT_EQ(sheet_load(bundle_of("kvo.confirm"), "missing"), nullptr);
    EXPECT_EQ(sheet_load(bundle_of("kvo.topgraft"), "kvo.topgraft"), nullptr); // not an interface file

    // The default patcher's window hosts the sheet. The frame `at` is echoed in the transcript and
    // in the dialog record.
    void *window = patcherview_get_nativewindow(jpatcher_get_firstview(host_patcher_default()));
    t_rect at{10, 20, 420, 132};
    struct {
        int kind;
        const char *text;
        const char *action; // 0: failed
        const char *answer;
        const char *line;
    } cases[] = {
        {HOST_REPLY_TEXT, "C major", "closeSheet:", "C major", "-> \"C major\" (closeSheet:)"},
        {HOST_REPLY_CANCEL, "", "cancelSheet:", "", "-> cancel (cancelSheet:)"},
        {-1, "", "cancelSheet:", "", "-> cancel (cancelSheet:)"},
        {HOST_REPLY_BUTTON, "", "cancelSheet:", "", "-> cancel (cancelSheet:) (unusable answer)"},
        {HOST_REPLY_FAIL, "", nullptr, "(none)", "-> failed"},
    };
    for (auto &c : cases) {
        transcript.clear();
        if (c.kind >= 0)
            host_reply(c.kind, c.text, 2);
        char *text = nullptr;
        t_symbol *action = sheet_run(s, window, &at, "Key?", &text);
        EXPECT_EQ(action, c.action ? gensym(c.action) : nullptr) << c.line;
        EXPECT_EQ(block_text(text), c.answer);
        EXPECT_EQ(transcript, (V{std::string("sheet \"Key?\" at 10,20 420x132 ") + c.line}));
    }
    // The first run's record keeps the kind, the action as its second text, and the frame it was
    // placed at.
    const t_host_msgdialog *d = host_msgdialog_get(0);
    EXPECT_STREQ(d->kind, "sheet");
    EXPECT_STREQ(d->texts[1], "closeSheet:");
    EXPECT_EQ(d->frame.y, 20);
    // Without a live window the sheet can't be shown; its answer stays queued for the next dialog.
    transcript.clear();
    char *text = nullptr;
    host_reply(HOST_REPLY_TEXT, "x", 0);
    // With a null window, sheet_run returns null and leaves the text null. The reply queue is then
    // checked to be empty.
    EXPECT_EQ(sheet_run(s, nullptr, &at, "Key?", &text), nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(host_reply_pending(), 0) << "the answer is used up by the dialog it was meant for";
    sheet_free(s);
}

namespace {

// Paths read by test_handler, in the order the events arrived, and the refcon it was last given.
std::vector<std::string> handled;
intptr_t seen_refcon;

// A handler as an object installs it: reads the first file of the event.
OSErr test_handler(const AppleEvent *event, AppleEvent *, intptr_t refcon)
{
    seen_refcon = refcon;
    FSRef ref;
    long size = 0;
    DescType actual = 0;
    // Copies the direct object's file reference. An error is returned straight to the event, which
    // then answers with it.
    OSErr err = AEGetParamPtr(event, keyDirectObject, typeFSRef, &actual, &ref, sizeof ref, &size);
    if (err)
        return err;
    EXPECT_EQ(actual, (DescType)typeFSRef);
    EXPECT_EQ(size, (long)sizeof(FSRef));
    // Only 64 bytes. The 73-character path used below does not fit, so FSRefMakePath fails and
    // "error -50" is recorded.
    uint8_t path[64];
    OSStatus st = FSRefMakePath(&ref, path, sizeof path);
    handled.push_back(st ? "error " + std::to_string(st) : std::string((const char *)path));
    return noErr;
}

// A reference copied out by keeping_handler, used after its event is over.
FSRef kept;

OSErr keeping_handler(const AppleEvent *event, AppleEvent *, intptr_t)
{
    // Null pointers for the actual type and the size are accepted.
    return AEGetParamPtr(event, keyDirectObject, typeFSRef, nullptr, &kept, sizeof kept, nullptr);
}

} // namespace

TEST_F(PlatformTest, OpenDocumentsEventsReachTheInstalledHandler)
{
    AEEventHandlerUPP app = nullptr;
    intptr_t refcon = -1;
    // Before anything is installed, the slot holds the application's own handler, with refcon 0.
    ASSERT_EQ(AEGetEventHandler(kCoreEventClass, kAEOpenDocuments, &app, &refcon, false), noErr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(refcon, 0);
    // The application's own handler opens the documents itself.
    const char *two[] = {"/a/one.maxpat", "/b/two.maxpat"};
    EXPECT_EQ(host_open_documents(2, two), noErr);
    EXPECT_EQ(transcript, (V{"open documents \"/a/one.maxpat\" \"/b/two.maxpat\"", "application opens /a/one.maxpat",
                             "application opens /b/two.maxpat", "open documents answered 0"}));

    // Installing replaces the application's handler. The refcon 42 is handed back by
    // AEGetEventHandler and passed to every call.
    ASSERT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, test_handler, 42, false), noErr);
    AEEventHandlerUPP now = nullptr;
    AEGetEventHandler(kCoreEventClass, kAEOpenDocuments, &now, &refcon, false);
    EXPECT_EQ(now, test_handler);
    EXPECT_EQ(refcon, 42);
    transcript.clear();
    // test_handler reads only the first file, so this two-file event adds just "/a/one.maxpat".
    EXPECT_EQ(host_open_documents(2, two), noErr);
    std::string deep = "/" + std::string(70, 'd') + "/x"; // does not fit the handler's 64 bytes
    const char *one[] = {deep.c_str()};
    EXPECT_EQ(host_open_documents(1, one), noErr);
    EXPECT_EQ(handled, (V{"/a/one.maxpat", "error -50"}));
    EXPECT_EQ(seen_refcon, 42);
    // A malformed event answers errAECoercionFail (-1700). An event with no files answers
    // errAEDescNotFound (-1701). Both results appear in the transcript.
    EXPECT_EQ(host_open_documents_bad(), errAECoercionFail);
    EXPECT_EQ(host_open_documents(0, nullptr), errAEDescNotFound);
    EXPECT_EQ(transcript, (V{"open documents \"/a/one.maxpat\" \"/b/two.maxpat\"", "open documents answered 0",
                             "open documents \"" + deep + "\"", "open documents answered 0",
                             "open documents (no file)", "open documents answered -1700", "open documents",
                             "open documents answered -1701"}));

    // A file reference is good while its event is handled.
    AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, keeping_handler, 0, false);
    host_open_documents(1, two);
    uint8_t path[64];
    // The reference no longer resolves once its handler has returned: FSRefMakePath gives
    // paramErr.
    EXPECT_EQ(FSRefMakePath(&kept, path, sizeof path), paramErr);

    // One slot: other events and the system table have none.
    EXPECT_EQ(AEGetEventHandler(kCoreEventClass, 'oapp', &now, &refcon, false), errAEHandlerNotFound);
    EXPECT_EQ(AEGetEventHandler(kCoreEventClass, kAEOpenDocuments, &now, &refcon, true), errAEHandlerNotFound);
    EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, 'oapp', test_handler, 0, false), paramErr);
    EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, test_handler, 0, true), paramErr);
    EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, nullptr, 0, false), paramErr);
    // Reinstalls the application's handler so it is back in the slot.
    EXPECT_EQ(AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, app, 0, false), noErr);
}

TEST_F(PlatformTest, OutputVolumeIsClampedAndEverySetRecorded)
{
    // Values are clamped to 0..1, and NaN is refused, keeping the previous 0.25. Each set is
    // recorded with the requested and the applied value.
    struct {
        float set;
        float expected;
        const char *line;
    } cases[] = {
        {0.5f, 0.5f, "volume set 0.5"},
        {0.0f, 0.0f, "volume set 0"},
        {1.0f, 1.0f, "volume set 1"},
        {-0.25f, 0.0f, "volume set -0.25 -> 0"},
        {2.0f, 1.0f, "volume set 2 -> 1"},
        {0.25f, 0.25f, "volume set 0.25"},
        {NAN, 0.25f, "volume set nan -> refused"},
    };
    for (auto &c : cases) {
        transcript.clear();
        outputvolume_set(c.set);
        EXPECT_EQ(outputvolume_get(), c.expected) << c.line;
        EXPECT_EQ(transcript, (V{c.line}));
    }
    ASSERT_EQ(host_volume_sets(), 7);
    // Index 4 is the 2.0 case, clamped to 1; index 6 is the NaN case.
    EXPECT_EQ(host_volume_get_set(4).requested, 2.0f);
    EXPECT_EQ(host_volume_get_set(4).applied, 1.0f);
    EXPECT_TRUE(std::isnan(host_volume_get_set(6).requested));
    EXPECT_EQ(host_volume_get_set(6).applied, 0.25f);
    // A change of the volume from the host side is clamped too (3 becomes 1), but it is not
    // counted among the recorded sets.
    host_volume_set(3);
    EXPECT_EQ(outputvolume_get(), 1.0f);
    EXPECT_EQ(host_volume_sets(), 7) << "the user's changes are not sets of the objects";
}

TEST_F(PlatformTest, MenubarObjectWritesWhatItReceives)
{
    // The object made with argument 5 writes each message it receives to the transcript, prefixed
    // "menubar:". An int arrives as "int 7".
    void *m = make("menubar", "5");
    ASSERT_NE(m, nullptr);
    send(m, "menutitle 5 \"Ear Training\"");
    send(m, "item 5 1 Intervals/I");
    send(m, "bang");
    send(m, "7");
    EXPECT_EQ(transcript, (V{"menubar: menutitle 5 \"Ear Training\"", "menubar: item 5 1 Intervals/I",
                             "menubar: bang", "menubar: int 7"}));
    object_free(m);
}
