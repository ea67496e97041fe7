/* Control of graphics, boxes and views for the runner and the tests, never used by objects: counters,
   picture files by POSIX path, fonts. */
#ifndef KVO_HOSTVIEW_H
#define KVO_HOSTVIEW_H

#include "kvo/box.h"
#include "kvo/graphics.h"

KVO_C_BEGIN

/* ---------- graphics ---------- */
/* Image surfaces alive now (for leak checks). */
long host_live_surfaces(void);
/* Bytes of pixels that image surfaces hold now, and the most they held since the last reset (non-zero reset
   starts the peak again from now); recorded surfaces hold no pixels. For benchmarks. */
long host_surface_bytes(void);
long host_surface_bytes_peak(long reset);
/* Decodes a PNG or JPEG file; 0 when it is missing, no plain file (a folder, a device) or no image. */
t_jsurface *host_surface_read_file(const char *posix_path);
/* How the host's texts say a cause of a picture read (HOST_PICTURE_...), as "is damaged"; 0 for a picture read
   and for a file that could not be read. */
const char *host_picture_why(long cause);
/* Writes a surface as a PNG file (replacing it), with the resolution in dots per inch (0: none). */
t_max_err host_surface_write_png(t_jsurface *s, const char *posix_path, long dpi);
/* The project's font folder registered with fontconfig ("KVO_FONT_PATH", else the build's). */
const char *host_font_folder(void);
/* The installed family that draws a font name. */
t_symbol *host_font_resolve(const char *family);

/* ---------- patchers and views ---------- */
/* Patchers are the host's patcher records (kvo/patcher.h). Boxes made outside any patcher (object_new_typed)
   belong to a default patcher. */
t_object *host_patcher_default(void);
/* A patcher's patching view (presentation 0) or presentation view (non-zero). */
t_object *host_patcher_view(t_object *patcher, long presentation);
/* Presentation mode: which view the patcher shows. */
void host_patcher_set_presentation(t_object *patcher, long on);
long host_patcher_get_presentation(t_object *patcher);
void host_view_set_locked(t_object *patcherview, long locked);
/* The patchers the box layer keeps views and a presentation mode for: every patcher asked for a view (or painted)
   and not yet freed. */
long host_patcher_states(void);
/* The boxes of a patcher, oldest (lowest, painted first) first. */
long host_patcher_box_count(t_object *patcher);
t_jbox *host_patcher_box(t_object *patcher, long index);
/* The patcher a box sits in. */
t_object *host_box_patcher(t_object *box);
/* Whether a view shows a box: every box is in the patching view, boxes with "presentation" in the other. */
long host_view_shows(t_object *patcherview, t_object *box);

/* ---------- painting ---------- */
/* Paints one box in a view into a new surface of the box's size (transparent where it draws nothing). */
t_jsurface *host_paint_box(t_object *box, t_object *patcherview);
/* Paints every box the view shows, oldest first, on white, into a surface that reaches the right and bottom
   edges of the boxes (at least 1 by 1). */
t_jsurface *host_paint_view(t_object *patcherview);
/* How often a box's paint ran, and how often a layer was opened for drawing (view 0: every view). */
long host_box_paint_count(t_object *box);
long host_layer_openings(t_object *box, t_object *patcherview, t_symbol *name);

/* ---------- windows (box.h) ---------- */
typedef struct _host_window {
    t_symbol *title;
    t_rect rect;        /* on the screen */
    long visible;
    long shown;         /* "vis" messages received */
    long locked;
    long hscroll;
    long vscroll;
    long toolbar;
    long noedit;
} t_host_window;
/* The newest open window that an object is attached to (an owner hears its window), or 0. */
t_object *host_window_of(t_object *listener);
/* Fills *w and answers 0 for a window; answers -1 for anything else. */
long host_window_get(t_object *patcher, t_host_window *w);
/* The user resizes the window: its shown view's "rect" is set (position kept), notifying the view's listeners. */
t_max_err host_window_resize(t_object *patcher, double width, double height);
/* The user closes the window: the patcher is freed with its boxes. */
void host_window_close(t_object *patcher);
/* What the window shows: its shown view's boxes on white, in a picture of the window's size, scrolled down by
   scroll_y pixels (kept inside the content; 0 when the window does not scroll vertically). */
t_jsurface *host_window_paint(t_object *patcher, double scroll_y);

/* ---------- mouse, keys, cursor, alert ---------- */
enum { HOST_MOUSE_DOWN = 0, HOST_MOUSE_DRAG = 1, HOST_MOUSE_UP = 2, HOST_MOUSE_MOVE = 3 };
/* A mouse event at a point of the view (patcher coordinates). Press and move go to the topmost box under the
   point that takes clicks; drag and release go to the box that had the press, wherever the point is. Answers
   the box that got the event, or 0. */
t_object *host_mouse(t_object *patcherview, int kind, double x, double y, long modifiers);
/* Holds or releases a key by virtual key code (0..127). */
void host_key_set(long code, long down);
void host_keys_clear(void);
typedef struct _host_cursor {
    t_object *box;
    long type;         /* t_jmouse_cursortype, or -1 for an image cursor */
    const char *image; /* the image's resource name ("" when it has none), valid for the life of the process */
    long xhot, yhot;
} t_host_cursor;
/* The cursor set last (type JMOUSE_CURSOR_NONE and no box when none was set). */
t_host_cursor host_cursor_last(void);
long host_alert_count(void);

KVO_C_END

#endif
