// Image surfaces: creation, reference counts, pixels, drawing one into a context, and PNG encoding with a
// resolution. Pictures are read in picture.cpp.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gfx.h"
#include "kvo/hostview.h"
#include "kvo/host.h"

namespace {

std::atomic<long> live_surfaces{0};
// Bytes of pixels held by image surfaces now, and the most held since the last reset.
std::atomic<long> pixel_bytes{0}, pixel_bytes_peak{0};

long image_bytes(cairo_surface_t *cs)
{
    return cairo_surface_get_type(cs) == CAIRO_SURFACE_TYPE_IMAGE
               ? (long)cairo_image_surface_get_stride(cs) * cairo_image_surface_get_height(cs)
               : 0;
}

void pixels_held(long bytes)
{
    long now = pixel_bytes += bytes;
    long peak = pixel_bytes_peak.load();
    while (now > peak && !pixel_bytes_peak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

namespace kvo_gfx {

t_jsurface *surface_wrap(cairo_surface_t *cs)
{
    if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cs);
        return nullptr;
    }
    live_surfaces++;
    pixels_held(image_bytes(cs));
    t_jsurface *s = new t_jsurface{cs, {1}, ""};
    if (cairo_surface_get_type(cs) == CAIRO_SURFACE_TYPE_IMAGE) {
        s->width = cairo_image_surface_get_width(cs);
        s->height = cairo_image_surface_get_height(cs);
    }
    return s;
}

t_jsurface *surface_new(long width, long height)
{
    long w = width < 0 ? 0 : width, h = height < 0 ? 0 : height;
    if (w > SURFACE_MAX || h > SURFACE_MAX) {
        error("graphics: a surface of %ld by %ld pixels is larger than the host makes (%ld by %ld at most)", w, h,
              SURFACE_MAX, SURFACE_MAX);
        return nullptr;
    }
    // Content longer than an image holds is recorded, so memory follows what is drawn and shown.
    bool record = w > IMAGE_MAX || h > IMAGE_MAX || w * h > IMAGE_AREA_MAX;
    cairo_surface_t *cs;
    if (record) {
        cairo_rectangle_t extents{0, 0, (double)w, (double)h};
        cs = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    } else {
        cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h);
    }
    t_jsurface *s = surface_wrap(cs);
    if (!s) {
        error("graphics: out of memory for a surface of %ld by %ld pixels", w, h);
        return nullptr;
    }
    s->width = w;
    s->height = h;
    s->recorded = record;
    return s;
}

void pixels_release(cairo_surface_t *img)
{
    pixels_held(-image_bytes(img));
    cairo_surface_destroy(img);
}

cairo_surface_t *surface_pixels(t_jsurface *s, long x, long y, long w, long h)
{
    if (!s || w < 1 || h < 1 || w > IMAGE_MAX || h > IMAGE_MAX)
        return nullptr;
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return nullptr;
    }
    pixels_held(image_bytes(img));
    cairo_t *cr = cairo_create(img);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s->cs, (double)-x, (double)-y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(img);
    return img;
}

} // namespace kvo_gfx

using namespace kvo_gfx;

long host_live_surfaces(void) { return live_surfaces.load(); }

long host_surface_bytes(void) { return pixel_bytes.load(); }

long host_surface_bytes_peak(long reset)
{
    long peak = pixel_bytes_peak.load();
    if (reset)
        pixel_bytes_peak = pixel_bytes.load();
    return peak;
}

t_jsurface *jgraphics_image_surface_create(t_jgraphics_format format, long width, long height)
{
    (void)format;
    return surface_new(width, height);
}

long jgraphics_image_surface_get_width(t_jsurface *s) { return s ? s->width : 0; }

long jgraphics_image_surface_get_height(t_jsurface *s) { return s ? s->height : 0; }

t_jsurface *jgraphics_surface_reference(t_jsurface *s)
{
    if (s)
        s->refs++;
    return s;
}

void jgraphics_surface_destroy(t_jsurface *s)
{
    if (!s || --s->refs > 0)
        return;
    pixels_held(-image_bytes(s->cs));
    cairo_surface_destroy(s->cs);
    live_surfaces--;
    delete s;
}

void jgraphics_image_surface_get_pixel(t_jsurface *s, long x, long y, t_jrgba *c)
{
    *c = t_jrgba{0, 0, 0, 0};
    if (!s || x < 0 || y < 0 || x >= jgraphics_image_surface_get_width(s) ||
        y >= jgraphics_image_surface_get_height(s))
        return;
    uint32_t p;
    if (s->recorded) {
        cairo_surface_t *one = surface_pixels(s, x, y, 1, 1);
        if (!one)
            return;
        memcpy(&p, cairo_image_surface_get_data(one), 4);
        pixels_release(one);
    } else {
        cairo_surface_flush(s->cs);
        const unsigned char *row = cairo_image_surface_get_data(s->cs) + y * cairo_image_surface_get_stride(s->cs);
        memcpy(&p, row + 4 * x, 4);
    }
    double a = (p >> 24) / 255.0;
    if (a == 0)
        return;
    // Cairo keeps premultiplied colour.
    *c = t_jrgba{((p >> 16) & 255) / 255.0 / a, ((p >> 8) & 255) / 255.0 / a, (p & 255) / 255.0 / a, a};
}

void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect src, t_rect dst)
{
    if (!g || !s || src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0)
        return;
    // Only the part of the source inside the picture is drawn, where it would fall without clipping.
    double w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    double x0 = std::fmax(src.x, 0), y0 = std::fmax(src.y, 0);
    double x1 = std::fmin(src.x + src.width, w), y1 = std::fmin(src.y + src.height, h);
    if (x1 <= x0 || y1 <= y0)
        return;
    double kx = dst.width / src.width, ky = dst.height / src.height;
    cairo_t *cr = g->cr;
    PathKeeper keep(cr);
    cairo_save(cr);
    cairo_rectangle(cr, dst.x + (x0 - src.x) * kx, dst.y + (y0 - src.y) * ky, (x1 - x0) * kx, (y1 - y0) * ky);
    cairo_clip(cr);
    cairo_translate(cr, dst.x, dst.y);
    cairo_scale(cr, kx, ky);
    cairo_set_source_surface(cr, s->cs, -src.x, -src.y);
    cairo_pattern_t *pat = cairo_get_source(cr);
    // Pad keeps stretched edges from fading into transparency; unscaled copies stay exact. A recorded
    // source is not padded: cairo would make the pixels of all of it to pad one edge.
    if (!s->recorded)
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    if (kx == 1 && ky == 1)
        cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

/* ---------- encoding ---------- */

namespace {

// Where encoded bytes go: a vector in memory, or a file.
struct PngSink {
    std::vector<unsigned char> *bytes;
    FILE *file;
};

void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto *sink = (PngSink *)png_get_io_ptr(png);
    if (sink->bytes)
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    else if (fwrite(data, 1, length, sink->file) != length)
        png_error(png, "write failed");
}

void png_flush_none(png_structp) {}

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_quiet(png_structp, png_const_charp) {}

// Premultiplied ARGB pixels to straight RGBA bytes.
void straight_rgba(const uint32_t *in, long n, unsigned char *o)
{
    for (long x = 0; x < n; x++, o += 4) {
        uint32_t p = in[x];
        unsigned a = p >> 24;
        for (int k = 0; k < 3; k++) {
            unsigned v = (p >> (16 - 8 * k)) & 255;
            o[k] = a ? (unsigned char)((v * 255 + a / 2) / a) : 0;
        }
        o[3] = (unsigned char)a;
    }
}

// Rows y0 .. y0 + n - 1 of a surface as straight RGBA into rows (w * 4 bytes each). A recorded surface
// makes the pixels of those rows only, in pieces no wider than an image holds.
bool surface_rows(t_jsurface *s, long y0, long n, unsigned char *rows)
{
    long w = s->width;
    if (!s->recorded) {
        cairo_surface_flush(s->cs);
        const unsigned char *base = cairo_image_surface_get_data(s->cs);
        int stride = cairo_image_surface_get_stride(s->cs);
        for (long y = 0; y < n; y++)
            straight_rgba((const uint32_t *)(base + (y0 + y) * stride), w, rows + y * w * 4);
        return true;
    }
    for (long x0 = 0; x0 < w; x0 += IMAGE_MAX) {
        long pw = std::min(IMAGE_MAX, w - x0);
        cairo_surface_t *piece = surface_pixels(s, x0, y0, pw, n);
        if (!piece)
            return false;
        const unsigned char *base = cairo_image_surface_get_data(piece);
        int stride = cairo_image_surface_get_stride(piece);
        for (long y = 0; y < n; y++)
            straight_rgba((const uint32_t *)(base + y * stride), pw, rows + (y * w + x0) * 4);
        pixels_release(piece);
    }
    return true;
}

// Encodes a whole surface as PNG into the sink, a strip of rows at a time, so pictures of any size the host
// makes are written whole without holding their pixels.
bool encode_png_to(t_jsurface *s, long dpi, PngSink *sink)
{
    long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    // A PNG needs at least one pixel each way.
    if (!s || w < 1 || h < 1)
        return false;
    long strip = std::max(1L, std::min(256L, IMAGE_AREA_MAX / w));
    std::vector<unsigned char> rows((size_t)(strip * w * 4));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, png_append, png_flush_none);
    // The library's default limit (a million pixels each way) is below what the host makes.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        png_uint_32 ppm = (png_uint_32)std::lround(dpi / 0.0254);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (long y0 = 0; y0 < h; y0 += strip) {
        long n = std::min(strip, h - y0);
        if (!surface_rows(s, y0, n, rows.data()))
            png_error(png, "no memory for a strip");
        for (long y = 0; y < n; y++)
            png_write_row(png, &rows[(size_t)(y * w * 4)]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace kvo_gfx {

std::vector<unsigned char> encode_png(t_jsurface *s, long dpi)
{
    std::vector<unsigned char> out;
    PngSink sink{&out, nullptr};
    if (!encode_png_to(s, dpi, &sink))
        out.clear();
    return out;
}

} // namespace kvo_gfx

t_max_err jgraphics_write_image_surface_to_filedata(t_jsurface *s, long fileformat, void **data, long *datasize)
{
    if (!data || !datasize)
        return MAX_ERR_INVALID_PTR;
    *data = nullptr;
    *datasize = 0;
    if (!s || fileformat != JGRAPHICS_FILEFORMAT_PNG)
        return MAX_ERR_GENERIC;
    std::vector<unsigned char> png = encode_png(s, 0);
    if (png.empty())
        return MAX_ERR_GENERIC;
    t_ptr block = sysmem_newptr((long)png.size());
    if (!block)
        return MAX_ERR_OUT_OF_MEM;
    memcpy(block, png.data(), png.size());
    *data = block;
    *datasize = (long)png.size();
    return MAX_ERR_NONE;
}

t_max_err host_surface_write_png(t_jsurface *s, const char *posix_path, long dpi)
{
    if (!s || !posix_path || s->width < 1 || s->height < 1)
        return MAX_ERR_GENERIC;
    FILE *f = fopen(posix_path, "wb");
    if (!f)
        return MAX_ERR_GENERIC;
    PngSink sink{nullptr, f};
    bool ok = encode_png_to(s, dpi, &sink);
    ok = fclose(f) == 0 && ok;
    // A picture that could not be written whole leaves no damaged file behind.
    if (!ok)
        remove(posix_path);
    return ok ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}
