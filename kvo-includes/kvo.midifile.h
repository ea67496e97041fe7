/* Standard MIDI Files: the 14-byte header, chunks, variable-length quantities, events, and the rescaling of
   delta times to another division. MIDI data is held in memory as a track data block: the file without its
   header, its chunks one after another as in the file. Every read here is bounded by its chunk and by the
   data, so a truncated or damaged file is refused instead of being read past its end. */
#ifndef KVO_MIDIFILE_H
#define KVO_MIDIFILE_H

#include "kvo/ext.h"

KVO_C_BEGIN

enum { MIDIFILE_HEADER_SIZE = 14, MIDIFILE_CHUNK_HEADER_SIZE = 8 };

/* File type code of MIDI files, 'Midi'. */
#define MIDIFILE_TYPE ((t_fourcc)0x4D696469)

/* Largest delta time a file can carry: four bytes of seven bits. */
#define MIDIFILE_VARLEN_MAX 0x0FFFFFFF

/* The header as it stands in the file, every number big-endian. */
typedef struct __attribute__((packed)) _midifile_header {
    char id[4];         /* "MThd" */
    uint32_t length;    /* 6 */
    uint16_t format;    /* 0 one track, 1 several simultaneous tracks */
    uint16_t numtracks;
    uint16_t division;  /* ticks per quarter, or frames (negative high byte) and ticks per frame */
} t_midifile_header;

/* Why data was refused. */
enum {
    MIDIFILE_OK = 0,
    MIDIFILE_CHUNK_HEADER_CUT,
    MIDIFILE_CHUNK_PAST_END,
    MIDIFILE_EVENT_PAST_END,
    MIDIFILE_VARLEN_TOO_LONG,
    MIDIFILE_DELTA_TOO_LARGE,
    MIDIFILE_DIVISION_ZERO,
    MIDIFILE_NO_MEMORY
};
const char *kvo_midifile_errortext(int err);
/* Posts "can't use NAME: why" at the object. */
void kvo_midifile_error(void *x, const char *name, int err);

uint16_t kvo_midifile_get16(const unsigned char *p);
uint32_t kvo_midifile_get32(const unsigned char *p);
void kvo_midifile_put16(unsigned char *p, uint16_t v);
void kvo_midifile_put32(unsigned char *p, uint32_t v);

/* 1 when the id is "MThd" and the length 6. */
long kvo_midifile_header_ok(const t_midifile_header *h);
int16_t kvo_midifile_header_format(const t_midifile_header *h);
int16_t kvo_midifile_header_numtracks(const t_midifile_header *h);
int16_t kvo_midifile_header_division(const t_midifile_header *h);

/* Fills a header for a track data block: format 0 below two chunks, else 1; the chunk count; the resolution
   as a division word (a negative resolution is -(frames per second * ticks per frame)). */
void kvo_midifile_create_header(const unsigned char *data, long size, t_midifile_header *h, long resolution);
uint16_t kvo_midifile_division_word(long resolution);

/* Chunks in a block; a tail too short for a chunk header counts as one chunk too. */
long kvo_midifile_get_numtracks(const unsigned char *data, long size);

/* Reads one variable-length quantity at *p, never at or past `end`; advances *p. */
int kvo_midifile_read_varlen(const unsigned char **p, const unsigned char *end, int64_t *value);
/* Appends the quantity of a non-negative value to a growable handle. */
t_max_err kvo_midifile_write_varlen(t_handle h, int64_t value);

/* 16-bit integer power; an exponent below 1 gives 1. */
int16_t kvo_midifile_power(int16_t base, int16_t exponent);

/* ----- walking chunks and events ----- */

typedef struct _midifile_chunk {
    const unsigned char *start; /* the 8-byte chunk header */
    const unsigned char *body;
    long length;                /* bytes of the body */
    long is_track;              /* id "MTrk" */
} t_midifile_chunk;

typedef struct _midifile_chunks {
    const unsigned char *p;
    const unsigned char *end;
} t_midifile_chunks;

void kvo_midifile_chunks_begin(t_midifile_chunks *it, const unsigned char *data, long size);
/* 1 with the next chunk, 0 at the end of the data, or a MIDIFILE_ error (negated). */
int kvo_midifile_next_chunk(t_midifile_chunks *it, t_midifile_chunk *c);

typedef struct _midifile_event {
    int64_t delta;
    const unsigned char *start; /* first byte after the delta time */
    unsigned char status;       /* in effect: a channel status (running status applied), 0xF0, 0xF7 or 0xFF */
    unsigned char running;      /* 1 when the event left its status byte out */
    unsigned char type;         /* type of a meta event */
    const unsigned char *data;  /* channel data bytes, or the bytes after the count of sysex and meta events */
    long length;
} t_midifile_event;

typedef struct _midifile_track {
    const unsigned char *p;
    const unsigned char *end;
    unsigned char status; /* running status: the last channel status byte; sysex and meta leave it */
    long ended;
} t_midifile_track;

void kvo_midifile_track_begin(t_midifile_track *t, const t_midifile_chunk *c, unsigned char status);
/* 1 with the next event, 0 after the end-of-track event or at the end of the chunk, or a MIDIFILE_ error
   (negated). */
int kvo_midifile_next_event(t_midifile_track *t, t_midifile_event *e);

/* Walks every event of every track chunk: MIDIFILE_OK, or why the data is damaged. With `carry` the running
   status carries over from chunk to chunk, else every chunk starts without one. */
int kvo_midifile_check(const unsigned char *data, long size, int carry);

/* Milliseconds per tick at 120 quarter notes a minute (metrical divisions) or by the frame rate and ticks
   per frame (frame-based divisions, -29 taken as 29.97 frames a second); 0 for a division without ticks. */
float kvo_midifile_ms_per_tick(int16_t division);

/* Rescales every delta time of a track data block from division `from` to `to` as truncated absolute times
   (when one division is negative and the other not, both by their magnitudes), copies chunks of other ids
   unchanged, and rewrites changed chunk lengths. Answers a new block the caller frees, or 0 with *err set. */
char *kvo_trackrecast_resolution(const unsigned char *data, long size, long from, long to, int *err);
/* The same for the converter: notes below `threshold` (0: none) become key 76 on channel 10, and the
   running status carries over from chunk to chunk. After a rewritten note, the source's status byte is
   written again before the next event that relied on it, so every later event stays on its own channel. */
char *kvo_midifile_convert(const unsigned char *data, long size, long from, long to, long threshold, int *err);

/* ----- files ----- */

/* Fills the record with four spaces and zeros, then reads the first 14 bytes of the open file into it.
   Answers the host's read result; a shorter file keeps the prefilled bytes and fails the header check. */
t_max_err kvo_midifile_read_header(t_filehandle f, t_midifile_header *h);

/* What kvo_midifile_load answers. */
enum { MIDIFILE_LOADED = 0, MIDIFILE_OPEN_FAILED, MIDIFILE_NOT_MIDI, MIDIFILE_READ_FAILED };
/* Opens a file, reads its header and, when the header is one of a MIDI file, the track data after it into a
   new block (*data, the caller frees it), and closes the file. *hosterr receives the host's error code of a
   failed open or read. */
int kvo_midifile_load(const char *name, short path, t_midifile_header *h, char **data, t_max_err *hosterr);
/* kvo_midifile_load, posting at the object why a file could not be loaded ("error N opening NAME", "error N
   reading NAME", "NAME is not a valid midifile", with `shown` as the name). */
int kvo_midifile_load_reported(void *x, const char *name, short path, const char *shown, t_midifile_header *h,
                               char **data);
/* Writes the header and the data to an open file from its start and ends the file after them. */
t_max_err kvo_midifile_write(t_filehandle f, const t_midifile_header *h, const char *data, long size);

KVO_C_END

#endif
