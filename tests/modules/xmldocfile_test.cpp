// What both XML document layers share: naming the document's file (found on the search path, or refused or
// taken in the default folder as the layer says), the loaded flag a naming leaves, and the editor's life.
#include "testsupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kvo.xmldocfile.h"
#include "kvo/ui.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Made on the first SetUp only and registered in the "nobox" namespace, so object_new_typed can
// find "test.docowner"; the static pointer keeps later tests from making the class again.
t_class *owner_class;

// The owner is a bare object of this class; its class name is what prefixes the console errors, as
// in "error test.docowner: can't find new.xml".
void *owner_new() { return object_alloc(owner_class); }

class XmlDocFileTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!owner_class) {
            owner_class = class_new("test.docowner", (method)owner_new, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), owner_class);
        }
        // Each test gets a scratch folder named after itself and emptied first, so no file left by
        // another test can be found; only search/found.xml exists and the default folder starts
        // empty.
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/xmldocfile/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch + "/search");
        fs::create_directories(scratch + "/default");
        std::ofstream(scratch + "/search/found.xml") << "<?xml version=\"1.0\"?>\n<resourcefile/>\n";
        // Cleared before adding, so the scratch search folder is the only place a name can be
        // found.
        host_searchpath_clear();
        host_searchpath_add((scratch + "/search").c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, (scratch + "/default").c_str());
        owner = (t_object *)object_new_typed(gensym("nobox"), gensym("test.docowner"), 0, nullptr);
        ASSERT_NE(owner, nullptr);
        // Cleared after the owner is made, so each test sees only the console lines its own calls
        // write.
        host_console_clear();
    }
    void TearDown() override
    {
        // Runs even in tests that never made an editor, with the pointer still null; freed before
        // the owner it belongs to.
        xmldocfile_freeeditor(&editor);
        object_free(owner);
        host_searchpath_clear();
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        HostTest::TearDown();
    }
    // canonical resolves the scratch folder the way the layer reports it, so the strings compare
    // equal; the folder must exist or canonical throws.
    std::string posix(const std::string &folder, const std::string &name)
    {
        return fs::canonical(scratch + "/" + folder).string() + "/" + name;
    }

    std::string scratch;
    t_object *owner = nullptr;
    t_object *editor = nullptr;
};

} // namespace

TEST_F(XmlDocFileTest, NamesAreFoundOnTheSearchPathOrHandledAsTheLayerSays)
{
    const t_xmldocfile_naming refuse = {XMLDOCFILE_REFUSE, "can't find %s"};
    const t_xmldocfile_naming take = {XMLDOCFILE_DEFAULT_FOLDER, "can't use the file name %s"};
    // A name of MAX_PATH_CHARS characters cannot form a path, so even the default-folder layer
    // refuses it, with its own message.
    const std::string longname(MAX_PATH_CHARS, 'n');
    struct Case {
        const t_xmldocfile_naming *how;
        std::string name;
        std::string folder; /* where the POSIX path points; empty: refused */
        V console;
    } cases[] = {
        {&refuse, "found.xml", "search", {}},
        {&take, "found.xml", "search", {}},
        {&refuse, "new.xml", "", {"error test.docowner: can't find new.xml"}},
        {&take, "new.xml", "default", {}},
        {&refuse, longname, "", {"error test.docowner: can't find " + longname}},
        {&take, longname, "", {"error test.docowner: can't use the file name " + longname}},
    };
    for (const Case &c : cases) {
        // Cut to 20 characters so the long name does not flood the trace.
        SCOPED_TRACE(c.name.substr(0, 20));
        host_console_clear();
        // Set to "unset" first, so a case that forgets to write them shows up.
        t_symbol *full = gensym("unset"), *posix_form = gensym("unset");
        long r = xmldocfile_locate(c.how, owner, nullptr, gensym(c.name.c_str()), &full, &posix_form);
        EXPECT_EQ(console_lines(), c.console);
        // A refused name is checked only by its -1 result and console line; the outputs are not
        // looked at.
        if (c.folder.empty()) {
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_EQ(std::string(posix_form->s_name), posix(c.folder, c.name));
        ASSERT_NE(full, nullptr);
    }
}

TEST_F(XmlDocFileTest, AnOpenEditorIsToldTheFileFoundAndNothingOfARefusedName)
{
    const t_xmldocfile_naming refuse = {XMLDOCFILE_REFUSE, "can't find %s"};
    ASSERT_NE(xmldocfile_neweditor(owner, &editor, nullptr), nullptr);
    t_symbol *full, *posix_form;
    // A found name is passed on to the open editor as its file name.
    ASSERT_EQ(xmldocfile_locate(&refuse, owner, editor, gensym("found.xml"), &full, &posix_form), 0);
    short path = -1;
    EXPECT_STREQ(jed_filename(editor, &path), "found.xml");
    // The refused name leaves the editor on the file it had.
    EXPECT_EQ(xmldocfile_locate(&refuse, owner, editor, gensym("new.xml"), &full, &posix_form), -1);
    EXPECT_STREQ(jed_filename(editor, &path), "found.xml");
}

TEST_F(XmlDocFileTest, NamingTheFileAlreadyNamedMarksItLoadedOnlyWithADocument)
{
    t_symbol *a = gensym("/a.xml"), *b = gensym("/b.xml");
    struct Case {
        t_symbol *named, *given;
        bool document_there;
        char loaded;
    } cases[] = {
        {nullptr, a, true, 0}, {b, a, true, 0}, {a, a, true, 1}, {a, a, false, 0}, {b, a, false, 0},
    };
    for (const Case &c : cases) {
        t_symbol *named = c.named;
        EXPECT_EQ(xmldocfile_named(&named, c.given, c.document_there), c.loaded);
        EXPECT_EQ(named, c.given) << "the file given is the file named afterwards";
    }
}

TEST_F(XmlDocFileTest, TheEditorIsMadeOnceShownAgainAndForgottenWhenClosedOrFreed)
{
    // With no editor there is nothing to show, and the answer is 0.
    EXPECT_EQ(xmldocfile_showeditor(nullptr), 0);
    t_object *ed = xmldocfile_neweditor(owner, &editor, gensym(posix("search", "found.xml").c_str()));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(editor, ed);
    EXPECT_EQ(jed_find(owner), ed);
    // The title is the file's last part, not the full path given.
    EXPECT_EQ(object_attr_getsym(ed, gensym("title")), gensym("found.xml"));
    xmldocfile_settext(ed, "<a/>");
    EXPECT_STREQ(jed_text(ed), "<a/>");
    EXPECT_EQ(jed_encoding(ed), gensym("utf-8"));
    // Hidden first, so the 1 below shows the call made it visible again.
    object_attr_setchar(ed, gensym("visible"), 0);
    EXPECT_EQ(xmldocfile_showeditor(ed), 1);
    EXPECT_EQ(object_attr_getlong(ed, gensym("visible")), 1);
    // Closing only clears the pointer; the editor object lives on, so it is put back and freed
    // through xmldocfile_freeeditor.
    xmldocfile_edclose(&editor);
    EXPECT_EQ(editor, nullptr);
    EXPECT_TRUE(object_isvalid(ed)) << "closing is the editor's own doing";
    editor = ed;
    xmldocfile_freeeditor(&editor);
    EXPECT_EQ(editor, nullptr);
    EXPECT_FALSE(object_isvalid(ed));
}

// The bytes a "cdata" value stands for, the same in both layers.
TEST_F(XmlDocFileTest, ACdataValueStandsForItsCharactersOrOneBytePerNumberOrABlockWhole)
{
    char *block = sysmem_newptr(3);
    // The leading zero byte shows a block is copied whole by its size, not read up to a
    // terminator.
    memcpy(block, "\x00\x7f\x80", 3);
    t_atom a;
    struct {
        const char *what;
        std::function<void()> set;
        bool taken;
        std::string bytes;
    } cases[] = {
        {"a symbol", [&] { atom_setsym(&a, gensym("AB")); }, true, "AB"},
        {"a long", [&] { atom_setlong(&a, 65); }, true, "A"},
        {"a long's low eight bits", [&] { atom_setlong(&a, 0x141); }, true, "A"},
        {"a negative long", [&] { atom_setlong(&a, -1); }, true, "\xff"},
        {"a float cut toward zero", [&] { atom_setfloat(&a, 66.9); }, true, "B"},
        {"a negative float cut toward zero", [&] { atom_setfloat(&a, -1.5); }, true, "\xff"},
        {"a float too large", [&] { atom_setfloat(&a, 1e300); }, true, std::string(1, '\0')},
        {"no number", [&] { atom_setfloat(&a, std::nan("")); }, true, std::string(1, '\0')},
        {"a memory block", [&] { atom_setobj(&a, block); }, true, std::string("\x00\x7f\x80", 3)},
        {"an object that is no block", [&] { atom_setobj(&a, owner); }, false, ""},
        {"nothing", [&] { a.a_type = A_NOTHING; }, false, ""},
    };
    for (auto &c : cases) {
        c.set();
        // Starting with "x" shows bytes are appended, not written over, and that a refused value
        // appends nothing.
        std::string out = "x";
        EXPECT_EQ(xmldocfile_atom_bytes(&a, out), c.taken) << c.what;
        EXPECT_EQ(out, "x" + c.bytes) << c.what;
    }
    // Freed only after the loop, since the atom holds the block's pointer through every case.
    sysmem_freeptr(block);
}
