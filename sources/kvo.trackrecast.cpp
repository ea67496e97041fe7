/* kvo.trackrecast: prepares a Standard MIDI File for playback in a patch. It rewrites the file at a fixed
   division and can turn every note below a threshold key into a click on the percussion channel, writes the
   result as "(conv) " and the source's name, beside the source or where a save dialog says, and sends "read"
   with the new file's full path for a player to load. A file that needs nothing done is passed on by name. */
#include <cstdint>
#include <cstring>

#include "kvo.midifile.h"

typedef struct _trackrecast {
    t_object ob;
    long sameplace;       /* non-zero: write beside the source without asking */
    int16_t resolution;   /* target division */
    int16_t threshold;    /* lowest key left unchanged; 0: no rewriting */
    t_outlet *read_outlet;
    t_outlet *cancel_outlet;
    t_qelem *q;           /* its task converts the current file */
    t_symbol *filename;
} t_trackrecast;

static t_class *trackrecast_class;

/* Names of up to this many characters are taken. */
static const long TRACKRECAST_NAME_MAX = MAX_PATH_CHARS;
static const char TRACKRECAST_PREFIX[] = "(conv) ";

static void trackrecast_file(t_trackrecast *x);

/* ----- life ----- */

static void *trackrecast_new(t_symbol *s, long ac, t_atom *av)
{
    t_trackrecast *x = (t_trackrecast *)object_alloc(trackrecast_class);
    if (!x)
        return nullptr;
    x->resolution = 480;
    x->threshold = 0;
    if (ac > 0 && atom_gettype(av) == A_LONG)
        x->resolution = (int16_t)atom_getlong(av);
    if (ac > 1 && atom_gettype(av + 1) == A_LONG) {
        // The magnitude is taken unsigned, so the most negative long has one too (2^63, whose 16 bits are 0).
        t_atom_long t = atom_getlong(av + 1);
        uint64_t magnitude = t < 0 ? 0 - (uint64_t)t : (uint64_t)t;
        x->threshold = (int16_t)(uint16_t)magnitude;
    }
    x->sameplace = 0;
    x->filename = symbol_empty();
    x->q = qelem_new(x, (method)trackrecast_file);
    x->cancel_outlet = bangout(x);
    x->read_outlet = outlet_new(x, nullptr);
    return x;
}

static void trackrecast_free(t_trackrecast *x) { qelem_free(x->q); }

/* ----- messages ----- */

static void trackrecast_bang(t_trackrecast *x) { qelem_set(x->q); }

static void trackrecast_int(t_trackrecast *x, t_atom_long n) { qelem_set(x->q); }

static void trackrecast_read(t_trackrecast *x, t_symbol *name, t_atom_long sameplace)
{
    if ((long)strlen(name->s_name) > TRACKRECAST_NAME_MAX) {
        object_error((t_object *)x, "full pathname too long! (%s)", name->s_name);
        return;
    }
    x->filename = name;
    x->sameplace = (long)sameplace;
    qelem_set(x->q);
}

static void trackrecast_assist(t_trackrecast *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "Bang or Int to output, Read to load file");
    else
        strcpy(s, a == 0 ? "read message with full path to converted midifile" : "bang if cancelled");
}

/* ----- converting ----- */

static void sendread(t_trackrecast *x, const char *name)
{
    t_atom a;
    atom_setsym(&a, gensym(name));
    outlet_anything(x->read_outlet, gensym("read"), 1, &a);
}

/* Opens the new file for writing, or makes it with the MIDI type when it is not there yet. */
static short open_for_writing(const char *name, short path, t_filehandle *f)
{
    short err = path_opensysfile(name, path, f, WRITE_PERM);
    if (err == PATH_ERR_NOT_FOUND)
        err = path_createsysfile(name, path, MIDIFILE_TYPE, f);
    return err;
}

static void mytrackrecast(t_trackrecast *x, const char *found, short path)
{
    const char *shown = x->filename->s_name;
    t_midifile_header h;
    char *data = nullptr;
    if (kvo_midifile_load_reported(x, found, path, shown, &h, &data) != MIDIFILE_LOADED)
        return;
    int16_t division = kvo_midifile_header_division(&h);
    if (division == x->resolution && x->threshold == 0) {
        sysmem_freeptr(data);
        sendread(x, shown);
        return;
    }
    if (x->resolution == 0) {
        sysmem_freeptr(data);
        object_error((t_object *)x, "can't convert %s to division 0", shown);
        return;
    }
    int bad = MIDIFILE_OK;
    char *converted =
        kvo_midifile_convert((unsigned char *)data, sysmem_ptrsize(data), division, x->resolution, x->threshold, &bad);
    sysmem_freeptr(data);
    if (!converted) {
        kvo_midifile_error(x, shown, bad);
        return;
    }

    char newname[MAX_PATH_CHARS];
    if (strlen(TRACKRECAST_PREFIX) + strlen(found) >= MAX_FILENAME_CHARS) {
        object_error((t_object *)x, "name too long for the converted file of %s", shown);
        sysmem_freeptr(converted);
        return;
    }
    strcpy(newname, TRACKRECAST_PREFIX);
    strcat(newname, found);
    short newpath = path;
    if (!x->sameplace) {
        t_fourcc type = MIDIFILE_TYPE, chosen = 0;
        saveas_promptset("Save converted midifile as:");
        if (saveasdialog_extended(newname, &newpath, &chosen, &type, 1)) {
            sysmem_freeptr(converted);
            outlet_bang(x->cancel_outlet);
            return;
        }
        if (newpath == path && strcmp(newname, found) == 0) {
            object_error((t_object *)x, "won't write the converted file over its source %s", shown);
            sysmem_freeptr(converted);
            return;
        }
    }
    kvo_midifile_put16((unsigned char *)&h.division, (uint16_t)x->resolution);
    t_filehandle f = nullptr;
    short oerr = open_for_writing(newname, newpath, &f);
    if (oerr) {
        object_error((t_object *)x, "error %ld opening %s", (long)oerr, newname);
        sysmem_freeptr(converted);
        return;
    }
    t_max_err werr = kvo_midifile_write(f, &h, converted, sysmem_ptrsize(converted));
    sysfile_close(f);
    sysmem_freeptr(converted);
    if (werr) {
        object_error((t_object *)x, "error %ld writing %s", (long)werr, newname);
        return;
    }
    char full[MAX_PATH_CHARS];
    if (path_topathname(newpath, newname, full))
        return;
    sendread(x, full);
}

static void trackrecast_file(t_trackrecast *x)
{
    char name[TRACKRECAST_NAME_MAX + 1];
    strcpy(name, x->filename->s_name);
    short path = 0, realpath = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0)) {
        object_error((t_object *)x, "can't find %s", x->filename->s_name);
        return;
    }
    if (path_resolvefile(name, path, &realpath)) {
        object_error((t_object *)x, "can't resolve %s", x->filename->s_name);
        return;
    }
    mytrackrecast(x, name, realpath);
}

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.trackrecast", (method)trackrecast_new, (method)trackrecast_free,
                           sizeof(t_trackrecast), 0L, A_GIMME, 0);
    class_addmethod(c, (method)trackrecast_bang, "bang", 0);
    class_addmethod(c, (method)trackrecast_int, "int", A_LONG, 0);
    class_addmethod(c, (method)trackrecast_read, "read", A_SYM, A_DEFLONG, 0);
    class_addmethod(c, (method)trackrecast_assist, "assist", A_CANT, 0);
    finder_addclass("Interaction", "kvo.trackrecast");
    class_register(gensym("box"), c);
    trackrecast_class = c;
    return 0;
}
