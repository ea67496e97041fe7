/* musicscore: drawing one entry into the offscreen: clefs, signatures, bar lines, ticks, and notes and rests
   with accidentals, dots, ties, stems, beams, ledger lines and tuplet brackets. Lines, texts and characters
   are drawn by the display list. */
#include "kvo.musicscore-paint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvo.joffscreen.h"
#include "kvo.musicscore-internal.h"

/* ----- the music font's codes ----- */

/* Note texts keep the single-byte codes of an older font layout. "MusicText" keeps those glyphs at plain
   ASCII characters, so every code of this table becomes its character before the host measures or draws it. */
static unsigned char musicscore_mapcode(unsigned char c)
{
    switch (c) {
    case 0xA8: return '(';  /* thirty-second rest */
    case 0xAD: return '-';  /* head without rhythm */
    case 0xAE: return ',';  /* unpitched head */
    case 0xB7: return ':';  /* whole rest */
    case 0xBA: return 'N';  /* double flat */
    case 0xC5: return ';';  /* sixteenth rest */
    case 0xCE: return '<';  /* quarter rest */
    case 0xCF: return '>';  /* beamed head */
    case 0xD0: return 'B';  /* unpitched beamed head */
    case 0xDC: return 'O';  /* double sharp */
    case 0xE4: return 'A';  /* eighth rest */
    case 0xEE: return '@';  /* half rest */
    default: return c;
    }
}

/* The host takes UTF-8. After the table, a byte above 127 can only be a code the table leaves alone (the
   crossed head of a note whose rhythm was deleted): it goes as the Unicode character of its Mac Roman code,
   where the font keeps that glyph too. */
static std::string musicscore_maptext(const char *text)
{
    size_t length = strlen(text);
    std::string mapped(text, length);
    for (char &c : mapped)
        c = (char)musicscore_mapcode((unsigned char)c);
    std::string utf8(4 * length + 1, '\0');
    utf8.resize(drawlist_macroman_to_utf8(mapped.c_str(), &utf8[0], utf8.size()));
    return utf8;
}

void musicscore_jfont_musictext_measure(t_jfont *font, const char *text, double *width, double *height)
{
    jfont_text_measure(font, musicscore_maptext(text).c_str(), width, height);
}

void musicscore_show_musictext(t_jgraphics *g, const char *text)
{
    jgraphics_show_text(g, musicscore_maptext(text).c_str());
}

static double musicscore_mappedwidth(t_jfont *font, const char *text)
{
    double w, h;
    musicscore_jfont_musictext_measure(font, text, &w, &h);
    return w;
}

/* ----- beam groups ----- */

/* The extent of the beam group being drawn, found at its first note and read by the notes after it. One set
   for every engine of the bundle, as groups are drawn whole, one after another. */
static short m;           /* highest note (smallest position) of the group */
static short lowest;      /* lowest note (largest position) */
static short n;           /* most beams of any note in the group */
static short drawflipped; /* 1 when the group's stems point down */

static void musicscore_groupstate(const t_musicscore *x, const t_drawlist_entry *e)
{
    m = lowest = (short)(long)e->bottom;
    n = e->beams;
    for (const t_drawlist_entry *p = musicscore_findnextentryPtr(x, e);
         p && p->beams > 0 && p->group_start == 0 && musicscore_samestaff(x, e, p);
         p = musicscore_findnextentryPtr(x, p)) {
        m = std::min(m, (short)(long)p->bottom);
        lowest = std::max(lowest, (short)(long)p->bottom);
        n = std::max(n, p->beams);
    }
}

/* Stems point down when the group reaches farther above its staff's middle line than below it. */
static short musicscore_stemrule(const t_musicscore *x, long unittop)
{
    long mid = unittop + x->rhythmspace + x->abovestaff + x->staff_height / 2;
    return mid - m > lowest - mid ? 1 : 0;
}

/* ----- pieces of a note ----- */

/* The pen moves vertically after each key-signature sign, in the order of the signs on a treble staff
   (sharps F C G D A E B, flats B E A D G C F); signs after the seventh stay level. */
double musicscore_keysig_step(long count, long i)
{
    static const double sharp_moves[7] = {9, -12, 9, 9, -12, 9, -12};
    static const double flat_moves[7] = {-9, 12, -9, 12, -9, 12, -9};
    if (i < 0 || i >= 7 || count == 0)
        return 0;
    return count > 0 ? sharp_moves[i] : flat_moves[i];
}

static void musicscore_drawkeysig(t_musicscore *x, t_jgraphics *g, const t_drawlist_entry *e)
{
    /* the count was checked against the score's width when the entry was made */
    long c = (long)e->value2;
    jgraphics_move_to(g, e->left, e->top);
    jgraphics_set_font(g, x->music_font);
    if (c == 0)
        return;
    const char *sign = c < 0 ? "b" : "#";
    double w, h;
    jgraphics_text_measure(g, sign, &w, &h);
    jgraphics_rel_move_to(g, -w / 2, 0);
    const unsigned long signs = musicscore_signcount(c);
    for (unsigned long i = 0; i < signs; i++) {
        jgraphics_show_text(g, sign);
        jgraphics_rel_move_to(g, 0, musicscore_keysig_step(c, (long)i));
    }
}

static void musicscore_drawtimesig(t_musicscore *x, t_jgraphics *g, const t_drawlist_entry *e)
{
    char numerator[32], denominator[32];
    snprintf(numerator, sizeof numerator, "%ld", (long)e->value1);
    snprintf(denominator, sizeof denominator, "%ld", (long)e->value2);
    jgraphics_set_font(g, x->music_font);
    double w, h;
    jgraphics_text_measure(g, numerator, &w, &h);
    jgraphics_move_to(g, e->left - w / 2, e->bottom - 13);
    jgraphics_show_text(g, numerator);
    jgraphics_move_to(g, e->left - w / 2, e->bottom - 1);
    jgraphics_show_text(g, denominator);
}

static void musicscore_drawbarline(t_musicscore *x, t_jgraphics *g, const t_drawlist_entry *e)
{
    if (x->final_barline && e->value2 != 0) {
        jgraphics_move_to(g, e->left - 5, e->top);
        jgraphics_line_to(g, e->left - 5, e->bottom);
        jgraphics_stroke(g);
        jgraphics_set_line_width(g, 4);
        jgraphics_move_to(g, e->left - 5, e->bottom);
        jgraphics_rel_move_to(g, 3, -3);
        jgraphics_rel_line_to(g, 0, -(e->bottom - e->top - 3));
        jgraphics_stroke(g);
        jgraphics_set_line_width(g, 1);
        return;
    }
    jgraphics_set_line_width(g, 1);
    jgraphics_move_to(g, e->left + 2, e->top);
    jgraphics_line_to(g, e->left + 2, e->bottom);
    jgraphics_stroke(g);
}

void musicscore_ledgers(t_musicscore *x, t_drawlist_entry *e)
{
    kvo_critical region;
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    musicscore_checkforflip(x, e);
    short t = (short)(musicscore_findstaff(x, e) + x->rhythmspace + x->abovestaff + 3);
    jgraphics_set_line_width(g, 1);
    if (t > e->bottom) {
        for (long k = 1; t - e->bottom > 6 * k; k++) {
            jgraphics_move_to(g, e->left + 6, t - 6 * k - 3);
            jgraphics_rel_line_to(g, 11, 0);
        }
    }
    long b = t + x->staff_height;
    if (e->bottom > b) {
        for (long k = 0; e->bottom - b > 6 * k; k++) {
            jgraphics_move_to(g, e->left + 6, b + 6 * k + 3);
            jgraphics_rel_line_to(g, 11, 0);
        }
    }
    jgraphics_stroke(g);
}

/* The text of a note as drawn: its accidental only where the measure and the key signature ask for it. */
static std::string musicscore_shown(const t_musicscore *x, const t_drawlist_entry *e, long pitch)
{
    char acc = musicscore_checkforaccidental(x, e, pitch) ? (char)musicscore_accidental(e) : ' ';
    return std::string{acc, (char)musicscore_glyph(e)};
}

/* Drawing the dots anchors the note at its head, as it always has: the staff it is found in, the steps of a
   later drag and its reading order follow from there. */
static void musicscore_drawdots(t_musicscore *x, t_jgraphics *g, t_drawlist_entry *e, double wF)
{
    t_musicscore_spot s = musicscore_entryspot(e);
    s.anchor_y = (long)e->bottom;
    musicscore_moveentry(x, e, s);
    /* a note on a line has its dots in the space above */
    double dy = musicscore_isonstaffline(x, e) ? 3 : 1;
    jgraphics_move_to(g, e->left + wF + 1, e->bottom - dy);
    for (long i = 0; i < e->dots; i++) {
        jgraphics_show_text(g, ".");
        jgraphics_rel_move_to(g, 1, 0);
    }
}

static void musicscore_drawtie(t_musicscore *x, t_jgraphics *g, const t_drawlist_entry *e, double wF, long unittop)
{
    if (e->group_start)
        musicscore_groupstate(x, e);
    drawflipped = musicscore_stemrule(x, unittop);
    jgraphics_move_to(g, e->left + wF, e->bottom + 2);
    const t_drawlist_entry *next = musicscore_findnextentryPtr(x, e);
    long end = next ? (long)(next->left - 4) : (long)(e->left + wF + 14);
    if (e->kind == DRAWLIST_REST)
        return;
    jgraphics_set_line_width(g, 1);
    double x0 = e->left + wF + 2;
    double bend = drawflipped ? -8 : 8;
    jgraphics_curve_to(g, x0, e->bottom, x0 + (end - x0) / 2, e->bottom + bend, end, e->bottom);
    jgraphics_stroke(g);
}

/* Stems end 22 pixels above the group's highest note (14 below its lowest) and 4 pixels further for each
   beam of the group; beam i = 0 is the outermost. */
static double musicscore_beamlevel(long i)
{
    return drawflipped ? lowest + 14 + 4 * n - 4 * i : m - 22 - 4 * n + 4 * i;
}

static void musicscore_drawbeamed(t_musicscore *x, t_jgraphics *g, const t_drawlist_entry *e, const std::string &text,
                                  double wF, double wA, long unittop)
{
    if (e->group_start)
        musicscore_groupstate(x, e);
    drawflipped = musicscore_stemrule(x, unittop);
    const bool up = !drawflipped;
    jgraphics_set_line_width(g, 1);
    jgraphics_move_to(g, e->left - 1, e->bottom);
    musicscore_show_musictext(g, text.c_str());

    const double xs = up ? e->left + wF - 2 : e->left + wA - 1;
    const double base = up ? e->bottom - 2 : e->bottom - 1;
    const unsigned char glyph = musicscore_glyph(e);
    /* beamed heads get their stem here; the other glyphs carry their own */
    if (glyph == MUSICSCORE_BEAMED_HEAD || glyph == MUSICSCORE_UNPITCHED_BEAMED_HEAD) {
        jgraphics_set_line_width(g, 1);
        jgraphics_move_to(g, xs, base);
        jgraphics_line_to(g, xs, musicscore_beamlevel(0));
        jgraphics_stroke(g);
    }
    jgraphics_move_to(g, xs, musicscore_beamlevel(0));

    const t_drawlist_entry *next = musicscore_findnextentryPtr(x, e);
    if (!next || next->group_start == 1 || !musicscore_samestaff(x, e, next)) {
        for (long i = 0; i < e->beams; i++) {
            jgraphics_set_line_width(g, 3);
            jgraphics_move_to(g, xs, musicscore_beamlevel(i));
            jgraphics_rel_line_to(g, -6, 0);
        }
        jgraphics_stroke(g);
        return;
    }
    for (long i = 0; i < e->beams; i++) {
        const double y = musicscore_beamlevel(i);
        jgraphics_set_line_width(g, 3);
        if (next->beams > i) {
            if (i == 0 || next->subbeam_break == 0) {
                jgraphics_move_to(g, xs, y);
                jgraphics_line_to(g, up ? next->left + wF - 2 : next->left + wA - 1, y);
            } else {
                jgraphics_line_to(g, up ? e->left + wF - 8 : e->left + wA - 6, y);
            }
            jgraphics_stroke(g);
        } else if (e->group_start || e->subbeam_break == 1) {
            jgraphics_line_to(g, up ? e->left + wF + 4 : e->left + wA + 5, y);
            jgraphics_stroke(g);
        } else {
            const t_drawlist_entry *prev = musicscore_findpreviousentryPtr(x, e);
            if (prev && prev->beams < e->beams) {
                jgraphics_line_to(g, up ? e->left + wF - 8 : e->left + wA - 7, y);
                jgraphics_stroke(g);
            }
        }
        /* where the next beam's stubs start from */
        jgraphics_move_to(g, xs, up ? y + 10 : musicscore_beamlevel(i + 1));
    }
}

/* ----- tuplet brackets ----- */

static void musicscore_drawbracket(const t_musicscore_bracket *b, void *arg)
{
    t_jgraphics *g = (t_jgraphics *)arg;
    const char *label = b->label ? b->label : "";
    t_jfont *font = jfont_create("Geneva", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 9);
    double wl, h;
    jfont_text_measure(font, label, &wl, &h);
    long half = (long)((b->end_x - b->first->left - 4 - wl) / 2);
    /* the line lies 3 pixels beyond y, away from the notes; the hooks turn back to y */
    const double hook = b->above ? -3 : 3;
    const double x0 = b->first->left + 6;
    jgraphics_set_line_width(g, 1);
    jgraphics_move_to(g, x0, b->y);
    jgraphics_rel_line_to(g, 0, hook);
    jgraphics_rel_line_to(g, half - 2, 0);
    jgraphics_stroke(g);
    const double cx = x0 + half, cy = b->y + hook + 4;
    jgraphics_set_font(g, font);
    jgraphics_move_to(g, cx, cy);
    jgraphics_show_text(g, label);
    /* the second half starts where the label ended */
    double ex, ey;
    jgraphics_get_current_point(g, &ex, &ey);
    jgraphics_move_to(g, ex + 2, cy - 4);
    jgraphics_rel_line_to(g, half - 2, 0);
    jgraphics_rel_line_to(g, 0, -hook);
    jgraphics_stroke(g);
    jfont_destroy(font);
}

/* ----- notes and rests ----- */

static void musicscore_drawnote(t_musicscore *x, t_jgraphics *g, t_drawlist_entry *e)
{
    if (e->kind == DRAWLIST_NOTE)
        musicscore_ledgers(x, e);
    jgraphics_set_font(g, x->music_font);
    const char first[2] = {e->text[0], 0};
    const double wF = musicscore_mappedwidth(x->music_font, e->text);
    const double wA = musicscore_mappedwidth(x->music_font, first);
    long unittop;
    musicscore_staffindex(x, e->bottom, &unittop);
    const long pitch = musicscore_notepitch(x, e);
    if (e->dots > 0)
        musicscore_drawdots(x, g, e, wF);
    if (e->tie)
        musicscore_drawtie(x, g, e, wF, unittop);
    const std::string text = musicscore_shown(x, e, pitch);
    if (e->beams > 0) {
        musicscore_drawbeamed(x, g, e, text, wF, wA, unittop);
    } else {
        jgraphics_move_to(g, e->left, e->bottom);
        musicscore_show_musictext(g, text.c_str());
    }
    jgraphics_set_line_width(g, 1);
    musicscore_tuplet_brackets(x, e, musicscore_drawbracket, g);
}

void musicscore_drawmyPtr(t_musicscore *x, t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x || !e || !x->offscreen)
        return;
    t_jgraphics *g = joffscreen_get_jgraphics(x->offscreen);
    t_jrgba colour;
    set_jrgba_from_palette_index(e->colour, &colour);
    jgraphics_set_source_jrgba(g, &colour);
    const char *family = e->font_name ? e->font_name->s_name : "Arial";
    t_jfont *font = jfont_create(family, (e->face == 1 || e->face == 3) ? JGRAPHICS_FONT_SLANT_ITALIC
                                                                          : JGRAPHICS_FONT_SLANT_NORMAL,
                                 (e->face == 2 || e->face == 3) ? JGRAPHICS_FONT_WEIGHT_BOLD
                                                                : JGRAPHICS_FONT_WEIGHT_NORMAL,
                                 e->font_size);
    jgraphics_set_font(g, font);
    jgraphics_set_line_width(g, e->pen_width);
    switch (e->kind) {
    case DRAWLIST_LINE:
    case DRAWLIST_TEXT:
    case DRAWLIST_ASCII:
        drawlist_drawmyPtr(g, e);
        break;
    case DRAWLIST_CLEF:
        jgraphics_set_font(g, x->music_font);
        jgraphics_move_to(g, e->left, e->bottom - 12);
        musicscore_show_musictext(g, e->text);
        break;
    case DRAWLIST_TIMESIG:
        musicscore_drawtimesig(x, g, e);
        break;
    case DRAWLIST_BARLINE:
        musicscore_drawbarline(x, g, e);
        break;
    case DRAWLIST_KEYSIG:
        musicscore_drawkeysig(x, g, e);
        break;
    case DRAWLIST_TICK:
        jgraphics_move_to(g, e->left, e->bottom);
        jgraphics_show_text(g, "%");
        break;
    case DRAWLIST_NOTE:
    case DRAWLIST_REST:
        if (e->text && e->text[0])
            musicscore_drawnote(x, g, e);
        break;
    default:
        break;
    }
    jgraphics_new_path(g);
    jfont_destroy(font);
}
