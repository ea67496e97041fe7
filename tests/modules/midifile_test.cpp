// Standard MIDI File helpers: quantities, headers, chunk and event walking, rescaling and converting.
// Expected bytes are worked out by hand from the file layout.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kvo.midifile.h"
#include "testsupport.h"

using Bytes = std::vector<unsigned char>;

// "4D 54 72 6B" -> bytes
static Bytes B(const std::string &hex)
{
    Bytes b;
    // Each byte is two hex digits; spaces between pairs are skipped. A digit pair split by a space
    // would be misread.
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            i++;
            continue;
        }
        b.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return b;
}

// Formats n bytes as uppercase hex pairs separated by single spaces, the same form B reads, so
// expected strings and results compare as plain text.
static std::string H(const unsigned char *p, long n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (long i = 0; i < n; i++) {
        if (i)
            s += ' ';
        // The high nibble comes first, so 0x4D prints as "4D".
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

static std::string H(const Bytes &b) { return H(b.data(), (long)b.size()); }

// A chunk: id, big-endian length, body.
static Bytes chunk(const std::string &body, const char *id = "MTrk", long length = -1)
{
    // The body goes in as hex text, so a test can write a whole track as one readable string.
    Bytes b = B(body);
    // A non-negative length overrides the real body size, so tests can build chunks whose header
    // claims more than they hold, as with 1000 or 9 below.
    uint32_t n = length < 0 ? (uint32_t)b.size() : (uint32_t)length;
    Bytes c(id, id + 4);
    // The length is written big-endian, most significant byte first: a 4-byte body gives 00 00 00
    // 04.
    c.push_back((unsigned char)(n >> 24));
    c.push_back((unsigned char)(n >> 16));
    c.push_back((unsigned char)(n >> 8));
    c.push_back((unsigned char)n);
    c.insert(c.end(), b.begin(), b.end());
    return c;
}

// Joins chunks into one buffer; a is taken by value, so neither operand changes.
static Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MidifileTest : public HostTest {};

TEST_F(MidifileTest, VariableLengthQuantitiesAtEveryByteBoundary)
{
    struct {
        int64_t value;
        const char *bytes;
    } cases[] = {
        {0, "00"},          {127, "7F"},          {128, "81 00"},          {8191, "BF 7F"},
        {16383, "FF 7F"},   {16384, "81 80 00"},  {2097151, "FF FF 7F"},   {2097152, "81 80 80 00"},
        {MIDIFILE_VARLEN_MAX, "FF FF FF 7F"},
    };
    // Each value is written and then read back, so both directions are checked against the same
    // hand-worked bytes. For example, 128 is 1·128 + 0, giving 81 (continuation bit set, 1) and
    // then 00.
    for (auto &c : cases) {
        // The writer appends to a handle that starts empty, so the handle size is exactly the
        // encoded length.
        t_handle h = sysmem_newhandle(0);
        ASSERT_EQ(kvo_midifile_write_varlen(h, c.value), 0);
        EXPECT_EQ(H((unsigned char *)*h, sysmem_handlesize(h)), c.bytes) << c.value;
        sysmem_freehandle(h);

        Bytes b = B(c.bytes);
        const unsigned char *p = b.data();
        int64_t v = -1;
        EXPECT_EQ(kvo_midifile_read_varlen(&p, b.data() + b.size(), &v), MIDIFILE_OK) << c.bytes;
        EXPECT_EQ(v, c.value);
        // The reader must leave the cursor just past the last byte, and must not stop early or
        // overrun.
        EXPECT_EQ(p, b.data() + b.size());
    }
}

TEST_F(MidifileTest, QuantitiesThatRunOutOrGrowTooLongAreRefused)
{
    struct {
        const char *bytes;
        int err;
    } cases[] = {
        {"", MIDIFILE_EVENT_PAST_END},
        {"81", MIDIFILE_EVENT_PAST_END},
        {"FF FF FF", MIDIFILE_EVENT_PAST_END},
        {"80 80 80 80 00", MIDIFILE_VARLEN_TOO_LONG},
    };
    for (auto &c : cases) {
        Bytes b = B(c.bytes);
        const unsigned char *p = b.data();
        int64_t v = 0;
        // The reader returns these codes negated; the checking and rescaling functions below
        // report them positive.
        EXPECT_EQ(kvo_midifile_read_varlen(&p, b.data() + b.size(), &v), -c.err) << c.bytes;
        // Even on failure the cursor must never move past the end of the data.
        EXPECT_LE(p, b.data() + b.size());
    }
}

TEST_F(MidifileTest, HeaderForEachDivisionKindAndTrackCount)
{
    // A track holding only an end-of-track event, used wherever the content does not matter.
    Bytes one = chunk("00 FF 2F 00");
    Bytes two = one + chunk("00 FF 2F 00");
    struct {
        Bytes data;
        long resolution;
        const char *header;
    } cases[] = {
        {{}, 480, "4D 54 68 64 00 00 00 06 00 00 00 00 01 E0"},
        {one, 96, "4D 54 68 64 00 00 00 06 00 00 00 01 00 60"},
        {two, 480, "4D 54 68 64 00 00 00 06 00 01 00 02 01 E0"},
        {one, 0, "4D 54 68 64 00 00 00 06 00 00 00 01 00 00"},
        {one, -960, "4D 54 68 64 00 00 00 06 00 00 00 01 E8 28"}, // 24 frames, 40 ticks
        {one, -750, "4D 54 68 64 00 00 00 06 00 00 00 01 E7 1E"}, // 25 frames, 30 ticks
        {one, -720, "4D 54 68 64 00 00 00 06 00 00 00 01 E8 1E"}, // 24 is tried before 30
        {one, -203, "4D 54 68 64 00 00 00 06 00 00 00 01 E3 07"},  // 29 frames, 7 ticks
        {one, -7, "4D 54 68 64 00 00 00 06 00 00 00 01 FF F9"},   // no frame rate divides it
    };
    // No data gives format 0 and 0 tracks; one track gives format 0; two tracks give format 1 with
    // count 2. A positive resolution is written as-is, e.g. 480 as 01 E0.
    for (auto &c : cases) {
        t_midifile_header h;
        // Frame-based divisions are negative. -960 becomes E8 28: E8 is -24 as a signed byte, and
        // 28 is 40 ticks, and 24·40 = 960. -720 could be 24·30 or 30·24, and 24 is chosen. -7 fits
        // no frame rate, so its 16-bit two's complement FF F9 is stored unchanged.
        kvo_midifile_create_header(c.data.data(), (long)c.data.size(), &h, c.resolution);
        // The struct is dumped byte for byte, so it must have no padding and be exactly the
        // on-disk header size.
        ASSERT_EQ(sizeof h, (size_t)MIDIFILE_HEADER_SIZE);
        EXPECT_EQ(H((unsigned char *)&h, sizeof h), c.header) << c.resolution;
        EXPECT_TRUE(kvo_midifile_header_ok(&h));
    }
}

TEST_F(MidifileTest, HeaderFieldsReadAsSigned16Bits)
{
    Bytes b = B("4D 54 68 64 00 00 00 06 00 01 00 03 E7 28");
    // The raw bytes are used directly as a header, so the accessors must convert from big-endian
    // themselves.
    const t_midifile_header *h = (const t_midifile_header *)b.data();
    EXPECT_TRUE(kvo_midifile_header_ok(h));
    EXPECT_EQ(kvo_midifile_header_format(h), 1);
    EXPECT_EQ(kvo_midifile_header_numtracks(h), 3);
    // E7 28 must come back negative, the frame-based form, not as 59176.
    EXPECT_EQ(kvo_midifile_header_division(h), (int16_t)0xE728);
    // These are refused: a changed last id byte, a length of 7 instead of 6, and spaces with a
    // zero length.
    for (const char *bad : {"4D 54 68 65 00 00 00 06 00 01 00 03 00 60", "4D 54 68 64 00 00 00 07 00 01 00 03 00 60",
                            "20 20 20 20 00 00 00 00 00 00 00 00 00 00"})
        EXPECT_FALSE(kvo_midifile_header_ok((const t_midifile_header *)B(bad).data())) << bad;
}

TEST_F(MidifileTest, ChunkCountTakesEveryChunkAndNeverReadsPastTheData)
{
    struct {
        Bytes data;
        long count;
    } cases[] = {
        {{}, 0},
        {chunk("00 FF 2F 00"), 1},
        {chunk("00 FF 2F 00") + chunk("01 02", "XFIR"), 2}, // a chunk of another id counts too
        {chunk("00 FF 2F 00") + B("4D 54 72"), 2},            // a tail too short for a header
        {chunk("00 FF 2F 00", "MTrk", 1000), 1},             // a length past the end
    };
    // Counting must stop at the end of the data. A 3-byte tail still counts as a chunk, and a
    // chunk whose length runs past the end counts once and is not followed.
    for (auto &c : cases)
        EXPECT_EQ(kvo_midifile_get_numtracks(c.data.data(), (long)c.data.size()), c.count) << H(c.data);
}

TEST_F(MidifileTest, IntegerPowerIn16Bits)
{
    // A negative exponent gives 1. Results wrap in 16 bits: 2^15 becomes -32768 and 2^16 becomes
    // 0.
    struct {
        int16_t base, exponent, result;
    } cases[] = {{2, 0, 1}, {2, -3, 1}, {2, 3, 8}, {3, 2, 9}, {2, 14, 16384}, {2, 15, -32768}, {2, 16, 0}};
    for (auto &c : cases)
        EXPECT_EQ(kvo_midifile_power(c.base, c.exponent), c.result) << c.base << "^" << c.exponent;
}

// Every event of the data as "delta status[r] [type] : data", or the error.
static std::vector<std::string> events(const Bytes &data)
{
    std::vector<std::string> out;
    t_midifile_chunks it;
    t_midifile_chunk c;
    // The chunk iterator is set up once over the whole buffer; each next_chunk call fills c with
    // the chunk's id flag, body pointer and length.
    kvo_midifile_chunks_begin(&it, data.data(), (long)data.size());
    int r;
    // r keeps the last status; zero means the data ran out normally and a negative value is an
    // error code.
    while ((r = kvo_midifile_next_chunk(&it, &c)) > 0) {
        // Non-track chunks are listed by their raw body and never parsed as events.
        if (!c.is_track) {
            out.push_back("chunk " + H(c.body, c.length));
            continue;
        }
        t_midifile_track t;
        t_midifile_event e;
        // Each track starts with no running status (0), so a status carried from an earlier chunk
        // is not used here.
        kvo_midifile_track_begin(&t, &c, 0);
        while ((r = kvo_midifile_next_event(&t, &e)) > 0) {
            // The status is printed even when it was implied; the "r" marks that it came from
            // running status and not from the data.
            std::string s = std::to_string(e.delta) + " " + H(&e.status, 1) + (e.running ? "r" : "");
            if (e.status == 0xFF)
                s += " " + H(&e.type, 1);
            out.push_back(s + " : " + H(e.data, e.length));
        }
        // An event error stops the outer walk, so its code reaches the report below rather than
        // being overwritten by the next chunk.
        if (r < 0)
            break;
    }
    // errortext takes the negative code as returned.
    if (r < 0)
        out.push_back(std::string("error: ") + kvo_midifile_errortext(r));
    return out;
}

TEST_F(MidifileTest, EventsWithRunningStatusSysexAndMetaEvents)
{
    using V = std::vector<std::string>;
    struct {
        Bytes data;
        V expected;
    } cases[] = {
        {chunk("00 90 3C 40 60 3C 00 00 FF 2F 00"), {"0 90 : 3C 40", "96 90r : 3C 00", "0 FF 2F : "}},
        // a program change under running status has one data byte, also after a meta event
        {chunk("00 C0 05 00 FF 01 01 41 00 06 00 FF 2F 00"),
         {"0 C0 : 05", "0 FF 01 : 41", "0 C0r : 06", "0 FF 2F : "}},
        {chunk("81 00 F0 03 7E 7F 09 00 F7 02 F2 01 00 FF 2F 00"),
         {"128 F0 : 7E 7F 09", "0 F7 : F2 01", "0 FF 2F : "}},
        // the end-of-track event ends the chunk; the next chunk starts fresh
        {chunk("00 FF 2F 00 AA BB") + chunk("00 B0 00 07 00 FF 2F 00"),
         {"0 FF 2F : ", "0 B0 : 00 07", "0 FF 2F : "}},
        // a chunk without an end-of-track event ends with its length
        {chunk("00 90 3C 40") + chunk("05 06", "XFIR"), {"0 90 : 3C 40", "chunk 05 06"}},
        // running status before any status byte reads two data bytes
        {chunk("00 3C 40"), {"0 00r : 3C 40"}},
    };
    // Example: 60 is a delta of 96. The next 3C 00 has no status byte, so it reuses 90 and prints
    // as "90r".
    for (auto &c : cases)
        EXPECT_EQ(events(c.data), c.expected) << H(c.data);
}

TEST_F(MidifileTest, DamagedDataIsRefusedNeverReadPast)
{
    struct {
        Bytes data;
        int err;
    } cases[] = {
        {chunk("00 90 3C 40 00 FF 2F 00", "MTrk", 9), MIDIFILE_CHUNK_PAST_END},
        {chunk("00 FF 2F 00") + B("4D 54 72 6B 00 00"), MIDIFILE_CHUNK_HEADER_CUT},
        {chunk("00 90 3C"), MIDIFILE_EVENT_PAST_END},               // a note cut short
        {chunk("00 F0 05 01 02"), MIDIFILE_EVENT_PAST_END},         // sysex count past the chunk
        {chunk("00 FF 01 7F 41 42") + chunk("00 FF 2F 00"), MIDIFILE_EVENT_PAST_END}, // never into the next
        {chunk("00 FF"), MIDIFILE_EVENT_PAST_END},                  // meta without its type
        {chunk("00 FF 01"), MIDIFILE_EVENT_PAST_END},               // meta without its count
        {chunk("81"), MIDIFILE_EVENT_PAST_END},                     // delta time cut short
        {chunk("00"), MIDIFILE_EVENT_PAST_END},                     // delta time without an event
        {chunk("80 80 80 80 00 90 3C 40"), MIDIFILE_VARLEN_TOO_LONG},
        {chunk("00 FF 2F 00") + chunk("00 FF 2F 00"), MIDIFILE_OK},
        {chunk("01 02 03", "XFIR"), MIDIFILE_OK},                   // other chunks are not read as events
        {{}, MIDIFILE_OK},
    };
    for (auto &c : cases) {
        // The third argument 0 makes checking start each track without a running status, the same
        // way the rescaler works.
        EXPECT_EQ(kvo_midifile_check(c.data.data(), (long)c.data.size(), 0), c.err) << H(c.data);
        int err = -1;
        // Rescaling must fail with the same code as the check, and must return output only when
        // the data is sound.
        char *out = kvo_trackrecast_resolution(c.data.data(), (long)c.data.size(), 96, 480, &err);
        EXPECT_EQ(err, c.err) << H(c.data);
        EXPECT_EQ(out != nullptr, c.err == MIDIFILE_OK);
        sysmem_freeptr(out);
    }
}

static Bytes run(const Bytes &data, long from, long to, long threshold, bool convert, int *err)
{
    // threshold is passed only to the converter; the plain rescaler has no key threshold.
    char *out = convert ? kvo_midifile_convert(data.data(), (long)data.size(), from, to, threshold, err)
                        : kvo_trackrecast_resolution(data.data(), (long)data.size(), from, to, err);
    if (!out)
        return {};
    // The result size comes from the pointer block itself, since neither function returns a
    // length.
    Bytes b(out, out + sysmem_ptrsize(out));
    sysmem_freeptr(out);
    return b;
}

TEST_F(MidifileTest, RescalingKeepsAbsoluteTimesAndRewritesChangedLengths)
{
    // The sysex count 81 00 is 128, and 128 data bytes follow. A count of that size needs two
    // bytes, and the copy must keep both.
    std::string sysex_body = "00 F0 81 00";
    for (int i = 0; i < 128; i++)
        sysex_body += " 11";
    Bytes sysex = chunk(sysex_body + " 00 FF 2F 00");
    // Ten notes, each one tick after the last, at 480 ticks per quarter.
    Bytes ones = chunk("01 90 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 01 3C 40 "
                       "00 FF 2F 00");
    struct {
        const char *what;
        Bytes in;
        long from, to;
        Bytes out;
    } cases[] = {
        {"96 to 480 multiplies every delta by 5; longer deltas lengthen the chunk",
         chunk("00 90 3C 40 60 80 3C 40 81 00 90 3E 40 00 FF 2F 00"), 96, 480,
         chunk("00 90 3C 40 83 60 80 3C 40 85 00 90 3E 40 00 FF 2F 00")},
        {"frame-based and metrical divisions are compared by magnitude",
         chunk("00 90 3C 40 60 80 3C 40 81 00 90 3E 40 00 FF 2F 00"), -96, 480,
         chunk("00 90 3C 40 83 60 80 3C 40 85 00 90 3E 40 00 FF 2F 00")},
        {"480 to 96 truncates absolute times, never the deltas", ones, 480, 96,
         chunk("00 90 3C 40 00 3C 40 00 3C 40 00 3C 40 01 3C 40 00 3C 40 00 3C 40 00 3C 40 00 3C 40 01 3C 40 "
               "00 FF 2F 00")},
        {"an unchanged chunk keeps its length; other chunks are copied",
         chunk("00 C0 05 00 FF 01 01 41 00 06 00 FF 2F 00") + chunk("01 02 03", "XFIR"), 96, 96,
         chunk("00 C0 05 00 FF 01 01 41 00 06 00 FF 2F 00") + chunk("01 02 03", "XFIR")},
        {"bytes after the end of track are dropped and the length rewritten", chunk("00 FF 2F 00 AA BB"), 96, 96,
         chunk("00 FF 2F 00")},
        {"a 128-byte sysex keeps its two-byte count", sysex, 96, 96, sysex},
    };
    for (auto &c : cases) {
        int err = -1;
        // 96 to 480: 60 (96) becomes 480 = 3·128 + 96, written 83 60; 81 00 (128) becomes 640,
        // written 85 00. The chunk length grows by 2. 480 to 96: the absolute times 1 to 10 become
        // 1·96/480 … 10·96/480, truncated to 0,0,0,0,1,1,1,1,1,2. That gives the deltas
        // 0,0,0,0,1,0,0,0,0,1.
        EXPECT_EQ(H(run(c.in, c.from, c.to, 0, false, &err)), H(c.out)) << c.what;
        EXPECT_EQ(err, MIDIFILE_OK) << c.what;
    }
}

TEST_F(MidifileTest, DivisionZeroAndDeltasBeyondFourBytesAreRefused)
{
    int err = 0;
    // A zero source division is refused, and no output is returned.
    EXPECT_TRUE(run(chunk("00 FF 2F 00"), 0, 480, 0, false, &err).empty());
    EXPECT_EQ(err, MIDIFILE_DIVISION_ZERO);
    EXPECT_TRUE(run(chunk("00 FF 2F 00"), 0, 480, 60, true, &err).empty());
    EXPECT_EQ(err, MIDIFILE_DIVISION_ZERO);
    // FF FF FF 7F is the largest four-byte delta, 268435455. Five times that cannot be written in
    // four bytes.
    EXPECT_TRUE(run(chunk("FF FF FF 7F FF 2F 00"), 96, 480, 0, false, &err).empty());
    EXPECT_EQ(err, MIDIFILE_DELTA_TOO_LARGE);
    // Scaling down gives 268435455·96/480 = 53687091. In 7-bit groups that is 0x19, 0x4C, 0x66,
    // 0x33, written 99 CC E6 33.
    EXPECT_EQ(H(run(chunk("FF FF FF 7F FF 2F 00"), 480, 96, 0, false, &err)), H(chunk("99 CC E6 33 FF 2F 00")));
    EXPECT_EQ(err, MIDIFILE_OK);
}

TEST_F(MidifileTest, ConverterMovesLowNotesToThePercussionChannel)
{
    struct {
        const char *what;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"note on and off of key 48 become 99 4C and 89 4C; key 60 stays",
         chunk("00 90 30 64 60 80 30 40 00 90 3C 64 00 FF 2F 00"),
         chunk("00 99 4C 64 60 89 4C 40 00 90 3C 64 00 FF 2F 00")},
        {"a low note under running status gains a status byte",
         chunk("00 90 3C 64 00 30 64 00 FF 2F 00"), chunk("00 90 3C 64 00 99 4C 64 00 FF 2F 00")},
        {"after a rewritten note the source status is written again, once",
         chunk("00 90 30 64 00 3C 64 00 3E 64 00 FF 2F 00"),
         chunk("00 99 4C 64 00 90 3C 64 00 3E 64 00 FF 2F 00")},
        {"also across a meta event", chunk("00 90 30 64 00 FF 01 01 41 00 3C 64 00 FF 2F 00"),
         chunk("00 99 4C 64 00 FF 01 01 41 00 90 3C 64 00 FF 2F 00")},
        {"note-offs under running status go to note-off on channel 10",
         chunk("00 81 3C 00 00 30 00 00 31 00 00 FF 2F 00"), chunk("00 81 3C 00 00 89 4C 00 00 89 4C 00 00 FF 2F 00")},
        {"a controller under running status keeps both data bytes", chunk("00 B0 00 05 00 00 07 00 FF 2F 00"),
         chunk("00 B0 00 05 00 00 07 00 FF 2F 00")},
        {"the running status carries over to the next chunk", chunk("00 C0 05 00 FF 2F 00") + chunk("00 07 00 FF 2F 00"),
         chunk("00 C0 05 00 FF 2F 00") + chunk("00 07 00 FF 2F 00")},
    };
    for (auto &c : cases) {
        int err = -1;
        // Threshold 60: key 30 (48) is below it and moves to channel 10 (status 99, or 89 for
        // note-off), while key 3C (60) stays. A rewritten note forces the original status to be
        // written again before the next running-status note.
        EXPECT_EQ(H(run(c.in, 480, 480, 60, true, &err)), H(c.out)) << c.what;
        EXPECT_EQ(err, MIDIFILE_OK) << c.what;
    }
    // The plain rescaling starts every chunk without a running status, so the second chunk above is damaged.
    int err = 0;
    // cases[6] is the pair whose second chunk has no status byte of its own.
    run(cases[6].in, 480, 480, 0, false, &err);
    EXPECT_EQ(err, MIDIFILE_EVENT_PAST_END);
}

TEST_F(MidifileTest, CheckingCarriesTheRunningStatusOnlyWhenAsked)
{
    Bytes carried = chunk("00 C0 05 00 FF 2F 00") + chunk("00 07 00 FF 2F 00");
    // With carrying on, the second chunk's 07 is read as a program change under C0. Without it, 07
    // 00 is read as a two-byte message and the end-of-track event after it comes up short.
    EXPECT_EQ(kvo_midifile_check(carried.data(), (long)carried.size(), 1), MIDIFILE_OK);
    EXPECT_EQ(kvo_midifile_check(carried.data(), (long)carried.size(), 0), MIDIFILE_EVENT_PAST_END);
}

TEST_F(MidifileTest, MillisecondsPerTickForEachDivisionKind)
{
    struct {
        uint16_t division;
        float ms;
    } cases[] = {
        {480, 500.0f / 480}, {96, 500.0f / 96}, {1, 500.0f},
        {0xE828, 1000.0f / (24 * 40)},      // 24 frames of 40 ticks
        {0xE728, 1.0f},                     // 25 frames of 40 ticks
        {0xE30A, 1000.0f / (29.97f * 10)},  // 29.97 frames of 10 ticks
        {0xE264, 1000.0f / (30 * 100)},
        {0xE800, 0.0f},                     // frames without ticks can't be timed
        {0, 0.0f},
    };
    // The expected values use 500 ms per quarter note for metrical divisions. Frame-based
    // divisions use frames per second times ticks per frame, and E3 counts as 29.97 frames. A zero
    // division, or zero ticks per frame, gives 0.
    for (auto &c : cases)
        EXPECT_FLOAT_EQ(kvo_midifile_ms_per_tick((int16_t)c.division), c.ms) << std::hex << c.division;
}

TEST_F(MidifileTest, EveryCutOfATrackIsReadToItsEndOrRefused)
{
    // Events of every kind; a cut between two events leaves a shorter, sound track, any other cut is refused.
    const char *events[] = {"00 90 3C 40", "60 3C 00", "00 C0 05", "00 06", "81 00 F0 03 7E 7F 09",
                            "00 F7 02 F2 01", "00 FF 01 02 41 42", "00 E0 00 40", "83 60 FF 2F 00"};
    // boundaries holds the body size after each whole event, starting with the empty body.
    std::vector<size_t> boundaries{0};
    std::string all;
    for (const char *e : events) {
        all += std::string(all.empty() ? "" : " ") + e;
        // Measured in bytes, so the spaces added between events do not count.
        boundaries.push_back(B(all).size());
    }
    Bytes body = B(all);
    for (size_t n = 0; n <= body.size(); n++) {
        // The chunk header states exactly the n kept bytes, so only the events are damaged, never
        // the chunk length.
        Bytes c = chunk(H(body.data(), (long)n));
        // An exact-size block, so that a read past its end is caught by the sanitizers.
        char *data = sysmem_newptr((long)c.size());
        memcpy(data, c.data(), c.size());
        // Only a cut exactly between events leaves valid data; a cut anywhere else must give the
        // same past-end error from the check, the rescaler and the converter.
        bool whole = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        int expected = whole ? MIDIFILE_OK : MIDIFILE_EVENT_PAST_END;
        EXPECT_EQ(kvo_midifile_check((unsigned char *)data, (long)c.size(), 0), expected) << n;
        int err = -1;
        sysmem_freeptr(kvo_trackrecast_resolution((unsigned char *)data, (long)c.size(), 96, 480, &err));
        EXPECT_EQ(err, expected) << n;
        // The converter gets threshold 62 so that cut notes also go through its key rewriting.
        sysmem_freeptr(kvo_midifile_convert((unsigned char *)data, (long)c.size(), 96, 480, 62, &err));
        EXPECT_EQ(err, expected) << n;
        sysmem_freeptr(data);
    }
}
