// Ogg Vorbis and Ogg Opus through libvorbisfile and libopusfile, which follow a chain of streams from one to the
// next (libsndfile stops at the end of the first). Each link is mixed to one channel whatever its channels; a
// Vorbis link at another rate than the first ends the read, since the samples handed out have one rate.
#include <vorbis/vorbisfile.h>
#include <opus/opusfile.h>

#include <vector>

#include "audio_internal.h"

namespace {

// The most frames a decode asks for; each library answers at most a packet's worth anyway.
const int BLOCK = 8192;

class VorbisSource : public SoundSource {
public:
    ~VorbisSource() override
    {
        // A file that failed to open was cleared by the library.
        if (opened_)
            ov_clear(&file_);
    }

    bool open(const char *path)
    {
        if (ov_fopen(path, &file_) != 0)
            return false;
        opened_ = true;
        const vorbis_info *first = ov_info(&file_, 0);
        if (!first || first->channels < 1 || first->rate < 1)
            return false;
        samplerate = (double)first->rate;
        links = links_read = ov_streams(&file_);
        if (ov_seekable(&file_)) {
            const ogg_int64_t total = ov_pcm_total(&file_, -1);
            if (total >= 0)
                claimed = total;
            // Where the first link's frames all lie on its last page, the library's first read after learning
            // the links begins at the second link: the read goes back to the start of the file, from where it
            // begins at the first.
            if (ov_raw_seek(&file_, 0) != 0)
                return false;
        }
        return true;
    }

    long decode() override
    {
        for (;;) {
            int link = 0;
            const long n = ov_read_float(&file_, &pcm_, BLOCK, &link);
            // A hole is a page lost from the middle of the stream; the frames after it still come.
            if (n == OV_HOLE)
                continue;
            const vorbis_info *vi = n > 0 ? ov_info(&file_, link) : nullptr;
            if (!vi || vi->channels < 1)
                return n_ = 0;
            if ((double)vi->rate != samplerate) {
                links_read = link;
                return n_ = 0;
            }
            channels_ = vi->channels;
            return n_ = n;
        }
    }

    void mix(double *to) override
    {
        for (long i = 0; i < n_; i++) {
            double s = 0;
            for (int c = 0; c < channels_; c++)
                s += pcm_[c][i];
            to[i] = s / channels_;
        }
    }

private:
    bool opened_ = false;
    OggVorbis_File file_ = {};
    float **pcm_ = nullptr;
    long n_ = 0;
    int channels_ = 1;
};

class OpusSource : public SoundSource {
public:
    ~OpusSource() override { op_free(file_); }

    bool open(const char *path)
    {
        int err = 0;
        if (!(file_ = op_open_file(path, &err)))
            return false;
        samplerate = 48000; // Opus decodes at 48 kHz whatever rate its header names
        links = links_read = op_link_count(file_);
        if (op_seekable(file_)) {
            const ogg_int64_t total = op_pcm_total(file_, -1);
            if (total >= 0)
                claimed = total;
        }
        return true;
    }

    long decode() override
    {
        for (;;) {
            int link = 0;
            const int n = op_read_float(file_, buf_.data(), (int)buf_.size(), &link);
            if (n == OP_HOLE)
                continue;
            if (n <= 0)
                return n_ = 0;
            channels_ = op_channel_count(file_, link);
            return n_ = n;
        }
    }

    void mix(double *to) override { mix_interleaved(buf_.data(), n_, channels_, to); }

private:
    OggOpusFile *file_ = nullptr;
    std::vector<float> buf_ = std::vector<float>((size_t)BLOCK * 8);
    long n_ = 0;
    int channels_ = 1;
};

} // namespace

std::unique_ptr<SoundSource> ogg_source(const char *path, int codec)
{
    if (codec == t_ogg_layout::VORBIS) {
        auto v = std::make_unique<VorbisSource>();
        return v->open(path) ? std::move(v) : nullptr;
    }
    if (codec == t_ogg_layout::OPUS) {
        auto o = std::make_unique<OpusSource>();
        return o->open(path) ? std::move(o) : nullptr;
    }
    return nullptr;
}
