// Sound files made for tests and benchmarks with libsndfile: 16-bit frames as given, and a FLAC whose header then
// claims another length than the frames it holds; Ogg files taken apart into pages, to cut them at a page, chain
// them or interleave them.
#ifndef KVO_TEST_SOUNDFIXTURE_H
#define KVO_TEST_SOUNDFIXTURE_H

#include <sndfile.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundfixture {

// Writes the interleaved 16-bit frames in the given major format (SF_FORMAT_WAV, SF_FORMAT_FLAC, ...), as 16-bit
// samples or coded as `sub` says (SF_FORMAT_VORBIS, SF_FORMAT_OPUS in SF_FORMAT_OGG); true when the whole was
// written.
inline bool write16(const std::string &path, int major, int channels, int rate, const std::vector<short> &frames,
                    int sub = SF_FORMAT_PCM_16)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = major | sub;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t n = (sf_count_t)frames.size() / channels;
    const bool whole = sf_writef_short(f, frames.data(), n) == n;
    return sf_close(f) == 0 && whole;
}

// Rewrites the total-samples field of a FLAC's stream information: the low 36 bits of the eight bytes that start
// 18 bytes in ("fLaC", the block's 4-byte header, then 10 bytes of block and frame sizes).
inline bool claim_flac_length(const std::string &path, uint64_t samples)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char b[8];
    if (!f.seekg(18).read((char *)b, 8))
        return false;
    uint64_t v = 0;
    for (unsigned char c : b)
        v = v << 8 | c;
    v = (v & ~((uint64_t(1) << 36) - 1)) | (samples & ((uint64_t(1) << 36) - 1));
    for (int i = 7; i >= 0; i--, v >>= 8)
        b[i] = (unsigned char)(v & 0xff);
    return (bool)f.seekp(18).write((const char *)b, 8);
}

// What a reader that mixes to one channel should give back from a 16-bit file: the mean of each frame's samples,
// each sample over 32768.
inline std::vector<double> as_read(int channels, const std::vector<short> &frames)
{
    std::vector<double> v;
    for (size_t i = 0; i + (size_t)channels <= frames.size(); i += (size_t)channels) {
        double sum = 0;
        for (int c = 0; c < channels; c++)
            sum += frames[i + (size_t)c] / 32768.0;
        v.push_back(sum / channels);
    }
    return v;
}

inline std::string bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool put(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    return (bool)f.write(bytes.data(), (std::streamsize)bytes.size());
}

// One page of an Ogg file: "OggS", version, flags (2: first page of its stream, 4: last), the 64-bit granule
// position, the stream's serial number, the page's number, its checksum and its segment table.
struct OggPage {
    size_t at, length;
    int flags;
    int64_t granule;
    uint32_t serial;
};

// The pages of a whole Ogg file made by libsndfile, in order; empty where it is not one.
inline std::vector<OggPage> ogg_pages(const std::string &d)
{
    std::vector<OggPage> pages;
    auto byte = [&](size_t i) { return (unsigned char)d[i]; };
    for (size_t i = 0; i + 27 <= d.size() && d.compare(i, 4, "OggS") == 0;) {
        const size_t segments = byte(i + 26);
        size_t length = 27 + segments;
        for (size_t k = 0; k < segments && i + 27 + k < d.size(); k++)
            length += byte(i + 27 + k);
        uint64_t g = 0;
        for (int k = 7; k >= 0; k--)
            g = g << 8 | byte(i + 6 + (size_t)k);
        uint32_t serial = 0;
        for (int k = 3; k >= 0; k--)
            serial = serial << 8 | byte(i + 14 + (size_t)k);
        pages.push_back({i, length, byte(i + 5), (int64_t)g, serial});
        i += length;
    }
    return pages;
}

// The frames an Opus stream's decoder leaves out at its start (the pre-skip of its first page's head).
inline long opus_preskip(const std::string &d)
{
    const size_t head = 27 + (unsigned char)d[26];
    return (unsigned char)d[head + 10] | (unsigned char)d[head + 11] << 8;
}

} // namespace soundfixture

#endif
