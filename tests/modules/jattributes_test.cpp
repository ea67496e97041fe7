// Attribute value converters: what each getter answers, which atoms each setter takes, and what a refusal
// leaves stored.
#include "testsupport.h"
#include "kvo.jattributes.h"

namespace {

class JattributesTest : public HostTest {};

TEST_F(JattributesTest, GettersAnswerFreshOrReusedAtoms)
{
    // The count and pointer start empty, so the first getter has no atoms to reuse and must
    // allocate.
    long ac = 0;
    t_atom *av = nullptr;
    // Getters answer 0 and leave their value in ac and av.
    ASSERT_EQ(jattributes_getlong(-7, nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "-7");
    ASSERT_EQ(jattributes_getfloat(2.5, nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "2.5");
    ASSERT_EQ(jattributes_getsym(gensym("quorvane"), nullptr, &ac, &av), 0);
    EXPECT_EQ(text_of(ac, av), "quorvane");
    // a colour needs four atoms: the single one above is not enough and new ones are made
    t_atom *one = av;
    t_jrgba c = {0.25, 0.5, 0.75, 1};
    // The colour comes back as four float atoms in red, green, blue, alpha order.
    ASSERT_EQ(jattributes_getjrgba(&c, nullptr, &ac, &av), 0);
    EXPECT_EQ(ac, 4);
    EXPECT_NE(av, one);
    for (long i = 0; i < 4; i++)
        EXPECT_EQ(atom_gettype(av + i), A_FLOAT) << i;
    EXPECT_EQ(text_of(ac, av), "0.25 0.5 0.75 1.0");
    // The test frees the one-atom block itself, because the getter replaced av without freeing it.
    sysmem_freeptr(one);
    // enough atoms of the caller's are reused
    t_atom *four = av;
    ASSERT_EQ(jattributes_getlong(3, nullptr, &ac, &av), 0);
    EXPECT_EQ(av, four);
    EXPECT_EQ(ac, 1);
    sysmem_freeptr(four);
}

TEST_F(JattributesTest, SettersTakeOnlyTheirType)
{
    // Each case marks which setters take the atoms; a setter that takes them answers 0, and one
    // that refuses answers -2 and leaves its target as it was.
    const struct {
        const char *atoms;
        bool takes_long, takes_float, takes_sym;
    } cases[] = {
        {"300", true, false, false},
        {"3.5", false, true, false},
        {"abc", false, false, true},
        {"", false, false, false},
        {"abc 4", false, false, true},
    };
    // In "abc 4" the symbol setter takes "abc"; the extra atom does not make it refuse.
    for (const auto &c : cases) {
        std::vector<t_atom> a = parse(c.atoms);
        long ac = (long)a.size();
        // An empty parse passes a null pointer with count 0.
        t_atom *av = a.empty() ? nullptr : a.data();
        // Every target starts at 9, or at the symbol old, so an untouched value shows.
        long l = 9;
        short s = 9;
        char ch = 9;
        double d = 9;
        t_symbol *sym = gensym("old");
        EXPECT_EQ(jattributes_long(&l, nullptr, ac, av), c.takes_long ? 0 : -2) << c.atoms;
        EXPECT_EQ(jattributes_short(&s, nullptr, ac, av), c.takes_long ? 0 : -2) << c.atoms;
        EXPECT_EQ(jattributes_char(&ch, nullptr, ac, av), c.takes_long ? 0 : -2) << c.atoms;
        EXPECT_EQ(jattributes_float(&d, nullptr, ac, av), c.takes_float ? 0 : -2) << c.atoms;
        EXPECT_EQ(jattributes_sym(&sym, nullptr, ac, av), c.takes_sym ? 0 : -2) << c.atoms;
        EXPECT_EQ(l, c.takes_long ? 300 : 9) << c.atoms;
        EXPECT_EQ(s, c.takes_long ? 300 : 9) << c.atoms;
        // 300 keeps its low 8 bits: 44
        EXPECT_EQ(ch, c.takes_long ? 44 : 9) << c.atoms;
        EXPECT_EQ(d, c.takes_float ? 3.5 : 9) << c.atoms;
        EXPECT_EQ(sym, c.takes_sym ? gensym("abc") : gensym("old")) << c.atoms;
    }
    // a short keeps the low 16 bits
    short s = 0;
    std::vector<t_atom> big = parse("70000");
    EXPECT_EQ(jattributes_short(&s, nullptr, 1, big.data()), 0);
    // 70000 wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(s, 70000 - 65536);
}

TEST_F(JattributesTest, ColourComponentsAreTakenOneByOne)
{
    const struct {
        const char *atoms;
        t_max_err answer;
        t_jrgba stored;
    } cases[] = {
        {"0.5 0.2 0.3 0.4", 0, {0.5, 0.2, 0.3, 0.4}},
        {"0.5 0.2 abc 1.", -2, {0.5, 0.2, 9, 9}},
        {"0.5 0.2 0.3", -2, {0.5, 0.2, 0.3, 9}},
        {"1 0.2 0.3 0.4", -2, {9, 9, 9, 9}},
        {"", -2, {9, 9, 9, 9}},
    };
    // Components are stored in order until one is refused: the abc case keeps red and green, the
    // three-atom case keeps three and fails on the missing alpha, and the long 1 is refused before
    // anything is stored.
    for (const auto &c : cases) {
        std::vector<t_atom> a = parse(c.atoms);
        // The value 9 in every component shows which ones a refused call wrote.
        t_jrgba v = {9, 9, 9, 9};
        EXPECT_EQ(jattributes_jrgba(&v, nullptr, (long)a.size(), a.empty() ? nullptr : a.data()), c.answer)
            << c.atoms;
        EXPECT_EQ(v.red, c.stored.red) << c.atoms;
        EXPECT_EQ(v.green, c.stored.green) << c.atoms;
        EXPECT_EQ(v.blue, c.stored.blue) << c.atoms;
        EXPECT_EQ(v.alpha, c.stored.alpha) << c.atoms;
    }
}

} // namespace
