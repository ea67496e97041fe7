/* What the engine's sources share among themselves: the host services the engine reaches through one table,
   and small geometry helpers. Not for the boxes that embed the engine. */
#ifndef KVO_MUSICSCORE_INTERNAL_H
#define KVO_MUSICSCORE_INTERNAL_H

#include "kvo.musicscore.h"

/* Host services of the engine. They sit in one table so that the engine's rules can be exercised with a font
   of fixed metrics, a scripted keyboard and a counted alert, and so that the drawing side plugs in at one
   place. The defaults live in kvo.musicscore-host.cpp. */
typedef struct _musicscore_host {
    /* Advance width and height of a UTF-8 text in a font; face: 1 italic, 2 bold, 3 both. */
    void (*measure)(t_symbol *font, short face, double size, const char *text, double *width, double *height);
    /* Name of a host font number; the empty symbol for an unknown one. */
    t_symbol *(*fontname)(long number);
    /* The keyboard map: key code k is held when bit k % 8 of byte k / 8 is set. */
    void (*getkeys)(unsigned char map[16]);
    /* The user's alert sound, for refused edits. */
    void (*alert)(void);
    /* Shows a new entry: draws it into the offscreen at once, or leaves it to the next full repaint. */
    void (*show)(t_musicscore *x, t_drawlist_entry *e);
    /* Invalidates the score layer and asks the owner box to repaint. */
    void (*refresh)(t_musicscore *x);
    /* The owner box's rectangle of that name ("patching_rect", "presentation_rect"); 0 when it has one. */
    long (*boxrect)(t_musicscore *x, t_symbol *name, t_rect *r);
    /* Makes the offscreen (and the music font) of that size, creating it or keeping its content. */
    void (*surface)(t_musicscore *x, double width, double height);
    /* Size of the offscreen in pixels; 0, 0 without one. */
    void (*surface_size)(const t_musicscore *x, double *width, double *height);
    /* Frees the offscreen, the music font and the scroll bar. */
    void (*release)(t_musicscore *x);
    /* Creates the scroll bar from the box's two rectangles (with the offscreen height as its maximum), or frees
       it when the rectangles are 0. */
    void (*scrollbar)(t_musicscore *x, const t_rect *patching, const t_rect *presentation);
    /* Scroll bar: frame width, frame colour, back to the top, the box rectangle of that name changed, scroll
       offset of a view (0 without a scroll bar). */
    void (*scrollbar_frame)(t_musicscore *x, double width);
    void (*scrollbar_framecolor)(t_musicscore *x, long index);
    void (*scrollbar_top)(t_musicscore *x);
    void (*scrollbar_update)(t_musicscore *x, t_symbol *name);
    double (*scroll)(t_musicscore *x, t_object *view);
    /* Hands a mouse event (MUSICSCORE_MOUSE_*) to the scroll bar; answers 1 when the point is on it. */
    long (*scrollbar_mouse)(t_musicscore *x, t_object *view, long event, t_pt pt, long modifiers);
    /* Whether a patcher view is locked; shows a cursor (MUSICSCORE_ARROW or one of the ten images). */
    long (*view_locked)(t_object *view);
    void (*cursor)(t_musicscore *x, t_object *view, long number);
    /* Loads the ten cursor images from a bundle's resources. */
    void (*load_cursors)(const void *bundle);
} t_musicscore_host;

enum { MUSICSCORE_MOUSE_DOWN, MUSICSCORE_MOUSE_DRAG, MUSICSCORE_MOUSE_MOVE, MUSICSCORE_MOUSE_UP };
#define MUSICSCORE_ARROW (-1)

extern t_musicscore_host musicscore_host;
/* The defaults, for tests that replace a few services and keep the rest. */
extern const t_musicscore_host musicscore_host_defaults;

/* Key codes of Shift, and of the arrow keys and Return that the key attributes default to. */
enum {
    MUSICSCORE_KEY_SHIFT = 56,
    MUSICSCORE_KEY_DOWN = 125,
    MUSICSCORE_KEY_UP = 126,
    MUSICSCORE_KEY_LEFT = 123,
    MUSICSCORE_KEY_RIGHT = 124,
    MUSICSCORE_KEY_RETURN = 36
};

/* Pen positions and the coordinates a message gives are kept within this many pixels of the origin: far
   beyond any score, yet small enough that an entry's edges, their sums and their conversion to long cannot
   overflow, whatever numbers a patch sends. */
#define MUSICSCORE_COORD_LIMIT 1e9

/* A coordinate taken into that range; NaN, which no message can give but a measured width might, is 0. */
static inline double musicscore_coord(double v)
{
    if (v > MUSICSCORE_COORD_LIMIT)
        return MUSICSCORE_COORD_LIMIT;
    if (v < -MUSICSCORE_COORD_LIMIT)
        return -MUSICSCORE_COORD_LIMIT;
    return v == v ? v : 0;
}

/* The number of signs of a key-signature count, also for the lowest long, whose negation overflows. */
static inline unsigned long musicscore_signcount(long count)
{
    return count < 0 ? 0UL - (unsigned long)count : (unsigned long)count;
}

static inline int musicscore_isnote(const t_drawlist_entry *e)
{
    return e && (e->kind == DRAWLIST_NOTE || e->kind == DRAWLIST_REST);
}

/* Text of a note or rest: accidental code, then glyph code. */
static inline unsigned char musicscore_accidental(const t_drawlist_entry *e)
{
    return (unsigned char)e->text[0];
}
static inline unsigned char musicscore_glyph(const t_drawlist_entry *e)
{
    return e->text[0] ? (unsigned char)e->text[1] : 0;
}
static inline void musicscore_setglyph(t_drawlist_entry *e, unsigned char code)
{
    if (e->text[0])
        e->text[1] = (char)code;
}

/* Staff index within its system and staff-unit top of a y position (an entry's bottom edge); a position in
   the gap below a system's last staff answers an index of numstaves or more. */
long musicscore_staffindex(const t_musicscore *x, double y, long *unittop);
/* System of a y position; 0 when systems have no height. */
long musicscore_systemof(const t_musicscore *x, double y);
/* Width of a stored single-byte text in the music font, without the mapping of codes the drawing applies. */
double musicscore_musicwidth(const t_musicscore *x, const char *text);
/* The accidental code that a held-key state or a "note" code writes; 0 for a code that is none. */
int musicscore_accidentalcode(long code, unsigned char *acc);
/* A new owned three-byte note text. */
char *musicscore_notetext(unsigned char accidental, unsigned char glyph);
/* Where an entry is: its anchor, from which its system, staff and reading order are found, and its edges. */
typedef struct _musicscore_spot {
    long anchor_x;
    long anchor_y;
    double left;
    double top;
    double right;
    double bottom;
} t_musicscore_spot;

/* An entry's spot as it is now. */
t_musicscore_spot musicscore_entryspot(const t_drawlist_entry *e);
/* Moves an entry of the chain to `s`: every change of an existing entry's anchor or edges goes through here.
   When the entry no longer sits between its neighbours in reading order, the chain is marked out of order and
   the next new entry sorts it whole. A new entry gets its spot directly, before musicscore_place. */
void musicscore_moveentry(t_musicscore *x, t_drawlist_entry *e, t_musicscore_spot s);
/* Staff-unit top of an anchor at y: the staff musicscore_findstaff finds for an entry anchored there. */
long musicscore_anchorunittop(const t_musicscore *x, long y);
/* Takes an entry out of both chains and frees it, forgetting it as the current entry. */
void musicscore_remove(t_musicscore *x, t_drawlist_entry *e);
/* Makes the offscreen as tall as the score (at least the box) after the layout changed. */
void musicscore_fitsurface(t_musicscore *x);
/* Same staff unit, both found from their anchors. */
int musicscore_samestaff(const t_musicscore *x, const t_drawlist_entry *a, const t_drawlist_entry *b);
/* The edit a held-key state makes of a note or rest (kind, accidental, glyph, fixed lines), as a click does. */
void musicscore_keyedit(t_musicscore *x, t_drawlist_entry *e, long keys, int shift);
/* The held-key state and Shift from the keyboard map and the key attributes. */
long musicscore_readkeys(const t_musicscore *x, int *shift);

#endif
