/* Control of graphics, boxes and views for the runner and the tests, never used by objects: counters,
   picture files by POSIX path, fonts. */
#ifndef KVO_HOSTVIEW_H
#define KVO_HOSTVIEW_H

#include "kvo/graphics.h"

KVO_C_BEGIN

/* ---------- graphics ---------- */
/* Image surfaces alive now (for leak checks). */
long host_live_surfaces(void);
/* Decodes a PNG or JPEG file; 0 when it is missing or no image. */
t_jsurface *host_surface_read_file(const char *posix_path);
/* Writes a surface as a PNG file (replacing it), with the resolution in dots per inch (0: none). */
t_max_err host_surface_write_png(t_jsurface *s, const char *posix_path, long dpi);
/* The project's font folder registered with fontconfig ("KVO_FONT_PATH", else the build's). */
const char *host_font_folder(void);
/* The installed family that draws a font name. */
t_symbol *host_font_resolve(const char *family);

KVO_C_END

#endif
