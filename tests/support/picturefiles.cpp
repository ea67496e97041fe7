#include "picturefiles.h"

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <png.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

void append(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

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

void put32(unsigned char *p, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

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

struct Stream {
    const Bytes *b;
    size_t at;
};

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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, color,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!filtered)
        png_set_filter(png, 0, PNG_FILTER_NONE);
    png_color palette[256];
    png_byte alpha[256];
    int entries = color == PNG_COLOR_TYPE_PALETTE ? 1 << depth : 0;
    for (int i = 0; i < entries; i++) {
        palette[i] = png_color{(png_byte)(i * 37), (png_byte)(255 - i), (png_byte)(i * 101 + 7)};
        alpha[i] = (png_byte)(i * 53);
    }
    if (entries)
        png_set_PLTE(png, info, palette, entries);
    if (trns) {
        png_color_16 zero{};
        png_set_tRNS(png, info, alpha, entries, entries ? nullptr : &zero);
    }
    if (gamma)
        png_set_gAMA(png, info, 1 / 2.2);
    png_write_info(png, info);
    int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; p++)
        for (long y = 0; y < h; y++)
            png_write_row(png, row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

size_t row_bytes(long w, int color, int depth) { return ((size_t)w * channels(color) * depth + 7) / 8; }

} // namespace

Bytes png_file(long w, long h, int color, int depth, bool interlace, const Bytes &rows, bool trns, bool gamma,
               bool filtered)
{
    size_t n = row_bytes(w, color, depth);
    if (rows.size() < n * h)
        return {};
    return write_png(w, h, color, depth, interlace, trns, gamma, filtered,
                     [&](long y) { return rows.data() + y * n; });
}

Bytes png_zeros(long w, long h, int color, int depth)
{
    Bytes row(row_bytes(w, color, depth), 0);
    return write_png(w, h, color, depth, false, false, false, false, [&](long) { return row.data(); });
}

Bytes png_resized(Bytes png, unsigned long w, unsigned long h)
{
    if (png.size() < 33)
        return png;
    put32(&png[16], w);
    put32(&png[20], h);
    put32(&png[29], crc_of(&png[12], 17));
    return png;
}

Bytes jpeg_file(long w, long h, int components, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    Bytes row((size_t)w * components);
    unsigned v = 7;
    while (c.next_scanline < c.image_height) {
        for (long x = 0; x < w * components; x++) {
            v = v * 1103515245u + 12345u;
            row[x] = (unsigned char)((x * 5 + c.next_scanline * 3) % 200 + (v >> 27));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(mem, mem + size);
    free(mem);
    return out;
}

Bytes jpeg_resized(Bytes jpg, unsigned w, unsigned h)
{
    // Markers from the start: each segment after SOI has a two-byte length, until the frame header.
    for (size_t i = 2; i + 9 < jpg.size() && jpg[i] == 0xff;) {
        unsigned char m = jpg[i + 1];
        if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
            jpg[i + 5] = (unsigned char)(h >> 8);
            jpg[i + 6] = (unsigned char)h;
            jpg[i + 7] = (unsigned char)(w >> 8);
            jpg[i + 8] = (unsigned char)w;
            break;
        }
        i += 2 + (jpg[i + 2] << 8 | jpg[i + 3]);
    }
    return jpg;
}

std::vector<uint32_t> cairo_png_pixels(const Bytes &png, long *w, long *h)
{
    Stream s{&png, 0};
    cairo_surface_t *read = cairo_image_surface_create_from_png_stream(cairo_take, &s);
    std::vector<uint32_t> out;
    *w = *h = 0;
    if (cairo_surface_status(read) == CAIRO_STATUS_SUCCESS) {
        *w = cairo_image_surface_get_width(read);
        *h = cairo_image_surface_get_height(read);
        cairo_surface_t *argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)*w, (int)*h);
        cairo_t *cr = cairo_create(argb);
        cairo_set_source_surface(cr, read, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(argb);
        const unsigned char *base = cairo_image_surface_get_data(argb);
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
    Bytes whole = png_file(8, 8, 2, 8, false, Bytes(8 * 8 * 3, 200));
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
