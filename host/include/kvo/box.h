/* Boxes and the views that show them: the box header of user-interface objects, box classes, rectangles per
   view, layers, patcher views, the patcher's changed flag, the mouse cursor, the held-key map and the alert
   sound. */
#ifndef KVO_BOX_H
#define KVO_BOX_H

#include "kvo/graphics.h"
#include "kvo/object.h"

KVO_C_BEGIN

struct _boxinfo;

/* First member of every box object's record. */
typedef struct _jbox {
    t_object b_ob;
    t_object *b_firstin;    /* the object itself, set by its constructor */
    char b_hidden;          /* a hidden box is not painted in a locked view */
    char b_ignoreclick;     /* attribute "ignoreclick": the mouse passes through the box */
    char b_presentation;    /* attribute "presentation": the box is shown in the presentation view */
    t_symbol *b_fontname;   /* attributes "fontname" and "fontsize" of classes made with JBOX_FONTATTR */
    double b_fontsize;
    struct _boxinfo *b_info; /* the host's */
} t_jbox;

/* Box-class flags: every other bit is recorded and has no effect here. */
enum { JBOX_FONTATTR = 0x40000 };

/* Adds the box attributes to a class: "patching_rect" and "presentation_rect" (four numbers x, y, width,
   height), "ignoreclick", "presentation", and with JBOX_FONTATTR "fontname" (default "Arial") and "fontsize"
   (default 12). */
t_max_err jbox_initclass(t_class *c, long flags);
/* Sets the box up from the saved dictionary among the constructor's arguments ("patching_rect", else the
   class default, else 0 0 100 100; "presentation_rect", else the patching rectangle; "presentation",
   "ignoreclick", "fontname", "fontsize"). The box belongs to the patcher that takes it (patcher_newobject),
   else to the host's default patcher. The flags are recorded. */
t_max_err jbox_new(t_jbox *b, long flags, long argc, t_atom *argv);
/* The box is made: it gets its first paint. */
void jbox_ready(t_jbox *b);
/* First call of every box destructor: takes the box out of the views' list of boxes, so no view paints or presses
   it again, and frees its layers. (Its patcher has let go of it already, told of the free before the destructor
   runs.) */
void jbox_free(t_jbox *b);
/* Asks for a paint of the box in every view that shows it, on the main thread, later. Safe from any thread,
   inside a paint and before jbox_ready. */
void jbox_redraw(t_jbox *b);
/* Default notification: a change of an attribute marked "paint" asks for a redraw. Answers 0. */
t_max_err jbox_notify(t_jbox *b, t_symbol *s, t_symbol *msg, void *sender, void *data);

/* Rectangles: x, y in the patcher, width and height. The view's kind picks "patching_rect" or
   "presentation_rect" (no view or no view object: the patching one). Setting sends "attr_modified" with the
   box as sender. */
t_max_err jbox_get_rect_for_view(t_object *box, t_object *patcherview, t_rect *rect);
t_max_err jbox_set_rect_for_view(t_object *box, t_object *patcherview, t_rect *rect);
t_max_err jbox_get_rect_for_sym(t_object *box, t_symbol *which, t_rect *rect);
t_max_err jbox_set_rect_for_sym(t_object *box, t_symbol *which, t_rect *rect);

t_symbol *jbox_get_fontname(t_object *box);
double jbox_get_fontsize(t_object *box);
/* Through the attributes when the class has them, so "attr_modified" follows. */
void jbox_set_fontname(t_object *box, t_symbol *name);
void jbox_set_fontsize(t_object *box, double size);

/* ---------- layers: cached pictures per box, view and name ---------- */
/* A context to draw the layer into (box coordinates, transparent at start) when the layer was invalidated,
   never drawn or is asked for at another size; 0 while the cached picture is still good. */
t_jgraphics *jbox_start_layer(t_object *box, t_object *patcherview, t_symbol *name, double width, double height);
t_max_err jbox_end_layer(t_object *box, t_object *patcherview, t_symbol *name);
/* Draws the cached picture into the view's context at (x, y) of the box. */
t_max_err jbox_paint_layer(t_object *box, t_object *patcherview, t_symbol *name, double x, double y);
/* One view, or every view when patcherview is 0. */
t_max_err jbox_invalidate_layer(t_object *box, t_object *patcherview, t_symbol *name);

/* ---------- patchers and their views ---------- */
/* The context of the paint running in the view, translated to the box being painted; 0 outside a paint. */
t_jgraphics *patcherview_get_jgraphics(t_object *patcherview);
long patcherview_get_locked(t_object *patcherview);
/* Non-zero for a presentation view; 0 for a patching view and for anything that is not a view. */
long patcherview_get_presentation(t_object *patcherview);
t_object *patcherview_get_patcher(t_object *patcherview);
/* The view the patcher shows now: the presentation view in presentation mode, else the patching one. */
t_object *jpatcher_get_firstview(t_object *patcher);
/* The patcher's changed flag. */
void jpatcher_set_dirty(t_object *patcher, long dirty);
/* The name of the patch file the patcher was loaded from or last saved to; the empty symbol before, and for
   anything that is not a patcher. */
t_symbol *jpatcher_get_filename(t_object *patcher);
/* The box's scripting name in its patcher; the empty symbol when it has none or is in no patcher. */
t_symbol *jbox_get_varname(t_object *box);
/* key "#P": the patcher of an object. */
t_max_err object_obex_lookup(void *x, t_symbol *key, t_object **val);

/* ---------- windows ---------- */
/* A patcher made by name, object_new_typed("nobox", "jpatcher") with a dictionary as its one argument, is a
   window of its own, hidden until it gets "vis". The dictionary (the caller's) holds its settings: "defrect"
   (x, y, width, height on the screen), "title" (one symbol), "locked" (both views locked), "enablehscroll",
   "enablevscroll", "toolbarvisible", "openinpresentation", "noedit"; missing ones give 0 0 640 480,
   "Untitled", unlocked, scrolling both ways, a toolbar, the patching view, editable.
   Messages: "vis" shows the window (again); "free" closes it and frees the patcher with its boxes (main thread
   only). Objects attached to the patcher hear "free" before its boxes are freed.
   Its views carry the attribute "rect": the window's rectangle (x, y, width, height); when the user resizes
   the window it is set through the attribute system, so objects attached to the view hear "attr_modified". */
void jpatcher_set_title(t_object *patcher, t_symbol *title);
/* Makes a box in a patcher from a dictionary that names its class under "maxclass" and holds its saved
   attributes ("patching_rect", "ignoreclick", ...). The dictionary stays the caller's. Answers the box, or 0
   when none was made. */
t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d);

/* ---------- mouse, keys, alert ---------- */
typedef enum {
    JMOUSE_CURSOR_NONE = 0,
    JMOUSE_CURSOR_ARROW = 1,
    JMOUSE_CURSOR_WAIT = 2,
    JMOUSE_CURSOR_IBEAM = 3,
    JMOUSE_CURSOR_CROSSHAIR = 4,
    JMOUSE_CURSOR_POINTINGHAND = 5
} t_jmouse_cursortype;

/* Modifier bits handed to the mouse methods. */
enum {
    eCommandKey = 1,
    eShiftKey = 2,
    eControlKey = 4,
    eAltKey = 8,
    eCapsLock = 16,
    eRightButton = 32
};

void jmouse_setcursor(t_object *patcherview, t_object *box, t_jmouse_cursortype type);
/* A cursor made of an image with its hot spot. */
void jmouse_setcursor_surface(t_object *patcherview, t_object *box, t_jsurface *s, int xhot, int yhot);
/* Non-zero while the mouse button is down. */
long jmouse_button_isdown(void);

/* The held keys: key k (a virtual key code below 128) is down when bit (k mod 8) of byte (k div 8) of the map is
   set. Down arrow 125, up 126, left 123, right 124, Return 36, Shift 56. */
typedef uint32_t KeyMap[4];
void GetKeys(KeyMap keys);

enum { kUserPreferredAlert = 0x1000 };
void AudioServicesPlayAlertSound(uint32_t sound);

KVO_C_END

#endif
