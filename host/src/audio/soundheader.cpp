// What a sound file says of itself before its samples, read here rather than through libsndfile, which answers
// the frames present where a header claims more: the frames a WAV, RF64, W64 or AIFF header declares, and the
// streams of an Ogg file page by page. Only the few fields needed are read, each checked against the bytes there,
// and nothing is sized by what a field claims.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "audio_internal.h"

namespace {

// A file read through a window of 64 KB, so that walking a file's chunks or pages costs about its bytes once.
class Window {
public:
    explicit Window(const char *path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~Window()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    bool ok() const { return fd_ >= 0; }

    // The n bytes at offset `at` (at most the window's 64 KB, which holds any Ogg page whole), or null where the
    // file ends first.
    const unsigned char *view(uint64_t at, size_t n)
    {
        return n <= buf_.size() && load(at, n) ? buf_.data() + (at - start_) : nullptr;
    }

    bool get(uint64_t at, void *to, size_t n)
    {
        const unsigned char *p = view(at, n);
        if (p)
            std::memcpy(to, p, n);
        return p != nullptr;
    }

    // The offset of the next "OggS" at or after `at`, or false where none comes before the file ends.
    bool find_capture(uint64_t at, uint64_t *found)
    {
        for (;;) {
            if (!load(at, 4))
                return false;
            const unsigned char *from = buf_.data() + (at - start_), *end = buf_.data() + have_;
            const void *p = memmem(from, (size_t)(end - from), "OggS", 4);
            if (p) {
                *found = start_ + (uint64_t)((const unsigned char *)p - buf_.data());
                return true;
            }
            // The last three bytes may begin a capture pattern that the next window completes.
            at = start_ + have_ - 3;
        }
    }

private:
    bool load(uint64_t at, size_t n)
    {
        if (at >= start_ && at + n <= start_ + have_)
            return true;
        const ssize_t got = ::pread(fd_, buf_.data(), buf_.size(), (off_t)at);
        start_ = at;
        have_ = got > 0 ? (size_t)got : 0;
        return n <= have_;
    }

    int fd_;
    std::vector<unsigned char> buf_ = std::vector<unsigned char>(65536);
    uint64_t start_ = 0;
    size_t have_ = 0;
};

uint32_t le32(const unsigned char *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; }
uint32_t be32(const unsigned char *b) { return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
uint64_t le64(const unsigned char *b) { return le32(b) | (uint64_t)le32(b + 4) << 32; }

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, not reflected, starting at 0, over the page with its own
// checksum field taken as zeros.
bool ogg_checksum_holds(const unsigned char *page, size_t length)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; k++)
                r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++)
        crc = crc << 8 ^ table[(crc >> 24 ^ (i >= 22 && i < 26 ? 0 : page[i])) & 0xff];
    return crc == le32(page + 22);
}

// Bytes of one frame where the samples are of a fixed width, else 0 (compressed kinds count frames otherwise).
long frame_bytes(int format, int channels)
{
    long width = 0;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        width = 1;
        break;
    case SF_FORMAT_PCM_16:
        width = 2;
        break;
    case SF_FORMAT_PCM_24:
        width = 3;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        width = 4;
        break;
    case SF_FORMAT_DOUBLE:
        width = 8;
        break;
    }
    return channels > 0 ? width * channels : 0;
}

// A file of chunks stops being walked after this many before the one sought: no sound file needs more, and a file
// of millions of empty chunks then costs no more than this.
const int MOST_CHUNKS = 4096;

// RIFF, RIFX and RF64: the data chunk's size (RF64: the ds64 chunk's, where the data chunk's own says 0xFFFFFFFF).
long long riff_data_bytes(Window &w)
{
    unsigned char h[12];
    if (!w.get(0, h, 12) || std::memcmp(h + 8, "WAVE", 4))
        return -1;
    const bool big = !std::memcmp(h, "RIFX", 4), rf64 = !std::memcmp(h, "RF64", 4);
    if (!big && !rf64 && std::memcmp(h, "RIFF", 4))
        return -1;
    long long ds64 = -1;
    uint64_t at = 12;
    for (int i = 0; i < MOST_CHUNKS; i++) {
        unsigned char c[16];
        if (!w.get(at, c, 8))
            return -1;
        const uint32_t size = big ? be32(c + 4) : le32(c + 4);
        if (!std::memcmp(c, "ds64", 4) && size >= 16 && w.get(at + 8, c, 16))
            ds64 = (long long)(le64(c + 8) & 0x7fffffffffffffffULL);
        if (!std::memcmp(c, "data", 4)) {
            if (size == 0xFFFFFFFFu)
                return rf64 ? ds64 : -1;
            return size;
        }
        at += 8 + (uint64_t)size + (size & 1);
    }
    return -1;
}

// Sony Wave64: chunks named by GUIDs, each size a 64-bit count that includes the chunk's own 24-byte header.
long long w64_data_bytes(Window &w)
{
    static const unsigned char riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const unsigned char tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    unsigned char h[40];
    if (!w.get(0, h, 40) || std::memcmp(h, riff, 16) || std::memcmp(h + 24, "wave", 4) ||
        std::memcmp(h + 28, tail, 12))
        return -1;
    uint64_t at = 40;
    for (int i = 0; i < MOST_CHUNKS; i++) {
        unsigned char c[24];
        if (!w.get(at, c, 24))
            return -1;
        const uint64_t size = le64(c + 16);
        if (size < 24 || size > (1ULL << 62))
            return -1;
        if (!std::memcmp(c, "data", 4) && !std::memcmp(c + 4, tail, 12))
            return (long long)(size - 24);
        at += (size + 7) & ~(uint64_t)7;
    }
    return -1;
}

// AIFF and AIFF-C: the frame count of the COMM chunk.
long long aiff_frames(Window &w)
{
    unsigned char h[12];
    if (!w.get(0, h, 12) || std::memcmp(h, "FORM", 4) ||
        (std::memcmp(h + 8, "AIFF", 4) && std::memcmp(h + 8, "AIFC", 4)))
        return -1;
    uint64_t at = 12;
    for (int i = 0; i < MOST_CHUNKS; i++) {
        unsigned char c[14];
        if (!w.get(at, c, 8))
            return -1;
        const uint32_t size = be32(c + 4);
        if (!std::memcmp(c, "COMM", 4))
            return size >= 6 && w.get(at + 8, c, 6) ? (long long)be32(c + 2) : -1;
        at += 8 + (uint64_t)size + (size & 1);
    }
    return -1;
}

} // namespace

long long soundheader_frames(const char *path, int format, int channels)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 && major != SF_FORMAT_W64 &&
        major != SF_FORMAT_AIFF)
        return -1;
    Window w(path);
    if (!w.ok())
        return -1;
    const long bytes = frame_bytes(format, channels);
    if (!bytes)
        return -1;
    if (major == SF_FORMAT_AIFF)
        return aiff_frames(w);
    const long long data = major == SF_FORMAT_W64 ? w64_data_bytes(w) : riff_data_bytes(w);
    return data < 0 ? -1 : data / bytes;
}

bool soundheader_ogg(const char *path, t_ogg_layout *layout)
{
    *layout = t_ogg_layout();
    Window w(path);
    const unsigned char *p = w.ok() ? w.view(0, 4) : nullptr;
    if (!p || std::memcmp(p, "OggS", 4))
        return false;
    // The streams of the link read last, by serial number: whether each has had its last page.
    std::unordered_map<uint32_t, bool> ended;
    long in_link = 0;       // streams begun in the link so far
    bool after_bos = false; // the page before was a first page, not also a last
    uint64_t at = 0;
    while (w.find_capture(at, &at)) {
        // A page is read only whole and with its checksum right, as Ogg's readers take one; else the search
        // goes on from the next byte, as theirs find their way back into a damaged stream.
        const unsigned char *h = w.view(at, 27);
        const unsigned char *page = h && h[4] == 0 ? w.view(at, 27 + (size_t)h[26]) : nullptr;
        size_t length = 0;
        if (page) {
            length = 27 + (size_t)h[26];
            for (int i = 0; i < h[26]; i++)
                length += page[27 + i];
            page = w.view(at, length);
        }
        if (!page || !ogg_checksum_holds(page, length)) {
            at++;
            continue;
        }
        const size_t body = 27 + (size_t)page[26];
        const uint32_t serial = le32(page + 14);
        const bool bos = page[5] & 2, eos = page[5] & 4;
        if (bos) {
            // First pages that follow first pages begin streams multiplexed with them; one that follows any
            // other page begins the next link of a chain.
            if (!after_bos) {
                layout->starts.push_back(at);
                in_link = 0;
                ended.clear();
            }
            in_link++;
            layout->most_streams = std::max(layout->most_streams, in_link);
            const unsigned char *head = page + body;
            const size_t n = length - body;
            const t_ogg_layout::Codec codec = n >= 7 && !std::memcmp(head, "\x01vorbis", 7) ? t_ogg_layout::VORBIS
                                              : n >= 8 && !std::memcmp(head, "OpusHead", 8) ? t_ogg_layout::OPUS
                                                                                           : t_ogg_layout::OTHER;
            if (layout->links() == 1 && in_link == 1)
                layout->codec = codec;
            else if (codec != layout->codec)
                layout->mixed = true;
            ended[serial] = eos;
        } else if (auto s = ended.find(serial); s != ended.end()) {
            s->second = s->second || eos;
        }
        after_bos = bos && !eos;
        at += length;
    }
    // The file is whole when every stream of its last link has had its last page.
    layout->ended = layout->links() > 0;
    for (const auto &s : ended)
        layout->ended = layout->ended && s.second;
    return true;
}
