// The picture reader: PNG and JPEG file data decoded into image surfaces within the budget, files and bundle
// resources read as pictures, the size a picture's header gives, and why a read gave no picture.
#include <cstdio> // before jpeglib.h, which uses FILE
#include <fcntl.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <new>

#include "gfx.h"
#include "kvo/hostview.h"
#include "kvo/host.h"

using namespace kvo_gfx;

namespace {

// Pictures refused past the host's limits on this thread so far (each with its text posted).
thread_local long refused_for_size = 0;
// Why this thread's last read gave no picture, and the file it is reading (0: data received), for the texts.
thread_local long last_cause = HOST_PICTURE_READ;
thread_local const char *reading = nullptr;

const char *picture_name(const char *name) { return name ? name : "the picture received"; }

// Posts why the picture being read is refused, with the library's own words where it gave some.
void refuse(long cause, const char *detail)
{
    last_cause = cause;
    if (detail && *detail)
        error("graphics: %s %s (%s)", picture_name(reading), host_picture_why(cause), detail);
    else
        host_picture_post(cause, reading);
}

// A picture past the host's limits (its text posted): counted apart from other refusals.
void refused_past_limits()
{
    refused_for_size++;
    last_cause = HOST_PICTURE_TOO_LARGE;
}

// Pictures are held as 4-byte pixels: one is read only when its size, as its header gives it, is within the
// budget. Past it the picture is refused at once, named with its size and the limits, before anything is
// allocated.
bool within_budget(unsigned long w, unsigned long h)
{
    if (w <= (unsigned long)IMAGE_MAX && h <= (unsigned long)IMAGE_MAX && w * h <= (unsigned long)IMAGE_PIXELS_MAX)
        return true;
    char size[160];
    snprintf(size, sizeof size, "%lu by %lu pixels; %ld by %ld and %ld pixels at most", w, h, IMAGE_MAX, IMAGE_MAX,
             IMAGE_PIXELS_MAX);
    refuse(HOST_PICTURE_TOO_LARGE, size);
    refused_past_limits();
    return false;
}

// Decoded pictures are always held as pixels.
t_jsurface *image_new(long w, long h)
{
    if (!within_budget((unsigned long)w, (unsigned long)h))
        return nullptr;
    t_jsurface *s = surface_wrap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h));
    if (!s)
        error("graphics: out of memory for %s (%ld by %ld pixels)", picture_name(reading), w, h);
    return s;
}

unsigned long be32(const unsigned char *b)
{
    return (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 | (unsigned long)b[2] << 8 | b[3];
}

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is_png(const unsigned char *d, size_t n) { return n >= 8 && !memcmp(d, PNG_SIGNATURE, 8); }

bool is_jpeg(const unsigned char *d, size_t n) { return n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }

// Reads the part of a file or of data that a header is in: copies n bytes at an offset, answering false when they
// are not all there.
using Take = std::function<bool(unsigned long at, unsigned char *to, size_t n)>;

// The size a PNG's header chunk or a JPEG's frame header gives, without decoding anything. A JPEG's markers
// are walked from the start by their lengths to the first frame header, as a decoder meets them.
bool header_size(const Take &take, unsigned long *w, unsigned long *h)
{
    unsigned char b[24];
    if (!take(0, b, 3))
        return false;
    if (take(0, b, 24) && is_png(b, 24)) {
        if (memcmp(b + 12, "IHDR", 4))
            return false;
        *w = be32(b + 16);
        *h = be32(b + 20);
        return true;
    }
    if (!is_jpeg(b, 3))
        return false;
    for (unsigned long at = 2; take(at, b, 4) && b[0] == 0xff;) {
        unsigned char m = b[1];
        // Fill bytes before a marker, and markers that stand alone.
        if (m == 0xff || (m >= 0xd0 && m <= 0xd8) || m == 0x01) {
            at += m == 0xff ? 1 : 2;
            continue;
        }
        // A frame header (every SOFn, not DHT, JPG or DAC): its precision, then height and width.
        if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
            if (!take(at + 5, b, 4))
                return false;
            *h = (unsigned long)b[0] << 8 | b[1];
            *w = (unsigned long)b[2] << 8 | b[3];
            return true;
        }
        // The picture's data begins (a scan) or ends before any frame.
        if (m == 0xda || m == 0xd9)
            return false;
        at += 2 + ((unsigned long)b[2] << 8 | b[3]);
    }
    return false;
}

/* PNG */

// The most memory one chunk of a PNG may take (a colour profile or a text, say).
constexpr png_alloc_size_t PNG_CHUNK_MAX = 1 << 24;
// Compressed image data read past the last row for the library to find the end of its stream. An encoder ends
// it within a few bytes; past this bound (which inflates to 32 MB at most) the rest is not inflated, and only
// its chunks are checked.
constexpr size_t PNG_TAIL_MAX = 1 << 15;

struct PngSource {
    const unsigned char *p;
    size_t left;
    long rows_left;  // rows of pixels still to come (every row of every pass)
    size_t tail = 0; // bytes read since the last of them
};

void png_take(png_structp png, png_bytep data, png_size_t length)
{
    auto *src = (PngSource *)png_get_io_ptr(png);
    // Data that ends before the picture does is an error, never filled in.
    if (length > src->left)
        png_error(png, "the data ends early");
    if (src->rows_left == 0 && (src->tail += length) > PNG_TAIL_MAX)
        png_longjmp(png, 2);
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

// Straight RGBA bytes to premultiplied native ARGB, in place, rounding as cairo's own PNG reader does. Each
// row of pixels the library hands over passes here, so the rows still to come are counted here too.
void premultiply_row(png_structp png, png_row_infop row, png_bytep data)
{
    ((PngSource *)png_get_io_ptr(png))->rows_left--;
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

// Rows of pixels in a picture: every row of each of the seven passes that has pixels, when interlaced.
long png_rows(png_uint_32 w, png_uint_32 h, bool interlaced)
{
    if (!interlaced)
        return (long)h;
    long rows = 0;
    for (int pass = 0; pass < 7; pass++)
        if (PNG_PASS_COLS(w, pass) > 0)
            rows += (long)PNG_PASS_ROWS(h, pass);
    return rows;
}

// Checks, without inflating anything, the chunks from the one being read at `at` to the end chunk: each
// within the data, the critical ones whole (their check sums) and of a kind that may follow the pixels.
// Answers whether they are, with why not in `why` (in the library's words where it has some).
bool png_rest_fits(const unsigned char *data, size_t len, size_t at, char *why, size_t room)
{
    for (size_t c = 8; len - c >= 12;) {
        unsigned long n = be32(data + c);
        const unsigned char *type = data + c + 4;
        if (n > len - c - 12)
            break;
        size_t next = c + 12 + n;
        bool critical = !(type[0] & 0x20);
        if (next > at && critical) {
            const char *wrong = memcmp(type, "IDAT", 4) && memcmp(type, "IEND", 4) ? "out of place"
                                : crc32_z(crc32(0, nullptr, 0), type, n + 4) != be32(data + c + 8 + n)
                                    ? "CRC error"
                                    : nullptr;
            if (wrong) {
                snprintf(why, room, "%.4s: %s", (const char *)type, wrong);
                return false;
            }
            if (!memcmp(type, "IEND", 4))
                return true;
        }
        c = next;
    }
    snprintf(why, room, "the data ends early");
    return false;
}

t_jsurface *decode_png(const unsigned char *data, size_t len)
{
    // The size is taken from the header chunk, which comes first, before the library sees anything.
    auto take = [&](unsigned long at, unsigned char *to, size_t n) {
        if (at > len || n > len - at)
            return false;
        memcpy(to, data + at, n);
        return true;
    };
    unsigned long hw, hh;
    if (!header_size(take, &hw, &hh)) {
        refuse(HOST_PICTURE_DAMAGED, "no header chunk first");
        return nullptr;
    }
    if (!within_budget(hw, hh))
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
    PngSource src{data, len, -1};
    switch (setjmp(png_jmpbuf(png))) {
    case 0:
        break;
    case 2:
        // Every row is read and the image data goes on: the rest of the file is checked by its chunks.
        if (png_rest_fits(data, len, (size_t)(src.p - data), failure.why, sizeof failure.why)) {
            png_destroy_read_struct(&png, &info, nullptr);
            cairo_surface_mark_dirty(s->cs);
            return s;
        }
        // fall through
    default:
        png_destroy_read_struct(&png, &info, nullptr);
        // A picture made and then abandoned was within the budget: the data failed, not the size.
        if (s || last_cause != HOST_PICTURE_TOO_LARGE)
            refuse(HOST_PICTURE_DAMAGED, failure.why);
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    png_set_read_fn(png, &src, png_take);
    // The image data is inflated with the largest window zlib has, whatever the stream's header states: some
    // encoders state a smaller window than their data reaches back, and other readers take such data whole.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    // Nothing the file says makes the library hold more than the budget: not its size, not a chunk, not
    // a pile of ancillary chunks.
    png_set_user_limits(png, IMAGE_MAX, IMAGE_MAX);
    png_set_chunk_malloc_max(png, PNG_CHUNK_MAX);
    png_set_chunk_cache_max(png, 128);
    // Nor does any chunk the pixels do not need cost more than its bytes: texts (which the library would
    // inflate), profiles, private and animation chunks are passed over unread. What the pixels are made of
    // here (header, palette, transparency, image data, end) is all the library reads.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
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
    src.rows_left = png_rows(w, h, interlace != PNG_INTERLACE_NONE);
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

// The most scans a JPEG may have. Each scan is a pass over the coefficients of the components it holds, so a
// file of a few bytes a scan would make the decoder walk the whole picture again for each. Encoders write a
// handful (libjpeg's progressions about 10, others fewer); this is ten times that. Scans of first passes cost
// about as much together as decoding the picture once more; refinement scans, each a pass over every coefficient
// of its component, up to four times that (1.65 s beside 0.4 s for an 8,192-pixel grey picture of 99 of them).
constexpr int JPEG_SCANS_MAX = 100;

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

// Whether the library stopped at a kind of JPEG the host does not read rather than at damage, and in which
// words: the library's for a precision, a process or a colour conversion it lacks; ours for a hierarchical
// picture (its DHP or EXP marker, or a frame of a later stage of one) and for a picture whose height comes in
// a DNL marker after its first scan (its frame header gives a height of 0). 0 for damage.
const char *jpeg_kind_not_read(const jpeg_decompress_struct &c, const char *words)
{
    const int code = c.err->msg_code, marker = c.err->msg_parm.i[0];
    if ((code == JERR_UNKNOWN_MARKER && (marker == 0xde || marker == 0xdf)) ||
        (code == JERR_SOF_UNSUPPORTED && ((marker >= 0xc5 && marker <= 0xc7) || (marker >= 0xcd && marker <= 0xcf))))
        return "hierarchical JPEG";
    if (code == JERR_EMPTY_IMAGE && c.image_height == 0 && c.image_width > 0 && c.num_components > 0)
        return "JPEG whose height comes in a DNL marker";
    if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED || code == JERR_CONVERSION_NOTIMPL)
        return words;
    return nullptr;
}

// What the decoder reads through: its progress, where the scans are counted as they begin.
struct JpegReading {
    jpeg_progress_mgr progress;
    bool refused = false; // the host has said why already
};

void refuse_scans(j_decompress_ptr d)
{
    ((JpegReading *)d->progress)->refused = true;
    error("graphics: %s has more than %d scans, more than the host reads", picture_name(reading), JPEG_SCANS_MAX);
    refused_past_limits();
    jpeg_fail((j_common_ptr)d);
}

void count_scans(j_common_ptr c)
{
    if (((j_decompress_ptr)c)->input_scan_number > JPEG_SCANS_MAX)
        refuse_scans((j_decompress_ptr)c);
}

// Whether a JPEG holds more scans than the host reads, told from its markers alone: each scan of a progressive
// picture walks every block of it however few bytes it has, so the scans are counted before any is decoded and
// a refusal costs the file's bytes. The data of a scan runs to the next marker that is neither a restart marker
// nor a stuffed zero; bytes between markers are passed over, as the decoder passes them over.
bool too_many_scans(const unsigned char *d, size_t n)
{
    int scans = 0;
    for (size_t at = 2; at + 1 < n;) {
        const unsigned char m = d[at + 1];
        if (d[at] != 0xff || m == 0xff) {
            at++;
            continue;
        }
        if (m == 0xd9)
            return false;
        if (m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {
            at += 2;
            continue;
        }
        if (at + 4 > n)
            return false;
        at += 2 + ((size_t)d[at + 2] << 8 | d[at + 3]);
        if (m != 0xda)
            continue;
        if (++scans > JPEG_SCANS_MAX)
            return true;
        while (at + 1 < n && !(d[at] == 0xff && d[at + 1] != 0 && !(d[at + 1] >= 0xd0 && d[at + 1] <= 0xd7)))
            at++;
    }
    return false;
}

t_jsurface *decode_jpeg(const unsigned char *data, size_t len)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegReading reading_state;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_warned;
    t_jsurface *volatile s = nullptr;
    if (setjmp(err.jump)) {
        if (!reading_state.refused) {
            char why[JMSG_LENGTH_MAX];
            (*cinfo.err->format_message)((j_common_ptr)&cinfo, why);
            const char *kind = jpeg_kind_not_read(cinfo, why);
            refuse(kind ? HOST_PICTURE_NOT_READ : HOST_PICTURE_DAMAGED, kind ? kind : why);
        }
        jpeg_destroy_decompress(&cinfo);
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    reading_state.progress.progress_monitor = count_scans;
    cinfo.progress = &reading_state.progress;
    jpeg_mem_src(&cinfo, data, (unsigned long)len);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        reading_state.refused = true;
        refuse(HOST_PICTURE_NOT_READ, cinfo.jpeg_color_space == JCS_CMYK ? "CMYK JPEG" : "YCCK JPEG");
        jpeg_fail((j_common_ptr)&cinfo);
    }
    if (!within_budget(cinfo.image_width, cinfo.image_height)) {
        reading_state.refused = true;
        jpeg_fail((j_common_ptr)&cinfo);
    }
    // The decoder counts them too, in case it meets a scan the markers did not show.
    if (too_many_scans(data, len))
        refuse_scans(&cinfo);
    // The decoder's own buffers are held to what a picture within the budget needs: a progressive file keeps
    // every coefficient of its components (2 bytes a sample, at most 4 components), and the rest is lines.
    cinfo.mem->max_memory_to_use = IMAGE_PIXELS_MAX * 4 * 2 + (16L << 20);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    s = image_new(cinfo.output_width, cinfo.output_height);
    if (!s) {
        reading_state.refused = true;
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

namespace kvo_gfx {

bool picture_file_size(const char *posix_path, unsigned long *width, unsigned long *height)
{
    int fd = posix_path ? open(posix_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    auto take = [fd](unsigned long at, unsigned char *to, size_t n) {
        return pread(fd, to, n, (off_t)at) == (ssize_t)n;
    };
    struct stat sb;
    bool ok = fd >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && header_size(take, width, height);
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace kvo_gfx

t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, unsigned long datalen)
{
    const unsigned char *d = (const unsigned char *)data;
    last_cause = HOST_PICTURE_READ;
    t_jsurface *s = nullptr;
    if (d && is_png(d, datalen))
        s = decode_png(d, datalen);
    else if (d && is_jpeg(d, datalen))
        s = decode_jpeg(d, datalen);
    else
        last_cause = HOST_PICTURE_NOT_PICTURE;
    if (!s && last_cause == HOST_PICTURE_READ)
        last_cause = HOST_PICTURE_DAMAGED;
    return s;
}

long host_pictures_refused(void) { return refused_for_size; }

long host_picture_cause(void) { return last_cause; }

const char *host_picture_why(long cause)
{
    switch (cause) {
    case HOST_PICTURE_NOT_PICTURE:
        return "is not a PNG or JPEG picture";
    case HOST_PICTURE_DAMAGED:
        return "is damaged";
    case HOST_PICTURE_NOT_READ:
        return "is a kind of picture the host does not read";
    case HOST_PICTURE_TOO_LARGE:
        return "is larger than the host reads";
    case HOST_PICTURE_EMPTY:
        return "is empty";
    default:
        return nullptr;
    }
}

void host_picture_post(long cause, const char *name)
{
    if (cause == HOST_PICTURE_UNREADABLE)
        error("graphics: can't read %s", picture_name(name));
    else if (const char *why = host_picture_why(cause))
        error("graphics: %s %s", picture_name(name), why);
}

t_jsurface *host_surface_read_file(const char *posix_path)
{
    std::vector<unsigned char> bytes;
    if (!posix_path || !read_file(posix_path, bytes)) {
        last_cause = HOST_PICTURE_UNREADABLE;
        return nullptr;
    }
    return host_picture_decode(bytes.data(), bytes.size(), posix_path);
}

t_jsurface *host_picture_decode(const void *data, unsigned long datalen, const char *name)
{
    reading = name;
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(data, datalen);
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
