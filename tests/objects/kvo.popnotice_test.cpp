// kvo.popnotice made as a script makes it ("nobox") and called through the result atom: each method shows
// its dialog within the call; texts are shown as they are.
#include "platformtest.h"

using V = std::vector<std::string>;

namespace {

// "status" or "status answer...", the answer's symbols as their bytes.
std::string call(void *x, const std::string &method, const std::string &args)
{
    // Arguments are written as atom text, so quoted strings become single symbols.
    std::vector<t_atom> a = parse(args);
    long ac = 0;
    t_atom *av = nullptr;
    // An empty argument list passes a null pointer rather than the data of an empty vector.
    t_max_err err = host_script_call(x, gensym(method.c_str()), (long)a.size(), a.empty() ? nullptr : a.data(), &ac, &av);
    std::string s = std::to_string(err);
    for (long i = 0; i < ac; i++)
        s += " " + (av[i].a_type == A_SYM ? std::string(av[i].a_w.w_sym->s_name) : std::to_string(av[i].a_w.w_long));
    sysmem_freeptr(av);
    return s;
}

} // namespace

// One script-made object runs through every case. A reply of -1 queues nothing, and the defaults
// then seen are button 3 for advise, button 1 for explain, and a confirm failure.
TEST_F(PlatformTest, PopnoticeDialogsAnswerTheScript)
{
    void *x = make("kvo.popnotice", "", "nobox");
    ASSERT_NE(x, nullptr);
    struct {
        int reply; // -1 none
        const char *reply_text;
        long button;
        const char *method;
        std::string args;
        std::string result;
        V transcript;
    } cases[] = {
        {HOST_REPLY_BUTTON, "", 2, "advise", "\"Save the exercise?\"", "0 2",
         {"advise \"Save the exercise?\" -> button 2"}},
        {-1, "", 0, "advise", "", "0 3", {"advise \"\" -> button 3"}},
        {-1, "", 0, "advise", "\"50%s %d\" more", "0 3", {"advise \"50%s %d\" -> button 3"}},
        {HOST_REPLY_BUTTON, "", 3, "explain", "Done \"Next one?\" Next Repeat Quit", "0 3",
         {"advise_explain \"Done\" \"Next one?\" \"Next\" \"Repeat\" \"Quit\" -> button 3"}},
        {-1, "", 0, "explain", "Done", "0 1", {"advise_explain \"Done\" \"\" \"OK\" \"\" \"\" -> button 1"}},
        // Reading stops at the first atom that is not a symbol.
        {-1, "", 0, "explain", "Done 5 Next", "0 1", {"advise_explain \"Done\" \"\" \"OK\" \"\" \"\" -> button 1"}},
        {HOST_REPLY_TEXT, "Anna", 0, "confirm", "\"Your name\" Student", "0 Anna",
         {"text dialog \"Your name\" \"Student\" -> \"Anna\""}},
        {HOST_REPLY_CANCEL, "", 0, "confirm", "\"Your name\" Student", "0 0",
         {"text dialog \"Your name\" \"Student\" -> cancel"}},
        {-1, "", 0, "confirm", "\"Your name\"", "-2", {}},
        {-1, "", 0, "confirm", "\"Your name\" 7", "-2", {}},
        {-1, "", 0, "confirm", "", "-2", {}},
        {HOST_REPLY_FAIL, "", 0, "confirm", "\"Your name\" Student", "-2",
         {"text dialog \"Your name\" \"Student\" -> failed"}},
    };
    // The transcript is cleared first, so each case sees only the dialog lines its own call
    // produced.
    for (auto &c : cases) {
        transcript.clear();
        // A reply is queued only when the case gives one, before the call whose dialog takes it.
        if (c.reply >= 0)
            host_reply(c.reply, c.reply_text, c.button);
        // The results show the rules: confirm needs two symbols or it answers -2 without a dialog,
        // cancel answers 0, and explain fills missing buttons as "OK", "" and "". Texts with %
        // pass through unchanged.
        EXPECT_EQ(call(x, c.method, c.args), c.result) << c.method << " " << c.args;
        EXPECT_EQ(transcript, c.transcript) << c.method << " " << c.args;
    }
    // Of all the cases, only the failed text dialog writes to the console.
    EXPECT_EQ(console_lines(), (V{"error kvo.popnotice: couldn't find confirm dialog"}));
    object_free(x);
}

TEST_F(PlatformTest, PopnoticeAlertAndLongAnswers)
{
    void *x = make("kvo.popnotice", "", "nobox");
    // alert answers only the status and no value.
    EXPECT_EQ(call(x, "alert", "\"100% %d done\""), "0");
    EXPECT_EQ(call(x, "alert", ""), "0");
    EXPECT_EQ(transcript, (V{"alert: 100% %d done", "alert: "}));
    // The entered text comes back whole, however long.
    std::string answer(1000, 'x');
    host_reply(HOST_REPLY_TEXT, answer.c_str(), 0);
    EXPECT_EQ(call(x, "confirm", "Prompt Default"), "0 " + answer);
    // The count is taken after one long answer, so the two later confirms (one answered, one
    // cancelled) must leave the live block count unchanged.
    long blocks = host_live_blocks();
    host_reply(HOST_REPLY_TEXT, "y", 0);
    call(x, "confirm", "Prompt Default");
    host_reply(HOST_REPLY_CANCEL, "", 0);
    call(x, "confirm", "Prompt Default");
    EXPECT_EQ(host_live_blocks(), blocks) << "the dialog's text is freed in every case";
    // Script-facing like phrasekit: polyglot flag set, no finder category, and no class in the
    // "box" namespace.
    EXPECT_EQ(class_flags(((t_object *)x)->o_class) & CLASS_FLAG_POLYGLOT, CLASS_FLAG_POLYGLOT);
    EXPECT_EQ(finder_category(gensym("kvo.popnotice")), nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kvo.popnotice")), nullptr);
    object_free(x);
}
