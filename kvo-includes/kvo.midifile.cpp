/* Standard MIDI File helpers shared by the MIDI file objects. */
#include "kvo.midifile.h"

#include <cstring>
#include <new>
#include <vector>

// A varlen of more than this many bytes (28 value bits) is refused by kvo_midifile_read_varlen;
// the writer below is not bound by it.
static const int VARLEN_MAX_BYTES = 4;
/* Rewritten notes go to the percussion channel, key 76. */
static const unsigned char PERCUSSION_NOTEOFF = 0x89, PERCUSSION_NOTEON = 0x99, PERCUSSION_KEY = 76;
/* A running status that no status byte has: the converter starts with it. */
static const unsigned char NO_STATUS = 0x30;

// Takes the code with either sign: the event and chunk walkers return negative codes, while
// kvo_midifile_check and the rescaler return positive ones.
const char *kvo_midifile_errortext(int err)
{
    switch (err < 0 ? -err : err) {
    case MIDIFILE_OK:
        return "no error";
    case MIDIFILE_CHUNK_HEADER_CUT:
        return "the data ends inside a chunk header";
    case MIDIFILE_CHUNK_PAST_END:
        return "a chunk runs past the end of the file";
    case MIDIFILE_EVENT_PAST_END:
        return "an event runs past the end of its track";
    case MIDIFILE_VARLEN_TOO_LONG:
        return "a variable-length number has more than 4 bytes";
    case MIDIFILE_DELTA_TOO_LARGE:
        return "a delta time grows too large for a MIDI file";
    case MIDIFILE_DIVISION_ZERO:
        return "its division is 0";
    case MIDIFILE_NO_MEMORY:
        return "out of memory";
    }
    return "unknown error";
}

void kvo_midifile_error(void *x, const char *name, int err)
{
    object_error(x, "can't use %s: %s", name, kvo_midifile_errortext(err));
}

// File numbers are big-endian whatever the host order: bytes 0x01 0xE0 give 480.
uint16_t kvo_midifile_get16(const unsigned char *p) { return (uint16_t)((p[0] << 8) | p[1]); }

uint32_t kvo_midifile_get32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void kvo_midifile_put16(unsigned char *p, uint16_t v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

void kvo_midifile_put32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* ----- header ----- */

long kvo_midifile_header_ok(const t_midifile_header *h)
{
    // The length field is read as file bytes through get32, so the test does not depend on the
    // host's byte order.
    return memcmp(h->id, "MThd", 4) == 0 && kvo_midifile_get32((const unsigned char *)&h->length) == 6;
}

int16_t kvo_midifile_header_format(const t_midifile_header *h)
{
    return (int16_t)kvo_midifile_get16((const unsigned char *)&h->format);
}

int16_t kvo_midifile_header_numtracks(const t_midifile_header *h)
{
    return (int16_t)kvo_midifile_get16((const unsigned char *)&h->numtracks);
}

int16_t kvo_midifile_header_division(const t_midifile_header *h)
{
    return (int16_t)kvo_midifile_get16((const unsigned char *)&h->division);
}

// A negative resolution is read as minus frames times ticks and packed into a frame-based word:
// -1000 is not a multiple of 24 but is of 25, so ticks is 40 and the result is 40 - 6400 = -6360,
// word 0xE728, high byte -25 and low byte 40. Rates are tried in order, so -600 packs as 24 frames
// of 25 ticks; a value no rate divides is passed through as is.
uint16_t kvo_midifile_division_word(long resolution)
{
    if (resolution >= 0)
        return (uint16_t)resolution;
    static const long rates[] = {24, 25, 29, 30};
    for (long rate : rates)
        if (resolution % rate == 0) {
            long ticks = resolution / -rate;
            return (uint16_t)(ticks - 256 * rate);
        }
    return (uint16_t)resolution;
}

void kvo_midifile_create_header(const unsigned char *data, long size, t_midifile_header *h, long resolution)
{
    // Counts every chunk, tracks or not, so 0 or 1 chunk gives format 0 and two or more give
    // format 1.
    long tracks = kvo_midifile_get_numtracks(data, size);
    memcpy(h->id, "MThd", 4);
    kvo_midifile_put32((unsigned char *)&h->length, 6);
    kvo_midifile_put16((unsigned char *)&h->format, tracks < 2 ? 0 : 1);
    kvo_midifile_put16((unsigned char *)&h->numtracks, (uint16_t)tracks);
    kvo_midifile_put16((unsigned char *)&h->division, kvo_midifile_division_word(resolution));
}

long kvo_midifile_get_numtracks(const unsigned char *data, long size)
{
    // A chunk whose header is cut still counts, because count grows before the bounds test.
    // Offsets are 64-bit, so a huge length field ends the loop rather than wrapping.
    long count = 0;
    int64_t offset = 0;
    while (data && offset < size) {
        count++;
        if (offset + MIDIFILE_CHUNK_HEADER_SIZE > size)
            break;
        offset += MIDIFILE_CHUNK_HEADER_SIZE + (int64_t)kvo_midifile_get32(data + offset + 4);
    }
    return count;
}

/* ----- numbers ----- */

int kvo_midifile_read_varlen(const unsigned char **p, const unsigned char *end, int64_t *value)
{
    // *p stays advanced past the bytes consumed even when an error is returned. Example: 0x81 0x00
    // gives 128.
    int64_t v = 0;
    for (int n = 0; n < VARLEN_MAX_BYTES; n++) {
        if (*p >= end)
            return -MIDIFILE_EVENT_PAST_END;
        unsigned char b = *(*p)++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return MIDIFILE_OK;
        }
    }
    return -MIDIFILE_VARLEN_TOO_LONG;
}

/* The quantity of a non-negative value into out (at most 10 bytes), most significant group first. */
static int varlen_bytes(int64_t value, unsigned char *out)
{
    // Ten groups of 7 bits cover 64 bits. Negative values are written as 0. Example: 200 gives
    // groups 0x48 then 0x81, emitted as 0x81 0x48.
    unsigned char groups[10];
    int n = 0;
    uint64_t v = (uint64_t)(value < 0 ? 0 : value);
    groups[n++] = (unsigned char)(v & 0x7F);
    while (v >>= 7)
        groups[n++] = (unsigned char)(0x80 | (v & 0x7F));
    for (int i = 0; i < n; i++)
        out[i] = groups[n - 1 - i];
    return n;
}

t_max_err kvo_midifile_write_varlen(t_handle h, int64_t value)
{
    unsigned char out[10];
    return sysmem_ptrandhand(out, h, varlen_bytes(value, out));
}

// An exponent of 0 or below answers 1; larger results wrap in 16 bits.
int16_t kvo_midifile_power(int16_t base, int16_t exponent)
{
    int16_t r = 1;
    for (int16_t i = 0; i < exponent; i++)
        r = (int16_t)(r * base);
    return r;
}

/* ----- chunks and events ----- */

void kvo_midifile_chunks_begin(t_midifile_chunks *it, const unsigned char *data, long size)
{
    it->p = data;
    // A negative size counts as empty, and null data leaves p equal to end, so the first
    // next_chunk answers 0.
    it->end = data ? data + (size > 0 ? size : 0) : data;
}

// Answers 1 with the chunk in *c, 0 at the end of the data, or a negative code; on an error the
// iterator does not advance.
int kvo_midifile_next_chunk(t_midifile_chunks *it, t_midifile_chunk *c)
{
    if (it->p >= it->end)
        return 0;
    if (it->end - it->p < MIDIFILE_CHUNK_HEADER_SIZE)
        return -MIDIFILE_CHUNK_HEADER_CUT;
    uint32_t length = kvo_midifile_get32(it->p + 4);
    // The compare runs in 64 bits, so a length near 4 GB can't wrap the pointer sum.
    if ((uint64_t)length > (uint64_t)(it->end - it->p - MIDIFILE_CHUNK_HEADER_SIZE))
        return -MIDIFILE_CHUNK_PAST_END;
    c->start = it->p;
    c->body = it->p + MIDIFILE_CHUNK_HEADER_SIZE;
    c->length = (long)length;
    c->is_track = memcmp(it->p, "MTrk", 4) == 0;
    it->p = c->body + length;
    return 1;
}

// status is the running status in effect when the track begins; ended clears so a new track is
// walked from its start.
void kvo_midifile_track_begin(t_midifile_track *t, const t_midifile_chunk *c, unsigned char status)
{
    t->p = c->body;
    t->end = c->body + c->length;
    t->status = status;
    t->ended = 0;
}

/* Takes n bytes at *p as an event's data, when the track holds them. */
static int take(t_midifile_track *t, long n, t_midifile_event *e)
{
    // The byte count is checked against what is left of the track, so a length read from the file
    // can't carry data past the chunk.
    if (n > t->end - t->p)
        return -MIDIFILE_EVENT_PAST_END;
    e->data = t->p;
    e->length = n;
    t->p += n;
    return 1;
}

// Program change (0xC0-0xCF) and channel pressure (0xD0-0xDF) carry one data byte; every other
// status, including 0 and NO_STATUS, is taken as two.
static long channel_data_bytes(unsigned char status) { return (status >= 0xC0 && status <= 0xDF) ? 1 : 2; }

int kvo_midifile_next_event(t_midifile_track *t, t_midifile_event *e)
{
    // After an end-of-track meta event the walker answers 0 even if bytes follow it in the chunk.
    if (t->ended || t->p >= t->end)
        return 0;
    int err = kvo_midifile_read_varlen(&t->p, t->end, &e->delta);
    if (err)
        return err;
    if (t->p >= t->end)
        return -MIDIFILE_EVENT_PAST_END;
    e->start = t->p;
    e->type = 0;
    unsigned char b = *t->p;
    // A data byte in status position reuses the running status; e->start then points at that first
    // data byte.
    if (b < 0x80) {
        e->status = t->status;
        e->running = 1;
        return take(t, channel_data_bytes(t->status), e);
    }
    t->p++;
    e->status = b;
    e->running = 0;
    if (b == 0xFF) {
        if (t->p >= t->end)
            return -MIDIFILE_EVENT_PAST_END;
        e->type = *t->p++;
        // Meta type 0x2F is end of track; the event itself is still returned before the walk
        // stops.
        if (e->type == 0x2F)
            t->ended = 1;
    }
    // Sysex and meta events take their length from a varlen and return before the running status
    // is updated, so they leave it as it was.
    if (b == 0xF0 || b == 0xF7 || b == 0xFF) {
        int64_t count = 0;
        err = kvo_midifile_read_varlen(&t->p, t->end, &count);
        if (err)
            return err;
        return take(t, (long)count, e);
    }
    t->status = b;
    return take(t, channel_data_bytes(b), e);
}

// Answers 0 when every track walks cleanly, or the first positive error code. With carry, each
// track starts with the running status the previous track ended on; otherwise with 0. Chunks that
// are not tracks are skipped.
int kvo_midifile_check(const unsigned char *data, long size, int carry)
{
    t_midifile_chunks chunks;
    t_midifile_chunk c;
    kvo_midifile_chunks_begin(&chunks, data, size);
    unsigned char status = 0;
    int r;
    while ((r = kvo_midifile_next_chunk(&chunks, &c)) > 0) {
        if (!c.is_track)
            continue;
        t_midifile_track t;
        t_midifile_event e;
        kvo_midifile_track_begin(&t, &c, carry ? status : 0);
        while ((r = kvo_midifile_next_event(&t, &e)) > 0)
            ;
        if (r < 0)
            return -r;
        status = t.status;
    }
    return -r;
}

// Metrical divisions assume the default tempo of 500 ms per quarter note: 480 gives about 1.04 ms.
// Frame-based: word 0xE728 is 25 frames of 40 ticks, 1 ms; 29 frames stands for 29.97.
float kvo_midifile_ms_per_tick(int16_t division)
{
    if (division > 0)
        return 500.0f / (float)division;
    if (division == 0)
        return 0;
    float frames = (float)-(int8_t)(division >> 8);
    int ticks = division & 0xFF;
    if (frames == 29)
        frames = 29.97f;
    return ticks ? 1000.0f / (frames * (float)ticks) : 0;
}

/* ----- rescaling ----- */

/* The output grows in memory and is copied into a block of its exact size at the end. */
typedef std::vector<unsigned char> Writer;

static void put(Writer &w, const unsigned char *p, long n) { w.insert(w.end(), p, p + n); }

static void putbyte(Writer &w, unsigned char b) { w.push_back(b); }

static void putvarlen(Writer &w, int64_t v)
{
    unsigned char out[10];
    put(w, out, varlen_bytes(v, out));
}

static bool is_note(unsigned char status) { return status >= 0x80 && status <= 0x9F; }

static unsigned char percussion_status(unsigned char status)
{
    return status < 0x90 ? PERCUSSION_NOTEOFF : PERCUSSION_NOTEON;
}

/* Writes a channel event, rewriting a note below the threshold. `repaired` is set while the output's running
   status differs from the source's because a note was rewritten. */
static void put_channel_event(Writer &w, const t_midifile_event &e, long threshold, bool &repaired)
{
    // A threshold of 0 turns rewriting off. A note on or off whose key is below the threshold is
    // written with its own status on channel 10, key 76, keeping its velocity.
    bool rewrite = threshold > 0 && is_note(e.status) && e.data[0] < threshold;
    if (rewrite) {
        putbyte(w, percussion_status(e.status));
        putbyte(w, PERCUSSION_KEY);
        putbyte(w, e.data[1]);
        repaired = true;
        return;
    }
    // A running-status event is written with its status byte while repaired is set, because the
    // output's running status is then the rewritten note's and not the source's.
    if (!e.running || repaired)
        putbyte(w, e.status);
    repaired = false;
    put(w, e.data, e.length);
}

// Takes the chunks that follow the 14-byte header. Answers 0, or a positive code.
static int rescale_into(Writer &w, const unsigned char *data, long size, long from, long to, long threshold,
                        bool carry)
{
    t_midifile_chunks chunks;
    t_midifile_chunk c;
    kvo_midifile_chunks_begin(&chunks, data, size);
    unsigned char status = carry ? NO_STATUS : 0;
    bool repaired = false;
    int r;
    while ((r = kvo_midifile_next_chunk(&chunks, &c)) > 0) {
        // Recorded before the header is copied, so the length field at offset 4 can be patched
        // once the track's new size is known.
        size_t chunk_start = w.size();
        put(w, c.start, MIDIFILE_CHUNK_HEADER_SIZE);
        if (!c.is_track) {
            put(w, c.body, c.length);
            continue;
        }
        t_midifile_track t;
        t_midifile_event e;
        kvo_midifile_track_begin(&t, &c, carry ? status : 0);
        int64_t old_time = 0, new_time = 0;
        while ((r = kvo_midifile_next_event(&t, &e)) > 0) {
            old_time += e.delta;
            // Absolute times are scaled and deltas re-derived from them, so truncation does not
            // accumulate: 480 to 96 with deltas 3 and 3 gives times 0 and 1, deltas 0 and 1, not 0
            // and 0. The 128-bit product can't overflow.
            int64_t scaled = (int64_t)((__int128)old_time * to / from);
            if (scaled - new_time > MIDIFILE_VARLEN_MAX)
                return MIDIFILE_DELTA_TOO_LARGE;
            putvarlen(w, scaled - new_time);
            new_time = scaled;
            if (e.status == 0xF0 || e.status == 0xF7 || e.status == 0xFF) {
                putbyte(w, e.status);
                if (e.status == 0xFF)
                    putbyte(w, e.type);
                putvarlen(w, e.length);
                put(w, e.data, e.length);
            } else {
                put_channel_event(w, e, threshold, repaired);
            }
        }
        if (r < 0)
            return -r;
        status = t.status;
        // Scaled varlens and rewritten notes, which always carry their status byte, can change the
        // track's size; only then is the header's length rewritten.
        long written = (long)(w.size() - chunk_start) - MIDIFILE_CHUNK_HEADER_SIZE;
        if (written != c.length)
            kvo_midifile_put32(w.data() + chunk_start + 4, (uint32_t)written);
    }
    return -r;
}

static char *rescale(const unsigned char *data, long size, long from, long to, long threshold, bool carry,
                     int *err)
{
    // A source division of 0 gives no time scale.
    if (from == 0) {
        *err = MIDIFILE_DIVISION_ZERO;
        return nullptr;
    }
    /* Frame-based and metrical divisions are compared by their magnitudes. */
    if ((from < 0) != (to < 0)) {
        from = from < 0 ? -from : from;
        to = to < 0 ? -to : to;
    }
    try {
        Writer w;
        // A quarter over the input size is reserved as room for the output's growth.
        w.reserve((size_t)(size > 0 ? size : 0) + (size_t)(size > 0 ? size : 0) / 4);
        *err = rescale_into(w, data, size, from, to, threshold, carry);
        if (*err)
            return nullptr;
        // The result is copied into a host block the caller owns; any failure answers null with
        // *err set.
        char *out = sysmem_newptr((long)w.size());
        if (!out)
            *err = MIDIFILE_NO_MEMORY;
        else if (!w.empty())
            memcpy(out, w.data(), w.size());
        return out;
    } catch (const std::bad_alloc &) {
        *err = MIDIFILE_NO_MEMORY;
        return nullptr;
    }
}

char *kvo_trackrecast_resolution(const unsigned char *data, long size, long from, long to, int *err)
{
    // Plain rescale: no note rewriting, and each track starts with running status 0.
    return rescale(data, size, from, to, 0, false, err);
}

char *kvo_midifile_convert(const unsigned char *data, long size, long from, long to, long threshold, int *err)
{
    // Carries running status from track to track and rewrites notes below the threshold.
    return rescale(data, size, from, to, threshold, true, err);
}

/* ----- files ----- */

t_max_err kvo_midifile_read_header(t_filehandle f, t_midifile_header *h)
{
    // The id is set to spaces before reading, so a read that stops early leaves an id that
    // kvo_midifile_header_ok rejects.
    memset(h, 0, sizeof *h);
    memcpy(h->id, "    ", 4);
    t_ptr_size count = MIDIFILE_HEADER_SIZE;
    t_max_err err = sysfile_setpos(f, SYSFILE_FROMSTART, 0);
    return err ? err : sysfile_read(f, &count, h);
}

static int load_open(t_filehandle f, t_midifile_header *h, char **data, t_max_err *hosterr)
{
    t_ptr_size eof = 0;
    if ((*hosterr = sysfile_geteof(f, &eof)))
        return MIDIFILE_READ_FAILED;
    /* A file shorter than a header may still begin like one. */
    if (kvo_midifile_read_header(f, h) || eof < MIDIFILE_HEADER_SIZE || !kvo_midifile_header_ok(h))
        return MIDIFILE_NOT_MIDI;
    // The data block holds everything after the header, so the chunks start at its first byte; a
    // 14-byte file gives an empty block.
    t_ptr_size size = eof - MIDIFILE_HEADER_SIZE;
    *data = sysmem_newptr((long)size);
    if (!*data) {
        *hosterr = MAX_ERR_OUT_OF_MEM;
        return MIDIFILE_READ_FAILED;
    }
    if ((*hosterr = sysfile_read(f, &size, *data))) {
        sysmem_freeptr(*data);
        *data = nullptr;
        return MIDIFILE_READ_FAILED;
    }
    return MIDIFILE_LOADED;
}

// The file is closed whatever load_open answers, and *data is non-null only on MIDIFILE_LOADED;
// *hosterr holds the host's error for open and read failures.
int kvo_midifile_load(const char *name, short path, t_midifile_header *h, char **data, t_max_err *hosterr)
{
    t_filehandle f = nullptr;
    *data = nullptr;
    *hosterr = path_opensysfile(name, path, &f, READ_PERM);
    if (*hosterr)
        return MIDIFILE_OPEN_FAILED;
    int r = load_open(f, h, data, hosterr);
    sysfile_close(f);
    return r;
}

// Posts one console error naming `shown` for each failure kind; a loaded file posts nothing.
int kvo_midifile_load_reported(void *x, const char *name, short path, const char *shown, t_midifile_header *h,
                               char **data)
{
    t_max_err err = 0;
    int r = kvo_midifile_load(name, path, h, data, &err);
    if (r == MIDIFILE_OPEN_FAILED)
        object_error(x, "error %ld opening %s", (long)err, shown);
    else if (r == MIDIFILE_READ_FAILED)
        object_error(x, "error %ld reading %s", (long)err, shown);
    else if (r == MIDIFILE_NOT_MIDI)
        object_error(x, "%s is not a valid midifile", shown);
    return r;
}

// Writes header then data from the file's start and sets the end of file after them, so a longer
// old file loses its tail. A negative size writes the header alone.
t_max_err kvo_midifile_write(t_filehandle f, const t_midifile_header *h, const char *data, long size)
{
    t_ptr_size n = MIDIFILE_HEADER_SIZE;
    t_max_err err = sysfile_setpos(f, SYSFILE_FROMSTART, 0);
    if (!err)
        err = sysfile_write(f, &n, h);
    n = (t_ptr_size)(size > 0 ? size : 0);
    if (!err && n)
        err = sysfile_write(f, &n, data);
    if (!err)
        err = sysfile_seteof(f, MIDIFILE_HEADER_SIZE + (t_ptr_size)(size > 0 ? size : 0));
    return err;
}
