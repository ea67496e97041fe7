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
   set or saved. */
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

KVO_C_END

#endif
