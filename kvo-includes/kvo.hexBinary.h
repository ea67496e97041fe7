/* hexBinary text: two upper-case hexadecimal digits per byte, high digit first, no separators. Byte data
   travels in this form through XML documents and to scripts. Beside it, the routine that gives a written file
   its creator and type codes, so that it opens in the right application. */
#ifndef KVO_HEXBINARY_H
#define KVO_HEXBINARY_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* A new block of 2 * count + 1 bytes: the text and a terminating zero. The caller frees it. */
char *kvo_hexBinary_encode(const unsigned char *bytes, long count);
/* The text of the bytes as a symbol, made in the symbol's own storage (a large block's text is not held
   twice). */
t_symbol *kvo_hexBinary_symbol(const unsigned char *bytes, long count);
/* A new zero-filled block of length / 2 bytes (an odd last digit is dropped). A character that is not a
   hexadecimal digit counts as 0. The caller frees the block. */
unsigned char *kvo_hexBinary_decode(const char *text, long length);

/* Gives a file its type code and the creator code made of the first four characters of the creator's name,
   padded with blanks when it is shorter. A file that is missing or can't be reached stays as it is. */
void kvo_set_file_creator_and_type(const char *filename, short path, t_symbol *creator, t_fourcc type);

KVO_C_END

#endif
