/* scorebox: what the boxes built round the notation engine share: the drawing and notation commands they
   forward, the frame attributes, the engine's layout and key attributes published as the box's own, the older
   seven box numbers and the report of a click or drag in the score. */
#ifndef KVO_SCOREBOX_H
#define KVO_SCOREBOX_H

#include "kvo/box.h"
#include "kvo.musicscore.h"

KVO_C_BEGIN

/* The head of every score box's record: the box, its engine, then its frame. */
typedef struct _scorebox {
    t_jbox box;
    t_musicscore *score;
    long frame;      /* frame width; 0: no frame while the patcher is locked */
    long framecolor; /* palette index */
} t_scorebox;

/* Registers the drawing and notation commands every score box forwards to its engine alike: "color",
   "penMode", "penSize", "MoveTo", "Move", "LineTo", "Line", "LineSegment", "font", "text", "ascii", "barline",
   "note", "rhythm", "duration", "velocity" and "redraw". */
void scorebox_addmethods(t_class *c);

/* Adds "framecolor" and "frame" (the engine's scroll bar follows them; the patch is changed and the box
   repaints even when a value is refused), "vscroll" (style "onoff") and the engine's "numstaves",
   "numsystems", "rhythmspace", "abovestaff", "belowstaff", "belowsystem", "flatkey", "sharpkey",
   "doubleflatkey", "doublesharpkey" and "restkey", all saved, repainting, in the category "Setup", with
   accessors that reach the fields and the engine of a t_scorebox. */
void scorebox_addattrs(t_class *c);
/* The same; with `keycategoryfirst` nonzero the key attributes ("flatkey" to "restkey") get their category
   before "paint", the order in which the dictation box has always registered them. */
void scorebox_addattrs_keyorder(t_class *c, long keycategoryfirst);

/* The older box numbers: with at least seven, "patching_rect" from the first four, then each of the next three
   numbers holds two values: the number modulo 256 goes to the first key of its pair in `keys`, the number
   divided by 256 (towards zero) to the second. Answers 0. */
t_max_err scorebox_stdargs(t_dictionary *d, long ac, t_atom *av, const char *const keys[6]);

/* Outlets of a report, left to right. */
enum { SCOREBOX_X, SCOREBOX_Y, SCOREBOX_HIT, SCOREBOX_KEYS, SCOREBOX_AREA, SCOREBOX_REPORT };

/* Makes the report's five int outlets, right to left, to the left of the box's other outlets. */
void scorebox_reportoutlets(void *box, t_outlet *outlets[SCOREBOX_REPORT]);

/* Sends what the engine filled in, right to left: area, held keys, `hit`, y and x, truncated. */
void scorebox_report(t_outlet *const outlets[SCOREBOX_REPORT], const t_musicscore_mouse *m, long hit);

KVO_C_END

#endif
