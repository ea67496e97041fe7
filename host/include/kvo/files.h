/* Files and paths: path ids, the host's path forms, the search path, system files, folders, the private
   temporary root, type and creator codes, and the open and save-as dialogs. The last section is the control
   API for the runner and the tests, never used by objects.

   Three path forms are kept apart:
   - a path id (a folder known to the host, 16 bits) with a file name inside it;
   - a host path name: the volume name, a colon, then the POSIX path ("kvo:/home/me/a.xml"); the boot volume
     carries the fixed name PATH_VOLUME_NAME;
   - a POSIX path ("/home/me/a.xml").
   Names never get cut: a result that does not fit its buffer is refused with PATH_ERR_BAD_NAME and the buffer
   is left empty. Path id 0 stands for the default folder wherever a path id is taken; a name that is itself
   absolute (either form) ignores the path id. */
#ifndef KVO_FILES_H
#define KVO_FILES_H

#include "kvo/types.h"

KVO_C_BEGIN

/* Buffer sizes the host writes into, terminating NUL included. */
enum { MAX_PATH_CHARS = 2048, MAX_FILENAME_CHARS = 512 };

#define PATH_VOLUME_NAME "kvo"

typedef uintptr_t t_ptr_size;
typedef intptr_t t_ptr_int;

/* Four-character codes, the first character most significant: 'TEXT', 'PNGf', 'Midi', 'PNG ', 'JPEG'. */
typedef uint32_t t_fourcc;
#define FOUR_CHAR_CODE(x) ((t_fourcc)(x))
/* Code from a text: shorter texts are padded with blanks, only the first four characters count. */
t_fourcc fourcc_fromtext(const char *text);
/* Text of a code into out[5] (a code of 0 gives ""). */
void fourcc_totext(t_fourcc code, char *out);

/* Host error codes, as the path and file calls answer them. */
enum {
    PATH_ERR_NONE = 0,
    PATH_ERR_FULL = -34,       /* no room left on the volume */
    PATH_ERR_IO = -36,         /* reading or writing failed */
    PATH_ERR_BAD_NAME = -37,   /* malformed name, unknown volume, or too long for its buffer */
    PATH_ERR_EOF = -39,        /* fewer bytes than asked were left */
    PATH_ERR_NOT_FOUND = -43,  /* no such file */
    PATH_ERR_EXISTS = -48,     /* the file or folder exists */
    PATH_ERR_PARAM = -50,      /* unknown path id or file handle, bad position, bad argument */
    PATH_ERR_PERMISSION = -54, /* not allowed, or the file was not opened for that */
    PATH_ERR_NO_FOLDER = -120  /* the folder does not exist */
};

/* ---------- path forms ---------- */

/* Host path name of a file (or, with an empty name, of the folder) that must exist. out: MAX_PATH_CHARS. */
short path_topathname(short path, const char *name, char *out);
/* The same for a file that may not exist yet; with check non-zero a missing file gives PATH_ERR_NOT_FOUND. */
short path_topotentialname(short path, const char *name, char *out, short check);
/* Splits a host path name (or a POSIX path) into the id of its folder, which must exist, and the file name
   (MAX_FILENAME_CHARS). A name that is an existing folder gives that folder and an empty file name. */
short path_frompathname(const char *pathname, short *path, char *name);

/* Styles and types of path_nameconform. */
enum {
    PATH_STYLE_MAX = 0,    /* host path name */
    PATH_STYLE_NATIVE = 1, /* POSIX here */
    PATH_STYLE_COLON = 2,  /* not supported: answers PATH_ERR_BAD_NAME */
    PATH_STYLE_SLASH = 3   /* POSIX */
};
enum {
    PATH_TYPE_IGNORE = 0,
    PATH_TYPE_ABSOLUTE = 1,
    PATH_TYPE_RELATIVE = 2,
    PATH_TYPE_BOOT = 3,
    PATH_TYPE_C74 = 4,
    PATH_TYPE_PATH = 5
};
/* Converts a name between the two absolute forms (out: MAX_PATH_CHARS). There is one volume, so every type
   gives the absolute form; a relative name comes back unchanged. */
short path_nameconform(const char *src, char *dst, long style, long type);

/* ---------- search path ---------- */

/* Looks a file up: an absolute name (either form) directly, else in every search-path folder in order, each
   searched with its subfolders. Only files whose type is in the list count (no list: any file). On success
   answers 0, *path is the folder, *outtype the file's type, and name holds the bare file name (never longer
   than the name it was given). Answers 1 when nothing was found. A relative name stays inside the folder it is
   found in: one with a ".." part, or one that leads out of it through a link, is never found. */
short locatefile_extended(char *name, short *path, t_fourcc *outtype, const t_fourcc *typelist, short ntypes);
/* The same with one type (0: any) and a creator (0: any). */
short locatefiletype(char *name, short *path, t_fourcc type, t_fourcc creator);
/* Resolves a name that may hold folders (relative to path, or absolute) to the folder that holds the file
   and the bare file name, written back into name. The file must exist. */
short path_resolvefile(char *name, short path, short *outpath);

/* ---------- folders ---------- */

short path_getapppath(void);
/* The folder new files with relative names go to: the patch's folder when a patch was loaded, else the
   configured folder. */
short path_getdefault(void);
void path_setdefault(short path, short recursive);
short path_desktopfolder(void);
/* The user's private temporary root (mode 0700, owned by the user, not a symbolic link), made when missing.
   Answers 0 when it cannot be made or fails a check. */
short path_tempfolder(void);
/* Makes a folder inside a folder; PATH_ERR_EXISTS when something of that name exists. */
short path_createfolder(short path, const char *name, short *newpath);
/* The id of an existing folder inside a folder. */
short path_getpath(short path, const char *name, short *outpath);

/* ---------- system files: never kept open between messages ---------- */

typedef struct _filehandle *t_filehandle;
enum { READ_PERM = 1, WRITE_PERM = 2, READWRITE_PERM = 3 };
enum { SYSFILE_ATMARK = 0, SYSFILE_FROMSTART = 1, SYSFILE_FROMLEOF = 2, SYSFILE_FROMMARK = 3 };

/* Opens an existing file. */
short path_opensysfile(const char *name, short path, t_filehandle *fh, short perm);
/* Creates a file (an existing one is emptied), opened for reading and writing, and sets its type code. */
short path_createsysfile(const char *name, short path, t_fourcc type, t_filehandle *fh);
short path_deletefile(const char *name, short path);

/* *count: in, the bytes asked; out, the bytes done. Reading fewer than asked answers PATH_ERR_EOF. */
t_max_err sysfile_read(t_filehandle fh, t_ptr_size *count, void *buf);
t_max_err sysfile_write(t_filehandle fh, t_ptr_size *count, const void *buf);
/* The whole file into a memory block of exactly its size: *block is resized when it is a live block, else a
   new block is made. The caller frees it. */
t_max_err sysfile_readtoptr(t_filehandle fh, char **block);
t_max_err sysfile_geteof(t_filehandle fh, t_ptr_size *size);
/* Sets the file's size (truncates or extends with zeros); needs write permission. */
t_max_err sysfile_seteof(t_filehandle fh, t_ptr_size size);
t_max_err sysfile_getpos(t_filehandle fh, t_ptr_size *pos);
t_max_err sysfile_setpos(t_filehandle fh, long mode, t_ptr_int offset);
t_max_err sysfile_close(t_filehandle fh);

/* ---------- type and creator codes ---------- */

/* Kept in the extended attributes user.kvo.type and user.kvo.creator, or in a table of the process where the
   file system has none. A code of 0 leaves that code unchanged. */
short path_setfilecodes(const char *name, short path, t_fourcc type, t_fourcc creator);
/* Codes never set answer 0. */
short path_getfilecodes(const char *name, short path, t_fourcc *type, t_fourcc *creator);

/* ---------- dialogs: modal, answered from the scripted queue, cancelled when it is empty ---------- */

/* Prompt of the next save-as dialog (then back to none). */
void saveas_promptset(const char *prompt);
/* name: in, the proposed name; out, the chosen name (MAX_PATH_CHARS). *path: the chosen folder. *type: the
   chosen type (from the list; 'TEXT' without one). Answers 0 when confirmed, 1 when cancelled. */
short saveasdialog_extended(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short ntypes);
/* Prompt of the next open dialog (then back to none). */
void open_promptset(const char *prompt);
/* name: out, the chosen file name (MAX_FILENAME_CHARS). The chosen file must exist and be of a listed type
   (no list: any). Answers 0 when confirmed, 1 when cancelled. */
short open_dialog(char *name, short *path, t_fourcc *outtype, const t_fourcc *typelist, short ntypes);

/* ---------- control for the runner and the tests ---------- */

/* Search-path folders (POSIX paths or host path names), searched in the order added. */
void host_searchpath_clear(void);
short host_searchpath_add(const char *folder);
long host_searchpath_count(void);
/* POSIX path of a search-path folder, or 0. */
const char *host_searchpath_get(long index);

enum {
    HOST_FOLDER_DEFAULT = 0,  /* unset: the user's home folder */
    HOST_FOLDER_APP = 1,      /* unset: the folder of the running program */
    HOST_FOLDER_DESKTOP = 2,  /* unset: ~/Desktop when it exists, else the home folder */
    HOST_FOLDER_TEMPBASE = 3  /* where the private temporary root is made; unset: $XDG_RUNTIME_DIR, else
                                 $TMPDIR, else /tmp */
};
/* Sets a folder (POSIX path or host path name; 0 or "" unsets it). The folder must exist. */
short host_folder_set(int which, const char *folder);

/* Queues the answer to the next dialog: a folder (POSIX path or host path name; "" for the default folder)
   and a file name ("" keeps the name a save-as dialog proposes). */
void host_dialog_answer(const char *folder, const char *name);
/* Queues a cancel. */
void host_dialog_cancel(void);
void host_dialog_clear(void);
long host_dialog_pending(void);

KVO_C_END

#endif
