// kvo.topgraft loaded from its bundle: menus of resource files as instructions for the menubar object.
#include <filesystem>
#include <fstream>

#include "kvo/ui.h"
#include "platformtest.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Menus for the edge cases: a title without items, a separator that has a command, a command of several
// words, items numbered with a gap (three items, numbered 1, 2 and 4), a title of byte data.
const char *MENUS = "<?xml version=\"1.0\"?>\n"
                    "<resourcefile><resource>"
                    "<menu number=\"1\"><menu-title>Empty</menu-title></menu>"
                    "<menu number=\"2\"><menu-title>Lesson</menu-title>"
                    "<menu-item number=\"1\">Play</menu-item><menu-command number=\"1\">P play it again</menu-command>"
                    "<menu-item number=\"2\">-</menu-item><menu-command number=\"2\">X</menu-command>"
                    "<menu-item number=\"4\">Stop</menu-item></menu>"
                    "<menu number=\"3\"><menu-title><![CDATA[0A0B]]></menu-title></menu>"
                    "</resource></resourcefile>\n";

class TopgraftTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        dir = fs::temp_directory_path() / ("kvo-topgraft-" + std::to_string(getpid()));
        fs::create_directories(dir);
        menus = (dir / "menus.xml").string();
        std::ofstream(menus) << MENUS;
    }
    void TearDown() override
    {
        for (void *o : made)
            object_free(o);
        PlatformTest::TearDown();
        fs::remove_all(dir);
    }
    void *graft(const std::string &args = "")
    {
        void *x = make("kvo.topgraft", args);
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        return x;
    }
    std::vector<std::string> bang(void *x)
    {
        Tap tap(x);
        send(x, "bang");
        host_run_pending(0);
        return tap.at(0);
    }
    fs::path dir;
    std::string menus;
    std::vector<void *> made;
};

} // namespace

TEST_F(TopgraftTest, DefaultMenuComesFromThePluginsOwnFile)
{
    void *x = graft();
    EXPECT_EQ(bang(x), (V{"menutitle 5 \"Ear Training\"", "item 5 1 Intervals/I", "item 5 2 Chords/C", "item 5 3 -",
                          "item 5 4 Dictation/D", "item 5 5 \"About the Exercises\""}));
    // The file is loaded once; every bang sends the whole menu again.
    EXPECT_EQ(bang(x).size(), 6u);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(TopgraftTest, ArgumentsNameFileMenuAndNumber)
{
    struct {
        std::string args;
        V expected;
    } cases[] = {
        {menus + " 2 9", {"menutitle 9 Lesson", "item 9 1 Play/P", "item 9 2 -"}},
        {menus + " 1", {"menutitle 5 Empty"}},
        // An argument of the wrong type stops the reading: the rest keep their defaults.
        {menus + " 2.5 1", {}},
        {"30142 3", {"menutitle 3 \"Ear Training\"", "item 3 1 Intervals/I", "item 3 2 Chords/C", "item 3 3 -",
                     "item 3 4 Dictation/D", "item 3 5 \"About the Exercises\""}},
    };
    for (auto &c : cases) {
        host_console_clear();
        EXPECT_EQ(bang(graft(c.args)), c.expected) << c.args;
    }
}

TEST_F(TopgraftTest, MessagesChooseMenuAndNumber)
{
    void *x = graft();
    send(x, "read " + menus);
    send(x, "resource 2");
    send(x, "number 3");
    host_run_pending(0);
    // Items are read by position: the third has no item of that number, and is left out.
    EXPECT_EQ(bang(x), (V{"menutitle 3 Lesson", "item 3 1 Play/P", "item 3 2 -"}));
    EXPECT_EQ(console_lines(), (V{"error kvo.topgraft: cannot get menu-item 3 of menu 2"}));
    host_console_clear();
    // A menu nobody has sends nothing; the layer says which.
    send(x, "resource 99");
    EXPECT_EQ(bang(x), V{});
    EXPECT_EQ(console_lines(), (V{"error kvo.topgraft: cannot get menu-title from menu 99"}));
    // A title that is no text is not sent (and its bytes are not leaked).
    host_console_clear();
    long blocks = host_live_blocks();
    send(x, "resource 3");
    EXPECT_EQ(bang(x), V{});
    EXPECT_EQ(host_live_blocks(), blocks);
}

TEST_F(TopgraftTest, NamesTooLongOrMissingAreRefused)
{
    void *x = graft();
    std::string long_name(2049, 'a');
    send(x, "read " + long_name);
    EXPECT_EQ(console_lines(), (V{"error kvo.topgraft: path too long! (" + long_name + ")"}));
    EXPECT_EQ(bang(x).size(), 6u) << "the old file stays";

    host_console_clear();
    send(x, "read nowhere.xml");
    host_run_pending(0);
    EXPECT_EQ(bang(x), V{});
    EXPECT_EQ(console_lines(),
              (V{"error kvo.topgraft: can't find nowhere.xml", "error kvo.topgraft: can't find nowhere.xml"}));

    host_console_clear();
    EXPECT_EQ(bang(graft(long_name)), V{});
    EXPECT_EQ(console_lines(), (V{"error kvo.topgraft: path too long! (" + long_name + ")"}));
}

TEST_F(TopgraftTest, BangFromTheSchedulerSendsOnTheMainThread)
{
    void *x = graft(menus + " 1");
    Tap tap(x);
    send_sched(x, "bang");
    send_sched(x, "bang");
    EXPECT_EQ(tap.at(0), V{});
    host_run_pending(0);
    EXPECT_EQ(tap.at(0), (V{"menutitle 5 Empty"})) << "two bangs before the task ran send once";
}

TEST_F(TopgraftTest, OpensTheDocumentInTheEditor)
{
    void *x = graft(menus);
    send(x, "open");
    EXPECT_EQ(transcript, (V{"alert: No xml file loaded"}));
    EXPECT_EQ(jed_find(x), nullptr);
    bang(x);
    object_method(x, gensym("dblclick"));
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    EXPECT_NE(std::string(jed_text(ed)).find("Lesson"), std::string::npos);
    // Saving an edit goes through the object into the file and the document.
    std::string edited = std::string(MENUS);
    edited.replace(edited.find("Lesson"), 6, "Drill");
    jed_user_edit(ed, edited.c_str());
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    jed_user_close(ed);
    send(x, "resource 2");
    EXPECT_EQ(bang(x)[0], "menutitle 5 Drill");
}

TEST_F(TopgraftTest, AttributesAssistanceAndFinder)
{
    void *x = graft();
    EXPECT_EQ(object_attr_getsym(x, gensym("root")), gensym("resourcefile"));
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, gensym("xmlpath"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "resource menu");
    sysmem_freeptr(av);
    t_class *c = ((t_object *)x)->o_class;
    for (const char *a : {"root", "xmlpath"}) {
        class_attr_getattr(c, gensym(a), gensym("category"), &ac, &av);
        EXPECT_EQ(text_of(ac, av), "Resourcefile");
        sysmem_freeptr(av);
        class_attr_getattr(c, gensym(a), gensym("save"), &ac, &av);
        EXPECT_EQ(text_of(ac, av), "1");
        sysmem_freeptr(av);
    }
    class_attr_getattr(c, gensym("xmlpath"), gensym("default"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "resource menu");
    sysmem_freeptr(av);
    // Another root finds nothing in the plug-in's file.
    send(x, "root other");
    EXPECT_EQ(bang(x), V{});
    send(x, "root resourcefile");
    send(x, "xmlpath resource carte");
    send(x, "resource 7");
    host_console_clear();
    bang(x);
    EXPECT_EQ(console_lines(), (V{"error kvo.topgraft: cannot get menu-title from carte 7"}));
    EXPECT_EQ(assist_text(x, 1, 0), "bang to output instructions for menubar object");
    EXPECT_EQ(assist_text(x, 2, 0), "instructions for menubar object to generate menu");
    EXPECT_EQ(finder_category(gensym("kvo.topgraft")), gensym("Graphics"));
    EXPECT_EQ(object_outlet_count(x), 1);
}
