// What the files area shares between its sources and with the patch area.
#ifndef KVO_FILES_INTERNAL_H
#define KVO_FILES_INTERNAL_H

#include <string>

#include "kvo/files.h"

namespace kvo_files {

// A four-character code from its text, without multi-character constants.
constexpr t_fourcc code_of(const char (&s)[5])
{
    return (t_fourcc)(unsigned char)s[0] << 24 | (t_fourcc)(unsigned char)s[1] << 16 |
           (t_fourcc)(unsigned char)s[2] << 8 | (t_fourcc)(unsigned char)s[3];
}

// Which form a name has: an absolute name (either form) is turned into its POSIX path.
enum NameKind { NAME_RELATIVE = 0, NAME_ABSOLUTE = 1, NAME_BAD = -1 };
NameKind to_posix(const std::string &name, std::string *posix);
std::string to_hostname(const std::string &posix);
// Collapses repeated slashes, drops "." parts and a trailing slash; ".." is kept.
std::string normalize(const std::string &posix);
std::string parent_of(const std::string &posix);
std::string base_of(const std::string &posix);

// POSIX folder of a path id (0: the default folder); false for an unknown id.
bool folder_of(short path, std::string *posix);
// The id of a folder, registered on first use; 0 when the table of 32767 ids is full.
short id_of(const std::string &posix_folder);
// (path id, name) to a POSIX path: an absolute name stands for itself, else it is taken inside the folder.
short resolve(short path, const char *name, std::string *posix);

bool is_dir(const std::string &posix);
bool is_file(const std::string &posix);
short error_of(int err);

// The patch's folder: becomes the default folder and the first search-path folder.
void adopt_patch_folder(const std::string &posix);

// Type codes: the file's own code, else the code its extension maps to, else 'TEXT'.
t_fourcc file_type(const std::string &posix);
bool type_matches(const std::string &posix, const t_fourcc *list, short n);
// Whether a name's extension stands for a type ('TEXT' has none).
bool extension_matches(const std::string &name, t_fourcc type);
// Forgets the codes kept for a file in the process table (the file was deleted or made anew).
void codes_forget(const std::string &posix);
short codes_set(const std::string &posix, t_fourcc type, t_fourcc creator);

} // namespace kvo_files

#endif
