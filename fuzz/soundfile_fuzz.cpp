// Sound files: the input is a whole file of any format libsndfile reads, or Ogg Vorbis or Opus, single or
// chained, written to disk and read as the runner's signal steps read one, mixed to one channel: the headers the
// reader reads itself (WAV, RF64, W64, AIFF) and Ogg's pages are walked on every input.
#include "fuzz_support.h"

#include "kvo/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A limit that small inputs reach (silence packs a few thousand frames into a byte), so the refusals at it are
    // fuzzed too.
    audiofile_setlimit(1L << 16);
    const std::string path = fuzz_file("input.snd", data, size);
    double *samples = nullptr;
    long frames = 0;
    double samplerate = 0;
    if (audiofile_read(path.c_str(), &samples, &frames, &samplerate) == MAX_ERR_NONE) {
        // Every sample handed out is read, so one past what was filled shows.
        double sum = 0;
        for (long i = 0; i < frames; i++)
            sum += samples[i];
        volatile double keep = sum;
        (void)keep;
        sysmem_freeptr(samples);
    }
    fuzz_settle();
    return 0;
}
