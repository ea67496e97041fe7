// Image surfaces: creation, reference counts, pixels, drawing one into a context, PNG and JPEG decoding and
// PNG encoding with a resolution.
#include <cstdio> // before jpeglib.h, which uses FILE
#include <fcntl.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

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

/* ---------- decoding ---------- */

namespace {

// Pictures refused for their size on this thread so far (each with its text posted).
thread_local long refused_for_size = 0;
// Why this thread's last read gave no picture, and the file it is reading (0: data received), for the texts.
thread_local long last_cause = HOST_PICTURE_READ;
thread_local const char *reading = nullptr;

const char *picture_name(const char *name) { return name ? name : "the picture received"; }

// Posts why the picture being read is refused, with the library's own words where it gave some.
void refuse(long cause, const char *detail)
{
    last_cause = cause;
    const char *what = picture_name(reading);
    if (cause == HOST_PICTURE_DAMAGED && detail)
        error("graphics: %s is damaged (%s)", what, detail);
    else if (cause == HOST_PICTURE_NOT_READ && detail)
        error("graphics: %s is a kind of picture the host does not read (%s)", what, detail);
    else
        host_picture_post(cause, reading);
}

// Pictures are held as 4-byte pixels: one is read only when its size, as its header gives it, is within the
// budget. Past it the picture is refused at once, with its size and the limits, before anything is allocated.
bool within_budget(unsigned long w, unsigned long h)
{
    if (w <= (unsigned long)IMAGE_MAX && h <= (unsigned long)IMAGE_MAX && w * h <= (unsigned long)IMAGE_PIXELS_MAX)
        return true;
    error("graphics: a picture of %lu by %lu pixels is larger than the host reads (%ld by %ld and %ld pixels at most)",
          w, h, IMAGE_MAX, IMAGE_MAX, IMAGE_PIXELS_MAX);
    refused_for_size++;
    last_cause = HOST_PICTURE_TOO_LARGE;
    return false;
}

// Decoded pictures are always held as pixels.
t_jsurface *image_new(long w, long h)
{
    if (!within_budget((unsigned long)w, (unsigned long)h))
        return nullptr;
    t_jsurface *s = surface_wrap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h));
    if (!s)
        error("graphics: out of memory for a picture of %ld by %ld pixels", w, h);
    return s;
}

/* PNG */

// The most memory one chunk of a PNG may take (a colour profile or a text, say).
constexpr png_alloc_size_t PNG_CHUNK_MAX = 1 << 24;

struct PngSource {
    const unsigned char *p;
    size_t left;
};

void png_take(png_structp png, png_bytep data, png_size_t length)
{
    auto *src = (PngSource *)png_get_io_ptr(png);
    // Data that ends before the picture does is an error, never filled in.
    if (length > src->left)
        png_error(png, "the data ends early");
    memcpy(data, src->p, length);
    src->p += length;
    src->left -= length;
}

// The library's words for why it stopped, kept for the text that says so.
struct PngFailure {
    char why[128];
};

void png_read_fail(png_structp png, png_const_charp message)
{
    auto *f = (PngFailure *)png_get_error_ptr(png);
    snprintf(f->why, sizeof f->why, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void png_read_quiet(png_structp, png_const_charp) {}

// Straight RGBA bytes to premultiplied native ARGB, in place, rounding as cairo's own PNG reader does.
void premultiply_row(png_structp, png_row_infop row, png_bytep data)
{
    for (png_size_t i = 0; i < row->rowbytes; i += 4) {
        unsigned char *b = data + i;
        unsigned a = b[3];
        auto mul = [a](unsigned c) {
            unsigned t = a * c + 0x80;
            return (t + (t >> 8)) >> 8;
        };
        uint32_t p = a == 0 ? 0 : a == 255 ? 0xff000000u | b[0] << 16 | b[1] << 8 | b[2]
                                           : a << 24 | mul(b[0]) << 16 | mul(b[1]) << 8 | mul(b[2]);
        memcpy(b, &p, 4);
    }
}

t_jsurface *decode_png(const unsigned char *data, size_t len)
{
    // The size is taken from the header chunk, which comes first, before the library sees anything.
    static const unsigned char ihdr[4] = {'I', 'H', 'D', 'R'};
    if (len < 24 || memcmp(data + 12, ihdr, 4)) {
        refuse(HOST_PICTURE_DAMAGED, "no header chunk first");
        return nullptr;
    }
    auto be32 = [](const unsigned char *b) {
        return (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 | (unsigned long)b[2] << 8 | b[3];
    };
    if (!within_budget(be32(data + 16), be32(data + 20)))
        return nullptr;
    PngFailure failure{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_read_fail, png_read_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Written inside the jump region, read after a jump: volatile keeps the value.
    t_jsurface *volatile s = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // A picture made and then abandoned was within the budget: the data failed, not the size.
        if (s || last_cause != HOST_PICTURE_TOO_LARGE)
            refuse(HOST_PICTURE_DAMAGED, failure.why);
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    PngSource src{data, len};
    png_set_read_fn(png, &src, png_take);
    // Nothing the file says makes the library hold more than the budget: not its size, not a chunk, not
    // a pile of ancillary chunks (none of which a picture here uses).
    png_set_user_limits(png, IMAGE_MAX, IMAGE_MAX);
    png_set_chunk_malloc_max(png, PNG_CHUNK_MAX);
    png_set_chunk_cache_max(png, 128);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, color, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    // Every kind of PNG becomes 8-bit RGBA: palette and grey expanded, transparency made alpha, 16 bits
    // cut to 8, grey made RGB, opaque alpha added where the file has none.
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(png, premultiply_row);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (png_size_t)w * 4)
        png_error(png, "unexpected row size");
    s = image_new((long)w, (long)h);
    if (!s) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    // Rows go straight into the picture; the passes of an interlaced file fill in the same rows.
    unsigned char *base = cairo_image_surface_get_data(s->cs);
    int stride = cairo_image_surface_get_stride(s->cs);
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < h; y++)
            png_read_row(png, base + (size_t)y * stride, nullptr);
    png_read_end(png, nullptr);
    cairo_surface_mark_dirty(s->cs);
    png_destroy_read_struct(&png, &info, nullptr);
    return s;
}

/* JPEG */

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo)
{
    longjmp(((JpegError *)cinfo->err)->jump, 1);
}

// A warning that the data ended early or is damaged (where the library would fill in what is missing) is an
// error here; other warnings and messages are passed over.
void jpeg_warned(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        jpeg_fail(cinfo);
    }
}

t_jsurface *decode_jpeg(const unsigned char *data, size_t len)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_warned;
    t_jsurface *volatile s = nullptr;
    volatile bool refused = false;
    if (setjmp(err.jump)) {
        if (!refused) {
            char why[JMSG_LENGTH_MAX];
            (*cinfo.err->format_message)((j_common_ptr)&cinfo, why);
            const int code = cinfo.err->msg_code;
            refuse(code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_CONVERSION_NOTIMPL
                       ? HOST_PICTURE_NOT_READ
                       : HOST_PICTURE_DAMAGED,
                   why);
        }
        jpeg_destroy_decompress(&cinfo);
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)len);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        refused = true;
        refuse(HOST_PICTURE_NOT_READ, cinfo.jpeg_color_space == JCS_CMYK ? "CMYK JPEG" : "YCCK JPEG");
        jpeg_fail((j_common_ptr)&cinfo);
    }
    if (!within_budget(cinfo.image_width, cinfo.image_height)) {
        refused = true;
        jpeg_fail((j_common_ptr)&cinfo);
    }
    // The decoder's own buffers (a progressive file's coefficients) are held to the budget too.
    cinfo.mem->max_memory_to_use = IMAGE_PIXELS_MAX * 4;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    s = image_new(cinfo.output_width, cinfo.output_height);
    if (!s) {
        refused = true;
        jpeg_fail((j_common_ptr)&cinfo);
    }
    // The line buffer belongs to the decoder, so a failure jump frees it with the decoder.
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE, cinfo.output_width * 3, 1);
    unsigned char *base = cairo_image_surface_get_data(s->cs);
    int stride = cairo_image_surface_get_stride(s->cs);
    while (cinfo.output_scanline < cinfo.output_height) {
        long y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, line, 1);
        const unsigned char *in = line[0];
        uint32_t *out = (uint32_t *)(base + y * stride);
        for (unsigned x = 0; x < cinfo.output_width; x++)
            out[x] = 0xff000000u | (in[3 * x] << 16) | (in[3 * x + 1] << 8) | in[3 * x + 2];
    }
    jpeg_finish_decompress(&cinfo);
    cairo_surface_mark_dirty(s->cs);
    jpeg_destroy_decompress(&cinfo);
    return s;
}

// The bytes of a plain file. Anything else is refused before it is read: a folder (whose read fails, and
// through a stream would throw out of the host), a device or a pipe (endless, or waiting for a writer: opened
// without waiting). A failed read answers false, never an exception.
bool read_file(const std::string &path, std::vector<unsigned char> &out)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat sb;
    bool ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    out.clear();
    try {
        // Room for the file as it is now (it may still change): the bytes are held once, never twice.
        if (ok)
            out.reserve((size_t)sb.st_size);
        unsigned char buf[65536];
        for (ssize_t n = 0; ok && (n = read(fd, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno != EINTR)
                ok = false;
            else if (n > 0)
                out.insert(out.end(), buf, buf + n);
        }
    } catch (const std::bad_alloc &) {
        // A file larger than memory holds is no picture the host could read.
        ok = false;
        std::vector<unsigned char>().swap(out);
    }
    close(fd);
    return ok;
}

} // namespace

t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, unsigned long datalen)
{
    const unsigned char *d = (const unsigned char *)data;
    static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    last_cause = HOST_PICTURE_READ;
    t_jsurface *s = nullptr;
    if (d && datalen >= 8 && !memcmp(d, png_sig, 8))
        s = decode_png(d, datalen);
    else if (d && datalen >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        s = decode_jpeg(d, datalen);
    else
        last_cause = HOST_PICTURE_NOT_PICTURE;
    if (!s && last_cause == HOST_PICTURE_READ)
        last_cause = HOST_PICTURE_DAMAGED;
    return s;
}

long host_pictures_refused(void) { return refused_for_size; }

long host_picture_cause(void) { return last_cause; }

void host_picture_post(long cause, const char *name)
{
    const char *what = picture_name(name);
    switch (cause) {
    case HOST_PICTURE_UNREADABLE:
        error("graphics: can't read %s", what);
        break;
    case HOST_PICTURE_NOT_PICTURE:
        error("graphics: %s is not a PNG or JPEG picture", what);
        break;
    case HOST_PICTURE_DAMAGED:
        error("graphics: %s is damaged", what);
        break;
    case HOST_PICTURE_NOT_READ:
        error("graphics: %s is a kind of picture the host does not read", what);
        break;
    case HOST_PICTURE_TOO_LARGE:
        error("graphics: %s is larger than the host reads", what);
        break;
    }
}

t_jsurface *host_surface_read_file(const char *posix_path)
{
    std::vector<unsigned char> bytes;
    if (!posix_path || !read_file(posix_path, bytes)) {
        last_cause = HOST_PICTURE_UNREADABLE;
        return nullptr;
    }
    reading = posix_path;
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(bytes.data(), bytes.size());
    reading = nullptr;
    return s;
}

t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *name)
{
    std::string folder = bundle_resource_folder((const t_bundle *)bundle);
    if (bundle && name && *name && !strchr(name, '/'))
        for (const char *ext : {"", ".png", ".jpg", ".jpeg"})
            if (t_jsurface *s = host_surface_read_file((folder + "/" + name + ext).c_str())) {
                s->name = name;
                return s;
            }
    t_jsurface *empty = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    if (empty && name)
        empty->name = name;
    return empty;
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
