// The resource-file layer: typed, numbered resources over all containers, menus with titles, items and
// commands, the preconditions, opening the editor and reading or starting a resource file.
#include "testsupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvo.jxml-stash.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// An object whose only job is to own a resource-file record; SetUp makes one per test, and the
// preconditions test replaces it for each case.
struct t_stashowner {
    t_object ob;
    t_jxmlfile *xml;
};

t_class *stashowner_class;

void *stashowner_new()
{
    t_stashowner *x = (t_stashowner *)object_alloc(stashowner_class);
    x->xml = jxmlfile_new(&x->ob);
    return x;
}

void stashowner_free(t_stashowner *x) { jxmlfile_free(x->xml); }

// A global so the plain C callback can append to it; it is cleared in each SetUp.
std::vector<std::string> transcript;

void on_transcript(const char *line, void *) { transcript.push_back(line); }

std::string slurp(const std::string &path)
{
    // Reads the file as raw bytes; a file that doesn't exist gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StashTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!stashowner_class) {
            stashowner_class = class_new("test.stashowner", (method)stashowner_new, (method)stashowner_free,
                                         sizeof(t_stashowner), nullptr, 0);
            class_register(gensym("nobox"), stashowner_class);
        }
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/jxml-stash/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        scratch = fs::canonical(scratch).string();
        // Each test works on its own copy of the fixture, so tests that rewrite resources.xml
        // leave the source untouched.
        fs::copy_file(std::string(KVO_SOURCE_DIR) + "/tests/modules/jxml-stash/resources.xml",
                      scratch + "/resources.xml");
        host_searchpath_clear();
        host_searchpath_add(scratch.c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
        owner = make_owner();
        x = owner->xml;
        transcript.clear();
        // Alerts reach the transcript, not the console, so OpenShowsTheEditorOrAnAlert reads them
        // here.
        host_transcript_listen(on_transcript, nullptr);
        host_console_clear();
    }
    void TearDown() override
    {
        // Listening stops before the owner is freed, and the callback is never left pointing at a
        // finished test.
        host_transcript_listen(nullptr, nullptr);
        object_free(owner);
        host_searchpath_clear();
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        HostTest::TearDown();
    }
    static t_stashowner *make_owner()
    {
        return (t_stashowner *)object_new_typed(gensym("nobox"), gensym("test.stashowner"), 0, nullptr);
    }
    std::string text(long r, short n, const t_atom *out)
    {
        // A nonzero answer shows as "error -1", otherwise the n atoms returned, so one string can
        // compare both success and failure.
        return r ? "error " + std::to_string(r) : text_of(n, out);
    }
    std::string resource(t_jxmlfile *y, const char *type, long number, const char *outtype = "symbol",
                         short capacity = 1)
    {
        std::vector<t_atom> out((size_t)capacity);
        short n = capacity;
        // Errors are always posted (verbose 1); capacity sets how many atoms may come back.
        long r = jxmlstash_get_resource(y, gensym(type), number, gensym(outtype), &n, out.data(), 1);
        return text(r, n, out.data());
    }
    std::string item(long menu, long number, char withcommand)
    {
        t_atom out;
        short n = 1;
        long r = jxmlstash_get_menuitem(x, menu, number, gensym("symbol"), &n, &out, withcommand, 1);
        return text(r, n, &out);
    }

    std::string scratch;
    t_stashowner *owner = nullptr;
    t_jxmlfile *x = nullptr;
};

} // namespace

TEST_F(StashTest, ResourcesAreFoundAndCountedOverAllContainers)
{
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    // loaded turns to 1 once the file has been parsed.
    ASSERT_EQ(x->loaded, 1);
    struct {
        const char *type;
        long n;
    } counts[] = {{"string", 3}, {"types", 2}, {"image", 1}, {"menu", 1}, {"nothing", 0}};
    for (auto &c : counts) {
        long n = -1;
        EXPECT_EQ(jxmlstash_count_resource(x, gensym(c.type), &n, 1), 0) << c.type;
        EXPECT_EQ(n, c.n) << c.type;
    }
    EXPECT_EQ(resource(x, "string", 0), "Hello") << "the first match in document order";
    EXPECT_EQ(resource(x, "string", 1), "World");
    // Bytes asked for as "int" with capacity 2 come back as the integers 10 and 11; with capacity
    // 1 they come back as one block of 2 bytes, which the caller must free.
    EXPECT_EQ(resource(x, "image", 0, "int", 2), "10 11");
    t_atom block;
    short n = 1;
    ASSERT_EQ(jxmlstash_get_resource(x, gensym("image"), 0, gensym("int"), &n, &block, 1), 0);
    ASSERT_EQ(block.a_type, A_OBJ);
    EXPECT_EQ(sysmem_ptrsize(block.a_w.w_obj), 2);
    sysmem_freeptr(block.a_w.w_obj);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(StashTest, MissingResourceIsReportedOnlyWhenVerbose)
{
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    for (char verbose : {0, 1}) {
        host_console_clear();
        t_atom out;
        atom_setlong(&out, 77);
        short n = 1;
        EXPECT_EQ(jxmlstash_get_resource(x, gensym("string"), 9, gensym("symbol"), &n, &out, verbose), -1);
        // A failed get leaves the output atom as it was.
        EXPECT_EQ(atom_getlong(&out), 77);
        V expected;
        if (verbose)
            expected = {"warning test.stashowner: no node at given path",
                        "error test.stashowner: cannot get resource string number 9"};
        EXPECT_EQ(console_lines(), expected);
    }
}

TEST_F(StashTest, SetMakesTheResourceAndSwitchesBetweenTextAndBytes)
{
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    t_atom seven;
    atom_setlong(&seven, 7);
    // Set as text and then as bytes with the same type and number, the same entry is replaced, so
    // the count stays 1 and the dump shows the byte form, CDATA holding hex 07.
    ASSERT_EQ(jxmlstash_set_resource(x, gensym("count"), 4, &seven, 0, 1), 0);
    EXPECT_EQ(resource(x, "count", 4), "7");
    ASSERT_EQ(jxmlstash_set_resource(x, gensym("count"), 4, &seven, 1, 1), 0);
    EXPECT_EQ(resource(x, "count", 4, "int", 4), "7");
    long n = 0;
    EXPECT_EQ(jxmlstash_count_resource(x, gensym("count"), &n, 1), 0);
    EXPECT_EQ(n, 1);
    xmlChar *dump = nullptr;
    int size = 0;
    xmlDocDumpMemory(x->doc, &dump, &size);
    EXPECT_NE(std::string((const char *)dump).find("<count number=\"4\"><![CDATA[07]]></count>"), std::string::npos);
    xmlFree(dump);

    t_atom bad;
    atom_setsym(&bad, gensym("x"));
    host_console_clear();
    // A name with spaces fails the path check; with verbose 0 only that error is posted, and with
    // verbose 1 a "cannot set resource" line follows it.
    EXPECT_EQ(jxmlstash_set_resource(x, gensym("not a name"), 1, &bad, 0, 0), -1);
    EXPECT_EQ(console_lines(), V{"error test.stashowner: invalid name or value \"not a name\" in xml path"});
    host_console_clear();
    EXPECT_EQ(jxmlstash_set_resource(x, gensym("not a name"), 1, &bad, 0, 1), -1);
    EXPECT_EQ(console_lines(), (V{"error test.stashowner: invalid name or value \"not a name\" in xml path",
                                  "error test.stashowner: cannot set resource not a name number 1"}));
}

TEST_F(StashTest, MenusGiveTitleItemsAndCommands)
{
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    t_atom out;
    short n = 1;
    ASSERT_EQ(jxmlstash_get_menutitle(x, 1, gensym("symbol"), &n, &out, 1), 0);
    EXPECT_EQ(atom_getsym(&out), gensym("File"));
    long items = -1;
    EXPECT_EQ(jxmlstash_count_menuitems(x, 1, &items, 1), 0);
    // Menu 1 has three items; menu 2 has none and counts 0 without an error.
    EXPECT_EQ(items, 3);
    EXPECT_EQ(jxmlstash_count_menuitems(x, 2, &items, 1), 0);
    EXPECT_EQ(items, 0);
    struct {
        long item;
        char withcommand;
        const char *label;
    } cases[] = {
        {1, 1, "Open/O"}, {1, 0, "Open"}, {2, 1, "-"}, {3, 1, "Close"}, {3, 0, "Close"},
    };
    // withcommand appends "/command" only to an item that has one; item 2 is the "-" separator.
    for (auto &c : cases)
        EXPECT_EQ(item(1, c.item, c.withcommand), c.label) << c.item << " " << (int)c.withcommand;
    EXPECT_EQ(console_lines(), V{});

    // A missing item posts a warning and an error; the menu-title get below posts its error even
    // with verbose 0.
    EXPECT_EQ(item(1, 9, 1), "error -1");
    n = 1;
    EXPECT_EQ(jxmlstash_get_menutitle(x, 2, gensym("symbol"), &n, &out, 0), -1);
    EXPECT_EQ(console_lines(), (V{"warning test.stashowner: no node at given path",
                                  "error test.stashowner: cannot get menu-item 9 of long 1",
                                  "error test.stashowner: cannot get menu-title from long 2"}));
}

TEST_F(StashTest, PreconditionsAreCheckedInOrderAndAlwaysReported)
{
    // Each case breaks one more requirement than the next, so the errors show the checks run in
    // order: a loaded file, a root tag, a container tag, then for menus a source tag of "menu".
    struct {
        bool loaded;
        const char *root, *container, *source;
        const char *resource_error; // "" when resources work
        const char *menu_error;
    } cases[] = {
        {false, "resourcefile", "resource", "long", "no xml file loaded", "no xml file loaded"},
        {true, "", "", "", "no root tag defined", "no root tag defined"},
        {true, "resourcefile", "", "", "no xml path defined", "no xml path defined"},
        {true, "resourcefile", "resource", "", "", "no xml path defined"},
        {true, "resourcefile", "resource", "menu", "", ""},
    };
    for (auto &c : cases) {
        // A fresh owner each case, so state from the previous case's read can't carry over.
        object_free(owner);
        owner = make_owner();
        x = owner->xml;
        if (c.loaded) {
            ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
        }
        // The record's fields are set after the read, so each case breaks only the requirement it
        // names.
        x->root = gensym(c.root);
        x->xmlpath[0] = gensym(c.container);
        x->xmlpath[1] = gensym(c.source);
        host_console_clear();
        long n = 0;
        // Called with verbose 0: precondition errors are posted anyway.
        long r = jxmlstash_count_resource(x, gensym("string"), &n, 0);
        EXPECT_EQ(r, *c.resource_error ? -1 : 0) << c.resource_error;
        long m = jxmlstash_count_menuitems(x, 1, &n, 0);
        EXPECT_EQ(m, *c.menu_error ? -1 : 0) << c.menu_error;
        V expected;
        for (const char *e : {c.resource_error, c.menu_error})
            if (*e)
                expected.push_back(std::string("error test.stashowner: ") + e);
        EXPECT_EQ(console_lines(), expected);
    }
}

TEST_F(StashTest, OpenShowsTheEditorOrAnAlert)
{
    // With no file loaded, open posts an alert and makes no editor; after a read it makes one and
    // posts no new alert.
    jxmlstash_open(x);
    EXPECT_EQ(transcript, V{"alert: No xml file loaded"});
    EXPECT_EQ(x->editor, nullptr);
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    jxmlstash_open(x);
    EXPECT_NE(x->editor, nullptr);
    EXPECT_EQ(transcript.size(), 1u);
}

TEST_F(StashTest, ReadStartsANewFileForANameNotFound)
{
    // A name not found answers null and creates a file holding only an empty resource container;
    // the next read finds it and answers its path with the volume name in front.
    EXPECT_EQ(jxmlstash_read(x, gensym("new.xml")), nullptr);
    EXPECT_EQ(slurp(scratch + "/new.xml"), "<?xml version=\"1.0\"?>\n<resourcefile><resource/></resourcefile>\n");
    t_symbol *found = jxmlstash_read(x, gensym("new.xml"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->s_name), PATH_VOLUME_NAME ":" + scratch + "/new.xml");
    EXPECT_EQ(x->loaded, 1);
}

TEST_F(StashTest, WrittenResourceFileReadsBackByteForByte)
{
    ASSERT_EQ(jxmlstash_read(x, gensym("made.xml")), nullptr);
    ASSERT_NE(jxmlstash_read(x, gensym("made.xml")), nullptr);
    t_ptr bytes = sysmem_newptr(256);
    // Every byte value once, the first 128 of them negative as signed char.
    for (int i = 0; i < 256; i++)
        bytes[i] = (char)(255 - i);
    t_atom a;
    atom_setobj(&a, bytes);
    ASSERT_EQ(jxmlstash_set_resource(x, gensym("image"), 0, &a, 1, 1), 0);
    // Text with & and < must be escaped when written and come back when the file is parsed.
    atom_setsym(&a, gensym("Tom & Jerry <3"));
    ASSERT_EQ(jxmlstash_set_resource(x, gensym("string"), 0, &a, 0, 1), 0);
    for (const char *set : {"resourcefile resource menu attr number 1 menu-title text File",
                            "resourcefile resource menu attr number 1 menu-item attr number 1 text Open",
                            "resourcefile resource menu attr number 1 menu-command attr number 1 text O"}) {
        std::vector<t_atom> p = parse(set);
        ASSERT_EQ(jxmlfile_set(x, (long)p.size(), p.data(), 1), 0) << set;
    }
    jxmlfile_writeagain(x);
    host_run_pending(0);
    std::string file = scratch + "/made.xml";
    // Run through the shell with stderr dropped; exit 0 means xmllint found the file well-formed.
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()), 0);

    t_stashowner *other = make_owner();
    ASSERT_NE(jxmlstash_read(other->xml, gensym("made.xml")), nullptr);
    t_atom back;
    short n = 1;
    ASSERT_EQ(jxmlstash_get_resource(other->xml, gensym("image"), 0, gensym("int"), &n, &back, 1), 0);
    ASSERT_EQ(sysmem_ptrsize(back.a_w.w_obj), 256);
    EXPECT_EQ(memcmp(back.a_w.w_obj, bytes, 256), 0);
    sysmem_freeptr(back.a_w.w_obj);
    sysmem_freeptr(bytes);
    EXPECT_EQ(resource(other->xml, "string", 0), "\"Tom & Jerry <3\"");
    t_atom label;
    n = 1;
    ASSERT_EQ(jxmlstash_get_menuitem(other->xml, 1, 1, gensym("symbol"), &n, &label, 1, 1), 0);
    EXPECT_EQ(atom_getsym(&label), gensym("Open/O"));
    // Written again from what was read, the file is the same.
    std::string first = slurp(file);
    jxmlfile_writeagain(other->xml);
    host_run_pending(0);
    EXPECT_EQ(slurp(file), first);
    object_free(other);
}

// The file parsed again and again on this thread, as the queued read does on the main thread, alternately whole and
// broken (a failed parse frees the document), while another thread reads a resource: each read meets the document
// before a parse or after it, so it finds the resource or says no file is loaded; never a loaded check passed before
// a failed parse and a lookup failed after it.
TEST_F(StashTest, ResourceReadsOnAnotherThreadMeetAParseWhole)
{
    // The reader thread accepts only World or a failed read; any other answer would mean it saw a
    // document that was half replaced.
    ASSERT_NE(jxmlstash_read(x, gensym("resources.xml")), nullptr);
    const std::string whole = slurp(scratch + "/resources.xml");
    std::atomic<int> wrong{0};
    while_thread_runs(
        2000,
        [&](int) {
            std::string r = resource(x, "string", 1);
            if (r != "World" && r != "error -1")
                wrong++;
        },
        [&](long n) {
            // Odd rounds write a truncated document that fails to parse, even rounds the whole
            // one; each round is followed by a fresh parse.
            std::ofstream(scratch + "/resources.xml", std::ios::binary)
                << (n % 2 ? std::string("<?xml version=\"1.0\"?>\n<resourcefile>") : whole);
            jxmlfile_doread(x);
        });
    EXPECT_EQ(wrong, 0);
    // Besides the reader's "no xml file loaded", the only line allowed is the parse failure for
    // the truncated file.
    const std::string unparsed = "error test.stashowner: unable to parse file " + scratch + "/resources.xml";
    for (const std::string &line : console_lines())
        EXPECT_TRUE(line == "error test.stashowner: no xml file loaded" || line == unparsed) << line;
}
