/* drawlist: entries of a retained display list, their chains, hit tests and command names. */
#include "kvo.drawlist.h"

#include <algorithm>

// One shared buffer: drawlist_freetext recognises it by address and never frees it.
char drawlist_emptytext[1] = {0};

/* ----- creation and removal ----- */

t_drawlist_entry *drawlist_newentry(t_drawlist *list)
{
    // The entry is allocated outside the critical region; only the linking below needs it.
    t_drawlist_entry *e = (t_drawlist_entry *)sysmem_newptrclear(sizeof(t_drawlist_entry));
    if (!e)
        return nullptr;
    // Zeroed memory leaves kind 0 and every link null; only the texts must point at the shared
    // empty buffer.
    e->text = drawlist_emptytext;
    for (int i = 0; i < DRAWLIST_TUPLET_LEVELS; i++)
        e->tuplet_labels[i] = drawlist_emptytext;
    kvo_critical region;
    // An empty list gets the entry as its first as well as its last.
    if (!list->first)
        list->first = e;
    // The entry goes at the newest end of the main chain only; the time chain is left for the
    // caller to link.
    e->older = list->last;
    if (list->last)
        list->last->newer = e;
    list->last = e;
    list->current = e;
    return e;
}

void drawlist_freetext(t_drawlist_entry *e)
{
    // Only notes and rests own their text; a text entry points at a symbol's name, which must not
    // be freed.
    if ((e->kind == DRAWLIST_NOTE || e->kind == DRAWLIST_REST) && e->text != drawlist_emptytext)
        sysmem_freeptr(e->text);
    // Resetting to the shared buffer lets a second call do nothing.
    e->text = drawlist_emptytext;
}

void drawlist_deleteentry(t_drawlist *list, t_drawlist_entry *e)
{
    kvo_critical region;
    // No older neighbour means e was first, so the header moves on to its newer one; the newer
    // side does the same for last.
    if (e->older)
        e->older->newer = e->newer;
    else
        list->first = e->newer;
    if (e->newer)
        e->newer->older = e->older;
    else
        list->last = e->older;
    // The time chain has no header, so only its neighbours are re-joined.
    if (e->older_in_time)
        e->older_in_time->newer_in_time = e->newer_in_time;
    if (e->newer_in_time)
        e->newer_in_time->older_in_time = e->older_in_time;
    // A current entry pointing at freed memory is dropped.
    if (list->current == e)
        list->current = nullptr;
    drawlist_freetext(e);
    sysmem_freeptr(e);
}

void drawlist_clear(t_drawlist *list)
{
    kvo_critical region;
    t_drawlist_entry *e = list->first;
    while (e) {
        // The next link is read before the entry is freed; the time chain needs no unlinking since
        // every entry goes.
        t_drawlist_entry *next = e->newer;
        drawlist_freetext(e);
        sysmem_freeptr(e);
        e = next;
    }
    list->first = list->last = list->current = nullptr;
}

/* ----- hit tests ----- */

/* The entry's rectangle with its corners in order, widened by the 2-pixel margin that makes thin lines and
   small glyphs easy to hit. */
static void drawlist_hitrect(const t_drawlist_entry *e, double *l, double *t, double *r, double *b)
{
    *l = std::min(e->left, e->right) - 2;
    *r = std::max(e->left, e->right) + 2;
    *t = std::min(e->top, e->bottom) - 2;
    *b = std::max(e->top, e->bottom) + 2;
}

t_drawlist_entry *drawlist_findmyPtr(double x, double y, const t_drawlist *list)
{
    kvo_critical region;
    // Walking from newest to oldest makes the entry drawn on top win a hit.
    for (t_drawlist_entry *e = list->last; e; e = e->older) {
        double l, t, r, b;
        drawlist_hitrect(e, &l, &t, &r, &b);
        // The rectangle is rebuilt from the widened corners: a line from (10, 10) to (10, 50) hits
        // from x 8 to 12.
        if (jgraphics_ptinrect(t_pt{x, y}, t_rect{l, t, r - l, b - t}))
            return e;
    }
    return nullptr;
}

t_drawlist_entry *drawlist_findmyPtrType(long x, long y, long kind, const t_drawlist *list)
{
    // A search of any kind uses the fractional test without the truncation below.
    if (kind == DRAWLIST_NONE)
        return drawlist_findmyPtr((double)x, (double)y, list);
    kvo_critical region;
    for (t_drawlist_entry *e = list->last; e; e = e->older) {
        double l, t, r, b;
        drawlist_hitrect(e, &l, &t, &r, &b);
        // The widened corners are truncated to whole pixels before the test.
        l = (long)l, t = (long)t, r = (long)r, b = (long)b;
        if (!jgraphics_ptinrect(t_pt{(double)x, (double)y}, t_rect{l, t, r - l, b - t}))
            continue;
        // A note search also takes rests; other kinds need an exact match.
        if (e->kind == kind || (kind == DRAWLIST_NOTE && e->kind == DRAWLIST_REST))
            return e;
    }
    return nullptr;
}

/* ----- re-linking ----- */

/* Moves e to just after target along one of the two chains, given by its pair of links. */
static void drawlist_moveafter(t_drawlist_entry *target, t_drawlist_entry *e,
                               t_drawlist_entry *t_drawlist_entry::*older, t_drawlist_entry *t_drawlist_entry::*newer)
{
    // e is unlinked before target's newer neighbour is read, so when e already follows target it
    // goes back in the same place instead of linking to itself.
    if (e->*older)
        (e->*older)->*newer = e->*newer;
    if (e->*newer)
        (e->*newer)->*older = e->*older;
    // Member pointers let one routine serve both the main chain and the time chain.
    t_drawlist_entry *after = target->*newer;
    e->*older = target;
    e->*newer = after;
    target->*newer = e;
    if (after)
        after->*older = e;
}

void drawlist_exchangemyPtr(t_drawlist_entry *target, t_drawlist_entry *e)
{
    kvo_critical region;
    drawlist_moveafter(target, e, &t_drawlist_entry::older, &t_drawlist_entry::newer);
}

void drawlist_exchangemydeltaPtr(t_drawlist_entry *target, t_drawlist_entry *e)
{
    kvo_critical region;
    drawlist_moveafter(target, e, &t_drawlist_entry::older_in_time, &t_drawlist_entry::newer_in_time);
}

/* ----- command names ----- */

long drawlist_type2opcode(t_symbol *name)
{
    // Three names map to DRAWLIST_LINE; DRAWLIST_PICTUREFILE and DRAWLIST_REST have no name here.
    static const struct {
        const char *name;
        long code;
    } names[] = {
        {"Line", DRAWLIST_LINE},
        {"LineTo", DRAWLIST_LINE},
        {"LineSegment", DRAWLIST_LINE},
        {"PaintRect", DRAWLIST_PAINTRECT},
        {"frameRect", DRAWLIST_FRAMERECT},
        {"EraseRect", DRAWLIST_ERASERECT},
        {"PaintRoundRect", DRAWLIST_PAINTROUNDRECT},
        {"frameRoundRect", DRAWLIST_FRAMEROUNDRECT},
        {"EraseRoundRect", DRAWLIST_ERASEROUNDRECT},
        {"PaintOval", DRAWLIST_PAINTOVAL},
        {"frameOval", DRAWLIST_FRAMEOVAL},
        {"EraseOval", DRAWLIST_ERASEOVAL},
        {"PaintArc", DRAWLIST_PAINTARC},
        {"frameArc", DRAWLIST_FRAMEARC},
        {"EraseArc", DRAWLIST_ERASEARC},
        {"pixel", DRAWLIST_PIXEL},
        {"text", DRAWLIST_TEXT},
        {"ascii", DRAWLIST_ASCII},
        {"resource", DRAWLIST_RESOURCE},
        {"clef", DRAWLIST_CLEF},
        {"timesig", DRAWLIST_TIMESIG},
        {"barline", DRAWLIST_BARLINE},
        {"keysig", DRAWLIST_KEYSIG},
        {"tick", DRAWLIST_TICK},
        {"note", DRAWLIST_NOTE},
    };
    // gensym interns names, so a pointer comparison is a string comparison; the list is scanned in
    // order on every call.
    for (const auto &n : names)
        if (gensym(n.name) == name)
            return n.code;
    return DRAWLIST_NONE;
}

/* ----- text for the host ----- */

size_t drawlist_macroman_to_utf8(const char *text, char *out, size_t size)
{
    static const uint16_t high[128] = {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
        0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
        0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
        0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
        0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
        0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
        0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    };
    // A size of 0 leaves no room even for the terminating zero, so nothing is written.
    size_t n = 0;
    if (!size)
        return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        char buf[3];
        size_t len;
        // Bytes below 0x80 are copied unchanged.
        if (*p < 0x80) {
            buf[0] = (char)*p;
            len = 1;
        } else {
            // A high byte indexes the table from 0, and the code unit found is encoded as UTF-8.
            unsigned c = high[*p - 0x80];
            // Below 0x800 two bytes are enough: 0x100 gives 0xC4 0x80.
            if (c < 0x800) {
                buf[0] = (char)(0xC0 | (c >> 6));
                buf[1] = (char)(0x80 | (c & 0x3F));
                len = 2;
            } else {
                // Otherwise three bytes: the top four bits, then two groups of six.
                buf[0] = (char)(0xE0 | (c >> 12));
                buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
                buf[2] = (char)(0x80 | (c & 0x3F));
                len = 3;
            }
        }
        // A character that would leave no byte for the terminating zero is dropped with the rest:
        // with size 4 a three-byte character fits and n becomes 3.
        if (n + len >= size)
            break;
        for (size_t i = 0; i < len; i++)
            out[n++] = buf[i];
    }
    // The output is terminated even when input stopped early.
    out[n] = 0;
    return n;
}

/* ----- drawing ----- */

void drawlist_drawmyPtr(t_jgraphics *g, const t_drawlist_entry *e)
{
    switch (e->kind) {
    case DRAWLIST_LINE:
        // A line runs from the left-top corner to the right-bottom one, so either slope is kept.
        jgraphics_move_to(g, e->left, e->top);
        jgraphics_line_to(g, e->right, e->bottom);
        jgraphics_stroke(g);
        break;
    case DRAWLIST_TEXT:
        /* a symbol's name: already the host's UTF-8 */
        jgraphics_move_to(g, e->left, e->bottom);
        // Text stands on the bottom edge, its baseline.
        jgraphics_show_text(g, e->text);
        break;
    case DRAWLIST_ASCII: {
        // Only the low byte of the character is drawn, converted from Mac Roman; a 4-byte buffer
        // holds one three-byte character and its zero.
        char one[2] = {(char)(e->character & 0xFF), 0};
        char utf8[4];
        drawlist_macroman_to_utf8(one, utf8, sizeof utf8);
        jgraphics_move_to(g, e->left, e->bottom);
        jgraphics_show_text(g, utf8);
        break;
    }
    default:
        break;
    }
}
