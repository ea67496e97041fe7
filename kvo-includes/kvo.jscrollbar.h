/* jscrollbar: a vertical scroll bar that a box draws at its right edge over content taller than the box. It
   keeps the content height and, separately for patching and presentation views, the scroll position, paints
   itself in six layers of the box and answers the mouse: arrows scroll by a pixel and pages by the box
   height while held, the thumb drags, and the parts light up under the mouse. Every entry holds the global
   critical region, so an owner may call it from the scheduler thread while the main thread paints. */
#ifndef KVO_JSCROLLBAR_H
#define KVO_JSCROLLBAR_H

#include "kvo/ext.h"
#include "kvo/box.h"

KVO_C_BEGIN

#define JSCROLLBAR_WIDTH 18
#define JSCROLLBAR_ARROWZONE 21 /* height of each arrow's zone at the ends of the bar */
#define JSCROLLBAR_MINTHUMB 15

/* Colours of the bar. */
enum {
    JSCROLLBAR_ARROW_HOVER,
    JSCROLLBAR_BACKGROUND,
    JSCROLLBAR_PART,
    JSCROLLBAR_THUMB_HOVER,
    JSCROLLBAR_OUTLINE,
    JSCROLLBAR_THUMBFRAME_HOVER,
    JSCROLLBAR_GROOVE,
    JSCROLLBAR_GROOVE_HOVER,
    JSCROLLBAR_COLOURS
};

/* Parts under the mouse. */
enum {
    JSCROLLBAR_OUTSIDE = -1,
    JSCROLLBAR_ARROWUP = 0,
    JSCROLLBAR_ARROWDOWN = 1,
    JSCROLLBAR_BAR = 3
};

/* What the bar keeps for one kind of view. Rectangles are in box coordinates. */
typedef struct _jscrollbar_view {
    double position; /* scroll position in content pixels, 0 at the top */
    t_jrgba arrowup_colour;
    t_jrgba arrowdown_colour;
    t_jrgba groove_colour;
    t_jrgba thumbframe_colour;
    t_jrgba thumb_colour;
    t_rect bar;
    t_rect arrowup;   /* hit areas, placed where the position, the content height or the bar change; */
    t_rect arrowdown; /* while the content fits they keep their last place */
    t_rect thumb;
    t_rect track;     /* between the arrows */
    int32_t hovered;  /* JSCROLLBAR_ARROWUP ... JSCROLLBAR_OUTSIDE */
} t_jscrollbar_view;

typedef struct _jscrollbar {
    t_object *owner;
    double maximum;      /* content height in pixels */
    double drag_anchor;  /* y of the press on the thumb; -1 while no thumb drag runs */
    double frame_width;
    t_jrgba palette[JSCROLLBAR_COLOURS];
    t_jscrollbar_view patching;
    t_jscrollbar_view presentation;
    t_qelem *repeat;     /* repeats a held press */
    char held;           /* an arrow or the track is held down */
    char content_layer_set;
    t_symbol *content_layer; /* the owner's layer that shows the content at the scroll position */
    t_object *last_view;     /* the press the repetition repeats */
    double last_x;
    double last_y;
    long last_modifiers;
    long frame_colour;   /* host palette index */
} t_jscrollbar;

/* ----- record, geometry, painting ----- */
/* A bar for a box with these patching and presentation rectangles (0: the patching one), or 0 when memory
   is short. */
t_jscrollbar *jscrollbar_new(t_object *owner, const t_rect *patching, const t_rect *presentation);
/* One view state as a new bar has it, all but its bar rectangle. */
void jmode_initialise(t_jscrollbar *x, t_jscrollbar_view *v);
void jscrollbar_free(t_jscrollbar *x);
void jscrollbar_frame(t_jscrollbar *x, double width);
void jscrollbar_framecolor(t_jscrollbar *x, long index);
/* A new content height; positions beyond the new end come back to it. */
void jscrollbar_setmax(t_jscrollbar *x, double maximum);
/* The scroll position in a view (0 or anything that is not a presentation view: the patching one). */
double jscrollbar_curval(t_jscrollbar *x, t_object *view);
/* Sets it, kept between 0 and the content height less the visible height. */
void jscrollbar_setcurval(t_jscrollbar *x, t_object *view, double position);
/* Both views back to the top. */
void jscrollbar_scrolltop(t_jscrollbar *x);
double jscrollbar_scrollheight(t_jscrollbar *x, t_object *view);
double jscrollbar_scrollwidth(t_jscrollbar *x, t_object *view);
/* Follows the box rectangle of a view. */
void jscrollbar_updatescrollrect(t_jscrollbar *x, t_object *view);
/* Follows a change of the box rectangle named "patching_rect" or "presentation_rect", as the box's
   notification tells it (the sender is the box, not a view). */
void jscrollbar_update_trect(t_jscrollbar *x, t_symbol *which);
/* The owner layer to invalidate when the user scrolls (0: none). */
void jscrollbar_setcontentlayername(t_jscrollbar *x, t_symbol *name);
/* Paints the six layers; the owner calls it last in its paint. */
void jscrollbar_paint(t_jscrollbar *x, t_object *view);

/* ----- mouse: points in box coordinates ----- */
long jscrollbar_isInScrollbar(t_jscrollbar *x, t_object *view, double px, double py);
void jscrollbar_mousedown(t_jscrollbar *x, t_object *view, long modifiers, double px, double py);
void jscrollbar_mousedrag(t_jscrollbar *x, t_object *view, long modifiers, double px, double py);
void jscrollbar_mouseup(t_jscrollbar *x, t_object *view, long modifiers, double px, double py);
void jscrollbar_mousemove(t_jscrollbar *x, t_object *view, long modifiers, double px, double py);
/* Task of the repeat queue element. */
void jscrollbar_repeat_mousedown(t_jscrollbar *x);

KVO_C_END

#endif
