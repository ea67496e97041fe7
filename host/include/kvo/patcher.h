/* Patchers: the boxes of a patch (class, arguments, saved dictionary, a scripting name), their connections, a
   changed flag and the patch's file, and the JSON patch files they are saved to and loaded from.

   A patcher is a host object in "nobox" (class "jpatcher"): it hears about its boxes being freed and lets go
   of them. Boxes are made through patcher_newobject, which is also the one way a box gets its saved
   dictionary:
   - a class with an "stdargs" method (A_CANT: dictionary, class name, count, atoms) given only plain numbers
     gets them converted into the dictionary before its constructor runs;
   - a class flagged CLASS_FLAG_NEWDICTIONARY gets the dictionary among its arguments, as one object atom after
     the plain arguments (see object_dictionaryarg), and applies it itself;
   - any other class gets the dictionary's keys that name its attributes applied through the setters after
     construction.
   On save each box's dictionary is made anew: the box's "jsave" (A_CANT: object, dictionary) first, then every
   attribute marked "save", in registration order. */
#ifndef KVO_PATCHER_H
#define KVO_PATCHER_H

#include "kvo/object.h"

KVO_C_BEGIN

typedef struct _patcher t_patcher;

t_patcher *patcher_new(void);
/* Frees the patcher and the boxes it still holds. */
void patcher_free(t_patcher *p);

/* Makes a box of a class of the "box" name space (its bundle is loaded when needed) and adds it to the
   patcher. Takes over `saved` (0: a fresh dictionary). Answers the object, or 0 when none was made. */
void *patcher_newobject(t_patcher *p, t_symbol *classname, long ac, t_atom *av, t_dictionary *saved);
long patcher_boxcount(t_patcher *p);
/* Boxes in the order they were made. */
void *patcher_getbox(t_patcher *p, long index);
/* The patcher that holds a box, or 0. */
t_patcher *patcher_of(void *box);
/* The box's scripting name (the empty symbol when it has none). */
t_symbol *patcher_boxname(t_patcher *p, void *box);
t_max_err patcher_setboxname(t_patcher *p, void *box, t_symbol *name);
/* The dictionary the box was made with (owned by the patcher), or 0. */
t_dictionary *patcher_boxdictionary(t_patcher *p, void *box);

/* Changed since it was last loaded or saved. */
char patcher_getdirty(t_patcher *p);
void patcher_setdirty(t_patcher *p, char dirty);
/* The folder and file name of the patch file, once saved or loaded (0 and the empty symbol before). */
short patcher_getpath(t_patcher *p);
t_symbol *patcher_getfilename(t_patcher *p);

/* Writes the patch to a file (POSIX path or host path name; a relative name goes to the default folder).
   Answers 0, or a host error code after posting an error that names the file and the reason. */
short patcher_save(t_patcher *p, const char *file);
/* Reads a patch file (named as for patcher_save). Its folder becomes the default folder and the first
   search-path folder, then its boxes are made in order; messages saved with a box ("replay") are sent to the
   object bound to "#X" right after that box is made; then the connections are made. Answers the new patcher,
   or 0 after posting an error that names the file and what is wrong (nothing stays made). */
t_patcher *patcher_load(const char *file);

KVO_C_END

#endif
