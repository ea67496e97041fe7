/* pathname: turns between the host's path forms, finds files on the search path and makes the system's
   temporary folders. */
#ifndef KVO_PATHNAME_H
#define KVO_PATHNAME_H

#include "kvo/ext.h"

/* The maker's reverse-domain identifier: names our folder in the temporary folder tree. */
#define KVO_MAKER_ID "org.kvo-objects.kvo"

KVO_C_BEGIN

/* Path id of the folder `name` in our folder of the user's temporary folder tree, made when missing; 0 when
   there is no temporary folder or the name is not a plain folder name. */
short kvo_path_tempfolder(const char *name);
/* Whether a file made under `name` in a folder stays inside it: a relative name must be a plain file name (no
   folders, not "." or ".."); an absolute name names its own place. An empty name does not. */
long kvo_path_staysinside(const char *name);
/* The temporary folder `folder` (as kvo_path_tempfolder) into *path, for making or deleting the file `name`
   there. A name that would not stay inside that folder (kvo_path_staysinside) answers PATH_ERR_BAD_NAME.
   PATH_ERR_NO_FOLDER without the folder. */
short kvo_path_tempfile(const char *folder, const char *name, short *path);
/* POSIX form of a host path name (or of a POSIX path); 0 when it can't be converted. */
t_symbol *kvo_path_to_OSX_path(void *x, t_symbol *pathname);
/* Tells an editor (or nobody, when 0) the file it shows: "filename" and the "title" attribute. */
void kvo_set_editorfile_from_pathname(void *editor, t_symbol *pathname);
/* Host path name of the file found on the search path, or 0. */
t_symbol *kvo_file_locate(t_symbol *name);

KVO_C_END

#endif
