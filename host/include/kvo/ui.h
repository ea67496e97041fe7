/* User-interface stand-ins of the host: the alert text and the text editor ("jed").

   The text editor is an object of class "jed" in the "nobox" name space, made with its owner as the one
   argument: object_new_typed(gensym("nobox"), gensym("jed"), 1, owner atom). It understands
   - "filename" (const char *name, short path): the file it shows;
   - "settext" (const char *text, t_symbol *encoding): replaces its text (gensym("utf-8"));
   - attributes "visible" (char; set 1 to show it again) and "title" (symbol).
   It calls its owner's A_CANT methods
   - "edsave" (char **text, long size, const char *filename, short path) when the user saves; the owner
     answers JED_SAVE_HANDLED (saved, the editor writes nothing), JED_SAVE_SELF (the editor writes the file
     itself) or JED_SAVE_FAILED (not saved, the owner told the user why);
   - "edclose" () when the user closes the window; the editor then frees itself, and the owner drops its
     pointer. An editor freed by its owner (freeobject) calls nothing back. */
#ifndef KVO_UI_H
#define KVO_UI_H

#include "kvo/types.h"

KVO_C_BEGIN

enum { JED_SAVE_FAILED = -1, JED_SAVE_SELF = 0, JED_SAVE_HANDLED = 1 };

/* Shows an alert box with a text; the text goes to the transcript as "alert: <text>". */
void ouchstring(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---------- control for the runner and the tests ---------- */

/* The newest open editor made for an owner, or 0. */
void *jed_find(void *owner);
/* The editor's text, its encoding symbol, its file (name, *path) and whether it changed since it was last
   set or saved. The text and the name are copies, valid after the editor is freed and kept per calling thread
   until that thread's next call of the same function. */
const char *jed_text(void *jed);
t_symbol *jed_encoding(void *jed);
const char *jed_filename(void *jed, short *path);
long jed_modified(void *jed);

/* The user replaces the whole text. */
void jed_user_edit(void *jed, const char *text);
/* Outcome of a save by the user. */
enum { JED_SAVED_BY_OWNER = 1, JED_WRITTEN = 2, JED_NOT_SAVED = 0 };
/* The user saves: the owner's "edsave" is called and its answer honoured. */
long jed_user_save(void *jed);
/* The user closes the window: the owner's "edclose" is called, then the editor is freed. */
void jed_user_close(void *jed);

/* ---------- native image views and the print service ---------- */

/* A native view showing an image file scaled to its frame (each axis on its own), as a page to print; its
   title names the print job. */
typedef struct _nativeview t_nativeview;
/* A view with the frame (0, 0, width, height) showing the image file at a POSIX path, read at once. Answers 0
   when the file is missing or no image, or the frame is empty. Free it with nativeview_free. */
t_nativeview *nativeview_image_new(const char *posixpath, double width, double height, const char *title);
void nativeview_free(t_nativeview *v);

enum { PRINT_ERR_FAILED = -3 };
/* The print operation of a view: its print panel, which the user answers, then the page the view shows.
   Answers 0 when the operation ran, whether or not the user printed, and PRINT_ERR_FAILED when the print
   service failed or the view is not a live one. Every job writes a transcript line:
   print "TITLE" WxH -> "print-N.png", print "TITLE" WxH (no print folder) or print "TITLE" WxH -> failed. */
long print_operation_run(t_nativeview *v);

/* ---------- control of the print service for the runner and the tests ---------- */

/* The folder that receives each printed page as "print-N.png" and its title as "print-N.txt", N counting
   from 1 since the folder was set; 0 (at start): pages go only to the transcript. Answers 0, or
   PATH_ERR_NO_FOLDER (-120) when the folder does not exist. */
short host_print_folder_set(const char *posixfolder);
/* The next `count` print jobs fail (0: none). */
void host_print_fail(long count);
typedef struct _host_print_job {
    const char *title;
    long width;        /* of the page, in pixels */
    long height;
    const char *image; /* POSIX path of the image file the view showed */
    const char *page;  /* POSIX path of the page written into the print folder, "" without one */
    long result;       /* what print_operation_run answered */
} t_host_print_job;
/* Jobs in the order they ran; a job stays valid until host_print_clear. */
long host_print_count(void);
const t_host_print_job *host_print_get(long index);
void host_print_clear(void);

KVO_C_END

#endif
