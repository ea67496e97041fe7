/* drawlist: the retained display list shared by the drawing pane and the notation engine. An owner keeps a
   doubly linked chain of drawing entries and replays it whenever its offscreen must be repainted; the
   notation engine adds music fields and a second chain in the order the notes sound. */
#ifndef KVO_DRAWLIST_H
#define KVO_DRAWLIST_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* Kind codes. Codes 2 to 14 name shapes that this module does not draw. */
enum {
    DRAWLIST_NONE = -1,
    DRAWLIST_LINE = 1,
    DRAWLIST_PAINTRECT = 2,
    DRAWLIST_FRAMERECT = 3,
    DRAWLIST_ERASERECT = 4,
    DRAWLIST_PAINTROUNDRECT = 5,
    DRAWLIST_FRAMEROUNDRECT = 6,
    DRAWLIST_ERASEROUNDRECT = 7,
    DRAWLIST_PAINTOVAL = 8,
    DRAWLIST_FRAMEOVAL = 9,
    DRAWLIST_ERASEOVAL = 10,
    DRAWLIST_PAINTARC = 11,
    DRAWLIST_FRAMEARC = 12,
    DRAWLIST_ERASEARC = 13,
    DRAWLIST_PIXEL = 14,
    DRAWLIST_TEXT = 16,
    DRAWLIST_ASCII = 17,
    DRAWLIST_RESOURCE = 24,
    DRAWLIST_PICTUREFILE = 25, /* a picture the pane imported from a file; no command name */
    DRAWLIST_CLEF = 32,
    DRAWLIST_TIMESIG = 33,
    DRAWLIST_BARLINE = 34,
    DRAWLIST_KEYSIG = 35,
    DRAWLIST_TICK = 36,
    DRAWLIST_NOTE = 40,
    DRAWLIST_REST = 41 /* no command name: a search for "note" finds rests too */
};

/* Levels of nested tuplet brackets a note can belong to. */
#define DRAWLIST_TUPLET_LEVELS 3

typedef struct _drawlist_entry {
    long kind;
    double left;
    double top;
    double right;
    double bottom;         /* texts and characters stand on this line; a note's vertical position */
    double value1;         /* pane pictures: resource number; time signature: numerator */
    double value2;         /* time signature: denominator; key signature: sharps (> 0) or flats (< 0);
                              barline: 1 when drawn as a final barline */
    double duration;       /* notes and rests, in duration units */
    double onset;          /* notes and rests: start time within the staff */
    short colour;          /* host palette index */
    short face;            /* 0 plain, 1 italic, 2 bold, 3 bold italic */
    short pen_width;
    short pen_height;      /* engine: vertical pen size; pane: pen mode */
    long anchor_x;         /* pen x when made; moved along by drags and note placement */
    long anchor_y;         /* pen y when made; decides the entry's staff and system */
    short beams;
    short dots;
    short tie;             /* 1 when tied to the following copy */
    short group_start;     /* 1 when a beam group starts here */
    short subbeam_break;   /* 1 when only the first beam continues into this note */
    short tuplet_depth;    /* 0 to 3 */
    short velocity;
    short character;       /* character entries: drawn as one byte */
    t_symbol *font_name;
    double font_size;
    /* Text entries: a host symbol's name (not owned, never written). Notes and rests: accidental code and
       glyph code, owned. Pane pictures: the file name. Otherwise drawlist_emptytext. */
    char *text;
    struct _drawlist_entry *older;
    struct _drawlist_entry *newer;
    struct _drawlist_entry *older_in_time;
    struct _drawlist_entry *newer_in_time;
    const char *tuplet_labels[DRAWLIST_TUPLET_LEVELS]; /* never owned: drawlist_emptytext or a symbol's name */
    short tuplet_ends[DRAWLIST_TUPLET_LEVELS];
    t_jsurface *picture;   /* pane pictures, owned by the entry */
    short tie_copy;        /* 1 when the engine made this note as the tie copy of the note before it */
} t_drawlist_entry;

/* The list header an owner keeps: oldest, newest and the entry made (or chosen) most recently. */
typedef struct _drawlist {
    t_drawlist_entry *first;
    t_drawlist_entry *last;
    t_drawlist_entry *current;
} t_drawlist;

/* The one empty text every entry without a text of its own points at. */
extern char drawlist_emptytext[1];

/* A zeroed entry with the empty text, linked as the newest of the list inside the global critical region,
   and made the list's current entry; 0 when memory runs out. */
t_drawlist_entry *drawlist_newentry(t_drawlist *list);
/* Takes an entry out of the main chain and the time chain (inside the global critical region), forgets it
   as the current entry and frees it with its owned note text. The caller frees a picture first. */
void drawlist_deleteentry(t_drawlist *list, t_drawlist_entry *e);
/* Frees every entry as drawlist_deleteentry does and empties the header, inside the region. */
void drawlist_clear(t_drawlist *list);
/* Frees the owned text of a note or rest. */
void drawlist_freetext(t_drawlist_entry *e);

/* Hit tests, newest entry first, walking the chain inside the global critical region; a rectangle counts with
   a margin of 2 pixels on every side. */
t_drawlist_entry *drawlist_findmyPtr(double x, double y, const t_drawlist *list);
/* Of one kind (DRAWLIST_NONE: any); a search for notes finds rests too. */
t_drawlist_entry *drawlist_findmyPtrType(long x, long y, long kind, const t_drawlist *list);
/* Moves `e`, which lies older than `target`, to just after `target` in the main chain, or in the time chain,
   inside the region. The list header is not touched: the caller keeps first and last right. */
void drawlist_exchangemyPtr(t_drawlist_entry *target, t_drawlist_entry *e);
void drawlist_exchangemydeltaPtr(t_drawlist_entry *target, t_drawlist_entry *e);
/* Kind code of a command name, or DRAWLIST_NONE. */
long drawlist_type2opcode(t_symbol *name);

/* Draws a line, text or character entry into a context whose colour, line width and font the caller has set;
   other kinds draw nothing here. */
void drawlist_drawmyPtr(t_jgraphics *g, const t_drawlist_entry *e);

/* Single-byte Mac Roman text as UTF-8 for the host's text routines; `out` holds `size` bytes (4 per input byte
   and a terminating zero always fit). Answers the length written. */
size_t drawlist_macroman_to_utf8(const char *text, char *out, size_t size);

KVO_C_END

#endif
