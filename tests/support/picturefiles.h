// Picture files made in the tests themselves: PNG and JPEG of any kind written with libpng and libjpeg, headers
// rewritten to claim another size, and cairo's own reading of a PNG to compare the host's with.
#ifndef KVO_TEST_PICTUREFILES_H
#define KVO_TEST_PICTUREFILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A PNG of the given colour type (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA) and bit depth, its rows packed
// as PNG keeps them (rows of ceil(w * channels * depth / 8) bytes) in `rows`. A palette picture has 256
// entries made from the index; with `trns` it also has a transparency chunk (palette: alpha per index; grey and
// RGB: the colour with all samples 0). With `gamma`, a gAMA chunk of 1/2.2. Rows are written unfiltered
// unless `filtered`.
Bytes png_file(long w, long h, int color, int depth, bool interlace, const Bytes &rows, bool trns = false,
               bool gamma = false, bool filtered = true);
// A PNG whose samples are all zero.
Bytes png_zeros(long w, long h, int color, int depth);
// The same file claiming another size (the header chunk and its check sum rewritten).
Bytes png_resized(Bytes png, unsigned long w, unsigned long h);
// A JPEG of a smooth colour pattern with some noise, grey (1 component) or colour (3), baseline or progressive;
// colour has its chroma at half the resolution each way, or at full resolution with `full_chroma` (4:4:4). Four
// components make a CMYK JPEG, or with `ycck` a YCCK one.
Bytes jpeg_file(long w, long h, int components, bool progressive, bool full_chroma = false, bool ycck = false);
// A progressive grey JPEG of one flat colour made of its DC scan and `ac_scans` scans of all its AC coefficients
// (each a first scan of them, which a progression may repeat).
Bytes jpeg_scans(long w, long h, int ac_scans);
// The same JPEG claiming another sample precision in its frame header.
Bytes jpeg_precision(Bytes jpg, int bits);
// The same file claiming another size (its frame header rewritten).
Bytes jpeg_resized(Bytes jpg, unsigned w, unsigned h);
// The same JPEG as the start of a hierarchical one: a DHP marker (a copy of its frame header) before its frame,
// or with `differential` its frame made a differential one (SOF5), which only a hierarchical picture has.
Bytes jpeg_hierarchical(Bytes jpg, bool differential = false);
// The same baseline JPEG with its height given in a DNL marker after its scan, the frame header's height 0.
Bytes jpeg_dnl(Bytes jpg);
// A PNG chunk of a type and body, with its check sum.
Bytes png_chunk(const char *type, const Bytes &body);
// The same PNG with chunks put before its image data and after it (before the end chunk).
Bytes png_with_chunks(const Bytes &png, const Bytes &before, const Bytes &after);
// The same PNG whose one compressed stream of image data goes on after the last row with `tail`, in image data
// chunks of `piece` bytes.
Bytes png_with_tail(const Bytes &png, const Bytes &tail, size_t piece);
// The pixels cairo's own PNG reader gives for a file, painted into premultiplied ARGB32 (0xAARRGGBB), row after
// row; empty when cairo refuses it.
std::vector<uint32_t> cairo_png_pixels(const Bytes &png, long *w, long *h);

// Files the host reads as no picture, one of each cause: the words of the host's text after the file's name.
struct BadPicture {
    const char *what;
    const char *name;
    Bytes bytes;
    std::string phrase;
};
std::vector<BadPicture> bad_pictures();
// The words for one kept in a resource file or a patch, where no bytes are an empty picture rather than a file
// of no picture.
inline std::string kept_phrase(const BadPicture &b) { return b.bytes.empty() ? "is empty" : b.phrase; }
// The host's console text for a picture it refused: `what` is the file's path, or names the picture.
inline std::string host_refusal(const std::string &what, const std::string &phrase)
{
    return "error: graphics: " + what + " " + phrase;
}
// The host's text for a picture past its limits, of a size "W by H".
inline std::string host_size_refusal(const std::string &what, const std::string &size)
{
    return host_refusal(what, "is larger than the host reads (" + size +
                                  " pixels; 32767 by 32767 and 67108864 pixels at most)");
}

#endif
