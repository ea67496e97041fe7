// kvo.stash in a patch: resources out of its outlets after the message, counts, written resources, files
// stored as resources and resources written into files, legacy documents, and the text editor.
#include "fixtures/documents/documents_fixture.h"

#include <memory>

using V = std::vector<std::string>;

namespace {

class StashTest : public DocumentsTest {
protected:
    // Makes and keeps a kvo.stash and points the shared tap at it. Each call replaces the previous
    // tap, so run() and tap->all() only see the newest object's outlets.
    void *stash(const std::string &args = "")
    {
        void *x = keep(make("kvo.stash", args));
        tap = std::make_unique<Tap>(x);
        return x;
    }
    // Returns an object with the named document read in. Pending main-thread work runs so the read
    // is done, and the console is cleared so a test sees only the lines its own messages cause.
    void *loaded(const char *name = "resources.xml")
    {
        void *x = stash();
        send(x, std::string("read ") + name);
        host_run_pending(0);
        host_console_clear();
        return x;
    }
    // Sends and lets the main thread run what the message left for it.
    V run(void *x, const std::string &msg)
    {
        // Cleared first so the returned lines are only this message's outputs, each written as the
        // outlet index, a colon and the message.
        tap->clear();
        send(x, msg);
        host_run_pending(0);
        return tap->all();
    }
    void TearDown() override
    {
        // The tap is released before the base fixture's teardown, so it never outlives that
        // teardown.
        tap.reset();
        DocumentsTest::TearDown();
    }
    std::unique_ptr<Tap> tap;
};

TEST_F(StashTest, TheBoxClassItsFinderCategoryAttributesAndHelp)
{
    void *x = stash();
    t_class *c = class_findbyname(gensym("box"), gensym("kvo.stash"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(finder_category(gensym("kvo.stash")), gensym("Interaction"));
    // The first number picks inlets (1) or outlets (2) and the second the index, as the texts
    // show. Outlet 1 is the one that bangs when a resource is missing.
    EXPECT_EQ(assist_text(x, 1, 0), "Bang or Int to output text, read and resource to load.");
    EXPECT_EQ(assist_text(x, 2, 0), "Outputs resource as a message.");
    EXPECT_EQ(assist_text(x, 2, 1), "Bang if resource not found");
    struct {
        const char *attr, *key, *value;
    } attrs[] = {{"root", "category", "Resourcefile"},    {"root", "default", "resourcefile"},
                 {"root", "save", "1"},                   {"xmlpath", "category", "Resourcefile"},
                 {"xmlpath", "default", "resource"},      {"xmlpath", "save", "1"}};
    // Both attributes share the category and the save flag; only their defaults differ.
    for (auto &a : attrs)
        EXPECT_EQ(attrattr(c, a.attr, a.key), a.value) << a.attr << " " << a.key;
    EXPECT_EQ(object_attr_getsym(x, gensym("root")), gensym("resourcefile"));
    send(x, "root quorvane");
    EXPECT_EQ(object_attr_getsym(x, gensym("root")), gensym("quorvane"));
}

TEST_F(StashTest, AResourceLeavesAsAMessageOnTheMainThread)
{
    void *x = loaded();
    struct {
        const char *msg;
        V out;
    } cases[] = {
        {"get TEXT 3", {"0: hello world"}},
        {"bang", {"0: hello world"}},
        {"int 7", {"0: hello world"}},
        {"get long 1", {"0: int 42"}},
        {"get float 1", {"0: float 2.5"}},
        {"get TEXT 9 4", {"0: second container"}},
        {"get TEXT 8", {"1: bang"}},
        {"count TEXT", {"0: int 5"}},
        {"count types", {"0: int 2"}},
        {"count nosuch", {"0: int 0"}},
    };
    // Each case runs after a cleared tap. Here bang and int 7 give the same text as the preceding
    // get TEXT 3, a missing TEXT 8 bangs outlet 1, and count answers 0 for an unknown type.
    for (auto &c : cases)
        EXPECT_EQ(run(x, c.msg), c.out) << c.msg;
    // Only the missing TEXT 8 wrote to the console, so a zero count of an unknown type is silent.
    EXPECT_EQ(console_lines(), (V{"warning kvo.stash: no node at given path",
                                  "error kvo.stash: cannot get resource TEXT number 8"}));

    // Requests before the main thread runs give one output.
    tap->clear();
    send(x, "get TEXT 1");
    send(x, "bang");
    send_sched(x, "bang");
    // Not even the directly sent messages reach the outlet before the main thread runs. The three
    // requests then leave as a single output carrying the text of get TEXT 1.
    EXPECT_TRUE(tap->all().empty());
    host_run_pending(0);
    EXPECT_EQ(tap->all(), (V{"0: first"}));
}

TEST_F(StashTest, DataLeavesInABlockThatIsFreedAfterTheCall)
{
    void *x = loaded();
    long blocks = host_live_blocks();
    bool freed = false;
    // sent_block reports the data as hex and whether its block was freed once the call returned.
    // The live block count then matches the count taken before, so nothing is left allocated.
    EXPECT_EQ(sent_block(x, "get PICT 1", &freed), "PICT 89504E470D0A1A0A");
    EXPECT_TRUE(freed);
    EXPECT_EQ(host_live_blocks(), blocks);
}

TEST_F(StashTest, LegacyDocumentsNameTheirResourceTypesOtherwise)
{
    void *x = loaded("quorvane.xml");
    // The legacy document needs its own root for its nodes to be found, and its types carry names
    // such as &Rtm.
    send(x, "root quorvane");
    struct {
        const char *msg;
        V out;
    } cases[] = {
        {"get TEXT 2", {"0: legacy two"}},
        {"get &Rtm 2", {"0: q e e"}},
        {"get &Dur 1", {"0: 480 240"}},
        {"get &Vel 1", {"1: bang"}},
        {"count &Rtm", {"0: int 1"}},
        {"count TEXT", {"0: int 1"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(run(x, c.msg), c.out) << c.msg;
    // Here the missing &Vel 1 bangs outlet 1 yet leaves the console empty, unlike the missing TEXT
    // 8 of the current format.
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(StashTest, WithoutAFileNothingHappensAndAMissingFileBangsOnce)
{
    void *x = stash();
    // With no document, get, count and set give no output and print nothing.
    EXPECT_TRUE(run(x, "get TEXT 1").empty());
    EXPECT_TRUE(run(x, "count TEXT").empty());
    EXPECT_TRUE(run(x, "set TEXT 1 hi").empty());
    EXPECT_TRUE(console_lines().empty());

    // A box argument names a file that does not exist. Its first use bangs outlet 1, and the load
    // failure is printed as two lines.
    void *y = keep(make("kvo.stash", "nosuch.xml"));
    tap = std::make_unique<Tap>(y);
    EXPECT_EQ(run(y, "get TEXT 1"), (V{"1: bang"}));
    EXPECT_EQ(console_lines(), (V{"post kvo.stash: err -43 opening nosuch.xml", "error kvo.stash: unable to load nosuch.xml"}));

    // A box argument that names a file on the search path is found when it is first used; one that is not
    // there is taken in the default folder.
    void *z = keep(make("kvo.stash", "resources.xml"));
    tap = std::make_unique<Tap>(z);
    // The argument is only resolved by this first get, which finds resources.xml.
    EXPECT_EQ(run(z, "get TEXT 3"), (V{"0: hello world"}));
    std::filesystem::create_directories(path("elsewhere"));
    std::filesystem::copy_file(path("quorvane.xml"), path("elsewhere/default.xml"));
    // With the search path empty, default.xml can only be found in the default folder, where it is
    // a copy of the legacy document. That is why root quorvane is sent and one type is counted.
    host_searchpath_clear();
    host_folder_set(HOST_FOLDER_DEFAULT, path("elsewhere").c_str());
    void *w = keep(make("kvo.stash", "default.xml"));
    tap = std::make_unique<Tap>(w);
    send(w, "root quorvane");
    EXPECT_EQ(run(w, "count types"), (V{"0: int 1"}));
    EXPECT_EQ(run(w, "get TEXT 2"), (V{"0: legacy two"}));
}

// A resource file whose parameter entities multiply (libxml2 alone reads it for ever) is refused at once with
// its own reason, and bangs as any file that does not parse; an internal subset gathered into a parameter
// entity reads.
TEST_F(StashTest, AFileWhoseParameterEntitiesMultiplyIsRefused)
{
    const std::string content = "<TEXT number=\"1\">short</TEXT>";
    struct {
        const char *name;
        std::string text;
        bool read;
    } cases[] = {
        {"parameters4.xml", declared_resources(parameter_laughs("<!ENTITY x 'y'>", 4), content), false},
        {"parameters7.xml", declared_resources(parameter_laughs("<!ENTITY x 'y'>", 7), content), false},
        {"gathered.xml",
         declared_resources("<!ENTITY % decls \"<!ELEMENT TEXT (#PCDATA)><!ATTLIST TEXT number CDATA #REQUIRED>\">\n"
                            "%decls;\n",
                            content),
         true},
    };
    for (auto &c : cases) {
        // Each file is written before its object is made, since the object loads it on first use.
        std::ofstream(path(c.name)) << c.text;
        void *x = stash(c.name);
        // Cleared after making the object, so the parse errors counted below come from the get
        // that triggers the load.
        host_console_clear();
        EXPECT_EQ(run(x, "get TEXT 1"), (c.read ? V{"0: short"} : V{"1: bang"})) << c.name;
        V refused{"error kvo.stash: unable to parse file " + path(c.name) + ": its entities expand to too much text",
                  "error kvo.stash: no xml file loaded"};
        // A refused file prints the entity reason and then the no-file line; the gathered subset
        // reads and prints nothing.
        EXPECT_EQ(console_lines(), c.read ? V{} : refused) << c.name;
    }
}

// One element with 10,000 attributes before its number: found by the number, a namespaced "number" not taken
// for it, and every attribute written back in its order when the file is saved. The same attributes with one
// name given twice make a file that is not XML, refused as any other.
TEST_F(StashTest, AnElementWithManyAttributesReadsAndIsWrittenBackInOrder)
{
    const int N = 10000;
    std::string attributes;
    // Builds N attributes a0="v0" to a9999="v9999", in that order.
    for (int i = 0; i < N; i++)
        attributes += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    // more is appended after the N attributes, so the number comes last. The second TEXT, number
    // 1, checks that the many-attribute element is not mistaken for it.
    auto resources = [&](const std::string &more) {
        return "<?xml version=\"1.0\"?>\n<resourcefile xmlns:x=\"urn:x\"><resource><TEXT" + attributes + more +
               ">many</TEXT><TEXT number=\"1\">one</TEXT></resource></resourcefile>\n";
    };
    // x:number="1" is in the declared namespace x and must not be read as the number. So this
    // element is TEXT 2, not a second TEXT 1.
    std::ofstream(path("attributes.xml")) << resources(" x:number=\"1\" number=\"2\"");
    // a7 already appears among the N attributes, so repeating it makes the file not well-formed
    // XML.
    std::ofstream(path("twice.xml")) << resources(" number=\"2\" a7=\"again\"");

    void *x = stash("attributes.xml");
    struct {
        const char *msg;
        V out;
    } cases[] = {
        {"get TEXT 2", {"0: many"}},
        {"get TEXT 1", {"0: one"}},
        {"count TEXT", {"0: int 2"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(run(x, c.msg), c.out) << c.msg;
    // The set saves the file, so the written text can be inspected next.
    run(x, "set TEXT 2 changed");
    EXPECT_EQ(console_lines(), V{});
    std::string written = file("attributes.xml");
    // Each attribute is searched for from just past the previous one found, so an absent or
    // out-of-order one is not found. A miss leaves the position where it was, and only the first
    // five misses are reported.
    size_t at = written.find("<TEXT "), missing = 0;
    for (int i = 0; i < N && at != std::string::npos; i++) {
        std::string one = " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
        size_t next = written.find(one, at);
        if (next == std::string::npos && missing++ < 5)
            ADD_FAILURE() << "attribute " << i << " missing or out of order";
        at = next == std::string::npos ? at : next + one.size();
    }
    // After a9999 the two number attributes must follow in their order, and the element must hold
    // the new text.
    const std::string last = " x:number=\"1\" number=\"2\">changed</TEXT>";
    EXPECT_EQ(written.compare(at, last.size(), last), 0) << written.substr(at, 40);
    EXPECT_TRUE(well_formed("attributes.xml"));

    void *y = stash("twice.xml");
    host_console_clear();
    EXPECT_EQ(run(y, "get TEXT 2"), (V{"1: bang"}));
    // The duplicate attribute gives the generic parse error, without the entity reason.
    EXPECT_EQ(console_lines(), (V{"error kvo.stash: unable to parse file " + path("twice.xml"),
                                  "error kvo.stash: no xml file loaded"}));
}

TEST_F(StashTest, ReadingANameNotFoundStartsANewFileThatIsNotUsedYet)
{
    void *x = stash();
    // Reading a name not found creates the file as a well-formed document, but bang still outputs
    // nothing from it.
    send(x, "read fresh.xml");
    EXPECT_TRUE(well_formed("fresh.xml"));
    EXPECT_TRUE(run(x, "bang").empty());
    // A 3000-character name is refused as too long and an empty name as missing, each with one
    // console line.
    send(x, std::string("read ") + std::string(3000, 'r'));
    send(x, "read \"\"");
    EXPECT_EQ(console_lines(), (V{"error kvo.stash: path too long (" + std::string(3000, 'r') + ")",
                                  "error kvo.stash: no file name given"}));
}

TEST_F(StashTest, SetWritesAResourceAndSavesTheFile)
{
    void *x = loaded();
    // Only the first word after the number is stored: hi there becomes hi.
    run(x, "set TEXT 5 hi there");
    EXPECT_NE(file("resources.xml").find("<TEXT number=\"5\">hi</TEXT>"), std::string::npos);
    run(x, "set code 1 7 1");
    // A resource of another type is stored as CDATA; the stored text is checked literally.
    EXPECT_NE(file("resources.xml").find("<code number=\"1\"><![CDATA[07]]></code>"), std::string::npos);
    EXPECT_TRUE(well_formed("resources.xml"));
    EXPECT_EQ(run(x, "get TEXT 5"), (V{"0: hi"}));

    // Each malformed set bangs outlet 1 and prints one error naming the argument expected.
    // Afterwards the file is byte for byte as it was.
    std::string before = file("resources.xml");
    struct {
        const char *msg, *error;
    } wrong[] = {
        {"set", "not enough arguments for message set: expected symbol"},
        {"set 5", "wrong argument for message set: expected symbol, found 5"},
        {"set TEXT", "not enough arguments for message set: expected number"},
        {"set TEXT 2.5", "wrong argument for message set: expected long, found 2.500000"},
        {"set TEXT 5", "not enough arguments for message set: expected value"},
    };
    for (auto &w : wrong) {
        host_console_clear();
        EXPECT_EQ(run(x, w.msg), (V{"1: bang"})) << w.msg;
        EXPECT_EQ(console_lines(), V{std::string("error kvo.stash: ") + w.error}) << w.msg;
    }
    EXPECT_EQ(file("resources.xml"), before);
}

TEST_F(StashTest, ARefusedSetChangesNeitherTheDocumentNorItsFile)
{
    void *x = loaded();
    // Gives resource 5 a value and fixes the file's contents as the baseline.
    run(x, "set TEXT 5 hi");
    const std::string before = file("resources.xml");
    // Bytes that are not UTF-8, for a resource that is missing and for one that is there.
    for (const char *number : {"7", "5"}) {
        host_console_clear();
        run(x, std::string("set TEXT ") + number + " caf\xE9");
        V lines = console_lines();
        ASSERT_EQ(lines.size(), 2u) << number;
        EXPECT_NE(lines[0].find("not valid xml text"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], std::string("error kvo.stash: cannot set resource TEXT number ") + number);
    }
    // Neither refusal touched the file, no resource 7 was created, and resource 5 keeps its old
    // value.
    EXPECT_EQ(file("resources.xml"), before);
    EXPECT_EQ(file("resources.xml").find("number=\"7\""), std::string::npos);
    EXPECT_EQ(run(x, "get TEXT 5"), (V{"0: hi"}));
}

TEST_F(StashTest, ImportStoresAFileAsAResource)
{
    void *x = loaded();
    // The block count is taken before the imports; an equal count afterwards means each import
    // released what it allocated.
    long blocks = host_live_blocks();
    run(x, "import bytes.bin PICT 7");
    run(x, "import note.txt TEXT 6 0");
    EXPECT_EQ(host_live_blocks(), blocks);
    // The binary file is stored as CDATA and the text file as plain element text.
    EXPECT_NE(file("resources.xml").find("<PICT number=\"7\"><![CDATA[000102FF7F80]]></PICT>"), std::string::npos);
    EXPECT_NE(file("resources.xml").find("<TEXT number=\"6\">plain words</TEXT>"), std::string::npos);
    EXPECT_EQ(run(x, "get TEXT 6"), (V{"0: plain words"}));

    std::string before = file("resources.xml");
    struct {
        const char *msg, *error;
    } wrong[] = {
        {"import", "wrong arguments to message import: no valid file path"},
        {"import 5 PICT 1", "wrong arguments to message import: no valid file path"},
        {"import nosuch.bin PICT 1", "can't find nosuch.bin"},
        {"import bytes.bin", "wrong arguments to message import: no valid resource type"},
        {"import bytes.bin PICT x", "wrong arguments to message import: no valid resource number"},
    };
    // Each wrong import prints one error, sends nothing from either outlet, and changes neither
    // the file nor the block count.
    for (auto &w : wrong) {
        host_console_clear();
        EXPECT_TRUE(run(x, w.msg).empty()) << w.msg;
        EXPECT_EQ(console_lines(), V{std::string("error kvo.stash: ") + w.error}) << w.msg;
    }
    EXPECT_EQ(host_live_blocks(), blocks);
    EXPECT_EQ(file("resources.xml"), before);
}

TEST_F(StashTest, ExportWritesAResourceIntoAFile)
{
    void *x = loaded();
    run(x, "export PICT 1 picture.png PNGf");
    EXPECT_EQ(hex(file("picture.png").data(), (long)file("picture.png").size()), "89504E470D0A1A0A");
    EXPECT_EQ(codes(path("picture.png")), "PNGf/");
    // This export overwrites the longer file from the first one, and the file is cut to the new
    // resource's length.
    run(x, "export Midi 1 2 picture.png PNGf");
    EXPECT_EQ(hex(file("picture.png").data(), (long)file("picture.png").size()), "0A0B")
        << "a shorter resource over a longer file leaves just the resource";
    run(x, "export long 1 number.txt TEXT");
    // Numbers are exported as text with a trailing space; a text resource is written without one.
    EXPECT_EQ(file("number.txt"), "42 ");
    run(x, "export float 1 float.txt TEXT");
    EXPECT_EQ(file("float.txt"), "2.500000 ");
    run(x, "export TEXT 3 text.txt TEXT");
    EXPECT_EQ(file("text.txt"), "hello world");
    EXPECT_TRUE(console_lines().empty());

    struct {
        const char *msg;
        V out, errors;
    } wrong[] = {
        {"export 5 1 f.txt TEXT", {}, {"wrong arguments to message export: no valid resource type"}},
        {"export PICT x f.txt TEXT", {}, {"wrong arguments to message export: no valid resource number"}},
        {"export PICT 9 f.txt TEXT", {"1: bang"}, {"cannot get resource PICT number 9", "can't get PICT 9"}},
        {"export PICT 1", {}, {"wrong arguments to message export: no valid file path"}},
        {"export PICT 1 f.txt", {}, {"wrong arguments to message export: no valid filetype"}},
    };
    // A missing resource bangs outlet 1; argument errors send nothing.
    for (auto &w : wrong) {
        host_console_clear();
        EXPECT_EQ(run(x, w.msg), w.out) << w.msg;
        V errors;
        // Keeps only this object's error lines, with the 17-character prefix "error kvo.stash: "
        // removed, so other console lines do not affect the comparison.
        for (const std::string &l : console_lines())
            if (l.rfind("error kvo.stash: ", 0) == 0)
                errors.push_back(l.substr(17));
        EXPECT_EQ(errors, w.errors) << w.msg;
    }
    EXPECT_FALSE(exists("f.txt"));
}

TEST_F(StashTest, OpenShowsTheEditorOrSaysThereIsNoFile)
{
    void *x = stash();
    // Without a document, open shows an alert instead of an editor.
    send(x, "open");
    EXPECT_EQ(transcript, (V{"alert: No xml file loaded"}));
    send(x, "read resources.xml");
    object_method(x, gensym("dblclick"));
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    jed_user_edit(ed, "<?xml version=\"1.0\"?>\n<resourcefile><resource><TEXT number=\"3\">edited</TEXT></resource></resourcefile>");
    // The object itself handles the save and writes the new text to its file.
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    EXPECT_NE(file("resources.xml").find("edited"), std::string::npos);
    jed_user_close(ed);
    // Closing the editor detaches it from the object.
    EXPECT_EQ(jed_find(x), nullptr);
}

} // namespace
