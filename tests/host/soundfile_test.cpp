// Sound files that hold less than they say, or more than one stream: what the read gives and what the console says
// of the rest. The files are made here with libsndfile and cut, chained or interleaved byte by byte.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "soundfixture.h"
#include "testsupport.h"

namespace {

class SoundFileTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        char tmpl[] = "/tmp/kvo-soundfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        audiofile_setlimit(0);
        std::filesystem::remove_all(dir);
        HostTest::TearDown();
    }

    std::string file(const std::string &name) const { return dir + "/" + name; }

    struct Read {
        t_max_err err;
        std::vector<double> samples;
        double samplerate;
        std::vector<std::string> console;
    };
    static Read read(const std::string &path)
    {
        double *got = nullptr;
        long frames = 0;
        double sr = 0;
        Read r;
        r.err = audiofile_read(path.c_str(), &got, &frames, &sr);
        if (got)
            r.samples.assign(got, got + frames);
        sysmem_freeptr(got);
        r.samplerate = sr;
        r.console = console_lines();
        host_console_clear();
        return r;
    }

    std::string dir;
};

// Frames of noise, different in each channel, so that a coded file takes many pages.
std::vector<short> noise(int channels, long count, unsigned seed)
{
    std::vector<short> v;
    uint32_t r = seed;
    for (long i = 0; i < count * channels; i++) {
        r = r * 1664525u + 1013904223u;
        v.push_back((short)((int)(r >> 16) - 32768) / 4);
    }
    return v;
}

// A whole file as libsndfile reads it alone, each frame the mean of its channels.
std::vector<double> mixed_by_libsndfile(const std::string &path)
{
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<double> out;
    if (!f)
        return out;
    std::vector<double> frame((size_t)info.channels);
    while (sf_readf_double(f, frame.data(), 1) == 1) {
        double s = 0;
        for (double x : frame)
            s += x;
        out.push_back(s / info.channels);
    }
    sf_close(f);
    return out;
}

// The largest difference between two runs of samples of the same length.
double farthest(const std::vector<double> &a, const std::vector<double> &b)
{
    double d = a.size() == b.size() ? 0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// A stereo sound of 48,000 frames cut in the middle gives the frames before the cut and names the length its
// header declares: the data chunk's size (RF64: its ds64 chunk's), W64's data chunk, AIFF's frame count. The cut
// takes 24,000 frames and one byte from the end, where the samples lie, so 23,999 whole frames are left. A file
// cut to more than one block of reading (32,768 stereo frames a block) names the frames read, not the room they
// were read into. A whole file says nothing.
TEST_F(SoundFileTest, AFileShorterThanItsHeaderSaysSoNamingBothCounts)
{
    struct {
        const char *name;
        int format, sub;
        long frames, cut_frames, width; // frames written, frames cut off the end, bytes a sample
        long expected;
    } cases[] = {
        {"cut.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 48000, 24000, 2, 23999},
        {"cut.aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, 48000, 24000, 2, 23999},
        {"cut.w64", SF_FORMAT_W64, SF_FORMAT_PCM_16, 48000, 24000, 2, 23999},
        {"cut.rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16, 48000, 24000, 2, 23999},
        {"cut-float.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 48000, 24000, 4, 23999},
        {"cut-24.aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24, 48000, 24000, 3, 23999},
        {"cut-blocks.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 100000, 30000, 2, 69999},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<short> written = noise(2, c.frames, 7);
        const std::string path = file(c.name);
        ASSERT_TRUE(soundfixture::write16(path, c.format, 2, 48000, written, c.sub));
        // Whole, it says nothing.
        Read whole = read(path);
        EXPECT_EQ(whole.err, MAX_ERR_NONE);
        EXPECT_EQ((long)whole.samples.size(), c.frames);
        EXPECT_EQ(whole.console, std::vector<std::string>{});
        const uintmax_t cut_bytes = (uintmax_t)(c.cut_frames * 2 * c.width + 1);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - cut_bytes);
        Read cut = read(path);
        ASSERT_EQ(cut.err, MAX_ERR_NONE);
        EXPECT_EQ(cut.console, std::vector<std::string>{"error: sound file " + path + " ended after " +
                                                         std::to_string(c.expected) + " of its " +
                                                         std::to_string(c.frames) + " frames"});
        ASSERT_EQ((long)cut.samples.size(), c.expected);
        whole.samples.resize((size_t)c.expected);
        EXPECT_EQ(cut.samples, whole.samples);
    }
}

// An Ogg stream states no length before its end: one whose last page is gone says that it ended early, after the
// frames of the last page it holds (its granule position: Vorbis counts frames from 0, Opus from before the
// frames its decoder skips). Cut at a page or inside the next, it gives the same; a last page whose checksum
// fails is as good as cut off. Whole, it says nothing.
TEST_F(SoundFileTest, AnOggStreamWithoutItsLastPageSaysItEndedEarly)
{
    for (int sub : {SF_FORMAT_VORBIS, SF_FORMAT_OPUS}) {
        const std::string path = file(sub == SF_FORMAT_VORBIS ? "cut-vorbis.ogg" : "cut-opus.ogg");
        SCOPED_TRACE(path);
        ASSERT_TRUE(soundfixture::write16(path, SF_FORMAT_OGG, 2, 48000, noise(2, 48000, 3), sub));
        const std::string bytes = soundfixture::bytes_of(path);
        const Read whole = read(path);
        EXPECT_EQ(whole.err, MAX_ERR_NONE);
        EXPECT_EQ(whole.samples.size(), 48000u);
        EXPECT_EQ(whole.console, std::vector<std::string>{});
        const std::vector<soundfixture::OggPage> pages = soundfixture::ogg_pages(bytes);
        ASSERT_GE(pages.size(), 5u);
        const soundfixture::OggPage &kept = pages[pages.size() / 2];
        const long skipped = sub == SF_FORMAT_OPUS ? soundfixture::opus_preskip(bytes) : 0;
        const long expected = (long)kept.granule - skipped;
        ASSERT_GT(expected, 0);
        ASSERT_LT(expected, 48000);
        for (size_t into_next : {0, 100}) {
            SCOPED_TRACE(into_next);
            ASSERT_TRUE(soundfixture::put(path, bytes.substr(0, kept.at + kept.length + into_next)));
            const Read cut = read(path);
            ASSERT_EQ(cut.err, MAX_ERR_NONE);
            EXPECT_EQ(cut.console, std::vector<std::string>{"error: sound file " + path + " ended after " +
                                                             std::to_string(expected) +
                                                             " frames, before the end of its stream"});
            ASSERT_EQ((long)cut.samples.size(), expected);
            const std::vector<double> before_cut(whole.samples.begin(), whole.samples.begin() + expected);
            EXPECT_LT(farthest(cut.samples, before_cut), 1e-6);
        }
        // A last page whose checksum fails is no page to Ogg's readers: the stream ends at the page before.
        const soundfixture::OggPage &last = pages.back(), &before = pages[pages.size() - 2];
        std::string damaged = bytes;
        damaged[last.at + last.length - 1] ^= 0x55;
        ASSERT_TRUE(soundfixture::put(path, damaged));
        const Read r = read(path);
        const long held = (long)before.granule - skipped;
        EXPECT_EQ(r.console, std::vector<std::string>{"error: sound file " + path + " ended after " +
                                                       std::to_string(held) + " frames, before the end of its stream"});
        EXPECT_EQ((long)r.samples.size(), held);
    }
}

// Ogg streams one after another (a chain: the bytes of whole files end to end) are read whole, each link mixed
// to one channel whatever its channels, giving what each link gives alone. Where the links are not all of one
// kind, only the first is read; where a Vorbis link is at another rate than the first, the read stops before it;
// streams interleaved page by page give one of them. Each says what became of the rest. The limit counts the
// frames of the whole chain.
TEST_F(SoundFileTest, AnOggChainIsReadWholeOrSaysWhatWasNot)
{
    struct Link {
        int sub, channels, rate;
        long frames;
    };
    const Link vorbis2{SF_FORMAT_VORBIS, 2, 48000, 20000}, vorbis1{SF_FORMAT_VORBIS, 1, 48000, 10000},
        vorbis6{SF_FORMAT_VORBIS, 6, 48000, 5000}, vorbis44{SF_FORMAT_VORBIS, 2, 44100, 8000},
        opus2{SF_FORMAT_OPUS, 2, 48000, 20000}, opus1{SF_FORMAT_OPUS, 1, 48000, 12000},
        // A link whose frames all lie on one page, its last.
        vorbis_short{SF_FORMAT_VORBIS, 2, 48000, 480};
    enum Join { CHAIN, INTERLEAVED };
    struct {
        const char *name;
        std::vector<Link> links;
        Join join;
        long limit;
        size_t links_read; // links whose frames come back, from the first; 0: refused
        const char *text;  // the console's error after the file's name, or 0 for none
    } cases[] = {
        {"vorbis.ogg", {vorbis2, vorbis1, vorbis6}, CHAIN, 0, 3, nullptr},
        {"vorbis-short-first.ogg", {vorbis_short, vorbis1, vorbis_short}, CHAIN, 0, 3, nullptr},
        {"opus.ogg", {opus2, opus1, opus2}, CHAIN, 0, 3, nullptr},
        {"vorbis-rates.ogg", {vorbis2, vorbis1, vorbis44, vorbis2}, CHAIN, 0, 2,
         "is a chain of 4 streams at more than one rate: only the first 2, at 48000 Hz, were read"},
        {"kinds.ogg", {vorbis2, opus1}, CHAIN, 0, 1, "is a chain of 2 streams: only its first was read"},
        {"interleaved.ogg", {vorbis2, vorbis1}, INTERLEAVED, 0, 1, "holds 2 streams interleaved: only one was read"},
        {"interleaved-opus.ogg", {opus2, opus1}, INTERLEAVED, 0, 1, "holds 2 streams interleaved: only one was read"},
        {"interleaved-short.ogg", {vorbis_short, vorbis1}, INTERLEAVED, 0, 1,
         "holds 2 streams interleaved: only one was read"},
        {"at-limit.ogg", {vorbis2, vorbis1}, CHAIN, 30000, 2, nullptr},
        {"past-limit.ogg", {vorbis2, vorbis1}, CHAIN, 29999, 0,
         "is too long: its header claims 30000 frames, more than 29999"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> bytes;
        std::vector<double> expected;
        for (size_t i = 0; i < c.links.size(); i++) {
            const Link &l = c.links[i];
            const std::string path = file("link" + std::to_string(i) + ".ogg");
            ASSERT_TRUE(soundfixture::write16(path, SF_FORMAT_OGG, l.channels, l.rate,
                                              noise(l.channels, l.frames, (unsigned)i + 1), l.sub));
            bytes.push_back(soundfixture::bytes_of(path));
            const std::vector<double> alone = mixed_by_libsndfile(path);
            ASSERT_EQ((long)alone.size(), l.frames);
            if (i < c.links_read)
                expected.insert(expected.end(), alone.begin(), alone.end());
        }
        std::string whole;
        if (c.join == CHAIN) {
            for (const std::string &b : bytes)
                whole += b;
        } else {
            // The first pages of both streams, then a page of each in turn.
            std::vector<std::vector<soundfixture::OggPage>> pages;
            for (const std::string &b : bytes)
                pages.push_back(soundfixture::ogg_pages(b));
            for (size_t p = 0;; p++) {
                bool any = false;
                for (size_t s = 0; s < bytes.size(); s++)
                    if (p < pages[s].size()) {
                        whole += bytes[s].substr(pages[s][p].at, pages[s][p].length);
                        any = true;
                    }
                if (!any)
                    break;
            }
        }
        const std::string path = file(c.name);
        ASSERT_TRUE(soundfixture::put(path, whole));
        audiofile_setlimit(c.limit);
        const Read r = read(path);
        EXPECT_EQ(r.console, c.text ? std::vector<std::string>{"error: sound file " + path + " " + c.text}
                                    : std::vector<std::string>{});
        if (!c.links_read) {
            EXPECT_EQ(r.err, MAX_ERR_GENERIC);
            EXPECT_TRUE(r.samples.empty());
            continue;
        }
        ASSERT_EQ(r.err, MAX_ERR_NONE);
        EXPECT_EQ(r.samplerate, 48000.0);
        ASSERT_EQ(r.samples.size(), expected.size());
        EXPECT_LT(farthest(r.samples, expected), 1e-6);
    }
}

// A file chained with itself (`cat a.opus a.opus`, as a user joins two copies) has links of one serial number.
// What the console says must match what was read: when it says only the first link was read, the samples are
// that link's alone; when both links' frames come back, nothing is said.
TEST_F(SoundFileTest, AFileChainedWithItselfSaysWhatWasRead)
{
    for (int sub : {SF_FORMAT_OPUS, SF_FORMAT_VORBIS}) {
        const std::string link = file(sub == SF_FORMAT_OPUS ? "link.opus" : "link.ogg");
        SCOPED_TRACE(link);
        ASSERT_TRUE(soundfixture::write16(link, SF_FORMAT_OGG, 2, 48000, noise(2, 20000, 7), sub));
        const std::vector<double> alone = mixed_by_libsndfile(link);
        ASSERT_EQ(alone.size(), 20000u);
        const std::string bytes = soundfixture::bytes_of(link), path = file("twice.ogg");
        ASSERT_TRUE(soundfixture::put(path, bytes + bytes));
        const Read r = read(path);
        ASSERT_EQ(r.err, MAX_ERR_NONE);
        const std::vector<std::string> first_only{"error: sound file " + path +
                                                  " is a chain of 2 streams: only its first was read"};
        if (r.console == first_only) {
            EXPECT_EQ(r.samples.size(), alone.size()) << "the console says only the first link was read";
            continue;
        }
        EXPECT_EQ(r.console, std::vector<std::string>{});
        std::vector<double> both = alone;
        both.insert(both.end(), alone.begin(), alone.end());
        ASSERT_EQ(r.samples.size(), both.size());
        EXPECT_LT(farthest(r.samples, both), 1e-6);
    }
}

// A chain whose last link is cut off holds its other links whole: they come back, then what the cut link holds up
// to its last page (nothing when the cut falls among its headers), and the console says the stream ended early,
// as for a single stream, counting every frame read: the links before (2 x 48,000) and the cut link's (its last
// page's granule position, less the frames an Opus decoder skips).
TEST_F(SoundFileTest, AChainCutInItsLastLinkGivesTheLinksBeforeTheCut)
{
    for (int sub : {SF_FORMAT_OPUS, SF_FORMAT_VORBIS}) {
        SCOPED_TRACE(sub == SF_FORMAT_OPUS ? "opus" : "vorbis");
        std::string whole;
        std::vector<double> links, last_alone;
        std::string last;
        for (unsigned i = 0; i < 3; i++) {
            const std::string link = file("link" + std::to_string(i) + ".ogg");
            ASSERT_TRUE(soundfixture::write16(link, SF_FORMAT_OGG, 2, 48000, noise(2, 48000, i + 1), sub));
            last = soundfixture::bytes_of(link);
            whole += last;
            const std::vector<double> alone = mixed_by_libsndfile(link);
            ASSERT_EQ(alone.size(), 48000u);
            if (i < 2)
                links.insert(links.end(), alone.begin(), alone.end());
            else
                last_alone = alone;
        }
        const std::vector<soundfixture::OggPage> pages = soundfixture::ogg_pages(last);
        ASSERT_GE(pages.size(), 5u);
        const soundfixture::OggPage &kept = pages[pages.size() / 2];
        const long skipped = sub == SF_FORMAT_OPUS ? soundfixture::opus_preskip(last) : 0;
        ASSERT_GT((long)kept.granule - skipped, 0);
        // Cut among the audio pages of the last link, and inside its second page (its headers: a chain of short
        // links is mostly headers, a Vorbis setup header of some 4 KB beside a few hundred bytes of sound).
        const struct {
            size_t end;
            long held; // of the last link
        } cuts[] = {{kept.at + kept.length, (long)kept.granule - skipped}, {pages[1].at + pages[1].length / 2, 0}};
        for (const auto &cut : cuts) {
            SCOPED_TRACE(cut.end);
            const std::string path = file("cut-chain.ogg");
            ASSERT_TRUE(soundfixture::put(path, whole.substr(0, whole.size() - last.size() + cut.end)));
            const Read r = read(path);
            ASSERT_EQ(r.err, MAX_ERR_NONE);
            std::vector<double> expected = links;
            expected.insert(expected.end(), last_alone.begin(), last_alone.begin() + cut.held);
            ASSERT_EQ(r.samples.size(), expected.size());
            EXPECT_LT(farthest(r.samples, expected), 1e-6);
            EXPECT_EQ(r.console, std::vector<std::string>{"error: sound file " + path + " ended after " +
                                                           std::to_string(expected.size()) +
                                                           " frames, before the end of its stream"});
        }
    }
}

// Ogg's page checksum (CRC-32 of polynomial 0x04C11DB7, not reflected, from 0, its own field taken as zeros),
// written into the page at `at` of the bytes, after a test has changed the page.
void recheck_ogg_page(std::string &d, const soundfixture::OggPage &page)
{
    for (int i = 22; i < 26; i++)
        d[page.at + (size_t)i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < page.length; i++) {
        crc ^= (uint32_t)(unsigned char)d[page.at + i] << 24;
        for (int k = 0; k < 8; k++)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; i++)
        d[page.at + 22 + (size_t)i] = (char)(crc >> (8 * i));
}

// A link of a whole chain whose first header its library refuses (a version of the format no reader knows, in a
// page whose checksum holds) ends the read before it: the links before come back, and the console names how many
// of the chain's links were read.
TEST_F(SoundFileTest, AChainLinkThatCannotBeOpenedEndsTheReadAndIsNamed)
{
    struct {
        int sub;
        size_t damaged; // of 3 links of 12,000 frames
        const char *text;
    } cases[] = {
        {SF_FORMAT_VORBIS, 1, "is a chain of 3 streams: only its first was read"},
        {SF_FORMAT_VORBIS, 2, "is a chain of 3 streams: only the first 2 were read"},
        {SF_FORMAT_OPUS, 1, "is a chain of 3 streams: only its first was read"},
        {SF_FORMAT_OPUS, 2, "is a chain of 3 streams: only the first 2 were read"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE((c.sub == SF_FORMAT_OPUS ? "opus " : "vorbis ") + std::to_string(c.damaged));
        std::string whole;
        std::vector<double> expected;
        for (size_t i = 0; i < 3; i++) {
            const std::string link = file("link" + std::to_string(i) + ".ogg");
            ASSERT_TRUE(soundfixture::write16(link, SF_FORMAT_OGG, 2, 48000, noise(2, 12000, (unsigned)i + 1), c.sub));
            std::string bytes = soundfixture::bytes_of(link);
            if (i < c.damaged) {
                const std::vector<double> alone = mixed_by_libsndfile(link);
                expected.insert(expected.end(), alone.begin(), alone.end());
            } else if (i == c.damaged) {
                // Vorbis: the version after "\x01vorbis", which must be 0; Opus: the version after "OpusHead",
                // whose upper four bits must be 0.
                const soundfixture::OggPage first = soundfixture::ogg_pages(bytes)[0];
                const size_t head = first.at + 27 + (unsigned char)bytes[first.at + 26];
                bytes[head + (c.sub == SF_FORMAT_OPUS ? 8 : 7)] = 0x10;
                recheck_ogg_page(bytes, first);
            }
            whole += bytes;
        }
        const std::string path = file("damaged-chain.ogg");
        ASSERT_TRUE(soundfixture::put(path, whole));
        const Read r = read(path);
        ASSERT_EQ(r.err, MAX_ERR_NONE);
        EXPECT_EQ(r.console, std::vector<std::string>{"error: sound file " + path + " " + c.text});
        ASSERT_EQ(r.samples.size(), expected.size());
        EXPECT_LT(farthest(r.samples, expected), 1e-6);
    }
}

} // namespace
