/* picturepane: what the two picture panes share. A pane shows one picture on a white background inside a frame
   and bangs its outlets when it is pressed and released. The picture comes from an image file, from a resource
   file (picture number `resource` of the type named by the second xmlpath symbol), or from the patch (the
   picture message list of kvo.jsurface, saved under "embeddedsurface" while `embed` is on). The pane owns the
   picture it shows; every new one replaces and destroys the old.

   Both boxes begin their records with t_picturepane, so the shared messages, attributes and tasks take the box
   itself. The picture is swapped and read (paint, save) inside the host's critical region 0: "clear" and a
   handed-over picture may arrive on the scheduler thread while the main thread paints. */
#ifndef KVO_PICTUREPANE_H
#define KVO_PICTUREPANE_H

#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo/files.h"
#include "kvo.jsurface.h"

/* Longest file name taken, terminating zero included. */
#define PICTUREPANE_NAME_SIZE 2048

KVO_C_BEGIN

typedef struct _picturepane {
    t_jbox j_box;
    t_jxmlfile *xml;            /* root, xmlpath and the resource file read; 0 when it could not be made */
    t_qelem *read_qelem;        /* runs the owner's read task */
    t_outlet *down_outlet;      /* left: bang on mouse-down */
    t_outlet *up_outlet;        /* right: bang on mouse-up */
    t_atom_long resource;       /* picture number looked up in a resource file */
    t_atom_long framecolor;     /* palette index (low 16 bits) */
    t_atom_long frame;          /* frame width; 0: one pixel, and none while the view is locked */
    t_atom_long embed;          /* the picture is saved with the patch, and its changes mark the patcher */
    char transparent;           /* no background fill */
    char import;                /* the last load request was "import" */
    char pressed;               /* the press highlight is shown */
    t_symbol *filename;         /* of the last "read" or "import"; 0 none, the empty symbol: ask */
    t_jsurface *surface;        /* the picture shown; 0 none */
    t_jrgba selectcolor;        /* press highlight */
    t_jsurface_recorder record; /* the picture being received from the patch */
    /* Called on the main thread after a load or a received picture, with a picture shown (0: nothing). */
    void (*shown)(struct _picturepane *x);
} t_picturepane;

/* ----- life ----- */
/* Sets the fields up: the XML record, the read queue element running `doread`, the colours. */
void picturepane_init(t_picturepane *x, method doread);
/* jbox_new with the panes' flags, the first inlet, and the outlets right to left. */
void picturepane_box(t_picturepane *x, long ac, t_atom *av);
/* "embed" from the dictionary, the saved attributes, jbox_ready, then the saved picture replayed (its work is
   deferred). */
void picturepane_restore(t_picturepane *x, t_dictionary *d);
void picturepane_free(t_picturepane *x);

/* ----- loading ----- */
/* The read task: the named file, or one chosen in an open dialog ("Read" for any file; after "import",
   "Import" for the `importtypes`), as an image file, else picture `resource` of it as a resource file. A new
   picture replaces the old; without one the old stays. */
void picturepane_doread(t_picturepane *x, const t_fourcc *importtypes, short nimport);

/* ----- the picture ----- */
/* Makes `s` (or none) the picture shown, destroying the old one, and repaints. */
void picturepane_show(t_picturepane *x, t_jsurface *s);
/* Marks the patcher changed while embed is on. */
void picturepane_changed(t_picturepane *x);
/* Frame and transparency change the background layer; then the host's own notification. */
t_max_err picturepane_notify(t_picturepane *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* The picture's height in pixels, 0 without one. */
long picturepane_height(t_picturepane *x);

/* ----- mouse ----- */
/* The highlight on and a bang from the left outlet; off and a bang from the right. */
void picturepane_press(t_picturepane *x);
void picturepane_release(t_picturepane *x);

/* ----- painting ----- */
/* The layer "background_layer": unless transparent, the inside of the frame in `colour`. */
void picturepane_paint_background(t_picturepane *x, t_object *view, const t_rect *box, const t_jrgba *colour);
/* The layer "foreground_layer" when there is a picture: `draw` puts the picture into a fresh layer (box
   coordinates) when the layer has to be drawn again, then the layer is painted. The picture is held (critical
   region 0) meanwhile. */
typedef void (*picturepane_drawfn)(t_picturepane *x, t_object *view, t_jgraphics *g, const t_rect *box);
void picturepane_paint_foreground(t_picturepane *x, t_object *view, const t_rect *box, picturepane_drawfn draw);
/* Straight on the view: the press highlight over all but the `right` pixels of the box (the bar), then the
   frame in its palette colour at `alpha`. */
void picturepane_paint_front(t_picturepane *x, t_object *view, const t_rect *box, double right, double alpha);

/* ----- class ----- */
/* Host methods and messages alike in both panes: "jsave", "assist", "bang", "read", "import", "resource",
   "clear", "surface", "part". */
void picturepane_addmethods(t_class *c);
/* "surfacedone" of a pane no patch replays to through "#X": picturepane_dosurface (the picture received takes
   the old one's place), then picturepane_stoprecording, deferred to the main thread. A pane bound to "#X" hands
   both to boxbind_surfacedone instead. */
void picturepane_surfacedone(t_picturepane *x);
void picturepane_dosurface(t_picturepane *x);
void picturepane_stoprecording(t_picturepane *x);
/* Attributes "embed", "frame" and "framecolor" (with the given setters; 0: stored as they come), "transparent",
   "selectcolor", "root", "xmlpath". */
void picturepane_addattrs(t_class *c, method frame_setter, method framecolor_setter);
/* Frame setters of the attribute form: a long is stored, anything else leaves the value; either way the
   patcher is marked changed while embed is on and the box repaints. */
t_max_err picturepane_frame(t_picturepane *x, void *attr, long ac, t_atom *av);
t_max_err picturepane_framecolor(t_picturepane *x, void *attr, long ac, t_atom *av);

KVO_C_END

#endif
