// Private declarations of the audio area.
#ifndef KVO_AUDIO_INTERNAL_H
#define KVO_AUDIO_INTERNAL_H

#include <sndfile.h>

#include "../internal.h"
#include "kvo/audio.h"

#include <cstdint>
#include <memory>
#include <vector>

// A sound file open for reading: `decode` reads its next block of frames and answers how many (0 at the end),
// `mix` then writes them mixed to one channel where it is told. What the file says of itself comes with it.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual long decode() = 0;
    virtual void mix(double *to) = 0;

    double samplerate = 0;
    long long claimed = -1;  // the frames the file claims at opening, refused at once past the limit; -1: none
    long long declared = -1; // the frames its header declares, said when fewer come; -1: none
    long links_read = 1;     // the links of a chain read, from the first (a last link cut short counts as read)
    bool other_rate = false; // the read stopped before a link at another rate than the first
};

// Interleaved frames mixed to one channel: each the mean of its samples.
template <typename T> void mix_interleaved(const T *in, long frames, long channels, double *to)
{
    for (long i = 0; i < frames; i++) {
        double s = 0;
        for (long c = 0; c < channels; c++)
            s += in[i * channels + c];
        to[i] = s / (double)channels;
    }
}


// The frames a WAV, RF64, W64 or AIFF file's header declares for samples of a fixed width (libsndfile's format
// and channels as it opened the file), or -1 where the file is of another kind or declares none.
long long soundheader_frames(const char *path, int format, int channels);

// The streams of an Ogg file, from its pages: links of a chain one after another, each of one stream or of
// several multiplexed page by page.
struct t_ogg_layout {
    enum Codec { VORBIS, OPUS, OTHER };
    std::vector<uint64_t> starts; // where each link (a stream, or streams multiplexed) begins, one after another
    long most_streams = 0;        // the most streams multiplexed in one link
    Codec codec = OTHER;   // of the first stream
    bool mixed = false;    // some other stream is of another codec
    bool ended = false;    // every stream of the last link has had its last page

    long links() const { return (long)starts.size(); }
};
// False where the file is no Ogg file.
bool soundheader_ogg(const char *path, t_ogg_layout *layout);

// An Ogg Vorbis or Opus file read link by link, each link through its kind's library as a file of its own; null
// where the first link can't be opened.
std::unique_ptr<SoundSource> ogg_source(const char *path, const t_ogg_layout &layout);

#endif
