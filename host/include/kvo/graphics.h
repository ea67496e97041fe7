/* Drawing for boxes: graphics contexts on image surfaces, paths, colours, transforms, text through fonts
   and text layouts, image files, the host palette and the font-number table. Coordinates are doubles in
   pixels, y grows downward; angles are in radians. Text is UTF-8. */
#ifndef KVO_GRAPHICS_H
#define KVO_GRAPHICS_H

#include "kvo/types.h"

KVO_C_BEGIN

/* ---------- plain records ---------- */
typedef struct _jrgba {
    double red;
    double green;
    double blue;
    double alpha;
} t_jrgba;

typedef struct _rect {
    double x;
    double y;
    double width;
    double height;
} t_rect;

typedef struct _pt {
    double x;
    double y;
} t_pt;

typedef struct _jgraphics t_jgraphics;     /* a drawing context on a surface */
typedef struct _jsurface t_jsurface;       /* an image surface of 32-bit ARGB pixels */
typedef struct _jfont t_jfont;             /* a font: family, slant, weight and size */
typedef struct _jtextlayout t_jtextlayout; /* text set in a rectangle with a font, justification and colour */

typedef enum { JGRAPHICS_FORMAT_ARGB32 = 0 } t_jgraphics_format;
typedef enum { JGRAPHICS_FILEFORMAT_PNG = 0 } t_jgraphics_fileformat;
typedef enum { JGRAPHICS_FONT_SLANT_NORMAL = 0, JGRAPHICS_FONT_SLANT_ITALIC = 1 } t_jgraphics_font_slant;
typedef enum { JGRAPHICS_FONT_WEIGHT_NORMAL = 0, JGRAPHICS_FONT_WEIGHT_BOLD = 1 } t_jgraphics_font_weight;

/* Justification of a text layout in its rectangle; one horizontal and one vertical flag may be combined.
   Without a vertical flag the text starts at the top. */
typedef enum {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36
} t_jgraphics_text_justification;

typedef struct _jgraphics_font_extents {
    double ascent;
    double descent;
    double height; /* recommended distance between baselines */
    double max_x_advance;
    double max_y_advance;
} t_jgraphics_font_extents;

/* ---------- contexts ---------- */
/* A context drawing into a surface; it keeps the surface alive until it is destroyed. Starts with opaque
   black, line width 1, an empty path, no current point and the "Arial" 12 font. */
t_jgraphics *jgraphics_create(t_jsurface *target);
void jgraphics_destroy(t_jgraphics *g);
/* The surface a context draws into. */
t_jsurface *jgraphics_get_target(t_jgraphics *g);
/* Saves and restores colour, line width, transform, clip and font (the path is not part of the state). */
void jgraphics_save(t_jgraphics *g);
void jgraphics_restore(t_jgraphics *g);

void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c);
void jgraphics_set_line_width(t_jgraphics *g, double width);
double jgraphics_get_line_width(t_jgraphics *g);

void jgraphics_translate(t_jgraphics *g, double tx, double ty);
void jgraphics_scale(t_jgraphics *g, double sx, double sy);

/* ---------- paths ---------- */
void jgraphics_new_path(t_jgraphics *g);
void jgraphics_move_to(t_jgraphics *g, double x, double y);
void jgraphics_line_to(t_jgraphics *g, double x, double y);
void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy);
void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy);
/* Cubic curve from the current point through two control points to (x3, y3). */
void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3);
void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3,
                            double dy3);
void jgraphics_close_path(t_jgraphics *g);
void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height);
/* A rectangle whose corners are quarter ellipses of the given width and height (clamped to the rectangle). */
void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double width, double height, double ovalwidth,
                                 double ovalheight);
/* Circular arc around (xc, yc) from angle1 to angle2, increasing (arc) or decreasing (arc_negative) angles. */
void jgraphics_arc(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
/* The ellipse inscribed in a rectangle, as a closed sub-path. */
void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height);
/* The current point; answers 0 and leaves (0, 0) when there is none. */
long jgraphics_get_current_point(t_jgraphics *g, double *x, double *y);

/* Fill and stroke with the current colour (and line width) and clear the path; the _preserve forms keep it. */
void jgraphics_fill(t_jgraphics *g);
void jgraphics_fill_preserve(t_jgraphics *g);
void jgraphics_stroke(t_jgraphics *g);
void jgraphics_stroke_preserve(t_jgraphics *g);
/* Covers the whole clip with the current colour. */
void jgraphics_paint(t_jgraphics *g);

/* ---------- text on a context ---------- */
/* Font of the context by family name (fontconfig substitutes names it does not have). */
void jgraphics_select_font_face(t_jgraphics *g, const char *family, t_jgraphics_font_slant slant,
                                t_jgraphics_font_weight weight);
void jgraphics_set_font_size(t_jgraphics *g, double size);
/* Takes family, slant, weight and size from a font. */
void jgraphics_set_font(t_jgraphics *g, t_jfont *font);
void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *extents);
/* Draws one line of text with its baseline origin at the current point and moves the current point along
   the text's advance width. Bytes that are no valid UTF-8 are taken as Latin-1 characters. Without a current
   point the text starts at (0, 0). */
void jgraphics_show_text(t_jgraphics *g, const char *utf8);
/* Advance width and line height of a text in the context's font. */
void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height);

/* ---------- fonts ---------- */
/* Size in points (one point draws as one pixel). */
t_jfont *jfont_create(const char *family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight,
                      double size);
t_jfont *jfont_reference(t_jfont *font);
void jfont_destroy(t_jfont *font);
void jfont_extents(t_jfont *font, t_jgraphics_font_extents *extents);
/* Advance width and line height, as jgraphics_text_measure. */
void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height);
const char *jfont_get_family(t_jfont *font);
double jfont_get_font_size(t_jfont *font);

/* ---------- text layout ---------- */
t_jtextlayout *jtextlayout_create(void);
void jtextlayout_destroy(t_jtextlayout *layout);
/* Sets the text in the rectangle (x, y, width, height) with a font (referenced, not owned) and a
   justification; lines break at carriage returns (13), line feeds and, where a line is wider than the
   rectangle, between words. flags: 0. */
void jtextlayout_set(t_jtextlayout *layout, const char *utf8, t_jfont *font, double x, double y, double width,
                     double height, long justification, long flags);
void jtextlayout_settextcolor(t_jtextlayout *layout, const t_jrgba *c);
/* Size of the characters [start, start + numchars) as laid out (numchars -1: to the end); trailing white
   space counts when includewhitespace is non-zero. numlines may be 0. */
void jtextlayout_measure(t_jtextlayout *layout, long start, long numchars, long includewhitespace, double *width,
                         double *height, long *numlines);
/* Draws the text clipped to its rectangle. */
void jtextlayout_draw(t_jtextlayout *layout, t_jgraphics *g);

/* ---------- image surfaces ---------- */
/* A fully transparent surface; sizes below 1 give a 0-pixel surface that draws nothing. */
t_jsurface *jgraphics_image_surface_create(t_jgraphics_format format, long width, long height);
/* Decodes PNG or JPEG file data; answers 0 for anything else. */
t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, unsigned long datalen);
/* How many pictures this thread has had refused past the host's limits. A picture past them is refused with
   one console text naming its size and the limits (or, for a JPEG, that it has more scans than the host reads):
   a caller that sees this count grow across its read adds no text of its own and keeps what it had. */
long host_pictures_refused(void);
/* Why this thread's last picture read (from data, a file, or a bundle resource) gave no picture. */
enum {
    HOST_PICTURE_READ = 0,    /* it gave a picture */
    HOST_PICTURE_UNREADABLE,  /* the file could not be read (missing, or no plain file) */
    HOST_PICTURE_NOT_PICTURE, /* the bytes are neither a PNG nor a JPEG */
    HOST_PICTURE_DAMAGED,     /* a PNG or JPEG that is damaged or ends early */
    HOST_PICTURE_NOT_READ,    /* a kind of PNG or JPEG the host does not read (CMYK, YCCK, 12-bit) */
    HOST_PICTURE_TOO_LARGE,   /* past the host's limits (its size, or a JPEG's scans) */
    HOST_PICTURE_EMPTY        /* no bytes where a picture was kept (a resource, a picture saved in a patch): never
                                 a read's cause (no bytes read are no picture), but told by those who keep them */
};
/* The cause of this thread's last picture read. The host has posted its text for a damaged, unread or too
   large picture as it read it; a file that could not be read or is no picture is not posted, since the caller
   may still read it another way (a resource file): host_picture_post posts it when nothing else worked. */
long host_picture_cause(void);
/* Posts the host's text for a cause, naming the file `name` (0: a picture received as data). */
void host_picture_post(long cause, const char *name);
/* Decodes PNG or JPEG data as jgraphics_image_surface_create_from_filedata does, naming `name` (where the data
   came from, 0: received) in the texts the host posts. */
t_jsurface *host_picture_decode(const void *data, unsigned long datalen, const char *name);
/* Decodes the image file `filename` in the folder of a path id; 0 when it is missing or no image. */
t_jsurface *jgraphics_image_surface_create_referenced(const char *filename, short path);
/* Decodes an image in the Resources folder of a bundle (the pointer ext_main received), by name with or
   without its ".png" or ".jpg" extension; a missing one gives an empty 0-pixel surface. */
t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *name);
long jgraphics_image_surface_get_width(t_jsurface *s);
long jgraphics_image_surface_get_height(t_jsurface *s);
/* Colour of one pixel (not premultiplied); transparent black outside the surface. */
void jgraphics_image_surface_get_pixel(t_jsurface *s, long x, long y, t_jrgba *c);
/* Draws the part src of a surface into the rectangle dst of a context, scaled when the sizes differ. Only the
   part of src that lies inside the surface is drawn. */
void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect src, t_rect dst);
t_jsurface *jgraphics_surface_reference(t_jsurface *s);
/* Drops one reference; the surface goes when its last reference and its last context are gone. */
void jgraphics_surface_destroy(t_jsurface *s);
/* Encodes a surface as PNG into a new sysmem block (*data) of *datasize bytes that the caller frees. */
t_max_err jgraphics_write_image_surface_to_filedata(t_jsurface *s, long fileformat, void **data, long *datasize);
/* Writes a PNG file into the folder of a path id, replacing it, with the resolution in dots per inch
   (0: none written). */
t_max_err jgraphics_image_surface_writepng(t_jsurface *s, const char *filename, short path, long dpi);

/* ---------- geometry, palette, font numbers ---------- */
/* Closed on all four edges. */
long jgraphics_ptinrect(t_pt p, t_rect r);
/* The host palette of 256 colours; the index is taken modulo 256. */
void set_jrgba_from_palette_index(short index, t_jrgba *c);
/* The standard setter of "rgba" style attributes: four numbers into the attribute's four doubles. */
t_max_err jgraphics_attr_setrgba(void *x, void *attr, long ac, t_atom *av);
/* Font numbers: 0 "Arial", 1 "Geneva", 2 "Verdana", 3 "Helvetica", 4 "Courier", 5 "Times", 6 "MusicText".
   An unknown number gives the empty symbol, an unknown name 0. */
t_symbol *fontinfo_getname(short number);
short fontinfo_getnumber(t_symbol *name);

KVO_C_END

#endif
