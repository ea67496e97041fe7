// kvo.markupdoc made as a script makes it and called through the result atom: element paths, resources
// (legacy documents included), files written at once, the file dialogs, the creator and type codes, and the
// text editor.
#include "fixtures/documents/documents_fixture.h"

#include <atomic>
#include <set>

using V = std::vector<std::string>;

namespace {

// Checks kvo.markupdoc by sending it messages as a script would and comparing the status and
// answer atoms, the console lines and the files on disk. The fixture makes each object with the
// "nobox" namespace and hands it to keep. Each call turns one line of text into a message name and
// its arguments, then flattens the answer into a single string so a whole case fits in one string
// comparison. Tests that start from loaded get a console already cleared of the load's own
// messages, so console_lines holds only what the calls under test posted.
class MarkupdocTest : public DocumentsTest {
protected:
    // The args become the object's creation arguments; loaded passes a file name this way, and an
    // empty string makes an object with no file named.
    void *doc(const std::string &args = "") { return keep(make("kvo.markupdoc", args, "nobox")); }
    // "status answer..."; a block in the answer shows as "block:" and its bytes, and is freed as a script
    // frees what it was given.
    std::string call(void *x, const std::string &text)
    {
        // The first atom names the message and the atoms after it are its arguments, so
        // "getresource TEXT 3" sends getresource with TEXT and 3.
        std::vector<t_atom> a = parse(text);
        long ac = 0;
        t_atom *av = nullptr;
        // The object fills ac and av with the answer atoms; err is the status, which the cases
        // read as 0 for an answer, -1 for a miss and -2 for refused arguments.
        t_max_err err = host_script_call(x, atom_getsym(&a[0]), (long)a.size() - 1, a.data() + 1, &ac, &av);
        // The status comes first, so a failed call with no answer atoms reads as the status alone,
        // e.g. "-1".
        std::string s = std::to_string(err);
        for (long i = 0; i < ac; i++) {
            // An object atom that is a sysmem block is shown as its bytes in hex over the block's
            // full size, e.g. the 8-byte PICT 1 gives "block:" followed by 16 hex digits.
            if (av[i].a_type == A_OBJ && sysmem_isblock(av[i].a_w.w_obj)) {
                s += " block:" + hex(av[i].a_w.w_obj, sysmem_ptrsize(av[i].a_w.w_obj));
                // The block is freed here because the answer hands it to the caller, just as the
                // atom array is freed after the loop.
                sysmem_freeptr(av[i].a_w.w_obj);
            } else {
                s += " " + text_of(1, &av[i]);
            }
        }
        // The answer array is owned by the caller as well and is freed once every atom has been
        // turned into text.
        sysmem_freeptr(av);
        return s;
    }
    // Loads resources.xml unless told otherwise.
    void *loaded(const char *name = "resources.xml")
    {
        void *x = doc(name);
        // Clearing after the load keeps any messages the load posted out of the console checks
        // that follow.
        host_console_clear();
        return x;
    }
};

// The class must load, exist only in the nobox namespace, carry the polyglot flag and have no
// finder category.
TEST_F(MarkupdocTest, TheClassIsForScriptsAndNotInTheFinder)
{
    ASSERT_EQ(host_load_class(gensym("kvo.markupdoc")), 0);
    t_class *c = class_findbyname(gensym("nobox"), gensym("kvo.markupdoc"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kvo.markupdoc")), nullptr);
    EXPECT_EQ(class_flags(c) & CLASS_FLAG_POLYGLOT, CLASS_FLAG_POLYGLOT);
    EXPECT_EQ(finder_category(gensym("kvo.markupdoc")), nullptr);
    struct {
        const char *attr, *key, *value;
    } attrs[] = {{"numbufs", "default", "1"},         {"numbufs", "min", "1"},          {"numbufs", "save", "1"},
                 {"root", "category", "Resourcefile"}, {"root", "default", "resourcefile"}, {"root", "save", "1"},
                 {"xmlpath", "category", "Resourcefile"}, {"xmlpath", "default", "resource"}, {"xmlpath", "save", "1"}};
    // Each attribute attribute is compared as text with the expected value, and a mismatch names
    // both the attribute and the key.
    for (auto &a : attrs)
        EXPECT_EQ(attrattr(c, a.attr, a.key), a.value) << a.attr << " " << a.key;
    void *x = doc();
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1);
    // 0 is below the min of 1, so the value stays at 1.
    object_attr_setlong(x, gensym("numbufs"), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1);
    // 2000000000 is held to 1048576, which caps how many buffers an answer can ask for.
    object_attr_setlong(x, gensym("numbufs"), 2000000000);
    EXPECT_EQ(object_attr_getlong(x, gensym("numbufs")), 1048576) << "answers never ask for unbounded memory";
    EXPECT_EQ(object_attr_getsym(x, gensym("root")), gensym("resourcefile"));
    long ac = 0;
    t_atom *av = nullptr;
    // xmlpath holds a list, so it is read as atoms; "resource long" is its two-element default,
    // and av is freed once it has been read.
    object_attr_getvalueof(x, gensym("xmlpath"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "resource long");
    sysmem_freeptr(av);
}

// A path starts at the root, names elements in turn, and picks a child either by "attr <name>
// <value>" or by a bare index such as 0. The output type comes first and must be a symbol.
TEST_F(MarkupdocTest, GetAndGetattrAnswerTheElementAtAPath)
{
    void *x = loaded();
    struct {
        const char *call, *answer;
    } cases[] = {
        {"get int resourcefile resource long attr number 1", "0 42"},
        {"get float resourcefile resource float attr number 1", "0 2.5"},
        {"get symbol resourcefile resource TEXT attr number 3", "0 \"hello world\""},
        {"get symbol resourcefile resource TEXT 0", "0 first"},
        {"get symbol resourcefile resource PICT attr number 1", "0 block:89504E470D0A1A0A"},
        {"get symbol resourcefile resource TEXT attr number 8", "-1"},
        {"get 5 resourcefile resource", "-2"},
        {"get", "-2"},
        {"getattr int resourcefile resource TEXT 2 number", "0 3"},
        {"getattr symbol resourcefile resource TEXT 2 missing", "-1"},
        {"getattr 3 resourcefile resource TEXT 2 number", "-2"},
    };
    // Each case reports its own call text when it fails, so the failing path is easy to find.
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.call), c.answer) << c.call;
    // Only the missing number 8 warns; the missing attribute answers -1 silently, and each of the
    // three -2 cases posts one invalid output type error.
    EXPECT_EQ(console_lines(), (V{"warning kvo.markupdoc: no node at given path", "error kvo.markupdoc: invalid output type",
                                  "error kvo.markupdoc: invalid output type", "error kvo.markupdoc: invalid output type"}));

    // With only 4 buffers the PICT bytes come back as four numbers instead of a block; the first
    // byte, 0x89, reads as the signed value -119.
    object_attr_setlong(x, gensym("numbufs"), 4);
    EXPECT_EQ(call(x, "get symbol resourcefile resource PICT attr number 1"), "0 -119 80 78 71");
    // Twenty buffers are enough for the five values of the bytes resource.
    object_attr_setlong(x, gensym("numbufs"), 20);
    EXPECT_EQ(call(x, "get symbol resourcefile resource bytes attr number 1"), "0 1 2 3 4 5");
    // count answers how many elements match at the end of the path; a name with no match gives 0
    // and status 0, not an error.
    EXPECT_EQ(call(x, "count resourcefile resource TEXT"), "0 4");
    EXPECT_EQ(call(x, "count resourcefile resource"), "0 2");
    EXPECT_EQ(call(x, "count resourcefile resource nosuch"), "0 0");
}

// getresource finds an element by its type name and its number attribute, and countresource counts
// the elements of one type.
TEST_F(MarkupdocTest, ResourcesByTypeAndNumber)
{
    void *x = loaded();
    struct {
        const char *call, *answer;
    } cases[] = {
        {"getresource TEXT 3", "0 \"hello world\""},
        {"getresource long 1", "0 42"},
        {"getresource float 1", "0 2.5"},
        {"getresource PICT 1", "0 block:89504E470D0A1A0A"},
        {"getresource TEXT 3 7", "0 \"hello world\""},
        {"getresource TEXT 9", "-1"},
        {"getresource 5 3", "-2"},
        {"getresource TEXT", "-2"},
        {"getresource TEXT x", "-2"},
        {"countresource TEXT", "0 4"},
        {"countresource types", "0 2"},
        {"countresource nosuch", "0 0"},
        {"countresource 5", "-1"},
    };
    // Cases run in order against one object, so the console lines checked below follow the order
    // of the failing cases.
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.call), c.answer) << c.call;
    // TEXT 9 posts both the path warning and the getresource error; "5 3" fails on its type, and
    // both "TEXT" and "TEXT x" fail on a missing or non-numeric number. "TEXT 3 7" shows an extra
    // argument is ignored, and "countresource 5" answers -1 without posting.
    EXPECT_EQ(console_lines(),
              (V{"warning kvo.markupdoc: no node at given path", "error kvo.markupdoc: cannot get resource TEXT number 9",
                 "error kvo.markupdoc: first argument to getresource should be the name of a resource",
                 "error kvo.markupdoc: second argument to getresource should be the number of a resource",
                 "error kvo.markupdoc: second argument to getresource should be the number of a resource"}));
}

// The legacy file is read under the default root resourcefile until root is changed, and resource
// types are then looked up under other element names.
TEST_F(MarkupdocTest, LegacyDocumentsNameTheirResourceTypesOtherwise)
{
    void *x = loaded("quorvane.xml");
    EXPECT_EQ(call(x, "getresource TEXT 2"), "-1") << "the paths start at the root the record names";
    host_console_clear();
    // Setting root changes where every resource path starts.
    object_attr_setsym(x, gensym("root"), gensym("quorvane"));
    struct {
        const char *call, *answer;
    } cases[] = {
        {"getresource TEXT 2", "0 \"legacy two\""},
        {"getresource #Rtm 2", "0 \"q e e\""},
        {"getresource #Dur 1", "0 \"480 240\""},
        {"getresource #Vel 1", "-1"},
        {"getresource mididata 3", "0 block:4D546864000000060000000100604D54726B0000000400FF2F00"},
        {"countresource TEXT", "0 1"},
        {"countresource #Rtm", "0 1"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.call), c.answer) << c.call;
    // Unlike under resourcefile, a miss here such as #Vel 1 posts nothing.
    EXPECT_TRUE(console_lines().empty());
    // removeresource TEXT 2 removes the element that getresource found. The element literally
    // named TEXT with number 2 is a separate element, so it keeps "modern two" and still answers
    // through the element path.
    call(x, "removeresource TEXT 2");
    EXPECT_EQ(call(x, "getresource TEXT 2"), "-1");
    EXPECT_EQ(call(x, "get symbol quorvane resource TEXT attr number 2"), "0 \"modern two\"");
    // Under another root the same types keep their names.
    EXPECT_EQ(call(loaded(), "getresource TEXT 2"), "0 second");
}

// setresource writes the file at once, while removeresource changes only memory until writeagain
// writes the document out.
TEST_F(MarkupdocTest, SetresourceSavesAtOnceAndRemoveresourceOnlyInMemory)
{
    void *x = loaded();
    call(x, "setresource string 1 hello");
    EXPECT_NE(file("resources.xml").find("<string number=\"1\">hello</string>"), std::string::npos);
    EXPECT_TRUE(well_formed("resources.xml"));
    // The arguments "7 1" are stored as CDATA holding the hex text 07.
    call(x, "setresource code 1 7 1");
    EXPECT_NE(file("resources.xml").find("<code number=\"1\"><![CDATA[07]]></code>"), std::string::npos);
    call(x, "removeresource string 1");
    EXPECT_EQ(call(x, "getresource string 1"), "-1");
    // The file still holds hello after the removal, because removeresource does not write.
    EXPECT_NE(file("resources.xml").find(">hello<"), std::string::npos);
    call(x, "writeagain");
    // writeagain writes the in-memory document to the file it was loaded from, so hello is now
    // gone from disk too.
    EXPECT_EQ(file("resources.xml").find(">hello<"), std::string::npos);
    // Both removals are malformed; the console is cleared afterwards, so their messages are not
    // checked.
    call(x, "removeresource string");
    call(x, "removeresource 3 3");
    host_console_clear();

    // Every refused setresource below must leave the file byte for byte as it is now.
    std::string before = file("resources.xml");
    struct {
        const char *args, *error;
    } wrong[] = {
        {"", "not enough arguments for message set: expected symbol"},
        {" 5", "wrong argument for message set: expected symbol, found 5"},
        {" 2.5", "wrong argument for message set: expected symbol, found 2.500000"},
        {" string", "not enough arguments for message set: expected number"},
        {" string x", "wrong argument for message set: expected long, found x"},
        {" string 1.5", "wrong argument for message set: expected long, found 1.500000"},
        {" string 1", "not enough arguments for message set: expected value"},
    };
    // Each case is run on a cleared console, so its one error must be the only line posted. Errors
    // name the message "set", not "setresource".
    for (auto &w : wrong) {
        host_console_clear();
        call(x, std::string("setresource") + w.args);
        EXPECT_EQ(console_lines(), V{std::string("error kvo.markupdoc: ") + w.error}) << w.args;
    }
    // None of the refused calls reached the file.
    EXPECT_EQ(file("resources.xml"), before);
}

TEST_F(MarkupdocTest, ARefusedSetChangesNeitherTheDocumentNorItsFile)
{
    // The first set makes the file hold a string resource before the snapshot is taken.
    void *x = loaded();
    call(x, "setresource string 1 hello");
    const std::string before = file("resources.xml");
    host_console_clear();
    // Bytes that are not UTF-8, for a resource that is missing and for one that is there.
    call(x, "setresource TEXT 7 caf\xE9");
    // For a resource that already exists, the refused text must leave the old value in place, not
    // clear it.
    call(x, "setresource TEXT 2 caf\xE9");
    call(x, "set resourcefile resource fresh attr number 1 text caf\xE9");
    // Each setresource posts two errors, the text failure and the resource failure, while the
    // element set posts only the text failure, giving five lines for three calls.
    EXPECT_EQ(console_lines(), (V{"error kvo.markupdoc: unable to create text data caf\xE9 (err -1)",
                                  "error kvo.markupdoc: cannot set resource TEXT number 7",
                                  "error kvo.markupdoc: unable to create text data caf\xE9 (err -1)",
                                  "error kvo.markupdoc: cannot set resource TEXT number 2",
                                  "error kvo.markupdoc: unable to create text data caf\xE9 (err -1)"}));
    // TEXT 7 was not created, TEXT 2 keeps "second", the TEXT count stays 4 and no fresh element
    // was added.
    EXPECT_EQ(call(x, "getresource TEXT 7"), "-1");
    EXPECT_EQ(call(x, "getresource TEXT 2"), "0 second");
    EXPECT_EQ(call(x, "countresource TEXT"), "0 4");
    EXPECT_EQ(call(x, "count resourcefile resource fresh"), "0 0");
    // writeagain writes memory out, so a file equal to the snapshot shows the refused sets changed
    // nothing in memory either.
    call(x, "writeagain");
    EXPECT_EQ(file("resources.xml"), before);
}

// Entities that multiply are refused with their own reason, and nothing is read; a long file of ordinary
// references reads.
TEST_F(MarkupdocTest, AFileWhoseEntitiesExpandTooFarIsNotRead)
{
    // Each entry has a file name, its text and whether it should read.
    std::vector<EntityFile> cases = entity_files();
    // About 150 KB whose one entity of 50,000 characters, used 20,000 times, would be 1 GB of text.
    cases.push_back({"big.xml",
                     declared_resources("<!ENTITY big \"" + std::string(50000, 'x') + "\"><!ENTITY t \"short\">",
                                        "<TEXT number=\"1\">" + repeated("&big;", 20000) + "</TEXT>"),
                     false});
    // Each case writes its file into the scratch folder and reads it into a freshly loaded object,
    // so one case's document cannot carry over to the next.
    for (auto &c : cases) {
        std::ofstream(path(c.name)) << c.text;
        void *x = loaded();
        call(x, std::string("read ") + c.name);
        // The refusal names the file by its full path after "kvo:", and its reason is the
        // expansion limit, not a parse error.
        EXPECT_EQ(console_lines(), c.read ? V{}
                                          : V{"error kvo.markupdoc: unable to parse file kvo:" + path(c.name) +
                                              ": its entities expand to too much text"})
            << c.name;
        // The readable cases put "short" at TEXT 1, which is the t entity the big case also
        // declares.
        EXPECT_EQ(call(x, "getresource TEXT 1"), c.read ? "0 short" : "-1") << c.name;
    }
}

// A file read with a document type declaration is written with it: the internal subset, one declaration a
// line, where it stood; the entity stays replaced by its text; the changes made since the read go with it.
TEST_F(MarkupdocTest, WriteKeepsTheDocumentTypeDeclarationOfTheFileRead)
{
    // declared.xml holds TEXT 1 as "hello &who;", and the lookup below sees the entity already
    // replaced as "hello world".
    void *x = loaded();
    call(x, "read declared.xml");
    EXPECT_EQ(call(x, "getresource TEXT 1"), "0 \"hello world\"");
    call(x, "set resourcefile resource TEXT attr number 2 text two");
    // Writing under a new name makes out.xml the file that writeagain uses afterwards.
    call(x, "write out.xml");
    const std::string written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE resourcefile [\n"
                                "<!ELEMENT resourcefile (resource)*>\n"
                                "<!ELEMENT resource (TEXT)*>\n"
                                "<!ELEMENT TEXT (#PCDATA)>\n"
                                "<!ATTLIST TEXT number CDATA #REQUIRED>\n"
                                "<!ENTITY who \"world\">\n"
                                "]>\n"
                                "<resourcefile>\n"
                                "  <resource>\n"
                                "    <TEXT number=\"1\">hello world</TEXT>\n"
                                "    <TEXT number=\"2\">two</TEXT>\n"
                                "  </resource>\n"
                                "</resourcefile>\n";
    EXPECT_EQ(file("out.xml"), written);
    // A second write of the same document must give the same bytes, declaration included.
    call(x, "writeagain");
    EXPECT_EQ(file("out.xml"), written) << "the document written is the one read, as often as it is written";
    EXPECT_TRUE(well_formed("out.xml"));
    EXPECT_EQ(console_lines(), V{});

    // A document made new has no declaration, even when the file read before had one.
    call(x, "newdoc resourcefile fresh.xml");
    call(x, "writeagain");
    EXPECT_EQ(file("fresh.xml").find("DOCTYPE"), std::string::npos);
}

// Entities are written back with nothing lost or changed: the namespace declared through an entity with its
// value, a reference only the external DTD could resolve as it stood (in text and in attribute values), an
// entity holding an element and a comment as those nodes, and one holding a prefixed element as written, in
// the namespace of the place it is used. Lookups find what an entity stands for; a reference it can't replace
// adds nothing to the text or value it stands in. Inside xml:space="preserve" nothing is indented.
TEST_F(MarkupdocTest, EntitiesAreWrittenBackAsTheyStood)
{
    // entities.xml is read over resources.xml; the lookups below check the values seen in memory
    // before the write-back is compared.
    void *x = loaded();
    call(x, "read entities.xml");
    struct {
        const char *call, *answer;
    } cases[] = {
        {"getresource TEXT 1", "0 \"hello world\""},
        {"getresource TEXT 2", "0 \"a  b  c\""},
        {"getresource TEXT 3", "0 first"},
        {"count resourcefile resource TEXT attr number 3 br", "0 1"},
        {"getattr symbol resourcefile resource TEXT attr number 3 br kind", "0 soft"},
        {"getattr symbol resourcefile xmlns:n", "0 urn:kvo:notes"},
        {"get symbol resourcefile resource n:note", "0 world"},
        {"getattr symbol resourcefile note", "0 \" kvo\""},
        {"getattr symbol resourcefile resource TEXT attr number 6 b title", "0 \"a  b\""},
        {"get symbol resourcefile resource TEXT attr number 5 n:em", "0 world"},
        {"getattr symbol resourcefile resource TEXT attr number 5 n:em n:kind", "0 strong"},
    };
    // TEXT 2 reads "a  b  c" because each unresolvable reference, &copy; and &mdash;, adds nothing
    // and leaves two spaces. TEXT 3 reads "first" because its text ends at the br element the line
    // entity brought in.
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.call), c.answer) << c.call;
    // The expected output keeps &copy; and &mdash; as written, both in text and in the note and
    // title attributes, and writes each entity-made node in place. It leaves the verse element's
    // children on one line under xml:space="preserve".
    call(x, "write out.xml");
    EXPECT_EQ(file("out.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE resourcefile SYSTEM \"resourcefile.dtd\" [\n"
                               "<!ENTITY ns \"urn:kvo:notes\">\n"
                               "<!ENTITY who \"world\">\n"
                               "<!ENTITY line \"<br kind='soft'/>&who;<!--wrapped-->\">\n"
                               "<!ENTITY mark \"<n:em n:kind='strong'>&who;</n:em>\">\n"
                               "]>\n"
                               "<resourcefile xmlns:n=\"urn:kvo:notes\" note=\"&copy; kvo\">\n"
                               "  <resource>\n"
                               "    <TEXT number=\"1\">hello world</TEXT>\n"
                               "    <TEXT number=\"2\">a &copy; b &mdash; c</TEXT>\n"
                               "    <TEXT number=\"3\">first<br kind=\"soft\"/>world<!--wrapped--></TEXT>\n"
                               "    <n:note number=\"4\">world</n:note>\n"
                               "    <TEXT number=\"5\">\n"
                               "      <n:em n:kind=\"strong\">world</n:em>\n"
                               "    </TEXT>\n"
                               "    <TEXT number=\"6\">six <b title=\"a &mdash; b\">bold</b></TEXT>\n"
                               "    <verse xml:space=\"preserve\"><l>one <b>two</b></l><l>three</l></verse>\n"
                               "  </resource>\n"
                               "</resourcefile>\n");
    // The round trip posts nothing, even for references with no declaration.
    EXPECT_EQ(console_lines(), V{});
}

// A new document has no loaded file, so each resource message refuses it while the element
// messages still reach it.
TEST_F(MarkupdocTest, ResourceMessagesNeedALoadedDocument)
{
    void *x = doc();
    call(x, "newdoc resourcefile fresh.xml");
    // newdoc only names the file; nothing reaches disk until a write.
    EXPECT_FALSE(exists("fresh.xml")) << "a new document is not written";
    host_console_clear();
    EXPECT_EQ(call(x, "getresource TEXT 1"), "-1");
    EXPECT_EQ(call(x, "countresource TEXT"), "-1");
    call(x, "setresource TEXT 1 hi");
    call(x, "removeresource TEXT 1");
    call(x, "importresource bytes.bin PICT 1");
    // The five resource messages each post the same error once: getresource, countresource,
    // setresource, removeresource and importresource.
    EXPECT_EQ(console_lines(), V(5, "error kvo.markupdoc: no file loaded"));
    // The element messages answer differently on the empty new document: count gives -2 and get
    // gives -1.
    EXPECT_EQ(call(x, "count resourcefile resource"), "-2");
    EXPECT_EQ(call(x, "get symbol resourcefile resource"), "-1");

    // set works on the new document; written and read back, it is loaded.
    call(x, "set resourcefile resource TEXT attr number 1 text hi");
    // writeagain writes fresh.xml, the name newdoc gave, and reading it back loads it as a file,
    // so getresource then works.
    call(x, "writeagain");
    call(x, "read fresh.xml");
    EXPECT_EQ(call(x, "getresource TEXT 1"), "0 hi");
}

// importresource reads a file's bytes and stores them as a resource written to disk at once, in
// CDATA as hex.
TEST_F(MarkupdocTest, ImportresourceStoresAFileAsData)
{
    void *x = loaded();
    // The live block count must be the same after the import, so no block the import made is left
    // behind.
    long blocks = host_live_blocks();
    call(x, "importresource bytes.bin PICT 7");
    EXPECT_EQ(host_live_blocks(), blocks);
    // The six bytes of bytes.bin appear as 12 hex digits in the CDATA.
    EXPECT_NE(file("resources.xml").find("<PICT number=\"7\"><![CDATA[000102FF7F80]]></PICT>"), std::string::npos);
    EXPECT_EQ(call(x, "getresource PICT 7"), "0 block:000102FF7F80");
    std::string before = file("resources.xml");
    // A missing file and a non-symbol file name both leave resources.xml untouched and post
    // nothing.
    call(x, "importresource nosuch.bin PICT 8");
    call(x, "importresource 5 PICT 8");
    EXPECT_EQ(file("resources.xml"), before);
    EXPECT_TRUE(console_lines().empty());
}

// A block taken from an answer can be passed back as an argument to set and setresource, and the
// object takes a copy of its bytes while the script keeps the block.
TEST_F(MarkupdocTest, ABlockAScriptWasGivenCanBeGivenBack)
{
    void *x = loaded();
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> args = parse("PICT 1");
    // The two arguments go in unparsed through the host call directly, so the block atom in av can
    // be reused without being freed by call.
    ASSERT_EQ(host_script_call(x, gensym("getresource"), 2, args.data(), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    // The pointer is kept apart from av because av is freed separately below.
    void *block = av[0].a_w.w_obj;
    std::vector<t_atom> set = parse("resourcefile resource PICT attr number 2 cdata");
    set.push_back(av[0]);
    // Null answer pointers are passed because no answer is needed.
    host_script_call(x, gensym("set"), (long)set.size(), set.data(), nullptr, nullptr);
    std::vector<t_atom> setres = parse("PICT 3");
    setres.push_back(av[0]);
    host_script_call(x, gensym("setresource"), (long)setres.size(), setres.data(), nullptr, nullptr);
    // Still being a block after both calls shows neither set freed it, so the test frees it and
    // the array that held it.
    ASSERT_EQ(sysmem_isblock(block), 1) << "the script still owns its block";
    sysmem_freeptr(block);
    sysmem_freeptr(av);
    // Both stored copies hold the original 8 bytes.
    EXPECT_EQ(call(x, "getresource PICT 2"), "0 block:89504E470D0A1A0A");
    EXPECT_EQ(call(x, "getresource PICT 3"), "0 block:89504E470D0A1A0A");
}

// set, setattr, removeattr and remove change only the document in memory; the file on disk is
// never touched.
TEST_F(MarkupdocTest, ElementMessagesChangeTheDocumentInMemory)
{
    void *x = loaded();
    std::string before = file("resources.xml");
    // The words after "text" are joined, so "changed 2" becomes one value and is answered quoted.
    call(x, "set resourcefile resource TEXT attr number 1 text changed 2");
    call(x, "setattr resourcefile resource TEXT attr number 1 lang en");
    EXPECT_EQ(call(x, "get symbol resourcefile resource TEXT attr number 1"), "0 \"changed 2\"");
    EXPECT_EQ(call(x, "getattr symbol resourcefile resource TEXT attr number 1 lang"), "0 en");
    call(x, "removeattr resourcefile resource TEXT attr number 1 lang");
    EXPECT_EQ(call(x, "getattr symbol resourcefile resource TEXT attr number 1 lang"), "-1");
    call(x, "remove resourcefile resource TEXT attr number 1");
    // Removing TEXT number 1 leaves 3 of the 4 TEXT elements.
    EXPECT_EQ(call(x, "count resourcefile resource TEXT"), "0 3");
    // The attribute name here is the number 3, which setattr refuses with the only error of this
    // test.
    call(x, "setattr resourcefile resource TEXT 0 3 x");
    EXPECT_EQ(file("resources.xml"), before);
    EXPECT_EQ(console_lines(), (V{"error kvo.markupdoc: can't set attribute 3"}));
    // print posts the document a line at a time; lines[0] is not checked, and the next two are the
    // declaration and the root tag.
    call(x, "print");
    V lines = console_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "post: <?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[2], "post: <resourcefile>");
}

// A write with no name opens a save dialog in the folder and name the test has set up. The
// transcript records each dialog's prompt, default name, types and result.
TEST_F(MarkupdocTest, WriteAndNewdocAskForANameWhenGivenNone)
{
    void *x = loaded();
    std::filesystem::create_directories(path("chosen"));
    host_dialog_answer(path("chosen").c_str(), "data");
    call(x, "write");
    EXPECT_TRUE(well_formed("chosen/data.xml"));
    // The file gets type TEXT, and with no creator given the creator is four spaces.
    EXPECT_EQ(codes(path("chosen/data.xml")), "TEXT/    ");
    host_dialog_answer(path("chosen").c_str(), "data");
    // After the empty name come the extension, the prompt and the creator, giving data.txt with
    // creator abcd.
    call(x, "write \"\" txt \"Save it\" abcd");
    EXPECT_TRUE(well_formed("chosen/data.txt"));
    EXPECT_EQ(codes(path("chosen/data.txt")), "TEXT/abcd");
    host_dialog_cancel();
    // A cancelled dialog writes nothing.
    call(x, "write \"\" none");
    EXPECT_FALSE(exists("chosen/data.none"));
    // A named write opens no dialog, so the transcript holds four dialogs for five writes.
    call(x, "write named.xml");
    EXPECT_TRUE(well_formed("named.xml"));
    // A 520-character name is refused as too long and recorded as a cancel.
    host_dialog_answer(path("chosen").c_str(), std::string(520, 'n').c_str());
    call(x, "write");
    EXPECT_EQ(transcript, (V{"dialog save \"\" \"\" types \"TEXT\" -> \"data\"", "dialog save \"Save it\" \"\" types \"TEXT\" -> \"data\"",
                             "dialog save \"\" \"\" types \"TEXT\" -> cancel", "dialog save \"\" \"\" types \"TEXT\" -> cancel (name too long)"}));

    // newdoc names its file by dialog too; the codes reach a file that is already there.
    transcript.clear();
    // The dialog answers data again, so newdoc names chosen/data.txt, which the earlier write
    // already made.
    host_dialog_answer(path("chosen").c_str(), "data");
    // newdoc with root quorvane sets the root attribute too, and its document declares its
    // encoding in lowercase utf-8.
    call(x, "newdoc quorvane \"\" txt \"\" wxyz");
    EXPECT_EQ(codes(path("chosen/data.txt")), "TEXT/wxyz");
    call(x, "set quorvane resource string attr number 1 text hi");
    call(x, "writeagain");
    EXPECT_EQ(file("chosen/data.txt"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                       "<quorvane>\n"
                                       "  <resource>\n"
                                       "    <string number=\"1\">hi</string>\n"
                                       "  </resource>\n"
                                       "</quorvane>\n");
    EXPECT_EQ(object_attr_getsym(x, gensym("root")), gensym("quorvane"));
    EXPECT_EQ(console_lines(), V{});
}

// A read with no name asks for the file by dialog; here the dialog picks quorvane.xml from the
// scratch folder.
TEST_F(MarkupdocTest, ReadAsksForAFileWhenGivenNone)
{
    void *x = doc();
    host_dialog_answer(scratch.c_str(), "quorvane.xml");
    call(x, "read");
    EXPECT_EQ(call(x, "get symbol quorvane resource string 0"), "0 \"legacy two\"");
    host_dialog_cancel();
    // A cancelled read keeps the document already loaded.
    call(x, "read");
    EXPECT_EQ(call(x, "get symbol quorvane resource string 0"), "0 \"legacy two\"");
    // A file that fails to parse drops the document, so the lookup now misses.
    call(x, "read broken.xml");
    EXPECT_EQ(call(x, "get symbol quorvane resource string 0"), "-1");
    EXPECT_EQ(console_lines(), (V{"error kvo.markupdoc: unable to parse file kvo:" + path("broken.xml")}));
    // filename sets the file name and bang reads that file.
    call(x, "filename quorvane.xml");
    call(x, "bang");
    EXPECT_EQ(call(x, "get symbol quorvane resource string 0"), "0 \"legacy two\"");
}

// The editor shows the file text, and a save parses the edited text into the document and writes
// it to the file.
TEST_F(MarkupdocTest, TheEditorEditsTheDocumentAndItsFile)
{
    void *x = loaded();
    call(x, "openeditor");
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(std::string(jed_text(ed)), file("resources.xml"));
    jed_user_edit(ed, "<resourcefile><resource><TEXT number=\"1\">edited</TEXT></resource></resourcefile>");
    // JED_SAVED_BY_OWNER means the object handled the save itself.
    EXPECT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    EXPECT_EQ(call(x, "getresource TEXT 1"), "0 edited");
    EXPECT_NE(file("resources.xml").find(">edited<"), std::string::npos);
    // A second openeditor brings back the same editor instead of making another.
    call(x, "openeditor");
    EXPECT_EQ(jed_find(x), ed);
    // Closing the editor leaves the object with none, so jed_find gives null.
    jed_user_close(ed);
    EXPECT_EQ(jed_find(x), nullptr);
}

// The editor's saves on the main thread, of texts that parse and of one that does not, while the scheduler thread
// asks for a resource without pause: each answer is the document before a save or after it, so it is one of the
// texts' values, or "no file loaded" after the failed save; never a loaded check passed before the save and a
// lookup failed after it.
TEST_F(MarkupdocTest, ResourceCallsOnTheSchedulerThreadMeetTheEditorsSavesWhole)
{
    // while_sched_loops runs the first lambda on the scheduler thread and the second on the main
    // thread, and returns the count of saves.
    void *x = loaded();
    call(x, "openeditor");
    void *ed = jed_find(x);
    ASSERT_NE(ed, nullptr);
    const char *texts[] = {"<resourcefile><resource><TEXT number=\"1\">alpha</TEXT></resource></resourcefile>",
                           "<resourcefile><resource><TEXT number=\"1\">broken</TEXT></resource>",
                           "<resourcefile><resource><TEXT number=\"1\">beta</TEXT><TEXT number=\"2\">b</TEXT>"
                           "</resource></resourcefile>"};
    // The first set holds the getresource answers and the second the countresource answers; "0 1"
    // follows alpha, "0 2" follows beta, and "-1" follows the broken save.
    const std::set<std::string> answers[] = {{"0 alpha", "0 beta", "-1"}, {"0 1", "0 2", "-1"}};
    jed_user_edit(ed, texts[0]);
    // Starting from alpha means every answer has a known document behind it before the threads
    // start.
    ASSERT_EQ(jed_user_save(ed), JED_SAVED_BY_OWNER);
    std::atomic<int> wrong{0}, calls{0};
    std::string first_wrong;
    int saves = while_sched_loops(
        [&] {
            // The two calls are checked each on its own, since a save may fall between them.
            const std::string got[] = {call(x, "getresource TEXT 1"), call(x, "countresource TEXT")};
            for (int i = 0; i < 2; i++)
                if (!answers[i].count(got[i]) && wrong++ == 0)
                    first_wrong = got[i];
            calls++;
        },
        [&](int round) {
            // round % 3 cycles through alpha, broken and beta.
            jed_user_edit(ed, texts[round % 3]);
            jed_user_save(ed);
        },
        300);
    EXPECT_EQ(wrong, 0) << first_wrong;
    // More than three rounds means every text, the broken one included, has been saved at least
    // once.
    EXPECT_GT(saves, 3);
    EXPECT_GT(calls, 0);
    // The failed saves post either no file loaded, from a scheduler call, or a parse error that
    // names the file as resources.xml, without the kvo: prefix a read uses.
    for (const std::string &line : console_lines())
        EXPECT_TRUE(line == "error kvo.markupdoc: no file loaded" ||
                    line == "error kvo.markupdoc: unable to parse file resources.xml")
            << line;
}

} // namespace
