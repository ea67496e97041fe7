// Sound files through libsndfile: read mixed to one channel, written as one channel of 32-bit floats.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>
#include <string>

#include "audio_internal.h"

namespace {

// The most samples a read keeps, one mixed channel of them: 2 GB of doubles.
const long DEFAULT_LIMIT = 1L << 28;
std::atomic<long> limit{DEFAULT_LIMIT};

} // namespace

long audiofile_setlimit(long samples)
{
    return limit.exchange(samples > 0 ? samples : DEFAULT_LIMIT);
}

namespace {

// libsndfile's reading: the frames come interleaved and are mixed here. The header's length is the one the file
// declares where it is a kind whose header is read here, else libsndfile's.
class SndfileSource : public SoundSource {
public:
    SndfileSource(SNDFILE *f, const SF_INFO &info, const char *path)
        : file_(f), channels_(info.channels > 0 ? info.channels : 1), block_(std::max(1L, 65536 / channels_)),
          interleaved_((size_t)(block_ * channels_))
    {
        samplerate = info.samplerate;
        if (info.frames >= 0 && info.frames < SF_COUNT_MAX)
            claimed = declared = info.frames;
        const long long stated = soundheader_frames(path, info.format, info.channels);
        if (stated >= 0)
            declared = stated;
    }
    ~SndfileSource() override { sf_close(file_); }

    long decode() override
    {
        return n_ = (long)std::max<sf_count_t>(0, sf_readf_double(file_, interleaved_.data(), block_));
    }

    void mix(double *to) override { mix_interleaved(interleaved_.data(), n_, channels_, to); }

private:
    SNDFILE *file_;
    long channels_, block_, n_ = 0;
    std::vector<double> interleaved_;
};

std::unique_ptr<SoundSource> sndfile_source(const char *path)
{
    SF_INFO info = {};
    SNDFILE *f = sf_open(path, SFM_READ, &info);
    if (!f) {
        error("can't read sound file %s: %s", path, sf_strerror(nullptr));
        return nullptr;
    }
    return std::make_unique<SndfileSource>(f, info, path);
}

} // namespace

// The file is read a block at a time until it really ends, each block mixed to one channel as it comes, and the
// block handed out grows as the samples come without being filled first, so the memory taken follows the samples
// the file holds. What the file says of its length only refuses at once a file that claims more than may be
// kept, and names what is missing from one that ends before it. Ogg Vorbis and Opus are read by their own
// libraries, a chain link by link; libsndfile reads the other kinds and answers SF_COUNT_MAX where a file gives no
// length.
t_max_err audiofile_read(const char *path, double **samples, long *frames, double *samplerate)
{
    if (!path || !samples || !frames)
        return MAX_ERR_INVALID_PTR;
    *samples = nullptr;
    *frames = 0;
    t_ogg_layout ogg;
    const bool is_ogg = soundheader_ogg(path, &ogg);
    std::unique_ptr<SoundSource> source;
    // Of streams multiplexed page by page, these libraries read the first.
    if (is_ogg && !ogg.mixed && ogg.codec != t_ogg_layout::OTHER)
        source = ogg_source(path, ogg);
    if (!source && !(source = sndfile_source(path)))
        return MAX_ERR_GENERIC;
    const long most = limit;
    if (source->claimed > most) {
        error("sound file %s is too long: its header claims %lld frames, more than %ld", path,
              (long long)source->claimed, most);
        return MAX_ERR_GENERIC;
    }
    double *out = nullptr;
    long got = 0, room = 0;
    t_max_err err = MAX_ERR_NONE;
    for (;;) {
        const long n = source->decode();
        if (n <= 0)
            break;
        if (got + n > most) {
            error("sound file %s is too long: more than %ld frames", path, most);
            err = MAX_ERR_GENERIC;
            break;
        }
        if (got + n > room) {
            const long wanted = std::min(most, std::max(got + n, 2 * room));
            double *grown = (double *)kvo_host::sysmem_growptr(out, (long)sizeof(double) * wanted);
            if (!grown) {
                err = MAX_ERR_OUT_OF_MEM;
                break;
            }
            out = grown;
            room = wanted;
        }
        source->mix(out + got);
        got += n;
    }
    if (!err && got < room) {
        if (double *fitted = (double *)sysmem_resizeptr(out, (long)sizeof(double) * got))
            out = fitted;
    }
    if (!err && !out && !(out = (double *)sysmem_newptr(0)))
        err = MAX_ERR_OUT_OF_MEM;
    if (err) {
        sysmem_freeptr(out);
        return err;
    }
    // What became of the frames not read: a file cut short (an Ogg chain's only where the read reached its last
    // link), links of a chain at another rate or not read, streams no library here reads as one.
    const long links = is_ogg ? ogg.links() : 1;
    if (source->declared >= 0 && got < source->declared)
        error("sound file %s ended after %ld of its %lld frames", path, got, (long long)source->declared);
    else if (is_ogg && !ogg.ended && source->links_read >= links)
        error("sound file %s ended after %ld frames, before the end of its stream", path, got);
    if (source->other_rate)
        error("sound file %s is a chain of %ld streams at more than one rate: only the first %ld, at %g Hz, were read",
              path, links, source->links_read, source->samplerate);
    else if (source->links_read == 1 && links > 1)
        error("sound file %s is a chain of %ld streams: only its first was read", path, links);
    else if (source->links_read < links)
        error("sound file %s is a chain of %ld streams: only the first %ld were read", path, links,
              source->links_read);
    if (is_ogg && ogg.most_streams > 1)
        error("sound file %s holds %ld streams interleaved: only one was read", path, ogg.most_streams);
    *samples = out;
    *frames = got;
    if (samplerate)
        *samplerate = source->samplerate;
    return MAX_ERR_NONE;
}

// The blocks go to a file beside the one named, which takes its name only once the last block is written, so a
// run that fails halfway leaves a file of that name as it was.
struct _audiofile_writer {
    SNDFILE *file;
    std::string path;
    std::string partial;
    bool failed;
};

t_audiofile_writer *audiofile_create(const char *path, double samplerate)
{
    if (!path || samplerate < 1)
        return nullptr;
    SF_INFO info = {};
    info.samplerate = (int)samplerate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string partial = std::string(path) + ".part";
    SNDFILE *f = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (!f) {
        error("can't write sound file %s: %s", path, sf_strerror(nullptr));
        return nullptr;
    }
    return new t_audiofile_writer{f, path, partial, false};
}

t_max_err audiofile_append(t_audiofile_writer *w, const double *samples, long frames)
{
    if (!w || frames < 0 || (frames && !samples))
        return MAX_ERR_INVALID_PTR;
    // After a short write the file is not what was asked for, and the rest would only add to the gap.
    if (!w->failed && sf_writef_double(w->file, samples, frames) != frames)
        w->failed = true;
    return w->failed ? MAX_ERR_GENERIC : MAX_ERR_NONE;
}

t_max_err audiofile_close(t_audiofile_writer *w)
{
    if (!w)
        return MAX_ERR_INVALID_PTR;
    // Closing writes the header's lengths, so a failed close is a failed write too.
    const bool closed = sf_close(w->file) == 0;
    const bool failed = w->failed || !closed || std::rename(w->partial.c_str(), w->path.c_str()) != 0;
    if (failed) {
        std::remove(w->partial.c_str());
        error("can't write sound file %s", w->path.c_str());
    }
    delete w;
    return failed ? MAX_ERR_GENERIC : MAX_ERR_NONE;
}

void audiofile_discard(t_audiofile_writer *w)
{
    if (!w)
        return;
    sf_close(w->file);
    std::remove(w->partial.c_str());
    delete w;
}

t_max_err audiofile_write(const char *path, const double *samples, long frames, double samplerate)
{
    if (!path || frames < 0 || (frames && !samples) || samplerate < 1)
        return MAX_ERR_INVALID_PTR;
    t_audiofile_writer *w = audiofile_create(path, samplerate);
    if (!w)
        return MAX_ERR_GENERIC;
    audiofile_append(w, samples, frames);
    return audiofile_close(w);
}
