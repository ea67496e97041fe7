/* hexBinary coding. */
#include "kvo.hexBinary.h"

static const char hexdigits[] = "0123456789ABCDEF";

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

char *kvo_hexBinary_encode(const unsigned char *bytes, long count)
{
    if (count < 0 || !bytes)
        count = 0;
    char *text = sysmem_newptrclear(2 * count + 1);
    if (!text)
        return nullptr;
    for (long i = 0; i < count; i++) {
        text[2 * i] = hexdigits[bytes[i] >> 4];
        text[2 * i + 1] = hexdigits[bytes[i] & 15];
    }
    return text;
}

unsigned char *kvo_hexBinary_decode(const char *text, long length)
{
    if (length < 0 || !text)
        length = 0;
    long n = length / 2;
    unsigned char *bytes = (unsigned char *)sysmem_newptrclear(n);
    if (!bytes)
        return nullptr;
    for (long i = 0; i < n; i++)
        bytes[i] = (unsigned char)(hexvalue(text[2 * i]) * 16 + hexvalue(text[2 * i + 1]));
    return bytes;
}
