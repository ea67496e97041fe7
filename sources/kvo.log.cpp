/* kvo.log: a log file on disk, plain text whose lines end in a carriage return. A patch appends lines,
   replaces the file by one line, empties it, or points the object at another file, and can show the file's end
   in a window of its own, whose box of the class logfile_ui draws the text. The file is found on the search
   path, or else kept in the temporary folder "kvo.forkdump"; it can be deleted when the object goes.

   Every file change waits in one list, in the order the messages came, and one queue element works the whole
   list off on the main thread: lines sent faster than the main thread runs are all written, and "clear",
   "write", "append" and "read" keep their order. The list, the shown text and the settings are shared with
   the scheduler thread, so they are only touched inside the global critical region. */
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kvo.jattributes.h"
#include "kvo.pathname.h"
#include "kvo.textwindow.h"

/* Longest file name; the name buffer holds one more byte for the terminating zero. */
static const size_t LOG_NAME_MAX = 2048;
/* A longer file is shown from its last this many bytes. */
static const t_ptr_size LOG_SHOWN_MAX = 32767;
static const char LOG_CR = 13;
static const t_fourcc LOG_TEXT_TYPE = FOUR_CHAR_CODE('TEXT');
static const char *LOG_TEMP_FOLDER = "kvo.forkdump";

enum { LOG_WRITE, LOG_APPEND, LOG_CLEAR, LOG_READ };

/* Where locating put the file: found on the search path, a place in the temporary folder (the file may not
   exist yet), or nowhere. */
enum { LOG_FOUND, LOG_TEMPORARY, LOG_NOWHERE };

typedef struct _log_change {
    int kind;
    t_symbol *line; /* the line of "write" and "append" (symbols live for good, so none is copied); else 0 */
} t_log_change;

typedef struct _log {
    t_object ob;
    t_textwindow w;       /* the window and the text's look */
    t_qelem *change_qelem; /* runs logfile_dochanges */
    t_qelem *window_qelem; /* runs logfile_dblclick */
    t_qelem *locate_qelem; /* runs logfile_locate */
    short path;           /* folder of the log file; the desktop folder until it is located */
    t_symbol *filename;
    char *namebuf;        /* LOG_NAME_MAX + 1 bytes: the file name as last located, used by every file call */
    char *text;           /* what the window shows: the file's end, or 0 */
    std::vector<t_log_change> *pending; /* file changes not yet made, oldest first */
    char fronted;         /* the change queue element was put at the front for a waiting "append" */
    char warn_delete;     /* "warn if delete fails" */
    char warn_bynumber;   /* "warn if font addressed by number" */
    char delete_on_free;  /* "delete logfile when quitting" */
} t_log;

/* The record begins as every text window owner's does. */
static_assert(offsetof(t_log, w) == offsetof(t_textwindow_owner, w), "text window owner head");

static t_class *logfile_class;
static t_class *logfile_ui_class;
static t_symbol *logfile_background, *logfile_foreground;

static void logfile_dochanges(t_log *x);
static void logfile_dblclick(t_log *x);
static int logfile_locate(t_log *x);

/* ----- colours and fonts: the shared handlers of kvo.textwindow, shown as the log does ----- */

/* A change of colour, font or alignment draws again the layer it touches. */
static void logfile_changed(t_textwindow_owner *o, t_textwindow_change what, long attribute)
{
    textwindow_relayer(&o->w, what == TEXTWINDOW_BACKGROUND ? logfile_background : logfile_foreground);
}

/* A font given by number is warned about once, while the switch asks for it. */
static void logfile_font_by_number(t_textwindow_owner *o)
{
    t_log *x = (t_log *)o;
    if (!x->warn_bynumber)
        return;
    object_warn(&x->ob, "Addressing fonts by num is deprecated in Max 5. Please start using names instead");
    x->warn_bynumber = 0;
}

static void logfile_ui_paint(t_textwindow_owner *o, t_textwindow_box *b, t_object *view, t_rect *r);

/* The log divides colours by 256, as it always has; its window refuses editing; it has no outlet; it draws in
   two layers and measures its text while it draws the foreground (see t_textwindow_style). */
static const t_textwindow_style logfile_style = {
    "log", 256., "logfile_ui", 1, nullptr, {"background_layer", "foreground_layer"}, "foreground_layer",
    logfile_changed, logfile_font_by_number, logfile_ui_paint};

/* ----- life ----- */

static void *logfile_new(t_symbol *s, long argc, t_atom *argv)
{
    t_log *x = (t_log *)object_alloc(logfile_class);
    if (!x)
        return nullptr;
    textwindow_owner_init((t_textwindow_owner *)x, &logfile_style);
    x->change_qelem = qelem_new(x, (method)logfile_dochanges);
    x->window_qelem = qelem_new(x, (method)logfile_dblclick);
    x->locate_qelem = qelem_new(x, (method)logfile_locate);
    x->namebuf = sysmem_newptrclear((long)LOG_NAME_MAX + 1);
    x->path = path_desktopfolder();
    x->filename = x->w.title = textwindow_arg_sym(&argc, &argv, gensym("log"));
    short left = (short)textwindow_arg_long(&argc, &argv, 2);
    short top = (short)textwindow_arg_long(&argc, &argv, 40);
    short width = (short)textwindow_arg_long(&argc, &argv, 320);
    short height = (short)textwindow_arg_long(&argc, &argv, 240);
    if (textwindow_arg_long(&argc, &argv, 0))
        x->delete_on_free = 1;
    x->w.fontname = textwindow_arg_font(&argc, &argv, gensym("Arial"));
    x->w.fontsize = textwindow_arg_size(&x->ob, &argc, &argv);
    /* The face counts from the next font change on; the first font is plain. */
    x->w.face = textwindow_arg_long(&argc, &argv, 0);
    x->text = nullptr;
    x->pending = new std::vector<t_log_change>;
    x->fronted = 0;
    textwindow_owner_look((t_textwindow_owner *)x);
    x->w.rect = t_rect{(double)left, (double)top, (double)width, (double)height};
    x->warn_bynumber = 0;
    x->warn_delete = 0;
    qelem_set(x->locate_qelem);
    return x;
}

static void logfile_free(t_log *x)
{
    qelem_free(x->change_qelem);
    qelem_free(x->window_qelem);
    qelem_free(x->locate_qelem);
    /* The window goes first, so that the changes below show nothing. */
    textwindow_owner_free((t_textwindow_owner *)x);
    /* Lines still waiting go into the file before the object lets go of it. */
    logfile_dochanges(x);
    const char *name = x->filename ? x->filename->s_name : "";
    if (x->delete_on_free && *name && strlen(name) <= LOG_NAME_MAX) {
        strcpy(x->namebuf, name);
        short path = 0;
        if (locatefiletype(x->namebuf, &path, 0, 0) == 0) {
            short err = path_deletefile(x->namebuf, path);
            if (err && x->warn_delete)
                object_error(&x->ob, "error %ld while trying to delete %s", (long)err, name);
        }
    }
    sysmem_freeptr(x->text);
    sysmem_freeptr(x->namebuf);
    delete x->pending;
}

/* ----- the file ----- */

/* The file name to work with, refused with a post when it is too long for the name buffer. */
static t_symbol *logfile_name(t_log *x)
{
    t_symbol *name;
    {
        kvo_critical region;
        name = x->filename;
    }
    if (strlen(name->s_name) > LOG_NAME_MAX) {
        object_error(&x->ob, "path too long! (%s)", name->s_name);
        return nullptr;
    }
    return name;
}

static int logfile_locate(t_log *x)
{
    t_symbol *name = logfile_name(x);
    if (!name)
        return LOG_NOWHERE;
    strcpy(x->namebuf, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(x->namebuf, &path, &type, nullptr, 0) == 0) {
        x->path = path;
        return LOG_FOUND;
    }
    short temp = 0;
    char full[MAX_PATH_CHARS];
    if (kvo_path_tempfile(LOG_TEMP_FOLDER, x->namebuf, &temp) || path_topotentialname(temp, x->namebuf, full, 0))
        return LOG_NOWHERE;
    x->path = temp;
    return LOG_TEMPORARY;
}

/* Opens the log for writing, locating it again when it is not where it was. A file that exists nowhere yet is
   made in the temporary folder for "write" and "append"; "clear" only empties a file that exists. */
static bool logfile_openchange(t_log *x, bool clear, t_filehandle *fh, const char *name)
{
    if (path_opensysfile(x->namebuf, x->path, fh, WRITE_PERM) == 0)
        return true;
    int where = logfile_locate(x);
    if (where == LOG_NOWHERE) {
        object_error(&x->ob, "can't find %s", name);
        return false;
    }
    short err = path_opensysfile(x->namebuf, x->path, fh, WRITE_PERM);
    if (err == PATH_ERR_NOT_FOUND && where == LOG_TEMPORARY && !clear)
        err = path_createsysfile(x->namebuf, x->path, LOG_TEXT_TYPE, fh);
    if (err == PATH_ERR_NOT_FOUND && clear)
        object_error(&x->ob, "can't find %s", name);
    else if (err)
        object_error(&x->ob, "error %ld opening %s", (long)err, name);
    return err == 0;
}

/* Lines of "write" and "append", each ended by a carriage return, written from the start of the file or at
   its end, with the end of the file right after them. Answers true once written. */
static bool logfile_putlines(t_log *x, const std::string &bytes, bool append)
{
    t_symbol *name = logfile_name(x);
    t_filehandle fh = nullptr;
    if (!name || !logfile_openchange(x, false, &fh, name->s_name))
        return false;
    t_ptr_size count = bytes.size(), end = 0;
    t_max_err err = sysfile_setpos(fh, append ? SYSFILE_FROMLEOF : SYSFILE_FROMSTART, 0);
    if (!err)
        err = sysfile_write(fh, &count, bytes.data());
    if (!err)
        err = sysfile_getpos(fh, &end);
    if (!err)
        err = sysfile_seteof(fh, end);
    sysfile_close(fh);
    if (err)
        object_error(&x->ob, "error %ld writing %s", (long)err, name->s_name);
    return err == 0;
}

static bool logfile_doclear(t_log *x)
{
    t_symbol *name = logfile_name(x);
    t_filehandle fh = nullptr;
    if (!name || !logfile_openchange(x, true, &fh, name->s_name))
        return false;
    t_max_err err = sysfile_seteof(fh, 0);
    sysfile_close(fh);
    if (err) {
        object_error(&x->ob, "error %ld writing %s", (long)err, name->s_name);
        return false;
    }
    return true;
}

/* Shows a new text (0: none) in the window. */
static void logfile_show(t_log *x, char *text)
{
    kvo_critical region;
    sysmem_freeptr(x->text);
    x->text = text;
    textwindow_relayer(&x->w, logfile_foreground);
}

/* Reads the file's end into the window. */
static void logfile_doread(t_log *x)
{
    t_symbol *name = logfile_name(x);
    if (!name)
        return;
    if (strcmp(name->s_name, x->namebuf))
        logfile_locate(x);
    t_filehandle fh = nullptr;
    if (path_opensysfile(x->namebuf, x->path, &fh, READ_PERM)) {
        if (logfile_locate(x) == LOG_NOWHERE) {
            object_error(&x->ob, "can't find %s", name->s_name);
            return;
        }
        short err = path_opensysfile(x->namebuf, x->path, &fh, READ_PERM);
        if (err == PATH_ERR_NOT_FOUND) {
            object_error(&x->ob, "can't find %s", name->s_name);
            return;
        }
        if (err) {
            object_error(&x->ob, "error %ld opening %s", (long)err, name->s_name);
            return;
        }
    }
    t_ptr_size size = 0, count;
    t_max_err err = sysfile_geteof(fh, &size);
    count = size;
    if (!err && size >= LOG_SHOWN_MAX) {
        object_post(&x->ob, "file %s is too long, displaying only the last 32k", name->s_name);
        count = LOG_SHOWN_MAX;
        err = sysfile_setpos(fh, SYSFILE_FROMSTART, (t_ptr_int)(size - LOG_SHOWN_MAX));
    }
    char *text = err ? nullptr : sysmem_newptrclear((long)count + 1);
    if (text)
        err = sysfile_read(fh, &count, text);
    sysfile_close(fh);
    if (err) {
        sysmem_freeptr(text);
        object_error(&x->ob, "error %ld reading %s", (long)err, name->s_name);
        return;
    }
    logfile_show(x, text);
}

static bool logfile_isline(const t_log_change &c) { return c.kind == LOG_WRITE || c.kind == LOG_APPEND; }

/* Works off the waiting changes in order; the window then shows what the last of them left. A run of lines
   goes into the file in one open and one write: a "write" starts the file anew, so the bytes are the run's
   lines from its last "write" on, written from the start; a run of appends only goes at the end. */
static void logfile_dochanges(t_log *x)
{
    std::vector<t_log_change> todo;
    {
        kvo_critical region;
        todo.swap(*x->pending);
        x->fronted = 0;
    }
    int shown = -1;
    for (size_t i = 0; i < todo.size(); i++) {
        const t_log_change &c = todo[i];
        switch (c.kind) {
        case LOG_WRITE:
        case LOG_APPEND: {
            size_t from = i, end = i, size = 0;
            for (; end < todo.size() && logfile_isline(todo[end]); end++)
                if (todo[end].kind == LOG_WRITE)
                    from = end;
            for (size_t k = from; k < end; k++)
                size += strlen(todo[k].line->s_name) + 1;
            std::string bytes;
            bytes.reserve(size);
            for (size_t k = from; k < end; k++) {
                bytes += todo[k].line->s_name;
                bytes += LOG_CR;
            }
            i = end - 1;
            if (logfile_putlines(x, bytes, todo[from].kind == LOG_APPEND))
                shown = LOG_READ;
            break;
        }
        case LOG_CLEAR:
            if (logfile_doclear(x))
                shown = LOG_CLEAR;
            break;
        case LOG_READ:
            logfile_doread(x);
            shown = -1;
            break;
        }
    }
    if (shown == LOG_READ)
        logfile_doread(x);
    else if (shown == LOG_CLEAR)
        logfile_show(x, nullptr);
}

/* Queues a change; `line` is the text of "write" and "append", the new file name of "read" (0: none). */
static void logfile_change(t_log *x, int kind, t_symbol *line)
{
    {
        kvo_critical region;
        /* The name is the file's from now on, for the read and every change after it. */
        if (kind == LOG_READ && line)
            x->filename = line;
        x->pending->push_back(t_log_change{kind, kind == LOG_READ ? nullptr : line});
        /* Appended lines reach the file before other waiting work: once at the front, the queue element stays
           ahead of what is queued after it until it runs. */
        if (kind == LOG_APPEND && x->fronted)
            return;
        x->fronted = kind == LOG_APPEND;
    }
    if (kind == LOG_APPEND)
        qelem_front(x->change_qelem);
    else
        qelem_set(x->change_qelem);
}

static void logfile_write(t_log *x, t_symbol *s) { logfile_change(x, LOG_WRITE, s); }

static void logfile_append(t_log *x, t_symbol *s) { logfile_change(x, LOG_APPEND, s); }

static void logfile_clear(t_log *x) { logfile_change(x, LOG_CLEAR, nullptr); }

static void logfile_read(t_log *x, t_symbol *s)
{
    if (strlen(s->s_name) > LOG_NAME_MAX) {
        object_error(&x->ob, "path too long! (%s)", s->s_name);
        return;
    }
    logfile_change(x, LOG_READ, *s->s_name ? s : nullptr);
}

/* ----- window ----- */

/* Shows the window, and the file's end in it. */
static void logfile_dblclick(t_log *x)
{
    textwindow_owner_dblclick((t_textwindow_owner *)x);
    logfile_doread(x);
}

/* Windows are made and freed on the main thread, where they are painted. */
static void logfile_doopen(t_log *x, t_symbol *s, long ac, t_atom *av) { logfile_dblclick(x); }

static void logfile_open(t_log *x) { defer(x, (method)logfile_doopen, nullptr, 0, nullptr); }

static void logfile_bang(t_log *x) { qelem_set(x->window_qelem); }

static void logfile_int(t_log *x, t_atom_long v) { qelem_set(x->window_qelem); }

/* ----- attributes ----- */

/* The three switches, by attribute name. */
static char *logfile_switch(t_log *x, void *attr)
{
    t_symbol *name = attr_getname(attr);
    if (name == gensym("warn if font addressed by number"))
        return &x->warn_bynumber;
    if (name == gensym("delete logfile when quitting"))
        return &x->delete_on_free;
    return &x->warn_delete;
}

static t_max_err logfile_getswitch(t_log *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getlong(*logfile_switch(x, attr), attr, ac, av);
}

static t_max_err logfile_setswitch(t_log *x, void *attr, long ac, t_atom *av)
{
    kvo_critical region;
    return jattributes_char(logfile_switch(x, attr), attr, ac, av);
}

/* ----- the window's box ----- */

static void *logfile_ui_new(t_symbol *s, long argc, t_atom *argv)
{
    return textwindow_box_new(logfile_ui_class, 0xC0495, argc, argv);
}

/* The background fills the box; the text is laid out in the foreground, and the box grows to its height so that
   the window scrolls over it. */
static void logfile_ui_paint(t_textwindow_owner *o, t_textwindow_box *b, t_object *view, t_rect *r)
{
    t_log *owner = (t_log *)o;
    t_object *box = &b->j_box.b_ob;
    t_jgraphics *g = jbox_start_layer(box, view, logfile_background, r->width, r->height);
    if (g) {
        jgraphics_set_source_jrgba(g, &owner->w.bgcolor);
        jgraphics_rectangle(g, 0, 0, r->width, r->height);
        jgraphics_fill(g);
        jbox_end_layer(box, view, logfile_background);
    }
    jbox_paint_layer(box, view, logfile_background, 0, 0);
    if (!owner->text)
        return;
    g = jbox_start_layer(box, view, logfile_foreground, r->width, r->height);
    if (g) {
        t_jtextlayout *layout = jtextlayout_create();
        jtextlayout_set(layout, owner->text, owner->w.font, 0, 0, r->width, r->height, owner->w.justification, 0);
        jtextlayout_settextcolor(layout, &owner->w.fgcolor);
        double w = 0, h = 0;
        jtextlayout_measure(layout, 0, -1, 1, &w, &h, nullptr);
        if (h > r->height) {
            textwindow_box_grow(box, view, r, h);
            jtextlayout_set(layout, owner->text, owner->w.font, 0, 0, r->width, r->height, owner->w.justification, 0);
        }
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
        jbox_end_layer(box, view, logfile_foreground);
    }
    jbox_paint_layer(box, view, logfile_foreground, 0, 0);
}

/* ----- classes ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    logfile_background = gensym(logfile_style.layers[0]);
    logfile_foreground = gensym(logfile_style.layers[1]);
    t_class *c = class_new("kvo.log", (method)logfile_new, (method)logfile_free, sizeof(t_log), 0L, A_GIMME, 0);
    class_addmethod(c, (method)logfile_bang, "bang", 0);
    class_addmethod(c, (method)logfile_int, "int", A_LONG, 0);
    class_addmethod(c, (method)logfile_open, "open", 0);
    class_addmethod(c, (method)logfile_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)logfile_clear, "clear", 0);
    class_addmethod(c, (method)logfile_write, "write", A_SYM, 0);
    class_addmethod(c, (method)logfile_append, "append", A_SYM, 0);
    class_addmethod(c, (method)logfile_read, "read", A_DEFSYM, 0);
    textwindow_owner_addmethods(c);

    textwindow_owner_addattrs(c, &logfile_style, "log", "Arial", "10");
    for (const char *name :
         {"warn if font addressed by number", "delete logfile when quitting", "warn if delete fails"})
        textwindow_addattr(c, name, "char", 1, (method)logfile_getswitch, (method)logfile_setswitch, "", "0", 0,
                           "onoff");

    finder_addclass("Interaction", "kvo.log");
    class_register(gensym("box"), c);
    logfile_class = c;

    logfile_ui_class = textwindow_box_class("logfile_ui", (method)logfile_ui_new);
    return 0;
}
