// kvo.phrasekit created the way a script creates it ("nobox") and called through the result atom.
#include "testsupport.h"

using V = std::vector<std::string>;

// Fixture for kvo.phrasekit tests: kit() makes each object and records it in made, TearDown frees
// them all, and the call overloads turn one method call's status and answer atoms into a single
// string such as "0 4" or "-2".
class PhrasekitTest : public HostTest {
protected:
    void TearDown() override
    {
        // Every object that kit() made is freed here, before HostTest::TearDown runs, so no object
        // outlives the base fixture's teardown.
        for (void *o : made)
            object_free(o);
        HostTest::TearDown();
    }
    void *kit(const std::string &args = "")
    {
        // Made in the "nobox" namespace, the only one where ScriptFacingClass finds the class. A
        // failed make is still recorded in made, after the expectation reports it.
        void *x = make("kvo.phrasekit", args, "nobox");
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        return x;
    }
    // "status" or "status answer": the answer's symbol as its bytes, or its number.
    std::string call(void *x, const std::string &method, std::vector<t_atom> args = {})
    {
        // host_script_call fills ac and av with the answer atoms. av is released with
        // sysmem_freeptr once they are read, so each call frees its own answer array.
        long ac = 0;
        t_atom *av = nullptr;
        t_max_err err = host_script_call(x, gensym(method.c_str()), (long)args.size(), args.data(), &ac, &av);
        // The status comes first, so a refused call reads "-2" on its own and a good one reads
        // like "0 one".
        std::string s = std::to_string(err);
        // Every atom that is not a symbol is printed as a long; the cases here only expect symbol
        // and long answers.
        for (long i = 0; i < ac; i++)
            s += " " + (av[i].a_type == A_SYM ? std::string(av[i].a_w.w_sym->s_name) : std::to_string(av[i].a_w.w_long));
        sysmem_freeptr(av);
        return s;
    }
    std::string call(void *x, const std::string &method, const std::string &text)
    {
        t_atom a;
        atom_setsym(&a, gensym(text.c_str()));
        return call(x, method, {a});
    }
    // m = -1 means "one argument only", so this overload cannot send a negative second argument.
    // Cases such as L(1, -2) go through the vector form instead. For example, call(x, "word", 3)
    // sends one long and call(x, "substring", 4, 3) sends two.
    std::string call(void *x, const std::string &method, t_atom_long n, t_atom_long m = -1)
    {
        t_atom a[2];
        atom_setlong(a, n);
        atom_setlong(a + 1, m);
        return call(x, method, std::vector<t_atom>(a, a + (m < 0 ? 1 : 2)));
    }
    // Holds every object kit() returned, freed in TearDown.
    std::vector<void *> made;
};

// One call of a table: method, long or text arguments, and the expected "status answer".
struct Case {
    const char *method;
    std::vector<t_atom> args;
    std::string expected;
};

// L builds long atoms by parsing decimal text, so L(-1) is one long atom of -1 and L(4, 3) is two
// longs.
static std::vector<t_atom> L(t_atom_long a) { return parse(std::to_string(a)); }
static std::vector<t_atom> L(t_atom_long a, t_atom_long b) { return parse(std::to_string(a) + " " + std::to_string(b)); }
// S always makes one symbol atom, even for text like "2" or "1". Parsing that text would give a
// long, as parse("12") does where set is refused.
static std::vector<t_atom> S(const char *text)
{
    t_atom a;
    atom_setsym(&a, gensym(text));
    return {a};
}

// Concatenates argument lists, so S("a") + S("b") gives replace its search and replacement as two
// symbols.
static std::vector<t_atom> operator+(std::vector<t_atom> a, const std::vector<t_atom> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(PhrasekitTest, ParagraphsWordsCharactersAndSearches)
{
    void *x = kit();
    // "one two\nthree" is 13 bytes. Spaces and newlines split words (3), and only the newline
    // splits paragraphs (2). The newline is byte 7, "two" starts at byte 4 and "three" at byte 8.
    call(x, "set", "one two\nthree");
    // Search is case sensitive, and a missing text still has status 0 with the answer -1. A
    // substring length past the end stops at the end, and substring with one argument runs to the
    // end.
    Case cases[] = {
        {"numparagraphs", {}, "0 2"},
        {"numwords", {}, "0 3"},
        {"numchars", {}, "0 13"},
        {"word", L(0), "0 one"},
        {"word", L(2), "0 three"},
        {"paragraph", L(0), "0 one two"},
        {"paragraph", L(1), "0 three"},
        {"posninstring", S("two"), "0 4"},
        {"posninstring", S("Two"), "0 -1"},
        {"substring", L(4, 3), "0 two"},
        {"substring", L(4, 100), "0 two\nthree"},
        {"substring", L(8), "0 three"},
        {"char", L(12), "0 e"},
        {"char", L(7), "0 \n"},
        {"get", {}, "0 one two\nthree"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.method, c.args), c.expected) << c.method << " " << text_of((long)c.args.size(), c.args.data());
    // No case in the table, including the not-found search, writes to the console.
    EXPECT_TRUE(console_lines().empty());

    // append answers with the whole new text, and the added word becomes the fourth word.
    EXPECT_EQ(call(x, "append", " four"), "0 one two\nthree four");
    EXPECT_EQ(call(x, "numwords"), "0 4");
    EXPECT_EQ(call(x, "word", 3), "0 four");
}

TEST_F(PhrasekitTest, OutOfRangeArgumentsGiveTheirTexts)
{
    // A quoted creation argument becomes the initial text, newline included.
    void *x = kit("\"one two\nthree\"");
    // Out-of-range char, word and paragraph calls answer -2, while substring answers -1. For
    // substring the console message counts from + 1 (20 gives 21, 13 gives 14, -1 gives 0). The
    // others report the number as given.
    Case cases[] = {
        {"char", L(13), "-2"},        {"char", L(-1), "-2"},     {"substring", L(20), "-1"},
        {"substring", L(13), "-1"},   {"substring", L(-1), "-1"}, {"word", L(3), "-2"},
        {"paragraph", L(2), "-2"},    {"word", L(-1), "-2"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.method, c.args), c.expected) << c.method;
    EXPECT_EQ(console_lines(),
              (V{"error kvo.phrasekit: Arg <number> out of range.  Phrasekit doesn't count 13 characters",
                 "error kvo.phrasekit: Arg <number> out of range.  Phrasekit doesn't count -1 characters",
                 "error kvo.phrasekit: Arg <from> out of range. Phrasekit doesn't count 21 characters",
                 "error kvo.phrasekit: Arg <from> out of range. Phrasekit doesn't count 14 characters",
                 "error kvo.phrasekit: Arg <from> out of range. Phrasekit doesn't count 0 characters",
                 "error kvo.phrasekit: Arg <number> out of range. Phrasekit doesn't count 3 words",
                 "error kvo.phrasekit: Arg <number> out of range. Phrasekit doesn't count 2 paragraphs",
                 "error kvo.phrasekit: Arg <number> out of range. Phrasekit doesn't count -1 words"}));
    // None of the refused calls changed the text.
    EXPECT_EQ(call(x, "get"), "0 one two\nthree");
}

TEST_F(PhrasekitTest, SeparatorsAtItemStartsAndEnds)
{
    void *x = kit();
    // An n of -1 marks a method that is called without an argument (see the call below).
    struct {
        const char *text;
        const char *method;
        t_atom_long n;
        std::string expected;
    } cases[] = {
        {"a  b", "word", 0, "0 a"},
        {"a  b", "word", 1, "0  b"},   // a separator at an item's start belongs to it
        {"a  b", "word", 2, "0 b"},
        {"a  b", "numwords", -1, "0 3"},
        {" a", "numwords", -1, "0 1"},  // a separator in the first position is not counted
        {" a", "word", 0, "0  a"},
        {"ab ", "word", 1, "0 "},       // a text that ends with a separator has an empty last item
        {"ab ", "word", 2, "-2"},
        {"\nabc", "numparagraphs", -1, "0 2"},
        {"\nabc", "paragraph", 0, "0 \nabc"},
        {"\nabc", "paragraph", 1, "-2"},
        {"x\n\ny", "paragraph", 1, "0 \ny"},
        {"x\n\ny", "paragraph", 2, "0 y"},
        {"", "numparagraphs", -1, "0 1"},
        {"", "numwords", -1, "0 1"},
        {"", "numchars", -1, "0 0"},
        {"", "word", 0, "0 "},
        {"", "paragraph", 0, "0 "},
        {"", "char", 0, "-2"},
        {"", "substring", 0, "-1"},
    };
    for (auto &c : cases) {
        // One object is reused and set replaces its whole text before each case.
        call(x, "set", c.text);
        std::string got = c.n < 0 ? call(x, c.method) : call(x, c.method, c.n);
        EXPECT_EQ(got, c.expected) << "\"" << c.text << "\" " << c.method << " " << c.n;
    }
}

TEST_F(PhrasekitTest, NewlineAttributeChangesTheSeparator)
{
    void *x = kit("\"a;b c;d\"");
    EXPECT_EQ(call(x, "numparagraphs"), "0 1");
    // After this setting the two ';' bytes in the text split it into three paragraphs. numwords
    // then counts 4 because both spaces and the new separator split words.
    object_attr_setchar(x, gensym("newline"), 59);
    EXPECT_EQ(call(x, "numparagraphs"), "0 3");
    EXPECT_EQ(call(x, "numwords"), "0 4");
    EXPECT_EQ(call(x, "paragraph", 1), "0 b c");
    EXPECT_EQ(call(x, "word", 3), "0 d");
    // The lower limit 0: no byte of a text is 0, so nothing separates paragraphs and no search runs off the end.
    object_attr_setlong(x, gensym("newline"), -5);
    // The negative value is clamped to the lower limit 0 rather than refused.
    EXPECT_EQ(object_attr_getlong(x, gensym("newline")), 0);
    EXPECT_EQ(call(x, "numparagraphs"), "0 1");
    EXPECT_EQ(call(x, "paragraph", 0), "0 a;b c;d");
    EXPECT_EQ(call(x, "paragraph", 1), "-2");
    // Only the space still splits words, so "a;b" and "c;d" are the two words.
    EXPECT_EQ(call(x, "numwords"), "0 2");
    long ac = 0;
    t_atom *av = nullptr;
    // Reads the class's "save" flag for newline, which must be the single value 1.
    class_attr_getattr(class_findbyname(gensym("nobox"), gensym("kvo.phrasekit")), gensym("newline"), gensym("save"),
                       &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 1);
}

TEST_F(PhrasekitTest, InitialisationSetClearAndAppend)
{
    void *empty = kit();
    // An empty quoted argument leaves the object uninitialised, exactly like no argument.
    void *blank = kit("\"\"");
    for (void *x : {empty, blank}) {
        for (const char *m : {"get", "numparagraphs", "numwords", "numchars"})
            EXPECT_EQ(call(x, m), "-2") << m;
        // Even with well-formed arguments, every method except append, set and clear refuses an
        // uninitialised object.
        EXPECT_EQ(call(x, "replace", S("a") + S("b")), "-2");
        EXPECT_EQ(call(x, "chop", 1), "-2");
        EXPECT_EQ(call(x, "posninstring", "a"), "-2");
        for (const char *m : {"substring", "paragraph", "word", "char"})
            EXPECT_EQ(call(x, m, 0), "-2") << m;
    }
    V lines = console_lines();
    // Two objects times 11 calls (4 + 1 + 1 + 1 + 4) give the 22 console lines, all the same.
    EXPECT_EQ(lines.size(), 22u);
    for (auto &l : lines)
        EXPECT_EQ(l, "error kvo.phrasekit: Phrasekit is not initialised");
    host_console_clear();

    // append works without initialisation and starts the text. Appending an empty symbol then
    // changes nothing.
    EXPECT_EQ(call(empty, "append", "abc"), "0 abc");
    EXPECT_EQ(call(empty, "append", ""), "0 abc");
    call(empty, "set");                         // without a symbol nothing changes
    // set with a long atom instead of a symbol is ignored like set with no argument.
    call(empty, "set", parse("12"));
    EXPECT_EQ(call(empty, "get"), "0 abc");
    // clear returns the object to the uninitialised state, so the following get writes the single
    // console line checked below.
    call(empty, "clear");
    EXPECT_EQ(call(empty, "get"), "-2");
    EXPECT_EQ(console_lines(), (V{"error kvo.phrasekit: Phrasekit is not initialised"}));
    call(blank, "set", "");                     // an empty text is a text
    EXPECT_EQ(call(blank, "get"), "0 ");
    // An unquoted single-word argument also becomes the initial text.
    EXPECT_EQ(call(kit("hello"), "get"), "0 hello");
}

TEST_F(PhrasekitTest, MissingOrWrongArgumentsAreRefusedWithoutChange)
{
    void *x = kit("text");
    Case cases[] = {
        {"append", {}, "-2"},          {"append", L(3), "-2"},      {"replace", S("t"), "-2"},
        {"replace", {}, "-2"},         {"chop", {}, "-2"},          {"chop", S("2"), "-2"},
        {"posninstring", {}, "-2"},    {"posninstring", L(1), "-2"}, {"substring", {}, "-2"},
        {"substring", S("1"), "-2"},   {"paragraph", {}, "-2"},     {"word", {}, "-2"},
        {"word", S("x"), "-2"},        {"char", {}, "-2"},          {"char", parse("1.5"), "-2"},
    };
    // Missing or wrongly typed arguments answer -2 without any console line, unlike the range
    // errors.
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.method, c.args), c.expected) << c.method;
    EXPECT_TRUE(console_lines().empty());
    EXPECT_EQ(call(x, "get"), "0 text");
    // A negative length is refused with -2 and leaves the text as it was.
    EXPECT_EQ(call(x, "substring", L(1, -2)), "-2");
    EXPECT_EQ(call(x, "get"), "0 text");
}

TEST_F(PhrasekitTest, ChopRemovesBytesFromTheEnd)
{
    void *x = kit();
    struct {
        const char *text;
        t_atom_long n;
        std::string expected;
    } cases[] = {
        {"hello", 2, "0 hel"},  {"hello", 0, "0 hello"}, {"hello", -3, "0 hello"},
        {"hello", 5, "0 "},     {"hello", 99, "0 "},     {"a\xc3\xa9", 1, "0 a"}, // é goes whole
        {"a\xc3\xa9", 2, "0 a"}, {"a\xe2\x82\xac", 2, "0 a"},                       // so does €
    };
    for (auto &c : cases) {
        call(x, "set", c.text);
        EXPECT_EQ(call(x, "chop", c.n), c.expected) << c.text << " " << c.n;
    }
}

TEST_F(PhrasekitTest, MultibyteCharactersAreNeverCutInHalf)
{
    // "née à Zürich": é, à and ü take two bytes each; positions and counts are bytes.
    void *x = kit("\"n\xc3\xa9" "e \xc3\xa0 Z\xc3\xbcrich\"");
    // numchars counts bytes: n1 + é2 + e1 + space1 + à2 + space1 + Z1 + ü2 + rich4 = 15. à starts
    // at byte 5, after n(0), é(1–2), e(3) and the space(4).
    Case cases[] = {
        {"numchars", {}, "0 15"},
        {"numwords", {}, "0 3"},
        {"word", L(2), "0 Z\xc3\xbcrich"},
        {"char", L(1), "0 \xc3\xa9"},
        {"char", L(2), "0 \xc3\xa9"},           // the second byte of é answers the whole é
        {"char", L(3), "0 e"},
        {"substring", L(2, 2), "0 \xc3\xa9" "e"}, // widened at the start
        {"substring", L(0, 2), "0 n\xc3\xa9"},    // and at the end
        {"substring", L(9, 1), "0 \xc3\xbc"},
        {"posninstring", S("\xc3\xa0"), "0 5"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call(x, c.method, c.args), c.expected) << c.method;
    // replace answers with the new text after changing é into e.
    EXPECT_EQ(call(x, "replace", S("\xc3\xa9") + S("e")), "0 nee \xc3\xa0 Z\xc3\xbcrich");
}

TEST_F(PhrasekitTest, LongTextsAroundTwoHundredFiftyFiveBytes)
{
    void *x = kit();
    // Lengths on both sides of 255 bytes, plus 4000. Each text is n - 1 x's and a final y, so the
    // last byte is easy to find.
    for (size_t n : {254, 255, 256, 4000}) {
        std::string text(n - 1, 'x');
        text += 'y';
        call(x, "set", text);
        EXPECT_EQ(call(x, "numchars"), "0 " + std::to_string(n));
        EXPECT_EQ(call(x, "char", (t_atom_long)n - 1), "0 y");
        EXPECT_EQ(call(x, "substring", (t_atom_long)n - 2), "0 xy");
        EXPECT_EQ(call(x, "append", "z"), "0 " + text + "z");
        // After appending z the text has n + 1 bytes, and chopping 2 removes z and y, leaving
        // text.substr(0, n - 1).
        EXPECT_EQ(call(x, "chop", 2), "0 " + text.substr(0, n - 1));
    }
}

TEST_F(PhrasekitTest, ReplaceRepeatsUntilNoneIsLeftAndAlwaysEnds)
{
    void *x = kit();
    struct {
        const char *text, *search, *replacement;
        std::string expected;
    } cases[] = {
        {"aab", "ab", "b", "0 b"},                  // an occurrence the replacement makes is replaced too
        {"aaabbb", "ab", "ba", "0 bbbaaa"},
        {"one two one", "one", "1", "0 1 two 1"},
        {"abc", "x", "y", "0 abc"},
        {"banana", "a", "aa", "0 baanaanaa"},       // the replacement holds the search text: one pass
        {"abab", "ab", "xaby", "0 xabyxaby"},
        {"aaa", "a", "", "0 "},
        {"aaa", "aa", "aa", "0 aaa"},
    };
    // Each case checks that replace's answer and a later get agree, so the answer is the stored
    // text.
    for (auto &c : cases) {
        call(x, "set", c.text);
        EXPECT_EQ(call(x, "replace", S(c.search) + S(c.replacement)), c.expected)
            << c.text << " " << c.search << " " << c.replacement;
        EXPECT_EQ(call(x, "get"), c.expected);
    }
    EXPECT_TRUE(console_lines().empty());

    call(x, "set", "abc");
    // An empty search text is refused with -2 and one console line.
    EXPECT_EQ(call(x, "replace", S("") + S("x")), "-2");
    // "ab" to "bbaa" doubles the b's for every a they pass: it would need 2^40 bytes.
    std::string growing(40, 'a');
    call(x, "set", growing + "b");
    // Hitting the replacement limit answers -1 and keeps the text from before the call, not a
    // half-replaced one.
    EXPECT_EQ(call(x, "replace", S("ab") + S("bbaa")), "-1");
    EXPECT_EQ(call(x, "get"), "0 " + growing + "b");
    EXPECT_EQ(console_lines(),
              (V{"error kvo.phrasekit: replace: the search text is empty",
                 "error kvo.phrasekit: replace: stopped after 16777216 replacements or bytes; the text is unchanged"}));
}

TEST_F(PhrasekitTest, ScriptFacingClass)
{
    kit();
    t_class *c = class_findbyname(gensym("nobox"), gensym("kvo.phrasekit"));
    ASSERT_NE(c, nullptr);
    // The class carries exactly the polyglot flag and exists only in the "nobox" namespace.
    EXPECT_EQ(class_flags(c), CLASS_FLAG_POLYGLOT);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kvo.phrasekit")), nullptr);
}
