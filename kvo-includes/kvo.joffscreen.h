/* joffscreen: an image surface that keeps large content (a score, a drawing pane, a text) drawn once, with
   the graphics context that draws into it and the rectangle it stands for. Its owner copies the visible part
   into a box layer at each paint; a resize keeps what was drawn. */
#ifndef KVO_JOFFSCREEN_H
#define KVO_JOFFSCREEN_H

#include "kvo/ext.h"

KVO_C_BEGIN

typedef struct _joffscreen {
    t_jsurface *surface;   /* ARGB pixels, the rectangle's width and height truncated to whole pixels */
    t_jgraphics *graphics; /* draws into the surface for the surface's whole life */
    double x;
    double y;
    double width;
    double height;
} t_joffscreen;

/* A new white offscreen of the rectangle's size, or 0 when memory is short. */
t_joffscreen *joffscreen_new(const t_rect *rect);
/* Frees the surface, its context and the record; 0 is ignored. */
void joffscreen_free(t_joffscreen *x);
t_jsurface *joffscreen_get_jsurface(t_joffscreen *x);
t_jgraphics *joffscreen_get_jgraphics(t_joffscreen *x);
void joffscreen_get_trect(const t_joffscreen *x, t_rect *rect);
/* Resizes to the rectangle: what was drawn keeps its place, new parts are white, parts outside are lost. */
void joffscreen_set_trect(t_joffscreen *x, const t_rect *rect);
/* The surface's size in pixels. */
double joffscreen_get_width(t_joffscreen *x);
double joffscreen_get_height(t_joffscreen *x);
/* Resizes to a new height, keeping the width. */
void joffscreen_set_height(t_joffscreen *x, double height);
/* Prints the surface below a caption: 0 once the print operation ran, -2 when no printable view could be
   made. */
long joffscreen_print(t_joffscreen *x, t_symbol *caption);

KVO_C_END

#endif
