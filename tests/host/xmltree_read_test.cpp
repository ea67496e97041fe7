// The host's two XML readers held against each other: the one built on libxml2's parser events (which leans
// on libxml2 internals to drop blank text as libxml2's tree does) and the one through libxml2's tree must
// make the same nodes, or refuse alike, for every XML file of the project and for a generated set of
// documents. A libxml2 that drops blank text, names encodings or nests otherwise fails here.
#include "testsupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../host/src/xmltree/xmlcheck.h"
#include "../../host/src/xmltree/xmlread.h"
#include "kvo/xmltree.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How one way read a text: its answer and the outline of what it made.
struct Outcome {
    t_max_err err;
    std::string outline;
    bool operator==(const Outcome &o) const { return err == o.err && outline == o.outline; }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    return out << "answer " << o.err << "\n" << o.outline;
}

class XmltreeReadTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        doc = xmltree_document_new();
    }
    void TearDown() override
    {
        xmltree_document_free(doc);
        HostTest::TearDown();
    }
    // Reads the text through the events; `doctype` tells that the reader handed it on to the tree.
    Outcome events(const std::string &text, bool &doctype)
    {
        xmltree::Read r;
        doctype = false;
        t_max_err err = xmltree::read_events(text.data(), (int)text.size(), doc, r, doctype);
        Outcome o{err, xmltree::outline(r)};
        xmltree::free_nodes(r);
        return o;
    }
    Outcome tree(const std::string &text)
    {
        xmltree::Read r;
        t_max_err err = xmltree::read_tree(text.data(), (int)text.size(), "file.xml", doc, r);
        Outcome o{err, xmltree::outline(r)};
        xmltree::free_nodes(r);
        return o;
    }
    t_xmltree_document *doc = nullptr;
};

// ---------- the project's files ----------

TEST_F(XmltreeReadTest, EveryXmlFileOfTheProjectReadsAlikeBothWays)
{
    std::vector<fs::path> files;
    for (const char *dir : {"tests", "examples", "resources"}) {
        fs::path root = fs::path(KVO_SOURCE_DIR) / dir;
        if (!fs::exists(root))
            continue;
        for (const auto &f : fs::recursive_directory_iterator(root))
            if (f.is_regular_file() && f.path().extension() == ".xml")
                files.push_back(f.path());
    }
    ASSERT_GE(files.size(), 20u) << "the project's XML files are found";
    int straight = 0;
    for (const fs::path &f : files) {
        std::string text = slurp(f);
        bool doctype = false;
        Outcome e = events(text, doctype);
        if (doctype) {
            // Only the tree can read a declaration; the event reader made nothing of it.
            EXPECT_EQ(e, (Outcome{MAX_ERR_NONE, "no encoding\n"})) << f;
            EXPECT_EQ(tree(text).err, MAX_ERR_NONE) << f;
            continue;
        }
        EXPECT_EQ(e, tree(text)) << f;
        straight += !e.err;
    }
    EXPECT_GE(straight, 15) << "most files are read straight from the events";
}

// ---------- a generated set ----------

// A small deterministic generator (xorshift): the same documents on every run and every machine.
struct Dice {
    uint64_t state;
    unsigned roll(unsigned n)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (unsigned)(state % n);
    }
    bool chance(unsigned in) { return roll(in) == 0; }
    template <size_t N>
    const char *pick(const char *const (&from)[N])
    {
        return from[roll(N)];
    }
};

const char *const BLANKS[] = {" ", "  ", "\n", "\n  ", "\t", "\r\n", " \n\t "};
const char *const WORDS[] = {"x",     "a b",   " x ",    "\xc3\xa9", "&amp;", "&lt;",   "&gt;",  "&quot;",
                             "&apos;", "&#32;", "&#x20;", "&#10;",    "&#65;", "&#xe9;", "&#9;",  "]",
                             "x\r\ny", "&#13;", "> ",     "&#38;"};
const char *const CDATA[] = {"", " ", "x", "\n\t", "<&>", "]]", "a]]b", " x \xc3\xa9 "};
const char *const NAMES[] = {"a", "b", "c", "item", "n-1", "x.y", "_z"};
const char *const VALUES[] = {"",       "v",     " spaced  out ", "\t\n",   "&amp;&lt;&gt;", "&#38;&#60;",
                              "&#x41;", "&#9;x", "\xc3\xa9",      "'q'",    "a&#10;b",       "&quot;"};

// What one generated document may use, chosen per document.
struct Shape {
    bool namespaces; // the root declares a default namespace and the prefix "p"
};

void element(Dice &d, const Shape &shape, int depth, std::string &out);

// Blank text, as often as not, between any two pieces of content.
void maybe_blank(Dice &d, std::string &out)
{
    if (d.chance(2))
        out += d.pick(BLANKS);
}

void attributes(Dice &d, const Shape &shape, std::string &out)
{
    std::vector<std::string> used;
    for (unsigned n = d.roll(4); n > 0; n--) {
        std::string name;
        switch (d.roll(8)) {
        case 0:
            name = "xml:space";
            break;
        case 1:
            name = "xml:lang";
            break;
        case 2:
            name = shape.namespaces ? "p:" + std::string(d.pick(NAMES)) : d.pick(NAMES);
            break;
        default:
            name = d.pick(NAMES);
        }
        if (std::find(used.begin(), used.end(), name) != used.end())
            continue;
        used.push_back(name);
        std::string value = name == "xml:space" ? (d.chance(2) ? "preserve" : "default") : d.pick(VALUES);
        const char *quote = value.find('\'') == std::string::npos && d.chance(3) ? "'" : "\"";
        out += " " + name + "=" + quote + value + quote;
        if (d.chance(4))
            out += d.pick(BLANKS);
    }
}

void content(Dice &d, const Shape &shape, int depth, std::string &out)
{
    for (unsigned n = d.roll(depth > 4 ? 2 : 5); n > 0; n--) {
        maybe_blank(d, out);
        switch (d.roll(9)) {
        case 0:
        case 1:
        case 2:
            element(d, shape, depth + 1, out);
            break;
        case 3:
        case 4:
            out += d.pick(WORDS);
            break;
        case 5:
            out += std::string("<![CDATA[") + d.pick(CDATA) + "]]>";
            break;
        case 6:
            out += std::string("<!--") + (d.chance(2) ? " c " : "") + "-->";
            break;
        case 7:
            out += d.chance(2) ? "<?pi data ?>" : "<?pi?>";
            break;
        default:
            out += d.pick(BLANKS);
        }
    }
    maybe_blank(d, out);
}

void element(Dice &d, const Shape &shape, int depth, std::string &out)
{
    std::string name = d.pick(NAMES);
    if (shape.namespaces && d.chance(3))
        name = "p:" + name;
    out += "<" + name;
    if (depth == 0 && shape.namespaces)
        out += " xmlns=\"urn:d\" xmlns:p=\"urn:p\"";
    else if (d.chance(10))
        out += " xmlns:q=\"urn:q\"";
    attributes(d, shape, out);
    if (d.chance(4)) {
        out += "/>";
        return;
    }
    out += ">";
    content(d, shape, depth, out);
    out += "</" + name + ">";
}

// Text around the root element: blanks, comments and instructions.
void misc(Dice &d, std::string &out)
{
    for (unsigned n = d.roll(3); n > 0; n--) {
        maybe_blank(d, out);
        out += d.chance(2) ? "<!--m-->" : "<?m x?>";
    }
    maybe_blank(d, out);
}

// The UTF-8 text (ASCII and U+00E9 only) in Latin-1 or UTF-16LE with a byte order mark.
std::string latin1(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); i++)
        if (utf8.compare(i, 2, "\xc3\xa9") == 0) {
            out += '\xe9';
            i++;
        } else {
            out += utf8[i];
        }
    return out;
}

std::string utf16le(const std::string &utf8)
{
    std::string out = "\xff\xfe";
    for (char c : latin1(utf8)) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string generated(Dice &d)
{
    Shape shape{d.chance(3)};
    std::string body;
    misc(d, body);
    element(d, shape, 0, body);
    misc(d, body);
    switch (d.roll(7)) {
    case 0:
        return body;
    case 1:
        return "<?xml version=\"1.0\"?>" + body;
    case 2:
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
    case 3:
        return "<?xml version='1.0' encoding='utf-8' standalone='yes'?>" + body;
    case 4:
        return latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body);
    case 5:
        return utf16le(body);
    default:
        return utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body);
    }
}

// A document broken as files get broken: cut short, or with a reference to no entity, a tag not closed, a
// character XML does not allow.
std::string broken(Dice &d, std::string text)
{
    size_t at = text.empty() ? 0 : d.roll((unsigned)text.size());
    switch (d.roll(4)) {
    case 0:
        return text.substr(0, at);
    case 1:
        return text.insert(at, "&nope;");
    case 2:
        return text.insert(at, "<open>");
    default:
        return text.insert(at, "\x01");
    }
}

TEST_F(XmltreeReadTest, GeneratedDocumentsReadAlikeBothWays)
{
    Dice d{0x9e3779b97f4a7c15ull};
    int read = 0, refused = 0;
    const int DOCUMENTS = 3000;
    for (int i = 0; i < DOCUMENTS; i++) {
        std::string text = generated(d);
        if (d.chance(5))
            text = broken(d, text);
        bool doctype = false;
        Outcome e = events(text, doctype);
        ASSERT_FALSE(doctype) << text;
        Outcome t = tree(text);
        ASSERT_EQ(e, t) << "document " << i << ":\n" << text;
        (e.err ? refused : read)++;
    }
    // The set is no trivial one: most documents read, and some are refused by both.
    EXPECT_GT(read, DOCUMENTS / 2);
    EXPECT_GT(refused, DOCUMENTS / 20);
}

// Nesting at the parser's limit and past it: both ways stop at the same depth.
TEST_F(XmltreeReadTest, BothWaysRefuseTheSameNesting)
{
    for (int levels : {256, 257, 258, 300}) {
        std::string text;
        for (int i = 0; i < levels; i++)
            text += i % 2 ? "<a> " : "<b>x";
        for (int i = levels - 1; i >= 0; i--)
            text += i % 2 ? "</a>" : "</b>";
        bool doctype = false;
        Outcome e = events(text, doctype);
        EXPECT_EQ(e, tree(text)) << levels << " levels";
        EXPECT_EQ(e.err, levels <= 257 ? MAX_ERR_NONE : MAX_ERR_GENERIC) << levels << " levels";
    }
}

// An XML declaration gone wrong turns the parser's callbacks off; an entity declared after it still makes a
// document inside the parser, which the read must free (the sanitizer build sees a leak otherwise).
TEST_F(XmltreeReadTest, AnEntityDeclaredAfterAnErrorLeavesNothingBehind)
{
    const char bytes[] =
        "<?xml vers=ion\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE resourcefile [\n"
        "  <!ELEMENT resourcefile (resource)*>\n"
        "  <!ELEMENT resource (TEXT)*>\n"
        "  <!ELEMENT TEXT (#PCDATA)>\n"
        "  <!ATTLIST TEXT number CDATA #REQUIRED>\n"
        "  <!ENTITY who \"world\000\000\000\000\000\000\000\000esourc  </resource>\n"
        "</resourcefile>\n";
    const std::string text(bytes, sizeof bytes - 1);
    bool doctype = false;
    Outcome e = events(text, doctype);
    EXPECT_NE(e.err, MAX_ERR_NONE);
    EXPECT_EQ(e, tree(text));
}

// ---------- entities written back ----------

// Documents with entities, read each way the reader takes them and written by the host, held against
// libxml2's own round trip of the same bytes (which keeps every reference as it was read): both texts, read
// again by libxml2 with every entity substituted, make the same nodes. A reference the read can't replace
// stays one; the rest is written as the nodes the entity stands for. A document libxml2 does not read (an
// entity no declaration names while no external DTD may declare it), the host refuses too. Where libxml2
// reads its own round trip without the namespaces an entity's elements have where it is used, the nodes
// are those a namespace reader (expat) makes of the document.
TEST_F(XmltreeReadTest, EntitiesAreWrittenBackWithNothingLostOrChanged)
{
    struct {
        const char *what, *text;
        bool read;                     // by libxml2, and so by the host
        const char *outline = nullptr; // expat's nodes, where libxml2 loses namespaces
    } cases[] = {
        {"a namespace declared through an entity",
         "<!DOCTYPE r [<!ENTITY u \"http://example.org/u\">]>"
         "<r xmlns=\"&u;\" xmlns:p=\"&u;\" a=\"&u;\"><p:x/></r>",
         true},
        {"entities only an external DTD declares",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><p>a &copy; b &mdash; c&nbsp;</p><p>&mdash;</p></html>", true},
        {"an entity holding elements", "<!DOCTYPE r [<!ENTITY f \"<i>x</i> &amp; <b a='v'/>\">]><r>&f;</r>", true},
        {"entities in attributes",
         "<!DOCTYPE r [<!ENTITY e \"v&#38;#60;w\"><!ENTITY n \"&e;!\"><!ENTITY s \"1&#10;2&#9;3&#38;#10;4&#38;#x9;\">]>"
         "<r a=\"&e;\" b=\"x&n;y\" c=\"&amp;&#38;&#x41;\" d=\"&s;&#10;\"/>", true},
        {"references in namespace declarations",
         "<r xmlns:p=\"urn:a&amp;b&#38;c\" xmlns=\"urn:&#x41;&quot;\"><p:x/><y xmlns:q=\"&apos;\"/></r>", true},
        {"nested entities",
         "<!DOCTYPE r [<!ENTITY a \"A\"><!ENTITY b \"[&a;<i>&a;</i>]\"><!ENTITY c \"&b;-&b;\">]>"
         "<r>x&c;y<s>&c;</s></r>",
         true},
        {"an entity holding elements with attributes and references of their own",
         "<!DOCTYPE r [<!ENTITY v \"value\"><!ENTITY u \"urn:u\">"
         "<!ENTITY f \"<p:i xmlns:p='&u;' a='&v;' b='1&amp;2' c='x&#38;#10;y'>"
         "&v;<!--c--><?pi d?><![CDATA[<&#38;#38;>]]></p:i>tail\">]>"
         "<r>&f;&f;<j>&f;</j></r>", true},
        {"an undeclared entity without an external DTD", "<!DOCTYPE r [<!ENTITY a \"A\">]><r>&a;&copy;</r>", false},
        {"an undeclared entity with an external DTD, in text and in an attribute",
         "<!DOCTYPE r SYSTEM \"r.dtd\"><r><s a=\"1&copy;2\"/>&copy;<t>&copy;&copy;x&copy;</t></r>", true},
        {"declarations gathered in a parameter entity",
         "<!DOCTYPE r [<!ENTITY % decls \"<!ENTITY a 'A'><!ENTITY b '<i>B</i>'>\"> %decls;]><r>&a;&b;</r>",
         true},
        {"an undeclared entity after a parameter entity",
         "<!DOCTYPE r [<!ENTITY % ext SYSTEM \"ext.dtd\"> %ext;]><r>&copy;</r>", false},
        {"an undeclared entity inside a declared one",
         "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY a \"x &copy; <i>y</i>\">]><r>&a;&a;</r>", false},
        {"an external entity", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"secret.txt\">]><r>[&ext;]<s>&ext;</s></r>", true},
        {"an external entity inside a declared one",
         "<!DOCTYPE r [<!ENTITY ext SYSTEM \"x.txt\"><!ENTITY a \"x &ext; <i>y</i>\">]><r>&a;&ext;&a;</r>", true},
        {"predefined and character references",
         "<r a=\"&lt;&#x9;&quot;&apos;\">&lt;&amp;&gt;&apos;&quot;&#65;&#x263A;&#38;&#60;</r>", true},
        {"entities next to CDATA sections",
         "<!DOCTYPE r [<!ENTITY e \"E\"><!ENTITY z \"\">]>"
         "<r><![CDATA[a]]>&e;<![CDATA[b]]>x&e;<![CDATA[]]>&z;</r>",
         true},
        {"an entity of a comment alone, and an empty one",
         "<!DOCTYPE r [<!ENTITY c \"<!--only-->\"><!ENTITY z \"\">]><r>a&c;b&z;c<s>&z;</s></r>", true},
        {"an entity's elements used where namespaces differ",
         "<!DOCTYPE r [<!ENTITY f \"<i>x</i><p:j p:a='1' b='2'><k xmlns='urn:k'/></p:j>\">]>"
         "<r xmlns=\"http://example.org/u\" xmlns:p=\"urn:p\"><t>&f;</t><s xmlns=\"urn:s\" xmlns:p=\"urn:q\">&f;</s></r>",
         true,
         "doctype <!DOCTYPE r [\n<!ENTITY f \"<i>x</i><p:j p:a='1' b='2'><k xmlns='urn:k'/></p:j>\">\n]>\n"
         "element r {http://example.org/u} xmlns=\"http://example.org/u\" xmlns:p=\"urn:p\"\n"
         "  element t {http://example.org/u}\n"
         "    element i {http://example.org/u}\n"
         "      text \"x\"\n"
         "    element p:j {urn:p} a {urn:p}=\"1\" b=\"2\"\n"
         "      element k {urn:k} xmlns=\"urn:k\"\n"
         "  element s {urn:s} xmlns=\"urn:s\" xmlns:p=\"urn:q\"\n"
         "    element i {urn:s}\n"
         "      text \"x\"\n"
         "    element p:j {urn:q} a {urn:q}=\"1\" b=\"2\"\n"
         "      element k {urn:k} xmlns=\"urn:k\"\n"},
    };
    for (auto &c : cases) {
        const std::string text = c.text;
        std::string theirs, expected;
        bool readable = xmltree::libxml2_round_trip(text.data(), (int)text.size(), theirs);
        ASSERT_EQ(readable, c.read) << c.what;
        if (readable) {
            ASSERT_TRUE(xmltree::substituted(theirs, expected)) << c.what << ": libxml2 reads its own text";
            EXPECT_EQ(xmltree::namespaces_found(theirs), !c.outline) << c.what;
            if (c.outline)
                expected = c.outline;
        }
        bool doctype = false;
        xmltree::Read events;
        t_max_err eerr = xmltree::read_events(text.data(), (int)text.size(), doc, events, doctype);
        xmltree::Read tree;
        t_max_err terr = xmltree::read_tree(text.data(), (int)text.size(), "file.xml", doc, tree);
        std::vector<std::pair<const char *, xmltree::Read *>> reads{{"through the tree", &tree}};
        if (!doctype)
            reads.push_back({"straight from the events", &events});
        EXPECT_EQ(eerr, doctype ? (t_max_err)MAX_ERR_NONE : terr)
            << c.what << ": the event reader reads alike or hands on";
        EXPECT_EQ(terr, readable ? MAX_ERR_NONE : MAX_ERR_GENERIC) << c.what;
        for (auto &r : reads) {
            if (!readable || r.second->nodes.empty())
                continue;
            std::string ours, got;
            ASSERT_TRUE(xmltree::written(*r.second, ours)) << c.what;
            ASSERT_TRUE(xmltree::substituted(ours, got)) << c.what << ", read " << r.first << ", written:\n" << ours;
            EXPECT_EQ(got, expected) << c.what << ", read " << r.first << ", written:\n"
                                     << ours << "libxml2 writes:\n" << theirs;
        }
        xmltree::free_nodes(events);
        xmltree::free_nodes(tree);
    }
}

// ---------- elements of many attributes ----------

// An element's attributes written out: N of them named a0.., with `per` before each name (a prefix, say).
std::string attributes(int n, const std::string &per = "", const std::string &value = "v")
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += " " + per + "a" + std::to_string(i) + "='" + value + std::to_string(i) + "'";
    return s;
}

// libxml2's text of a document, and whether every attribute list in it is linked both ways to its element.
std::string dumped(xmlDocPtr d, bool &linked)
{
    linked = true;
    std::vector<xmlNodePtr> todo{xmlDocGetRootElement(d)};
    while (!todo.empty()) {
        xmlNodePtr n = todo.back();
        todo.pop_back();
        if (!n)
            continue;
        xmlAttrPtr before = nullptr;
        for (xmlAttrPtr a = n->type == XML_ELEMENT_NODE ? n->properties : nullptr; a; before = a, a = a->next)
            linked = linked && a->parent == n && a->prev == before && a->doc == d;
        for (xmlNodePtr c = n->children; c; c = c->next)
            todo.push_back(c);
    }
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemory(d, &text, &size);
    std::string s = text ? std::string((const char *)text, (size_t)size) : "";
    xmlFree(text);
    return s;
}

// An element of many attributes is made as libxml2 makes it, whatever the attributes are: namespaced (declared
// on the element itself), IDs by name or by the DTD, defaulted by the DTD, holding entity references, or on an
// element as deep as the parser allows. Held against libxml2's own read of the same text with the same options.
TEST_F(XmltreeReadTest, ElementsOfManyAttributesAreMadeAsLibxml2MakesThem)
{
    // The document's element, 255 between, and the element: 257 levels, the most the parser reads.
    std::string deep;
    for (int i = 0; i < 255; i++)
        deep += "<d>";
    deep += "<e" + attributes(100) + "/>";
    for (int i = 0; i < 255; i++)
        deep += "</d>";
    const std::string dtd = "<!DOCTYPE r [<!ATTLIST e key ID #IMPLIED late CDATA 'fill' fixed CDATA #FIXED 'f'>"
                            "<!ENTITY ent 'brought'>]>";
    struct {
        const char *what;
        std::string text;
        int options;
        const char *id; // an ID libxml2 registers for an attribute past the first few
    } cases[] = {
        {"33 attributes", "<r><e" + attributes(33) + "/></r>", 0, nullptr},
        {"1,000 attributes beside children", "<r><e" + attributes(1000) + "><c x='1'/>t</e></r>", XML_PARSE_NOBLANKS,
         nullptr},
        {"namespaced attributes", "<r><p:e xmlns:p='urn:p' xmlns:q='urn:q'" + attributes(60, "q:") + attributes(40) +
                                      "/></r>",
         0, nullptr},
        {"an xml:id among them", "<r><e" + attributes(70) + " xml:id='late'" + attributes(5, "b") + "/></r>", 0,
         "late"},
        {"a DTD's ID and defaults", dtd + "<r><e" + attributes(90) + " key='k90'/></r>", 0, "k90"},
        {"a DTD's defaults made complete", dtd + "<r><e" + attributes(90) + " key='k90'/></r>", XML_PARSE_DTDATTR,
         "k90"},
        {"entity references kept", dtd + "<r><e" + attributes(50, "", "&ent;") + "/></r>", 0, nullptr},
        {"entity references replaced", dtd + "<r><e" + attributes(50, "", "&ent;") + "/></r>", XML_PARSE_NOENT,
         nullptr},
        {"the deepest element", "<r>" + deep + "</r>", 0, nullptr},
    };
    for (auto &c : cases) {
        xmlDocPtr theirs = xmlReadMemory(c.text.data(), (int)c.text.size(), "file.xml", nullptr, c.options);
        ASSERT_TRUE(theirs) << c.what;
        xmlDocPtr ours = nullptr;
        ASSERT_EQ(xmltree_parse_memory(c.text.data(), (long)c.text.size(), "file.xml", c.options, &ours),
                  MAX_ERR_NONE)
            << c.what;
        bool theirs_linked = false, ours_linked = false;
        const std::string expected = dumped(theirs, theirs_linked);
        EXPECT_EQ(dumped(ours, ours_linked), expected) << c.what;
        EXPECT_TRUE(theirs_linked && ours_linked) << c.what;
        if (c.id) {
            xmlAttrPtr a = xmlGetID(ours, (const xmlChar *)c.id);
            ASSERT_TRUE(a) << c.what;
            EXPECT_EQ(a->parent->properties != nullptr, true) << c.what;
            EXPECT_STREQ((const char *)a->parent->name, "e") << c.what;
        }
        xmlFreeDoc(theirs);
        xmlFreeDoc(ours);
    }
    // The host's own tree read makes the same nodes as its event read.
    const std::string text = "<r xmlns:q='urn:q'><e" + attributes(500) + attributes(40, "q:") + ">x</e></r>";
    bool doctype = false;
    Outcome e = events(text, doctype);
    EXPECT_EQ(e.err, MAX_ERR_NONE);
    EXPECT_EQ(e, tree(text));
}

} // namespace
