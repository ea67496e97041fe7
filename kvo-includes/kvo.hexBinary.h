/* hexBinary text: two upper-case hexadecimal digits per byte, high digit first, no separators. Byte data
   travels in this form through XML documents and to scripts. */
#ifndef KVO_HEXBINARY_H
#define KVO_HEXBINARY_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* A new block of 2 * count + 1 bytes: the text and a terminating zero. The caller frees it. */
char *kvo_hexBinary_encode(const unsigned char *bytes, long count);
/* A new zero-filled block of length / 2 bytes (an odd last digit is dropped). A character that is not a
   hexadecimal digit counts as 0. The caller frees the block. */
unsigned char *kvo_hexBinary_decode(const char *text, long length);

KVO_C_END

#endif
