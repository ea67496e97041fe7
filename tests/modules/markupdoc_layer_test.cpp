// The XML document layer of the file objects: the walk along atom paths, the element operations, files and
// the loaded flag, the text editor exchange, the resource-file layer on top and the variant with deferred
// reading and writing. A small owner class made here holds the record, as the objects do.
#include "testsupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "markupdoc/kvo.jxml-stash.h"
#include "markupdoc/kvo.jxmlfile-deferred.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// ob is the object header that object_alloc fills for the owner class; xml is the layer record
// made against that header in owner_new and freed in owner_free, so the record never outlives its
// owner.
struct t_owner {
    t_object ob;
    t_kvo_jxmlfile *xml;
};

// Made by the first SetUp of the run and reused by every later test, so the class is registered
// under its name once.
t_class *owner_class;

// Allocates through the registered class so the record gets an owner whose class name
// "test.markupowner" prefixes every console line the layer writes.
void *owner_new()
{
    t_owner *x = (t_owner *)object_alloc(owner_class);
    x->xml = kvo_jxmlfile_new(&x->ob);
    return x;
}

// Frees only the layer record; the object memory itself is released by the host's object_free,
// called in TearDown.
void owner_free(t_owner *x) { kvo_jxmlfile_free(x->xml); }

// Registered as "edsave" so the editor can hand a saved text back to the owner; the layer's answer
// decides whether jed_user_save reports JED_SAVED_BY_OWNER or JED_NOT_SAVED in the editor test.
long owner_edsave(t_owner *x, char **text, long size, const char *name, short path)
{
    return kvo_jxmlfile_edsave(x->xml, text, size, name, path);
}

// Registered as "edclose"; after it runs the layer's editor field is null, so a later open makes a
// new editor.
void owner_edclose(t_owner *x) { kvo_jxmlfile_edclose(x->xml); }

// Fixture files are read from the source tree but never written: SetUp copies them into each
// test's scratch folder first.
const std::string fixtures = std::string(KVO_SOURCE_DIR) + "/tests/modules/markupdoc";

// Reads the whole file in binary mode so comparisons with written output are exact byte for byte.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs xmllint with its output dropped; only an exit status of 0 counts, so a missing xmllint also
// makes this false.
bool well_formed(const std::string &path)
{
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Answers as text: longs and symbols as they are, floats as the host writes them, a block as "block:" and
// its bytes in hexadecimal (the block is freed).
std::string answer_text(long err, long n, t_atom *av)
{
    // The status comes first; atoms are appended only when it is 0, so a failed call prints just
    // its code, e.g. "-1".
    std::string s = std::to_string(err);
    for (long i = 0; !err && i < n; i++) {
        if (av[i].a_type == A_OBJ) {
            // An A_OBJ answer carries a memory block whose length comes from sysmem_ptrsize, not
            // from n; bytes 0A 0B 0C print as "block:0A0B0C".
            unsigned char *b = (unsigned char *)av[i].a_w.w_obj;
            s += " block:";
            // Two hex digits plus the terminator.
            char hex[3];
            for (long k = 0; k < sysmem_ptrsize(b); k++) {
                snprintf(hex, sizeof hex, "%02X", b[k]);
                s += hex;
            }
            // The block is freed here so every caller can drop the atom without freeing it.
            sysmem_freeptr(b);
        } else {
            s += " " + text_of(1, &av[i]);
        }
    }
    return s;
}

// Each test gets a scratch folder named after it, a search path and default folder pointing only
// there, a temp base inside it, and a fresh owner whose record is x; the helpers wrap the layer
// calls and turn their answers into short strings the tests compare.
class LayerTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // class_new and class_register run only once per process, on the first test; later tests
        // reuse owner_class.
        if (!owner_class) {
            owner_class = class_new("test.markupowner", (method)owner_new, (method)owner_free, sizeof(t_owner),
                                    nullptr, 0);
            // A_CANT entries are called by name from C, not from messages, which is how the editor
            // reaches the owner's save and close hooks.
            class_addmethod(owner_class, (method)owner_edsave, "edsave", A_CANT, 0);
            class_addmethod(owner_class, (method)owner_edclose, "edclose", A_CANT, 0);
            // The "nobox" registration is what object_new_typed looks up below.
            class_register(gensym("nobox"), owner_class);
        }
        // Each test name gives its own folder, so files written by one test are never seen by
        // another.
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/markupdoc/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers from an earlier run of the same test are removed before the copy, since
        // copy_file would otherwise refuse existing files.
        fs::remove_all(scratch);
        // The tmp folder becomes the temp base; the editor test checks that a folder under it
        // stays empty.
        fs::create_directories(scratch + "/tmp");
        for (const char *f : {"resources.xml", "broken.xml"})
            fs::copy_file(fixtures + "/" + f, scratch + "/" + f);
        // Only the scratch folder is searched, so every bare file name resolves there.
        host_searchpath_clear();
        host_searchpath_add(scratch.c_str());
        // Names that are not found land in the default folder, which is why an unknown name still
        // gets a scratch path.
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
        host_folder_set(HOST_FOLDER_TEMPBASE, (scratch + "/tmp").c_str());
        // object_new_typed runs owner_new, so owner->xml is ready here.
        owner = (t_owner *)object_new_typed(gensym("nobox"), gensym("test.markupowner"), 0, nullptr);
        ASSERT_NE(owner, nullptr);
        x = owner->xml;
        ASSERT_NE(x, nullptr);
        // Output from creating the owner is dropped so each test sees only its own console lines.
        host_console_clear();
    }
    void TearDown() override
    {
        // Frees the owner and through owner_free its record, before the folders are reset.
        object_free(owner);
        host_searchpath_clear();
        // The folders are cleared so a later test or fixture does not inherit this test's scratch
        // folder.
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        host_folder_set(HOST_FOLDER_TEMPBASE, nullptr);
        HostTest::TearDown();
    }
    // Asserts the parse succeeded, then drops its console output so the test body starts with an
    // empty console.
    void read(const char *name = "resources.xml")
    {
        kvo_jxmlfile_read(x, gensym(name));
        ASSERT_TRUE(x->loaded) << name;
        host_console_clear();
    }
    // room is how many atoms the answer may hold; n goes in as room and comes out as the number
    // written, and a CDATA answer with room 1 comes back as one block.
    std::string get(const std::string &path, const char *outtype = "symbol", long room = 1)
    {
        std::vector<t_atom> a = parse(path);
        std::vector<t_atom> out((size_t)room);
        long n = room;
        long err = kvo_jxmlfile_get(x, (long)a.size(), a.data(), gensym(outtype), &n, out.data(), 1);
        return answer_text(err, n, out.data());
    }
    // The path's last atom names the attribute; one atom of room is enough since an attribute
    // gives a single value.
    std::string getattr(const std::string &path, const char *outtype = "symbol")
    {
        std::vector<t_atom> a = parse(path);
        t_atom out;
        long n = 1;
        long err = kvo_jxmlfile_getattr(x, (long)a.size(), a.data(), gensym(outtype), &n, &out, 1);
        return answer_text(err, n, &out);
    }
    long set(const std::string &args)
    {
        std::vector<t_atom> a = parse(args);
        return kvo_jxmlfile_set(x, (long)a.size(), a.data(), 1);
    }
    // Shared by setattr, removeattr and remove, which take the same arguments; verbose decides
    // whether failures reach the console.
    long op(long (*f)(t_kvo_jxmlfile *, long, t_atom *, char), const std::string &args, char verbose = 1)
    {
        std::vector<t_atom> a = parse(args);
        return f(x, (long)a.size(), a.data(), verbose);
    }
    std::string count(const std::string &path)
    {
        std::vector<t_atom> a = parse(path);
        // Starts at -99 so a call that fails without writing n shows as "-1 -99".
        long n = -99;
        long err = kvo_jxmlfile_count(x, (long)a.size(), a.data(), &n, 1);
        return std::to_string(err) + " " + std::to_string(n);
    }
    // What the walk reaches: the element's first text (or its name), its parent's name and the last tag.
    std::string walk(const std::string &path, char create = 0)
    {
        std::vector<t_atom> a = parse(path);
        long ac = (long)a.size();
        t_atom *av = a.data();
        t_symbol *tag = nullptr;
        t_xmltree_node *parent = x->document;
        t_xmltree_node *e = kvo_jxmlfile_walk_xmlpath(x, &ac, &av, &tag, &parent, create, 0);
        std::string s = "none";
        if (e) {
            // The element's first node listed under "text" gives its content; an element without
            // one shows its own name, e.g. a freshly made TEXT shows "TEXT".
            t_linklist *l = xmltree_element_getelementsbytagname(e, gensym("text"));
            char *d = linklist_getsize(l) ? xmltree_charnode_substringdata((t_xmltree_node *)linklist_getindex(l, 0), 0, -1)
                                          : nullptr;
            s = d ? d : xmltree_node_getname(e)->s_name;
            sysmem_freeptr(d);
            // The list is a separate object the caller must free; the nodes it points to stay in
            // the document.
            object_free(l);
        }
        // A walk that stops short still reports the parent and tag where it stopped, e.g.
        // "resourcefile nosuch TEXT" ends at resourcefile with tag nosuch and one atom left.
        return s + " | " + xmltree_node_getname(parent)->s_name + " | " + (tag ? tag->s_name : "-") + " | " +
               std::to_string(ac);
    }
    std::string file(const char *name) { return slurp(scratch + "/" + name); }

    // Per-test folder set in SetUp; every file helper resolves names against it.
    std::string scratch;
    t_owner *owner = nullptr;
    // The record under test; DeferredTest points it at the deferred record's layer so the same
    // helpers work there.
    t_kvo_jxmlfile *x = nullptr;
};

// ---------- the walk ----------

TEST_F(LayerTest, TheWalkStepsByNameAttributeAndPosition)
{
    read();
    // From these cases: "attr name value" picks the first sibling whose attribute equals the
    // value, matching numbers as numbers (0.1 finds factor 0.1 but the symbol tenth finds
    // nothing); a number after a tag is a zero-based position with floats cut toward zero, so 1.5
    // picks the second TEXT and -0.4 the first; a miss leaves its atoms unused, 3 for "attr number
    // 7" and 1 for "TEXT 4".
    struct {
        const char *path;
        const char *reached; // first text | parent | last tag | atoms left
    } cases[] = {
        {"resourcefile resource TEXT attr number 3", "42 | resource | TEXT | 0"},
        {"resourcefile resource TEXT attr number 2", "second two | resource | TEXT | 0"},
        {"resourcefile resource TEXT attr number 7", "none | resource | TEXT | 3"},
        {"resourcefile resource ratio attr factor 0.1", "tenth | resource | ratio | 0"},
        {"resourcefile resource ratio attr factor tenth", "none | resource | ratio | 3"},
        {"resourcefile resource TEXT 1.5", "first two | resource | TEXT | 0"},
        {"resourcefile resource TEXT -0.4", "one | resource | TEXT | 0"},
        {"resourcefile resource TEXT 4", "none | resource | TEXT | 1"},
        {"resourcefile resource 1 TEXT", "only in the second container | resource | TEXT | 0"},
        {"resourcefile resource TEXT", "one | resource | TEXT | 0"},
        {"nosuch", "none | #document | nosuch | 0"},
        {"resourcefile nosuch TEXT", "none | resourcefile | nosuch | 1"},
        {"", "#document | #document | - | 0"},
        {"resourcefile resource TEXT attr number", "none | resource | TEXT | 2"},
    };
    for (auto &c : cases)
        EXPECT_EQ(walk(c.path), c.reached) << c.path;
    // The walk itself never writes to the console; only the callers report misses.
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(LayerTest, TheWalkCreatesWhatIsMissingInCreateMode)
{
    read();
    // In create mode the missing TEXT is made with number 5 and no text, so the walk shows its
    // name and the count rises from 4 to 5.
    EXPECT_EQ(walk("resourcefile resource TEXT attr number 5", 1), "TEXT | resource | TEXT | 0");
    EXPECT_EQ(count("resourcefile resource TEXT"), "0 5");
    t_symbol *number = nullptr;
    std::vector<t_atom> a = parse("resourcefile resource TEXT attr number 5");
    t_xmltree_node *made = nullptr;
    long ac = (long)a.size();
    t_atom *av = a.data();
    // verbose 0 keeps this lookup silent; the attribute of the made element holds the symbol "5".
    ASSERT_EQ(kvo_jxmlfile_get_node(x, &ac, &av, &made, 0), 0);
    ASSERT_EQ(xmltree_element_getattribute_sym(made, gensym("number"), &number), 0);
    EXPECT_STREQ(number->s_name, "5");

    // Without create a missing position stops the walk; with create, index 2 fills positions 0 to
    // 2, giving three box elements.
    EXPECT_EQ(walk("resourcefile box 2"), "none | resourcefile | box | 1");
    EXPECT_EQ(walk("resourcefile box 2", 1), "box | resourcefile | box | 0");
    EXPECT_EQ(count("resourcefile box"), "0 3");
    // A second root element is no place for anything.
    EXPECT_EQ(walk("other x", 1), "none | #document | other | 1");
    // An index far past the elements there is taken as a mistake, not filled up to.
    EXPECT_EQ(walk("resourcefile box 100000", 1), "none | resourcefile | box | 1");
    // The refused far index added no box: the count stays at 3.
    EXPECT_EQ(count("resourcefile box"), "0 3");
}

TEST_F(LayerTest, AMissingElementIsReportedOnlyWhenVerbose)
{
    read();
    t_xmltree_node *e = nullptr;
    // The same miss is looked up twice; only the verbose pass writes the single warning checked
    // below.
    for (char verbose : {0, 1}) {
        std::vector<t_atom> a = parse("resourcefile resource TEXT attr number 99");
        long ac = (long)a.size();
        t_atom *av = a.data();
        EXPECT_EQ(kvo_jxmlfile_get_node(x, &ac, &av, &e, verbose), -1);
    }
    EXPECT_EQ(console_lines(), (V{"warning test.markupowner: no node at given path"}));
}

// ---------- element operations ----------

TEST_F(LayerTest, GetReadsTextAsTheOutputTypeAndCdataAsBytes)
{
    read();
    struct {
        const char *path, *outtype;
        long room;
        const char *want;
    } cases[] = {
        {"resourcefile resource TEXT attr number 3", "int", 1, "0 42"},
        {"resourcefile resource TEXT attr number 1", "symbol", 1, "0 one"},
        {"resourcefile resource float attr number 1", "float", 1, "0 2.5"},
        {"resourcefile resource word attr number 1", "int", 1, "0 0"},
        {"resourcefile resource word attr number 1", "float", 1, "0 0.0"},
        {"resourcefile resource PICT attr number 1", "symbol", 1, "0 block:0A0B0C"},
        {"resourcefile resource PICT attr number 1", "symbol", 8, "0 10 11 12"},
        {"resourcefile resource PICT attr number 1", "symbol", 2, "0 10 11"},
        {"resourcefile resource PICT attr number 2", "symbol", 4, "0 -1"},
        {"resourcefile resource PICT attr number 9", "symbol", 1, "-1"},
        {"resourcefile resource PICT attr number 1", "symbol", 0, "-4"},
        {"", "symbol", 1, "-1"},
    };
    for (auto &c : cases)
        EXPECT_EQ(get(c.path, c.outtype, c.room), c.want) << c.path << " " << c.outtype << " " << c.room;
    // Clearing loaded alone makes get fail though the parsed document is still held.
    x->loaded = 0;
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3", "int"), "-1");
}

TEST_F(LayerTest, SetWritesTextAndCdataAndMakesThePath)
{
    read();
    // Text mode joins the atoms with spaces and writes floats with six decimals, so the answer is
    // one quoted symbol.
    EXPECT_EQ(set("resourcefile a b text hello 42 1.5"), 0);
    EXPECT_EQ(get("resourcefile a b"), "0 \"hello 42 1.500000\"");
    // CDATA mode stores each atom as a byte; 255 is stored as FF and read back as -1.
    EXPECT_EQ(set("resourcefile a b cdata 1 2 255"), 0);
    EXPECT_EQ(get("resourcefile a b", "symbol", 8), "0 1 2 -1");
    // Written as 410042FF4142: longs are bytes, -1.9 is cut to -1 and stored as FF, and the symbol
    // AB adds its characters.
    EXPECT_EQ(set("resourcefile a c cdata 65 0 66 -1.9 AB"), 0);
    EXPECT_EQ(set("resourcefile a d text"), 0);
    EXPECT_EQ(get("resourcefile a d"), "0 \"\"");
    // A path with no text or cdata mode returns -2, though the element it names was made, as the
    // count shows.
    EXPECT_EQ(set("resourcefile a e"), -2);
    EXPECT_EQ(count("resourcefile a e"), "0 1");
    // A path under a second root is refused with -1 and the one warning checked below; the written
    // file shows nothing was added there.
    EXPECT_EQ(set("other x text hi"), -1);
    EXPECT_EQ(console_lines(), (V{"warning test.markupowner: no node at given path"}));
    kvo_jxmlfile_write(x, gensym("set.xml"));
    EXPECT_TRUE(well_formed(scratch + "/set.xml"));
    std::string text = file("set.xml");
    EXPECT_NE(text.find("<b><![CDATA[0102FF]]></b>"), std::string::npos) << text;
    EXPECT_NE(text.find("<c><![CDATA[410042FF4142]]></c>"), std::string::npos) << text;
    EXPECT_EQ(text.find("other"), std::string::npos) << text;
}

TEST_F(LayerTest, ARefusedSetLeavesNoElementBehind)
{
    read();
    // The document as read is written out first so every refused set can be compared with it byte
    // for byte.
    kvo_jxmlfile_write(x, gensym("before.xml"));
    const std::string before = file("before.xml");
    struct {
        const char *args;
        long status;
    } refused[] = {
        // The value is refused after the path was made.
        {"resourcefile fresh inner attr number 1 text caf\xE9", -1},
        {"resourcefile resource TEXT attr number 40 text bell\x07", -1},
        // The path is refused part way, after elements were made for it.
        {"resourcefile fresh inner attr number caf\xE9 text hi", -1},
        {"resourcefile fresh inner 70000 text hi", -1},
        {"resourcefile fresh 2 \"bad name\" text hi", -1},
    };
    for (auto &c : refused) {
        EXPECT_EQ(set(c.args), c.status) << c.args;
        kvo_jxmlfile_write(x, gensym("after.xml"));
        EXPECT_EQ(file("after.xml"), before) << c.args;
    }
    // The same for the element operations' own create mode.
    std::vector<t_atom> a = parse("resourcefile fresh inner attr number caf\xE9");
    long ac = (long)a.size();
    t_atom *av = a.data();
    t_xmltree_node *el = nullptr;
    // set_node with an unusable attribute value returns -1 and leaves the document as it was, the
    // same as set.
    EXPECT_EQ(kvo_jxmlfile_set_node(x, &ac, &av, &el, 0), -1);
    kvo_jxmlfile_write(x, gensym("after.xml"));
    EXPECT_EQ(file("after.xml"), before);
}

TEST_F(LayerTest, SetCopiesAMemoryBlockAndLeavesItToTheCaller)
{
    read();
    // 20000 bytes filled with i*7 so each byte differs from its neighbours and a short or shifted
    // copy fails the memcmp.
    long size = 20000;
    unsigned char *block = (unsigned char *)sysmem_newptr(size);
    for (long i = 0; i < size; i++)
        block[i] = (unsigned char)(i * 7);
    t_atom b;
    atom_setobj(&b, block);
    std::vector<t_atom> a = parse("resourcefile resource pic cdata");
    a.push_back(b);
    ASSERT_EQ(kvo_jxmlfile_set(x, (long)a.size(), a.data(), 1), 0);
    // The block is still live after the set: the layer copied it and the caller keeps ownership.
    ASSERT_EQ(sysmem_isblock(block), 1);

    // The whole content comes back, however long.
    std::vector<t_atom> at = parse("resourcefile resource pic");
    t_atom out;
    long n = 1;
    // Room 1 makes the whole CDATA come back as one block of all 20000 bytes; the caller frees it.
    ASSERT_EQ(kvo_jxmlfile_get(x, (long)at.size(), at.data(), gensym("symbol"), &n, &out, 1), 0);
    ASSERT_EQ(out.a_type, A_OBJ);
    ASSERT_EQ(sysmem_ptrsize(out.a_w.w_obj), size);
    EXPECT_EQ(memcmp(out.a_w.w_obj, block, (size_t)size), 0);
    sysmem_freeptr(out.a_w.w_obj);

    // The same block in text mode is read as a zero-terminated text within its size.
    memcpy(block, "in a block", 11);
    a = parse("resourcefile resource note text");
    a.push_back(b);
    ASSERT_EQ(kvo_jxmlfile_set(x, (long)a.size(), a.data(), 1), 0);
    EXPECT_EQ(get("resourcefile resource note"), "0 \"in a block\"");
    // After this free the atom still holds the pointer, which the next set must refuse.
    sysmem_freeptr(block);

    // A pointer that is no live block is refused, and so is text XML can't hold; the content stays.
    a = parse("resourcefile resource note cdata");
    a.push_back(b);
    // A pointer that is no live block gives -2 and an error; the bell text gives -1 and the
    // element keeps its earlier content.
    EXPECT_EQ(kvo_jxmlfile_set(x, (long)a.size(), a.data(), 1), -2);
    EXPECT_EQ(set("resourcefile resource note text \"bell\x07\""), -1);
    EXPECT_EQ(get("resourcefile resource note"), "0 \"in a block\"");
    EXPECT_EQ(console_lines(), (V{"error test.markupowner: can't use an object that is not a memory block",
                                  "error test.markupowner: unable to create text data bell\x07 (err -1)"}));
}

TEST_F(LayerTest, AttributesAreSetReadAndRemoved)
{
    read();
    const std::string text3 = "resourcefile resource TEXT attr number 3";
    // Values are stored whatever their atom type and read back as the output type asked for, e.g.
    // weight 2.5 as a float.
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " lang en"), 0);
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " weight 2.5"), 0);
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " order 7"), 0);
    EXPECT_EQ(getattr(text3 + " lang"), "0 en");
    EXPECT_EQ(getattr(text3 + " weight", "float"), "0 2.5");
    EXPECT_EQ(getattr(text3 + " order", "int"), "0 7");
    EXPECT_EQ(getattr(text3 + " number", "int"), "0 3");
    // A missing attribute and a numeric attribute name both give -1; only the missing element at
    // 393 warns, and an empty argument list gives -2.
    EXPECT_EQ(getattr(text3 + " missing"), "-1");
    EXPECT_EQ(getattr(text3 + " 5"), "-1");
    EXPECT_EQ(getattr("resourcefile resource TEXT attr number 99 lang"), "-1");
    EXPECT_EQ(getattr(""), "-2");
    EXPECT_EQ(console_lines(), (V{"warning test.markupowner: no node at given path"}));
    host_console_clear();

    // A number is never taken as an attribute name: -2 with an error that prints the number, 2.5
    // printed as 2.500000.
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " 3 x"), -2);
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " 2.5 x"), -2);
    // A name with a space gives -1; the warning appears only for the verbose call, and a path with
    // no value gives -2 silently.
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " \"a b\" x"), -1);
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " \"a b\" x", 0), -1);
    EXPECT_EQ(op(kvo_jxmlfile_setattr, "lang"), -2);
    EXPECT_EQ(console_lines(), (V{"error test.markupowner: can't set attribute 3",
                                  "error test.markupowner: can't set attribute 2.500000",
                                  "warning test.markupowner: unable to set attribute a b"}));

    EXPECT_EQ(op(kvo_jxmlfile_removeattr, text3 + " lang"), 0);
    EXPECT_EQ(getattr(text3 + " lang"), "-1");
    // Removing an attribute that is already gone still returns 0; a numeric name returns -1.
    EXPECT_EQ(op(kvo_jxmlfile_removeattr, text3 + " lang"), 0);
    EXPECT_EQ(op(kvo_jxmlfile_removeattr, text3 + " 4"), -1);
    // Without loaded, set and remove fail with -1 and the order attribute stays unread.
    x->loaded = 0;
    EXPECT_EQ(op(kvo_jxmlfile_setattr, text3 + " lang en"), -1);
    EXPECT_EQ(op(kvo_jxmlfile_removeattr, text3 + " order"), -1);
    EXPECT_EQ(getattr(text3 + " order"), "-1");
}

TEST_F(LayerTest, RemoveAndCount)
{
    read();
    struct {
        const char *path, *want;
    } counts[] = {
        {"resourcefile resource TEXT", "0 4"},
        {"resourcefile resource", "0 2"},
        {"resourcefile resource nosuch", "0 0"},
        {"resourcefile resource TEXT attr number 3", "0 4"},
        {"resourcefile resource TEXT 9", "0 0"},
        {"resourcefile nosuch TEXT", "0 0"},
    };
    for (auto &c : counts)
        EXPECT_EQ(count(c.path), c.want) << c.path;

    EXPECT_EQ(op(kvo_jxmlfile_remove, "resourcefile resource TEXT attr number 3"), 0);
    EXPECT_EQ(count("resourcefile resource TEXT"), "0 3");
    // Removing an element that is gone, or an empty path, returns 0 and changes nothing.
    EXPECT_EQ(op(kvo_jxmlfile_remove, "resourcefile resource TEXT attr number 3"), 0);
    EXPECT_EQ(op(kvo_jxmlfile_remove, ""), 0);
    EXPECT_EQ(count("resourcefile resource TEXT"), "0 3");
    // Position 1 removes the second container, leaving one resource.
    EXPECT_EQ(op(kvo_jxmlfile_remove, "resourcefile resource 1"), 0);
    EXPECT_EQ(count("resourcefile resource"), "0 1");
    x->loaded = 0;
    EXPECT_EQ(op(kvo_jxmlfile_remove, "resourcefile resource"), -1);
    // Count fails without loaded and leaves n at its starting -99.
    EXPECT_EQ(count("resourcefile resource"), "-1 -99");
}

// ---------- files ----------

TEST_F(LayerTest, NamingAFileSetsOrClearsLoaded)
{
    // A fresh record has no file and is not loaded.
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(x->fullpath, nullptr);
    read();
    t_symbol *posix = x->posixpath;
    EXPECT_STREQ(posix->s_name, (scratch + "/resources.xml").c_str());
    // posixpath is the plain scratch path; fullpath is the same path with the "kvo:" prefix.
    EXPECT_STREQ(x->fullpath->s_name, ("kvo:" + scratch + "/resources.xml").c_str());
    // From these steps: naming the same file as the one named just before sets loaded, and naming
    // any other file clears it, so resources.xml after other.xml stays unloaded until named twice.
    kvo_jxmlfile_filename(x, gensym("resources.xml"));
    EXPECT_TRUE(x->loaded);
    kvo_jxmlfile_filename(x, gensym("other.xml"));
    EXPECT_FALSE(x->loaded);
    EXPECT_STREQ(x->posixpath->s_name, (scratch + "/other.xml").c_str()) << "not found: in the default folder";
    kvo_jxmlfile_filename(x, gensym("resources.xml"));
    EXPECT_FALSE(x->loaded) << "another name came between";
    kvo_jxmlfile_filename(x, gensym("resources.xml"));
    EXPECT_TRUE(x->loaded);
    // An empty name clears both paths but leaves the flag; doread and writeagain then have no
    // file, and together the three calls post one request for a filename.
    kvo_jxmlfile_filename(x, symbol_empty());
    EXPECT_TRUE(x->loaded) << "no name leaves the flag";
    EXPECT_EQ(x->fullpath, nullptr);
    EXPECT_EQ(x->posixpath, nullptr);
    kvo_jxmlfile_doread(x);
    kvo_jxmlfile_writeagain(x);
    // A 3000-character name is refused with an error and clears loaded.
    kvo_jxmlfile_filename(x, gensym(std::string(3000, 'n').c_str()));
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(console_lines(), (V{"post test.markupowner: please provide a filename",
                                  "error test.markupowner: can't use the file name " + std::string(3000, 'n')}));
}

TEST_F(LayerTest, AFileThatDoesNotParseClearsLoadedAndKeepsTheDocument)
{
    read();
    kvo_jxmlfile_read(x, gensym("broken.xml"));
    // A parse failure clears loaded and reports the full path.
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(console_lines(), (V{"error test.markupowner: unable to parse file kvo:" + scratch + "/broken.xml"}));
    // The earlier document is still held: with loaded forced back, its content answers again.
    x->loaded = 1;
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3", "int"), "0 42");
}

TEST_F(LayerTest, NewDocumentsAndWritesGoWhereTheyAreNamed)
{
    EXPECT_EQ(x->fullpath, nullptr);
    // Without a read the record still holds a document with the default root and container, which
    // write saves as shown.
    kvo_jxmlfile_write(x, gensym("fresh.xml"));
    EXPECT_TRUE(well_formed(scratch + "/fresh.xml"));
    EXPECT_EQ(file("fresh.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<resourcefile>\n"
                                 "  <resource/>\n"
                                 "</resourcefile>\n");
    EXPECT_EQ(x->posixpath, nullptr) << "writing names no document file";

    // newdoc builds its empty document from root and xmlpath[0] as they are at the time of the
    // call.
    x->root = gensym("quorvane");
    x->xmlpath[0] = gensym("store");
    kvo_jxmlfile_newdoc(x, gensym("new.xml"));
    EXPECT_FALSE(fs::exists(scratch + "/new.xml")) << "nothing is written";
    EXPECT_FALSE(x->loaded);
    // set works right after newdoc, though loaded is clear, and makes the path with its attribute.
    EXPECT_EQ(set("quorvane store string attr number 1 text hi"), 0);
    kvo_jxmlfile_writeagain(x);
    EXPECT_EQ(file("new.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<quorvane>\n"
                               "  <store>\n"
                               "    <string number=\"1\">hi</string>\n"
                               "  </store>\n"
                               "</quorvane>\n");
    // After this write, writeagain saves to copy.xml, while new.xml keeps "hi" and posixpath still
    // names new.xml.
    kvo_jxmlfile_write(x, gensym("copy.xml"));
    EXPECT_EQ(set("quorvane store string attr number 1 text again"), 0);
    kvo_jxmlfile_writeagain(x);
    EXPECT_NE(file("copy.xml").find(">again<"), std::string::npos);
    EXPECT_NE(file("new.xml").find(">hi<"), std::string::npos);
    EXPECT_STREQ(x->posixpath->s_name, (scratch + "/new.xml").c_str());

    // A root with spaces is refused by newdoc with an error; a write into a missing folder reports
    // the full path.
    x->root = gensym("not a name");
    kvo_jxmlfile_newdoc(x, nullptr);
    EXPECT_EQ(console_lines(), (V{"error test.markupowner: invalid xml name \"not a name\""}));
    kvo_jxmlfile_write(x, gensym("nofolder/x.xml"));
    EXPECT_EQ(console_lines().back(),
              "error test.markupowner: error saving xml into kvo:" + scratch + "/nofolder/x.xml");
}

TEST_F(LayerTest, AttributeAccessors)
{
    long ac = 0;
    t_atom *av = nullptr;
    // The getters allocate av, which the caller frees with sysmem_freeptr; the default path has
    // two entries, "resource long".
    ASSERT_EQ(kvo_jxmlfile_getroot(x, nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "resourcefile");
    sysmem_freeptr(av);
    av = nullptr;
    ASSERT_EQ(kvo_jxmlfile_getxmlpath(x, nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "resource long");
    sysmem_freeptr(av);

    std::vector<t_atom> one = parse("menu"), mixed = parse("a 3 b"), num = parse("3");
    // Neither call changes the second path entry, which stays "long".
    EXPECT_EQ(kvo_jxmlfile_xmlpath(x, nullptr, (long)one.size(), one.data()), 0);
    EXPECT_EQ(x->xmlpath[0], gensym("menu"));
    EXPECT_EQ(x->xmlpath[1], gensym("long"));
    EXPECT_EQ(kvo_jxmlfile_xmlpath(x, nullptr, (long)mixed.size(), mixed.data()), 0);
    EXPECT_EQ(x->xmlpath[0], gensym("a"));
    EXPECT_EQ(x->xmlpath[1], gensym("long"));
    // A number or no argument at all is refused for the root with -2; a null record is refused by
    // the getters and setters alike.
    EXPECT_EQ(kvo_jxmlfile_root(x, nullptr, (long)num.size(), num.data()), -2);
    EXPECT_EQ(kvo_jxmlfile_root(x, nullptr, 0, nullptr), -2);
    EXPECT_EQ(kvo_jxmlfile_root(x, nullptr, (long)one.size(), one.data()), 0);
    EXPECT_EQ(x->root, gensym("menu"));
    EXPECT_EQ(kvo_jxmlfile_getroot(nullptr, nullptr, &ac, &av), -2);
    EXPECT_EQ(kvo_jxmlfile_xmlpath(nullptr, nullptr, (long)one.size(), one.data()), -2);
}

// ---------- the text editor ----------

TEST_F(LayerTest, TheEditorShowsTheDocumentAndTakesAnEditBack)
{
    // Without a file, open makes no editor and posts the filename request.
    kvo_jxmlfile_open(x);
    EXPECT_EQ(jed_find(owner), nullptr);
    EXPECT_EQ(console_lines(), (V{"post test.markupowner: please provide a filename"}));
    read();
    kvo_jxmlfile_open(x);
    void *ed = jed_find(owner);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(std::string(jed_text(ed)), file("resources.xml"));
    short path = 0;
    EXPECT_STREQ(jed_filename(ed, &path), "resources.xml");
    object_attr_setchar(ed, gensym("visible"), 0);
    // A second open reuses the hidden editor and makes it visible again.
    kvo_jxmlfile_open(x);
    EXPECT_EQ(jed_find(owner), ed);
    EXPECT_EQ(object_attr_getlong(ed, gensym("visible")), 1);
    // Opening the editor leaves this temp folder empty.
    EXPECT_TRUE(fs::is_empty(scratch + "/tmp/kvo-" + std::to_string(getuid()) + "/org.kvo-objects.kvo/jxmlfile"));

    // A parseable edit saved in the editor is taken by the owner: loaded stays set and both the
    // document and the file hold the new text.
    jed_user_edit(ed, "<resourcefile><resource><TEXT number=\"3\">edited</TEXT></resource></resourcefile>");
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    EXPECT_TRUE(x->loaded);
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3"), "0 edited");
    EXPECT_NE(file("resources.xml").find(">edited<"), std::string::npos);

    std::string before = file("resources.xml");
    // An edit that does not parse is not saved: loaded clears, the file keeps its old bytes, and
    // the error names the file by its bare name.
    jed_user_edit(ed, "<resourcefile><resource></resourcefile>");
    EXPECT_EQ(jed_user_save(ed), JED_NOT_SAVED);
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(file("resources.xml"), before);
    EXPECT_EQ(console_lines().back(), "error test.markupowner: unable to parse file resources.xml");
    EXPECT_TRUE(fs::is_empty(scratch + "/tmp/kvo-" + std::to_string(getuid()) + "/org.kvo-objects.kvo/jxmlfile"));

    // Closing clears the layer's editor, so the next open makes a new one.
    jed_user_close(ed);
    EXPECT_EQ(x->editor, nullptr);
    kvo_jxmlfile_open(x);
    EXPECT_NE(jed_find(owner), nullptr);
}

// ---------- the resource-file layer ----------

TEST_F(LayerTest, ResourcesAreNumberedElementsOfTheFirstContainer)
{
    read();
    long n = -1;
    // Counts look only in the first container, so TEXT elements of the second are not counted; an
    // unknown type gives 0 with status 0.
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("types"), &n, 1), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("TEXT"), &n, 1), 0);
    EXPECT_EQ(n, 4) << "the second container is not counted";
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("menu"), &n, 0), 0);
    EXPECT_EQ(n, 0);

    t_atom out;
    long room = 1;
    EXPECT_EQ(kvo_jxmlstash_get_resource(x, gensym("TEXT"), 3, gensym("int"), &room, &out, 1), 0);
    EXPECT_EQ(answer_text(0, room, &out), "0 42");
    // A missing number returns -1; verbose 0 is silent, verbose 1 gives both a warning and an
    // error.
    EXPECT_EQ(kvo_jxmlstash_get_resource(x, gensym("TEXT"), 7, gensym("symbol"), &room, &out, 0), -1);
    EXPECT_TRUE(console_lines().empty());
    EXPECT_EQ(kvo_jxmlstash_get_resource(x, gensym("TEXT"), 7, gensym("symbol"), &room, &out, 1), -1);
    EXPECT_EQ(console_lines(), (V{"warning test.markupowner: no node at given path",
                                  "error test.markupowner: cannot get resource TEXT number 7"}));
    host_console_clear();

    t_atom v;
    atom_setlong(&v, 7);
    // The fifth argument picks the storage: 1 stores the long as CDATA (07 in the file), 0 as text
    // readable as an int.
    EXPECT_EQ(kvo_jxmlstash_set_resource(x, gensym("code"), 1, &v, 1, 1), 0);
    EXPECT_EQ(kvo_jxmlstash_set_resource(x, gensym("code"), 2, &v, 0, 1), 0);
    EXPECT_EQ(get("resourcefile resource code attr number 1", "symbol", 4), "0 7");
    EXPECT_EQ(get("resourcefile resource code attr number 2", "int"), "0 7");
    atom_setsym(&v, gensym("replaced"));
    // Setting an existing number replaces its content instead of adding an element, so the count
    // stays 2.
    EXPECT_EQ(kvo_jxmlstash_set_resource(x, gensym("code"), 2, &v, 0, 1), 0);
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("code"), &n, 1), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(get("resourcefile resource code attr number 2"), "0 replaced");
    kvo_jxmlfile_write(x, gensym("codes.xml"));
    EXPECT_NE(file("codes.xml").find("<code number=\"1\"><![CDATA[07]]></code>"), std::string::npos);

    // Removing a number that does not exist returns 0 and writes nothing.
    EXPECT_EQ(kvo_jxmlstash_remove_resource(x, gensym("code"), 9, 0), 0);
    EXPECT_EQ(kvo_jxmlstash_remove_resource(x, gensym("code"), 1, 0), 0);
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("code"), &n, 1), 0);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(console_lines().empty());

    x->loaded = 0;
    // Without loaded, count and remove fail and report an error even with verbose 0.
    EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("TEXT"), &n, 0), -1);
    EXPECT_EQ(kvo_jxmlstash_remove_resource(x, gensym("TEXT"), 1, 0), -1);
    EXPECT_EQ(console_lines(), (V{"error test.markupowner: cannot count resources of type TEXT",
                                  "error test.markupowner: cannot remove resource TEXT number 1"}));
}

TEST_F(LayerTest, ANewDocumentTakesResourcesInItsContainer)
{
    // newdoc alone is enough: the resource is made with its number attribute inside the default
    // container.
    kvo_jxmlfile_newdoc(x, gensym("fresh.xml"));
    t_atom v;
    atom_setsym(&v, gensym("four"));
    EXPECT_EQ(kvo_jxmlstash_set_resource(x, gensym("TEXT"), 4, &v, 0, 1), 0);
    kvo_jxmlfile_writeagain(x);
    EXPECT_EQ(file("fresh.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<resourcefile>\n"
                                 "  <resource>\n"
                                 "    <TEXT number=\"4\">four</TEXT>\n"
                                 "  </resource>\n"
                                 "</resourcefile>\n");
}

TEST_F(LayerTest, EveryResourceOperationNeedsTheRootAndContainerTags)
{
    read();
    t_atom v, out;
    atom_setlong(&v, 1);
    long n = 0, room = 1;
    // Pass 0 clears the root and pass 1 the container tag; in each, all four operations fail with
    // -1 and log the same error even with verbose 0.
    for (int which = 0; which < 2; which++) {
        x->root = which ? gensym("resourcefile") : symbol_empty();
        x->xmlpath[0] = which ? symbol_empty() : gensym("resource");
        const std::string why = which ? "no xml path defined" : "no root tag defined";
        host_console_clear();
        EXPECT_EQ(kvo_jxmlstash_count_resource(x, gensym("TEXT"), &n, 0), -1);
        EXPECT_EQ(kvo_jxmlstash_get_resource(x, gensym("TEXT"), 1, gensym("symbol"), &room, &out, 0), -1);
        EXPECT_EQ(kvo_jxmlstash_set_resource(x, gensym("TEXT"), 1, &v, 0, 0), -1);
        EXPECT_EQ(kvo_jxmlstash_remove_resource(x, gensym("TEXT"), 1, 0), -1);
        EXPECT_EQ(console_lines(), V(4, "error test.markupowner: " + why));
    }
}

// ---------- threads ----------

TEST_F(LayerTest, ReadsOnOneThreadNeverMeetAParseOnAnother)
{
    read();
    std::atomic<bool> wrong{false};
    // The reader runs get 3000 times while the main thread parses 150 times; each answer must be
    // the value or -1 for a document being replaced, never anything else.
    std::thread reader([&] {
        for (int i = 0; i < 3000; i++) {
            std::string g = get("resourcefile resource TEXT attr number 3", "int");
            if (g != "0 42" && g != "-1")
                wrong = true;
        }
    });
    for (int i = 0; i < 150; i++)
        kvo_jxmlfile_read(x, gensym("resources.xml"));
    reader.join();
    EXPECT_FALSE(wrong);
}

// ---------- the deferred variant ----------

class DeferredTest : public LayerTest {
protected:
    // The deferred record is made on the same owner object, and x points at its layer, so the
    // helpers go through it while the owner's own record is left alone.
    void SetUp() override
    {
        LayerTest::SetUp();
        d = kvo_jxmlfile_deferred_new(&owner->ob);
        ASSERT_NE(d, nullptr);
        x = d->layer;
    }
    void TearDown() override
    {
        // The deferred record is freed before LayerTest::TearDown frees the owner it was made on.
        kvo_jxmlfile_deferred_free(d);
        LayerTest::TearDown();
    }
    t_kvo_jxmlfile_deferred *d = nullptr;
};

TEST_F(DeferredTest, ReadingAndWritingWaitForTheMainThread)
{
    // The read only waits until host_run_pending runs it, so nothing is loaded and get fails
    // before that.
    kvo_jxmlfile_deferred_read(d, gensym("resources.xml"));
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3", "int"), "-1");
    host_run_pending(0);
    EXPECT_TRUE(x->loaded);
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3", "int"), "0 42");

    std::vector<t_atom> a = parse("resourcefile resource TEXT attr number 3 text changed");
    // Set is not deferred: it changes the document at once, while the write waits like the read.
    EXPECT_EQ(kvo_jxmlfile_deferred_set(d, (long)a.size(), a.data(), 1), 0);
    kvo_jxmlfile_deferred_write(d, gensym("out.xml"));
    EXPECT_FALSE(fs::exists(scratch + "/out.xml"));
    host_run_pending(0);
    EXPECT_NE(file("out.xml").find(">changed<"), std::string::npos);
    EXPECT_EQ(file("resources.xml").find(">changed<"), std::string::npos);

    // A read goes back to the file named, whatever was written since; writes stay with the written file.
    kvo_jxmlfile_deferred_bang(d);
    host_run_pending(0);
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3"), "0 42");
    EXPECT_EQ(set("resourcefile resource TEXT attr number 3 text again"), 0);
    kvo_jxmlfile_deferred_writeagain(d);
    host_run_pending(0);
    EXPECT_NE(file("out.xml").find(">again<"), std::string::npos);
    EXPECT_EQ(file("resources.xml").find(">again<"), std::string::npos);

    // Naming another file clears loaded at once: set waits for the parse.
    kvo_jxmlfile_deferred_read(d, gensym("resources.xml"));
    kvo_jxmlfile_deferred_filename(d, gensym("out.xml"));
    EXPECT_FALSE(x->loaded);
    EXPECT_EQ(kvo_jxmlfile_deferred_set(d, (long)a.size(), a.data(), 1), -1);
    host_run_pending(0);
    EXPECT_EQ(get("resourcefile resource TEXT attr number 3"), "0 again");
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(DeferredTest, WithoutAFileNothingIsReadOrWritten)
{
    // With no file named, the two calls post one filename request when run and touch no file.
    kvo_jxmlfile_deferred_bang(d);
    kvo_jxmlfile_deferred_writeagain(d);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{"post test.markupowner: please provide a filename"}));
    // Pending work of a record that is freed never runs.
    kvo_jxmlfile_deferred_read(d, gensym("resources.xml"));
    // d is cleared so TearDown passes null, and the read queued before the free must not run.
    kvo_jxmlfile_deferred_free(d);
    d = nullptr;
    host_run_pending(0);
}

} // namespace
