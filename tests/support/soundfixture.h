// Sound files made for tests and benchmarks with libsndfile: 16-bit frames as given, and a FLAC whose header then
// claims another length than the frames it holds.
#ifndef KVO_TEST_SOUNDFIXTURE_H
#define KVO_TEST_SOUNDFIXTURE_H

#include <sndfile.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace soundfixture {

// Writes the interleaved 16-bit frames in the given major format (SF_FORMAT_WAV, SF_FORMAT_FLAC, ...); true when
// the whole was written.
inline bool write16(const std::string &path, int major, int channels, int rate, const std::vector<short> &frames)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = major | SF_FORMAT_PCM_16;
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

} // namespace soundfixture

#endif
