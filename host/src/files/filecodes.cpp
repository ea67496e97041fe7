// Type and creator codes of files: four-character codes kept in user extended attributes, or in a table of
// the process on file systems without them, and the extensions that stand for a type.
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "files_internal.h"

namespace {

// Both attributes live in the user namespace and hold exactly four bytes, most significant byte
// first, as write_attr stores them and read_attr expects them.
const char *TYPE_ATTR = "user.kvo.type";
const char *CREATOR_ATTR = "user.kvo.creator";

// Codes that setxattr refused are kept here, keyed by the path string as passed in. Entries are
// only removed by codes_forget, so a kept code outlives renames and deletions done elsewhere.
struct CodeTable {
    std::mutex lock;
    std::map<std::string, std::pair<t_fourcc, t_fourcc>> codes; // POSIX path -> type, creator
};

CodeTable &table()
{
    static CodeTable *t = new CodeTable;
    return *t;
}

// One row per extension. A type may have several rows (JPEG has jpg and jpeg), and one extension
// may belong to several types (png). file_type takes the first matching row, so "png" gives 'PNG '
// and never 'PNGf'.
struct TypeExtension {
    t_fourcc type;
    const char *ext;
};

// 'TEXT' stands for any file and has no extension of its own.
const TypeExtension EXTENSIONS[] = {
    {kvo_files::code_of("PNG "), "png"},  {kvo_files::code_of("PNGf"), "png"},  {kvo_files::code_of("JPEG"), "jpg"},
    {kvo_files::code_of("JPEG"), "jpeg"}, {kvo_files::code_of("PICT"), "pict"}, {kvo_files::code_of("Midi"), "mid"},
};

const t_fourcc TYPE_TEXT = kvo_files::code_of("TEXT");

// Takes the text after the last dot of the base name and lowercases it. "/a/Photo.JPG" gives
// "jpg", "x.tar.gz" gives "gz", and a name with no dot or only a leading dot (".png") gives "".
std::string extension_of(const std::string &posix)
{
    std::string base = kvo_files::base_of(posix);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string e = base.substr(dot + 1);
    for (char &c : e)
        c = (char)tolower((unsigned char)c);
    return e;
}

// Answers 1 with the code, 0 when the file has no such attribute, -1 when the file system keeps none.
int read_attr(const std::string &posix, const char *attr, t_fourcc *code)
{
    unsigned char b[4];
    // An attribute of any other size fails or returns another count, so it is treated as absent.
    ssize_t n = getxattr(posix.c_str(), attr, b, sizeof b);
    if (n == 4) {
        *code = (t_fourcc)b[0] << 24 | (t_fourcc)b[1] << 16 | (t_fourcc)b[2] << 8 | b[3];
        return 1;
    }
    // Only ENOTSUP and EPERM count as the file system keeping no attributes. Both 0 and -1 leave
    // *code untouched, which get_codes has already zeroed.
    return n < 0 && (errno == ENOTSUP || errno == EPERM) ? -1 : 0;
}

bool write_attr(const std::string &posix, const char *attr, t_fourcc code)
{
    unsigned char b[4] = {(unsigned char)(code >> 24), (unsigned char)(code >> 16), (unsigned char)(code >> 8),
                          (unsigned char)code};
    return setxattr(posix.c_str(), attr, b, sizeof b, 0) == 0;
}

// Each code is taken on its own: an attribute wins, and the table only fills a code the attributes
// left at zero. The attributes are read before the table lock is taken.
void get_codes(const std::string &posix, t_fourcc *type, t_fourcc *creator)
{
    *type = *creator = 0;
    read_attr(posix, TYPE_ATTR, type);
    read_attr(posix, CREATOR_ATTR, creator);
    std::lock_guard<std::mutex> g(table().lock);
    auto it = table().codes.find(posix);
    if (it != table().codes.end()) {
        if (!*type)
            *type = it->second.first;
        if (!*creator)
            *creator = it->second.second;
    }
}

} // namespace

namespace kvo_files {

// The order is the file's own type code, then its extension, then 'TEXT'. An uncoded "/x/song.MID"
// lowercases to "mid" and gives 'Midi'.
t_fourcc file_type(const std::string &posix)
{
    t_fourcc type, creator;
    get_codes(posix, &type, &creator);
    if (type)
        return type;
    std::string ext = extension_of(posix);
    for (const TypeExtension &te : EXTENSIONS)
        if (ext == te.ext)
            return te.type;
    return TYPE_TEXT;
}

// 'TEXT' never matches because it has no row. With 'JPEG', both "a.jpg" and "a.jpeg" match.
bool extension_matches(const std::string &name, t_fourcc type)
{
    std::string ext = extension_of(name);
    for (const TypeExtension &te : EXTENSIONS)
        if (te.type == type && ext == te.ext)
            return true;
    return false;
}

// An empty or null list accepts every file. The creator is read but takes no part in the match. An
// own code does not stop a match by extension, so a file coded 'PNG ' but named x.jpg still
// matches 'JPEG'.
bool type_matches(const std::string &posix, const t_fourcc *list, short n)
{
    if (!list || n <= 0)
        return true;
    t_fourcc own, creator;
    get_codes(posix, &own, &creator);
    for (short i = 0; i < n; i++)
        if (list[i] == TYPE_TEXT || (own && own == list[i]) || extension_matches(posix, list[i]))
            return true;
    return false;
}

void codes_forget(const std::string &posix)
{
    std::lock_guard<std::mutex> g(table().lock);
    table().codes.erase(posix);
}

short codes_set(const std::string &posix, t_fourcc type, t_fourcc creator)
{
    // A missing file is refused before anything is written: ENOENT maps to PATH_ERR_NOT_FOUND.
    if (access(posix.c_str(), F_OK) != 0)
        return error_of(errno);
    std::pair<t_fourcc, t_fourcc> kept{0, 0};
    // A zero code is skipped, so it neither clears an attribute nor a kept entry. A code that
    // setxattr refuses is kept in the table instead, and the call still reports success.
    if (type && !write_attr(posix, TYPE_ATTR, type))
        kept.first = type;
    if (creator && !write_attr(posix, CREATOR_ATTR, creator))
        kept.second = creator;
    if (kept.first || kept.second) {
        std::lock_guard<std::mutex> g(table().lock);
        // operator[] creates an entry of {0, 0}. Only the refused slots are overwritten, so the
        // other slot keeps any earlier table value.
        auto &e = table().codes[posix];
        if (kept.first)
            e.first = kept.first;
        if (kept.second)
            e.second = kept.second;
    }
    return PATH_ERR_NONE;
}

} // namespace kvo_files

using namespace kvo_files;

// The first character goes in the high byte. A text shorter than four characters is padded with
// spaces, so "PNG" gives the same code as "PNG ". Characters past the fourth are ignored, and a
// null text gives 0.
t_fourcc fourcc_fromtext(const char *text)
{
    if (!text)
        return 0;
    t_fourcc code = 0;
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        ended = ended || !text[i]; // nothing past the end of a short text is read
        code = code << 8 | (ended ? (unsigned char)' ' : (unsigned char)text[i]);
    }
    return code;
}

void fourcc_totext(t_fourcc code, char *out)
{
    if (!out)
        return;
    // A zero code becomes the empty text. Otherwise out must hold five bytes: four code bytes and
    // the terminator.
    if (!code) {
        out[0] = 0;
        return;
    }
    for (int i = 0; i < 4; i++)
        out[i] = (char)(code >> (24 - 8 * i));
    out[4] = 0;
}

short path_setfilecodes(const char *name, short path, t_fourcc type, t_fourcc creator)
{
    std::string posix;
    short err = resolve(path, name, &posix);
    return err ? err : codes_set(posix, type, creator);
}

short path_getfilecodes(const char *name, short path, t_fourcc *type, t_fourcc *creator)
{
    std::string posix;
    short err = resolve(path, name, &posix);
    if (err)
        return err;
    // Without this check, a missing file would pass as one with zero codes, because get_codes
    // reports zeros when nothing is found.
    if (access(posix.c_str(), F_OK) != 0)
        return error_of(errno);
    t_fourcc t, c;
    get_codes(posix, &t, &c);
    if (type)
        *type = t;
    if (creator)
        *creator = c;
    return PATH_ERR_NONE;
}
