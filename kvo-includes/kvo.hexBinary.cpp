/* hexBinary coding and the creator and type codes of written files. */
#include "kvo.hexBinary.h"

// Digit table indexed by a four-bit value: 0 to 9 give '0' to '9', and 10 to 15 give 'A' to 'F'.
static const char hexdigits[] = "0123456789ABCDEF";

// Accepts both letter cases, so 'b' and 'B' each give 11.
static unsigned char hexvalue(char c)
{
    if (c >= '0' && c <= '9')
        return (unsigned char)(c - '0');
    if (c >= 'A' && c <= 'F')
        return (unsigned char)(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return (unsigned char)(c - 'a' + 10);
    return 0;
}

static void encode_into(const unsigned char *bytes, long count, char *text)
{
    for (long i = 0; i < count; i++) {
        // High four bits first: byte 165 gives 165 >> 4 = 10, which is 'A', and 165 & 15 = 5,
        // which is '5', so the text is "A5".
        text[2 * i] = hexdigits[bytes[i] >> 4];
        text[2 * i + 1] = hexdigits[bytes[i] & 15];
    }
}

char *kvo_hexBinary_encode(const unsigned char *bytes, long count)
{
    // A null pointer or a negative count yields an empty text, a one-byte block holding only the
    // zero.
    if (count < 0 || !bytes)
        count = 0;
    // The block comes zero-filled, so the terminating zero is already there and encode_into never
    // writes it.
    char *text = sysmem_newptrclear(2 * count + 1);
    if (!text)
        return nullptr;
    encode_into(bytes, count, text);
    return text;
}

static void fill_symbol(char *text, long length, void *bytes)
{
    // gensym_fill passes the text length it was given, 2 * count, so halving it recovers the byte
    // count.
    encode_into((const unsigned char *)bytes, length / 2, text);
}

t_symbol *kvo_hexBinary_symbol(const unsigned char *bytes, long count)
{
    if (count < 0 || !bytes)
        count = 0;
    return gensym_fill(2 * count, fill_symbol, (void *)bytes);
}

unsigned char *kvo_hexBinary_decode(const char *text, long length)
{
    if (length < 0 || !text)
        length = 0;
    // For example, length 5 gives 2 bytes and the fifth digit is never read.
    long n = length / 2;
    unsigned char *bytes = (unsigned char *)sysmem_newptrclear(n);
    if (!bytes)
        return nullptr;
    for (long i = 0; i < n; i++)
        bytes[i] = (unsigned char)(hexvalue(text[2 * i]) * 16 + hexvalue(text[2 * i + 1]));
    return bytes;
}

void kvo_set_file_creator_and_type(const char *filename, short path, t_symbol *creator, t_fourcc type)
{
    const char *name = creator ? creator->s_name : "";
    t_fourcc code = 0;
    bool ended = false;
    // Once a zero is met, ended stays true, so nothing past the terminator is read. "ab" packs
    // 'a', 'b', ' ', ' ', high byte first, and a null creator gives four blanks.
    for (int i = 0; i < 4; i++) {
        ended = ended || !name[i];
        code = (code << 8) | (ended ? (unsigned char)' ' : (unsigned char)name[i]);
    }
    path_setfilecodes(filename, path, type, code);
}
