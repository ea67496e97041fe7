// Memory blocks, binbufs, dictionaries, atom arrays, linked lists and atom text.
#include <cstring>

#include "testsupport.h"

using V = std::vector<std::string>;

TEST_F(HostTest, BlocksKnowTheirExactSize)
{
    // Sizes include zero, and each block must report exactly the size asked for, not a rounded
    // one.
    for (long n : {0L, 1L, 13L, 250L, 4097L}) {
        char *p = sysmem_newptr(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(sysmem_ptrsize(p), n);
        EXPECT_TRUE(sysmem_isblock(p));
        // New blocks come back zero-filled.
        for (long i = 0; i < n; i++)
            ASSERT_EQ(p[i], 0);
        // Growing by 3 must update the recorded size as well.
        p = sysmem_resizeptr(p, n + 3);
        EXPECT_EQ(sysmem_ptrsize(p), n + 3);
        sysmem_freeptr(p);
        // A freed block is no longer recognised as a block.
        EXPECT_FALSE(sysmem_isblock(p));
    }
    char local[4];
    EXPECT_FALSE(sysmem_isblock(local));
    sysmem_freeptr(local); // not ours: ignored
    sysmem_freeptr(nullptr);
    // A negative size allocates nothing.
    EXPECT_EQ(sysmem_newptr(-1), nullptr);
}

TEST_F(HostTest, HandlesGrowByAppending)
{
    t_handle h = sysmem_newhandleclear(0);
    // Each call appends its 4 bytes to the end of the handle and returns 0 on success.
    EXPECT_EQ(sysmem_ptrandhand((void *)"MThd", h, 4), 0);
    EXPECT_EQ(sysmem_ptrandhand((void *)"\0\0\0\6", h, 4), 0);
    EXPECT_EQ(sysmem_handlesize(h), 8);
    // The two appends lie back to back: "MThd" then the four bytes given second.
    EXPECT_EQ(memcmp(*h, "MThd\0\0\0\6", 8), 0);
    // Shrinking to 2 keeps only the first 2 bytes.
    EXPECT_EQ(sysmem_resizehandle(h, 2), 0);
    EXPECT_EQ(sysmem_handlesize(h), 2);
    sysmem_freehandle(h);
}

namespace {
struct t_rec {
    t_object ob;
};
t_class *rec_class;
std::vector<std::string> got;
// Records the selector and its arguments; a message with no arguments leaves a trailing space, as
// in "surface ".
void rec_any(t_rec *, t_symbol *s, long ac, t_atom *av) { got.push_back(std::string(s->s_name) + " " + text_of(ac, av)); }
void rec_int(t_rec *, t_atom_long v) { got.push_back("int " + std::to_string(v)); }
} // namespace

TEST_F(HostTest, BinbufKeepsCommasAndEvaluatesMessagesSplitAtThem)
{
    // The class is made once and reused by later tests, since rec_class outlives each test.
    if (!rec_class) {
        rec_class = class_new("test.rec", 0L, 0L, sizeof(t_rec), 0L, 0);
        class_addmethod(rec_class, (method)rec_any, "anything", A_GIMME, 0);
        class_addmethod(rec_class, (method)rec_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), rec_class);
    }
    t_rec *r = (t_rec *)object_alloc(rec_class);
    t_binbuf *b = binbuf_new();
    std::vector<t_atom> a = parse("surface , part 1 -2 127 , surfacedone , 5");
    // Atoms are appended one at a time; the commas parsed as separate atoms stay in the buffer as
    // symbols.
    for (auto &at : a)
        binbuf_append(b, nullptr, 1, &at);
    // The "sll" format adds a comma symbol and the longs 7 and 8 at the end of the buffer.
    binbuf_vinsert(b, "sll", gensym(","), 7L, 8L);
    long ac = 0;
    t_atom *av = nullptr;
    binbuf_getatoms(b, &ac, &av);
    EXPECT_EQ(text_of(ac, av), "surface , part 1 -2 127 , surfacedone , 5 , 7 8");
    got.clear();
    // Evaluation splits at the commas into 5 messages: "surface" and "surfacedone" reach
    // "anything" with no arguments, a lone 5 reaches "int", and "7 8", which starts with a number,
    // goes as "list".
    EXPECT_EQ(binbuf_eval(b, 0, nullptr, r), 5);
    EXPECT_EQ(got, (V{"surface ", "part 1 -2 127", "surfacedone ", "int 5", "list 7 8"}));
    object_free(b);
    object_free(r);
}

namespace {
// A receiver that, on the first message of an evaluation, changes or frees the buffer being evaluated, or writes
// into the atoms it was given.
t_class *meddler_class;
// The buffer under evaluation; it is set to null when the receiver frees it, so the test does not
// read it afterwards.
t_binbuf *meddled;
std::string meddling;
void meddler_any(t_rec *, t_symbol *s, long ac, t_atom *av)
{
    got.push_back(std::string(s->s_name) + " " + text_of(ac, av));
    // Only the first message of an evaluation meddles.
    if (got.size() > 1)
        return;
    std::vector<t_atom> other = parse("x , y");
    if (meddling == "set")
        binbuf_set(meddled, nullptr, (long)other.size(), other.data());
    else if (meddling == "append")
        binbuf_append(meddled, nullptr, (long)other.size(), other.data());
    else if (meddling == "write") {
        long n = 0;
        t_atom *atoms = nullptr;
        binbuf_getatoms(meddled, &n, &atoms);
        for (long i = 0; i < n; i++)
            atom_setsym(&atoms[i], gensym("w"));
    } else if (meddling == "own")
        for (long i = 0; i < ac; i++)
            atom_setlong(&av[i], 0);
    else if (meddling == "free") {
        // Freeing the buffer in the middle of its own evaluation.
        object_free(meddled);
        meddled = nullptr;
    }
}
} // namespace

TEST_F(HostTest, AnEvaluationSendsTheMessagesItBeganWithWhateverTheReceiverDoesToTheBuffer)
{
    if (!meddler_class) {
        meddler_class = class_new("test.meddler", 0L, 0L, sizeof(t_rec), 0L, 0);
        class_addmethod(meddler_class, (method)meddler_any, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), meddler_class);
    }
    t_rec *r = (t_rec *)object_alloc(meddler_class);
    struct {
        std::string meddling, after; // what the receiver does; the buffer's atoms after the evaluation
    } cases[] = {
        {"nothing", "a 1 , b 2 3 , c"},
        {"set", "x , y"},
        {"append", "a 1 , b 2 3 , c x , y"},
        {"write", "w w w w w w w w"},
        {"own", "a 1 , b 2 3 , c"},
        {"free", ""},
    };
    for (auto &c : cases) {
        meddling = c.meddling;
        meddled = binbuf_new();
        std::vector<t_atom> a = parse("a 1 , b 2 3 , c");
        binbuf_set(meddled, nullptr, (long)a.size(), a.data());
        got.clear();
        // In every case the evaluation still sends exactly the three messages the buffer held when
        // it began.
        EXPECT_EQ(binbuf_eval(meddled, 0, nullptr, r), 3) << c.meddling;
        EXPECT_EQ(got, (V{"a 1", "b 2 3", "c "})) << c.meddling;
        std::string after;
        if (meddled) {
            long n = 0;
            t_atom *atoms = nullptr;
            binbuf_getatoms(meddled, &n, &atoms);
            after = text_of(n, atoms);
            object_free(meddled);
        }
        EXPECT_EQ(after, c.after) << c.meddling;
    }
    object_free(r);
}

TEST_F(HostTest, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("embed"), 1);
    dictionary_appendsym(d, gensym("text"), gensym("a b"));
    dictionary_appendatoms(d, gensym("rect"), 4, parse("0. 0. 60. 45.").data());
    // Appending an existing key replaces its value in place, so there are 3 keys and "embed" stays
    // first.
    dictionary_appendlong(d, gensym("embed"), 0);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(keys[0], gensym("embed"));
    EXPECT_EQ(keys[2], gensym("rect"));
    // The caller owns the keys array and frees it with sysmem_freeptr.
    sysmem_freeptr(keys);
    t_atom_long v = -1;
    EXPECT_EQ(dictionary_getlong(d, gensym("embed"), &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_NE(dictionary_getlong(d, gensym("missing"), &v), 0);
    long ac;
    t_atom *av;
    dictionary_getatoms(d, gensym("rect"), &ac, &av);
    EXPECT_EQ(text_of(ac, av), "0.0 0.0 60.0 45.0");
    t_atom obj;
    atom_setobj(&obj, d);
    std::vector<t_atom> args = parse("1 2");
    args.push_back(obj);
    // The dictionary is found as the object atom among the arguments.
    EXPECT_EQ(object_dictionaryarg((long)args.size(), args.data()), d);
    // Given only the first two atoms, which hold no dictionary, the lookup yields null.
    EXPECT_EQ(object_dictionaryarg(2, args.data()), nullptr);
    object_free(d);

    std::vector<t_atom> at = parse("@title \"My text\" @visible 1 @rect 1 2 3 4");
    // The quoted title becomes a single symbol, and "@rect" takes all four numbers that follow it.
    t_dictionary *w = attr_args_dictionary((long)at.size(), at.data());
    t_symbol *title;
    dictionary_getsym(w, gensym("title"), &title);
    EXPECT_STREQ(title->s_name, "My text");
    dictionary_getatoms(w, gensym("rect"), &ac, &av);
    EXPECT_EQ(ac, 4);
    object_free(w);
}

TEST_F(HostTest, AtomTextParsesNumbersSymbolsQuotesAndCommas)
{
    std::vector<t_atom> a = parse("12 -3 1.5 -2e3 .5 1e apple \"two words\" a,b , 007 +4");
    // "a,b" splits into three atoms, so the 12 words give 14 atoms; "1e" is not a number and stays
    // a symbol.
    ASSERT_EQ(a.size(), 14u);
    EXPECT_EQ(a[0].a_type, A_LONG);
    EXPECT_EQ(a[1].a_w.w_long, -3);
    EXPECT_EQ(a[2].a_type, A_FLOAT);
    EXPECT_DOUBLE_EQ(a[3].a_w.w_float, -2000.0);
    EXPECT_DOUBLE_EQ(a[4].a_w.w_float, 0.5);
    EXPECT_EQ(a[5].a_type, A_SYM);
    EXPECT_STREQ(a[7].a_w.w_sym->s_name, "two words");
    EXPECT_STREQ(a[8].a_w.w_sym->s_name, "a");
    EXPECT_STREQ(a[9].a_w.w_sym->s_name, ",");
    EXPECT_STREQ(a[10].a_w.w_sym->s_name, "b");
    // "007" reads as the long 7 and "+4" as 4.
    EXPECT_EQ(a[12].a_w.w_long, 7);
    // Floats print with a decimal point, and a symbol containing a space is printed in quotes.
    EXPECT_EQ(text_of((long)a.size(), a.data()), "12 -3 1.5 -2000.0 0.5 1e apple \"two words\" a , b , 7 4");
}

TEST_F(HostTest, AtomCoercions)
{
    t_atom f, s, l;
    atom_setfloat(&f, -2.9);
    atom_setsym(&s, gensym("x"));
    atom_setlong(&l, (t_atom_long)1 << 53);
    // A float converts to a long by truncating toward zero: -2.9 gives -2.
    EXPECT_EQ(atom_getlong(&f), -2);
    EXPECT_EQ(atom_getlong(&s), 0);
    // 2 to the 53rd is exactly representable as a double, so it converts without loss.
    EXPECT_EQ(atom_getfloat(&l), 9007199254740992.0);
    // A long read as a symbol gives the empty symbol.
    EXPECT_EQ(atom_getsym(&l), gensym(""));
    EXPECT_EQ(atom_getobj(&l), nullptr);
    // The attribute-getter convention reuses a large enough caller array.
    t_atom one[1];
    t_atom *av = one;
    long ac = 1;
    char alloc = 1;
    // With ac 1 and a caller array present, that array is kept and alloc is set to 0.
    atom_alloc(&ac, &av, &alloc);
    EXPECT_EQ(av, one);
    EXPECT_EQ(alloc, 0);
    // Four atoms exceed the caller's one, so a new array is allocated, alloc becomes 1, and the
    // caller frees it.
    atom_alloc_array(4, &ac, &av, &alloc);
    EXPECT_NE(av, one);
    EXPECT_EQ(alloc, 1);
    EXPECT_EQ(ac, 4);
    sysmem_freeptr(av);
}

TEST_F(HostTest, SymbolsAreInternedForAnyLength)
{
    // 300000 characters, far longer than any usual symbol.
    std::string big(300000, 'A');
    t_symbol *a = gensym(big.c_str());
    EXPECT_EQ(a, gensym(big.c_str()));
    EXPECT_EQ(strlen(a->s_name), big.size());
    // Interning is case-sensitive.
    EXPECT_NE(gensym("frameRect"), gensym("FrameRect"));
    // A null name interns as the empty symbol.
    EXPECT_EQ(gensym(nullptr), gensym(""));
}

TEST_F(HostTest, AtomArraysAndLinkedLists)
{
    std::vector<t_atom> a = parse("1 b 2.5");
    t_atomarray *arr = atomarray_new(3, a.data());
    // atomarray_new copies the atoms, so changing the source afterwards leaves the array reading
    // "1 b 2.5".
    a[0].a_w.w_long = 9;
    long ac;
    t_atom *av;
    atomarray_getatoms(arr, &ac, &av);
    EXPECT_EQ(text_of(ac, av), "1 b 2.5");
    object_free(arr);
    t_linklist *ll = linklist_new();
    int p, q;
    linklist_append(ll, &p);
    linklist_append(ll, &q);
    EXPECT_EQ(linklist_getsize(ll), 2);
    EXPECT_EQ(linklist_getindex(ll, 1), &q);
    // An index past the last item gives null.
    EXPECT_EQ(linklist_getindex(ll, 2), nullptr);
    object_free(ll);
}
