/* drawpane: a retained drawing surface inside a box. Texts, single characters and pictures are kept as
   display-list entries, drawn at once into an offscreen and shown in the owner's layer "kvodrawpane_layer"
   at the scroll position of an optional vertical scroll bar. Pictures come from XML resource files or, when
   imported, from image files. Every function that takes the pane holds the global critical region itself, so an
   owner calls them from either thread as they are. */
#ifndef KVO_DRAWPANE_H
#define KVO_DRAWPANE_H

#include "kvo.drawlist.h"
#include "kvo.joffscreen.h"
#include "kvo.jscrollbar.h"
#include "kvo.jxmlfile.h"

KVO_C_BEGIN

#define DRAWPANE_LAYER "kvodrawpane_layer"
/* Longest picture file name the pane looks up, in bytes. */
#define DRAWPANE_MAXNAME 1023

typedef struct _musicscore_mouse t_musicscore_mouse;

typedef struct _drawpane {
    t_object *owner;
    t_drawlist list;          /* first, last and current entry */
    t_jscrollbar *scrollbar;  /* present while the scroll bar is on */
    t_joffscreen *offscreen;  /* holds the drawn content */
    double pen_x;             /* where the next text, character or picture goes */
    double pen_y;             /* baseline of texts and characters; top of an uncentred picture */
    double text_size;         /* the pen state below is copied into each new entry */
    short colour;             /* host palette index */
    short style;              /* 0 plain, 1 italic, 2 bold, 3 bold italic */
    short pen_width;
    short pen_mode;           /* kept in each entry's pen-height field, never used for drawing */
    t_symbol *text_font_name;
    char redraw;              /* repaint the offscreen from every entry before the next paint */
    char reload;              /* the owner wants its picture loaded again; every picture load clears it */
    char centre;              /* the owner's choice to centre pictures */
    char vscroll;             /* a scroll bar is wanted */
} t_drawpane;

/* ----- life ----- */
/* A pane for a box with these rectangles, or 0 when memory is short. */
t_drawpane *drawpane_new(t_object *owner, long vscroll, const t_rect *patching, const t_rect *presentation);
/* 0 is ignored. */
void drawpane_free(t_drawpane *x);

/* ----- content ----- */
/* Frees every entry, puts the pen at the origin, blanks the offscreen and scrolls to the top. */
void drawpane_clear(t_drawpane *x);
/* Blanks the offscreen; the entries stay for the next drawpane_redraw. */
void drawpane_erase(t_drawpane *x);
/* A new newest entry with the pen state (0 without a pane or memory); the caller sets kind, place, text. */
t_drawlist_entry *drawpane_newobject(t_drawpane *x);
void drawpane_moveto(t_drawpane *x, long px, long py);
void drawpane_move(t_drawpane *x, long dx, long dy);
/* A text or character at the pen, drawn at once; the pen moves right by its width. */
void drawpane_text(t_drawpane *x, t_symbol *s);
void drawpane_ascii(t_drawpane *x, long c);
/* Loads picture `number` of the resource file `name` (with `import`, the image file `name` itself) and draws
   it at the pen, or centred; the content grows to a taller picture. */
void drawpane_picture(t_drawpane *x, t_jxmlfile *xml, t_symbol *name, char centre, char import, long number);
/* Sets the content height; answers 1 when it changed. */
long drawpane_max(t_drawpane *x, long height);

/* ----- drawing ----- */
void drawpane_drawmyPtr(t_drawpane *x, t_drawlist_entry *e);
/* Repaints the offscreen from every entry, oldest first. */
void drawpane_redraw(t_drawpane *x);
void drawpane_invalidate(t_drawpane *x);
/* Prints the content with a caption: 0, or the printing module's failure code. */
long drawpane_print(t_drawpane *x, t_symbol *caption);
/* Shows the content at the scroll position in `rect` (the box rectangle of the view, or a part of it in the
   same coordinates), then the scroll bar. */
void drawpane_paint(t_drawpane *x, t_object *view, const t_rect *rect);

/* ----- box and scroll bar ----- */
/* Follows a change of the box rectangle named `which`; `sender` is what the notification came from. The
   content keeps its height. */
void drawpane_update_trect(t_drawpane *x, t_object *sender, t_symbol *which);
/* Makes or frees the scroll bar; answers 0. */
long drawpane_vscroll(t_drawpane *x, long on);
void drawpane_frame(t_drawpane *x, long on);
void drawpane_framecolor(t_drawpane *x, long index);

/* ----- mouse: points in box coordinates ----- */
/* 0 when the scroll bar took the event; else 1, and m->keys holds the scroll position to add to y. */
long drawpane_mousedown(t_drawpane *x, t_object *view, long modifiers, t_musicscore_mouse *m, double px, double py);
long drawpane_mousedrag(t_drawpane *x, t_object *view, long modifiers, t_musicscore_mouse *m, double px, double py);
void drawpane_mouseup(t_drawpane *x, t_object *view, long modifiers, double px, double py);
void drawpane_mousemove(t_drawpane *x, t_object *view, long modifiers, double px, double py);

KVO_C_END

#endif
