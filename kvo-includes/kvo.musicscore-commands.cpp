/* musicscore: the commands a patch writes a score with: pen moves, lines, texts and characters, clefs,
   signatures, bar lines, ticks, notes and rests. Each command holds the global critical region from its first
   read of the pen or the font on, so a command that arrives on the scheduler thread never shows a half-made
   entry to a paint or a click on the main thread. */
#include "kvo.musicscore-internal.h"

#include <cstdio>
#include <cstdlib>

static char treble_glyph[] = "&";
static char bass_glyph[] = "?";

static t_symbol *musicscore_musicfont(void)
{
    return gensym("MusicText");
}

/* Width of a single-byte text in a font: the host measures UTF-8. */
static double musicscore_bytewidth(t_symbol *font, short face, double size, const char *text)
{
    char utf8[64];
    double w, h;
    drawlist_macroman_to_utf8(text, utf8, sizeof utf8);
    musicscore_host.measure(font, face, size, utf8, &w, &h);
    return w;
}

double musicscore_musicwidth(const t_musicscore *x, const char *text)
{
    return musicscore_bytewidth(musicscore_musicfont(), 0, 24, text);
}

char *musicscore_notetext(unsigned char accidental, unsigned char glyph)
{
    char *t = sysmem_newptr(3);
    if (!t)
        return drawlist_emptytext;
    t[0] = (char)accidental;
    t[1] = (char)glyph;
    t[2] = 0;
    return t;
}

/* y of the top staff line of the staff that holds the entry's anchor. */
static double musicscore_topline(const t_musicscore *x, const t_drawlist_entry *e)
{
    return musicscore_findstaff(x, e) + x->rhythmspace + x->abovestaff;
}

/* Moves the pen right by dx (left when negative), within the coordinate range. */
static void musicscore_advance(t_musicscore *x, double dx)
{
    x->pen_x = musicscore_coord(x->pen_x + dx);
}

/* Put the new entry in reading order and show it. */
static void musicscore_finish(t_musicscore *x, t_drawlist_entry *e)
{
    musicscore_place(x, e);
    musicscore_host.show(x, e);
}

/* ----- pen ----- */

/* The pen is read by clicks and paints on the main thread while commands may come from the scheduler thread:
   every move holds the critical region. */
void musicscore_moveto(t_musicscore *x, long px, long py)
{
    kvo_critical region;
    x->pen_x = musicscore_coord((double)px);
    x->pen_y = musicscore_coord((double)py);
}

void musicscore_move(t_musicscore *x, long dx, long dy)
{
    kvo_critical region;
    x->pen_x = musicscore_coord(x->pen_x + (double)dx);
    x->pen_y = musicscore_coord(x->pen_y + (double)dy);
}

/* ----- lines ----- */

/* The callers hold the region. */
static void musicscore_addline(t_musicscore *x, double x1, double y1, double x2, double y2)
{
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        e->kind = DRAWLIST_LINE;
        e->left = x1, e->top = y1, e->right = x2, e->bottom = y2;
        musicscore_finish(x, e);
    }
}

void musicscore_lineto(t_musicscore *x, long px, long py)
{
    kvo_critical region;
    musicscore_addline(x, x->pen_x, x->pen_y, musicscore_coord((double)px), musicscore_coord((double)py));
    musicscore_moveto(x, px, py);
}

void musicscore_line(t_musicscore *x, long dx, long dy)
{
    kvo_critical region;
    double tx = musicscore_coord(x->pen_x + (double)dx), ty = musicscore_coord(x->pen_y + (double)dy);
    musicscore_addline(x, x->pen_x, x->pen_y, tx, ty);
    x->pen_x = tx;
    x->pen_y = ty;
}

void musicscore_linesegment(t_musicscore *x, long x1, long y1, long x2, long y2)
{
    kvo_critical region;
    musicscore_addline(x, musicscore_coord((double)x1), musicscore_coord((double)y1), musicscore_coord((double)x2),
                       musicscore_coord((double)y2));
}

/* ----- texts ----- */

void musicscore_font(t_musicscore *x, t_symbol *s, long ac, t_atom *av)
{
    long i = 0;
    if (ac < 1)
        return;
    kvo_critical region;
    if (atom_gettype(av) == A_SYM) {
        x->text_font_name = atom_getsym(av);
    } else if (atom_gettype(av) == A_LONG) {
        t_symbol *name = musicscore_host.fontname((long)atom_getlong(av));
        if (name != symbol_empty())
            x->text_font_name = name;
        else
            object_error(x->owner, "font: no font has the number %ld; keeping %s", (long)atom_getlong(av),
                         x->text_font_name->s_name);
    }
    i++;
    if (i < ac && (atom_gettype(av + i) == A_LONG || atom_gettype(av + i) == A_FLOAT)) {
        double size = atom_getfloat(av + i);
        if (size > 0)
            x->text_size = size;
        else
            object_error(x->owner, "size should be > 0; keeping %f instead", x->text_size);
        i++;
    }
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->style = (short)atom_getlong(av + i);
}

/* The callers hold the region. */
static void musicscore_addtext(t_musicscore *x, long kind, char *text, double w, long character)
{
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        e->kind = kind;
        e->left = x->pen_x;
        e->bottom = x->pen_y;
        e->right = e->left + w;
        e->top = e->bottom - x->text_size;
        e->text = text;
        e->character = (short)character;
        musicscore_finish(x, e);
        musicscore_advance(x, w);
    }
}

void musicscore_text(t_musicscore *x, t_symbol *s)
{
    kvo_critical region;
    double w, h;
    musicscore_host.measure(x->text_font_name, x->style, x->text_size, s->s_name, &w, &h);
    /* the entry points at the symbol's name, which the host keeps for ever; it is never written */
    musicscore_addtext(x, DRAWLIST_TEXT, (char *)s->s_name, w, 0);
}

/* The character is one byte of the older single-byte character set, as the drawing shows it. */
void musicscore_ascii(t_musicscore *x, long c)
{
    char one[2] = {(char)(c & 0xFF), 0};
    kvo_critical region;
    musicscore_addtext(x, DRAWLIST_ASCII, drawlist_emptytext,
                       musicscore_bytewidth(x->text_font_name, x->style, x->text_size, one), c);
}

/* ----- clef, signatures, bar line, tick ----- */

void musicscore_clef(t_musicscore *x, long clef)
{
    if (clef != 0 && clef != 1) {
        object_error(x->owner, "clef: %ld is no clef (0 treble, 1 bass)", clef);
        return;
    }
    char *glyph = clef == 0 ? treble_glyph : bass_glyph;
    /* the treble clef curls round the G line, the bass clef sits on the F line */
    double offset = clef == 0 ? 18 : 6;
    kvo_critical region;
    double w = musicscore_musicwidth(x, glyph);
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        x->pen_y = musicscore_topline(x, e) + offset;
        musicscore_advance(x, -w / 2);
        e->kind = DRAWLIST_CLEF;
        e->left = x->pen_x;
        e->bottom = x->pen_y + 12;
        e->right = e->left + w;
        e->top = e->bottom - x->text_size;
        e->text = glyph;
        musicscore_finish(x, e);
        musicscore_advance(x, w);
    }
}

void musicscore_timesig(t_musicscore *x, long numerator, long denominator)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%ld", numerator);
    kvo_critical region;
    double w = musicscore_musicwidth(x, digits);
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        double l = musicscore_topline(x, e);
        x->pen_y = l;
        e->kind = DRAWLIST_TIMESIG;
        e->bottom = l + 18;
        e->top = e->bottom - 24;
        e->value1 = numerator;
        e->value2 = denominator;
        e->left = x->pen_x - w / 2;
        e->right = e->left + w;
        musicscore_finish(x, e);
        musicscore_advance(x, w);
    }
}

static const char *musicscore_keysign(long count)
{
    return count > 0 ? "#" : count < 0 ? "b" : " ";
}

/* Signs past the score's right edge could never be seen, and drawing millions of them would hold the thread
   for minutes: a key signature wider than the score is refused whole, so that an entry's count is always
   the number of signs it shows. */
long musicscore_keysig_fits(t_musicscore *x, long count)
{
    kvo_critical region;
    double w = musicscore_musicwidth(x, musicscore_keysign(count)), width, height;
    musicscore_host.surface_size(x, &width, &height);
    double signs = (double)musicscore_signcount(count);
    if (w * signs <= width)
        return 1;
    object_error(x->owner, "keysig: %ld signs are wider than the score; at most %ld fit", count,
                 w > 0 ? (long)(width / w) : 0L);
    return 0;
}

void musicscore_keysig(t_musicscore *x, long count)
{
    kvo_critical region;
    if (!musicscore_keysig_fits(x, count))
        return;
    double w = musicscore_musicwidth(x, musicscore_keysign(count));
    double total = count ? w * (double)musicscore_signcount(count) : w;
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        x->pen_y = musicscore_findnote(x, e);
        musicscore_advance(x, -3);
        e->kind = DRAWLIST_KEYSIG;
        e->left = x->pen_x;
        e->top = x->pen_y;
        e->bottom = x->pen_y + x->staff_height;
        e->right = e->left + total;
        e->value2 = count;
        musicscore_finish(x, e);
        musicscore_advance(x, total);
    }
}

void musicscore_barline(t_musicscore *x)
{
    kvo_critical region;
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        long h = musicscore_unitheight(x);
        long system = musicscore_findsystem(x, e);
        /* one pixel above the first staff's top line, down to the last staff's bottom line */
        x->pen_y = system * musicscore_systemheight(x) + x->rhythmspace + x->abovestaff - 1;
        musicscore_advance(x, -2);
        e->kind = DRAWLIST_BARLINE;
        e->left = x->pen_x;
        e->right = x->pen_x + 4;
        e->top = x->pen_y;
        e->bottom = x->pen_y + (x->numstaves - 1) * h + x->staff_height;
        e->anchor_y = (long)e->top;
        e->value2 = 0;
        musicscore_finish(x, e);
    }
}

void musicscore_tick(t_musicscore *x)
{
    kvo_critical region;
    /* later text entries keep the tick's font until the next "font" */
    x->text_font_name = musicscore_musicfont();
    x->text_size = 12;
    x->style = 0;
    double w = musicscore_musicwidth(x, "%");
    x->colour = 25;
    t_drawlist_entry *e = musicscore_newobject(x);
    if (e) {
        long system = musicscore_findsystem(x, e);
        x->pen_y = system * musicscore_systemheight(x) + 1;
        musicscore_advance(x, -w / 2);
        e->kind = DRAWLIST_TICK;
        e->left = x->pen_x;
        e->right = x->pen_x + w / 2;
        e->top = x->pen_y;
        e->bottom = x->pen_y + 3;
        e->anchor_y = (long)e->top;
        musicscore_finish(x, e);
        musicscore_advance(x, w);
    }
    x->colour = 1;
    x->dirty = 1;
}

/* ----- notes and rests ----- */

int musicscore_accidentalcode(long code, unsigned char *acc)
{
    switch (code) {
    case MUSICSCORE_DOUBLEFLAT: *acc = MUSICSCORE_DOUBLEFLAT_CODE; return 1;
    case MUSICSCORE_FLAT: *acc = 'b'; return 1;
    case MUSICSCORE_NATURAL: *acc = 'n'; return 1;
    case MUSICSCORE_SHARP: *acc = '#'; return 1;
    case MUSICSCORE_DOUBLESHARP: *acc = MUSICSCORE_DOUBLESHARP_CODE; return 1;
    case MUSICSCORE_UNPITCHED: *acc = ' '; return 1;
    case MUSICSCORE_REST: *acc = ' '; return 1;
    default: return 0;
    }
}

void musicscore_note(t_musicscore *x, long code)
{
    unsigned char acc;
    if (!musicscore_accidentalcode(code, &acc)) {
        object_error(x->owner, "note: %ld is no note code (-2 to 2, 10 unpitched, -10 rest)", code);
        return;
    }
    kvo_critical region;
    t_drawlist_entry *e = musicscore_newobject(x);
    if (!e)
        return;
    double l = musicscore_topline(x, e);
    x->pen_y = musicscore_findnote(x, e);
    unsigned char glyph = MUSICSCORE_HEAD;
    e->kind = DRAWLIST_NOTE;
    if (code == MUSICSCORE_UNPITCHED) {
        x->pen_y = l + 12;
        glyph = MUSICSCORE_UNPITCHED_HEAD;
    } else if (code == MUSICSCORE_REST) {
        x->pen_y = l + 11;
        glyph = '/';
        e->kind = DRAWLIST_REST;
    }
    e->text = musicscore_notetext(acc, glyph);
    double w = musicscore_musicwidth(x, e->text);
    musicscore_advance(x, -w / 2);
    e->left = x->pen_x;
    e->right = e->left + w;
    e->bottom = x->pen_y;
    e->top = x->pen_y - 6;
    musicscore_place(x, e);
    /* never on top of the entry before it on the same staff */
    t_drawlist_entry *prev = e->older;
    if (prev && musicscore_samestaff(x, prev, e) && prev->right + 3 > x->pen_x) {
        x->pen_x = prev->right + 3;
        t_musicscore_spot s = musicscore_entryspot(e);
        s.left = x->pen_x;
        s.anchor_x = (long)x->pen_x;
        s.right = s.left + w;
        musicscore_moveentry(x, e, s);
    }
    musicscore_host.show(x, e);
    musicscore_advance(x, w);
}
