// The patcher's boxes: their order, names and dictionaries as boxes are made and freed in any order, among many.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "kvo/patcher.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// A minimal box class: the object header comes first, as object_alloc requires, followed by the
// single outlet the constructor makes.
struct t_plain {
    t_object ob;
    t_outlet *out;
};

// Shared by every test in the process, so SetUp makes and registers the class only while this is
// still null.
t_class *plain_class;

// Constructor for "test.plainbox": it takes no arguments and gives each box one outlet.
void *plain_new()
{
    t_plain *x = (t_plain *)object_alloc(plain_class);
    x->out = outlet_new(x, nullptr);
    return x;
}

class PatcherTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!plain_class) {
            plain_class = class_new("test.plainbox", (method)plain_new, 0L, sizeof(t_plain), 0L, 0);
            class_register(gensym("box"), plain_class);
        }
        // Each test starts with a new, empty patcher, which TearDown frees.
        p = patcher_new();
    }
    void TearDown() override
    {
        patcher_free(p);
        // Runs the host's pending work after the patcher is freed and before the base TearDown.
        host_run_pending(0);
        HostTest::TearDown();
    }

    // Makes `n` boxes named "b0", "b1", ..., each with a dictionary of its own.
    void make_boxes(int n)
    {
        // Appends to boxes and dicts, so boxes[i] is named "b<i>" only when both vectors were
        // empty before the call.
        for (int i = 0; i < n; i++) {
            t_dictionary *d = dictionary_new();
            void *x = patcher_newobject(p, gensym("test.plainbox"), 0, nullptr, d);
            // A fatal assertion here returns from make_boxes only, not from the test that called
            // it.
            ASSERT_TRUE(x);
            ASSERT_EQ(patcher_setboxname(p, x, gensym(("b" + std::to_string(i)).c_str())), MAX_ERR_NONE);
            boxes.push_back(x);
            dicts.push_back(d);
        }
    }

    // The names of the patcher's boxes in its order.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (long i = 0; i < patcher_boxcount(p); i++)
            out.push_back(patcher_boxname(p, patcher_getbox(p, i))->s_name);
        return out;
    }

    t_patcher *p = nullptr;
    std::vector<void *> boxes;
    std::vector<t_dictionary *> dicts;
};

// The order in which the boxes 0 .. n - 1 are freed, by the pattern's name.
std::vector<int> free_order(const std::string &pattern, int n)
{
    // Every pattern yields each index once. For n = 6, "middle outward" gives 2 3 1 4 0 5, and
    // "every third" gives 3 0, then 4 5 1 2.
    std::vector<int> order;
    if (pattern == "oldest first")
        for (int i = 0; i < n; i++)
            order.push_back(i);
    else if (pattern == "newest first")
        for (int i = n - 1; i >= 0; i--)
            order.push_back(i);
    else if (pattern == "middle outward")
        for (int k = 0; k < n; k++)
            order.push_back(k % 2 ? n / 2 + (k - 1) / 2 : n / 2 - k / 2 - 1);
    else // "every third from the middle, then the rest"
        for (int pass = 0; pass < 2; pass++)
            for (int i = n / 2; i < n + n / 2; i++)
                if ((i % 3 == 0) == (pass == 0))
                    order.push_back(i % n);
    return order;
}

TEST_F(PatcherTest, BoxesFreedInAnyOrderLeaveTheOthersInTheOrderTheyWereMade)
{
    const int n = 300;
    for (const char *pattern : {"oldest first", "newest first", "middle outward", "every third"}) {
        SCOPED_TRACE(pattern);
        make_boxes(n);
        std::vector<int> order = free_order(pattern, n);
        // Guards against a pattern that skips or repeats an index, which would leave boxes behind
        // or free one twice.
        ASSERT_EQ((int)order.size(), n);
        std::vector<bool> gone(n, false);
        for (size_t k = 0; k < order.size(); k++) {
            object_free(boxes[(size_t)order[k]]);
            gone[(size_t)order[k]] = true;
            // Checked after freeing several boxes in a row too, not only after each one.
            if (k % 7 != 0 && k + 1 != order.size())
                continue;
            // The survivors' names in the order they were made, which is the order the patcher
            // must report.
            std::vector<std::string> expected;
            for (int i = 0; i < n; i++)
                if (!gone[(size_t)i])
                    expected.push_back("b" + std::to_string(i));
            ASSERT_EQ(names(), expected) << "after " << k + 1 << " frees";
            for (int i = 0; i < n; i++) {
                if (gone[(size_t)i])
                    continue;
                // Each survivor keeps its own dictionary and its owning patcher however many
                // others were freed around it.
                ASSERT_EQ(patcher_boxdictionary(p, boxes[(size_t)i]), dicts[(size_t)i]);
                ASSERT_EQ(patcher_of(boxes[(size_t)i]), p);
            }
        }
        EXPECT_EQ(patcher_boxcount(p), 0);
        // With no boxes left, index 0 is out of range and returns null.
        EXPECT_EQ(patcher_getbox(p, 0), nullptr);
        // Cleared so the next pattern's make_boxes again lines up index i with "b<i>".
        boxes.clear();
        dicts.clear();
        host_run_pending(0);
    }
}

TEST_F(PatcherTest, BoxesMadeAfterFreesComeAfterTheOnesThatStay)
{
    make_boxes(6);
    object_free(boxes[1]);
    object_free(boxes[4]);
    // A box can be made with a null dictionary.
    void *late = patcher_newobject(p, gensym("test.plainbox"), 0, nullptr, nullptr);
    patcher_setboxname(p, late, gensym("late"));
    object_free(boxes[0]);
    // Freeing b0 after "late" was added still keeps "late" last: 4 survivors, so index 3 is
    // "late", and 4 and -1 are out of range.
    EXPECT_EQ(names(), (std::vector<std::string>{"b2", "b3", "b5", "late"}));
    EXPECT_EQ(patcher_getbox(p, 3), late);
    EXPECT_EQ(patcher_getbox(p, 4), nullptr);
    EXPECT_EQ(patcher_getbox(p, -1), nullptr);
}

TEST_F(PatcherTest, NamesAreSetReplacedFoundAndGoWithTheirBox)
{
    make_boxes(3);
    EXPECT_EQ(patcher_boxname(p, boxes[1]), gensym("b1"));
    ASSERT_EQ(patcher_setboxname(p, boxes[1], gensym("other")), MAX_ERR_NONE);
    EXPECT_EQ(patcher_boxname(p, boxes[1]), gensym("other"));
    EXPECT_EQ(patcher_boxname(p, boxes[0]), gensym("b0"));
    EXPECT_EQ(patcher_boxname(p, boxes[2]), gensym("b2"));
    // A null name clears the box's name, which then reads back as the empty symbol.
    ASSERT_EQ(patcher_setboxname(p, boxes[2], nullptr), MAX_ERR_NONE);
    EXPECT_EQ(patcher_boxname(p, boxes[2]), symbol_empty());
    // Two boxes may carry the same name; each keeps its own.
    ASSERT_EQ(patcher_setboxname(p, boxes[0], gensym("other")), MAX_ERR_NONE);
    // This frees the box that shares "other" with boxes[0], which keeps its own name.
    object_free(boxes[1]);
    EXPECT_EQ(patcher_boxname(p, boxes[0]), gensym("other"));
    // The freed box's pointer is no longer found, so the name is empty, setting a name fails and
    // there is no dictionary.
    EXPECT_EQ(patcher_boxname(p, boxes[1]), symbol_empty());
    EXPECT_EQ(patcher_setboxname(p, boxes[1], gensym("again")), MAX_ERR_INVALID_PTR);
    EXPECT_EQ(patcher_boxdictionary(p, boxes[1]), nullptr);
    // A box of another patcher is not found in this one.
    t_patcher *q = patcher_new();
    void *theirs = patcher_newobject(q, gensym("test.plainbox"), 0, nullptr, nullptr);
    patcher_setboxname(q, theirs, gensym("theirs"));
    EXPECT_EQ(patcher_boxname(p, theirs), symbol_empty());
    EXPECT_EQ(patcher_setboxname(p, theirs, gensym("mine")), MAX_ERR_INVALID_PTR);
    EXPECT_EQ(patcher_boxname(q, theirs), gensym("theirs"));
    // A null box is reported with the empty name.
    EXPECT_EQ(patcher_boxname(p, nullptr), symbol_empty());
    patcher_free(q);
}

TEST_F(PatcherTest, ASaveAfterFreesFromTheMiddleWritesTheBoxesThatStayInOrder)
{
    make_boxes(10);
    for (int i : {5, 2, 8, 3})
        object_free(boxes[(size_t)i]);
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kvo-patcher-test-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/after.json";
    ASSERT_EQ(patcher_save(p, file.c_str()), 0);
    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_TRUE(loaded);
    std::vector<std::string> got;
    for (long i = 0; i < patcher_boxcount(loaded); i++)
        got.push_back(patcher_boxname(loaded, patcher_getbox(loaded, i))->s_name);
    // Boxes 5, 2, 8 and 3 were freed, so 0, 1, 4, 6, 7 and 9 remain in their original order.
    EXPECT_EQ(got, (std::vector<std::string>{"b0", "b1", "b4", "b6", "b7", "b9"}));
    patcher_free(loaded);
    // Removes the temporary folder together with the saved file.
    fs::remove_all(dir);
}

} // namespace
