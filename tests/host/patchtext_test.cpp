// A patch file's text as the parser's events: blanks and layout, the plain reader beside the JSON library's
// lexer, text that is no JSON and its place.
#include "patchtest.h"

#include "../../host/src/patch/patchtext.h"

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
        // A NUL after the patch is no end of it: what follows is text that is no JSON, and so is the NUL alone.
        {R"({"boxes": []})" + std::string(1, '\0') + R"({"x": 1})", "bad JSON at byte 14"},
        {"{\"boxes\": []}\n" + std::string(1, '\0'), "bad JSON at byte 15"},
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

namespace {

// A read's outcome as text: the atoms of every box's saved keys, each with its type ("l5", "f0.5", "s\"x\""), or
// the refusal.
std::string typed(const t_atom &a)
{
    char n[40];
    if (a.a_type == A_LONG)
        return "l" + std::to_string((long long)a.a_w.w_long);
    if (a.a_type == A_FLOAT)
        return snprintf(n, sizeof n, "f%.17g", a.a_w.w_float), n;
    return "s\"" + std::string(a.a_w.w_sym->s_name) + "\"";
}

std::string typed_list(const std::vector<t_atom> &atoms)
{
    std::string s;
    for (const t_atom &a : atoms)
        s += " " + typed(a);
    return s;
}

std::string outcome(const std::string &path, kvo_patch::Lexer lexer, kvo_patch::Lexer *used)
{
    try {
        std::string s;
        for (const kvo_patch::BoxPlan &b : kvo_patch::read_plan(path, lexer, used).boxes)
            for (const auto &[key, atoms] : b.saved)
                s += std::string(key->s_name) + ":" + typed_list(atoms) + ";";
        return s;
    } catch (const kvo_patch::Bad &b) {
        return "refused: " + b.what;
    }
}

} // namespace

// The plain reader at its edges, beside the JSON library's lexer reading the same file: a row's text holds the
// saved key "kept", or is a whole file; both readers come to the same atoms or the same refusal, and the plain
// reader gives up on what is not plain (the library's reading then holds) rather than read it otherwise.
TEST_F(PatchTest, ThePlainReaderComesToWhatTheJsonLibraryReadsAtItsEdges)
{
    using kvo_patch::Lexer;
    const std::string before = R"({"boxes": [{"id": 1, "class": "test.patchbox", "saved": {"kept": [)", after = "]}}]}";
    const std::string nul(1, '\0');
    const std::string bad = "refused: bad JSON at byte ";
    const std::string large = "refused: box 1: key \"kept\": the number ";
    struct Row {
        std::string text;   // the list's values, or the whole file when it starts with '{'
        std::string want;   // the atoms (typed), or the start of the refusal
        bool plain;         // whether the plain reader's reading holds
    } rows[] = {
        // Numbers the plain reader reads itself.
        {"0, -0, 7, -7, 123456789012345678, -123456789012345678",
         typed_list({L(0), L(0), L(7), L(-7), L(123456789012345678), L(-123456789012345678)}), true},
        {"1.5, -0.0, 1E2, 2e+1, 25e-3, 0.5e1", typed_list({F(1.5), F(-0.0), F(100), F(20), F(0.025), F(5)}), true},
        // Numbers that are no JSON.
        {"1.", bad, false},
        {"1.e5", bad, false},
        {".5", bad, false},
        {"1e", bad, false},
        {"01", bad, false},
        {"-01", bad, false},
        {"00", bad, false},
        {"-", bad, false},
        {"+1", bad, false},
        // Integers of 19 digits and more: held in 64 bits, or refused as too large, never wrapped.
        {"1234567890123456789, -1234567890123456789", typed_list({L(1234567890123456789), L(-1234567890123456789)}),
         false},
        {"9223372036854775807, -9223372036854775808", typed_list({L(INT64_MAX), L(INT64_MIN)}), false},
        {"-9223372036854775809", large + "-9223372036854775809 is too large", false},
        {"-9999999999999999999", large + "-9999999999999999999 is too large", false},
        {"-18446744073709551616", large + "-18446744073709551616 is too large", false},
        {"9223372036854775808", large + "9223372036854775808 is too large", false},
        {"18446744073709551616", large + "18446744073709551616 is too large", false},
        {"123456789012345678901234567890", large + "123456789012345678901234567890 is too large", false},
        // Written with a point or an exponent they stay doubles.
        {"18446744073709551616.0, -1e19, 1234567890123456789.5",
         typed_list({F(18446744073709551616.0), F(-1e19), F(1234567890123456789.5)}), true},
        // Texts: plain ones, escapes of every kind, bytes past ASCII, control characters.
        {R"("x y", "", "12")", typed_list({S("x y"), S(""), S("12")}), true},
        {R"("a\"b", "a\nb", "\t", "\/", "\\", "\u0041", "\u00e9", "\ud83c\udfb5", "\b\f\r")",
         typed_list({S("a\"b"), S("a\nb"), S("\t"), S("/"), S("\\"), S("A"), S("\xc3\xa9"), S("\xf0\x9f\x8e\xb5"),
                S("\b\f\r")}),
         false},
        {"\"\xc3\xa9\"", typed_list({S("\xc3\xa9")}), false},
        {R"("\x")", bad, false},
        {R"("\u00")", bad, false},
        {"\"a\tb\"", bad, false},
        {"\"a" + nul + "b\"", bad, false},
        // After the patch's closing bracket: blanks only.
        {before + "1" + after + " \n\t\r", typed_list({L(1)}), true},
        {before + "1" + after + " x", bad, false},
        {before + "1" + after + "]", bad, false},
        {before + "1" + after + "{}", bad, false},
        {before + "1" + after + nul + "{}", bad, false},
        {before + "1" + after + nul, bad, false},
        // The three words and values where an atom stands that are none.
        {"true", "refused: box 1: key \"kept\": true is not an atom", true},
        {"nul", bad, false},
        {"1 2", bad, false},
        {"1,", bad, false},
    };
    for (const Row &row : rows) {
        const std::string text = row.text[0] == '{' ? row.text : before + row.text + after;
        const std::string path = write("edge.json", text);
        Lexer used_plain, used_library;
        const std::string plain = outcome(path, Lexer::PLAIN_FIRST, &used_plain);
        const std::string library = outcome(path, Lexer::LIBRARY, &used_library);
        EXPECT_EQ(plain, library) << row.text;
        EXPECT_EQ(library.rfind(row.want[0] == 'r' ? row.want : "kept:" + row.want + ";", 0), 0u)
            << row.text << " read as " << library;
        EXPECT_EQ(used_plain, row.plain ? Lexer::PLAIN_FIRST : Lexer::LIBRARY) << row.text;
        EXPECT_EQ(used_library, Lexer::LIBRARY) << row.text;
    }
}

// A long list's room is made once, for the values the file holds past the reader's place: a text holding commas,
// brackets and escaped quotes, and an object standing for an atom, count as one value each, whichever reader reads
// the list (an escape has the JSON library's lexer read it).
TEST_F(PatchTest, ALongListsRoomIsMadeOnceForTheValuesItHolds)
{
    using kvo_patch::Lexer;
    for (const std::string text : {R"("a, b] c} [d {e")", R"("a \"], b")"}) {
        const std::string symbol = text[3] == '\\' ? "a \"], b" : "a, b] c} [d {e";
        const long n = 200001;
        std::string values;
        std::vector<t_atom> want;
        for (long i = 0; i < n; i++) {
            values += i ? ", " : "";
            if (i % 50000 == 7) {
                values += text;
                want.push_back(S(symbol.c_str()));
            } else if (i % 50000 == 9) {
                values += R"({"float": "nan", "float": "-inf"})"; // a key given twice keeps its last value
                want.push_back(F(-INFINITY));
            } else {
                values += std::to_string(i % 1000 - 500);
                want.push_back(L(i % 1000 - 500));
            }
        }
        const std::string path =
            write("long.json", R"({"boxes": [{"id": 1, "class": "test.patchbox", "saved": {"kept": [)" + values +
                                   "], \"count\": [1, 2]}}]}");
        for (Lexer lexer : {Lexer::PLAIN_FIRST, Lexer::LIBRARY}) {
            const kvo_patch::PatchPlan plan = kvo_patch::read_plan(path, lexer);
            ASSERT_EQ(plan.boxes.size(), 1u);
            const std::vector<t_atom> &kept = plan.boxes[0].saved[0].second;
            EXPECT_TRUE(same_atoms(kept, want)) << text;
            EXPECT_LE(kept.capacity(), kept.size() + 2) << text;
        }
    }
}
