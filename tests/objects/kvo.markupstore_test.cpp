// kvo.markupstore in a patch: answers and failures at its outlets, reading and writing on the main thread
// after the message, messages from the scheduler thread, and the text editor.
#include "fixtures/documents/documents_fixture.h"

#include <memory>

using V = std::vector<std::string>;

namespace {

// Makes kvo.markupstore boxes for each test and keeps one Tap on the newest box's outlets for the
// rest of the test.
class MarkupstoreTest : public DocumentsTest {
protected:
    // Lets the pending main-thread work run, which is where the file is read, so the document is
    // loaded when this returns. It then clears the console so each test sees only its own lines.
    // An empty args string makes a box with no file.
    void *store(const std::string &args = "resources.xml")
    {
        void *x = keep(make("kvo.markupstore", args));
        tap = std::make_unique<Tap>(x);
        host_run_pending(0);
        host_console_clear();
        return x;
    }
    // The tap is released before the base teardown runs its own cleanup.
    void TearDown() override
    {
        tap.reset();
        DocumentsTest::TearDown();
    }
    std::unique_ptr<Tap> tap;
};

TEST_F(MarkupstoreTest, TheBoxClassItsFinderCategoryAndHelp)
{
    void *x = store();
    EXPECT_EQ(finder_category(gensym("kvo.markupstore")), gensym("Interaction"));
    EXPECT_EQ(object_outlet_count(x), 2);
    EXPECT_EQ(assist_text(x, 1, 0), "Message to output. Bang outputs last message.");
    EXPECT_EQ(assist_text(x, 2, 0), "");
    EXPECT_EQ(assist_text(x, 2, 1), "");
    // numbufs starts at 1. A negative request reads back as 1, and 2000000000 reads back as
    // 1048576, so the attribute stays within 1..1048576.
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1);
    object_attr_setlong(x, gensym("numbufs"), -5);
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1);
    object_attr_setlong(x, gensym("numbufs"), 2000000000);
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1048576);
}

// A value that is found leaves outlet 0 in the type the message names. Every failure is a bang on
// outlet 1. A count of a path with no nodes is still an answer (int 0), not a failure.
TEST_F(MarkupstoreTest, AnswersLeaveWithTheOutputTypeAndFailuresBang)
{
    void *x = store();
    struct {
        const char *msg;
        V out;
    } cases[] = {
        {"get int resourcefile resource long attr number 1", {"0: int 42"}},
        {"get float resourcefile resource float attr number 1", {"0: float 2.5"}},
        {"get symbol resourcefile resource TEXT attr number 3", {"0: symbol \"hello world\""}},
        {"get int resourcefile resource TEXT attr number 8", {"1: bang"}},
        {"get 5 resourcefile", {"1: bang"}},
        {"getattr int resourcefile resource TEXT 1 number", {"0: int 2"}},
        {"getattr int resourcefile resource TEXT 1 missing", {"1: bang"}},
        {"count resourcefile resource TEXT", {"0: int 4"}},
        {"count resourcefile resource", {"0: int 2"}},
        {"count resourcefile resource nosuch", {"0: int 0"}},
    };
    for (auto &c : cases) {
        // Clearing before each message ties what was tapped to that one message.
        tap->clear();
        send(x, c.msg);
        EXPECT_EQ(tap->all(), c.out) << c.msg;
    }
    // The three failing gets leave one line each, in case order. The missing TEXT 8 and the
    // missing attribute both warn of no node. The output type "5" is an error.
    EXPECT_EQ(console_lines(), (V{"warning kvo.markupstore: no node at given path",
                                  "error kvo.markupstore: invalid output type",
                                  "warning kvo.markupstore: no node at given path"}));
}

TEST_F(MarkupstoreTest, DataLeavesAsBytesOrAsABlockThatIsFreedAfterTheCall)
{
    void *x = store();
    // With numbufs 8 the bytes of the data node leave as a list of ints.
    object_attr_setlong(x, gensym("numbufs"), 8);
    send(x, "get list resourcefile resource bytes attr number 1");
    EXPECT_EQ(tap->all(), (V{"0: list 1 2 3 4 5"}));

    object_attr_setlong(x, gensym("numbufs"), 1);
    // The live block count taken here must come back unchanged after the call, so the block handed
    // out is not left behind.
    long blocks = host_live_blocks();
    bool freed = false;
    EXPECT_EQ(sent_block(x, "get PICT resourcefile resource PICT attr number 1", &freed), "PICT 89504E470D0A1A0A");
    EXPECT_TRUE(freed);
    EXPECT_EQ(host_live_blocks(), blocks);
}

TEST_F(MarkupstoreTest, FilesAreReadAndWrittenAfterTheMessage)
{
    // Made without store(), so the read from the argument has not run yet and the first count
    // fails.
    void *x = keep(make("kvo.markupstore"));
    Tap t(x);
    send(x, "count resourcefile resource TEXT");
    EXPECT_EQ(t.all(), (V{"1: bang"})) << "nothing read yet";
    // This set arrives before any document is loaded. The get after the pending run still answers
    // "first", so the set was dropped, not queued.
    send(x, "set resourcefile resource TEXT attr number 1 text early");
    send(x, "read resources.xml");
    send(x, "get symbol resourcefile resource TEXT attr number 1");
    EXPECT_EQ(t.all(), (V{"1: bang", "1: bang"})) << "the parse waits for the main thread";
    host_run_pending(0);
    t.clear();
    send(x, "get symbol resourcefile resource TEXT attr number 1");
    EXPECT_EQ(t.all(), (V{"0: symbol first"})) << "set changed nothing before a file was read";

    send(x, "set resourcefile resource TEXT attr number 1 text later");
    send(x, "setattr resourcefile resource TEXT attr number 1 lang en");
    send(x, "write out.xml");
    // write is deferred like read: nothing is on disk until the pending work runs.
    EXPECT_FALSE(exists("out.xml"));
    host_run_pending(0);
    EXPECT_TRUE(well_formed("out.xml"));
    EXPECT_NE(file("out.xml").find("<TEXT number=\"1\" lang=\"en\">later</TEXT>"), std::string::npos);
    send(x, "removeattr resourcefile resource TEXT attr number 1 lang");
    send(x, "remove resourcefile resource TEXT attr number 2");
    // Two writeagain messages before one pending run still leave a file that holds every edit made
    // before them: the attribute removed and TEXT 2 gone. resources.xml never sees the edit, so
    // writes go only to the name given by write.
    send(x, "writeagain");
    send(x, "writeagain");
    host_run_pending(0);
    EXPECT_NE(file("out.xml").find("<TEXT number=\"1\">later</TEXT>"), std::string::npos);
    EXPECT_EQ(file("out.xml").find(">second<"), std::string::npos);
    EXPECT_EQ(file("resources.xml").find("later"), std::string::npos);

    // bang reads the file named by read again, not the one written.
    send(x, "bang");
    // Re-reading resources.xml throws away the edits made in memory, so TEXT 1 is "first" again.
    host_run_pending(0);
    t.clear();
    send(x, "get symbol resourcefile resource TEXT attr number 1");
    EXPECT_EQ(t.all(), (V{"0: symbol first"}));

    // Naming another file clears loaded at once.
    send(x, "filename out.xml");
    send(x, "get symbol resourcefile resource TEXT attr number 1");
    // The get bangs with no pending run in between, because naming a file unloads the document at
    // once.
    EXPECT_EQ(t.all(), (V{"0: symbol first", "1: bang"}));
    EXPECT_TRUE(console_lines().empty());
}

// The box reads and writes through the same layer as kvo.markupdoc: the declaration of the file read, its
// internal subset included, goes into the file written, and the entity stays replaced by its text.
TEST_F(MarkupstoreTest, WriteKeepsTheDocumentTypeDeclarationOfTheFileRead)
{
    // declared.xml is read when the box is made, and the write copies its prolog and DOCTYPE.
    void *x = store("declared.xml");
    send(x, "write out.xml");
    host_run_pending(0);
    const std::string text = file("out.xml");
    // rfind from position 0 returns 0 only when the text begins with the prolog and DOCTYPE
    // opening.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE resourcefile [\n"
                         "<!ELEMENT resourcefile (resource)*>\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<!ATTLIST TEXT number CDATA #REQUIRED>\n<!ENTITY who \"world\">\n]>\n<resourcefile>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<TEXT number=\"1\">hello world</TEXT>"), std::string::npos) << text;
    EXPECT_TRUE(console_lines().empty());
}

// Entities read by the box are written back as they stood, as kvo.markupdoc writes them: references it
// can't replace where they stood, an entity's prefixed element as written; xml:space="preserve" unindented.
TEST_F(MarkupstoreTest, EntitiesAreWrittenBackAsTheyStood)
{
    void *x = store("entities.xml");
    send(x, "get symbol resourcefile resource TEXT attr number 2");
    send(x, "count resourcefile resource TEXT attr number 3 br");
    send(x, "count resourcefile resource TEXT attr number 5 n:em");
    send(x, "write out.xml");
    host_run_pending(0);
    // These three answers come from the queries sent before the write, so reading the entities
    // file changes what get and count report, not just the text written out.
    EXPECT_EQ(tap->all(), (V{"0: symbol \"a  b  c\"", "0: int 1", "0: int 1"}));
    const std::string text = file("out.xml");
    for (const char *kept : {"<resourcefile xmlns:n=\"urn:kvo:notes\" note=\"&copy; kvo\">\n",
                             "<TEXT number=\"2\">a &copy; b &mdash; c</TEXT>",
                             "<TEXT number=\"3\">first<br kind=\"soft\"/>world<!--wrapped--></TEXT>",
                             "<TEXT number=\"5\">\n      <n:em n:kind=\"strong\">world</n:em>\n",
                             "<TEXT number=\"6\">six <b title=\"a &mdash; b\">bold</b></TEXT>",
                             "<verse xml:space=\"preserve\"><l>one <b>two</b></l><l>three</l></verse>\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
    EXPECT_TRUE(console_lines().empty());
}

// Entities that multiply are refused with their own reason, as kvo.markupdoc refuses them; a long file of
// ordinary references reads.
TEST_F(MarkupstoreTest, AFileWhoseEntitiesExpandTooFarIsNotRead)
{
    // Each case supplies a file name, its text and whether the box should read it.
    for (auto &c : entity_files()) {
        std::ofstream(path(c.name)) << c.text;
        host_console_clear();
        // keep holds every box past its loop pass; the Tap lives only for that pass.
        void *x = keep(make("kvo.markupstore", c.name));
        Tap t(x);
        host_run_pending(0);
        send(x, "get symbol resourcefile resource TEXT attr number 1");
        // A file that reads answers "short". A refused file leaves no document, so get bangs, and
        // the console holds exactly one error naming the file's path.
        EXPECT_EQ(t.all(), c.read ? V{"0: symbol short"} : V{"1: bang"}) << c.name;
        EXPECT_EQ(console_lines(), c.read ? V{}
                                          : V{"error kvo.markupstore: unable to parse file kvo:" + path(c.name) +
                                              ": its entities expand to too much text"})
            << c.name;
    }
}

TEST_F(MarkupstoreTest, MessagesFromTheSchedulerThreadAreAnsweredThere)
{
    void *x = store();
    // set and get from the scheduler thread are answered on that thread straight away.
    send_sched(x, "set resourcefile resource TEXT attr number 4 text sched");
    send_sched(x, "get symbol resourcefile resource TEXT attr number 4");
    // A read sent from the scheduler thread still waits for the main thread, so the count right
    // after it bangs.
    send_sched(x, "read quorvane.xml");
    send_sched(x, "count quorvane resource");
    EXPECT_EQ(tap->all(), (V{"0: symbol sched", "1: bang"}));
    host_run_pending(0);
    send_sched(x, "count quorvane resource");
    // After the pending read, quorvane.xml is loaded and its count leaves as int 1.
    EXPECT_EQ(tap->at(0).back(), "int 1");
}

TEST_F(MarkupstoreTest, WithoutAFileNothingIsReadAndTheEditorHasNothingToShow)
{
    // The box has no file name, so neither the bang re-read nor writeagain has anything to act on.
    void *x = store("");
    send(x, "bang");
    send(x, "writeagain");
    host_run_pending(0);
    send(x, "open");
    // The three messages leave exactly two posts between them, and open makes no editor.
    EXPECT_EQ(console_lines(), (V{"post kvo.markupstore: please provide a filename",
                                  "post kvo.markupstore: please provide a filename"}));
    EXPECT_EQ(jed_find(x), nullptr);
}

TEST_F(MarkupstoreTest, TheEditorEditsTheDocumentAndTheFileToWrite)
{
    void *x = store();
    send(x, "open");
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    // The editor opens with the text of the file read.
    EXPECT_EQ(std::string(jed_text(ed)), file("resources.xml"));
    send(x, "write edited.xml");
    host_run_pending(0);
    short folder = 0;
    EXPECT_STREQ(jed_filename(ed, &folder), "edited.xml") << "the editor follows the file to write";
    jed_user_edit(ed, "<resourcefile><resource><TEXT number=\"1\">by hand</TEXT></resource></resourcefile>");
    // Saving from the editor goes through the box: the file named by write is rewritten and the
    // document is re-read from it. The get then answers "by hand" with no pending run.
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    EXPECT_NE(file("edited.xml").find("by hand"), std::string::npos);
    send(x, "get symbol resourcefile resource TEXT attr number 1");
    EXPECT_EQ(tap->at(0), (V{"symbol \"by hand\""}));
    object_method(x, gensym("dblclick"));
    // A double-click finds the editor already open and makes no second one.
    EXPECT_EQ(jed_find(x), ed);
}

} // namespace
