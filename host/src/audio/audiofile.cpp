// Sound files through libsndfile: read mixed to one channel, written as one channel of 32-bit floats.
#include <sndfile.h>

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

t_max_err audiofile_write(const char *path, const double *samples, long frames, double samplerate)
{
    if (!path || frames < 0 || (frames && !samples) || samplerate < 1)
        return MAX_ERR_INVALID_PTR;
    SF_INFO info = {};
    info.samplerate = (int)samplerate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        error("can't write sound file %s: %s", path, sf_strerror(nullptr));
        return MAX_ERR_GENERIC;
    }
    sf_count_t put = sf_writef_double(f, samples, frames);
    sf_close(f);
    if (put != frames) {
        error("can't write sound file %s", path);
        return MAX_ERR_GENERIC;
    }
    return MAX_ERR_NONE;
}
