// kvo.forkdump in a patch: a resource copied into a data file on the main thread, made in the temporary
// folder when it does not exist, "read" with its full path out of the left outlet, failures banged out of the
// right one, and the data file removed.
#include "fixtures/documents/documents_fixture.h"

#include <memory>

using V = std::vector<std::string>;

namespace {

// Each test makes its boxes through fork, and fork replaces the single Tap, so run and tap only
// ever see the outlets of the newest box; TearDown drops that Tap before the fixture's own
// teardown runs.
class ForkdumpTest : public DocumentsTest {
protected:
    void *fork(const std::string &args)
    {
        void *x = keep(make("kvo.forkdump", args));
        // A later fork discards this Tap, so the loop in FailuresBangTheRightOutlet reads only the
        // box made in the same pass.
        tap = std::make_unique<Tap>(x);
        return x;
    }
    // Outlet lines appear only after host_run_pending, because the copy into the data file is done
    // on the main thread; the tap is cleared first so the result holds just this message's output,
    // as "outlet: message" strings in order.
    V run(void *x, const std::string &msg)
    {
        tap->clear();
        send(x, msg);
        host_run_pending(0);
        return tap->all();
    }
    // The full path in the object's temporary folder, matching both the "read kvo:" output and the
    // file the tests read back.
    std::string temp(const std::string &name) const { return tempfolder("kvo.forkdump") + "/" + name; }
    static std::string file_text(const std::string &posix)
    {
        // The file is read as raw bytes; a missing file fails to open and gives an empty string.
        std::ifstream in(posix, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::string bytes(const std::string &posix)
    {
        std::string s = file_text(posix);
        // Two bytes 0x0A and 0x0B give "0A0B", the form compared in the tests below.
        return hex(s.data(), (long)s.size());
    }
    void TearDown() override
    {
        tap.reset();
        DocumentsTest::TearDown();
    }
    std::unique_ptr<Tap> tap;
};

// Hex of resource Midi 3 as it must appear in the data file after each copy of it.
const char *const MIDI3 = "4D546864000000060000000100604D54726B0000000400FF2F00";

TEST_F(ForkdumpTest, TheBoxClassItsFinderCategoryAttributesAndHelp)
{
    void *x = fork("");
    t_class *c = class_findbyname(gensym("box"), gensym("kvo.forkdump"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(finder_category(gensym("kvo.forkdump")), gensym("Interaction"));
    // The first number is the inlet (1) or outlet (2) side, the second is its index.
    EXPECT_EQ(assist_text(x, 1, 0), "Bang or Int to put into datafork, read and resource to load.");
    EXPECT_EQ(assist_text(x, 2, 0), "Bang if succeeded in putting resource into datafork of temp file.");
    EXPECT_EQ(assist_text(x, 2, 1), "Bang if resource not found");
    struct {
        const char *attr, *key, *value;
    } attrs[] = {{"root", "category", "Resourcefile"},       {"root", "default", "resourcefile"},
                 {"xmlpath", "default", "resource"},         {"xmlpath", "save", "1"},
                 {"warn if delete fails", "style", "onoff"}, {"warn if delete fails", "label", "0"},
                 {"warn if delete fails", "save", "1"}};
    for (auto &a : attrs)
        EXPECT_EQ(attrattr(c, a.attr, a.key), a.value) << a.attr << " " << a.key;
    EXPECT_EQ(object_attr_getlong(x, gensym("warn if delete fails")), 0);
}

TEST_F(ForkdumpTest, AResourceIsCopiedIntoANewDataFileInTheTemporaryFolder)
{
    void *x = fork("song.mid Midi 3 Midi");
    // A bang before any resource file is read copies nothing and sends nothing.
    EXPECT_TRUE(run(x, "bang").empty()) << "no resource file yet";
    EXPECT_EQ(run(x, "read resources.xml"), (V{"0: read kvo:" + temp("song.mid")}));
    EXPECT_EQ(bytes(temp("song.mid")), MIDI3);
    // The fourth argument becomes the data file's type code.
    EXPECT_EQ(codes(temp("song.mid")), "Midi/");

    // The file now exists: it is written over, and ends after the new, shorter data.
    EXPECT_EQ(run(x, "resource 1"), (V{"0: read kvo:" + temp("song.mid")}));
    EXPECT_EQ(bytes(temp("song.mid")), "0A0B");
    // An int also starts a copy and reports the same path.
    EXPECT_EQ(run(x, "int 5"), (V{"0: read kvo:" + temp("song.mid")}));

    // Several requests before the main thread runs give one copy.
    tap->clear();
    send(x, "bang");
    send_sched(x, "resource 3");
    host_run_pending(0);
    // A bang and "resource 3" both arrive before pending work runs, yet only one line comes out,
    // and the file holds number 3's data.
    EXPECT_EQ(tap->all(), (V{"0: read kvo:" + temp("song.mid")}));
    EXPECT_EQ(bytes(temp("song.mid")), MIDI3);
    // No warning or error is printed anywhere in this sequence.
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(ForkdumpTest, LegacyDocumentsKeepMidiDataUnderTheirOwnName)
{
    void *x = fork("song.mid Midi 3");
    // With root set to another element name, the same type and number are found in a document
    // built around that root.
    send(x, "root quorvane");
    EXPECT_EQ(run(x, "read quorvane.xml"), (V{"0: read kvo:" + temp("song.mid")}));
    EXPECT_EQ(bytes(temp("song.mid")), MIDI3);
    send(x, "root resourcefile");
    send(x, "read resources.xml");
    host_run_pending(0);
    EXPECT_EQ(bytes(temp("song.mid")), MIDI3);
    // There is no fourth argument here, so the type code comes from the resource type.
    EXPECT_EQ(codes(temp("song.mid")), "Midi/") << "the type code follows the resource type";
}

TEST_F(ForkdumpTest, ArgumentsFillTheFieldsTheirTypesFit)
{
    // 3 is no file name and no type: it is the number; Midi after it is the file type.
    void *x = fork("3 Midi");
    send(x, "data words.txt");
    EXPECT_EQ(run(x, "read resources.xml"), (V{"0: read kvo:" + temp("words.txt")}));
    // The number and type code come from the arguments, while the written data is text, not MIDI3.
    EXPECT_EQ(file_text(temp("words.txt")), "hello world");
    EXPECT_EQ(codes(temp("words.txt")), "Midi/");
}

TEST_F(ForkdumpTest, ADataFileOnTheSearchPathIsWrittenWhereItIs)
{
    // The existing file is longer than the resource, so the check below also shows it is cut to
    // the eight new bytes rather than partly overwritten.
    std::ofstream(path("existing.bin")) << "a longer text than the resource";
    void *x = fork("existing.bin PICT 1");
    EXPECT_EQ(run(x, "read resources.xml"), (V{"0: read kvo:" + path("existing.bin")}));
    EXPECT_EQ(bytes(path("existing.bin")), "89504E470D0A1A0A");
    // Because the file was found on the search path, no copy is made in the temporary folder.
    EXPECT_FALSE(std::filesystem::exists(temp("existing.bin")));
}

TEST_F(ForkdumpTest, FailuresBangTheRightOutlet)
{
    void *x = fork("song.mid Midi 7");
    EXPECT_EQ(run(x, "read resources.xml"), (V{"1: bang"}));
    EXPECT_FALSE(std::filesystem::exists(temp("song.mid")));
    // A missing number gives a warning and an error, and no file is created.
    EXPECT_EQ(console_lines(), (V{"warning kvo.forkdump: no node at given path",
                                  "error kvo.forkdump: cannot get resource Midi number 7"}));

    struct {
        const char *args, *msg;
        const char *error;
    } cases[] = {
        {"song.mid Midi 3", "read nosuch.xml", "error kvo.forkdump: can't find nosuch.xml"},
        {"song.mid Midi 3", "read broken.xml", "error kvo.forkdump: no xml file loaded"},
        {"number.txt long 1", "read resources.xml", "error kvo.forkdump: resource long 1 holds no data"},
        {"nofolder/song.mid Midi 3", "read resources.xml", nullptr},
    };
    for (auto &c : cases) {
        void *y = fork(c.args);
        // The console is cleared after the box is made, so only the read's own lines count;
        // earlier warnings may come first, so the last line is the one compared.
        host_console_clear();
        EXPECT_EQ(run(y, c.msg), (V{"1: bang"})) << c.args << " " << c.msg;
        V lines = console_lines();
        if (c.error)
            EXPECT_EQ(lines.back(), c.error) << c.args << " " << c.msg;
        else
            EXPECT_EQ(lines.back().rfind("error kvo.forkdump: error -", 0), 0u) << lines.back();
    }
}

TEST_F(ForkdumpTest, NamesTooLongAreRefusedAndTheFormerNameKept)
{
    void *x = fork("song.mid Midi 3");
    // A 3000-character name is over the path limit; both the data and read messages refuse it with
    // the same error, and the name song.mid stays in use.
    std::string longname(3000, 'd');
    send(x, "data " + longname);
    send(x, "read " + longname);
    EXPECT_EQ(console_lines(), (V{"error kvo.forkdump: path too long! (" + longname + ")",
                                  "error kvo.forkdump: path too long! (" + longname + ")"}));
    EXPECT_EQ(run(x, "read resources.xml"), (V{"0: read kvo:" + temp("song.mid")}));
}

TEST_F(ForkdumpTest, RemoveDeletesTheDataFileAndWarnsOnlyWhenAsked)
{
    void *x = fork("song.mid Midi 3");
    run(x, "read resources.xml");
    ASSERT_TRUE(std::filesystem::exists(temp("song.mid")));
    EXPECT_TRUE(run(x, "remove").empty());
    EXPECT_FALSE(std::filesystem::exists(temp("song.mid")));
    // Removing a file that is already gone bangs the right outlet and prints nothing while the
    // attribute is 0.
    EXPECT_EQ(run(x, "remove"), (V{"1: bang"}));
    EXPECT_TRUE(console_lines().empty());
    object_attr_setlong(x, gensym("warn if delete fails"), 1);
    EXPECT_EQ(run(x, "remove"), (V{"1: bang"}));
    // With the attribute set to 1, the failure is printed with its code and the data file name.
    EXPECT_EQ(console_lines(), (V{"error kvo.forkdump: error -43 while removing song.mid"}));

    // A data file found on the search path is deleted where it is.
    std::ofstream(path("found.bin")) << "x";
    send(x, "data found.bin");
    EXPECT_TRUE(run(x, "remove").empty());
    EXPECT_FALSE(exists("found.bin"));
    // A box made with no arguments has no data file, yet remove still sends nothing.
    void *none = fork("");
    EXPECT_TRUE(run(none, "remove").empty());
}

TEST_F(ForkdumpTest, DataFileNamesNeverLeadOutOfTheSearchedOrTheTemporaryFolder)
{
    // Only a folder inside the scratch folder is searched; the file beside it must stay as it is.
    std::filesystem::create_directories(path("searched"));
    // Only the "searched" folder is left on the search path, so victim.txt sits just outside it.
    host_searchpath_clear();
    ASSERT_EQ(host_searchpath_add(path("searched").c_str()), 0);
    std::ofstream(path("victim.txt")) << "keep";
    const std::string source = "read " + path("resources.xml");
    // "../victim.txt" climbs from the searched folder, the other two from the temporary folder, to the same file.
    for (const char *name : {"../victim.txt", "../../../../victim.txt", "sub/../../../../../victim.txt"}) {
        void *x = fork(std::string(name) + " TEXT 3");
        host_console_clear();
        EXPECT_EQ(run(x, source), (V{"1: bang"})) << name;
        EXPECT_EQ(run(x, "remove"), (V{"1: bang"})) << name;
        // Both opening and removing refuse each climbing name with error -37, quoting the name as
        // given.
        EXPECT_EQ(console_lines(), (V{std::string("error kvo.forkdump: error -37 opening ") + name,
                                      std::string("error kvo.forkdump: error -37 while removing ") + name}));
        EXPECT_EQ(file_text(path("victim.txt")), "keep") << name;
    }
    // A link in the searched folder that leads out of it is not the data file: one is made in our folder.
    std::filesystem::create_symlink(path("victim.txt"), path("searched/link.txt"));
    void *x = fork("link.txt TEXT 3");
    EXPECT_EQ(run(x, source), (V{"0: read kvo:" + temp("link.txt")}));
    EXPECT_EQ(file_text(temp("link.txt")), "hello world");
    EXPECT_TRUE(run(x, "remove").empty());
    EXPECT_FALSE(std::filesystem::exists(temp("link.txt")));
    EXPECT_EQ(file_text(path("victim.txt")), "keep");
}

TEST_F(ForkdumpTest, OpenShowsTheResourceFileInTheEditor)
{
    void *x = fork("song.mid Midi 3");
    send(x, "open");
    // Without a loaded document, open only shows an alert.
    EXPECT_EQ(transcript, (V{"alert: No xml file loaded"}));
    run(x, "read resources.xml");
    object_method(x, gensym("dblclick"));
    // After a read, a double click opens an editor for the box; closing it as the user would
    // leaves none attached.
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    jed_user_close(ed);
    EXPECT_EQ(jed_find(x), nullptr);
}

} // namespace
