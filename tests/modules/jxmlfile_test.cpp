// The XML document library: atom paths, content reads, writes and counts, document files, the loaded flag
// and the exchange with the host's text editor. A small owner class made here holds the record, as the
// interface objects do, and forwards the editor's notifications.
#include "testsupport.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kvo.jxmlfile.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// The owner object the tests create through the host: the host object header comes first, so the
// memory that object_alloc returns is both the host object and this struct, and the record that
// xml points to is made in owner_new and freed in owner_free.
struct t_owner {
    t_object ob;
    t_jxmlfile *xml;
};

// The class is registered once, by the first SetUp that runs, and every later test in the process
// reuses it.
t_class *owner_class;

// The record is created with the owner's header, so its console lines carry the owner's class
// name, as in "error test.xmlowner: ...", and the editor it opens calls back into this object.
void *owner_new()
{
    t_owner *x = (t_owner *)object_alloc(owner_class);
    x->xml = jxmlfile_new(&x->ob);
    return x;
}

// Freeing the owner frees the record; FreeingTheRecordFreesItsEditorWithoutCallingBack expects
// this to close the record's editor too.
void owner_free(t_owner *x) { jxmlfile_free(x->xml); }

// The editor calls the owner's "edsave" method on a user save; the record's answer is passed back
// unchanged, and the tests expect the editor to report JED_SAVED_BY_OWNER or JED_NOT_SAVED from
// it.
long owner_edsave(t_owner *x, char **text, long size, const char *name, short path)
{
    return jxmlfile_edsave(x->xml, text, size, name, path);
}

// Called when the user closes the editor; after it runs, the tests expect the record's editor
// pointer to be null.
void owner_edclose(t_owner *x) { jxmlfile_edclose(x->xml); }

// The fixture files are copied from here into each test's scratch folder, so the tests never
// change the originals.
const std::string fixtures = std::string(KVO_SOURCE_DIR) + "/tests/modules/jxmlfile";

// Reads in binary mode so bytes such as the Latin-1 é or the CR/LF of a file compare exactly as
// written.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opening the stream truncates the file, so each call replaces the whole file.
void spit(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs xmllint through the shell with the path in single quotes; any nonzero exit status,
// including one from a tool that cannot be run, returns false.
bool well_formed(const std::string &path)
{
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Serializes the whole document, declaration included, into memory that libxml2 allocates and this
// function frees; a null buffer becomes an empty string.
std::string dump(xmlDocPtr doc)
{
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    std::string s(text ? (const char *)text : "", (size_t)size);
    xmlFree(text);
    return s;
}

class JxmlTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The static class pointer survives between tests, so registration happens only on the
        // first SetUp.
        if (!owner_class) {
            owner_class = class_new("test.xmlowner", (method)owner_new, (method)owner_free, sizeof(t_owner),
                                    nullptr, 0);
            class_addmethod(owner_class, (method)owner_edsave, "edsave", A_CANT, 0);
            class_addmethod(owner_class, (method)owner_edclose, "edclose", A_CANT, 0);
            class_register(gensym("nobox"), owner_class);
        }
        // Each test gets its own folder named after the test; it is emptied and recreated, so
        // files written by an earlier run or another test never reach this one.
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/jxmlfile/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // copy_file refuses an existing destination, which cannot occur in the folder emptied just
        // above.
        for (const char *f : {"resources.xml", "blankfirst.xml", "bom.xml", "broken.xml", "notxml.txt", "latin1.xml"})
            fs::copy_file(fixtures + "/" + f, scratch + "/" + f);
        // Only the scratch folder is searched, so locatefile_extended and the library find this
        // test's copies and nothing else.
        host_searchpath_clear();
        host_searchpath_add(scratch.c_str());
        // Files named without a folder, as in newdoc and write, land in the scratch folder, where
        // posix() expects them.
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
        // Created through the registered class so that owner_new runs and builds the record that x
        // points to.
        owner = (t_owner *)object_new_typed(gensym("nobox"), gensym("test.xmlowner"), 0, nullptr);
        ASSERT_NE(owner, nullptr);
        x = owner->xml;
        // Cleared after setup so that console_lines() holds only what the test body makes the
        // library print.
        host_console_clear();
    }
    void TearDown() override
    {
        // FreeingTheRecord test replaces owner with a new object before it ends, so this always
        // frees a live owner.
        object_free(owner);
        host_searchpath_clear();
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        HostTest::TearDown();
    }

    // Loads a file of the scratch folder at once.
    long load(const std::string &name)
    {
        // The name is copied into a buffer of the host's file-name size because
        // locatefile_extended takes a writable name; -100 marks a name the search path could not
        // find, before the library is even called.
        short path = 0;
        char buf[MAX_FILENAME_CHARS];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        t_fourcc type;
        if (locatefile_extended(buf, &path, &type, nullptr, 0))
            return -100;
        return jxmlfile_load(x, buf, path);
    }
    // A record holding only the root and its container, marked loaded.
    void fresh(const char *root = "resourcefile")
    {
        // The root must be set before newdoc, which writes the root and container into a file
        // named fresh.xml in the scratch folder.
        x->root = gensym(root);
        jxmlfile_newdoc(x, gensym("fresh.xml"));
        // Set by hand because newdoc leaves the loaded flag as it was, and get, set and count all
        // fail while it is 0.
        x->loaded = 1;
    }
    long get(const std::string &path, const char *outtype, short capacity, std::vector<t_atom> &out, char verbose = 1)
    {
        std::vector<t_atom> p = parse(path);
        // The output array is zeroed to the capacity and the count starts at the capacity; the
        // library writes back how many atoms it filled, and on a failure the vector is emptied so
        // that no stale atoms are compared.
        out.assign((size_t)capacity, t_atom{});
        short count = capacity;
        long r = jxmlfile_get(x, (long)p.size(), p.data(), gensym(outtype), &count, out.data(), verbose);
        out.resize((size_t)(r == 0 ? count : 0));
        return r;
    }
    std::string get_text(const std::string &path, const char *outtype = "symbol")
    {
        std::vector<t_atom> out;
        long r = get(path, outtype, 1, out);
        // A failure comes back as text holding the code, so an EXPECT_EQ on the text shows which
        // code came back.
        return r ? "error " + std::to_string(r) : text_of((long)out.size(), out.data());
    }
    long set(std::vector<t_atom> atoms, char verbose = 1)
    {
        return jxmlfile_set(x, (long)atoms.size(), atoms.data(), verbose);
    }
    long set(const std::string &text) { return set(parse(text)); }
    long count(const std::string &path, long *n)
    {
        std::vector<t_atom> p = parse(path);
        return jxmlfile_count(x, (long)p.size(), p.data(), n, 1);
    }
    // canonical resolves links in the scratch path so the text matches the full paths the library
    // prints and stores in readpath.
    std::string posix(const std::string &name) { return fs::canonical(scratch).string() + "/" + name; }

    std::string scratch;
    t_owner *owner = nullptr;
    t_jxmlfile *x = nullptr;
};

std::string xpath_of(std::vector<t_atom> atoms, long *rc = nullptr, long *left = nullptr)
{
    // Zeroed so that a path that writes nothing reads back as the empty string.
    char buf[JXMLFILE_XPATH_SIZE] = {0};
    long ac = (long)atoms.size();
    t_atom *av = atoms.data();
    long r = jxmlfile_to_xmlXPath(&ac, &av, buf);
    if (rc)
        *rc = r;
    if (left)
        *left = ac + (av - (atoms.data() + atoms.size()));
    return buf;
}

t_atom sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

} // namespace

// Each row is an atom path and the XPath text the library must build: floats print with six
// decimals ("2.5" gives 2.500000), string values are quoted with apostrophes unless they hold one,
// an index follows its step, and an "attr" without both a name and a value adds no predicate.
TEST(JxmlPath, AtomPathsBecomeXPath)
{
    struct {
        const char *atoms;
        const char *xpath;
    } cases[] = {
        {"resourcefile resource TEXT attr number 5", "/resourcefile/resource/TEXT[@number=5]"},
        {"quorvane resource solution attr number 0", "/quorvane/resource/solution[@number=0]"},
        {"a b 2 c", "/a/b[2]/c"},
        {"a attr name intro", "/a[@name='intro']"},
        {"a attr n 2.5", "/a[@n=2.500000]"},
        {"a attr n -7", "/a[@n=-7]"},
        {"a 3", "/a[3]"},
        {"a 2.0", "/a[2.000000]"},
        {"a attr name \"it's\"", "/a[@name=\"it's\"]"},
        {"a attr name \"x/y\"", "/a[@name='x/y']"},
        {"a attr", "/a"},
        {"a attr n", "/a"},
        {"a attr 5 b", "/a/b"},
        {"a attr 5", "/a"},
        {"a b attr n 1 attr m two", "/a/b[@n=1][@m='two']"},
        {"", ""},
    };
    for (auto &c : cases) {
        // Both outputs start at 1 so that a call that never writes them cannot pass.
        long rc = 1, left = 1;
        EXPECT_EQ(xpath_of(parse(c.atoms), &rc, &left), c.xpath) << c.atoms;
        EXPECT_EQ(rc, 0) << c.atoms;
        EXPECT_EQ(left, 0) << c.atoms << ": the whole path is consumed";
    }
}

TEST(JxmlPath, ObjectValueLeavesThePredicateOpenAndObjectStepsAreSkipped)
{
    int dummy;
    t_atom o;
    atom_setobj(&o, &dummy);
    // An object atom as an attribute value writes nothing after "[@n=", leaving the predicate
    // open; as a step, it is passed over.
    EXPECT_EQ(xpath_of({sym("a"), sym("attr"), sym("n"), o}), "/a[@n=");
    EXPECT_EQ(xpath_of({sym("a"), o, sym("b")}), "/a/b");
    // A value holding double quotes but no apostrophe is quoted with apostrophes.
    EXPECT_EQ(xpath_of({sym("a"), sym("attr"), sym("name"), sym("say \"hi\"")}), "/a[@name='say \"hi\"']");
}

TEST(JxmlPath, NamesAndValuesThatWouldChangeTheSelectionAreRefused)
{
    // Every entry would otherwise put XPath syntax into the expression: a slash, union, predicate,
    // wildcard, parent step, a name starting with a digit, a prefix, an empty name, spaces, or a
    // value holding both quote kinds or a control character.
    std::vector<std::vector<t_atom>> bad = {
        {sym("a/b")},
        {sym("a"), sym("b|//c")},
        {sym("a"), sym("b[1]")},
        {sym("a"), sym("*")},
        {sym("a"), sym("..")},
        {sym("a"), sym("1b")},
        {sym("a"), sym("x:y")},
        {sym("a"), sym("")},
        {sym("a"), sym("b or 1")},
        {sym("a"), sym("attr"), sym("n]|//x[@m"), sym("v")},
        {sym("a"), sym("attr"), sym("@n"), sym("v")},
        {sym("a"), sym("attr"), sym("n"), sym("it's \"quoted\"")},
        {sym("a"), sym("attr"), sym("n"), sym("bell\x07")},
    };
    t_atom inf, nan;
    atom_setfloat(&inf, INFINITY);
    atom_setfloat(&nan, NAN);
    // A NaN index and an infinite attribute value are refused like the bad names.
    bad.push_back({sym("a"), nan});
    bad.push_back({sym("a"), sym("attr"), sym("n"), inf});
    for (auto &atoms : bad) {
        // The buffer starts with text so that the check below shows a refused path appends nothing
        // to it.
        char buf[JXMLFILE_XPATH_SIZE] = "/kept";
        long ac = (long)atoms.size();
        t_atom *av = atoms.data();
        std::string label = text_of(ac, av);
        EXPECT_EQ(jxmlfile_to_xmlXPath(&ac, &av, buf), -1) << label;
        EXPECT_STREQ(buf, "/kept") << label;
        // On refusal the count still reaches 0, so no atom of a refused path is left for the
        // caller to read as a keyword.
        EXPECT_EQ(ac, 0) << label;
    }
}

TEST(JxmlPath, AppendsToTheBufferAndRefusesTextsThatDoNotFit)
{
    char buf[JXMLFILE_XPATH_SIZE] = "/x";
    std::vector<t_atom> p = parse("y 2");
    long ac = 2;
    t_atom *av = p.data();
    // The new steps are appended to what the buffer already holds, here "/x".
    EXPECT_EQ(jxmlfile_to_xmlXPath(&ac, &av, buf), 0);
    EXPECT_STREQ(buf, "/x/y[2]");

    // 2047 characters fit the buffer with its terminating zero; one more does not.
    std::string name(JXMLFILE_XPATH_SIZE - 2, 'n');
    // With its leading slash, a name of JXMLFILE_XPATH_SIZE - 2 characters makes exactly
    // JXMLFILE_XPATH_SIZE - 1 characters of XPath; the name one character longer makes one too
    // many.
    std::vector<t_atom> fits = {sym(name.c_str())}, over = {sym((name + "n").c_str())};
    long rc;
    EXPECT_EQ(xpath_of(fits, &rc).size(), (size_t)JXMLFILE_XPATH_SIZE - 1);
    EXPECT_EQ(rc, 0);
    // An XPath that does not fit leaves the buffer empty and returns -1, so no cut-off expression
    // is ever used.
    EXPECT_EQ(xpath_of(over, &rc), "");
    EXPECT_EQ(rc, -1);
}

TEST_F(JxmlTest, GetReadsTextAndByteData)
{
    ASSERT_EQ(load("resources.xml"), 1);
    ASSERT_EQ(x->loaded, 1);
    // In every row the capacity bounds the atoms returned: byte data read as "int" with room for 8
    // still gives only its 2 bytes, and a number read as "int" drops its fraction, so 2.5 gives 2.
    const std::string R = "resourcefile resource ";
    struct {
        std::string path;
        const char *outtype;
        short capacity;
        const char *atoms;
    } cases[] = {
        {R + "string attr number 0", "symbol", 1, "Hello"},
        {R + "string attr number 1", "symbol", 1, "Second"},  // the second container
        {R + "TEXT attr number 5", "symbol", 1, "\"padded text\""},
        {R + "image attr number 0", "int", 2, "10 11"},
        {R + "image attr number 0", "int", 8, "10 11"},
        {R + "image attr number 1", "int", 2, "-1"},
        {R + "image attr number 2", "int", 4, "-85"},
        {R + "num attr number 1", "int", 1, "42"},
        {R + "num attr number 1", "symbol", 1, "42"},
        {R + "num attr number 2", "int", 1, "0"},
        {R + "num attr number 3", "float", 1, "2.5"},
        {R + "num attr number 3", "int", 1, "2"},
        {R + "word attr number 1", "symbol", 1, "café"},
        {"resourcefile resource 2 string", "symbol", 1, "Second"},
        {R + "string", "symbol", 1, "Hello"},
    };
    for (auto &c : cases) {
        std::vector<t_atom> out;
        EXPECT_EQ(get(c.path, c.outtype, c.capacity, out), 0) << c.path;
        EXPECT_EQ(text_of((long)out.size(), out.data()), c.atoms) << c.path << " as " << c.outtype;
    }
    std::vector<t_atom> out;
    // An empty element read as a symbol gives the empty symbol rather than a failure.
    ASSERT_EQ(get(R + "blank attr number 1", "symbol", 1, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(atom_getsym(&out[0]), gensym(""));
    // Successful reads print nothing.
    EXPECT_EQ(console_lines(), V{});
}

// Every resource of a type read in one call is what its own path reads: the first element in document order
// among all containers whose "number" attribute (no namespace) reads as that number in XPath's way, of a
// type element in no namespace directly inside a container (libxml2 reads a number with an exponent too).
// Expected values are worked out from those rules; each is also checked against the path's own read.
TEST_F(JxmlTest, ResourcesReadTogetherAreThoseTheirPathsSelect)
{
    // The x prefix is declared on the root so that the namespace case can give attributes and
    // elements a prefix.
    const std::string head = "<?xml version=\"1.0\"?>\n<resourcefile xmlns:x=\"urn:x\">";
    struct {
        const char *label, *body, *type;
        std::vector<std::string> values; // "none" for a number no element reads as
    } cases[] = {
        {"order over containers",
         "<resource><string number=\"2\">c</string><string number=\"0\">a</string></resource>"
         "<resource><string number=\"1\">b</string></resource>",
         "string", {"a", "b", "c"}},
        {"first in document order",
         "<resource><string number=\"1\">first</string></resource>"
         "<resource><string number=\"1\">second</string><string number=\"0\">zero</string></resource>",
         "string", {"zero", "first"}},
        {"number forms",
         "<resource><string number=\"-0\">minus zero</string><string number=\" 1 \">blanks</string>"
         "<string number=\"2.0\">point</string><string number=\"03\">lead</string>"
         "<string number=\"+4\">plus</string><string number=\"5e0\">exponent</string>"
         "<string number=\"&#54;\">reference</string><string number=\"7.5\">half</string></resource>",
         "string", {"minus zero", "blanks", "point", "lead", "none", "exponent", "reference", "none"}},
        {"namespaces and other places",
         "<resource><string x:number=\"0\">prefixed</string><x:string number=\"1\">element prefixed</x:string>"
         "<string xmlns=\"urn:d\" number=\"2\">default namespace</string><group><string number=\"3\">nested"
         "</string></group></resource><other><string number=\"4\">other container</string></other>"
         "<resource><string number=\"5\" x:number=\"6\">plain</string></resource>",
         "string", {"none", "none", "none", "none", "none", "plain", "none"}},
        {"content that does not read",
         "<resource><string number=\"0\"/><string number=\"1\"><b>x</b></string><string number=\"2\">"
         "  trimmed  </string><string number=\"3\">42</string></resource>",
         "string", {"none", "none", "trimmed", "42"}},
        {"byte data", "<resource><image number=\"1\"><![CDATA[0aFF]]></image><image number=\"0\">"
                      "<![CDATA[7F80]]></image></resource>",
         "image", {"block 7F 80", "block 0A FF"}},
    };
    // Turns an output atom into text for comparison: A_NOTHING gives "none", and a byte block
    // becomes "block" plus its bytes in hex; the block is freed here because the caller owns it.
    auto describe = [](const t_atom &a) -> std::string {
        if (a.a_type == A_NOTHING)
            return "none";
        if (a.a_type == A_SYM)
            return a.a_w.w_sym->s_name;
        if (a.a_type != A_OBJ)
            return text_of(1, const_cast<t_atom *>(&a));
        std::string t = "block";
        char b[4];
        for (long k = 0; k < sysmem_ptrsize(a.a_w.w_obj); k++) {
            snprintf(b, sizeof b, " %02X", ((unsigned char *)a.a_w.w_obj)[k]);
            t += b;
        }
        sysmem_freeptr(a.a_w.w_obj);
        return t;
    };
    for (auto &c : cases) {
        // Each case writes its own file and parses it through filename and doread, so no case sees
        // another's document.
        spit(scratch + "/together.xml", head + c.body + "</resourcefile>\n");
        jxmlfile_filename(x, gensym("together.xml"));
        jxmlfile_doread(x);
        long n = (long)c.values.size();
        std::vector<t_atom> out((size_t)n);
        // Number i of the type lands in out[i]; numbers that no element reads as are left
        // A_NOTHING.
        ASSERT_EQ(jxmlfile_get_resources(x, gensym(c.type), n, gensym("symbol"), out.data()), 0) << c.label;
        for (long i = 0; i < n; i++) {
            EXPECT_EQ(describe(out[(size_t)i]), c.values[(size_t)i]) << c.label << ", number " << i;
            std::vector<t_atom> one;
            // The same number read through its own path, quietly (verbose 0), so that the missing
            // numbers print no warning and the console check below still holds.
            long r = get("resourcefile resource " + std::string(c.type) + " attr number " + std::to_string(i),
                         "symbol", 1, one, 0);
            EXPECT_EQ(r ? "none" : describe(one[0]), c.values[(size_t)i]) << c.label << ", path of number " << i;
        }
    }
    EXPECT_EQ(console_lines(), V{});

    // Nothing read: a type that is no XML name, and no loaded document.
    std::vector<t_atom> out(2);
    // A type with a space is refused once for the whole call, with the same line a bad path step
    // prints.
    EXPECT_EQ(jxmlfile_get_resources(x, gensym("two words"), 2, gensym("symbol"), out.data()), JXML_FAIL);
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: invalid name or value \"two words\" in xml path"});
    x->loaded = 0;
    // With the flag cleared nothing is read, and both atoms come back as A_NOTHING.
    EXPECT_EQ(jxmlfile_get_resources(x, gensym("string"), 2, gensym("symbol"), out.data()), JXML_FAIL);
    EXPECT_EQ(out[0].a_type, A_NOTHING);
    EXPECT_EQ(out[1].a_type, A_NOTHING);
}

namespace {

// The values of numbers 0.. for jxmlfile_set_resources; A_NOTHING: nothing to write for that number.
long value_of(void *arg, long i, t_atom *out)
{
    // arg is the vector of values the caller passes; the atom is copied even when it is A_NOTHING,
    // and the return value is 1 exactly for that case, telling the library to skip the number.
    const std::vector<t_atom> &values = *(const std::vector<t_atom> *)arg;
    *out = values[(size_t)i];
    return out->a_type == A_NOTHING;
}

} // namespace

// Resources set together leave the document and the console as setting each one on its own path leaves them:
// those the document holds (the first in document order over every container, numbers in any form XPath
// reads) get the new content, the missing ones go into the first container in number order, a refused value
// makes no element and the numbers after it keep theirs, and a document without its container, with another
// root, or a type that is no XML name say on every number what the path's own set says.
TEST_F(JxmlTest, ResourcesSetTogetherAreSetAsTheirPathsSetThem)
{
    const std::string head = "<?xml version=\"1.0\"?>\n";
    // A plain static array, not a host memory block, so as a value it must be refused the way
    // SetFailuresAndMissingParts shows.
    static char block_bytes[] = "not a block";
    void *block = sysmem_newptr(3);
    memcpy(block, "\x01\xAB\xFF", 3);
    t_atom nothing, bad_block, data;
    nothing.a_type = A_NOTHING;
    atom_setobj(&bad_block, block_bytes);
    atom_setobj(&data, block);
    // Index 2 has nothing to set, index 3 holds a control character XML cannot hold, and index 4
    // is the empty symbol, which empties an element.
    std::vector<t_atom> texts = {sym("zero"), sym("one & <one>"), nothing, sym("bell\x07"), sym(""), sym("five")};
    t_atom seven;
    atom_setlong(&seven, 7);
    std::vector<t_atom> bytes = {data, sym("AB"), bad_block, nothing, seven};
    struct {
        const char *label, *doc, *root, *type;
        bool binary;
    } cases[] = {
        {"a new file", "<resourcefile><resource/></resourcefile>", "resourcefile", "string", false},
        {"some there already",
         "<resourcefile><resource><string number=\"4\">old four</string><other/></resource>"
         "<resource><string number=\" 1 \">old one</string><string number=\"1\">later one</string>"
         "<string number=\"2.0\">old two<b/></string></resource></resourcefile>",
         "resourcefile", "string", false},
        {"prefixed and nested ones are not theirs",
         "<resourcefile xmlns:x=\"urn:x\"><other/><resource><string x:number=\"0\">p</string><g><string "
         "number=\"1\">nested</string></g></resource></resourcefile>",
         "resourcefile", "string", false},
        {"byte data", "<resourcefile><resource><image number=\"1\">text first<i/></image></resource>"
                      "<resource><image number=\"4\"><![CDATA[00]]></image></resource></resourcefile>",
         "resourcefile", "image", true},
        {"no container", "<resourcefile><other/></resourcefile>", "resourcefile", "string", false},
        {"another root", "<quorvane><resource/></quorvane>", "resourcefile", "string", false},
        {"a type that is no name", "<resourcefile><resource/></resourcefile>", "resourcefile", "two words", false},
    };
    for (auto &c : cases) {
        const std::vector<t_atom> &values = c.binary ? bytes : texts;
        std::string one_by_one, together;
        V said_one_by_one, said_together;
        // Way 0 sets each number through its own path, way 1 through one jxmlfile_set_resources
        // call; both start from the same freshly parsed file, and the resulting documents and
        // console lines must match.
        for (int way = 0; way < 2; way++) {
            spit(scratch + "/set.xml", head + c.doc + "\n");
            jxmlfile_filename(x, gensym("set.xml"));
            jxmlfile_doread(x);
            ASSERT_EQ(x->loaded, 1) << c.label;
            x->root = gensym(c.root);
            host_console_clear();
            if (way == 0) {
                for (long i = 0; i < (long)values.size(); i++) {
                    if (values[(size_t)i].a_type == A_NOTHING)
                        continue;
                    // Six atoms are room for root, container, type, "attr", "number" and the
                    // index; the keyword and value follow.
                    std::vector<t_atom> p(6);
                    jxmlfile_resource_path(x, gensym(c.type), i, p.data());
                    p.push_back(sym(c.binary ? "cdata" : "text"));
                    p.push_back(values[(size_t)i]);
                    set(p, 0);
                }
            } else {
                EXPECT_EQ(jxmlfile_set_resources(x, gensym(c.type), (long)values.size(), c.binary, value_of,
                                                 (void *)&values),
                          JXML_OK)
                    << c.label;
            }
            (way ? together : one_by_one) = dump(x->doc);
            (way ? said_together : said_one_by_one) = console_lines();
        }
        EXPECT_EQ(together, one_by_one) << c.label;
        EXPECT_EQ(said_together, said_one_by_one) << c.label;
        // This guards against a case that passes only because neither way did anything.
        EXPECT_TRUE(together != head + c.doc + "\n" || !said_together.empty())
            << c.label << ": the case writes something or says why";
    }
    // What the one-by-one sets did in two of the cases, written out, so that both ways can't be wrong alike.
    spit(scratch + "/set.xml", head + cases[1].doc + "\n");
    jxmlfile_filename(x, gensym("set.xml"));
    jxmlfile_doread(x);
    x->root = gensym("resourcefile");
    host_console_clear();
    jxmlfile_set_resources(x, gensym("string"), (long)texts.size(), 0, value_of, (void *)&texts);
    EXPECT_EQ(dump(x->doc),
              head + "<resourcefile><resource><string number=\"4\"/><other/><string number=\"0\">zero</string>"
                     "<string number=\"5\">five</string></resource><resource><string number=\" 1 \">one &amp; "
                     "&lt;one&gt;</string><string number=\"1\">later one</string><string number=\"2.0\">old two<b/>"
                     "</string></resource></resourcefile>\n");
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: unable to set text at xpath expression "
                                 "\"/resourcefile/resource/string[@number=3]\": not valid xml text"});
    // A count of 0 calls nothing and succeeds.
    EXPECT_EQ(jxmlfile_set_resources(x, gensym("string"), 0, 0, value_of, (void *)&texts), JXML_OK);
    x->loaded = 0;
    // Without a loaded document, even one number fails.
    EXPECT_EQ(jxmlfile_set_resources(x, gensym("string"), 1, 0, value_of, (void *)&texts), JXML_FAIL);
    sysmem_freeptr(block);
}

TEST_F(JxmlTest, ContentHoldingAnEntityReferenceIsRefused)
{
    // One entity of 50,000 characters used 20,000 times after a character would be 1 GB of text.
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE resourcefile [<!ENTITY big \"" + std::string(50000, 'x') +
                       "\">]>\n<resourcefile><resource><TEXT number=\"1\">a";
    for (int i = 0; i < 20000; i++)
        text += "&big;";
    text += "</TEXT><TEXT number=\"2\">&big;</TEXT><TEXT number=\"3\">plain</TEXT></resource></resourcefile>\n";
    // The file parses, but reading either element that holds the reference must fail, whether the
    // reference follows text or stands alone.
    std::ofstream(scratch + "/entities.xml") << text;
    ASSERT_EQ(load("entities.xml"), 1);
    ASSERT_EQ(x->loaded, 1);
    std::vector<t_atom> out;
    for (const char *number : {"1", "2"})
        EXPECT_EQ(get(std::string("resourcefile resource TEXT attr number ") + number, "symbol", 1, out), JXML_FAIL)
            << number;
    // An element with no reference in the same document still reads.
    EXPECT_EQ(get_text("resourcefile resource TEXT attr number 3"), "plain");
}

TEST_F(JxmlTest, ByteDataWithCapacityOneComesInABlockTheCallerOwns)
{
    ASSERT_EQ(load("resources.xml"), 1);
    std::vector<t_atom> out;
    // With a capacity of one, byte data comes back as one object atom rather than as ints; with a
    // capacity of two, GetReadsTextAndByteData reads the same element as "10 11".
    ASSERT_EQ(get("resourcefile resource image attr number 0", "int", 1, out), 0);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].a_type, A_OBJ);
    char *block = (char *)atom_getobj(&out[0]);
    // The block is sized to the data, 2 bytes here, and is freed below with the host's allocator.
    ASSERT_EQ(sysmem_ptrsize(block), 2);
    EXPECT_EQ(block[0], 0x0A);
    EXPECT_EQ(block[1], 0x0B);
    sysmem_freeptr(block);
}

TEST_F(JxmlTest, FailedGetsWriteNothingAndWarnOnlyWhenVerbose)
{
    const std::string R = "resourcefile resource ";
    // Each row gives the expected return and console lines: a missing node warns only when
    // verbose, empty and mixed-content elements fail quietly even when verbose, and a bad step
    // name is an error regardless of verbose.
    struct {
        std::string path;
        char verbose;
        long result;
        V console;
    } cases[] = {
        {R + "string attr number 9", 1, -1, {"warning test.xmlowner: no node at given path"}},
        {R + "string attr number 9", 0, -1, {}},
        {R + "empty attr number 1", 1, -1, {}},
        {R + "mixed attr number 1", 1, -1, {}},
        {"other resource string", 1, -1, {"warning test.xmlowner: no node at given path"}},
        {R + "string|x", 1, -1, {"error test.xmlowner: invalid name or value \"string|x\" in xml path"}},
    };
    ASSERT_EQ(load("resources.xml"), 1);
    for (auto &c : cases) {
        host_console_clear();
        std::vector<t_atom> p = parse(c.path);
        t_atom out[2];
        // The first atom and the count are preset so that the checks below show a failed get
        // touches neither.
        atom_setlong(&out[0], 77);
        short n = 2;
        EXPECT_EQ(jxmlfile_get(x, (long)p.size(), p.data(), gensym("symbol"), &n, out, c.verbose), c.result) << c.path;
        EXPECT_EQ(n, 2) << c.path;
        EXPECT_EQ(atom_getlong(&out[0]), 77) << c.path;
        EXPECT_EQ(console_lines(), c.console) << c.path;
    }
    std::vector<t_atom> p = parse(R + "string attr number 0");
    short zero = 0;
    t_atom out;
    // A capacity of zero is refused with -4 before anything is read.
    EXPECT_EQ(jxmlfile_get(x, (long)p.size(), p.data(), gensym("symbol"), &zero, &out, 1), -4);
}

TEST_F(JxmlTest, NothingWorksWhileNotLoaded)
{
    std::vector<t_atom> out;
    // n is preset so that the check below shows count leaves it alone on failure.
    long n = 5;
    EXPECT_EQ(get("resourcefile resource string", "symbol", 1, out), -1);
    EXPECT_EQ(set("resourcefile resource string text hi"), -1);
    EXPECT_EQ(count("resourcefile resource", &n), -1);
    EXPECT_EQ(n, 5);
    // Named but not yet parsed.
    jxmlfile_filename(x, gensym("resources.xml"));
    EXPECT_EQ(x->loaded, 0);
    EXPECT_EQ(get("resourcefile resource string", "symbol", 1, out), -1);
    EXPECT_EQ(set("resourcefile resource string text hi"), -1);
    EXPECT_EQ(count("resourcefile resource", &n), -1);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(JxmlTest, CountsWhatAPathSelects)
{
    ASSERT_EQ(load("resources.xml"), 1);
    struct {
        const char *path;
        long n;
    } cases[] = {
        {"resourcefile resource", 2},
        {"resourcefile resource string", 2},
        {"resourcefile resource image", 3},
        {"resourcefile resource image attr number 2", 1},
        {"resourcefile resource nothing", 0},
        {"resourcefile resource attr", 2},
    };
    for (auto &c : cases) {
        long n = -1;
        EXPECT_EQ(count(c.path, &n), 0) << c.path;
        EXPECT_EQ(n, c.n) << c.path;
    }
}

TEST_F(JxmlTest, SetCreatesEachMissingLevelOnceAndThenReplacesTheContent)
{
    // Each second set on the same path finds the element made by the first and replaces its
    // content, so the dump holds one element per path; new elements go after their existing
    // siblings.
    fresh();
    EXPECT_EQ(set("resourcefile resource TEXT attr number 5 text first"), 0);
    EXPECT_EQ(set("resourcefile resource TEXT attr number 5 text second"), 0);
    EXPECT_EQ(set("resourcefile x y z text deep"), 0);
    EXPECT_EQ(set("resourcefile x y z text deeper"), 0);
    EXPECT_EQ(set("resourcefile resource item attr name intro text hello"), 0);
    EXPECT_EQ(set("resourcefile resource item attr name intro text again"), 0);
    // The attribute is stored as "2.500000", yet the read below with "2.5" finds it, because XPath
    // compares the value as a number.
    EXPECT_EQ(set("resourcefile resource TEXT attr number 2.5 text half"), 0);
    EXPECT_EQ(set("resourcefile resource pair attr a 1 attr b two text both"), 0);
    EXPECT_EQ(set("resourcefile resource pair attr a 1 attr b two text found"), 0);
    // Several value atoms are joined with single spaces, with floats written with six decimals.
    EXPECT_EQ(set("resourcefile resource value text 1 2.5 word"), 0);
    // The keyword with no value leaves an empty element.
    EXPECT_EQ(set("resourcefile resource none text"), 0);
    EXPECT_EQ(dump(x->doc), "<?xml version=\"1.0\"?>\n"
                            "<resourcefile><resource><TEXT number=\"5\">second</TEXT>"
                            "<item name=\"intro\">again</item><TEXT number=\"2.500000\">half</TEXT>"
                            "<pair a=\"1\" b=\"two\">found</pair><value>1 2.500000 word</value><none/></resource>"
                            "<x><y><z>deeper</z></y></x></resourcefile>\n");
    EXPECT_EQ(get_text("resourcefile resource TEXT attr number 2.5"), "half");
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(JxmlTest, SetFailuresAndMissingParts)
{
    fresh();
    std::string before = dump(x->doc);
    // The keyword first: an empty path changes nothing.
    EXPECT_EQ(set("text hello"), 0);
    EXPECT_EQ(dump(x->doc), before);
    // No atoms at all (no array either): no keyword, so -2, and nothing changes.
    EXPECT_EQ(jxmlfile_set(x, 0, nullptr, 1), -2);
    EXPECT_EQ(dump(x->doc), before);
    // Another root tag: there is nothing to hang the new element on.
    EXPECT_EQ(set("other resource text v"), -1);
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: unable to create node at xpath expression \"/other\""});
    host_console_clear();
    // No keyword: -2, but the path was made.
    EXPECT_EQ(set("resourcefile made here"), -2);
    long n = 0;
    EXPECT_EQ(count("resourcefile made here", &n), 0);
    EXPECT_EQ(n, 1);
    // A refused name creates nothing.
    EXPECT_EQ(set({sym("resourcefile"), sym("bad name"), sym("text"), sym("v")}), -1);
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: invalid name or value \"bad name\" in xml path"});
    host_console_clear();
    // An object value that is no memory block of the host is not read.
    int local = 0;
    t_atom o;
    atom_setobj(&o, &local);
    // Both keywords refuse an object atom that the host did not allocate, each with its own
    // message.
    EXPECT_EQ(set({sym("resourcefile"), sym("obj"), sym("text"), o}), -1);
    EXPECT_EQ(set({sym("resourcefile"), sym("obj"), sym("cdata"), o}), -1);
    // Characters XML can't hold are refused rather than written into a file no parser reads back.
    EXPECT_EQ(set({sym("resourcefile"), sym("ctl"), sym("text"), sym("bell\x07")}), -1);
    EXPECT_EQ(set({sym("resourcefile"), sym("ctl"), sym("text"), sym("bad \xff utf8")}), -1);
    EXPECT_EQ(console_lines(),
              (V{"error test.xmlowner: unable to set text at xpath expression \"/resourcefile/obj\": a value is not text",
                 "error test.xmlowner: unable to set cdata at xpath expression \"/resourcefile/obj\": a value is not data",
                 "error test.xmlowner: unable to set text at xpath expression \"/resourcefile/ctl\": not valid xml text",
                 "error test.xmlowner: unable to set text at xpath expression \"/resourcefile/ctl\": not valid xml text"}));
    // A refused value leaves no element behind.
    for (const char *path : {"resourcefile obj", "resourcefile ctl"}) {
        n = -1;
        EXPECT_EQ(count(path, &n), 0) << path;
        EXPECT_EQ(n, 0) << path;
    }
}

TEST_F(JxmlTest, CdataHoldsUpperCaseHexAndReplacesTheFirstChild)
{
    fresh();
    t_atom f;
    atom_setfloat(&f, -1.9);
    struct {
        std::vector<t_atom> value;
        const char *stored;
    } cases[] = {
        {{sym("AB")}, "4142"},
        {parse("0"), "00"},
        {parse("255 256 -1"), "FF00FF"},
        {{f}, "FF"},
        {{sym("A"), sym("b")}, "4162"},
        {{}, ""},
    };
    for (auto &c : cases) {
        std::vector<t_atom> a = parse("resourcefile resource image cdata");
        a.insert(a.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(set(a), 0) << c.stored;
        // The fresh document's container had no children, so the image element is the first child
        // of the root's first child.
        xmlNodePtr image = xmlDocGetRootElement(x->doc)->children->children;
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->children, nullptr);
        EXPECT_EQ(image->children->type, XML_CDATA_SECTION_NODE);
        EXPECT_EQ(image->children->next, nullptr) << "one section, replaced each time";
        EXPECT_STREQ((const char *)image->children->content, c.stored);
    }
    // A text first child is replaced by the section too.
    EXPECT_EQ(set("resourcefile resource seven text 7"), 0);
    // The cdata set replaces the text child made just before; the section holds 07, read back as
    // the single int 7.
    EXPECT_EQ(set("resourcefile resource seven cdata 7"), 0);
    std::vector<t_atom> out;
    EXPECT_EQ(get("resourcefile resource seven", "int", 4, out), 0);
    EXPECT_EQ(text_of((long)out.size(), out.data()), "7");
}

TEST_F(JxmlTest, ArbitraryBytesSurviveAFileRoundTrip)
{
    fresh();
    t_ptr block = sysmem_newptr(256);
    // Every byte value from 0 to 255, so the hex coding must cover all of them.
    for (int i = 0; i < 256; i++)
        block[i] = (char)i;
    std::vector<t_atom> a = parse("resourcefile resource image attr number 3 cdata");
    t_atom o;
    atom_setobj(&o, block);
    a.push_back(o);
    ASSERT_EQ(set(a), 0);
    EXPECT_EQ(sysmem_ptrsize(block), 256) << "the caller's block is only read";
    sysmem_freeptr(block);
    // The write is deferred, and host_run_pending runs it; doread then parses the file just
    // written.
    jxmlfile_write(x, gensym("bytes.xml"));
    host_run_pending(0);
    ASSERT_TRUE(well_formed(posix("bytes.xml")));
    jxmlfile_doread(x);
    ASSERT_EQ(x->loaded, 1);
    std::vector<t_atom> out;
    ASSERT_EQ(get("resourcefile resource image attr number 3", "int", 1, out), 0);
    char *back = (char *)atom_getobj(&out[0]);
    ASSERT_EQ(sysmem_ptrsize(back), 256);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ((unsigned char)back[i], i);
    sysmem_freeptr(back);
    // Read as ints with more room than the 256 bytes, each byte comes back as a signed char: 128
    // gives -128 and 255 gives -1.
    ASSERT_EQ(get("resourcefile resource image attr number 3", "int", 300, out), 0);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(atom_getlong(&out[127]), 127);
    EXPECT_EQ(atom_getlong(&out[128]), -128);
    EXPECT_EQ(atom_getlong(&out[255]), -1);
}

TEST_F(JxmlTest, TextIsStoredLiterallyAndSurvivesAFileRoundTrip)
{
    // The texts cover XML markup characters, an entity-like string that must stay as written, the
    // "]]>" sequence, characters outside ASCII including one beyond the BMP, a tab and a newline.
    const char *texts[] = {"Tom & Jerry", "a < b > c", "&amp; stays &amp;", "]]> and \"quotes\" 'too'",
                           "café, Grüße, 日本語, 𝄞", "tab\there", "line\nbreak"};
    fresh();
    long i = 0;
    for (const char *t : texts) {
        std::vector<t_atom> a = parse("resourcefile resource string attr number " + std::to_string(i++) + " text");
        a.push_back(sym(t));
        ASSERT_EQ(set(a), 0) << t;
    }
    jxmlfile_write(x, gensym("texts.xml"));
    host_run_pending(0);
    ASSERT_TRUE(well_formed(posix("texts.xml")));
    // The file holds the escaped form, while the reads below must give back the original text.
    EXPECT_NE(slurp(posix("texts.xml")).find("Tom &amp; Jerry"), std::string::npos);
    jxmlfile_doread(x);
    ASSERT_EQ(x->loaded, 1);
    i = 0;
    for (const char *t : texts) {
        std::vector<t_atom> out;
        ASSERT_EQ(get("resourcefile resource string attr number " + std::to_string(i++), "symbol", 1, out), 0);
        EXPECT_STREQ(atom_getsym(&out[0])->s_name, t);
    }
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(JxmlTest, AttributeValuesFromPathsAreStoredLiterally)
{
    fresh();
    std::vector<t_atom> a = {sym("resourcefile"), sym("resource"), sym("item"), sym("attr"), sym("name"),
                             sym("x/y & <z>"), sym("text"), sym("v")};
    // The second set must find the element that the first one made, even though the value holds a
    // slash and markup characters.
    ASSERT_EQ(set(a), 0);
    ASSERT_EQ(set(a), 0);
    long n = 0;
    // The first six atoms are the path without the keyword and value.
    EXPECT_EQ(jxmlfile_count(x, 6, a.data(), &n, 1), 0);
    EXPECT_EQ(n, 1) << "a slash inside a value does not split the step";
    EXPECT_NE(dump(x->doc).find("<item name=\"x/y &amp; &lt;z&gt;\">v</item>"), std::string::npos);
}

TEST_F(JxmlTest, NewDocumentFileHoldsTheDeclarationRootAndContainer)
{
    struct {
        const char *root, *container, *text;
    } cases[] = {
        {"resourcefile", "resource", "<?xml version=\"1.0\"?>\n<resourcefile><resource/></resourcefile>\n"},
        {"quorvane", "menu", "<?xml version=\"1.0\"?>\n<quorvane><menu/></quorvane>\n"},
    };
    for (auto &c : cases) {
        x->root = gensym(c.root);
        // The container that newdoc writes comes from the first entry of xmlpath.
        x->xmlpath[0] = gensym(c.container);
        x->loaded = 0;
        jxmlfile_newdoc(x, gensym("new.xml"));
        EXPECT_EQ(slurp(posix("new.xml")), c.text);
        EXPECT_TRUE(well_formed(posix("new.xml")));
        EXPECT_EQ(x->loaded, 0) << "a new document leaves the flag alone";
        // newdoc points readpath at the full path of the file it wrote.
        EXPECT_STREQ(x->readpath->s_name, posix("new.xml").c_str());
    }
    x->root = gensym("two words");
    // A root that is not an XML name is refused with an error and no file is written.
    jxmlfile_newdoc(x, gensym("refused.xml"));
    EXPECT_FALSE(fs::exists(posix("refused.xml")));
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: invalid xml name \"two words\""});
}

TEST_F(JxmlTest, LoadedFlagFollowsNamingParsingAndWriting)
{
    // A second small file, so that naming a different file can be traced.
    spit(scratch + "/other.xml", "<?xml version=\"1.0\"?>\n<resourcefile><resource/></resourcefile>\n");
    struct {
        const char *step;
        int loaded;
    } steps[] = {
        {"filename resources.xml", 0}, {"doread", 1},          {"filename resources.xml", 1},
        {"filename other.xml", 0},     {"filename resources.xml", 0}, {"read resources.xml", 1},
        {"drain", 1},                  {"write copy.xml", 1},  {"drain", 1},
        {"newdoc new.xml", 1},         {"filename broken.xml", 0}, {"doread", 0},
        {"filename broken.xml", 0},    {"newdoc new2.xml", 0}, {"filename new2.xml", 1},
    };
    for (auto &s : steps) {
        std::istringstream words(s.step);
        std::string verb, arg;
        words >> verb >> arg;
        if (verb == "filename")
            jxmlfile_filename(x, gensym(arg.c_str()));
        else if (verb == "doread")
            jxmlfile_doread(x);
        else if (verb == "read")
            jxmlfile_read(x, gensym(arg.c_str()));
        else if (verb == "write")
            jxmlfile_write(x, gensym(arg.c_str()));
        else if (verb == "newdoc")
            jxmlfile_newdoc(x, gensym(arg.c_str()));
        else
            host_run_pending(0);
        EXPECT_EQ(x->loaded, s.loaded) << s.step;
    }
    // the refusal alone: no second line with libxml2's own words
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: unable to parse file " + posix("broken.xml")});
}

TEST_F(JxmlTest, LoadParsesOnceAndRefusesFilesThatAreNotXml)
{
    ASSERT_EQ(load("resources.xml"), 1);
    // The change is made in memory only, so a second parse would lose it.
    ASSERT_EQ(set("resourcefile resource string attr number 0 text changed"), 0);
    EXPECT_EQ(load("resources.xml"), 1);
    EXPECT_EQ(get_text("resourcefile resource string attr number 0"), "changed") << "not parsed again";

    // Parameter entities naming each other ten times a level, which libxml2 alone reads for ever, and an
    // internal subset gathered into one parameter entity, read as usual.
    const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE resourcefile [\n";
    const std::string root = "]>\n<resourcefile><resource/></resourcefile>\n";
    spit(scratch + "/parameters4.xml", head + parameter_laughs("<!-- x -->", 4) + root);
    spit(scratch + "/parameters7.xml", head + parameter_laughs("<!-- x -->", 7) + root);
    // The entity holds declarations and is referenced in the internal subset, which must still
    // parse.
    spit(scratch + "/gathered.xml",
         head + "<!ENTITY % decls \"<!ELEMENT resourcefile ANY><!ELEMENT resource ANY>\">\n%decls;\n" + root);
    const std::string too_much = ": its entities expand to too much text";
    struct {
        const char *file;
        long result;
        int loaded;
        V console;
    } cases[] = {
        {"blankfirst.xml", 0, 1, {}},
        {"bom.xml", 0, 1, {}},
        {"notxml.txt", 0, 1, {}},
        {"broken.xml", 1, 0, {"error test.xmlowner: unable to parse file " + posix("broken.xml")}},
        {"parameters4.xml", 1, 0, {"error test.xmlowner: unable to parse file " + posix("parameters4.xml") + too_much}},
        {"parameters7.xml", 1, 0, {"error test.xmlowner: unable to parse file " + posix("parameters7.xml") + too_much}},
        {"gathered.xml", 1, 1, {}},
        {"resources.xml", 1, 1, {}},
    };
    for (auto &c : cases) {
        host_console_clear();
        EXPECT_EQ(load(c.file), c.result) << c.file;
        EXPECT_EQ(x->loaded, c.loaded) << c.file;
        EXPECT_EQ(console_lines(), c.console) << c.file;
    }
    host_console_clear();
    // A path of 0 with a name that is not there prints the host's open error and returns 0.
    EXPECT_EQ(jxmlfile_load(x, "missing.xml", 0), 0);
    EXPECT_EQ(console_lines(), V{"post test.xmlowner: err -43 opening missing.xml"});
}

TEST_F(JxmlTest, ReadOfAMissingNameStillParsesThePreviousFile)
{
    jxmlfile_read(x, gensym("resources.xml"));
    host_run_pending(0);
    ASSERT_EQ(x->loaded, 1);
    // The change is in memory only, so reading the file again must bring back "Hello".
    ASSERT_EQ(set("resourcefile resource string attr number 0 text changed"), 0);
    // The missing name is reported at once, yet the run below still parses the file read before,
    // dropping the change.
    jxmlfile_read(x, gensym("nosuch.xml"));
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: can't find nosuch.xml"});
    host_run_pending(0);
    EXPECT_EQ(get_text("resourcefile resource string attr number 0"), "Hello") << "parsed again from the file";
    std::string longname(MAX_PATH_CHARS + 10, 'n');
    host_console_clear();
    // A name longer than the host's path limit is reported the same way as a missing file.
    jxmlfile_filename(x, gensym(longname.c_str()));
    EXPECT_EQ(console_lines(), V{"error test.xmlowner: can't find " + longname});
}

TEST_F(JxmlTest, FailedWritesAreReportedAndKeepTheReadPath)
{
    ASSERT_EQ(load("resources.xml"), 1);
    t_symbol *before = x->readpath;
    // The folder does not exist, so the write fails; the error names the full path, and readpath
    // keeps the file read before.
    jxmlfile_write(x, gensym((scratch + "/no/such/folder/out.xml").c_str()));
    host_run_pending(0);
    EXPECT_EQ(x->readpath, before);
    EXPECT_EQ(console_lines(),
              V{"error test.xmlowner: unable to write file " + fs::canonical(scratch).string() + "/no/such/folder/out.xml"});
    host_console_clear();
    // Both calls come before the pending work runs, so only one write runs, making one error line.
    jxmlfile_writeagain(x);
    jxmlfile_writeagain(x);
    host_run_pending(0);
    EXPECT_EQ(console_lines().size(), 1u) << "scheduling twice before it runs gives one run";
}

TEST_F(JxmlTest, ParsedDocumentsKeepTheirEncodingWhenWritten)
{
    ASSERT_EQ(load("latin1.xml"), 1);
    jxmlfile_write(x, gensym("latin1-copy.xml"));
    host_run_pending(0);
    // The declaration keeps ISO-8859-1 and é stays a single byte, not UTF-8.
    EXPECT_EQ(slurp(posix("latin1-copy.xml")), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>caf\xe9</a>\n");
}

// The older library keeps libxml2's document as parsed: the declaration and its internal subset are written
// back, and so is the entity reference (it refuses to read content holding one).
TEST_F(JxmlTest, ParsedDocumentsKeepTheirDocumentTypeDeclarationWhenWritten)
{
    std::ofstream(scratch + "/declared.xml") << "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n  <!ELEMENT a (#PCDATA)>\n"
                                                "  <!ENTITY who \"world\">\n]>\n<a>hello &who;</a>\n";
    ASSERT_EQ(load("declared.xml"), 1);
    jxmlfile_write(x, gensym("declared-copy.xml"));
    host_run_pending(0);
    EXPECT_EQ(slurp(posix("declared-copy.xml")), "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ELEMENT a (#PCDATA)>\n"
                                                 "<!ENTITY who \"world\">\n]>\n<a>hello &who;</a>\n");
}

TEST_F(JxmlTest, EditorShowsTheDocumentAndTakesItsSaveBack)
{
    ASSERT_EQ(load("resources.xml"), 1);
    // The first open makes the editor, and the record keeps it in x->editor.
    jxmlfile_open(x);
    void *ed = jed_find(owner);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(x->editor, ed);
    jxmlfile_open(x);
    EXPECT_EQ(jed_find(owner), ed) << "a second open only shows the editor";
    short path = -1;
    EXPECT_STREQ(jed_filename(ed, &path), "resources.xml");
    EXPECT_EQ(object_attr_getsym(ed, gensym("title")), gensym("resources.xml"));
    // The editor is told the text is UTF-8, and it shows the document pretty-printed with
    // two-space indents.
    EXPECT_EQ(jed_encoding(ed), gensym("utf-8"));
    std::string shown = jed_text(ed);
    EXPECT_NE(shown.find("\n  <resource>\n    <string number=\"0\">Hello</string>"), std::string::npos) << shown;

    std::string edited = "<?xml version=\"1.0\"?>\n<resourcefile><resource><string number=\"0\">Edited &amp; saved"
                         "</string></resource></resourcefile>\n";
    jed_user_edit(ed, edited.c_str());
    // The save goes through owner_edsave: the record parses the edited text, makes it its document
    // and writes it to the file, so the editor marks itself unmodified.
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    EXPECT_EQ(jed_modified(ed), 0);
    // The read shows quotes only because the symbol holds spaces; the entity is read as "&".
    EXPECT_EQ(get_text("resourcefile resource string attr number 0"), "\"Edited & saved\"");
    EXPECT_EQ(slurp(posix("resources.xml")), "<?xml version=\"1.0\"?>\n<resourcefile><resource><string "
                                             "number=\"0\">Edited &amp; saved</string></resource></resourcefile>\n");
    EXPECT_TRUE(well_formed(posix("resources.xml")));
    EXPECT_EQ(console_lines(), V{});

    // Closing frees the editor and clears the record's pointer, so the next open makes a new
    // editor showing the saved document.
    jed_user_close(ed);
    EXPECT_EQ(x->editor, nullptr);
    EXPECT_FALSE(object_isvalid(ed));
    jxmlfile_open(x);
    void *again = jed_find(owner);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(std::string(jed_text(again)).find("Edited &amp; saved"), std::string::npos);
}

TEST_F(JxmlTest, MalformedEditLeavesDocumentAndFileAndSaysSo)
{
    ASSERT_EQ(load("resources.xml"), 1);
    std::string file_before = slurp(posix("resources.xml"));
    jxmlfile_open(x);
    void *ed = jed_find(owner);
    ASSERT_NE(ed, nullptr);
    struct {
        std::string text;
        V console;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<resourcefile><resource></resourcefile>\n",
         {"error test.xmlowner: unable to parse file resources.xml"}},
        // Parameter entities that multiply, which libxml2 alone reads for ever.
        {"<!DOCTYPE resourcefile [\n" + parameter_laughs("<!-- x -->", 4) + "]>\n<resourcefile/>\n",
         {"error test.xmlowner: unable to parse file resources.xml: its entities expand to too much text"}},
    };
    for (auto &c : cases) {
        host_console_clear();
        jed_user_edit(ed, c.text.c_str());
        EXPECT_EQ(jed_user_save(ed), JED_NOT_SAVED);
        EXPECT_EQ(jed_modified(ed), 1) << "the editor keeps the text as not saved";
        EXPECT_EQ(console_lines(), c.console);
        EXPECT_EQ(x->loaded, 1);
        EXPECT_EQ(get_text("resourcefile resource string attr number 0"), "Hello");
        EXPECT_EQ(slurp(posix("resources.xml")), file_before);
    }
}

TEST_F(JxmlTest, EditorSaveThatCannotBeWrittenIsNotASuccess)
{
    ASSERT_EQ(load("resources.xml"), 1);
    jxmlfile_open(x);
    void *ed = jed_find(owner);
    ASSERT_NE(ed, nullptr);
    // The editor's file lies in a folder that is gone by the time the user saves.
    std::string sub = scratch + "/sub";
    fs::create_directories(sub);
    short subpath = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((sub + "/gone.xml").c_str(), &subpath, name), 0);
    // The editor is pointed at a file in a folder that is removed before the save, so the write
    // fails after the parse succeeds.
    object_method(ed, gensym("filename"), "gone.xml", subpath);
    fs::remove_all(sub);
    jed_user_edit(ed, "<?xml version=\"1.0\"?>\n<resourcefile/>\n");
    EXPECT_EQ(jed_user_save(ed), JED_NOT_SAVED);
    EXPECT_EQ(jed_modified(ed), 1);
    ASSERT_EQ(console_lines().size(), 1u);
    // Only the start of the message is checked; the rest is the path.
    EXPECT_EQ(console_lines()[0].rfind("error test.xmlowner: unable to write file", 0), 0u) << console_lines()[0];
}

TEST_F(JxmlTest, FreeingTheRecordFreesItsEditorWithoutCallingBack)
{
    ASSERT_EQ(load("resources.xml"), 1);
    jxmlfile_open(x);
    void *ed = jed_find(owner);
    ASSERT_NE(ed, nullptr);
    // The editor must be freed with its owner; the owner is then replaced so that TearDown frees a
    // live object.
    object_free(owner);
    EXPECT_FALSE(object_isvalid(ed));
    owner = (t_owner *)object_new_typed(gensym("nobox"), gensym("test.xmlowner"), 0, nullptr);
    x = owner->xml;
}

TEST_F(JxmlTest, ReadsOnAnotherThreadNeverSeeADocumentBeingReplaced)
{
    // Another thread reads and edits while the main thread parses the file again and again; each parse frees
    // the document the other thread may be walking, unless both keep to the critical region.
    ASSERT_EQ(load("resources.xml"), 1);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // The reader loop runs at most 400 times and stops early once the main thread sets stop; every
    // get must return "Hello", and every set must succeed.
    std::thread reader([&] {
        std::vector<t_atom> path = parse("resourcefile resource string attr number 0");
        // Each parse drops the element this set makes, so later sets have to create it again on
        // the new document.
        std::vector<t_atom> edit = parse("resourcefile resource scratch text busy");
        for (int i = 0; i < 400 && !stop; i++) {
            t_atom out;
            short n = 1;
            if (jxmlfile_get(x, (long)path.size(), path.data(), gensym("symbol"), &n, &out, 0) ||
                atom_getsym(&out) != gensym("Hello"))
                failures++;
            if (jxmlfile_set(x, (long)edit.size(), edit.data(), 0))
                failures++;
        }
    });
    // Every doread parses the file again and replaces the document while the reader is running.
    for (int i = 0; i < 200; i++)
        jxmlfile_doread(x);
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
}
