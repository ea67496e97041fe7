/* musicscore: the drawing side of the notation engine. Entries are drawn one by one into the engine's
   offscreen; the staves and the whole score are repainted from scratch when the score changed; the box copies
   the visible part into its layer, exports the whole score as a PNG file and prints it. */
#ifndef KVO_MUSICSCORE_PAINT_H
#define KVO_MUSICSCORE_PAINT_H

#include "kvo.musicscore.h"

KVO_C_BEGIN

/* ----- single entries ----- */
/* Draws one entry into the offscreen. Beam groups must be drawn from their first note on, in chain order:
   the group's extent is found at its first note and kept for the notes that follow. */
void musicscore_drawmyPtr(t_musicscore *x, t_drawlist_entry *e);
/* Ledger lines of a pitched note above or below its staff; the note's glyph takes the stem direction its
   position asks for. */
void musicscore_ledgers(t_musicscore *x, t_drawlist_entry *e);
/* Stored single-byte note texts, measured and drawn in the music font. */
void musicscore_jfont_musictext_measure(t_jfont *font, const char *text, double *width, double *height);
void musicscore_show_musictext(t_jgraphics *g, const char *text);
/* Vertical pen move after key-signature sign i (from 0) of `count` sharps (> 0) or flats (< 0). */
double musicscore_keysig_step(long count, long i);

/* ----- the whole score ----- */
/* Paints the empty staves over the whole offscreen (less the scroll bar). */
void musicscore_init(t_musicscore *x);
void musicscore_paint_staves(t_musicscore *x, const t_rect *r);
/* Draws every entry, oldest first. */
void musicscore_paintall(t_musicscore *x);
/* The engine's part of its box's paint: the offscreen, repainted when dirty, shown at the scroll position in
   the layer "kvomusicscore_layer" of the rectangle's size, then the scroll bar. */
void musicscore_paint(t_musicscore *x, t_object *view, const t_rect *r);
/* Print colours on or off; the offscreen is repainted at once. */
void musicscore_set_printing(t_musicscore *x, long on);
/* Prints the whole score with a caption; 0 when it was printed. */
long musicscore_print(t_musicscore *x, t_symbol *caption);
/* Asks for a file with a save dialog and writes the whole score there as a PNG file. */
void musicscore_export(t_musicscore *x, const char *prompt, const char *filename);
t_jsurface *musicscore_get_jsurface(t_musicscore *x);

KVO_C_END

#endif
