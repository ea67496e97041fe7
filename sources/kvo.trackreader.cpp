/* kvo.trackreader: reads a Standard MIDI File and sends its whole content out of its outlet, one message per
   header, event or meta event, each with its time in milliseconds from the start of its track. Every file is
   timed at 120 quarter notes a minute; tempo events are reported but change no time. A damaged file is
   refused whole, before anything is sent. */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvo.midifile.h"

typedef struct _trackreader {
    t_object ob;
    t_outlet *out;
    // qelem_set on an element that is already set schedules nothing more, so several bangs before
    // the task runs give one parse.
    t_qelem *q;         /* its task parses the file */
    t_symbol *filename;
} t_trackreader;

static t_class *trackreader_class;

/* Names of up to this many characters are taken. */
static const long TRACKREADER_NAME_MAX = MAX_PATH_CHARS;

// Created once in main. A message's selector says what kind of event it carries.
static t_symbol *s_header, *s_myEvent, *s_sysex, *s_number, *s_port, *s_tempo, *s_offset, *s_time, *s_key, *s_end,
    *s_proprietary, *s_mtc, *s_songposition, *s_songselect, *s_unknown;
/* Meta events 0x01 to 0x07 */
static t_symbol *s_texts[7];
/* System messages carried in 0xF7 events, by their first byte. */
static t_symbol *s_realtime[16];

// Declared early because trackreader_new hands it to qelem_new.
static void trackreader_file(t_trackreader *x);

/* Stores a name and schedules its parse; a name too long for the parse's buffer is refused, whether it comes
   from the box's argument or from "read". */
static void trackreader_setfile(t_trackreader *x, t_symbol *name)
{
    // The parse copies the name into a buffer of TRACKREADER_NAME_MAX + 1 bytes, so a name of
    // exactly TRACKREADER_NAME_MAX characters still fits.
    if ((long)strlen(name->s_name) > TRACKREADER_NAME_MAX) {
        object_error((t_object *)x, "path too long (%s)", name->s_name);
        return;
    }
    x->filename = name;
    qelem_set(x->q);
}

/* ----- life ----- */

static void *trackreader_new(t_symbol *name)
{
    t_trackreader *x = (t_trackreader *)object_alloc(trackreader_class);
    if (!x)
        return nullptr;
    // The qelem must exist before the name argument below is stored, since trackreader_setfile
    // sets it.
    x->q = qelem_new(x, (method)trackreader_file);
    x->out = outlet_new(x, nullptr);
    x->filename = symbol_empty();
    // A name given as the box's argument schedules a parse as soon as the box is made.
    if (name && name->s_name[0])
        trackreader_setfile(x, name);
    return x;
}

static void trackreader_free(t_trackreader *x) { qelem_free(x->q); }

/* ----- messages ----- */

static void trackreader_bang(t_trackreader *x) { qelem_set(x->q); }

// The number is ignored: the stored name is parsed again.
static void trackreader_int(t_trackreader *x, t_atom_long n) { qelem_set(x->q); }

// The int argument is accepted and ignored.
static void trackreader_read(t_trackreader *x, t_symbol *name, t_atom_long ignored) { trackreader_setfile(x, name); }

static void trackreader_assist(t_trackreader *x, void *b, long m, long a, char *s)
{
    strcpy(s, m == 1 ? "Bang or Int to output, Read to load file" : "List of myEvents");
}

/* ----- parsing ----- */

struct Message {
    std::vector<t_atom> atoms;
    void add(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        atoms.push_back(a);
    }
    void add_float(double v)
    {
        t_atom a;
        atom_setfloat(&a, v);
        atoms.push_back(a);
    }
    void add_text(const unsigned char *p, long n)
    {
        t_atom a;
        // The string is built from an explicit length, so the text needs no terminating zero. An
        // embedded zero still ends the symbol at c_str.
        atom_setsym(&a, gensym(std::string((const char *)p, (size_t)n).c_str()));
        atoms.push_back(a);
    }
    void add_bytes(const unsigned char *p, long n)
    {
        for (long i = 0; i < n; i++)
            add(p[i]);
    }
};

static void send(t_trackreader *x, t_symbol *sel, Message &m)
{
    outlet_anything(x->out, sel, (long)m.atoms.size(), m.atoms.data());
}

/* A system message in an 0xF7 event; one too short for its kind goes out as unknown. */
static t_symbol *realtime(const t_midifile_event &e, Message &m)
{
    // The first data byte selects the kind; an empty event gets kind 0 and goes out as unknown.
    const unsigned char *d = e.data;
    unsigned char kind = e.length > 0 ? d[0] : 0;
    if (kind == 0xF1 && e.length >= 2) {
        // The int8_t cast makes bytes above 127 negative.
        m.add((int8_t)d[1]);
        return s_mtc;
    }
    if (kind == 0xF2 && e.length >= 3) {
        m.add((int8_t)d[1]);
        m.add((int8_t)d[2]);
        return s_songposition;
    }
    if (kind == 0xF3 && e.length >= 2) {
        m.add((int8_t)d[1]);
        return s_songselect;
    }
    // The low four bits index the table: 0xF8 gives entry 8, "clock". These messages carry only
    // their time. Kinds with no entry fall through to unknown.
    if (kind >= 0xF0 && s_realtime[kind & 15])
        return s_realtime[kind & 15];
    // Unknown system messages go out as 0xF7 followed by every data byte.
    m.add(0xF7);
    m.add_bytes(d, e.length);
    return s_unknown;
}

/* A meta event; one shorter than its kind needs goes out as unknown. */
static t_symbol *meta(const t_midifile_event &e, Message &m)
{
    const unsigned char *d = e.data;
    long n = e.length;
    switch (e.type) {
    // Only the second byte of the sequence number is sent.
    case 0x00:
        if (n < 2)
            break;
        m.add(d[1]);
        return s_number;
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        m.add_text(d, n);
        return s_texts[e.type - 1];
    case 0x21:
        if (n < 1)
            break;
        m.add(d[0]);
        return s_port;
    case 0x2F:
        return s_end;
    case 0x51: {
        if (n < 3)
            break;
        // Three big-endian bytes give microseconds per quarter note. The message carries quarter
        // notes per minute: 500000 gives 120.0.
        long us = (d[0] << 16) | (d[1] << 8) | d[2];
        // A zero tempo goes out as unknown instead of dividing by zero.
        if (!us)
            break;
        m.add_float(60000000.0 / us);
        return s_tempo;
    }
    case 0x54:
        if (n < 5)
            break;
        m.add_bytes(d, 5);
        return s_offset;
    case 0x58:
        if (n < 4)
            break;
        m.add(d[0]);
        m.add(kvo_midifile_power(2, d[1]));
        m.add(d[2]);
        m.add(d[3]);
        return s_time;
    case 0x59:
        if (n < 2)
            break;
        // A signed key: 0xFD becomes -3. The second byte follows unchanged.
        m.add((int8_t)d[0]);
        m.add(d[1]);
        return s_key;
    case 0x7F:
        m.add_text(d, n);
        return s_proprietary;
    }
    // Unknown meta events carry their type first, then all their data bytes.
    m.add(e.type);
    m.add_bytes(d, n);
    return s_unknown;
}

static void trackreader_event(t_trackreader *x, const t_midifile_event &e, t_atom_long ms)
{
    Message m;
    // Every event message starts with its time in milliseconds.
    m.add(ms);
    t_symbol *sel;
    if (e.status == 0xF0) {
        m.add(0xF0);
        m.add_bytes(e.data, e.length);
        sel = s_sysex;
    } else if (e.status == 0xF7) {
        sel = realtime(e, m);
    } else if (e.status == 0xFF) {
        sel = meta(e, m);
    } else {
        // Channel events carry their status byte followed by their data bytes.
        m.add(e.status);
        m.add_bytes(e.data, e.length);
        sel = s_myEvent;
    }
    send(x, sel, m);
}

static void mytrackreader(t_trackreader *x, const char *name, short path)
{
    const char *shown = x->filename->s_name;
    t_midifile_header h;
    char *data = nullptr;
    if (kvo_midifile_load_reported(x, name, path, shown, &h, &data) != MIDIFILE_LOADED)
        return;
    const unsigned char *bytes = (const unsigned char *)data;
    long size = sysmem_ptrsize(data);
    float ms_per_tick = kvo_midifile_ms_per_tick(kvo_midifile_header_division(&h));
    // The whole file is checked before the header is sent, so a damaged file sends nothing. A
    // non-positive rate is reported as division zero.
    int bad = ms_per_tick > 0 ? kvo_midifile_check(bytes, size, 1) : MIDIFILE_DIVISION_ZERO;
    if (bad) {
        kvo_midifile_error(x, shown, bad);
        sysmem_freeptr(data);
        return;
    }
    Message header;
    header.add(kvo_midifile_header_format(&h));
    header.add(kvo_midifile_header_numtracks(&h));
    send(x, s_header, header);

    t_midifile_chunks chunks;
    t_midifile_chunk c;
    kvo_midifile_chunks_begin(&chunks, bytes, size);
    // The running status left by one track is handed to the next track's reader.
    unsigned char status = 0;
    while (kvo_midifile_next_chunk(&chunks, &c) > 0) {
        // Chunks that are not tracks are skipped.
        if (!c.is_track)
            continue;
        t_midifile_track t;
        t_midifile_event e;
        kvo_midifile_track_begin(&t, &c, status);
        // Time restarts at 0 in each track.
        float now = 0;
        while (kvo_midifile_next_event(&t, &e) > 0) {
            // The running sum is rounded, not each delta. At 0.6 ms per tick, three one-tick
            // events come out at 1, 1 and 2 ms (0.6, 1.2, 1.8), not at 1, 2 and 3.
            now = now + ms_per_tick * (float)e.delta;
            trackreader_event(x, e, (t_atom_long)lroundf(now));
        }
        status = t.status;
    }
    sysmem_freeptr(data);
}

static void trackreader_file(t_trackreader *x)
{
    char name[TRACKREADER_NAME_MAX + 1];
    strcpy(name, x->filename->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0)) {
        object_error((t_object *)x, "can't find %s", x->filename->s_name);
        return;
    }
    mytrackreader(x, name, path);
}

KVO_EXPORT int main(void)
{
    // A_DEFSYM passes the optional file name to trackreader_new.
    t_class *c = class_new("kvo.trackreader", (method)trackreader_new, (method)trackreader_free,
                           sizeof(t_trackreader), 0L, A_DEFSYM, 0);
    class_addmethod(c, (method)trackreader_bang, "bang", 0);
    class_addmethod(c, (method)trackreader_int, "int", A_LONG, 0);
    class_addmethod(c, (method)trackreader_read, "read", A_SYM, A_DEFLONG, 0);
    class_addmethod(c, (method)trackreader_assist, "assist", A_CANT, 0);
    finder_addclass("Interaction", "kvo.trackreader");
    class_register(gensym("box"), c);
    trackreader_class = c;

    s_header = gensym("header");
    s_myEvent = gensym("myEvent");
    s_sysex = gensym("sysex");
    s_number = gensym("number");
    const char *texts[] = {"text", "copyright", "name", "instrument", "lyric", "marker", "cue"};
    for (int i = 0; i < 7; i++)
        s_texts[i] = gensym(texts[i]);
    s_port = gensym("port");
    s_tempo = gensym("tempo");
    s_offset = gensym("offset");
    s_time = gensym("time");
    s_key = gensym("key");
    s_end = gensym("end");
    s_proprietary = gensym("proprietary");
    s_mtc = gensym("mtc");
    s_songposition = gensym("song-position-pointer");
    s_songselect = gensym("song-select");
    // Only these six low nibbles have names; other system messages in 0xF7 events go out as
    // unknown.
    s_realtime[0x6] = gensym("tune");
    s_realtime[0x8] = gensym("clock");
    s_realtime[0xA] = gensym("start");
    s_realtime[0xB] = gensym("continue");
    s_realtime[0xC] = gensym("stop");
    s_realtime[0xE] = gensym("active");
    s_unknown = gensym("Un_known");
    return 0;
}
