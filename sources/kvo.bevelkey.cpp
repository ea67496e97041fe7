/* kvo.bevelkey: a raised, bevelled push button or toggle with rounded corners, showing a picture (from an
   image file, a resource file or the patch) or one of two texts, one while down and one while up.

   Messages may come from the scheduler thread while the main thread paints the button, saves it and runs its
   read task: every field a message changes is written and read inside the global critical region, the picture
   and the font are destroyed only inside it, and a message takes the region only around the fields and leaves
   it before it sends, posts or redraws anything. */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.jattributes.h"
#include "kvo.jsurface.h"
#include "kvo.resourceowner.h"

typedef struct _bevelkey {
    t_jbox j_box;
    t_jxmlfile *xml;            /* root and xmlpath of resource pictures */
    t_qelem *read_qelem;        /* runs bevelkey_doread */
    t_outlet *down_outlet;
    t_outlet *up_outlet;
    t_outlet *state_outlet;
    const char *textin;         /* shown while down; 0 none */
    const char *textout;        /* shown while up; 0 none */
    char resample;              /* stored only */
    char ignore_click;
    char toggle_mode;           /* a click toggles, the release does nothing */
    char embed;                 /* texts and picture are saved, and their changes mark the patcher */
    char state;                 /* 1 down, 0 up */
    t_atom_long resource_number;
    t_atom_long frame;          /* 0: no frame while the view is locked */
    t_atom_long outline;        /* bevel width */
    t_atom_long framecolor;     /* palette index */
    t_atom_long corners;
    short wrap;                 /* stored and saved only */
    short textface;             /* 0 plain, 1 bold, 2 italic, else bold italic */
    short textalign;            /* 1 left, 2 right, 4 centre */
    short font_number_warning;  /* the warning about font numbers is still to be posted */
    double textsize;
    t_jsurface_recorder record; /* the picture being received from the patch */
    t_symbol *file_name;        /* of "read" or "import"; 0 none */
    t_symbol *textfontname;
    t_jsurface *picture;
    t_jrgba rgba_light_color;
    t_jrgba rgba_medium_color;
    t_jrgba rgba_dark_color;
    t_jrgba rgba_text_color;
    t_jrgba rgba_hi_light_color;
    t_jrgba rgba_hi_medium_color;
    t_jrgba rgba_hi_dark_color;
    t_jrgba rgba_hi_text_color;
    t_jfont *font;
    long justification;
} t_bevelkey;

static t_class *bevelkey_class;

/* Longest file name taken. */
static const long NAME_SIZE = 2048;

/* The colours at creation, as 8-bit components. */
static const struct {
    const char *name;
    long offset;
    unsigned char r, g, b;
} COLORS[] = {
    {"rgba_light_color", calcoffset(t_bevelkey, rgba_light_color), 226, 226, 234},
    {"rgba_medium_color", calcoffset(t_bevelkey, rgba_medium_color), 192, 192, 192},
    {"rgba_dark_color", calcoffset(t_bevelkey, rgba_dark_color), 138, 137, 137},
    {"rgba_text_color", calcoffset(t_bevelkey, rgba_text_color), 4, 0, 10},
    {"rgba_hi_light_color", calcoffset(t_bevelkey, rgba_hi_light_color), 138, 137, 137},
    {"rgba_hi_medium_color", calcoffset(t_bevelkey, rgba_hi_medium_color), 192, 192, 192},
    {"rgba_hi_dark_color", calcoffset(t_bevelkey, rgba_hi_dark_color), 226, 226, 234},
    {"rgba_hi_text_color", calcoffset(t_bevelkey, rgba_hi_text_color), 4, 0, 10},
};

static void bevelkey_doread(t_bevelkey *x);
static void bevelkey_textfont(t_bevelkey *x, t_symbol *s, long ac, t_atom *av);
static void bevelkey_textsize(t_bevelkey *x, double size);
static void bevelkey_textface(t_bevelkey *x, t_atom_long n);
static void bevelkey_textalign(t_bevelkey *x, t_symbol *s);

/* ----- life ----- */

/* The saved settings of a box, in the order they were saved; embed is still 0, so nothing marks the patcher. */
static void bevelkey_restore(t_bevelkey *x, t_dictionary *d)
{
    t_atom_long v = 0;
    t_symbol *sym = nullptr;
    if (!dictionary_getlong(d, gensym("corners"), &v))
        x->corners = v;
    t_atom font[2];
    if (!dictionary_getsym(d, gensym("textfontname"), &sym)) {
        atom_setsym(font, sym);
        bevelkey_textfont(x, gensym("textfont"), 1, font);
    } else {
        atom_setsym(font, gensym("Verdana"));
        atom_setfloat(font + 1, 12.0);
        bevelkey_textfont(x, gensym("textfont"), 2, font);
    }
    if (!dictionary_getlong(d, gensym("textsize"), &v))
        bevelkey_textsize(x, (double)v);
    if (!dictionary_getlong(d, gensym("textface"), &v))
        bevelkey_textface(x, v);
    bevelkey_textalign(x, dictionary_getsym(d, gensym("textalign"), &sym) ? gensym("center") : sym);
    if (!dictionary_getlong(d, gensym("set"), &v))
        x->state = v != 0;
    if (!dictionary_getlong(d, gensym("wrap"), &v))
        x->wrap = (short)v;
    if (!dictionary_getsym(d, gensym("textin"), &sym))
        x->textin = sym->s_name;
    if (!dictionary_getsym(d, gensym("textout"), &sym))
        x->textout = sym->s_name;
    if (!dictionary_getlong(d, gensym("embed"), &v))
        x->embed = (char)v;
}

static void *bevelkey_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_bevelkey *x = (t_bevelkey *)object_alloc(bevelkey_class);
    if (!x)
        return nullptr;
    t_object *self = &x->j_box.b_ob;
    x->xml = jxmlfile_new(self);
    boxbind_bind(self);
    x->read_qelem = qelem_new(x, (method)bevelkey_doread);
    for (const auto &c : COLORS)
        *(t_jrgba *)((char *)x + c.offset) = t_jrgba{c.r / 255., c.g / 255., c.b / 255., 1};
    x->textin = x->textout = nullptr;
    x->outline = 2;
    x->font_number_warning = 1;
    x->textfontname = gensym("Verdana");
    x->textsize = 12;
    x->textalign = 4;
    x->justification = 36;
    x->record = t_jsurface_recorder{0, 0, nullptr, 0};
    jbox_new(&x->j_box, 0x47, ac, av);
    x->j_box.b_firstin = self;
    x->state_outlet = intout(x);
    x->up_outlet = bangout(x);
    x->down_outlet = bangout(x);
    bevelkey_restore(x, d);
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    kvo_jsurface_replay(self, d, gensym("embeddedsurface"));
    return x;
}

static void bevelkey_droppicture(t_bevelkey *x);

static void bevelkey_free(t_bevelkey *x)
{
    jbox_free(&x->j_box);
    qelem_free(x->read_qelem);
    if (x->xml)
        jxmlfile_free(x->xml);
    kvo_critical region;
    bevelkey_droppicture(x);
    jfont_destroy(x->font);
    x->font = nullptr;
    kvo_jsurface_record_stop(&x->record);
}

/* Marks the patcher changed while embed is on, then redraws. */
static void bevelkey_changed(t_bevelkey *x)
{
    {
        kvo_critical region;
        t_object *patcher = nullptr;
        if (x->embed && !object_obex_lookup(x, gensym("#P"), &patcher))
            jpatcher_set_dirty(patcher, 1);
    }
    jbox_redraw(&x->j_box);
}

static t_max_err bevelkey_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    if (!d || ac < 6 || !av)
        return 0;
    t_atom rect[4];
    for (long i = 0; i < 4; i++)
        atom_setfloat(rect + i, (double)atom_getlong(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    dictionary_appendlong(d, gensym("framecolor"), atom_getlong(av + 4));
    dictionary_appendlong(d, gensym("frame"), atom_getlong(av + 5));
    return 0;
}

/* ----- state ----- */

static void bevelkey_set(t_bevelkey *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->state = n != 0;
    }
    outlet_int(x->state_outlet, n);
    jbox_redraw(&x->j_box);
}

static void bevelkey_int(t_bevelkey *x, t_atom_long n)
{
    bevelkey_set(x, n);
    outlet_bang(n ? x->down_outlet : x->up_outlet);
}

static void bevelkey_bang(t_bevelkey *x)
{
    bool toggle, state;
    {
        kvo_critical region;
        toggle = x->toggle_mode;
        state = x->state;
    }
    if (toggle) {
        bevelkey_int(x, !state);
        return;
    }
    bevelkey_int(x, 1);
    bevelkey_int(x, 0);
}

/* A click flips the state: the new state, then the bang of the outlet it names. */
static void bevelkey_flip(t_bevelkey *x)
{
    char state;
    {
        kvo_critical region;
        state = x->state = !x->state;
    }
    outlet_int(x->state_outlet, state);
    outlet_bang(state ? x->down_outlet : x->up_outlet);
    jbox_redraw(&x->j_box);
}

/* Whether a click flips the state on the press, or on the release (a push button's). */
static bool bevelkey_clicks(t_bevelkey *x, bool release)
{
    kvo_critical region;
    return !x->ignore_click && !(release && x->toggle_mode);
}

static void bevelkey_mousedown(t_bevelkey *x, t_object *view, t_pt pt, long modifiers)
{
    if (bevelkey_clicks(x, false))
        bevelkey_flip(x);
}

static void bevelkey_mouseup(t_bevelkey *x, t_object *view, t_pt pt, long modifiers)
{
    if (bevelkey_clicks(x, true))
        bevelkey_flip(x);
}

/* The host's hidden state of the box: a hidden box is not shown in a locked view. */
static void bevelkey_hide(t_bevelkey *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->j_box.b_hidden = (char)(n & 0xFF);
    }
    jbox_redraw(&x->j_box);
}

/* ----- colours and geometry ----- */

static void bevelkey_setcolor(t_bevelkey *x, t_jrgba *c, t_atom_long r, t_atom_long g, t_atom_long b)
{
    {
        kvo_critical region;
        c->red = r / 255.;
        c->green = g / 255.;
        c->blue = b / 255.;
    }
    jbox_redraw(&x->j_box);
}

static void bevelkey_lightcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_light_color, r, g, b);
}

/* A blue of 0 or 1 is taken as it is, and a negative one leaves the blue as it was. */
static void bevelkey_mediumcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    {
        kvo_critical region;
        t_jrgba *c = &x->rgba_medium_color;
        c->red = r / 255.;
        c->green = g / 255.;
        if (b > 1)
            c->blue = b / 255.;
        else if (b >= 0)
            c->blue = (double)b;
    }
    jbox_redraw(&x->j_box);
}

static void bevelkey_darkcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_dark_color, r, g, b);
}

static void bevelkey_textcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_text_color, r, g, b);
}

static void bevelkey_actlightcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_hi_light_color, r, g, b);
}

static void bevelkey_actmediumcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_hi_medium_color, r, g, b);
}

static void bevelkey_actdarkcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_hi_dark_color, r, g, b);
}

static void bevelkey_acttextcolor(t_bevelkey *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    bevelkey_setcolor(x, &x->rgba_hi_text_color, r, g, b);
}

static void bevelkey_corners(t_bevelkey *x, t_atom_long n)
{
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_sym(&x->j_box.b_ob, gensym("patching_rect"), &r);
    if (n > r.width)
        n = (t_atom_long)r.width;
    if (n > r.height)
        n = (t_atom_long)r.height;
    {
        kvo_critical region;
        // The most negative long has no magnitude in a long: it takes the largest one there is.
        x->corners = n >= 0 ? n : n < -INT64_MAX ? (t_atom_long)INT64_MAX : -n;
    }
    jbox_redraw(&x->j_box);
}

/* ----- texts and font ----- */

/* The font the paint uses is swapped inside the region it is painted in. */
static void bevelkey_rebuildfont(t_bevelkey *x)
{
    {
        kvo_critical region;
        jfont_destroy(x->font);
        bool bold = x->textface == 1 || (x->textface != 0 && x->textface != 2);
        bool italic = x->textface != 0 && x->textface != 1;
        x->font = jfont_create(x->textfontname->s_name,
                               italic ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                               bold ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, x->textsize);
    }
    bevelkey_changed(x);
}

/* A font named by its number: only numbers the host names a font for are taken, as any other would leave the
   button without a font. The warning about numbers is posted once, and never for a patch replaying what it
   saved. */
static void bevelkey_fontnumber(t_bevelkey *x, t_atom_long n)
{
    t_object *self = &x->j_box.b_ob;
    t_symbol *name = n >= 0 && n <= 32767 ? fontinfo_getname((short)n) : symbol_empty();
    if (n < 0) {
        object_error(self, "typefaceid must be positive");
        return;
    }
    if (!*name->s_name) {
        object_error(self, "no font number %ld", (long)n);
        return;
    }
    bool replayed = boxbind_replaying(self), warn;
    {
        kvo_critical region;
        warn = x->font_number_warning && !replayed;
        if (warn)
            x->font_number_warning = 0;
        x->textfontname = name;
    }
    if (warn)
        object_warn(self, "Addressing fonts by num is deprecated in Max 5. Please start using names instead");
}

static void bevelkey_textfont(t_bevelkey *x, t_symbol *s, long ac, t_atom *av)
{
    t_object *self = &x->j_box.b_ob;
    long k = 0;
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        kvo_critical region;
        x->textfontname = atom_getsym(av);
        k = 1;
    } else if (ac > 0 && atom_gettype(av) == A_LONG) {
        bevelkey_fontnumber(x, atom_getlong(av));
        k = 1;
    } else {
        object_error(self, "invalid first argument for textfont message");
    }
    if (k < ac) {
        if (atom_gettype(av + k) == A_LONG || atom_gettype(av + k) == A_FLOAT) {
            kvo_critical region;
            x->textsize = atom_getfloat(av + k);
        } else {
            object_error(self, "invalid second argument for textfont message");
        }
    }
    bevelkey_rebuildfont(x);
}

static void bevelkey_textsize(t_bevelkey *x, double size)
{
    double kept;
    {
        kvo_critical region;
        if (size > 0)
            x->textsize = size;
        kept = x->textsize;
    }
    if (!(size > 0))
        object_error(&x->j_box.b_ob, "size should be > 0.; keeping %f instead", kept);
    bevelkey_rebuildfont(x);
}

static void bevelkey_textface(t_bevelkey *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->textface = (short)n;
    }
    bevelkey_rebuildfont(x);
}

static void bevelkey_textalign(t_bevelkey *x, t_symbol *s)
{
    short align = s == gensym("left") ? 1 : s == gensym("right") ? 2 : s == gensym("center") ? 4 : 0;
    if (!align) {
        object_error(&x->j_box.b_ob, "align %s unknown, using left instead", s->s_name);
        align = 1;
    }
    {
        kvo_critical region;
        x->textalign = align;
        x->justification = align == 1 ? 33 : align == 2 ? 34 : 36;
    }
    bevelkey_changed(x);
}

static void bevelkey_wrap(t_bevelkey *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->wrap = (short)n;
    }
    bevelkey_changed(x);
}

/* Inside the region: a paint may be drawing the picture. */
static void bevelkey_droppicture(t_bevelkey *x)
{
    if (x->picture)
        jgraphics_surface_destroy(x->picture);
    x->picture = nullptr;
}

static void bevelkey_clear(t_bevelkey *x)
{
    {
        kvo_critical region;
        bevelkey_droppicture(x);
        x->textin = x->textout = nullptr;
    }
    bevelkey_changed(x);
}

/* A text takes the place of the picture: "text in T" and "text out T" set one of the two, "text T" both. */
static void bevelkey_text(t_bevelkey *x, t_symbol *a, t_symbol *b)
{
    {
        kvo_critical region;
        bevelkey_droppicture(x);
        bool second = b && *b->s_name;
        if (second && a == gensym("in")) {
            x->textin = b->s_name;
        } else if (second && a == gensym("out")) {
            x->textout = b->s_name;
        } else {
            x->textin = a->s_name;
            x->textout = a->s_name;
        }
    }
    bevelkey_changed(x);
}

/* ----- pictures ----- */

static void bevelkey_read(t_bevelkey *x, t_symbol *name)
{
    if ((long)strlen(name->s_name) > NAME_SIZE) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name->s_name);
        return;
    }
    {
        /* the read task takes the name inside the region, maybe while the next one arrives */
        kvo_critical region;
        x->file_name = name;
        x->textin = x->textout = nullptr;
    }
    qelem_set(x->read_qelem);
}

static void bevelkey_import(t_bevelkey *x, t_symbol *name) { bevelkey_read(x, name); }

static void bevelkey_resource(t_bevelkey *x, t_atom_long n)
{
    bool reload;
    {
        kvo_critical region;
        x->resource_number = n;
        reload = x->file_name != nullptr;
    }
    if (reload)
        qelem_set(x->read_qelem);
}

/* The request as it stands is taken inside the region; the file is read outside it and the picture swapped
   inside. */
static void bevelkey_doread(t_bevelkey *x)
{
    t_symbol *file_name;
    t_atom_long resource;
    {
        kvo_critical region;
        file_name = x->file_name;
        resource = x->resource_number;
    }
    if (!file_name)
        return;
    const char *name = file_name->s_name;
    /* A name that does not fit is refused whole, never cut to another file's name. */
    if ((long)strlen(name) >= NAME_SIZE) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name);
        return;
    }
    char file[NAME_SIZE];
    strcpy(file, name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        object_error(&x->j_box.b_ob, "can't find %s", name);
        return;
    }
    long cause;
    /* A resource file without the picture is quiet; the host tells any other failure. */
    t_jsurface *s = kvo_jsurface_read(x->xml, path, file, resource, JSURFACE_IMAGEFILE | JSURFACE_RESOURCEFILE, 0,
                                      &cause);
    if (s) {
        kvo_critical region;
        bevelkey_droppicture(x);
        x->textin = x->textout = nullptr;
        x->picture = s;
    }
    bevelkey_changed(x);
}

/* Finishes the picture being received (it takes the old one's place), then starts the next. */
static void bevelkey_dosurface(t_bevelkey *x)
{
    t_jsurface *picture = nullptr;
    long cause;
    /* A picture the host refused leaves the one shown; the host has said why. */
    if (kvo_jsurface_record_finish(&x->record, &picture, &cause) && cause == HOST_PICTURE_READ) {
        {
            kvo_critical region;
            bevelkey_droppicture(x);
            x->picture = picture;
        }
        jbox_redraw(&x->j_box);
    }
    kvo_jsurface_record_start(&x->record);
}

static void bevelkey_dopart(t_bevelkey *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_jsurface_record_part(&x->record, &x->j_box.b_ob, ac, av);
}

static void bevelkey_stoprecording(t_bevelkey *x)
{
    kvo_jsurface_record_stop(&x->record);
    jbox_redraw(&x->j_box);
}

static void bevelkey_surface(t_bevelkey *x) { defer_low(x, (method)bevelkey_dosurface, nullptr, 0, nullptr); }

static void bevelkey_part(t_bevelkey *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)bevelkey_dopart, s, ac, av);
}

static void bevelkey_surfacedone(t_bevelkey *x)
{
    boxbind_surfacedone(&x->j_box.b_ob, (method)bevelkey_dosurface, (method)bevelkey_stoprecording);
}

/* ----- saved state ----- */

static void bevelkey_save(t_bevelkey *x, t_dictionary *d)
{
    kvo_critical region;
    dictionary_appendlong(d, gensym("corners"), x->corners);
    dictionary_appendsym(d, gensym("textfontname"), x->textfontname);
    dictionary_appendlong(d, gensym("textsize"), (t_atom_long)std::trunc(x->textsize));
    dictionary_appendlong(d, gensym("textface"), x->textface);
    dictionary_appendsym(d, gensym("textalign"),
                         gensym(x->textalign == 1 ? "left" : x->textalign == 2 ? "right" : "center"));
    dictionary_appendlong(d, gensym("set"), x->state);
    dictionary_appendlong(d, gensym("wrap"), x->wrap);
    if (x->embed && x->textin)
        dictionary_appendsym(d, gensym("textin"), gensym(x->textin));
    if (x->embed && x->textout)
        dictionary_appendsym(d, gensym("textout"), gensym(x->textout));
    dictionary_appendlong(d, gensym("embed"), x->embed);
    if (x->embed && x->picture) {
        t_binbuf *b = binbuf_new();
        kvo_binbuf_append_surface(b, x->picture);
        long ac = 0;
        t_atom *av = nullptr;
        if (!binbuf_getatoms(b, &ac, &av))
            dictionary_appendatoms(d, gensym("embeddedsurface"), ac, av);
        object_free(b);
    }
}

/* ----- painting ----- */

static void bevelkey_line(t_jgraphics *g, double x1, double y1, double x2, double y2)
{
    jgraphics_move_to(g, x1, y1);
    jgraphics_line_to(g, x2, y2);
}

static void bevelkey_paint(t_bevelkey *x, t_object *view)
{
    t_jgraphics *g = patcherview_get_jgraphics(view);
    t_rect r{0, 0, 0, 0};
    if (!g || jbox_get_rect_for_view(&x->j_box.b_ob, view, &r))
        return;
    kvo_critical region;
    double W = r.width, H = r.height;
    t_atom_long o = x->outline;
    bool down = x->state;
    jgraphics_set_line_width(g, 1);
    jgraphics_set_source_jrgba(g, down ? &x->rgba_hi_medium_color : &x->rgba_medium_color);
    jgraphics_rectangle_rounded(g, 1, 1, W - 2, H - 2, (double)x->corners + 2, (double)x->corners + 2);
    jgraphics_fill(g);

    if (x->picture) {
        double pw = (double)jgraphics_image_surface_get_width(x->picture);
        double ph = (double)jgraphics_image_surface_get_height(x->picture);
        double s = down ? (double)(o / 2) : 0;
        jgraphics_image_surface_draw(g, x->picture, t_rect{s, s, pw, ph}, t_rect{(W - pw) / 2, (H - ph) / 2, pw, ph});
    } else if (x->font && ((down && x->textin) || (!down && x->textout))) {
        double inset = down ? (double)o : 2.0 * (double)o, less = down ? 3.0 * (double)o : 4.0 * (double)o;
        t_jtextlayout *layout = jtextlayout_create();
        jtextlayout_set(layout, down ? x->textin : x->textout, x->font, inset, inset, W - less, H - less,
                        x->justification, 0);
        jtextlayout_settextcolor(layout, &x->rgba_text_color);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
    }

    if (o != 0) {
        short n = (short)o;
        // The step is kept as a 16-bit value: wrapped, as any radius a patch stores can be far larger.
        // An outline whose 16-bit value is 0 draws no lines, so it needs no step.
        short step = n ? (short)(int32_t)std::fmod(std::trunc((double)x->corners * 0.5 / n), 65536.0) : 0;
        for (int pass = 0; pass < 2; pass++) {
            const t_jrgba *c = pass == 0 ? (down ? &x->rgba_hi_light_color : &x->rgba_light_color)
                                         : (down ? &x->rgba_hi_dark_color : &x->rgba_dark_color);
            jgraphics_set_source_jrgba(g, c);
            jgraphics_set_line_width(g, 1);
            for (short i = 1; i <= n; i++) {
                short d = (short)(i * step);
                if (d < i)
                    d = i;
                if (pass == 0) {
                    bevelkey_line(g, i + 1, H - d - 1, i + 1, d + 1);
                    bevelkey_line(g, d + 1, i + 1, W - d - 1, i + 1);
                } else {
                    bevelkey_line(g, W - i - 2, d + 1, W - i - 2, H - d - 2);
                    bevelkey_line(g, W - d - 2, H - i - 2, d + 1, H - i - 2);
                }
            }
            jgraphics_stroke(g);
        }
    }

    if (x->frame == 0 && patcherview_get_locked(view))
        return;
    t_jrgba fc;
    set_jrgba_from_palette_index((short)x->framecolor, &fc);
    jgraphics_set_source_jrgba(g, &fc);
    jgraphics_set_line_width(g, x->frame ? (double)(short)x->frame : 1);
    jgraphics_rectangle(g, 0, 0, W, H);
    jgraphics_stroke(g);
}

/* ----- the box ----- */

static void bevelkey_assist(t_bevelkey *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {"bang on mousedown when clicked in pane",
                                          "bang on mouseup when mousedown was in pane also", "1 if down, 0 if up"};
    if (m == 1)
        strcpy(s, "several commands");
    else if (m == 2 && a >= 0 && a < 3)
        strcpy(s, outlets[a]);
}

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.bevelkey", (method)bevelkey_new, (method)bevelkey_free, sizeof(t_bevelkey), 0L,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);

    class_addmethod(c, (method)bevelkey_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)bevelkey_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)bevelkey_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)bevelkey_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)bevelkey_save, "jsave", A_CANT, 0);
    class_addmethod(c, (method)bevelkey_assist, "assist", A_CANT, 0);

    class_addmethod(c, (method)bevelkey_bang, "bang", 0);
    class_addmethod(c, (method)bevelkey_int, "int", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_set, "set", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_hide, "hide", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_lightcolor, "lightcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_mediumcolor, "mediumcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_darkcolor, "darkcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_textcolor, "textcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_actlightcolor, "actlightcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_actmediumcolor, "actmediumcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_actdarkcolor, "actdarkcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_acttextcolor, "acttextcolor", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)bevelkey_corners, "corners", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_text, "text", A_SYM, A_DEFSYM, 0);
    class_addmethod(c, (method)bevelkey_textfont, "textfont", A_GIMME, 0);
    class_addmethod(c, (method)bevelkey_textsize, "textsize", A_FLOAT, 0);
    class_addmethod(c, (method)bevelkey_textface, "textface", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_textalign, "textalign", A_SYM, 0);
    class_addmethod(c, (method)bevelkey_wrap, "wrap", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_read, "read", A_SYM, 0);
    class_addmethod(c, (method)bevelkey_import, "import", A_SYM, 0);
    class_addmethod(c, (method)bevelkey_resource, "resource", A_LONG, 0);
    class_addmethod(c, (method)bevelkey_clear, "clear", 0);
    class_addmethod(c, (method)bevelkey_surface, "surface", 0);
    class_addmethod(c, (method)bevelkey_part, "part", A_GIMME, 0);
    class_addmethod(c, (method)bevelkey_surfacedone, "surfacedone", 0);

    const t_jattributes_attrattr SAVE = {"save", "long", "1"}, PAINT = {"paint", "long", "1"}, ONOFF = {"style", "symbol", "onoff"};
    t_symbol *along = gensym("long"), *achar = gensym("char");
    jattributes_addattr(c, attr_offset_new("embed", achar, 0, nullptr, nullptr, calcoffset(t_bevelkey, embed)),
                     {SAVE, ONOFF});
    for (const auto &col : COLORS) {
        char value[128];
        snprintf(value, sizeof value, "%.17g %.17g %.17g 1.", col.r / 255., col.g / 255., col.b / 255.);
        jattributes_addattr(c,
                         attr_offset_array_new(col.name, gensym("float64"), 4, 0, nullptr,
                                               (method)jgraphics_attr_setrgba, 0, col.offset),
                         {PAINT, SAVE, {"style", "symbol", "rgba"}, {"category", "symbol", "Color"},
                          {"default", "float64", value}});
    }
    jattributes_addattr(c, attr_offset_new("outline", along, 0, nullptr, nullptr, calcoffset(t_bevelkey, outline)),
                     {SAVE, PAINT});
    jattributes_addattr(c, attr_offset_new("frame", along, 0, nullptr, nullptr, calcoffset(t_bevelkey, frame)),
                     {SAVE, PAINT});
    jattributes_addattr(c,
                     attr_offset_new("framecolor", along, 0, nullptr, nullptr, calcoffset(t_bevelkey, framecolor)),
                     {SAVE, PAINT});
    jattributes_addattr(c, attr_offset_new("resample", achar, 0, nullptr, nullptr, calcoffset(t_bevelkey, resample)),
                     {});
    jattributes_addattr(c,
                     attr_offset_new("ignore_click", achar, 0, nullptr, nullptr, calcoffset(t_bevelkey, ignore_click)),
                     {SAVE, ONOFF});
    jattributes_addattr(c,
                     attr_offset_new("toggle_mode", achar, 0, nullptr, nullptr, calcoffset(t_bevelkey, toggle_mode)),
                     {SAVE, ONOFF});
    kvo_resourceowner_docattrs(c, calcoffset(t_bevelkey, xml), &jxmlfile_attrs, "resourcefile", "resource image");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    bevelkey_class = c;
    return 0;
}
