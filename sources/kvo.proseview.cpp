/* kvo.proseview: a text of at most 16383 characters that a patch builds line by line ("append") or word by
   word ("word"), rendered into an offscreen and shown in a window of its own, sent out whole, saved to a text
   file and printed. The window holds one box of the class proseview_ui, which draws the offscreen.

   Messages may come from the scheduler thread, and some act there at once ("clear", the fonts and colours),
   while the main thread paints and works off the deferred text changes; so the text, the settings and the
   window pointers are only touched inside the global critical region. A message that re-renders only takes
   what the render will show; the main thread draws the offscreen from that when it paints or prints, so the
   offscreen and its surface are drawn, grown and read on the main thread alone. */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvo.jattributes.h"
#include "kvo.joffscreen.h"
#include "kvo.pathname.h"
#include "kvo.textwindow.h"

/* Characters the text holds; its block has room for one more, the terminating zero. */
static const long PROSEVIEW_TEXT_MAX = 16383;
/* Longest file name "write" takes. */
static const size_t PROSEVIEW_NAME_MAX = 2048;
static const char PROSEVIEW_CR = 13;
static const t_fourcc PROSEVIEW_TEXT_TYPE = FOUR_CHAR_CODE('TEXT');

/* A render asked for and not made yet: the text as shown and the look at the time of asking. The text is
   copied because a locked display keeps showing characters that later messages overwrite. */
typedef struct _proseview_render {
    std::string text;
    t_jfont *font; /* a reference of its own */
    t_jrgba fgcolor;
    t_jrgba bgcolor;
    int32_t justification;
} t_proseview_render;

typedef struct _proseview {
    t_object ob;
    t_textwindow w;          /* the window and the text's look */
    t_joffscreen *offscreen; /* the rendered text; as wide as the text area made first, and only ever taller */
    t_proseview_render *waiting; /* the render to make before the offscreen is next used; 0: none */
    t_outlet *outlet;
    t_qelem *show_qelem;     /* runs proseview_length */
    t_qelem *open_qelem;     /* runs textwindow_owner_dblclick */
    t_qelem *print_qelem;    /* runs proseview_doprint */
    t_atom_long length;      /* characters in the text */
    t_atom_long shown;       /* characters the rendering uses: length, or what it was when locked */
    t_atom_long lock;        /* non-zero: text, font, alignment and colour messages don't re-render */
    t_symbol *caption;       /* printed above the text; 0 until the first "textprint" */
    char *text;              /* PROSEVIEW_TEXT_MAX + 1 bytes; lines end in a carriage return */
} t_proseview;

/* The record begins as every text window owner's does. */
static_assert(offsetof(t_proseview, w) == offsetof(t_textwindow_owner, w), "text window owner head");

static t_class *proseview_class;
static t_class *proseview_ui_class;
static t_symbol *proseview_layer;

static void proseview_length(t_proseview *x);
static void proseview_doprint(t_proseview *x);
static void proseview_redraw(t_proseview *x);
static void proseview_render(t_proseview *x);
static void proseview_ui_paint(t_textwindow_owner *o, t_textwindow_box *b, t_object *view, t_rect *r);

/* A change of colour, font or alignment renders the text again, unless the lock holds it back; a colour set
   through its attribute renders even while locked. */
static void proseview_changed(t_textwindow_owner *o, t_textwindow_change what, long attribute)
{
    t_proseview *x = (t_proseview *)o;
    if (attribute || !x->lock)
        proseview_redraw(x);
}

/* The text display divides colours by 255; its window is only locked; its outlet sends the text; its box draws
   one layer from the offscreen, whose height it takes at every paint; it has no font-number warning (see
   t_textwindow_style). */
static const t_textwindow_style proseview_style = {
    "proseview", 255., "proseview_ui", 0, "Content as message", {"kvo.proseview_layer", nullptr}, nullptr,
    proseview_changed, nullptr, proseview_ui_paint};

/* ----- life ----- */

static void *proseview_new(t_symbol *s, long argc, t_atom *argv)
{
    t_proseview *x = (t_proseview *)object_alloc(proseview_class);
    if (!x)
        return nullptr;
    textwindow_owner_init((t_textwindow_owner *)x, &proseview_style);
    x->show_qelem = qelem_new(x, (method)proseview_length);
    x->open_qelem = qelem_new(x, (method)textwindow_owner_dblclick);
    x->print_qelem = qelem_new(x, (method)proseview_doprint);
    x->caption = nullptr;
    x->waiting = nullptr;
    x->text = sysmem_newptrclear(PROSEVIEW_TEXT_MAX + 1);
    x->w.title = textwindow_arg_sym(&argc, &argv, gensym("kvo.proseview"));
    short left = (short)textwindow_arg_long(&argc, &argv, 2);
    short top = (short)textwindow_arg_long(&argc, &argv, 40);
    short right = (short)textwindow_arg_long(&argc, &argv, left + 320);
    short bottom = (short)textwindow_arg_long(&argc, &argv, top + 240);
    x->w.rect = t_rect{(double)left, (double)top, (double)(right - left), (double)(bottom - top)};
    t_rect area = {0, 0, x->w.rect.width, x->w.rect.height};
    x->offscreen = joffscreen_new(&area);
    x->lock = textwindow_arg_long(&argc, &argv, 0);
    x->w.fontname = textwindow_arg_font(&argc, &argv, gensym("Verdana"));
    x->w.fontsize = textwindow_arg_size(&x->ob, &argc, &argv);
    x->w.face = 0;
    x->length = 0;
    x->shown = 0;
    x->text[0] = 0;
    textwindow_owner_look((t_textwindow_owner *)x);
    textwindow_owner_textalign((t_textwindow_owner *)x, textwindow_arg_sym(&argc, &argv, gensym("left")));
    x->outlet = outlet_new(x, nullptr);
    return x;
}

static void proseview_free(t_proseview *x)
{
    qelem_free(x->show_qelem);
    qelem_free(x->open_qelem);
    qelem_free(x->print_qelem);
    textwindow_owner_free((t_textwindow_owner *)x);
    if (x->offscreen)
        joffscreen_free(x->offscreen);
    if (x->waiting)
        jfont_destroy(x->waiting->font);
    delete x->waiting;
    sysmem_freeptr(x->text);
}

/* ----- window ----- */

static void proseview_open(t_proseview *x) { qelem_set(x->open_qelem); }

/* ----- the text ----- */

/* The characters an atom adds: a symbol's name or an integer's decimal form; false for any other atom. */
static bool proseview_atomtext(const t_atom *a, std::string *out)
{
    if (atom_gettype(a) == A_SYM) {
        *out = atom_getsym(a)->s_name;
        return true;
    }
    if (atom_gettype(a) == A_LONG) {
        *out = std::to_string((long long)atom_getlong(a));
        return true;
    }
    return false;
}

static void proseview_doappend(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_critical region;
    std::string chars;
    for (long i = 0; i < ac; i++) {
        /* Another atom type or a full buffer ends the line unfinished: what was copied stays, no carriage
           return is set and nothing is rendered. */
        if (!proseview_atomtext(av + i, &chars))
            return;
        long n = (long)chars.size();
        if (x->length + n + 1 > PROSEVIEW_TEXT_MAX) {
            object_error(&x->ob, "buffer is full");
            return;
        }
        memcpy(x->text + x->length, chars.data(), (size_t)n);
        x->length += n;
        x->text[x->length++] = ' ';
    }
    if (x->length >= 1)
        x->text[x->length - 1] = PROSEVIEW_CR;
    if (!x->lock) {
        x->shown = x->length;
        proseview_redraw(x);
    }
}

static void proseview_doword(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_critical region;
    std::string chars;
    for (long i = 0; i < ac; i++) {
        if (!proseview_atomtext(av + i, &chars))
            return;
        long n = (long)chars.size();
        if (x->length + n + 1 > PROSEVIEW_TEXT_MAX) {
            object_error(&x->ob, "buffer is full");
            continue;
        }
        /* The word continues the last line: its carriage return becomes the blank before the word. */
        if (x->length > 0)
            x->text[x->length - 1] = ' ';
        memcpy(x->text + x->length, chars.data(), (size_t)n);
        x->text[x->length + n] = PROSEVIEW_CR;
        x->length += n + 1;
    }
    if (!x->lock) {
        x->shown = x->length;
        proseview_redraw(x);
    }
}

static void proseview_append(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)proseview_doappend, s, ac, av);
}

static void proseview_word(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)proseview_doword, s, ac, av);
}

static void proseview_clear(t_proseview *x)
{
    kvo_critical region;
    x->length = 0;
    if (!x->lock) {
        x->shown = 0;
        proseview_redraw(x);
    }
}

static void proseview_lock(t_proseview *x, t_atom_long v)
{
    kvo_critical region;
    x->lock = v;
}

static void proseview_show(t_proseview *x) { qelem_set(x->show_qelem); }

static void proseview_length(t_proseview *x)
{
    kvo_critical region;
    x->shown = x->length;
    proseview_redraw(x);
}

static void proseview_dump(t_proseview *x)
{
    t_symbol *whole;
    {
        kvo_critical region;
        x->text[x->length] = 0;
        whole = gensym(x->text);
    }
    outlet_anything(x->outlet, whole, 0, nullptr);
}

static void proseview_bang(t_proseview *x) {}

static void proseview_int(t_proseview *x, t_atom_long v) {}

/* ----- files ----- */

/* Writes the text from the start of an open file, ends the file after it and closes it. */
static void proseview_writefile(t_proseview *x, t_filehandle fh, const char *name)
{
    std::string bytes;
    {
        kvo_critical region;
        bytes.assign(x->text, (size_t)x->length);
    }
    t_ptr_size count = bytes.size();
    t_max_err err = sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
    if (!err)
        err = sysfile_write(fh, &count, bytes.data());
    if (!err)
        err = sysfile_seteof(fh, count);
    sysfile_close(fh);
    if (err)
        object_error(&x->ob, "couldn't write %s because of error %ld.", name, (long)err);
}

static void proseview_dowrite(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    char name[PROSEVIEW_NAME_MAX + 1];
    short path = 0;
    t_filehandle fh = nullptr;
    short err;
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        const char *given = atom_getsym(av)->s_name;
        if (strlen(given) > PROSEVIEW_NAME_MAX) {
            object_error(&x->ob, "path too long! (%s)", given);
            return;
        }
        strcpy(name, given);
        t_fourcc type = 0;
        if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) {
            err = path_opensysfile(name, path, &fh, WRITE_PERM);
        } else if (!kvo_path_staysinside(name)) {
            /* A new file is made in the application's folder, as the log makes its own in its folder: a relative
               name with folders or ".." would put it elsewhere, so it is refused. */
            err = PATH_ERR_BAD_NAME;
        } else {
            path = path_getapppath();
            err = path_createsysfile(name, path, PROSEVIEW_TEXT_TYPE, &fh);
        }
    } else {
        t_symbol *title;
        {
            kvo_critical region;
            title = x->w.title;
        }
        if (strlen(title->s_name) > PROSEVIEW_NAME_MAX) {
            object_error(&x->ob, "path too long! (%s)", title->s_name);
            return;
        }
        strcpy(name, title->s_name);
        t_fourcc type = PROSEVIEW_TEXT_TYPE;
        saveas_promptset("Save as:");
        if (saveasdialog_extended(name, &path, &type, &PROSEVIEW_TEXT_TYPE, 1))
            return;
        /* The file the user chose, in the folder chosen: not a namesake elsewhere on the search path. */
        err = path_opensysfile(name, path, &fh, WRITE_PERM);
        if (err)
            err = path_createsysfile(name, path, PROSEVIEW_TEXT_TYPE, &fh);
    }
    if (err) {
        object_error(&x->ob, "couldn't open %s because of error %ld.", name, (long)err);
        return;
    }
    proseview_writefile(x, fh, name);
}

static void proseview_write(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)proseview_dowrite, s, ac, av);
}

static void proseview_saveto(t_proseview *x, const char *filename, short path)
{
    t_filehandle fh = nullptr;
    if (!filename)
        return;
    if (path_opensysfile(filename, path, &fh, WRITE_PERM) &&
        path_createsysfile(filename, path, PROSEVIEW_TEXT_TYPE, &fh))
        return;
    proseview_writefile(x, fh, filename);
}

/* ----- printing ----- */

static void proseview_textprint(t_proseview *x, t_symbol *s, long ac, t_atom *av)
{
    {
        kvo_critical region;
        x->caption = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    }
    qelem_set(x->print_qelem);
}

static void proseview_doprint(t_proseview *x)
{
    long err;
    {
        kvo_critical region;
        /* One hidden window at most: a window made for an earlier print whose box has not attached yet
           counts. */
        if (!x->w.view && !x->w.patcher)
            textwindow_owner_make((t_textwindow_owner *)x, 0);
        proseview_render(x);
        err = x->offscreen ? joffscreen_print(x->offscreen, x->caption ? x->caption : gensym("")) : -1;
    }
    if (err)
        object_error(&x->ob, "unable to print");
}

/* ----- rendering ----- */

/* Inside the critical region: the first `shown` characters and the look are taken for the next render, and
   the window's box is drawn again. */
static void proseview_redraw(t_proseview *x)
{
    if (!x->offscreen)
        return;
    if (!x->waiting)
        x->waiting = new t_proseview_render;
    else
        jfont_destroy(x->waiting->font);
    t_proseview_render *r = x->waiting;
    r->text.assign(x->text, (size_t)x->shown);
    r->font = jfont_reference(x->w.font);
    r->fgcolor = x->w.fgcolor;
    r->bgcolor = x->w.bgcolor;
    r->justification = x->w.justification;
    textwindow_relayer(&x->w, proseview_layer);
}

/* Makes the waiting render, on the main thread inside the critical region: the text is laid out in the
   offscreen's width, the offscreen grows to the text's height, and the text is drawn on the background. */
static void proseview_render(t_proseview *x)
{
    t_proseview_render *r = x->waiting;
    if (!r || !x->offscreen)
        return;
    x->waiting = nullptr;
    t_rect area;
    joffscreen_get_trect(x->offscreen, &area);
    double width = area.width, height = area.height;
    t_jtextlayout *layout = jtextlayout_create();
    jtextlayout_set(layout, r->text.c_str(), r->font, 0, 0, width, height, r->justification, 0);
    jtextlayout_settextcolor(layout, &r->fgcolor);
    double measured_w = 0, measured_h = 0;
    jtextlayout_measure(layout, 0, -1, 1, &measured_w, &measured_h, nullptr);
    if (measured_h > height) {
        height = std::ceil(measured_h);
        joffscreen_set_height(x->offscreen, height);
        jtextlayout_set(layout, r->text.c_str(), r->font, 0, 0, width, height, r->justification, 0);
    }
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    jgraphics_set_source_jrgba(g, &r->bgcolor);
    jgraphics_rectangle(g, 0, 0, width, height);
    jgraphics_fill(g);
    jgraphics_set_font(g, r->font);
    jtextlayout_draw(layout, g);
    jtextlayout_destroy(layout);
    jfont_destroy(r->font);
    delete r;
}

/* ----- the window's box ----- */

static void *proseview_ui_new(t_symbol *s, long argc, t_atom *argv)
{
    return textwindow_box_new(proseview_ui_class, 0x40495, argc, argv);
}

/* The box grows to the offscreen's height, so that the window scrolls over the text, and draws the offscreen
   into its rectangle, scaled where the sizes differ. */
static void proseview_ui_paint(t_textwindow_owner *o, t_textwindow_box *b, t_object *view, t_rect *r)
{
    t_proseview *owner = (t_proseview *)o;
    t_object *box = &b->j_box.b_ob;
    proseview_render(owner);
    t_joffscreen *off = owner->offscreen;
    double w = off ? joffscreen_get_width(off) : 0, h = off ? joffscreen_get_height(off) : 0;
    if (h > r->height)
        textwindow_box_grow(box, view, r, h);
    t_jgraphics *g = jbox_start_layer(box, view, proseview_layer, r->width, r->height);
    if (g) {
        if (off)
            jgraphics_image_surface_draw(g, joffscreen_get_jsurface(off), t_rect{0, 0, w, h},
                                         t_rect{0, 0, r->width, r->height});
        jbox_end_layer(box, view, proseview_layer);
    }
    jbox_paint_layer(box, view, proseview_layer, 0, 0);
}

/* ----- classes ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    proseview_layer = gensym(proseview_style.layers[0]);
    t_class *c = class_new("kvo.proseview", (method)proseview_new, (method)proseview_free, sizeof(t_proseview), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)proseview_bang, "bang", 0);
    class_addmethod(c, (method)proseview_int, "int", A_LONG, 0);
    class_addmethod(c, (method)proseview_open, "open", 0);
    class_addmethod(c, (method)proseview_append, "append", A_GIMME, 0);
    class_addmethod(c, (method)proseview_word, "word", A_GIMME, 0);
    class_addmethod(c, (method)proseview_clear, "clear", 0);
    class_addmethod(c, (method)proseview_lock, "lock", A_LONG, 0);
    class_addmethod(c, (method)proseview_show, "show", 0);
    class_addmethod(c, (method)proseview_dump, "dump", 0);
    class_addmethod(c, (method)proseview_write, "write", A_GIMME, 0);
    class_addmethod(c, (method)proseview_saveto, "saveto", A_CANT, 0);
    class_addmethod(c, (method)proseview_textprint, "textprint", A_GIMME, 0);
    class_addmethod(c, (method)textwindow_owner_dblclick, "dblclick", A_CANT, 0);
    textwindow_owner_addmethods(c);

    textwindow_owner_addattrs(c, &proseview_style, "kvo.proseview", "Verdana", "9");

    class_register(gensym("box"), c);
    proseview_class = c;
    finder_addclass("Interaction", "kvo.proseview");

    proseview_ui_class = textwindow_box_class("proseview_ui", (method)proseview_ui_new);
    return 0;
}
