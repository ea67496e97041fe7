// The host's XML tree: documents built, written, checked with xmllint and read back; lookups by name; the
// attribute forms; what the tree refuses to hold; failed reads; character data ranges; the console print.
#include "testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvo/xmltree.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const std::string fixtures = std::string(KVO_SOURCE_DIR) + "/tests/host/xmltree";

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool well_formed(const std::string &path)
{
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

t_atom sym_atom(const std::string &s)
{
    t_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}

std::vector<t_xmltree_node *> nodes(t_xmltree_node *n, const char *name)
{
    t_linklist *l = xmltree_element_getelementsbytagname(n, gensym(name));
    std::vector<t_xmltree_node *> v;
    for (long i = 0; i < linklist_getsize(l); i++)
        v.push_back((t_xmltree_node *)linklist_getindex(l, i));
    object_free(l);
    return v;
}

std::string data(t_xmltree_node *n)
{
    char *d = xmltree_charnode_substringdata(n, 0, -1);
    std::string s = d ? d : "<none>";
    sysmem_freeptr(d);
    return s;
}

// The data of the node's character children of a kind, in order.
V texts(t_xmltree_node *n, const char *kind)
{
    V v;
    for (t_xmltree_node *c : nodes(n, kind))
        v.push_back(data(c));
    return v;
}

std::string attr(t_xmltree_node *el, const char *name)
{
    t_symbol *s = nullptr;
    return xmltree_element_getattribute_sym(el, gensym(name), &s) ? "<missing>" : s->s_name;
}

V numbers(const std::vector<t_xmltree_node *> &v)
{
    V out;
    for (t_xmltree_node *n : v)
        out.push_back(attr(n, "number"));
    return out;
}

t_xmltree_node *element(t_xmltree_document *doc, t_xmltree_node *parent, const char *name)
{
    t_xmltree_node *e = xmltree_document_createelement(doc, gensym(name));
    EXPECT_NE(e, nullptr) << name;
    EXPECT_EQ(xmltree_node_appendchild(parent, e), 0) << name;
    return e;
}

class XmltreeTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/xmltree/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        for (const auto &f : fs::directory_iterator(fixtures))
            fs::copy_file(f.path(), scratch + "/" + f.path().filename().string());
        doc = xmltree_document_new();
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        xmltree_document_free(doc);
        HostTest::TearDown();
    }
    t_max_err read(t_xmltree_document *d, const std::string &name)
    {
        t_atom a = sym_atom(scratch + "/" + name);
        return xmltree_document_read(d, &a);
    }
    t_max_err write(t_xmltree_document *d, const std::string &name)
    {
        t_atom a = sym_atom(scratch + "/" + name);
        return xmltree_document_write(d, &a);
    }
    // Writes the text to a file of that name and reads it into the document that holds tree.xml: it answers
    // `err`, and a file refused leaves tree.xml's document. Answers whether the file was read.
    bool read_over_tree(const std::string &name, const std::string &text, t_max_err err)
    {
        std::ofstream(scratch + "/" + name) << text;
        EXPECT_EQ(read(doc, "tree.xml"), 0);
        t_max_err got = read(doc, name);
        EXPECT_EQ(got, err) << name;
        if (got) {
            EXPECT_EQ(numbers(nodes(doc, "TEXT")), (V{"1", "3", "9", "2"})) << "the document stays, " << name;
        }
        return !got && !err;
    }
    std::string scratch;
    t_xmltree_document *doc = nullptr;
};

TEST_F(XmltreeTest, ABuiltDocumentIsWrittenIndentedAndReadsBack)
{
    xmltree_document_createheader(doc, gensym("utf-8"));
    t_xmltree_node *root = element(doc, doc, "resourcefile");
    t_xmltree_node *res = element(doc, root, "resource");
    t_xmltree_node *text = element(doc, res, "TEXT");
    xmltree_element_setattribute_long(text, gensym("number"), 3);
    xmltree_element_setattribute_float(text, gensym("scale"), 0.1f);
    ASSERT_EQ(xmltree_node_appendchild(text, xmltree_document_createtextnode(doc, "a & b < c")), 0);
    t_xmltree_node *pict = element(doc, res, "PICT");
    t_atom n;
    atom_setlong(&n, -7);
    xmltree_element_setattribute(pict, gensym("number"), &n);
    ASSERT_EQ(xmltree_node_appendchild(pict, xmltree_document_createcdatasection(doc, "0A0B")), 0);

    ASSERT_EQ(write(doc, "built.xml"), 0);
    EXPECT_TRUE(well_formed(scratch + "/built.xml"));
    EXPECT_EQ(slurp(scratch + "/built.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                             "<resourcefile>\n"
                                             "  <resource>\n"
                                             "    <TEXT number=\"3\" scale=\"0.1\">a &amp; b &lt; c</TEXT>\n"
                                             "    <PICT number=\"-7\"><![CDATA[0A0B]]></PICT>\n"
                                             "  </resource>\n"
                                             "</resourcefile>\n");

    t_xmltree_document *back = xmltree_document_new();
    ASSERT_EQ(read(back, "built.xml"), 0);
    EXPECT_EQ(texts(nodes(back, "TEXT")[0], "text"), (V{"a & b < c"}));
    EXPECT_EQ(texts(nodes(back, "PICT")[0], "cdata"), (V{"0A0B"}));
    EXPECT_EQ(attr(nodes(back, "PICT")[0], "number"), "-7");
    xmltree_document_free(back);
}

TEST_F(XmltreeTest, ADocumentWithoutHeaderIsWrittenWithoutDeclaration)
{
    element(doc, doc, "a");
    ASSERT_EQ(write(doc, "plain.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/plain.xml"), "<a/>\n");
}

TEST_F(XmltreeTest, LookupByNameGivesDescendantsInDocumentOrderAndCharacterChildren)
{
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    EXPECT_EQ(numbers(nodes(doc, "TEXT")), (V{"1", "3", "9", "2"}));
    t_xmltree_node *first = nodes(doc, "resource")[0];
    EXPECT_EQ(numbers(nodes(first, "TEXT")), (V{"1", "3", "9"}));
    EXPECT_EQ(nodes(doc, "resource").size(), 2u);
    EXPECT_TRUE(nodes(doc, "nosuch").empty());

    t_xmltree_node *three = nodes(doc, "TEXT")[1];
    EXPECT_EQ(texts(three, "text"), (V{"three ", " end"}));
    EXPECT_TRUE(texts(three, "cdata").empty());
    t_xmltree_node *pict = nodes(doc, "PICT")[0];
    EXPECT_EQ(texts(pict, "cdata"), (V{"0A0B0C"}));
    EXPECT_TRUE(texts(pict, "text").empty());
    // Character children are the node's own: the root has none, though its elements hold text.
    EXPECT_TRUE(texts(nodes(doc, "resourcefile")[0], "text").empty());
    EXPECT_EQ(xmltree_node_getname(three), gensym("TEXT"));
    EXPECT_EQ(xmltree_node_getname(nodes(three, "text")[0]), gensym("text"));
    EXPECT_EQ(xmltree_node_getparent(three), first);
    EXPECT_EQ(xmltree_node_getparent(doc), nullptr);

    // A visit meets the nodes the list holds, in its order, and stops where the visitor answers nonzero.
    struct Visit {
        std::vector<t_xmltree_node *> seen;
        size_t stop;
    };
    auto visitor = [](t_xmltree_node *n, void *data) {
        Visit *v = (Visit *)data;
        v->seen.push_back(n);
        return v->seen.size() == v->stop ? 1L : 0L;
    };
    for (const char *name : {"TEXT", "resource", "text", "cdata", "nosuch"})
        for (t_xmltree_node *from : {doc, first, three, pict}) {
            Visit all{{}, 0};
            EXPECT_EQ(xmltree_element_visitbytagname(from, gensym(name), visitor, &all), nullptr) << name;
            EXPECT_EQ(all.seen, nodes(from, name)) << name;
        }
    Visit two{{}, 2};
    EXPECT_EQ(xmltree_element_visitbytagname(doc, gensym("TEXT"), visitor, &two), three);
    EXPECT_EQ(two.seen.size(), 2u);
    EXPECT_EQ(xmltree_element_visitbytagname(nullptr, gensym("TEXT"), visitor, &two), nullptr);
    EXPECT_EQ(xmltree_element_visitbytagname(doc, gensym("TEXT"), nullptr, &two), nullptr);
    EXPECT_STREQ(xmltree_element_getattribute_text(three, gensym("number")), "3");
    EXPECT_EQ(xmltree_element_getattribute_text(three, gensym("missing")), nullptr);
    EXPECT_EQ(xmltree_element_getattribute_text(doc, gensym("number")), nullptr);

    // An element named "text" is not what the name "text" finds.
    t_xmltree_document *d = xmltree_document_new();
    t_xmltree_node *a = element(d, d, "a");
    element(d, a, "text");
    EXPECT_TRUE(nodes(a, "text").empty());
    xmltree_document_free(d);
}

TEST_F(XmltreeTest, ARoundTripKeepsCommentsAndInstructionsAndIndentsOnlyWhereNoTextIs)
{
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    ASSERT_EQ(write(doc, "again.xml"), 0);
    EXPECT_TRUE(well_formed(scratch + "/again.xml"));
    EXPECT_EQ(slurp(scratch + "/again.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<!-- a comment that stays -->\n"
                                             "<resourcefile>\n"
                                             "  <resource>\n"
                                             "    <TEXT number=\"1\">one</TEXT>\n"
                                             "    <TEXT number=\"3\" scale=\"0.1\">three <b>bold</b> end</TEXT>\n"
                                             "    <PICT number=\"1\"><![CDATA[0A0B0C]]></PICT>\n"
                                             "    <group>\n"
                                             "      <TEXT number=\"9\">deep</TEXT>\n"
                                             "    </group>\n"
                                             "  </resource>\n"
                                             "  <resource>\n"
                                             "    <TEXT number=\"2\">second container</TEXT>\n"
                                             "  </resource>\n"
                                             "  <?kvo keep this?>\n"
                                             "</resourcefile>\n");
}

// A document type declaration is written back where it stood, its internal subset with it, while entity
// references stay replaced by their text; nothing it names is fetched. libxml2 writes each declaration on a
// line of its own, a comment in the subset with no line end after it. Writing what was read back again gives
// the same text. Reading a file without one leaves none.
TEST_F(XmltreeTest, TheDocumentTypeDeclarationIsWrittenBackAsRead)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct {
        const char *what, *file, *written;
    } cases[] = {
        {"an internal subset",
         "<?xml version=\"1.0\"?>\n<!--first-->\n<!DOCTYPE a [\n  <!ELEMENT a (b)*>\n"
         "  <!ATTLIST b n CDATA #REQUIRED>\n  <!ENTITY who \"world\">\n  <!ENTITY far SYSTEM \"secret.txt\">\n"
         "  <!--inside-->\n]>\n<a><b n=\"&who;\">hello &who;</b></a>\n",
         "<!--first-->\n<!DOCTYPE a [\n<!ELEMENT a (b)*>\n<!ATTLIST b n CDATA #REQUIRED>\n<!ENTITY who \"world\">\n"
         "<!ENTITY far SYSTEM \"secret.txt\">\n<!--inside-->]>\n"
         "<a>\n  <b n=\"world\">hello world</b>\n</a>\n"},
        {"an external subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a/>\n"},
        {"a public identifier", "<!DOCTYPE a PUBLIC \"-//kvo//A//EN\" \"a.dtd\"><a/>",
         "<!DOCTYPE a PUBLIC \"-//kvo//A//EN\" \"a.dtd\">\n<a/>\n"},
        {"a name alone", "<!DOCTYPE a><a/>", "<!DOCTYPE a>\n<a/>\n"},
    };
    for (auto &c : cases) {
        std::ofstream(scratch + "/case.xml") << c.file;
        ASSERT_EQ(read(doc, "case.xml"), 0) << c.what;
        ASSERT_EQ(write(doc, "back.xml"), 0) << c.what;
        EXPECT_EQ(slurp(scratch + "/back.xml"), decl + c.written) << c.what;
        ASSERT_EQ(read(doc, "back.xml"), 0) << c.what;
        ASSERT_EQ(write(doc, "again.xml"), 0) << c.what;
        EXPECT_EQ(slurp(scratch + "/again.xml"), decl + c.written) << c.what << ", read and written again";
    }
    ASSERT_EQ(read(doc, "entities.xml"), 0);
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    ASSERT_EQ(write(doc, "back.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/back.xml").find("DOCTYPE"), std::string::npos);
}

TEST_F(XmltreeTest, AttributesReadAsTheirTypeAndFloatsAreWrittenShort)
{
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    t_xmltree_node *three = nodes(doc, "TEXT")[1];
    t_atom_long l = 0;
    float f = 0;
    EXPECT_EQ(attr(three, "number"), "3");
    ASSERT_EQ(xmltree_element_getattribute_long(three, gensym("number"), &l), 0);
    EXPECT_EQ(l, 3);
    ASSERT_EQ(xmltree_element_getattribute_float(three, gensym("scale"), &f), 0);
    EXPECT_EQ(f, 0.1f);
    ASSERT_EQ(xmltree_element_getattribute_long(three, gensym("scale"), &l), 0);
    EXPECT_EQ(l, 0);
    EXPECT_NE(xmltree_element_getattribute_long(three, gensym("missing"), &l), 0);
    EXPECT_NE(xmltree_element_getattribute_float(three, gensym("missing"), &f), 0);

    struct {
        float value;
        const char *text;
    } cases[] = {{0.1f, "0.1"}, {2.5f, "2.5"}, {100.0f, "100"}, {-3.0f, "-3"}, {1e-7f, "1e-07"},
                 {1e20f, "1e+20"}, {16777216.0f, "16777216"}, {1.0f / 3.0f, "0.33333334"}};
    for (auto &c : cases) {
        ASSERT_EQ(xmltree_element_setattribute_float(three, gensym("v"), c.value), 0);
        EXPECT_EQ(attr(three, "v"), c.text) << c.value;
    }
    // Setting again replaces; removing twice is no error.
    ASSERT_EQ(xmltree_element_setattribute_sym(three, gensym("number"), gensym("x")), 0);
    EXPECT_EQ(attr(three, "number"), "x");
    EXPECT_EQ(xmltree_element_removeattribute(three, gensym("number")), 0);
    EXPECT_EQ(xmltree_element_removeattribute(three, gensym("number")), 0);
    EXPECT_EQ(attr(three, "number"), "<missing>");
}

TEST_F(XmltreeTest, OtherEncodingsAreReadAsUtf8AndNoEntityIsFetched)
{
    ASSERT_EQ(read(doc, "latin1.xml"), 0);
    EXPECT_EQ(texts(nodes(doc, "a")[0], "text"), (V{"caf\xc3\xa9"}));

    ASSERT_EQ(read(doc, "entities.xml"), 0);
    // The text around an entity reads as one text; the external entity brings nothing in.
    EXPECT_EQ(texts(nodes(doc, "greeting")[0], "text"), (V{"hello world!"}));
    EXPECT_EQ(texts(nodes(doc, "leak")[0], "text"), (V{"[]"}));
    ASSERT_EQ(write(doc, "entities-out.xml"), 0);
    EXPECT_TRUE(well_formed(scratch + "/entities-out.xml"));
    EXPECT_EQ(slurp(scratch + "/entities-out.xml").find("SECRET"), std::string::npos);
}

// A file of entity declarations and a body using them.
std::string entity_file(const std::string &declarations, const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n" + declarations + "]>\n<a>" + body + "</a>\n";
}

std::string repeated(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

TEST_F(XmltreeTest, EntityReferencesBringInBoundedText)
{
    const std::string big = "<!ENTITY big \"" + std::string(50000, 'x') + "\">\n";
    const std::string empty = "<!ENTITY e0 \"\">\n<!ENTITY e1 \"" + repeated("&e0;", 1000) + "\">\n";
    std::string nested = "<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i <= 9; i++)
        nested += "<!ENTITY e" + std::to_string(i) + " \"" + repeated("&e" + std::to_string(i - 1) + ";", 10) + "\">\n";
    const std::string declaration = "<!ENTITY x 'y'>", long_comment = "<!--" + std::string(2000, 'c') + "-->";
    struct {
        const char *name;
        std::string text;
        t_max_err err;
        long chars; // of the text read
    } cases[] = {
        // 40 uses of 50,000 characters: 2 MB, within what any file may bring in.
        {"forty.xml", entity_file(big, repeated("&big;", 40)), MAX_ERR_NONE, 40 * 50000L},
        // 20,000 uses would be 1 GB of text from a file of about 150 KB.
        {"many.xml", entity_file(big, repeated("&big;", 20000)), MAX_ERR_OUT_OF_MEM, 0},
        {"attributes.xml", entity_file(big, repeated("<b v=\"&big;&big;\"/>", 10000)), MAX_ERR_OUT_OF_MEM, 0},
        // Ten million references to nothing would cost time, if not memory.
        {"empty.xml", entity_file(empty, repeated("&e1;", 10000)), MAX_ERR_OUT_OF_MEM, 0},
        // The parser itself refuses entities nested to a billion references.
        {"laughs.xml", entity_file(nested, "&e9;"), MAX_ERR_GENERIC, 0},
        // About 500 bytes whose internal subset is read as 10,000 declarations; 800 read as 10,000,000.
        {"parameters4.xml", entity_file(parameter_laughs(declaration, 4), "x"), MAX_ERR_OUT_OF_MEM, 0},
        {"parameters7.xml", entity_file(parameter_laughs(declaration, 7), "x"), MAX_ERR_OUT_OF_MEM, 0},
        // 10,000 comments of 2 KB, 20 MB of declarations from a file of 2.5 KB.
        {"long-parameters.xml", entity_file(parameter_laughs(long_comment, 4), "x"), MAX_ERR_OUT_OF_MEM, 0},
    };
    for (auto &c : cases) {
        if (read_over_tree(c.name, c.text, c.err)) {
            EXPECT_EQ(xmltree_charnode_getlength(nodes(nodes(doc, "a")[0], "text")[0]), c.chars) << c.name;
        }
    }
}

// Entities bring in elements, comments and instructions within the same budget as text, each node costing its
// own size; elements an entity brings in nest no deeper than a file may (the parser's limit: 257 levels).
TEST_F(XmltreeTest, EntityReferencesBringInBoundedElements)
{
    // 1,000 elements and 1,000 comments: each use brings in about 260 KB of nodes.
    const std::string pairs = "<!ENTITY p \"" + repeated("<x a='1'/><!--c-->", 1000) + "\">\n";
    // Entities of elements used ten times at each level: the parser itself refuses them long before a billion.
    std::string laughs = "<!ENTITY e0 \"<x/><x/>\">\n";
    for (int i = 1; i <= 9; i++)
        laughs += "<!ENTITY e" + std::to_string(i) + " \"" + repeated("&e" + std::to_string(i - 1) + ";", 10) + "\">\n";
    // Entities of elements only, and of comments only: 1,000 to each.
    const std::string only_elements = "<!ENTITY o \"" + repeated("<x/>", 1000) + "\">\n";
    const std::string only_comments = "<!ENTITY m \"" + repeated("<!---->", 1000) + "\">\n";
    // An entity holding an element, a reference to a short text and a comment.
    const std::string line = "<!ENTITY t \"short\">\n<!ENTITY e \"<x>x</x>&t;<!--c-->\">\n";
    // d(i) nests sixteen elements around d(i-1): d16 nests 256, so that inside the document's element they reach
    // the 257 levels of the deepest file the parser reads.
    std::string deep = "<!ENTITY d0 \"x\">\n";
    for (int i = 1; i <= 16; i++)
        deep += "<!ENTITY d" + std::to_string(i) + " \"" + repeated("<y>", 16) + "&d" + std::to_string(i - 1) + ";" +
                repeated("</y>", 16) + "\">\n";
    // An element whose attribute holds 50,000 characters.
    const std::string valued = "<!ENTITY v \"<x v='" + std::string(50000, 'v') + "'/>\">\n";
    struct {
        const char *name;
        std::string text;
        t_max_err err;
        long elements; // named x or y
    } cases[] = {
        {"thousands.xml", entity_file(pairs, repeated("&p;", 10)), MAX_ERR_NONE, 10000},
        // 100 uses would be 26 MB of nodes from a file of 20 KB.
        {"many.xml", entity_file(pairs, repeated("&p;", 100)), MAX_ERR_OUT_OF_MEM, 0},
        // 40 uses: 40,000 nodes from a file of 4 KB, or of 7 KB.
        {"elements.xml", entity_file(only_elements, repeated("&o;", 40)), MAX_ERR_OUT_OF_MEM, 0},
        {"comments.xml", entity_file(only_comments, repeated("&m;", 40)), MAX_ERR_OUT_OF_MEM, 0},
        // 30,000 lines, 0.33 MB: 0.87 MB once expanded, four nodes an entity brings in for each of the file's own.
        {"long.xml", entity_file(line, repeated("<l>&e;</l>\n", 30000)), MAX_ERR_NONE, 30000},
        {"laughs.xml", entity_file(laughs, "&e9;"), MAX_ERR_GENERIC, 0},
        {"deep.xml", entity_file(deep, "&d16;"), MAX_ERR_NONE, 256},
        {"deeper.xml", entity_file(deep, "<y>&d16;</y>"), MAX_ERR_GENERIC, 0},
        // 40 uses bring in 2 MB of values; 1,000 would bring in 50 MB from a file of 53 KB, in only 1,000 nodes.
        {"values.xml", entity_file(valued, repeated("&v;", 40)), MAX_ERR_NONE, 40},
        {"many-values.xml", entity_file(valued, repeated("&v;", 1000)), MAX_ERR_OUT_OF_MEM, 0},
    };
    for (auto &c : cases) {
        if (read_over_tree(c.name, c.text, c.err)) {
            EXPECT_EQ((long)(nodes(doc, "x").size() + nodes(doc, "y").size()), c.elements) << c.name;
        }
    }
}

// What lookups find in content an entity brought in: the nodes it stands for, as if written in the file;
// text around a reference the read can't replace reads as one text without it, as libxml2's
// xmlNodeGetContent reads the same tree, and so does an attribute value. The namespace declared through an
// entity has its value.
TEST_F(XmltreeTest, LookupsFindWhatEntitiesStandFor)
{
    std::ofstream(scratch + "/kept.xml")
        << "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY u \"urn:u\"><!ENTITY f \"<i n='&u;'>x</i> &amp; <b a='v'/>\">]>"
           "<r xmlns:p=\"&u;\"><p>a &copy; b &mdash;</p><q>&f;!</q><s>&copy;</s></r>";
    ASSERT_EQ(read(doc, "kept.xml"), 0);
    t_xmltree_node *r = nodes(doc, "r")[0];
    EXPECT_EQ(attr(r, "xmlns:p"), "urn:u");
    EXPECT_EQ(texts(nodes(doc, "p")[0], "text"), (V{"a  b "}));
    EXPECT_EQ(texts(nodes(doc, "s")[0], "text"), (V{""}));
    t_xmltree_node *q = nodes(doc, "q")[0];
    EXPECT_EQ(texts(q, "text"), (V{" & ", "!"}));
    ASSERT_EQ(nodes(q, "i").size(), 1u);
    EXPECT_EQ(attr(nodes(q, "i")[0], "n"), "urn:u");
    EXPECT_EQ(texts(nodes(q, "i")[0], "text"), (V{"x"}));
    ASSERT_EQ(nodes(q, "b").size(), 1u);
    EXPECT_EQ(attr(nodes(q, "b")[0], "a"), "v");

    // Written, the references stand where they stood and the entity's nodes in its place.
    ASSERT_EQ(write(doc, "kept-out.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/kept-out.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE r SYSTEM \"r.dtd\" [\n<!ENTITY u \"urn:u\">\n"
              "<!ENTITY f \"<i n='&u;'>x</i> &amp; <b a='v'/>\">\n]>\n"
              "<r xmlns:p=\"urn:u\">\n  <p>a &copy; b &mdash;</p>\n  <q><i n=\"urn:u\">x</i> &amp; <b a=\"v\"/>!</q>\n"
              "  <s>&copy;</s>\n</r>\n");
    // A text that replaces the content holds no reference.
    t_xmltree_node *p = nodes(doc, "p")[0];
    ASSERT_EQ(xmltree_node_removeallchildren(p), 0);
    ASSERT_EQ(xmltree_node_appendchild(p, xmltree_document_createtextnode(doc, "&copy;")), 0);
    ASSERT_EQ(write(doc, "kept-out.xml"), 0);
    EXPECT_NE(slurp(scratch + "/kept-out.xml").find("<p>&amp;copy;</p>"), std::string::npos);

    // So does a value: written with its references until it is set anew, or removed and set again.
    std::ofstream(scratch + "/values.xml")
        << "<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1&copy;2\" b=\"&copy;\" c=\"&mdash;3&amp;\"/>";
    ASSERT_EQ(read(doc, "values.xml"), 0);
    r = nodes(doc, "r")[0];
    EXPECT_EQ(attr(r, "a"), "12");
    EXPECT_EQ(attr(r, "b"), "");
    EXPECT_EQ(attr(r, "c"), "3&");
    ASSERT_EQ(write(doc, "values-out.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/values-out.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<!DOCTYPE r SYSTEM \"r.dtd\">\n"
                                                  "<r a=\"1&copy;2\" b=\"&copy;\" c=\"&mdash;3&amp;\"/>\n");
    ASSERT_EQ(xmltree_element_setattribute_sym(r, gensym("a"), gensym("&copy;")), 0);
    ASSERT_EQ(xmltree_element_removeattribute(r, gensym("b")), 0);
    ASSERT_EQ(xmltree_element_setattribute_sym(r, gensym("b"), gensym("new")), 0);
    ASSERT_EQ(write(doc, "values-out.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/values-out.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<!DOCTYPE r SYSTEM \"r.dtd\">\n"
                                                  "<r a=\"&amp;copy;\" c=\"&mdash;3&amp;\" b=\"new\"/>\n");
}

// What a file read holds, seen in the text written back: which blank text stays, how references, CDATA,
// comments, instructions and namespace declarations come in, with and without a document type declaration.
TEST_F(XmltreeTest, AFileReadsAsWrittenWithBlankTextBetweenElementsDropped)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct {
        const char *what, *file, *written;
    } cases[] = {
        {"blanks between elements", "<a> <b/>\n\t<c/> </a>", "<a>\n  <b/>\n  <c/>\n</a>\n"},
        {"blanks alone in an element", "<a><b>  </b></a>", "<a>\n  <b>  </b>\n</a>\n"},
        {"blanks after text", "<a>x<b/> <c/> </a>", "<a>x<b/> <c/> </a>\n"},
        {"blanks before a closing tag after text", "<a><b/>x </a>", "<a><b/>x </a>\n"},
        {"a space written as a reference", "<a><b/>&#32;<c/></a>", "<a><b/> <c/></a>\n"},
        {"blanks kept by xml:space", "<a xml:space=\"preserve\"> <b> <c/> </b> </a>",
         "<a xml:space=\"preserve\"> <b> <c/> </b> </a>\n"},
        {"xml:space back to default", "<a xml:space=\"preserve\"><b xml:space=\"default\"> <c/> </b></a>",
         "<a xml:space=\"preserve\"><b xml:space=\"default\">\n    <c/>\n  </b></a>\n"},
        // Inside xml:space="preserve" nothing is laid out: a line end or an indent would be data.
        {"xml:space on the document's element", "<r xml:space=\"preserve\"><a> <i/> </a><b><c/><d/></b></r>",
         "<r xml:space=\"preserve\"><a> <i/> </a><b><c/><d/></b></r>\n"},
        {"xml:space on the document's element, read with a declaration",
         "<!DOCTYPE r><r xml:space=\"preserve\"><a> <i/> </a><b><c/><d/></b></r>",
         "<!DOCTYPE r>\n<r xml:space=\"preserve\"><a> <i/> </a><b><c/><d/></b></r>\n"},
        {"xml:space on an element of mixed content",
         "<r><p xml:space=\"preserve\"><a>x <b>y</b> z</a><c><d/><e>w</e></c></p><q><f/></q></r>",
         "<r>\n  <p xml:space=\"preserve\"><a>x <b>y</b> z</a><c><d/><e>w</e></c></p>\n  <q>\n    <f/>\n  </q>\n</r>\n"},
        {"blanks after CDATA", "<a><![CDATA[x]]> <b/></a>", "<a><![CDATA[x]]><b/></a>\n"},
        {"references", "<a v=\"1 &amp; 2 &lt; 3 &#38; &#x41;\">&lt;&amp;&#65;&gt;</a>",
         "<a v=\"1 &amp; 2 &lt; 3 &amp; A\">&lt;&amp;A&gt;</a>\n"},
        {"comments and instructions", "<!--c-->\n<a> <?p d?> <!--i--> </a>\n<?q?>",
         "<!--c-->\n<a>\n  <?p d?>\n  <!--i-->\n</a>\n<?q ?>\n"},
        {"namespaces", "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:v=\"1\" w=\"2\"> <q:b xml:lang=\"en\"/> </p:a>",
         "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:v=\"1\" w=\"2\">\n  <q:b xml:lang=\"en\"/>\n</p:a>\n"},
        {"line ends", "<a>x\r\ny\rz</a>", "<a>x\ny\nz</a>\n"},
        // A declaration of an element's content decides about its blanks; attribute defaults are not added.
        // The declaration stays, one declaration a line as libxml2 writes them.
        {"declared element content", "<!DOCTYPE a [<!ELEMENT a (b)*><!ATTLIST b d CDATA \"x\">]><a>x <b/> </a>",
         "<!DOCTYPE a [\n<!ELEMENT a (b)*>\n<!ATTLIST b d CDATA \"x\">\n]>\n<a>x <b/></a>\n"},
        {"declared mixed content", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*>]><a> <b/> </a>",
         "<!DOCTYPE a [\n<!ELEMENT a (#PCDATA | b)*>\n]>\n<a> <b/> </a>\n"},
        // A reference an external DTD may resolve stays in the attribute value it stands in.
        {"references to undeclared entities in attributes",
         "<!DOCTYPE r SYSTEM \"x.dtd\"><r t=\"x &copy; y\"><a t=\"x &copy; y\">z</a>"
         "<b xmlns:q=\"urn:&copy;\" q:c=\"&lt;&copy;&copy;\"/></r>",
         "<!DOCTYPE r SYSTEM \"x.dtd\">\n<r t=\"x &copy; y\">\n  <a t=\"x &copy; y\">z</a>\n"
         "  <b xmlns:q=\"urn:&copy;\" q:c=\"&lt;&copy;&copy;\"/>\n</r>\n"},
        // An entity's elements and attributes keep their names as written, so where the reference stands they
        // are in that place's namespaces.
        {"an entity's elements in the namespaces of the reference",
         "<!DOCTYPE r [<!ENTITY f \"<i>x</i><p:j p:a='1' b='2'/>\">]>"
         "<r xmlns=\"http://example.org/u\" xmlns:p=\"urn:p\"><t>&f;</t></r>",
         "<!DOCTYPE r [\n<!ENTITY f \"<i>x</i><p:j p:a='1' b='2'/>\">\n]>\n"
         "<r xmlns=\"http://example.org/u\" xmlns:p=\"urn:p\">\n  <t>\n    <i>x</i>\n    <p:j p:a=\"1\" b=\"2\"/>\n"
         "  </t>\n</r>\n"},
    };
    for (auto &c : cases) {
        std::ofstream(scratch + "/case.xml") << c.file;
        ASSERT_EQ(read(doc, "case.xml"), 0) << c.what;
        ASSERT_EQ(write(doc, "back.xml"), 0) << c.what;
        EXPECT_EQ(slurp(scratch + "/back.xml"), decl + c.written) << c.what;
    }

    // Character data joins the data of its kind just before it.
    std::ofstream(scratch + "/cdata.xml") << "<a><![CDATA[x]]><![CDATA[y]]>t<![CDATA[z]]>&#65;u</a>";
    ASSERT_EQ(read(doc, "cdata.xml"), 0);
    t_xmltree_node *a = nodes(doc, "a")[0];
    EXPECT_EQ(texts(a, "cdata"), (V{"xy", "z"}));
    EXPECT_EQ(texts(a, "text"), (V{"t", "Au"}));

    // The encoding the file declares stays in the header where it names UTF-8; text in UTF-16 reads as UTF-8.
    std::ofstream(scratch + "/lower.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>";
    ASSERT_EQ(read(doc, "lower.xml"), 0);
    ASSERT_EQ(write(doc, "back.xml"), 0);
    EXPECT_EQ(slurp(scratch + "/back.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>\n");
    std::ofstream(scratch + "/utf16.xml", std::ios::binary)
        << std::string("\xff\xfe<\0a\0>\0\xe9\0<\0/\0a\0>\0", 18);
    ASSERT_EQ(read(doc, "utf16.xml"), 0);
    EXPECT_EQ(texts(nodes(doc, "a")[0], "text"), (V{"\xc3\xa9"}));
}

TEST_F(XmltreeTest, FilesThatAreNoWellFormedXmlOrNestTooDeepAreRefused)
{
    const std::string deep = repeated("<a>", 257) + repeated("</a>", 257);
    const std::string deeper = repeated("<a>", 258) + repeated("</a>", 258);
    struct {
        const char *name;
        std::string text;
        t_max_err err;
    } cases[] = {
        {"empty.xml", "", MAX_ERR_GENERIC},
        {"unclosed.xml", "<a><b></a>", MAX_ERR_GENERIC},
        {"two.xml", "<a/><b/>", MAX_ERR_GENERIC},
        {"undeclared.xml", "<a>&nope;</a>", MAX_ERR_GENERIC},
        {"attribute.xml", "<a v=\"1\" v=\"2\"/>", MAX_ERR_GENERIC},
        {"text.xml", "text", MAX_ERR_GENERIC},
        // The parser's limit of nesting (256 below the root) keeps the tree's walks off the stack's end.
        {"deep.xml", deep, MAX_ERR_NONE},
        {"deeper.xml", deeper, MAX_ERR_GENERIC},
    };
    for (auto &c : cases) {
        std::ofstream(scratch + "/" + c.name) << c.text;
        ASSERT_EQ(read(doc, "tree.xml"), 0);
        EXPECT_EQ(read(doc, c.name), c.err) << c.name;
        if (c.err)
            EXPECT_EQ(numbers(nodes(doc, "TEXT")), (V{"1", "3", "9", "2"})) << "the document stays, " << c.name;
        else
            EXPECT_EQ(nodes(doc, "a").size(), 257u) << c.name;
    }
}

TEST_F(XmltreeTest, AFailedReadLeavesTheDocumentAsItWas)
{
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    EXPECT_NE(read(doc, "broken.xml"), 0);
    EXPECT_NE(read(doc, "missing.xml"), 0);
    t_atom number;
    atom_setlong(&number, 3);
    EXPECT_NE(xmltree_document_read(doc, &number), 0);
    EXPECT_NE(xmltree_document_read(doc, nullptr), 0);
    EXPECT_EQ(numbers(nodes(doc, "TEXT")), (V{"1", "3", "9", "2"}));
    // Nothing is written where the file can't be made.
    EXPECT_NE(write(doc, "nofolder/out.xml"), 0);
}

TEST_F(XmltreeTest, WhatXmlCannotHoldIsRefused)
{
    for (const char *name : {"", "1abc", "a b", "<x>", "a\"b"})
        EXPECT_EQ(xmltree_document_createelement(doc, gensym(name)), nullptr) << name;
    for (const char *text : {"bell\x07", "cut \xC3", "\xFF", "not a character \xEF\xBF\xBE"})
        EXPECT_EQ(xmltree_document_createtextnode(doc, text), nullptr) << text;
    EXPECT_EQ(xmltree_document_createcdatasection(doc, "a]]>b"), nullptr);
    EXPECT_EQ(xmltree_document_createcdatasection(doc, "\x01"), nullptr);
    EXPECT_EQ(xmltree_document_createelement(doc, nullptr), nullptr);

    t_xmltree_node *root = element(doc, doc, "root");
    t_xmltree_node *child = element(doc, root, "child");
    EXPECT_EQ(xmltree_element_setattribute_sym(child, gensym("a b"), gensym("v")), MAX_ERR_GENERIC);
    EXPECT_EQ(xmltree_element_setattribute_sym(child, gensym("ok"), gensym("bell\x07")), MAX_ERR_GENERIC);
    EXPECT_EQ(attr(child, "ok"), "<missing>");

    t_xmltree_document *other = xmltree_document_new();
    t_xmltree_node *foreign = xmltree_document_createelement(other, gensym("foreign"));
    t_xmltree_node *second = xmltree_document_createelement(doc, gensym("second"));
    t_xmltree_node *text = xmltree_document_createtextnode(doc, "tab\tand caf\xc3\xa9 are fine");
    ASSERT_NE(text, nullptr);
    struct {
        const char *what;
        t_xmltree_node *parent, *child;
    } refused[] = {
        {"a second element in the document", doc, second},
        {"text in the document", doc, text},
        {"a node of another document", root, foreign},
        {"a node already in the tree", root, child},
        {"an element into its own child", child, root},
        {"a document", root, doc},
    };
    for (auto &r : refused)
        EXPECT_NE(xmltree_node_appendchild(r.parent, r.child), 0) << r.what;
    ASSERT_EQ(xmltree_node_appendchild(child, text), 0);
    EXPECT_NE(xmltree_node_appendchild(text, second), 0) << "a child of character data";

    EXPECT_NE(xmltree_node_free(child), 0) << "a node in a tree is the tree's";
    EXPECT_NE(xmltree_node_free(doc), 0);
    EXPECT_EQ(xmltree_node_free(second), 0);
    EXPECT_EQ(xmltree_node_free(foreign), 0);
    xmltree_document_free(other);
    ASSERT_EQ(write(doc, "refusals.xml"), 0);
    EXPECT_TRUE(well_formed(scratch + "/refusals.xml"));
}

TEST_F(XmltreeTest, RemovingTakesWholeSubtrees)
{
    ASSERT_EQ(read(doc, "tree.xml"), 0);
    t_xmltree_node *root = nodes(doc, "resourcefile")[0];
    t_xmltree_node *first = nodes(doc, "resource")[0];
    EXPECT_NE(xmltree_node_removechild(first, root), 0) << "not its child";
    EXPECT_NE(xmltree_node_removechild(root, nodes(doc, "group")[0]), 0) << "a grandchild";
    ASSERT_EQ(xmltree_node_removechild(root, first), 0);
    EXPECT_EQ(numbers(nodes(doc, "TEXT")), (V{"2"}));
    EXPECT_TRUE(nodes(doc, "PICT").empty());
    ASSERT_EQ(xmltree_node_removeallchildren(root), 0);
    EXPECT_TRUE(nodes(doc, "resource").empty());
    EXPECT_EQ(nodes(doc, "resourcefile").size(), 1u);
}

TEST_F(XmltreeTest, CharacterDataRangesStayOnWholeCharacters)
{
    // a, é (2 bytes), € (3 bytes), b: seven bytes.
    t_xmltree_node *t = xmltree_document_createtextnode(doc, "a\xc3\xa9\xe2\x82\xac" "b");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(xmltree_charnode_getlength(t), 7);
    struct {
        long offset, count;
        const char *want;
    } cases[] = {
        {0, -1, "a\xc3\xa9\xe2\x82\xac" "b"}, {0, 2, "a"}, {1, 2, "\xc3\xa9"}, {2, 3, ""}, {1, 5, "\xc3\xa9\xe2\x82\xac"},
        {5, 100, "b"}, {7, 1, ""}, {40, 2, ""}, {-3, 1, "a"},
    };
    for (auto &c : cases) {
        char *s = xmltree_charnode_substringdata(t, c.offset, c.count);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), c.want) << c.offset << " " << c.count;
        EXPECT_EQ(sysmem_ptrsize(s), (long)strlen(c.want) + 1);
        sysmem_freeptr(s);
    }
    t_xmltree_node *e = xmltree_document_createelement(doc, gensym("e"));
    EXPECT_EQ(xmltree_charnode_substringdata(e, 0, -1), nullptr);
    EXPECT_EQ(xmltree_charnode_getlength(e), -1);
    xmltree_node_free(e);
    xmltree_node_free(t);
}

TEST_F(XmltreeTest, PrintPostsEachLine)
{
    xmltree_document_createheader(doc, gensym("utf-8"));
    t_xmltree_node *a = element(doc, doc, "a");
    t_xmltree_node *b = element(doc, a, "b");
    xmltree_node_appendchild(b, xmltree_document_createtextnode(doc, "x"));
    host_console_clear();
    xmltree_document_print(doc);
    EXPECT_EQ(console_lines(),
              (V{"post: <?xml version=\"1.0\" encoding=\"utf-8\"?>", "post: <a>", "post:   <b>x</b>", "post: </a>"}));
}

} // namespace
