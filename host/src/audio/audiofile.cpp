// Sound files through libsndfile: read mixed to one channel, written as one channel of 32-bit floats.
#include <sndfile.h>

#include <cstdio>
#include <string>

#include "audio_internal.h"

t_max_err audiofile_read(const char *path, double **samples, long *frames, double *samplerate)
{
    if (!path || !samples || !frames)
        return MAX_ERR_INVALID_PTR;
    *samples = nullptr;
    *frames = 0;
    SF_INFO info = {};
    SNDFILE *f = sf_open(path, SFM_READ, &info);
    if (!f) {
        error("can't read sound file %s: %s", path, sf_strerror(nullptr));
        return MAX_ERR_GENERIC;
    }
    const long channels = info.channels > 0 ? info.channels : 1;
    const long max_frames = (1L << 31) / (long)sizeof(double) / channels;
    if (info.frames < 0 || info.frames > max_frames) {
        error("sound file %s is too long", path);
        sf_close(f);
        return MAX_ERR_GENERIC;
    }
    std::vector<double> all((size_t)(info.frames * channels));
    sf_count_t got = sf_readf_double(f, all.data(), info.frames);
    sf_close(f);
    double *out = (double *)sysmem_newptr((long)sizeof(double) * (got > 0 ? (long)got : 1));
    if (!out)
        return MAX_ERR_OUT_OF_MEM;
    for (sf_count_t i = 0; i < got; i++) {
        double s = 0;
        for (long c = 0; c < channels; c++)
            s += all[(size_t)(i * channels + c)];
        out[i] = s / (double)channels;
    }
    *samples = out;
    *frames = (long)got;
    if (samplerate)
        *samplerate = info.samplerate;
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
