// kvo.list loaded from its bundle and driven through its inlet.
#include "testsupport.h"

using V = std::vector<std::string>;

class ListTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        x = make("kvo.list");
        ASSERT_NE(x, nullptr);
        tap = new Tap(x);
    }
    void TearDown() override
    {
        delete tap;
        object_free(x);
        HostTest::TearDown();
    }
    void *x = nullptr;
    Tap *tap = nullptr;
};

// Three elements and four bangs: bangs one to three give 10, 20 and 30, and the fourth wraps back
// to 10. Each output sends the 1-based index on outlet 1 before the value on outlet 0. Outlet 2
// bangs ahead of both only when the last element leaves.
TEST_F(ListTest, StepsWrapsAndBangsAtTheLastElement)
{
    send(x, "list 10 20 30");
    for (int i = 0; i < 4; i++)
        send(x, "bang");
    EXPECT_EQ(tap->all(), (V{"1: int 1", "0: int 10", "1: int 2", "0: int 20", "2: bang", "1: int 3", "0: int 30",
                             "1: int 1", "0: int 10"}));
}

// An index wraps by the list length: on three elements, index 6 reaches element 3 and index 7
// reaches element 1. The next bang then continues from the element after the one indexed. Index 2
// itself sends no bang on outlet 2, but the bang after it does, because it reaches 30, the last
// element.
TEST_F(ListTest, IndexWrapsAndMovesTheNextPosition)
{
    send(x, "list 10 20 30");
    struct {
        const char *msg;
        V out;
    } cases[] = {
        {"index 6", {"1: int 3", "0: int 30"}},
        {"bang", {"1: int 1", "0: int 10"}},
        {"index 7", {"1: int 1", "0: int 10"}},
        {"bang", {"1: int 2", "0: int 20"}},
        {"index 2", {"1: int 2", "0: int 20"}},
        {"bang", {"2: bang", "1: int 3", "0: int 30"}},
    };
    for (auto &c : cases) {
        tap->clear();
        send(x, c.msg);
        EXPECT_EQ(tap->all(), c.out) << c.msg;
    }
}

// Each stored atom keeps its type, so tap->at(0), which holds outlet 0's messages without the
// outlet prefix, reads int, float and symbol in turn.
TEST_F(ListTest, ElementsLeaveWithTheirOwnType)
{
    send(x, "list 1 2.5 word");
    send(x, "bang");
    send(x, "bang");
    send(x, "bang");
    EXPECT_EQ(tap->at(0), (V{"int 1", "float 2.5", "symbol word"}));
}

// Zero and negative indexes each post one error line naming the index, and no outlet sends
// anything.
TEST_F(ListTest, IndexBelowOneIsRefused)
{
    send(x, "list 10 20 30");
    send(x, "index 0");
    send(x, "index -4");
    EXPECT_EQ(console_lines(), (V{"error kvo.list: can't find index 0", "error kvo.list: can't find index -4"}));
    EXPECT_TRUE(tap->all().empty());
}

// With no list stored, bang, index and random each post one line and send nothing. Only length
// answers, with 0 on outlet 0.
TEST_F(ListTest, WithoutAListEveryOutputPostsAndLengthIsZero)
{
    send(x, "bang");
    send(x, "index 3");
    send(x, "random");
    send(x, "length");
    EXPECT_EQ(console_lines(), (V{"post: kvo.list: no list set", "post: kvo.list: no list set",
                                  "post: kvo.list: no list set"}));
    EXPECT_EQ(tap->all(), (V{"0: int 0"}));
}

// An int or a symbol replaces the list with a one-element list. Each bang therefore sends that
// element and, since it is also the last element, bangs outlet 2 every time.
TEST_F(ListTest, IntAndSymbolStoreOneElementLists)
{
    send(x, "int 5");
    send(x, "bang");
    send(x, "symbol hello");
    send(x, "bang");
    send(x, "bang");
    EXPECT_EQ(tap->at(0), (V{"int 5", "symbol hello", "symbol hello"}));
    EXPECT_EQ(tap->at(2), (V{"bang", "bang", "bang"}));
}

// Of 300 atoms only the first 255 are kept. Length reports 255, index 255 reaches the last kept
// atom (255), and index 256 wraps to the first (1).
TEST_F(ListTest, KeepsTheFirst255Atoms)
{
    std::string msg = "list";
    for (int i = 1; i <= 300; i++)
        msg += " " + std::to_string(i);
    send(x, msg);
    send(x, "length");
    send(x, "index 255");
    send(x, "index 256");
    EXPECT_EQ(tap->at(0), (V{"int 255", "int 255", "int 1"}));
}

TEST_F(ListTest, RandomStartsAtOneThenFollowsTheGenerator)
{
    // Generator: state 871539, then state * 1103515245 + 12345 (mod 2^64); the low 16 bits are drawn.
    // First value's low 16 bits: 50992, so the second "random" on 3 elements gives 1 + 3 * 50992 / 65536 = 3.
    send(x, "list 10 20 30");
    send(x, "random");
    EXPECT_EQ(tap->all(), (V{"1: int 1", "0: int 10"}));
    tap->clear();
    // Running the queue lets the pending draw happen, so this random uses the generator's first
    // value. That random then leaves exactly one more entry in the queue.
    host_run_pending(0);
    send(x, "random");
    EXPECT_EQ(tap->all(), (V{"1: int 3", "0: int 30"}));
    EXPECT_EQ(host_pending_count(), 1);
}

// The queue never runs between the two randoms, so the second one still finds no new draw and
// repeats position 1. tap->at(1) is the index outlet.
TEST_F(ListTest, TwoRandomsBeforeTheQueueRunsUseTheSameDraw)
{
    send(x, "list 10 20 30");
    send(x, "random");
    send(x, "random");
    EXPECT_EQ(tap->at(1), (V{"int 1", "int 1"}));
}

TEST_F(ListTest, ScrambleIsAPermutationFromTheGenerator)
{
    // Positions drawn with 1 + (5 * c) / 65536 from the low 16 bits c, skipping positions already drawn:
    // a fresh generator gives 4 2 1 3 5, then 1 2 3 for the next scramble of three.
    send(x, "list a b c d e");
    send(x, "scramble");
    EXPECT_TRUE(tap->all().empty()) << "the scramble runs in a queue element";
    host_run_pending(0);
    EXPECT_EQ(tap->all(), (V{"1: list 4 2 1 3 5", "0: list d b a c e"}));
    tap->clear();
    // This second scramble starts from where the first one left the generator, so even the order 1
    // 2 3 can come out.
    send(x, "list a b c");
    send(x, "scramble");
    host_run_pending(0);
    EXPECT_EQ(tap->all(), (V{"1: list 1 2 3", "0: list a b c"}));
}

// For a single element, outlet 0 sends the element with its own type instead of a list, while
// outlet 1 still sends a one-atom list of positions.
TEST_F(ListTest, ScrambleOfOneElementSendsTheElementItself)
{
    send(x, "int 5");
    send(x, "scramble");
    host_run_pending(0);
    EXPECT_EQ(tap->all(), (V{"1: list 1", "0: int 5"}));
}

// After one bang the next position is 2. The scramble leaves it there, so the following bang sends
// element 2.
TEST_F(ListTest, ScrambleKeepsTheNextPosition)
{
    send(x, "list 10 20 30");
    send(x, "bang");
    send(x, "scramble");
    host_run_pending(0);
    tap->clear();
    send(x, "bang");
    EXPECT_EQ(tap->all(), (V{"1: int 2", "0: int 20"}));
}

TEST_F(ListTest, AssistTexts)
{
    EXPECT_EQ(assist_text(x, 1, 0), "List input. Bang outputs each listelement separately.");
    EXPECT_EQ(assist_text(x, 2, 0), "Output of each listelement.");
    EXPECT_EQ(assist_text(x, 2, 1), "Index of listelement");
    EXPECT_EQ(assist_text(x, 2, 2), "Bang when last item output.");
    // A fourth outlet number gets an empty assist text.
    EXPECT_EQ(assist_text(x, 2, 3), "");
}

TEST_F(ListTest, NotInTheFinderAndFreedWithPendingWork)
{
    EXPECT_EQ(finder_category(gensym("kvo.list")), nullptr);
    send(x, "list 1 2");
    send(x, "scramble");
    send(x, "random");
    object_free(x);
    // x is made again so TearDown frees a live object. The Tap still holds the first object, so it
    // only sees what that object sent before it was freed: the random's two lines, and nothing
    // from the scramble left in the queue.
    x = make("kvo.list");
    host_run_pending(0);
    EXPECT_TRUE(tap->all().size() == 2u); // only the random output before the free
}
