/* musicscore: the staff-notation engine a box embeds by pointer. It keeps notation entries (a drawlist) on
   staves of fixed pixel geometry, orders them in reading order and in the order they sound, applies the
   pitch, accidental and rhythm rules, edits entries from messages and the mouse, checks an answer and dumps
   the notes for playback. */
#ifndef KVO_MUSICSCORE_H
#define KVO_MUSICSCORE_H

#include "kvo.drawlist.h"

KVO_C_BEGIN

typedef struct _joffscreen t_joffscreen;
typedef struct _jscrollbar t_jscrollbar;

#define MUSICSCORE_STAFF_HEIGHT 24    /* top to bottom staff line: five lines 6 pixels apart */
#define MUSICSCORE_STEP 3             /* pixels per diatonic step */
#define MUSICSCORE_SCROLLBAR_WIDTH 18
#define MUSICSCORE_DURATION 1302      /* duration of a note or rest until a rhythm or duration list sets it */
#define MUSICSCORE_VELOCITY 100
#define MUSICSCORE_MAXSTAVES 4
#define MUSICSCORE_MAXSYSTEMS 255
#define MUSICSCORE_MAXSPACE 255       /* rhythmspace, abovestaff, belowstaff, belowsystem */
#define MUSICSCORE_LAYER "kvomusicscore_layer"

/* Held-key states; the same codes are the accidental argument of "note". */
enum {
    MUSICSCORE_NATURAL = 0,
    MUSICSCORE_FLAT = -1,
    MUSICSCORE_SHARP = 1,
    MUSICSCORE_DOUBLEFLAT = -2,
    MUSICSCORE_DOUBLESHARP = 2,
    MUSICSCORE_UNPITCHED = 10,
    MUSICSCORE_REST = -10
};

/* Single-byte codes of notes and rests (accidental, then glyph) as the older music-font layout has them. */
enum {
    MUSICSCORE_DOUBLEFLAT_CODE = 0xBA,
    MUSICSCORE_DOUBLESHARP_CODE = 0xDC,
    MUSICSCORE_HEAD = 0xAD,            /* pitched head without rhythm */
    MUSICSCORE_UNPITCHED_HEAD = 0xAE,
    MUSICSCORE_BEAMED_HEAD = 0xCF,
    MUSICSCORE_UNPITCHED_BEAMED_HEAD = 0xD0,
    MUSICSCORE_STRIPPED_UNPITCHED = 0xC6, /* unpitched head after its rhythm was deleted ("4" when pitched) */
    MUSICSCORE_WHOLE_REST = 0xB7,
    MUSICSCORE_HALF_REST = 0xEE,
    MUSICSCORE_QUARTER_REST = 0xCE,
    MUSICSCORE_EIGHTH_REST = 0xE4,
    MUSICSCORE_SIXTEENTH_REST = 0xC5,
    MUSICSCORE_THIRTYSECOND_REST = 0xA8
};

/* What the engine knows of its main chain's reading order, so that a new entry goes to its place without the
   whole chain being sorted again. */
typedef struct _musicscore_order {
    char inorder;            /* the chain was sorted and no entry moved out of order since; 0 at first */
    long unit;               /* unit and system height it was ordered under */
    long system;
    t_drawlist_entry *near;  /* the entry current before the newest was made: where the search for its place starts */
} t_musicscore_order;

typedef struct _musicscore {
    t_object *owner;         /* the box: redraws, console texts, its "numsystems" attribute */
    t_drawlist list;         /* first, last, current (the newest entry, or the one a drag or rhythm chose) */
    t_musicscore_order order;
    double pen_x;
    double pen_y;
    double text_size;
    long numstaves;          /* staves per system, 0 to 4 */
    long numsystems;         /* 0 to 255 */
    long rhythmspace;        /* the rhythm band above each staff */
    long abovestaff;
    long staff_height;       /* fixed */
    long belowstaff;
    long belowsystem;
    long flatkey;            /* key codes held while clicking */
    long sharpkey;
    long doubleflatkey;
    long doublesharpkey;
    long restkey;
    long header_width;       /* width of the dictation header, written by the staff painting */
    long lock;               /* leading measures that may not be edited */
    long pickup;             /* length of the pickup measure in duration units; 0 for none */
    short pen_mode;          /* stored only */
    short colour;            /* palette index of new entries */
    short style;             /* face of new text entries */
    short pen_width;
    short pen_height;
    short key_signature;     /* header: sharps (> 0) or flats (< 0) */
    short time_numerator;
    short time_denominator;
    short clefs[MUSICSCORE_MAXSTAVES]; /* header clef per staff of a system: 0 treble, 1 bass */
    short final_barline;
    short modus;             /* mouse edits 0 notes, otherwise barlines and ticks */
    char printing;
    char vscroll;
    char dirty;              /* the offscreen must be repainted before the next paint */
    char mousetracking;
    char writemode;
    char dictation;
    t_jfont *music_font;     /* "MusicText" 24 points */
    t_symbol *text_font_name;
    t_jscrollbar *scrollbar; /* present while vscroll is on */
    t_joffscreen *offscreen;
} t_musicscore;

/* What a mouse operation tells its box. */
typedef struct _musicscore_mouse {
    t_drawlist_entry *hit;
    double x;                /* score coordinates: y includes the scroll offset */
    double y;
    long keys;               /* held-key state */
    short area;              /* -1 below a system's last staff, 0 staff, 1 rhythm band, 2 band with an entry */
    short header;            /* 1 for a dictation-mode click on the first system's header */
} t_musicscore_mouse;

/* One tuplet bracket to draw at a note: from `first`'s left to `end_x`, its line 3 pixels beyond `y` away
   from the notes, with `label` in a gap in the middle. */
typedef struct _musicscore_bracket {
    short level;             /* 1 outermost to 3 */
    short above;             /* 1 above the notes, 0 below */
    t_drawlist_entry *first;
    double end_x;
    double y;
    const char *label;
} t_musicscore_bracket;

/* ----- record, geometry, lifecycle ----- */
t_musicscore *musicscore_new(t_object *owner, char vscroll, t_rect patching, t_rect presentation);
void musicscore_init_cursors(const void *bundle);
void musicscore_free(t_musicscore *x);
void musicscore_clear(t_musicscore *x);
void musicscore_redraw(t_musicscore *x);
long musicscore_vscroll(t_musicscore *x, long on);
t_max_err musicscore_getvscroll(t_musicscore *x, void *attr, long *ac, t_atom **av);
void musicscore_frame(t_musicscore *x, long frame);
void musicscore_framecolor(t_musicscore *x, long index);
void musicscore_update_trect(t_musicscore *x, void *sender, t_symbol *name);
void musicscore_set_dictationmode(t_musicscore *x, long on);
/* Staff unit height H and system height S; the score is numsystems systems tall. */
long musicscore_unitheight(const t_musicscore *x);
long musicscore_systemheight(const t_musicscore *x);
long musicscore_scoreheight(const t_musicscore *x);

t_max_err musicscore_getnumberofstaves(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_numberofstaves(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getnumberofsystems(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_numberofsystems(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getrhythmspace(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_rhythmspace(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getabovestaff(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_abovestaff(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getbelowstaff(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_belowstaff(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getbelowsystem(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_belowsystem(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getflatkey(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_flatkey(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getsharpkey(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_sharpkey(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getdoubleflatkey(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_doubleflatkey(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getdoublesharpkey(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_doublesharpkey(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getrestkey(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_restkey(t_musicscore *x, void *attr, long ac, t_atom *av);
t_max_err musicscore_getmousetracking(t_musicscore *x, void *attr, long *ac, t_atom **av);
t_max_err musicscore_mousetracking(t_musicscore *x, void *attr, long ac, t_atom *av);

/* ----- entry order, time chain, lookups ----- */
/* A new entry at the pen with the engine's colour, pen, font and style; it becomes the current entry. */
t_drawlist_entry *musicscore_newobject(t_musicscore *x);
long musicscore_findsystem(const t_musicscore *x, const t_drawlist_entry *e);
long musicscore_findstaff(const t_musicscore *x, const t_drawlist_entry *e);
/* Sorts the whole main chain into reading order. */
void musicscore_sort(t_musicscore *x);
/* Puts the newest entry, the chain's last, where the sort would put it: after every entry whose key is not
   greater. The rest of the chain is only sorted when it may be out of order. */
void musicscore_place(t_musicscore *x, t_drawlist_entry *e);
void musicscore_recalcmydeltas(t_musicscore *x);
void musicscore_sortmydeltas(t_musicscore *x);
t_drawlist_entry *musicscore_findnextentryPtr(const t_musicscore *x, const t_drawlist_entry *e);
t_drawlist_entry *musicscore_findpreviousentryPtr(const t_musicscore *x, const t_drawlist_entry *e);
t_drawlist_entry *musicscore_findnextdelta(const t_musicscore *x, const t_drawlist_entry *e);
t_drawlist_entry *musicscore_findpreviousdelta(const t_musicscore *x, const t_drawlist_entry *e);
t_drawlist_entry *musicscore_findpreviousbarlinePtr(const t_musicscore *x, const t_drawlist_entry *e);
t_pt musicscore_findmyPt(const t_musicscore *x, double px, double py);
t_pt musicscore_findmyentryPt(const t_musicscore *x, double px, double py);
t_pt musicscore_findmyrhythmespacePt(const t_musicscore *x, double px, double py);

/* ----- pitch, glyph and accidental rules ----- */
long musicscore_position2pitch(long offset);
long musicscore_findnote(const t_musicscore *x, const t_drawlist_entry *e);
/* Whether a note's head (its bottom) lies on a line of the staff the head is in. */
long musicscore_isonstaffline(const t_musicscore *x, const t_drawlist_entry *e);
long musicscore_isinrhythmspace(const t_musicscore *x, double px, double py, double scroll);
void musicscore_note2rest(t_drawlist_entry *e);
void musicscore_rest2note(t_drawlist_entry *e);
void musicscore_pitched2unpitched(t_drawlist_entry *e);
void musicscore_unpitched2pitched(t_drawlist_entry *e);
void musicscore_checkforflip(const t_musicscore *x, t_drawlist_entry *e);
long musicscore_checkforaccidental(const t_musicscore *x, const t_drawlist_entry *e, long pitch);
/* The natural pitch of a note from its position, its staff and that staff's clef. */
long musicscore_notepitch(const t_musicscore *x, const t_drawlist_entry *e);

/* ----- notation commands ----- */
void musicscore_moveto(t_musicscore *x, long px, long py);
void musicscore_move(t_musicscore *x, long dx, long dy);
void musicscore_lineto(t_musicscore *x, long px, long py);
void musicscore_line(t_musicscore *x, long dx, long dy);
void musicscore_linesegment(t_musicscore *x, long x1, long y1, long x2, long y2);
void musicscore_font(t_musicscore *x, t_symbol *s, long ac, t_atom *av);
void musicscore_text(t_musicscore *x, t_symbol *s);
void musicscore_ascii(t_musicscore *x, long c);
void musicscore_clef(t_musicscore *x, long clef);
void musicscore_timesig(t_musicscore *x, long numerator, long denominator);
void musicscore_keysig(t_musicscore *x, long count);
/* Whether a key signature of that count is no wider than the score; else posts why it is refused. */
long musicscore_keysig_fits(t_musicscore *x, long count);
void musicscore_barline(t_musicscore *x);
void musicscore_tick(t_musicscore *x);
void musicscore_note(t_musicscore *x, long code);

/* ----- drag, delete, locked measures ----- */
long musicscore_drag(t_musicscore *x, double px, double py, long phase, t_symbol *kind);
long musicscore_vdraggable(const t_drawlist_entry *e);
long musicscore_delete(t_musicscore *x, double px, double py, long mode, t_symbol *kind);
long musicscore_isinlock(double px, double py, const t_musicscore *x);

/* ----- rhythm, duration and velocity lists ----- */
void musicscore_rhythm(t_musicscore *x, long ac, t_atom *av);
void musicscore_duration(t_musicscore *x, long ac, t_atom *av);
void musicscore_velocity(t_musicscore *x, long ac, t_atom *av);

/* ----- note dump ----- */
void musicscore_dump(t_musicscore *x, t_outlet *out);

/* ----- colour, evaluation, checks ----- */
void musicscore_color(t_musicscore *x, long index);
void musicscore_evaluation(t_musicscore *x, long result);
long musicscore_checkbarlines(t_musicscore *x, long length, long count);
void musicscore_checktoaddsystems(t_musicscore *x);
void musicscore_checkfinalbarline(t_musicscore *x);

/* ----- tuplet brackets ----- */
/* Calls fn for each bracket that starts at note or rest e, outermost first; answers how many. */
long musicscore_tuplet_brackets(const t_musicscore *x, const t_drawlist_entry *e,
                                void (*fn)(const t_musicscore_bracket *b, void *arg), void *arg);

/* ----- mouse ----- */
long musicscore_mousedown(t_musicscore *x, t_object *view, t_pt pt, long modifiers, t_musicscore_mouse *m);
long musicscore_mousedrag(t_musicscore *x, t_object *view, t_pt pt, long modifiers, t_musicscore_mouse *m);
void musicscore_mousemove(t_musicscore *x, t_object *view, t_pt pt, long modifiers);
void musicscore_mouseup(t_musicscore *x, t_object *view, t_pt pt, long modifiers);

KVO_C_END

#endif
