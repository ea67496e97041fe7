/* textwindow: what the text display and the log share. Each shows its text in a window of its own: a locked
   host window without toolbar that scrolls only vertically and holds one box of the object's window-box class;
   the box grows downward with the text and follows the window's size. Both take the same window, font, colour
   and alignment messages and attributes and the same font arguments; where they differ on purpose, each says
   so once in its style. */
#ifndef KVO_TEXTWINDOW_H
#define KVO_TEXTWINDOW_H

#include "kvo/box.h"
#include "kvo/ext.h"

/* The window is this much wider than its text area: the room of the vertical scroll bar. */
#define TEXTWINDOW_SCROLLBAR 20

KVO_C_BEGIN

struct _textwindow_owner;
struct _textwindow_style;

/* What an owner keeps of its window and of its text's look. The owner's memory starts zeroed. */
typedef struct _textwindow {
    t_object *patcher;     /* the window's patcher; 0 while no window exists */
    t_object *view;        /* the window's view, known once its box attached; kept after the window goes */
    t_object *box;         /* the window's box; 0 while no window exists */
    t_rect rect;           /* the text area on the screen; the window is TEXTWINDOW_SCROLLBAR pixels wider */
    t_symbol *title;
    t_symbol *fontname;
    double fontsize;
    t_atom_long face;      /* 0 plain, 1 bold, 2 italic, other bold italic */
    t_atom_long align;     /* 1 left, 2 right, 4 centred; 0 until set */
    t_jfont *font;         /* from fontname, face and fontsize */
    int32_t justification; /* the host's text justification */
    t_jrgba bgcolor;
    t_jrgba fgcolor;
    const struct _textwindow_style *style; /* what the owner does its own way; set first in its constructor */
} t_textwindow;

/* The head of an owner's record: the object, then its window. The methods below take such a record. */
typedef struct _textwindow_owner {
    t_object ob;
    t_textwindow w;
} t_textwindow_owner;

/* The window's box: it keeps nothing but its owner, whose text it paints. */
typedef struct _textwindow_box {
    t_jbox j_box;
    t_textwindow_owner *owner; /* set by the owner right after it made the box */
} t_textwindow_box;

/* What a change of the text's look touches. */
typedef enum { TEXTWINDOW_FONT, TEXTWINDOW_FOREGROUND, TEXTWINDOW_BACKGROUND } t_textwindow_change;

/* Where the text display and the log differ on purpose, given once by each owner class. */
typedef struct _textwindow_style {
    /* Begins the names and labels of the owner's attributes: "log" gives "log_title", labelled "log title". */
    const char *prefix;
    /* "frgb" and "brgb" divide their 8-bit values by this. The text display divides by 255, so 255 is full;
       the log has always divided by 256 (255 255 255 gives 255/256, not white), and its colours stay what the
       patches built on it have shown. */
    double colour_divisor;
    /* The class of the window's box. */
    const char *boxclass;
    /* 1: the window is also set "noedit". The log's window shows its file, which only the log's own messages
       change; the text display's window is locked like it but left at the host's editing setting. */
    long noedit;
    /* The outlet's assistance text; 0 for an owner without an outlet (the log). */
    const char *outlet_assist;
    /* The box's layers (0 where there are fewer than two). When the user's resize changed the box's size they
       are all drawn again. */
    const char *layers[2];
    /* The layer whose drawing measures the text and grows the box to it: the log lays its text out while it
       draws its foreground, so when the late attach gives a box grown by an earlier paint the window's height
       again, that layer is drawn anew and the box grows once more. 0 for the text display, whose box takes
       the offscreen's height at every paint. */
    const char *measured_layer;
    /* Shows a change, inside the critical region. `attribute` is 1 for a colour set through its attribute: the
       text display renders again then even while locked (its lock holds back what messages change, not the
       patch's settings); the log draws again the layer the change touches, locked or not. */
    void (*changed)(struct _textwindow_owner *x, t_textwindow_change what, long attribute);
    /* Told when "textfont" turned a font number into a name (the log warns about it); 0: nothing. */
    void (*font_by_number)(struct _textwindow_owner *x);
    /* Paints the box in a view, inside the critical region; *r is the box's rectangle there. */
    void (*paint)(struct _textwindow_owner *x, t_textwindow_box *box, t_object *view, t_rect *r);
} t_textwindow_style;

/* The constructor's first step: the owner's style, and no window yet. */
void textwindow_owner_init(t_textwindow_owner *x, const t_textwindow_style *style);
/* Once the font's name and size are known: black text on white, the font made plain whatever the face (the
   face counts from the next font change on), the text justified left. */
void textwindow_owner_look(t_textwindow_owner *x);
/* The destructor's part: the window goes (the owner hears it, so the window pointers are 0 after), then the
   font. */
void textwindow_owner_free(t_textwindow_owner *x);

/* The messages and attributes every owner answers alike. The class takes "frgb", "brgb", "title", "close",
   "textfont", "textsize", "textface", "textalign", "assist" and "notify"; then the title, font name, size and
   face and the two colour attributes, named and labelled after the style's prefix, with the defaults given. */
void textwindow_owner_addmethods(t_class *c);
void textwindow_owner_addattrs(t_class *c, const t_textwindow_style *style, const char *title, const char *fontname,
                               const char *fontsize);

/* The font and colour messages and attributes every owner answers alike, shown as its style says. */
void textwindow_owner_frgb(t_textwindow_owner *x, t_atom_long r, t_atom_long g, t_atom_long b);
void textwindow_owner_brgb(t_textwindow_owner *x, t_atom_long r, t_atom_long g, t_atom_long b);
void textwindow_owner_textfont(t_textwindow_owner *x, t_symbol *s, long ac, t_atom *av);
void textwindow_owner_textsize(t_textwindow_owner *x, double size);
void textwindow_owner_textface(t_textwindow_owner *x, t_atom_long face);
void textwindow_owner_textalign(t_textwindow_owner *x, t_symbol *s);
t_max_err textwindow_owner_setfontname(t_textwindow_owner *x, void *attr, long ac, t_atom *av);
t_max_err textwindow_owner_setfontsize(t_textwindow_owner *x, void *attr, long ac, t_atom *av);
t_max_err textwindow_owner_setfontface(t_textwindow_owner *x, void *attr, long ac, t_atom *av);
t_max_err textwindow_owner_getcolor(t_textwindow_owner *x, void *attr, long *ac, t_atom **av);
t_max_err textwindow_owner_setcolor(t_textwindow_owner *x, void *attr, long ac, t_atom *av);

/* "title": a new title, for the window too when there is one. */
void textwindow_owner_title(t_textwindow_owner *x, t_symbol *s);
/* "close": the window is closed on the main thread, where it is painted. */
void textwindow_owner_close(t_textwindow_owner *x);
/* Accessors of the title and font attributes; setting the title is the "title" message. */
t_max_err textwindow_owner_gettitle(t_textwindow_owner *x, void *attr, long *ac, t_atom **av);
t_max_err textwindow_owner_settitle(t_textwindow_owner *x, void *attr, long ac, t_atom *av);
t_max_err textwindow_owner_getfontname(t_textwindow_owner *x, void *attr, long *ac, t_atom **av);
t_max_err textwindow_owner_getfontsize(t_textwindow_owner *x, void *attr, long *ac, t_atom **av);
t_max_err textwindow_owner_getfontface(t_textwindow_owner *x, void *attr, long *ac, t_atom **av);

/* "dblclick": shows the window, or makes it, shown, when there is none (on the main thread). */
void textwindow_owner_dblclick(t_textwindow_owner *x);
/* Makes the window, shown when `visible`, and tells its box its owner; 0 when it could not be made. */
t_object *textwindow_owner_make(t_textwindow_owner *x, long visible);
/* "notify": the window and its box going, and the user's resize, which the box follows (its layers then drawn
   again); then the host's own handling of the box's notifications. */
t_max_err textwindow_owner_notify(t_textwindow_owner *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* "assist": the inlet takes "Open, append,clear, set"; the outlet's text is the style's. */
void textwindow_owner_assist(t_textwindow_owner *x, void *b, long m, long a, char *s);

/* Makes the window for a text area (x, y, width, height on the screen) with a title, shown when `visible`, and
   with the setting "noedit" when `noedit`; then the box of `boxclass` at (0, 0) of the area's size, which lets
   clicks through. The owner is attached to the box and the window, so it hears them go. Answers the window's
   patcher and sets *box, or answers 0 when either could not be made (nothing stays made). */
t_object *textwindow_new(t_object *owner, t_symbol *boxclass, const t_rect *area, t_symbol *title, long noedit,
                         long visible, t_object **box);
/* The box's late attach, once the owner knows its box: *view becomes the window's shown view, the box takes
   (0, 0) and the area's size in it, and the owner is attached to the view to hear the window's resizing. */
void textwindow_attach(t_object *owner, t_object *patcher, t_object *box, const t_rect *area, t_object **view);
/* The owner heard the view's "rect" change: *area takes the window's place and size less the scroll bar's
   room, so the next window opens as this one was left. When the box's size differs from the new area's it is
   resized (position kept) and the answer is 1: the caller invalidates its layers and redraws the box. */
long textwindow_resized(t_object *box, t_object *view, t_rect *area);
/* The owner's "notify": "free" from the window forgets the window and its box, "free" from the box forgets
   the box, and the view's "rect" resizes the box as textwindow_resized does. Answers 1 when the box was
   resized: the caller invalidates its layers and redraws the box. */
long textwindow_notify(t_object **patcher, t_object **box, t_object *view, t_rect *area, t_symbol *msg, void *sender,
                       void *data);
/* Closes the window (on the main thread): its patcher is freed, and the owner hears it go. */
void textwindow_close(t_object *patcher, t_object **box);
/* A new title, for the window too when there is one. */
void textwindow_title(t_symbol **title, t_object *patcher, t_symbol *s);

/* The window's box class (a t_textwindow_box): made from a dictionary by `mnew`, which calls textwindow_box_new;
   painted by its owner's style; notified as every box is. */
t_class *textwindow_box_class(const char *name, method mnew);
/* A box of the class from its dictionary (none without one), ready, with its late attach deferred until its
   owner knows it; a box freed before then takes the call with it. */
void *textwindow_box_new(t_class *c, long flags, long argc, t_atom *argv);
/* Grows the box in a view to `height`. The host may hold it lower, so *r takes the height the box has then;
   a box that grew is painted again. Answers 1 when it grew. */
long textwindow_box_grow(t_object *box, t_object *view, t_rect *r, double height);

/* A font of a family, face (0 plain, 1 bold, 2 italic, any other bold italic) and size. */
t_jfont *textwindow_font(t_symbol *name, long face, double size);
/* w's font made anew from its name, face and size. */
void textwindow_newfont(t_textwindow *w);
/* A layer of w's box drawn anew, when there is a box. */
void textwindow_relayer(t_textwindow *w, t_symbol *layer);

/* "textfont": a name or a font number (-1 is refused), then optionally a size; posts for bad atoms. Answers 1
   when a font number was turned into a name. */
long textwindow_textfont(t_object *x, long ac, t_atom *av, t_symbol **fontname, double *fontsize);
/* The value of a font-size attribute: a float or an integer atom; -2 for anything else. */
t_max_err textwindow_sizeatom(long ac, t_atom *av, double *size);
/* "textsize": sizes above 0 are taken, others are refused with a post. */
void textwindow_textsize(t_object *x, double size, double *fontsize);
/* "textalign": "left" 1, "right" 2, "center" 4; anything else posts and gives 1. */
long textwindow_textalign(t_object *x, t_symbol *s);
/* The host's text justification of an alignment. */
int32_t textwindow_justification(long align);
/* "textalign" for w: its alignment and justification. */
void textwindow_align(t_textwindow *w, t_object *owner, t_symbol *s);

/* An attribute of `size` values with custom accessors, saved with the patch, with its label and default, and
   "paint" 1 and a "style" when given (0: none). */
void textwindow_addattr(t_class *c, const char *name, const char *type, long size, method get, method set,
                        const char *label, const char *dflt, long paint, const char *style);

/* Constructor arguments, read from *ac atoms at *av; each is taken only when the next atom is of its type. */
long textwindow_arg_long(long *ac, t_atom **av, long dflt);
t_symbol *textwindow_arg_sym(long *ac, t_atom **av, t_symbol *dflt);
/* A font name, or a font number turned into its name (-1: the default). */
t_symbol *textwindow_arg_font(long *ac, t_atom **av, t_symbol *dflt);
/* A size: an integer above 0 or a float whose integer part is at least 1; any other number posts and gives 9. */
double textwindow_arg_size(t_object *x, long *ac, t_atom **av);

KVO_C_END

#endif
