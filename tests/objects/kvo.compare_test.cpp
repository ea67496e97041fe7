// kvo.compare loaded from its bundle.
#include "testsupport.h"

using V = std::vector<std::string>;

TEST_F(HostTest, CompareSendsTheSignOfTheComparison)
{
    // The argument apple is the symbol each incoming selector is compared with: 1 when the
    // selector sorts after it, -1 before, 0 when equal.
    void *x = make("kvo.compare", "apple");
    ASSERT_NE(x, nullptr);
    Tap tap(x);
    // "set banana" sends nothing but replaces the symbol compared against. The bang after it
    // therefore compares the stored banana with banana and gives 0, while a bang alone repeats the
    // last comparison.
    for (const char *m : {"apple", "banana", "bang", "set banana", "bang", "aardvark 1 2 3", "int 4", "list 1 2"})
        send(x, m);
    // "int" and "list" are selectors like any other: "int" sorts after "banana", "list" too.
    EXPECT_EQ(tap.at(0), (V{"int 0", "int 1", "int 1", "int 0", "int -1", "int 1", "int 1"}));
    object_free(x);
}

TEST_F(HostTest, CompareBeforeAnyMessageComparesTheEmptySymbol)
{
    void *x = make("kvo.compare", "apple");
    void *y = make("kvo.compare");
    void *z = make("kvo.compare", "12");
    Tap tx(x), ty(y), tz(z);
    send(x, "bang");
    send(y, "bang");
    send(z, "bang"); // a number is not a symbol argument: compares with the empty symbol
    // The empty symbol sorts before apple, hence -1; with no symbol argument both sides are empty.
    EXPECT_EQ(tx.at(0), (V{"int -1"}));
    EXPECT_EQ(ty.at(0), (V{"int 0"}));
    EXPECT_EQ(tz.at(0), (V{"int 0"}));
    for (void *o : {x, y, z})
        object_free(o);
}

TEST_F(HostTest, CompareWithAttributeAndRegistration)
{
    void *x = make("kvo.compare", "apple");
    Tap tap(x);
    send(x, "compare-with pear");
    send(x, "pear");
    EXPECT_EQ(tap.at(0), (V{"int 0"}));
    EXPECT_EQ(object_attr_getsym(x, gensym("compare-with")), gensym("pear"));
    EXPECT_EQ(finder_category(gensym("kvo.compare")), gensym("Arithmetic"));
    long ac = 0;
    t_atom *av = nullptr;
    // The default comes back as atoms that the caller frees with sysmem_freeptr.
    class_attr_getattr(((t_object *)x)->o_class, gensym("compare-with"), gensym("default"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "mystring");
    sysmem_freeptr(av);
    EXPECT_EQ(assist_text(x, 1, 0), "Symbol to compare");
    EXPECT_EQ(assist_text(x, 2, 0), "1 if  both symbols are equal, 0 if not.");
    object_free(x);
}
