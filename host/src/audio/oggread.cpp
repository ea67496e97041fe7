// Ogg Vorbis and Ogg Opus through libvorbisfile and libopusfile, one link of a chain at a time. Each library would
// follow a chain itself, but it tells links apart by their serial numbers: a file joined with itself (both links
// of one serial number) is one stream to it, whose second headers it decodes as sound, and a chain whose last
// link is cut among its headers is refused from its first link on. So the links are the ones the file's pages
// show (soundheader.cpp), and the library is handed each link's bytes as a file of its own. Each link is mixed
// to one channel whatever its channels; a Vorbis link at another rate than the first ends the read, since the
// samples handed out have one rate.
#include <vorbis/vorbisfile.h>
#include <opus/opusfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "audio_internal.h"

namespace {

// The most frames a decode asks for; each library answers at most a packet's worth anyway.
const int BLOCK = 8192;

// One link's bytes of the file, [start, end), read through the libraries' callbacks as a whole file.
struct Range {
    int fd;
    uint64_t start, end, at;

    long read(void *to, size_t n)
    {
        n = (size_t)std::min<uint64_t>(n, end - at);
        const ssize_t got = n ? ::pread(fd, to, n, (off_t)at) : 0;
        if (got < 0)
            return -1;
        at += (uint64_t)got;
        return (long)got;
    }

    int seek(int64_t offset, int whence)
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)(at - start)
                             : whence == SEEK_END ? (int64_t)(end - start)
                                                  : -1;
        if (base < 0 || offset < -base || offset > (int64_t)(end - start) - base)
            return -1;
        at = start + (uint64_t)(base + offset);
        return 0;
    }

    int64_t tell() const { return (int64_t)(at - start); }
};

// A link being read: `decode` reads its next frames (0 at its end), `mix` writes them mixed to one channel.
class Link {
public:
    virtual ~Link() = default;
    virtual long decode() = 0;
    virtual void mix(double *to) = 0;

    double rate = 0;       // of the frames decode read last, or of the link at opening
    long long total = -1;  // the frames it holds, as its last page says; -1: unknown
};

class VorbisLink : public Link {
public:
    explicit VorbisLink(const Range &r) : range_(r) {}
    ~VorbisLink() override
    {
        // A link that failed to open was cleared by the library.
        if (opened_)
            ov_clear(&file_);
    }

    bool open()
    {
        static const ov_callbacks calls = {
            [](void *to, size_t size, size_t n, void *r) -> size_t {
                const long got = size == 1 ? ((Range *)r)->read(to, n) : -1;
                // The library takes an empty read with errno set for a failed one, else for the end.
                errno = got < 0 ? EIO : 0;
                return got > 0 ? (size_t)got : 0;
            },
            [](void *r, ogg_int64_t offset, int whence) { return ((Range *)r)->seek(offset, whence); },
            nullptr, [](void *r) { return (long)((Range *)r)->tell(); }};
        if (ov_open_callbacks(&range_, &file_, nullptr, 0, calls) != 0)
            return false;
        opened_ = true;
        const vorbis_info *first = ov_info(&file_, 0);
        if (!first || first->channels < 1 || first->rate < 1)
            return false;
        rate = (double)first->rate;
        const ogg_int64_t frames = ov_pcm_total(&file_, -1);
        if (frames >= 0)
            total = frames;
        // Where the link's frames all lie on its last page, the library's first read after measuring the link
        // would begin past them: the read goes back to the start, from where it begins at the first.
        return ov_raw_seek(&file_, 0) == 0;
    }

    long decode() override
    {
        for (;;) {
            int in = 0;
            const long n = ov_read_float(&file_, &pcm_, BLOCK, &in);
            // A hole is a page lost from the middle of the stream; the frames after it still come.
            if (n == OV_HOLE)
                continue;
            const vorbis_info *vi = n > 0 ? ov_info(&file_, in) : nullptr;
            if (!vi || vi->channels < 1)
                return n_ = 0;
            rate = (double)vi->rate;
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
    Range range_;
    bool opened_ = false;
    OggVorbis_File file_ = {};
    float **pcm_ = nullptr;
    long n_ = 0;
    int channels_ = 1;
};

class OpusLink : public Link {
public:
    explicit OpusLink(const Range &r) : range_(r) {}
    ~OpusLink() override { op_free(file_); }

    bool open()
    {
        static const OpusFileCallbacks calls = {
            [](void *r, unsigned char *to, int n) { return n < 0 ? -1 : (int)((Range *)r)->read(to, (size_t)n); },
            [](void *r, opus_int64 offset, int whence) { return ((Range *)r)->seek(offset, whence); },
            [](void *r) { return (opus_int64)((Range *)r)->tell(); }, nullptr};
        int err = 0;
        if (!(file_ = op_open_callbacks(&range_, &calls, nullptr, 0, &err)))
            return false;
        rate = 48000; // Opus decodes at 48 kHz whatever rate its header names
        const ogg_int64_t frames = op_pcm_total(file_, -1);
        if (frames >= 0)
            total = frames;
        return true;
    }

    long decode() override
    {
        for (;;) {
            int in = 0;
            const int n = op_read_float(file_, buf_.data(), (int)buf_.size(), &in);
            if (n == OP_HOLE)
                continue;
            if (n <= 0)
                return n_ = 0;
            channels_ = op_channel_count(file_, in);
            return n_ = n;
        }
    }

    void mix(double *to) override { mix_interleaved(buf_.data(), n_, channels_, to); }

private:
    Range range_;
    OggOpusFile *file_ = nullptr;
    std::vector<float> buf_ = std::vector<float>((size_t)BLOCK * 8);
    long n_ = 0;
    int channels_ = 1;
};

// The links of a chain one after another. Each is opened once before the read, for its rate and its length: the
// read stops before a link at another rate than the first, or one that can't be opened, and the chain's length
// is what the links read hold. A last link that can't be opened where the file ends inside it was cut among its
// headers: it holds no frames, and the read is whole up to the cut.
class ChainSource : public SoundSource {
public:
    ~ChainSource() override
    {
        link_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(const char *path, const t_ogg_layout &layout)
    {
        codec_ = layout.codec;
        starts_ = layout.starts;
        struct stat st;
        if ((fd_ = ::open(path, O_RDONLY | O_CLOEXEC)) < 0 || fstat(fd_, &st) != 0 || starts_.empty())
            return false;
        size_ = (uint64_t)st.st_size;
        const long links = layout.links();
        long long frames = 0;
        links_read = opened_ = links;
        for (long i = 0; i < links; i++) {
            std::unique_ptr<Link> l = open_link(i);
            if (!l) {
                if (i == 0)
                    return false;
                opened_ = i;
                links_read = i == links - 1 && !layout.ended ? links : i;
                break;
            }
            if (i == 0) {
                samplerate = l->rate;
            } else if (l->rate != samplerate) {
                links_read = opened_ = i;
                other_rate = true;
                break;
            }
            frames += std::max(0LL, l->total);
        }
        claimed = frames;
        return true;
    }

    long decode() override
    {
        for (;;) {
            if (!link_) {
                if (next_ >= opened_ || !(link_ = open_link(next_++)))
                    return 0;
            }
            const long n = link_->decode();
            if (n > 0 && link_->rate != samplerate) {
                // A link whose rate changes within it: what follows is not read.
                links_read = opened_ = next_ - 1;
                other_rate = true;
                link_.reset();
                return 0;
            }
            if (n > 0)
                return n;
            link_.reset();
        }
    }

    void mix(double *to) override { link_->mix(to); }

private:
    std::unique_ptr<Link> open_link(long i)
    {
        const uint64_t start = starts_[(size_t)i];
        const uint64_t end = (size_t)i + 1 < starts_.size() ? starts_[(size_t)i + 1] : size_;
        const Range r{fd_, start, std::max(start, end), start};
        if (codec_ == t_ogg_layout::VORBIS) {
            auto v = std::make_unique<VorbisLink>(r);
            return v->open() ? std::move(v) : nullptr;
        }
        if (codec_ == t_ogg_layout::OPUS) {
            auto o = std::make_unique<OpusLink>(r);
            return o->open() ? std::move(o) : nullptr;
        }
        return nullptr;
    }

    int fd_ = -1;
    uint64_t size_ = 0;
    t_ogg_layout::Codec codec_ = t_ogg_layout::OTHER;
    std::vector<uint64_t> starts_;
    long opened_ = 0; // the links the read goes through
    long next_ = 0;   // the next of them to open
    std::unique_ptr<Link> link_;
};

} // namespace

std::unique_ptr<SoundSource> ogg_source(const char *path, const t_ogg_layout &layout)
{
    auto c = std::make_unique<ChainSource>();
    return c->open(path, layout) ? std::move(c) : nullptr;
}
