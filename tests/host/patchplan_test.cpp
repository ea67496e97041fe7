// A patch file's values as the patch's plan: the checks of the boxes and the connections in their order, repeated
// keys, long lists.
#include "patchtest.h"

using namespace patchtest;

TEST_F(PatchTest, DamagedFilesAreRefusedWithTheFileAndTheReason)
{
    expect_refused({
        {"[1]", "not a patch (a JSON object with \"boxes\" is expected)"},
        {"{}", "the patch: missing key \"boxes\""},
        {R"({"boxes": {}})", "\"boxes\" is not a list"},
        {R"({"boxes": [3]})", "box 1 is not an object"},
        {R"({"boxes": [{"id": 1}]})", "box 1: missing key \"class\""},
        {R"({"boxes": [{"class": "kvo.list"}]})", "box 1: missing key \"id\""},
        {R"({"boxes": [{"id": -2, "class": "kvo.list"}]})", "box 1: \"id\" is not a number from 0"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}, {"id": 1, "class": "kvo.list"}]})",
         "box 2: the id 1 is used twice"},
        {R"({"boxes": [{"id": 1, "class": 5}]})", "box 1: \"class\" is not a class name"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "args": 5}]})", "box 1: \"args\" is not a list"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": [true]}}]})",
         "box 1: key \"k\": true is not an atom"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": 18446744073709551615}}]})",
         "box 1: key \"k\": the number 18446744073709551615 is too large"},
        // Integers past 64 bits, however far, are refused alike, where an atom stands and where a number from 0
        // does.
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": 18446744073709551616}}]})",
         "box 1: key \"k\": the number 18446744073709551616 is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": [1, 100000000000000000000000]}}]})",
         "box 1: key \"k\": the number 100000000000000000000000 is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "args": [-9223372036854775809]}]})",
         "box 1: \"args\": the number -9223372036854775809 is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "replay": [["set", -100000000000000000000]]}]})",
         "box 1: \"replay\" message: the number -100000000000000000000 is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, 9223372036854775808, 0]]})",
         "connection 1: 9223372036854775808 is not a number from 0"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, 18446744073709551616, 0]]})",
         "connection 1: 18446744073709551616 is not a number from 0"},
        {R"({"boxes": [{"id": 18446744073709551616, "class": "kvo.list"}]})", "box 1: \"id\" is not a number from 0"},
        // Past a double's range too (309 digits and more), where the JSON library gives up on the number.
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "args": [1, )" + std::string(400, '9') + "]}]}",
         "box 1: \"args\": the number " + std::string(400, '9') + " is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": -)" + std::string(309, '2') + "}}]}",
         "box 1: key \"k\": the number -" + std::string(309, '2') + " is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "replay": [["set", )" + std::string(400, '9') + "]]}]}",
         "box 1: \"replay\" message: the number " + std::string(400, '9') + " is too large"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, )" + std::string(400, '9') + ", 0]]}",
         "connection 1: " + std::string(400, '9') + " is not a number from 0"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": {"float": "big"}}}]})",
         "box 1: key \"k\": \"big\" is not a float"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "replay": [[1]]}]})",
         "box 1: a \"replay\" message does not start with a selector"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, 9, 0]]})",
         "connection 1: there is no box with the id 9"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, 1]]})",
         "connection 1 is not [source id, outlet, destination id, inlet]"},
        // Nesting deeper than a recursive writer's stack.
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "args": [)" + std::string(200000, '[') +
             std::string(200000, ']') + "]}]}",
         "box 1: \"args\": a list is not an atom"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, {"a": [1]}, 0]]})",
         "connection 1: an object is not a number from 0"},
        // A box's keys are checked in one order whatever their order in the file, the boxes before the
        // connections, each connection whole before the next; a key given twice counts with its last value.
        {R"({"boxes": [{"class": 5, "id": -2}]})", "box 1: \"id\" is not a number from 0"},
        {R"({"connections": [[1, 0, 9, 0]], "boxes": [{"id": 1, "class": "kvo.nosuch"}, 3]})",
         "box 2 is not an object"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list"}], "connections": [[1, 0, 9, 0], [1, 0]]})",
         "connection 1: there is no box with the id 9"},
        {R"({"boxes": [], "boxes": 3})", "\"boxes\" is not a list"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "saved": {"k": 1, "k": [true]}}]})",
         "box 1: key \"k\": true is not an atom"},
        {R"({"boxes": [{"id": 1, "class": "kvo.list", "replay": [["set"], [2]], "replay": [[3]]}]})",
         "box 1: a \"replay\" message does not start with a selector"},
    });
}

// A list far longer than the reader gathers in one piece comes back whole and in order, and one that holds a
// value that is no atom far into it is refused.
TEST_F(PatchTest, LongListsComeBackWholeOrAreRefused)
{
    const long n = 200001;
    std::string values;
    for (long i = 0; i < n; i++)
        values += (i ? ", " : "") + std::to_string(i % 1000 - 500);
    write("long.json", R"({"boxes": [{"id": 1, "class": "test.patchbox", "saved": {"kept": [)" + values + "]}}]}");
    t_patcher *p = patcher_load("long.json");
    ASSERT_NE(p, nullptr);
    Report r = report(patcher_getbox(p, 0));
    ASSERT_EQ((long)r.kept.size(), n);
    long wrong = 0;
    for (long i = 0; i < n; i++)
        wrong += r.kept[(size_t)i].a_type != A_LONG || atom_getlong(&r.kept[(size_t)i]) != i % 1000 - 500;
    EXPECT_EQ(wrong, 0);
    patcher_free(p);
    write("long.json", R"({"boxes": [{"id": 1, "class": "test.patchbox", "saved": {"kept": [)" + values + ", null, " +
                           values + "]}}]}");
    EXPECT_EQ(patcher_load("long.json"), nullptr);
    EXPECT_EQ(console_lines(), V{"error: patch long.json: box 1: key \"kept\": null is not an atom"});
}
