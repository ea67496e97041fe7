/* kvo.trackdoc: a Standard MIDI File for scripts. It holds the file's track chunks in memory (the track data
   block) with the division and the track count apart, and hands MIDI data to the script, and takes it from
   the script, as hexBinary text. */
#include <cstring>

#include "kvo.hexBinary.h"
#include "kvo.midifile.h"

// The track data block holds the track chunk bytes alone, with no file header. "mididata" with a
// non-zero argument and "write" build a header each time, from the block and a division.
typedef struct _trackdoc {
    t_object ob;
    // "read" sets this to the requested division or to the file's own. An int given to "write" is
    // used for that one file and leaves this field unchanged.
    int16_t resolution; /* division of the data */
    // Set from the file header on every "read" that gets past loading, even when the file is no
    // MIDI file and no block is kept. "append" adds the count found in the appended bytes; nothing
    // else recounts it.
    int16_t numtracks;
    char *data;         /* the track data block, or none */
    t_symbol *filename; /* the last name given to "read" */
} t_trackdoc;

static t_class *trackdoc_class;

/* Names must fit a buffer of this many bytes with their terminating zero. */
static const long TRACKDOC_NAME_BUFFER = MAX_PATH_CHARS;

/* ----- life ----- */

static void *kvo_trackdoc_new(void)
{
    t_trackdoc *x = (t_trackdoc *)object_alloc(trackdoc_class);
    if (!x)
        return nullptr;
    x->resolution = 0;
    x->numtracks = 0;
    x->data = nullptr;
    // Until a name is given, a "read" with no name stops at the empty-name test and returns -2.
    x->filename = symbol_empty();
    return x;
}

static void kvo_trackdoc_free(t_trackdoc *x) { sysmem_freeptr(x->data); }

/* ----- helpers ----- */

static long datasize(t_trackdoc *x) { return x->data ? sysmem_ptrsize(x->data) : 0; }

// Returns the bytes as one hexBinary symbol inside a new one-atom atomarray, with 0 for success;
// the caller of an A_GIMMEBACK message gets the atomarray.
static t_max_err answer_hex(t_atom *rv, const char *bytes, long size)
{
    t_atom a;
    atom_setsym(&a, kvo_hexBinary_symbol((const unsigned char *)bytes, size));
    atom_setobj(rv, atomarray_new(1, &a));
    return 0;
}

static t_max_err answer_long(t_atom *rv, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    atom_setobj(rv, atomarray_new(1, &a));
    return 0;
}

// The length must be strictly below the buffer size so the terminating zero still fits in the
// MAX_PATH_CHARS arrays that "read" and "write" strcpy into. A name exactly TRACKDOC_NAME_BUFFER
// characters long is refused.
static bool name_fits(t_trackdoc *x, t_symbol *name)
{
    if ((long)strlen(name->s_name) < TRACKDOC_NAME_BUFFER)
        return true;
    object_error((t_object *)x, "file name too long (%s)", name->s_name);
    return false;
}

// The pointer is reset so that datasize, "mididata" and "track" see no block.
static void dropdata(t_trackdoc *x)
{
    sysmem_freeptr(x->data);
    x->data = nullptr;
}

/* ----- messages ----- */

static t_max_err kvo_trackdoc_read(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // Index of the optional division argument: 0 when no name comes first, 1 after a name.
    long i = 0;
    t_symbol *name = x->filename;
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        name = atom_getsym(av);
        i = 1;
        if (!name_fits(x, name))
            return -2;
        // The name is stored before the file is looked for, so a name that can't be found is still
        // used by the next nameless "read".
        x->filename = name;
    }
    // Only an int right after the optional name requests a division. For example, "read a.mid 96"
    // and "read 96" both ask for 96; the second uses the stored name.
    bool requested = ac > i && atom_gettype(av + i) == A_LONG;
    int16_t wanted = requested ? (int16_t)atom_getlong(av + i) : 0;
    if (!name->s_name[0])
        return -2;

    char found[MAX_PATH_CHARS];
    strcpy(found, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    // locatefile_extended may rewrite found with the located file's name, and it fills in path for
    // the load.
    if (locatefile_extended(found, &path, &type, nullptr, 0)) {
        object_error((t_object *)x, "can't find %s", name->s_name);
        return -2;
    }
    t_midifile_header h;
    char *data = nullptr;
    int loaded = kvo_midifile_load_reported(x, found, path, name->s_name, &h, &data);
    // A file that won't open leaves the current block as it was.
    if (loaded == MIDIFILE_OPEN_FAILED)
        return -2;
    // From here on, the old block is gone even when the read fails or the file is no MIDI file.
    // Those cases leave resolution at its previous value.
    dropdata(x);
    if (loaded == MIDIFILE_READ_FAILED)
        return -2;
    if (loaded == MIDIFILE_NOT_MIDI) {
        x->numtracks = kvo_midifile_header_numtracks(&h);
        return -1;
    }
    x->numtracks = kvo_midifile_header_numtracks(&h);
    int16_t division = kvo_midifile_header_division(&h);
    // A requested division wins over the file's own, even a requested 0.
    x->resolution = requested ? wanted : division;
    long size = sysmem_ptrsize(data);
    int bad = MIDIFILE_OK;
    // At the file's own division the block is only checked. If the check fails the block is not
    // adopted, and it is freed below because x->data is still null.
    if (x->resolution == division) {
        bad = kvo_midifile_check((unsigned char *)data, size, 0);
        if (!bad)
            x->data = data;
    } else if (x->resolution == 0) {
        object_error((t_object *)x, "can't convert %s to division 0", name->s_name);
        sysmem_freeptr(data);
        return -2;
    } else {
        // Any conversion failure comes back through bad.
        x->data = kvo_trackrecast_resolution((unsigned char *)data, size, division, x->resolution, &bad);
    }
    // The loaded block is freed whenever it was not adopted: after a conversion, and after a
    // failed check.
    if (x->data != data)
        sysmem_freeptr(data);
    if (bad) {
        kvo_midifile_error(x, name->s_name, bad);
        return -1;
    }
    return answer_hex(rv, x->data, datasize(x));
}

static t_max_err kvo_trackdoc_mididata(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!x->data)
        return -2;
    long size = datasize(x);
    // Without a non-zero int argument, only the track chunks are returned. "mididata 1" returns a
    // whole file: header first, then the block.
    if (!(ac > 0 && atom_gettype(av) == A_LONG && atom_getlong(av) != 0))
        return answer_hex(rv, x->data, size);
    char *file = sysmem_newptr(MIDIFILE_HEADER_SIZE + size);
    if (!file)
        return -2;
    // The header is written straight into the first MIDIFILE_HEADER_SIZE bytes of the new buffer,
    // using the stored resolution.
    kvo_midifile_create_header((unsigned char *)x->data, size, (t_midifile_header *)file, x->resolution);
    memcpy(file + MIDIFILE_HEADER_SIZE, x->data, (size_t)size);
    t_max_err r = answer_hex(rv, file, MIDIFILE_HEADER_SIZE + size);
    sysmem_freeptr(file);
    return r;
}

static t_max_err kvo_trackdoc_append(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!(ac > 0 && atom_gettype(av) == A_SYM))
        return -2;
    const char *text = atom_getsym(av)->s_name;
    // Two hex digits make one byte, so an odd last digit is not copied. For example, 7 characters
    // give n = 3.
    long n = (long)strlen(text) / 2;
    unsigned char *bytes = kvo_hexBinary_decode(text, (long)strlen(text));
    if (!bytes)
        return -2;
    long size = datasize(x);
    // If the resize fails, the old block stays untouched and the decoded bytes are freed.
    char *grown = sysmem_resizeptr(x->data, size + n);
    if (!grown) {
        sysmem_freeptr(bytes);
        return -2;
    }
    memcpy(grown + size, bytes, (size_t)n);
    x->data = grown;
    // The sum is narrowed to int16_t.
    x->numtracks = (int16_t)(x->numtracks + kvo_midifile_get_numtracks(bytes, n));
    sysmem_freeptr(bytes);
    return answer_hex(rv, x->data, size + n);
}

static t_max_err kvo_trackdoc_track(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!(ac > 0 && atom_gettype(av) == A_LONG))
        return -2;
    t_atom_long n = atom_getlong(av);
    t_midifile_chunks it;
    t_midifile_chunk c = {};
    kvo_midifile_chunks_begin(&it, (unsigned char *)x->data, datasize(x));
    // Counts chunks from 1, whatever their type; a number below 1 counts as 1, so "track 0"
    // returns the first chunk. If the block holds fewer than n chunks, the result is -2.
    for (t_atom_long k = 1; k <= (n < 1 ? 1 : n); k++)
        if (kvo_midifile_next_chunk(&it, &c) <= 0)
            return -2;
    // The answer includes the chunk's own header as well as its data.
    return answer_hex(rv, (const char *)c.start, MIDIFILE_CHUNK_HEADER_SIZE + c.length);
}

static t_max_err kvo_trackdoc_numtracks(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    return answer_long(rv, x->numtracks);
}

static t_max_err kvo_trackdoc_resolution(t_trackdoc *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    return answer_long(rv, x->resolution);
}

static void kvo_trackdoc_write(t_trackdoc *x, t_symbol *s, long ac, t_atom *av)
{
    if (!(ac > 0 && atom_gettype(av) == A_SYM))
        return;
    t_symbol *name = atom_getsym(av);
    t_symbol *creator = gensym("TVOD");
    long resolution = x->resolution;
    bool have_creator = false;
    // The first symbol after the name becomes the creator and later symbols are ignored; every int
    // replaces the division, so the last one wins. For example, "write a.mid 96 abcd 480" writes
    // at division 480 with creator abcd.
    for (long i = 1; i < ac; i++) {
        if (atom_gettype(av + i) == A_SYM && !have_creator) {
            creator = atom_getsym(av + i);
            have_creator = true;
        } else if (atom_gettype(av + i) == A_LONG) {
            resolution = (long)atom_getlong(av + i);
        }
    }
    if (!name_fits(x, name))
        return;
    if (!x->data) {
        object_error((t_object *)x, "no MIDI data to write to %s", name->s_name);
        return;
    }
    long size = datasize(x);
    t_midifile_header h;
    kvo_midifile_create_header((unsigned char *)x->data, size, &h, resolution);

    char found[MAX_PATH_CHARS];
    strcpy(found, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    t_filehandle f = nullptr;
    short err;
    // An existing file is opened and written over. A name that isn't found is created in the
    // default path instead.
    if (locatefile_extended(found, &path, &type, nullptr, 0)) {
        strcpy(found, name->s_name);
        path = path_getdefault();
        if (path_createsysfile(found, path, MIDIFILE_TYPE, &f)) {
            object_error((t_object *)x, "can't find %s", name->s_name);
            return;
        }
    } else if ((err = path_opensysfile(found, path, &f, WRITE_PERM))) {
        object_error((t_object *)x, "error %ld opening %s", (long)err, name->s_name);
        return;
    }
    t_max_err werr = kvo_midifile_write(f, &h, x->data, size);
    // The file is closed before the write's result is checked, so a failed write does not leave it
    // open.
    sysfile_close(f);
    if (werr) {
        object_error((t_object *)x, "error %ld writing %s", (long)werr, name->s_name);
        return;
    }
    // The creator and type are set only after a successful write.
    kvo_set_file_creator_and_type(found, path, creator, MIDIFILE_TYPE);
}

KVO_EXPORT int main(void)
{
    // Every message but "write" is A_GIMMEBACK, so it hands its answer back to the caller. The
    // class lives in the "nobox" namespace.
    t_class *c = class_new("kvo.trackdoc", (method)kvo_trackdoc_new, (method)kvo_trackdoc_free, sizeof(t_trackdoc),
                           0L, 0);
    class_addmethod(c, (method)kvo_trackdoc_read, "read", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_mididata, "mididata", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_append, "append", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_track, "track", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_numtracks, "numtracks", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_resolution, "resolution", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_trackdoc_write, "write", A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_POLYGLOT);
    class_register(gensym("nobox"), c);
    trackdoc_class = c;
    return 0;
}
