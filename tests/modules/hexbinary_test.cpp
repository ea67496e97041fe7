// hexBinary coding: upper-case text of two digits per byte, read in either case.
#include <cstdio>
#include <string>
#include <vector>

#include "kvo.hexBinary.h"
#include "testsupport.h"

using Bytes = std::vector<unsigned char>;

class HexBinaryTest : public HostTest {};

static std::string encode(const Bytes &b)
{
    // The encoder returns a host block of two characters per byte plus the closing zero, so 3
    // bytes give 7; the text is copied out before the block is freed.
    char *t = kvo_hexBinary_encode(b.data(), (long)b.size());
    EXPECT_EQ(sysmem_ptrsize(t), (long)(2 * b.size() + 1));
    std::string s(t);
    sysmem_freeptr(t);
    return s;
}

static Bytes decode(const std::string &text)
{
    unsigned char *b = kvo_hexBinary_decode(text.c_str(), (long)text.size());
    long n = sysmem_ptrsize(b);
    // Decoding gives half the text length rounded down, so an odd last digit adds no byte: "ABC"
    // gives 1 byte.
    EXPECT_EQ(n, (long)(text.size() / 2));
    Bytes out(b, b + n);
    sysmem_freeptr(b);
    return out;
}

TEST_F(HexBinaryTest, EveryByteValueEncodesAsTwoUpperCaseDigitsAndDecodesBack)
{
    Bytes all;
    std::string expected;
    // All 256 values in rising order, each expected as "%.2X", so 10 becomes "0A".
    for (int v = 0; v < 256; v++) {
        all.push_back((unsigned char)v);
        char two[3];
        snprintf(two, sizeof two, "%.2X", v);
        expected += two;
    }
    EXPECT_EQ(encode(all), expected);
    EXPECT_EQ(decode(expected), all);
    // The same digits in lower case must decode to the same bytes.
    std::string lower = expected;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    EXPECT_EQ(decode(lower), all);
}

TEST_F(HexBinaryTest, TheSymbolOfBytesIsTheSymbolOfTheirText)
{
    Bytes all;
    std::string expected;
    for (int v = 255; v >= 0; v--) {
        all.push_back((unsigned char)v);
        char two[3];
        snprintf(two, sizeof two, "%.2X", v);
        expected += two;
    }
    // The symbol of the bytes is compared by pointer with the interned symbol of their text.
    EXPECT_EQ(kvo_hexBinary_symbol(all.data(), (long)all.size()), gensym(expected.c_str()));
    // Made first through the bytes, then named as text: still one symbol.
    const Bytes fresh = {0x5E, 0xED, 0x01, 0x9C};
    t_symbol *made = kvo_hexBinary_symbol(fresh.data(), (long)fresh.size());
    EXPECT_STREQ(made->s_name, "5EED019C");
    EXPECT_EQ(gensym("5EED019C"), made);
    // Null data or a zero length gives the empty symbol instead of an encoding.
    EXPECT_EQ(kvo_hexBinary_symbol(nullptr, 3), symbol_empty());
    EXPECT_EQ(kvo_hexBinary_symbol(fresh.data(), 0), symbol_empty());
}

TEST_F(HexBinaryTest, EdgeCases)
{
    // Each byte becomes two digits: 0 gives 00, 10 gives 0A and 255 gives FF.
    EXPECT_EQ(encode({0, 10, 255}), "000AFF");
    EXPECT_EQ(encode({}), "");
    struct {
        const char *text;
        Bytes bytes;
    } cases[] = {
        {"0aff", {10, 255}},
        {"ABC", {171}},    // an odd last digit is dropped
        {"A", {}},
        {"", {}},
        {"G1zz", {1, 0}},  // characters that are not digits count as 0
        {"7f80", {127, 128}},
    };
    for (auto &c : cases)
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}
