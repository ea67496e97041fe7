// kvo.toplingo loaded from its bundle: it reads its file and keeps its menu ids, but only says that it no
// longer works.
#include "kvo/ui.h"
#include "platformtest.h"

using V = std::vector<std::string>;

// The line every creation ends with, whatever the arguments.
static const std::string DISFUNCTIONAL =
    "error kvo.toplingo: kvo.toplingo became disfunctional in Max 5. In order to translate your menus, please edit "
    "the file \":Cycling '74:interfaces:maxinterface.json\"";

TEST_F(PlatformTest, ToplingoOnlySaysItNoLongerWorks)
{
    struct {
        std::string args;
        V console;
    } cases[] = {
        {"", {DISFUNCTIONAL}},
        {"1 2 3", {DISFUNCTIONAL}},
        {"missing.xml 1 2 3", {"error kvo.toplingo: can't find missing.xml", DISFUNCTIONAL}},
        {std::string(2049, 'a'), {"error kvo.toplingo: path too long! (" + std::string(2049, 'a') + ")", DISFUNCTIONAL}},
    };
    // Each case makes, checks and frees its own object. Pending work runs before the console is
    // read, and a missing file or an overlong path prints its own error before the common line.
    for (auto &c : cases) {
        host_console_clear();
        void *x = make("kvo.toplingo", c.args);
        ASSERT_NE(x, nullptr);
        host_run_pending(0);
        EXPECT_EQ(console_lines(), c.console) << c.args;
        object_free(x);
    }
}

TEST_F(PlatformTest, ToplingoMessagesDoNothingVisible)
{
    void *x = make("kvo.toplingo");
    host_run_pending(0);
    host_console_clear();
    // None of these messages, menu numbers included, prints anything or raises an alert.
    for (const char *m : {"bang", "1", "0", "filemenu 3", "editmenu 4", "windowsmenu 70000"})
        send(x, m);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), V{});
    EXPECT_EQ(transcript, V{});
    // read still refuses an overlong path with its own error.
    send(x, "read " + std::string(2049, 'b'));
    EXPECT_EQ(console_lines(), (V{"error kvo.toplingo: path too long! (" + std::string(2049, 'b') + ")"}));
    // Its own file is read: the editor shows it.
    send(x, "open");
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    EXPECT_NE(std::string(jed_text(ed)).find("<menu-title>File</menu-title>"), std::string::npos);
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, gensym("xmlpath"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "resource menu");
    sysmem_freeptr(av);
    class_attr_getattr(((t_object *)x)->o_class, gensym("root"), gensym("category"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "Resourcefile");
    sysmem_freeptr(av);
    EXPECT_EQ(assist_text(x, 1, 0), "bang to translate menubar");
    EXPECT_EQ(assist_text(x, 2, 0), "");
    // It has no outlets, and its outlet help text is empty.
    EXPECT_EQ(object_outlet_count(x), 0);
    EXPECT_EQ(finder_category(gensym("kvo.toplingo")), gensym("Graphics"));
    object_free(x);
}
