/*
 * Builds PNG and JPEG test files with libpng and libjpeg, then edits their bytes directly to make
 * variants the encoders would not write: a changed size, precision or marker, extra or re-split
 * PNG chunks, and repeated JPEG scans. The PNG helpers share crc_of and put32 to keep chunk check
 * sums valid after an edit, and png_chunk_starts to walk the chunks. The JPEG helpers find the
 * frame header with jpeg_frame and patch fixed offsets from it. cairo_png_pixels decodes a PNG
 * with cairo through a bounded in-memory reader, and bad_pictures puts together files with the
 * phrases the host is expected to give for them.
 */
#include "picturefiles.h"

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <png.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// libpng's write callback: the io pointer is the Bytes given to png_set_write_fn, so each block
// libpng writes is appended to it.
void append(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// Nothing is buffered outside `out`, so a flush has nothing to do.
void no_flush(png_structp) {}

// The CRC-32 used by PNG chunks, computed bit by bit with the reflected polynomial 0xedb88320,
// starting from all ones and inverted at the end; callers pass a chunk's type and data.
unsigned long crc_of(const unsigned char *p, size_t n)
{
    unsigned long c = 0xffffffffUL;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320UL ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffUL;
}

// Stores v big-endian, most significant byte first, which is how PNG keeps lengths, sizes and
// check sums.
void put32(unsigned char *p, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// Samples per pixel. Grey and palette both fall to the default of 1, since a palette index is one
// sample.
int channels(int color)
{
    switch (color) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Read position for cairo_take in a byte buffer; `at` never passes b->size().
struct Stream {
    const Bytes *b;
    size_t at;
};

// cairo's read callback. A read past the end fails instead of returning fewer bytes, so cairo
// reports a truncated file as an error.
cairo_status_t cairo_take(void *closure, unsigned char *data, unsigned int n)
{
    Stream *s = (Stream *)closure;
    if (n > s->b->size() - s->at)
        return CAIRO_STATUS_READ_ERROR;
    memcpy(data, s->b->data() + s->at, n);
    s->at += n;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

namespace {

// Writes a PNG whose row y the caller gives.
Bytes write_png(long w, long h, int color, int depth, bool interlace, bool trns, bool gamma, bool filtered,
                const std::function<const unsigned char *(long)> &row)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point; the partial output is then dropped and
    // an empty Bytes returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, color,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // With default filtering libpng chooses a filter for each row; forcing none puts the rows'
    // bytes into the compressed data unchanged.
    if (!filtered)
        png_set_filter(png, 0, PNG_FILTER_NONE);
    png_color palette[256];
    png_byte alpha[256];
    // A palette has 1 << depth entries, for example 16 at depth 4; other colour types get none.
    // The entry values come only from the index, so the same arguments always give the same
    // palette.
    int entries = color == PNG_COLOR_TYPE_PALETTE ? 1 << depth : 0;
    for (int i = 0; i < entries; i++) {
        palette[i] = png_color{(png_byte)(i * 37), (png_byte)(255 - i), (png_byte)(i * 101 + 7)};
        alpha[i] = (png_byte)(i * 53);
    }
    if (entries)
        png_set_PLTE(png, info, palette, entries);
    if (trns) {
        png_color_16 zero{};
        // With a palette, `alpha` gives the opacity of each entry; without one, the transparent
        // colour is the all-zero sample value.
        png_set_tRNS(png, info, alpha, entries, entries ? nullptr : &zero);
    }
    if (gamma)
        png_set_gAMA(png, info, 1 / 2.2);
    png_write_info(png, info);
    // 7 passes with Adam7, otherwise 1. In each pass every full row is handed over again, and
    // libpng takes that pass's pixels from it.
    int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; p++)
        for (long y = 0; y < h; y++)
            png_write_row(png, row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Bytes per packed row, rounded up: a grey row 5 wide at depth 1 is (5 + 7) / 8 = 1 byte; an RGB
// row 3 wide at depth 8 is (72 + 7) / 8 = 9 bytes.
size_t row_bytes(long w, int color, int depth) { return ((size_t)w * channels(color) * depth + 7) / 8; }

} // namespace

Bytes png_file(long w, long h, int color, int depth, bool interlace, const Bytes &rows, bool trns, bool gamma,
               bool filtered)
{
    size_t n = row_bytes(w, color, depth);
    // If `rows` holds too few bytes for h rows, an empty file is returned instead of reading past
    // its end.
    if (rows.size() < n * h)
        return {};
    return write_png(w, h, color, depth, interlace, trns, gamma, filtered,
                     [&](long y) { return rows.data() + y * n; });
}

Bytes png_zeros(long w, long h, int color, int depth)
{
    // One zero row is used for every row.
    Bytes row(row_bytes(w, color, depth), 0);
    return write_png(w, h, color, depth, false, false, false, false, [&](long) { return row.data(); });
}

Bytes png_resized(Bytes png, unsigned long w, unsigned long h)
{
    // 33 bytes reach the end of the header chunk: 8 for the signature, 4 for the length, 4 for the
    // type, 13 for the data and 4 for the check sum.
    if (png.size() < 33)
        return png;
    put32(&png[16], w);
    put32(&png[20], h);
    // The check sum covers the 17 bytes of type and data from offset 12, and it is stored right
    // after them, at offset 29.
    put32(&png[29], crc_of(&png[12], 17));
    return png;
}

namespace {

// Writes a JPEG of the given size and components, set up by `setup` after the defaults, of rows the caller
// gives.
Bytes write_jpeg(long w, long h, int components, J_COLOR_SPACE space,
                 const std::function<void(jpeg_compress_struct &)> &setup,
                 const std::function<void(long, unsigned char *)> &row)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `mem` as it writes; it is copied out and released with free once
    // compression ends.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = components;
    c.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so that is set first; `setup` runs afterwards so it
    // can override the defaults.
    jpeg_set_defaults(&c);
    setup(c);
    jpeg_start_compress(&c, TRUE);
    Bytes line((size_t)w * components);
    // Rows are written one at a time; `row` gets the scanline number and fills w * components
    // bytes.
    while (c.next_scanline < c.image_height) {
        row(c.next_scanline, line.data());
        JSAMPROW r = line.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + size);
    free(mem);
    return out;
}

// Where the frame header's marker is, or the size when there is none.
size_t jpeg_frame(const Bytes &jpg)
{
    // Markers from the start: each segment after SOI has a two-byte length, until the frame header.
    for (size_t i = 2; i + 9 < jpg.size() && jpg[i] == 0xff;) {
        // The loop stops at a byte that is not a marker, or when fewer than ten bytes remain, so a
        // frame header it finds has its precision, height and width (offsets 4 to 8) inside the
        // file.
        unsigned char m = jpg[i + 1];
        // The SOF markers C0 to CF, leaving out C4, C8 and CC, which share that range but are not
        // frame headers.
        if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc)
            return i;
        // Skips the marker and its segment; the length counts its own two bytes but not the
        // marker.
        i += 2 + (jpg[i + 2] << 8 | jpg[i + 3]);
    }
    return jpg.size();
}

// Where the next marker (not a stuffed byte or a restart) is, from `at` in entropy-coded data.
size_t jpeg_next_marker(const Bytes &jpg, size_t at)
{
    auto marker = [&](size_t i) {
        // FF 00 is a stuffed data byte and FF D0 to FF D7 are restart markers inside a scan;
        // neither ends the scan.
        return jpg[i] == 0xff && jpg[i + 1] != 0 && (jpg[i + 1] < 0xd0 || jpg[i + 1] > 0xd7);
    };
    // When no marker is found, the position of the last byte is returned.
    while (at + 1 < jpg.size() && !marker(at))
        at++;
    return at;
}

} // namespace

Bytes jpeg_file(long w, long h, int components, bool progressive, bool full_chroma, bool ycck)
{
    // Any count other than 1 or 3 is treated as CMYK.
    J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Noise state shared by all rows and reset on each call, so the same arguments give the same
    // file.
    unsigned v = 7;
    return write_jpeg(
        w, h, components, space,
        [&](jpeg_compress_struct &c) {
            jpeg_set_quality(&c, 90, TRUE);
            // With YCCK, libjpeg converts the CMYK input itself.
            if (ycck)
                jpeg_set_colorspace(&c, JCS_YCCK);
            // A sampling factor of 1 for every component gives 4:4:4; otherwise the defaults
            // subsample the chroma.
            if (full_chroma)
                for (int i = 0; i < c.num_components; i++)
                    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
            if (progressive)
                jpeg_simple_progression(&c);
        },
        [&](long y, unsigned char *row) {
            for (long x = 0; x < w * components; x++) {
                v = v * 1103515245u + 12345u;
                // The pattern stays below 200 and v >> 27 adds 0 to 31, so each sample is at most
                // 230 and fits in a byte.
                row[x] = (unsigned char)((x * 5 + y * 3) % 200 + (v >> 27));
            }
        });
}

Bytes jpeg_scans(long w, long h, int ac_scans)
{
    // libjpeg writes the first of the AC scans; the others are copies of it, tables and all.
    static jpeg_scan_info script[2] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    // The script has two scans of the one component: the DC coefficient alone (spectral range 0 to
    // 0), then coefficients 1 to 63, which makes libjpeg write a progressive file.
    Bytes two = write_jpeg(
        w, h, 1, JCS_GRAYSCALE,
        [](jpeg_compress_struct &c) {
            c.scan_info = script;
            c.num_scans = 2;
        },
        [&](long, unsigned char *row) { memset(row, 128, (size_t)w); });
    // From the frame header, segments are skipped by their lengths until the first SOS, which is
    // the DC scan's header.
    size_t sos = jpeg_frame(two);
    while (sos + 4 < two.size() && !(two[sos] == 0xff && two[sos + 1] == 0xda))
        sos += 2 + (two[sos + 2] << 8 | two[sos + 3]);
    // Skipping the DC scan's header and its entropy-coded data gives `ac`, where the AC scan's
    // segments begin.
    size_t ac = jpeg_next_marker(two, sos + 2 + (two[sos + 2] << 8 | two[sos + 3]));
    Bytes out(two.begin(), two.begin() + (long)ac);
    // Everything from `ac` up to, but not including, the end marker is repeated; with ac_scans 0
    // the file holds the DC scan alone.
    for (int i = 0; i < ac_scans; i++)
        out.insert(out.end(), two.begin() + (long)ac, two.end() - 2);
    out.push_back(0xff);
    out.push_back(0xd9);
    return out;
}

Bytes jpeg_precision(Bytes jpg, int bits)
{
    size_t at = jpeg_frame(jpg);
    // The precision is the byte after the frame header's marker and its two-byte length. A file
    // without a frame header is returned unchanged.
    if (at < jpg.size())
        jpg[at + 4] = (unsigned char)bits;
    return jpg;
}

Bytes jpeg_resized(Bytes jpg, unsigned w, unsigned h)
{
    size_t i = jpeg_frame(jpg);
    if (i < jpg.size()) {
        // Height, then width, each big-endian in two bytes; a value above 65535 keeps only its low
        // 16 bits.
        jpg[i + 5] = (unsigned char)(h >> 8);
        jpg[i + 6] = (unsigned char)h;
        jpg[i + 7] = (unsigned char)(w >> 8);
        jpg[i + 8] = (unsigned char)w;
    }
    return jpg;
}

Bytes jpeg_hierarchical(Bytes jpg, bool differential)
{
    size_t at = jpeg_frame(jpg);
    if (at >= jpg.size())
        return jpg;
    if (differential) {
        // Only the marker's second byte changes, so the segment keeps its length and content.
        jpg[at + 1] = 0xc5;
        return jpg;
    }
    // The DHP segment has the frame header's layout: its copy goes before the frame.
    Bytes dhp(jpg.begin() + (long)at, jpg.begin() + (long)(at + 2 + (jpg[at + 2] << 8 | jpg[at + 3])));
    // The copy's marker becomes DHP, and the original frame header follows it unchanged.
    dhp[1] = 0xde;
    jpg.insert(jpg.begin() + (long)at, dhp.begin(), dhp.end());
    return jpg;
}

Bytes jpeg_dnl(Bytes jpg)
{
    size_t at = jpeg_frame(jpg);
    if (at >= jpg.size() || jpg.size() < 4)
        return jpg;
    // The real height is saved before the header's height is set to zero.
    const unsigned char h1 = jpg[at + 5], h0 = jpg[at + 6];
    jpg[at + 5] = jpg[at + 6] = 0;
    // Before the end marker, which follows the picture's only scan.
    const unsigned char dnl[] = {0xff, 0xdc, 0, 4, h1, h0};
    // The segment goes before the last two bytes, which are taken to be the end marker. DNL's
    // length of 4 covers the length field itself and the two height bytes.
    jpg.insert(jpg.end() - 2, dnl, dnl + sizeof dnl);
    return jpg;
}

Bytes png_chunk(const char *type, const Bytes &body)
{
    Bytes out;
    out.reserve(body.size() + 12);
    // Room for the length and the type, which are filled in place before the body is appended.
    out.resize(8);
    put32(&out[0], body.size());
    memcpy(&out[4], type, 4);
    out.insert(out.end(), body.begin(), body.end());
    // The check sum covers the type and the body, not the length.
    unsigned long crc = crc_of(&out[4], body.size() + 4);
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(crc >> (24 - 8 * i)));
    return out;
}

namespace {

size_t chunk_length(const Bytes &png, size_t at)
{
    return (size_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
}

// The chunks of a PNG after its signature: where each starts.
std::vector<size_t> png_chunk_starts(const Bytes &png)
{
    std::vector<size_t> at;
    // Stops when fewer than 12 bytes remain, since 12 is a chunk's fixed overhead; callers treat
    // the last chunk as ending at the end of the file.
    for (size_t i = 8; i + 12 <= png.size(); i += 12 + chunk_length(png, i))
        at.push_back(i);
    return at;
}

bool png_is(const Bytes &png, size_t at, const char *type) { return !memcmp(&png[at + 4], type, 4); }

} // namespace

Bytes png_with_chunks(const Bytes &png, const Bytes &before, const Bytes &after)
{
    Bytes out(png.begin(), png.begin() + 8);
    std::vector<size_t> at = png_chunk_starts(png);
    bool seen = false;
    for (size_t k = 0; k < at.size(); k++) {
        size_t end = k + 1 < at.size() ? at[k + 1] : png.size();
        bool idat = png_is(png, at[k], "IDAT");
        // `before` is inserted once, ahead of the first image data chunk. A PNG with no image data
        // chunk never gets `before`, and one with no end chunk never gets `after`.
        if (idat && !seen)
            out.insert(out.end(), before.begin(), before.end());
        if (png_is(png, at[k], "IEND"))
            out.insert(out.end(), after.begin(), after.end());
        seen = seen || idat;
        out.insert(out.end(), png.begin() + (long)at[k], png.begin() + (long)end);
    }
    return out;
}

Bytes png_with_tail(const Bytes &png, const Bytes &tail, size_t piece)
{
    Bytes packed, out(png.begin(), png.begin() + 8);
    std::vector<size_t> at = png_chunk_starts(png);
    for (size_t a : at)
        if (png_is(png, a, "IDAT"))
            packed.insert(packed.end(), png.begin() + (long)a + 8, png.begin() + (long)(a + 8 + chunk_length(png, a)));
    // The rows as they were compressed, then the tail, in one stream.
    uLongf raw_size = 1 << 24;
    Bytes raw(raw_size);
    // The decompressed rows must fit the 16 MiB buffer; otherwise uncompress fails and an empty
    // file is returned.
    if (uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK)
        return {};
    raw.resize(raw_size);
    raw.insert(raw.end(), tail.begin(), tail.end());
    uLongf size = compressBound(raw.size());
    Bytes stream(size);
    // The whole is compressed again, so the tail sits inside the same zlib stream, after the rows
    // and before the stream's end.
    compress(stream.data(), &size, raw.data(), raw.size());
    stream.resize(size);
    for (size_t k = 0; k < at.size(); k++) {
        size_t end = k + 1 < at.size() ? at[k + 1] : png.size();
        // The new stream is written just before the end chunk, in pieces of `piece` bytes with a
        // shorter last one: 100 bytes in pieces of 40 give chunks of 40, 40 and 20. `piece` must
        // be above zero for i to advance.
        for (size_t i = 0; png_is(png, at[k], "IEND") && i < stream.size(); i += piece) {
            Bytes c = png_chunk("IDAT", Bytes(stream.begin() + (long)i,
                                               stream.begin() + (long)std::min(stream.size(), i + piece)));
            out.insert(out.end(), c.begin(), c.end());
        }
        // The old image data chunks are dropped, and every other chunk is copied in its place.
        if (!png_is(png, at[k], "IDAT"))
            out.insert(out.end(), png.begin() + (long)at[k], png.begin() + (long)end);
    }
    return out;
}

std::vector<uint32_t> cairo_png_pixels(const Bytes &png, long *w, long *h)
{
    Stream s{&png, 0};
    // cairo reads through cairo_take. On failure it still returns an error surface, which must
    // also be destroyed.
    cairo_surface_t *read = cairo_image_surface_create_from_png_stream(cairo_take, &s);
    std::vector<uint32_t> out;
    *w = *h = 0;
    if (cairo_surface_status(read) == CAIRO_STATUS_SUCCESS) {
        *w = cairo_image_surface_get_width(read);
        *h = cairo_image_surface_get_height(read);
        // Painting into a new ARGB32 surface gives one pixel format, whatever format cairo chose
        // for the file.
        cairo_surface_t *argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)*w, (int)*h);
        cairo_t *cr = cairo_create(argb);
        cairo_set_source_surface(cr, read, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Flushed so that its memory can be read directly.
        cairo_surface_flush(argb);
        const unsigned char *base = cairo_image_surface_get_data(argb);
        // A row's stride can be larger than w * 4, so the rows are copied one by one.
        int stride = cairo_image_surface_get_stride(argb);
        for (long y = 0; y < *h; y++)
            out.insert(out.end(), (const uint32_t *)(base + y * stride), (const uint32_t *)(base + y * stride) + *w);
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(read);
    return out;
}

std::vector<BadPicture> bad_pictures()
{
    // An 8 by 8 RGB picture of one grey level. The bit flip below lands in the first byte of its
    // first image data chunk's check sum, at i + 8 + length, just past the chunk's data.
    Bytes crc = png_file(8, 8, 2, 8, false, Bytes(8 * 8 * 3, 90));
    // Chunks from the signature on: length, type, data, check sum. The image data's check sum gets one bit wrong.
    for (size_t i = 8; i + 12 <= crc.size();) {
        size_t length = (size_t)crc[i] << 24 | (size_t)crc[i + 1] << 16 | (size_t)crc[i + 2] << 8 | crc[i + 3];
        if (!memcmp(&crc[i + 4], "IDAT", 4)) {
            crc[i + 8 + length] ^= 0x10;
            break;
        }
        i += 12 + length;
    }
    // A second valid file, cut to its first half below.
    Bytes whole = png_file(8, 8, 2, 8, false, Bytes(8 * 8 * 3, 200));
    // Its bytes are taken without the literal's closing NUL.
    const char gif[] = "GIF89a\1\0\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;";
    return {
        {"gif", "moving.png", Bytes(gif, gif + sizeof gif - 1), "is not a PNG or JPEG picture"},
        {"empty", "empty.png", Bytes(), "is not a PNG or JPEG picture"},
        {"bad check sum", "crc.png", crc, "is damaged (IDAT: CRC error)"},
        {"cut short", "cut.png", Bytes(whole.begin(), whole.begin() + (long)whole.size() / 2),
         "is damaged (the data ends early)"},
        {"CMYK", "cmyk.jpg", jpeg_file(8, 8, 4, false),
         "is a kind of picture the host does not read (CMYK JPEG)"},
    };
}
