/* musicscore: vertical positions and pitches, the rhythm band, the glyph alphabet of notes and rests, stem
   direction and whether an accidental is shown. */
#include "kvo.musicscore-internal.h"

#include <cstring>

/* ----- positions and pitches ----- */

/* offset: pixels below the top line of a treble staff, 3 per diatonic step, 21 per octave. */
long musicscore_position2pitch(long offset)
{
    long r = offset % 21;
    if (r < 0)
        r += 21;
    long q = (offset - r) / 21;
    long base;
    switch (r) {
    case 3: base = 76; break;
    case 6: base = 74; break;
    case 9: base = 72; break;
    case 12: base = 71; break;
    case 15: base = 69; break;
    case 18: base = 67; break;
    default: base = 77; break;
    }
    return base - 12 * q;
}

/* The header clef of a staff index; a note in the gap below a system's last staff reads that last staff's. */
static short musicscore_clefof(const t_musicscore *x, long k)
{
    if (k >= x->numstaves)
        k = x->numstaves - 1;
    if (k < 0)
        k = 0;
    if (k >= MUSICSCORE_MAXSTAVES)
        k = MUSICSCORE_MAXSTAVES - 1;
    return x->clefs[k];
}

long musicscore_notepitch(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    long u;
    long k = musicscore_staffindex(x, e->bottom, &u);
    long y = (long)e->bottom;
    /* a bass staff reads 20 semitones lower: its top line is A3 */
    if (musicscore_clefof(x, k) == 1)
        y += 36;
    return musicscore_position2pitch(y - u - x->rhythmspace - x->abovestaff);
}

long musicscore_findnote(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x)
        return 0;
    if (!e)
        return -1;
    long u = musicscore_findstaff(x, e);
    return u + x->rhythmspace + MUSICSCORE_STEP * ((e->anchor_y - u - x->rhythmspace) / MUSICSCORE_STEP);
}

long musicscore_isonstaffline(const t_musicscore *x, const t_drawlist_entry *e)
{
    kvo_critical region;
    if (!x || !e)
        return 0;
    long u = musicscore_anchorunittop(x, (long)e->bottom);
    long d = (long)(e->bottom - u - x->rhythmspace);
    return d % 6 == 0;
}

long musicscore_isinrhythmspace(const t_musicscore *x, double px, double py, double scroll)
{
    kvo_critical region;
    if (!x)
        return 0;
    double y = py + scroll;
    long u = 0;
    if (musicscore_systemheight(x)) {
        /* below the last staff of a system, in its gap, including gaps taller than a staff */
        if (musicscore_staffindex(x, y, &u) >= x->numstaves)
            return -1;
    }
    return y <= u + x->rhythmspace + 1;
}

/* ----- glyphs ----- */

void musicscore_note2rest(t_drawlist_entry *e)
{
    unsigned char g = musicscore_glyph(e);
    switch (g) {
    case 'w': case 'W': g = MUSICSCORE_WHOLE_REST; break;
    case 'h': case 'H': g = MUSICSCORE_HALF_REST; break;
    case 'q': case 'Q': g = MUSICSCORE_QUARTER_REST; break;
    case 'e': case 'E': g = MUSICSCORE_EIGHTH_REST; break;
    case 'x': case 'X': g = MUSICSCORE_SIXTEENTH_REST; break;
    case MUSICSCORE_HEAD: g = '/'; break;
    case MUSICSCORE_BEAMED_HEAD:
        if (e->beams == 1)
            g = MUSICSCORE_EIGHTH_REST;
        else if (e->beams == 2)
            g = MUSICSCORE_SIXTEENTH_REST;
        else if (e->beams == 3)
            g = MUSICSCORE_THIRTYSECOND_REST;
        break;
    default: break;
    }
    musicscore_setglyph(e, g);
    e->kind = DRAWLIST_REST;
}

void musicscore_rest2note(t_drawlist_entry *e)
{
    unsigned char g = musicscore_glyph(e);
    unsigned char n = g;
    switch (g) {
    case MUSICSCORE_WHOLE_REST: n = 'w'; break;
    case MUSICSCORE_HALF_REST: n = 'H'; break;
    case MUSICSCORE_QUARTER_REST: n = 'Q'; break;
    case MUSICSCORE_EIGHTH_REST: n = 'E'; break;
    case MUSICSCORE_SIXTEENTH_REST: n = 'X'; break;
    case '/': n = MUSICSCORE_HEAD; break;
    case MUSICSCORE_THIRTYSECOND_REST: n = MUSICSCORE_BEAMED_HEAD; break;
    default: break;
    }
    if (n != g && e->beams != 0)
        n = MUSICSCORE_BEAMED_HEAD;
    musicscore_setglyph(e, n);
    e->kind = DRAWLIST_NOTE;
}

/* Pitched and unpitched forms of the same glyphs, stem up, stem down and heads. */
static const unsigned char pitched_forms[] = {'w', 'h', 'q', 'e', 'x', 'W', 'H', 'Q', 'E', 'X',
                                              MUSICSCORE_HEAD, MUSICSCORE_BEAMED_HEAD};
static const unsigned char unpitched_forms[] = {'v', 'i', 'r', 'd', 'y', 'V', 'I', 'R', 'D', 'Y',
                                                MUSICSCORE_UNPITCHED_HEAD, MUSICSCORE_UNPITCHED_BEAMED_HEAD};

static void musicscore_mapglyph(t_drawlist_entry *e, const unsigned char *from, const unsigned char *to)
{
    unsigned char g = musicscore_glyph(e);
    for (size_t i = 0; i < sizeof pitched_forms; i++)
        if (from[i] == g) {
            musicscore_setglyph(e, to[i]);
            return;
        }
}

void musicscore_pitched2unpitched(t_drawlist_entry *e)
{
    musicscore_mapglyph(e, pitched_forms, unpitched_forms);
}

void musicscore_unpitched2pitched(t_drawlist_entry *e)
{
    musicscore_mapglyph(e, unpitched_forms, pitched_forms);
}

/* Only note letters with a stem turn: whole notes have none, and heads, rests and the head left after a
   deleted rhythm ("4") keep their code. */
void musicscore_checkforflip(const t_musicscore *x, t_drawlist_entry *e)
{
    kvo_critical region;
    static const char stem_up[] = "hqexirdy";
    static const char stem_down[] = "WHQEXVIRDY";
    unsigned char g = musicscore_glyph(e);
    if (!g)
        return;
    double d = e->bottom - musicscore_findstaff(x, e) - x->rhythmspace - x->abovestaff;
    if (d < 12 && strchr(stem_up, g))
        musicscore_setglyph(e, (unsigned char)(g - 32));
    else if (d > 11 && strchr(stem_down, g))
        musicscore_setglyph(e, (unsigned char)(g + 32));
}

/* ----- accidentals ----- */

/* A note at the same height of the same staff. */
static int musicscore_sameplace(const t_musicscore *x, const t_drawlist_entry *a, const t_drawlist_entry *b)
{
    return a->kind == DRAWLIST_NOTE && musicscore_samestaff(x, a, b) && a->bottom == b->bottom;
}

long musicscore_checkforaccidental(const t_musicscore *x, const t_drawlist_entry *e, long pitch)
{
    kvo_critical region;
    unsigned char acc = musicscore_accidental(e);
    /* an accidental earlier in the measure decides */
    const t_drawlist_entry *b1 = musicscore_findpreviousbarlinePtr(x, e);
    long x1 = b1 ? (long)b1->left : 0;
    const t_drawlist_entry *p = e->older;
    for (; p && p->left > x1; p = p->older)
        if (musicscore_sameplace(x, p, e))
            return musicscore_accidental(p) != acc;
    /* then one in the measure before, which this note may cancel */
    if (p && b1) {
        const t_drawlist_entry *b2 = musicscore_findpreviousbarlinePtr(x, b1);
        if (b2) {
            long x2 = (long)b2->left;
            for (const t_drawlist_entry *q = p->older; q && q->left > x2; q = q->older)
                if (musicscore_sameplace(x, q, e)) {
                    if (musicscore_accidental(q) != acc)
                        return 1;
                    break;
                }
        }
    }
    /* then the key signature */
    long c = pitch % 12;
    if (c < 0)
        c += 12;
    long n = x->key_signature;
    if (n > 0) {
        long place;
        switch (c) {
        case 0: place = 1; break;
        case 7: place = 2; break;
        case 2: place = 3; break;
        case 9: place = 4; break;
        case 4: place = 5; break;
        case 11: place = 6; break;
        default: place = 0; break;
        }
        if (n > place)
            return acc != '#';
    } else if (n < 0) {
        long place;
        switch (c) {
        case 4: place = -1; break;
        case 9: place = -2; break;
        case 2: place = -3; break;
        case 7: place = -4; break;
        case 0: place = -5; break;
        case 5: place = -6; break;
        default: place = 0; break;
        }
        if (place > n)
            return acc != 'b';
    }
    return acc != 'n';
}
