// A patch file's text as the parser's events: blanks and layout, the plain reader beside the JSON library's
// lexer, text that is no JSON and its place.
#include "patchtest.h"

using namespace patchtest;

TEST_F(PatchTest, TextThatIsNoJsonIsRefusedWithItsPlace)
{
    expect_refused({
        // Numbers the JSON library can't hold.
        {R"({"boxes": [], "connections": [], "x": 1e400})", "bad JSON: number overflow parsing '1e400'"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "args": [-1e400]}]})",
         "bad JSON: number overflow parsing '-1e400'"},
        // Text that is no JSON is told by its place (counted from 1, the end one past the last byte), even after a
        // box that is refused, and runs of blanks count byte by byte.
        {R"({"boxes": [{"id": 1}], "x": [1,]})", "bad JSON at byte 32"},
        {"{\n    \"boxes\": [\n        1,\n        ,\n    ]\n}", "bad JSON at byte 37"},
        {"{\"boxes\": [\n\n      ", "bad JSON at byte 20"},
        {"{\"boxes\": [], \"a    b\t\": 1}", "bad JSON at byte 22"}, // a tab inside a text
    });
    // Broken JSON is told by its place; a missing file by the system's reason.
    host_console_clear();
    write("bad.json", "{\"boxes\": [1,,]}");
    EXPECT_EQ(patcher_load("bad.json"), nullptr);
    ASSERT_EQ(console_lines().size(), 1u);
    EXPECT_EQ(console_lines()[0].rfind("error: patch bad.json: bad JSON at byte ", 0), 0u) << console_lines()[0];
    host_console_clear();
    EXPECT_EQ(patcher_load("none.json"), nullptr);
    EXPECT_EQ(console_lines(), V{"error: patch none.json: can't read it (No such file or directory)"});
}

// What a patch holds does not depend on its layout: blanks between values, however many (here more than the
// reader's block), are passed over, and blanks inside texts (after an escaped quote too) are kept. A key given
// twice keeps its last value; the boxes may follow the connections.
TEST_F(PatchTest, ValuesAreReadTheSameWhateverTheLayoutAndRepeatedKeysKeepTheLast)
{
    const std::string blanks = "\n" + std::string(100000, ' ') + "\t\r\n";
    write("layout.json", "{\"connections\": [[2, 0, 1, 0]]," + blanks + "\"boxes\": [{\"id\": 1, \"class\": \"test.patchbox\"," +
                             blanks + "\"saved\": {\"kept\": [1], \"count\": 3, \"kept\": [" + blanks + "2," + blanks +
                             "\"two  blanks\", \"a \\\"   quote\",\t\"\\t \\n\"]}, \"replay\": [[\"mark\", \"x\"]]," +
                             "\"replay\": [[\"mark\", \"  " + std::string(70000, ' ') + "end\"]]}," + blanks +
                             "{\"id\": 2, \"class\": \"kvo.list\"}]}" + blanks);
    t_patcher *p = patcher_load("layout.json");
    ASSERT_NE(p, nullptr) << (console_lines().empty() ? "" : console_lines()[0]);
    EXPECT_TRUE(console_lines().empty());
    ASSERT_EQ(patcher_boxcount(p), 2);
    Report r = report(patcher_getbox(p, 0));
    EXPECT_TRUE(same_atoms(r.kept, {L(2), S("two  blanks"), S("a \"   quote"), S("\t \n")}));
    ASSERT_EQ(r.kept.size(), 4u);
    EXPECT_EQ(std::string(atom_getsym(&r.kept[1])->s_name), "two  blanks");
    EXPECT_EQ(std::string(atom_getsym(&r.kept[2])->s_name), "a \"   quote");
    EXPECT_EQ(std::string(atom_getsym(&r.kept[3])->s_name), "\t \n");
    EXPECT_EQ(atom_getlong(&r.state[0]), 3);
    EXPECT_EQ(std::string(atom_getsym(&r.state[2])->s_name), "  " + std::string(70000, ' ') + "end");
    patcher_free(p);
}

// Numbers and texts at the edges of what a plain patch holds read as JSON reads them, whether the whole file is
// plain or something after them (integers of 19 digits and more, an escaped text) has the JSON library read it.
TEST_F(PatchTest, PlainValuesReadAsTheJsonLibraryReadsThem)
{
    const std::string plain = "-0, 0, 7, -7, 123456789012345678, -123456789012345678, 1.5, -2.5e3, 1E2, "
                              "0.25e-1, 2e+1, 1234567890123456789.0, \"x y\", \"\", \"12\"";
    const std::vector<t_atom> expected = {L(0),    L(0),   L(7),     L(-7), L(123456789012345678),
                                          L(-123456789012345678), F(1.5), F(-2500), F(100), F(0.025),
                                          F(20),   F(1234567890123456789.0), S("x y"), S(""), S("12")};
    const std::string more = ", 1234567890123456789, 9223372036854775807, -9223372036854775808, \"\\u0041\"";
    for (const std::string &end : {std::string(), more}) {
        write("values.json",
              R"({"boxes": [{"id": 1, "class": "test.patchbox", "saved": {"kept": [)" + plain + end + "]}}]}");
        t_patcher *p = patcher_load("values.json");
        ASSERT_NE(p, nullptr) << end;
        std::vector<t_atom> want = expected;
        if (!end.empty())
            want.insert(want.end(), {L(1234567890123456789), L(INT64_MAX), L(INT64_MIN), S("A")});
        EXPECT_TRUE(same_atoms(report(patcher_getbox(p, 0)).kept, want)) << end;
        patcher_free(p);
    }
}
