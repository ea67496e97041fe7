/* boxframe: what the exercise boxes that draw their content inside a frame share: the size a box made from its
   saved dictionary gives its content, the white ground and the frame around the content, the setters of
   "frame" and "framecolor", the caption of a print, attribute registration, assistance texts and the
   rectangle of the older box numbers. */
#ifndef KVO_BOXFRAME_H
#define KVO_BOXFRAME_H

#include "kvo/box.h"
#include "kvo/ext.h"

KVO_C_BEGIN

/* The saved "vscroll" (0 when missing) and both rectangles moved to the origin: a missing "patching_rect" gives
   `fallback` (the class default), a missing "presentation_rect" the patching one. */
void boxframe_savedlayout(t_dictionary *d, const t_rect *fallback, long *vscroll, t_rect *patching,
                          t_rect *presentation);

/* The box rectangle an "attr_modified" notification tells of: "patching_rect" or "presentation_rect", when it
   has a size; else 0. A box kept out of the presentation may be saved with a presentation rectangle of no size,
   which says nothing about how large its content is. */
t_symbol *boxframe_rectchanged(t_object *box, t_symbol *msg, void *data);

/* The layer "background_layer": white inside a frame `frame` pixels wide, painted at the box's origin. */
void boxframe_paint_background(t_object *box, t_object *view, long frame, const t_rect *r);
/* The frame round the box, `frame` pixels wide (1 for 0), in palette colour `framecolor` at alpha 0.7, drawn
   straight into the view; none when `frame` is 0 and the view is locked. */
void boxframe_paint_frame(t_object *view, long frame, long framecolor, const t_rect *r);

/* Setter of "frame" and "framecolor": a long first atom is stored, anything else left. The patcher is marked
   changed and the box redrawn either way. Answers 1 when the value was stored. */
long boxframe_setlong(t_jbox *box, long *field, void *attr, long ac, t_atom *av);
/* Getter of "frame" and "framecolor": the value read inside the global critical region, where the setter writes
   it, since the setter may run on the scheduler thread. */
t_max_err boxframe_getlong(const long *field, void *attr, long *ac, t_atom **av);

/* "print": the caption (the first atom's symbol, else the empty symbol) is stored inside the global critical
   region, then the print task is set; the task takes it with boxframe_caption, so a "print" arriving on the
   scheduler thread while the task runs never races it. */
void boxframe_print(t_symbol **caption, t_qelem *task, long ac, t_atom *av);
t_symbol *boxframe_caption(t_symbol *const *caption);

/* Adds an attribute saved with the patch, with those of its attribute-attributes that are given (0 leaves one
   out): "style", "paint" (when paint is nonzero), "category", "default". */
void boxframe_addattr(t_class *c, void *attr, const char *style, long paint, const char *category,
                      const char *dflt);

/* "assist": the inlet text for an inlet request (m 1), the text of outlet a for an outlet request (m 2) when
   there is one of the count texts; other requests leave s as it is. */
void boxframe_assist(long m, long a, char *s, const char *inlet, const char *const *outlets, long count);

/* The rectangle of the older box numbers: "patching_rect" from the first four numbers, as integers. */
void boxframe_stdargs_rect(t_dictionary *d, t_atom *av);

KVO_C_END

#endif
