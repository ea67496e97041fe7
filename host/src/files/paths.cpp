// Path ids, the host's two absolute name forms, the search path, the configured folders and the private
// temporary root.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "files_internal.h"
#include "kvo/object.h"

namespace kvo_files {

namespace {

// Ids are shorts from 1 to 32767. 0 is kept for the default folder, and id_of also returns it when
// the table is full.
const size_t MAX_IDS = 32767;

// folders and ids are the two directions of one mapping and grow together in id_of. Nothing is
// ever removed, so an id stays bound to the same folder text for the life of the process.
struct PathState {
    std::recursive_mutex lock;
    std::vector<std::string> folders; // id - 1 -> folder
    std::map<std::string, short> ids;
    std::vector<std::string> searchpath;
    // An empty setting means unset: folder_setting then works out a fallback anew on each call.
    std::string folder_setting[4]; // by HOST_FOLDER_*
};

PathState &st()
{
    static PathState *s = new PathState;
    return *s;
}

std::string home_folder()
{
    // HOME is used only if it is absolute, then the password entry of the effective user, and root
    // last.
    if (const char *h = getenv("HOME"); h && h[0] == '/')
        return normalize(h);
    if (struct passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return normalize(pw->pw_dir);
    return "/";
}

std::string program_folder()
{
    char buf[4096];
    // readlink does not terminate the text, so the zero is added after it. On failure the home
    // folder stands in.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return home_folder();
    buf[n] = 0;
    return parent_of(buf);
}

// A configured value wins. Otherwise the default and application folders are computed, the desktop
// falls back to home when there is no Desktop folder, and the temporary base (and any other index)
// gives "" so temp_base can go on to the environment. The index is not checked here.
std::string folder_setting(int which)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    const std::string &s = st().folder_setting[which];
    if (!s.empty())
        return s;
    switch (which) {
    case HOST_FOLDER_DEFAULT:
        return home_folder();
    case HOST_FOLDER_APP:
        return program_folder();
    case HOST_FOLDER_DESKTOP: {
        std::string d = home_folder() + "/Desktop";
        return is_dir(d) ? d : home_folder();
    }
    default:
        return "";
    }
}

// Copies a result into a caller's buffer, refusing what does not fit.
short put(char *out, size_t size, const std::string &s)
{
    if (!out)
        return PATH_ERR_PARAM;
    // The size counts the terminator. With a size of 4, "abc" fits, while "abcd" is refused and
    // leaves out empty.
    if (s.size() >= size) {
        out[0] = 0;
        return PATH_ERR_BAD_NAME;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return PATH_ERR_NONE;
}

// The temporary base: a configured folder, else the first absolute folder of the environment.
std::string temp_base()
{
    std::string b = folder_setting(HOST_FOLDER_TEMPBASE);
    if (!b.empty())
        return b;
    // XDG_RUNTIME_DIR is tried before TMPDIR. Each must be absolute and name an existing folder;
    // otherwise "/tmp" is used.
    for (const char *var : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char *v = getenv(var); v && v[0] == '/' && is_dir(v))
            return normalize(v);
    return "/tmp";
}

} // namespace

// A leading slash marks a POSIX absolute name. A name with a colon before any slash is taken as
// the host form, and anything else is relative, leaving *posix untouched. Examples: "a/b:c" is
// relative, "Other:/x" or the volume followed by "x" is NAME_BAD, and the volume followed by
// ":/x//y/" gives "/x/y".
NameKind to_posix(const std::string &name, std::string *posix)
{
    if (!name.empty() && name[0] == '/') {
        *posix = normalize(name);
        return NAME_ABSOLUTE;
    }
    size_t colon = name.find(':');
    size_t slash = name.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
        return NAME_RELATIVE;
    // A volume name: only ours exists, and the path after it starts at the root.
    if (name.compare(0, colon, PATH_VOLUME_NAME) != 0 || colon + 1 >= name.size() || name[colon + 1] != '/')
        return NAME_BAD;
    *posix = normalize(name.substr(colon + 1));
    return NAME_ABSOLUTE;
}

// This only holds for an absolute POSIX path, since to_posix expects a slash right after the
// colon.
std::string to_hostname(const std::string &posix) { return std::string(PATH_VOLUME_NAME) + ":" + posix; }

// Empty and "." parts are dropped, while ".." stays as text. "//a/./b/" gives "/a/b", "a//b" gives
// "a/b", "/" stays "/", and "./" gives "". A slash is written before every kept part except the
// first part of a relative path.
std::string normalize(const std::string &posix)
{
    std::string out;
    size_t i = 0;
    while (i < posix.size()) {
        size_t j = posix.find('/', i);
        if (j == std::string::npos)
            j = posix.size();
        std::string part = posix.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty() || posix[0] == '/')
                out += '/';
            out += part;
        }
        i = j + 1;
    }
    if (out.empty())
        return posix.empty() || posix[0] != '/' ? "" : "/";
    return out;
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives "". The input is expected to be normalized,
// since "/a/" gives "/a".
std::string parent_of(const std::string &posix)
{
    size_t s = posix.rfind('/');
    if (s == std::string::npos)
        return "";
    return s == 0 ? "/" : posix.substr(0, s);
}

std::string base_of(const std::string &posix)
{
    size_t s = posix.rfind('/');
    return s == std::string::npos ? posix : posix.substr(s + 1);
}

// stat follows links, so a link to a folder counts as a folder here, and a link to a file counts
// as a file in is_file.
bool is_dir(const std::string &posix)
{
    struct stat sb;
    return stat(posix.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool is_file(const std::string &posix)
{
    struct stat sb;
    return stat(posix.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Any errno not listed becomes PATH_ERR_IO.
short error_of(int err)
{
    switch (err) {
    case 0:
        return PATH_ERR_NONE;
    case ENOENT:
        return PATH_ERR_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
        return PATH_ERR_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF:
        return PATH_ERR_PERMISSION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return PATH_ERR_FULL;
    case ENAMETOOLONG:
        return PATH_ERR_BAD_NAME;
    case ENOTDIR:
        return PATH_ERR_NO_FOLDER;
    case EISDIR:
    case EINVAL:
        return PATH_ERR_PARAM;
    default:
        return PATH_ERR_IO;
    }
}

bool folder_of(short path, std::string *posix)
{
    // Id 0 always succeeds and follows the current default setting. Other ids index folders at id
    // - 1, so id 3 is folders[2].
    if (path == 0) {
        *posix = folder_setting(HOST_FOLDER_DEFAULT);
        return true;
    }
    std::lock_guard<std::recursive_mutex> g(st().lock);
    if (path < 0 || (size_t)path > st().folders.size())
        return false;
    *posix = st().folders[(size_t)path - 1];
    return true;
}

// The text is normalized first, so "/a/b/" and "/a//b" share one id. Existence is not checked. A
// new id is the size after the push, so the first folder registered gets 1.
short id_of(const std::string &posix_folder)
{
    std::string f = normalize(posix_folder);
    std::lock_guard<std::recursive_mutex> g(st().lock);
    auto it = st().ids.find(f);
    if (it != st().ids.end())
        return it->second;
    if (st().folders.size() >= MAX_IDS)
        return 0;
    st().folders.push_back(f);
    short id = (short)st().folders.size();
    st().ids[f] = id;
    return id;
}

// An absolute name ignores path. A relative one is joined to the folder and normalized, and an
// empty name gives the folder itself. ".." parts are kept: "../x" in "/a/b" gives "/a/b/../x".
short resolve(short path, const char *name, std::string *posix)
{
    if (!name)
        return PATH_ERR_PARAM;
    switch (to_posix(name, posix)) {
    case NAME_BAD:
        return PATH_ERR_BAD_NAME;
    case NAME_ABSOLUTE:
        return PATH_ERR_NONE;
    case NAME_RELATIVE:
        break;
    }
    std::string folder;
    if (!folder_of(path, &folder))
        return PATH_ERR_PARAM;
    *posix = normalize(*name ? folder + "/" + name : folder);
    return PATH_ERR_NONE;
}

// The folder becomes the default and moves to the front of the search path. Any earlier copy is
// removed, so it appears only once.
void adopt_patch_folder(const std::string &posix)
{
    std::string f = normalize(posix);
    std::lock_guard<std::recursive_mutex> g(st().lock);
    st().folder_setting[HOST_FOLDER_DEFAULT] = f;
    auto &sp = st().searchpath;
    sp.erase(std::remove(sp.begin(), sp.end(), f), sp.end());
    sp.insert(sp.begin(), f);
}

} // namespace kvo_files

using namespace kvo_files;

// ---------- path forms ----------

static short pathname_of(short path, const char *name, char *out, bool must_exist)
{
    std::string posix;
    short err = resolve(path, name, &posix);
    // access with F_OK accepts folders as well as files. On error, out is cleared when given.
    if (!err && must_exist && access(posix.c_str(), F_OK) != 0)
        err = PATH_ERR_NOT_FOUND;
    if (err) {
        if (out)
            out[0] = 0;
        return err;
    }
    return put(out, MAX_PATH_CHARS, to_hostname(posix));
}

short path_topathname(short path, const char *name, char *out) { return pathname_of(path, name, out, true); }

short path_topotentialname(short path, const char *name, char *out, short check)
{
    return pathname_of(path, name, out, check != 0);
}

// The name must be absolute. A folder gives its own id and an empty name. Otherwise only the
// parent must exist: "/a/b.txt" with /a a folder gives the id of /a and "b.txt". If the name does
// not fit, *path is left unchanged.
short path_frompathname(const char *pathname, short *path, char *name)
{
    if (name)
        name[0] = 0;
    if (!pathname || !path || !name)
        return PATH_ERR_PARAM;
    std::string posix;
    if (to_posix(pathname, &posix) != NAME_ABSOLUTE)
        return PATH_ERR_BAD_NAME;
    std::string folder = posix, file;
    if (!is_dir(posix)) {
        folder = parent_of(posix);
        file = base_of(posix);
        if (!is_dir(folder))
            return PATH_ERR_NO_FOLDER;
    }
    short id = id_of(folder);
    if (!id)
        return PATH_ERR_PARAM;
    short err = put(name, MAX_FILENAME_CHARS, file);
    if (!err)
        *path = id;
    return err;
}

short path_nameconform(const char *src, char *dst, long style, long type)
{
    if (!src || !dst)
        return PATH_ERR_PARAM;
    // type is ignored. Relative names are copied unchanged in every style, and both the native and
    // slash styles give the POSIX form.
    std::string in = src, posix; // src and dst may be the same buffer
    NameKind k = to_posix(in, &posix);
    if (k == NAME_BAD || (style != PATH_STYLE_MAX && style != PATH_STYLE_NATIVE && style != PATH_STYLE_SLASH)) {
        dst[0] = 0;
        return PATH_ERR_BAD_NAME;
    }
    if (k == NAME_RELATIVE)
        return put(dst, MAX_PATH_CHARS, in);
    return put(dst, MAX_PATH_CHARS, style == PATH_STYLE_MAX ? to_hostname(posix) : posix);
}

// ---------- search path ----------

namespace {

// Whether a relative name has a ".." part, which would climb out of the folder it is taken in.
bool climbs(const std::string &name)
{
    size_t i = 0;
    // The loop runs to size inclusive, so the last part is checked too. A compare of length j - i
    // equals ".." only for exactly "..", so "..a" and "a.." do not count; "x/../y" does.
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos)
            j = name.size();
        if (name.compare(i, j - i, "..") == 0)
            return true;
        i = j + 1;
    }
    return false;
}

// Whether an existing file lies inside a folder once every link on the way is followed.
bool inside(const std::string &folder, const std::string &posix)
{
    // realpath fails for a missing path, which gives false. The check p[n] == '/' keeps "/a/bc"
    // from counting as inside "/a/b", and a root of "/" contains everything.
    char *f = realpath(folder.c_str(), nullptr), *p = realpath(posix.c_str(), nullptr);
    size_t n = f ? strlen(f) : 0;
    bool ok = f && p && (!strcmp(f, "/") || (!strncmp(p, f, n) && p[n] == '/'));
    free(f);
    free(p);
    return ok;
}

// Looks for `name` in a folder and then in its subfolders, level by level in name order. Hidden folders and
// links to folders are not entered, so the walk ends; a name found through a link that leads out of the
// search-path folder does not count, since a name from a message must not reach beyond the folders searched.
bool search_tree(const std::string &root, const std::string &name, const t_fourcc *list, short n, std::string *found)
{
    std::deque<std::string> todo{root};
    // Folders are keyed by device and inode, so one reached twice is searched once. name may
    // contain slashes, which puts the candidate in a subfolder of the folder being searched.
    std::set<std::pair<dev_t, ino_t>> seen;
    while (!todo.empty()) {
        std::string folder = todo.front();
        todo.pop_front();
        struct stat sb;
        if (stat(folder.c_str(), &sb) != 0 || !seen.insert({sb.st_dev, sb.st_ino}).second)
            continue;
        std::string candidate = normalize(folder + "/" + name);
        if (is_file(candidate) && type_matches(candidate, list, n) && inside(root, candidate)) {
            *found = candidate;
            return true;
        }
        DIR *d = opendir(folder.c_str());
        if (!d)
            continue;
        std::vector<std::string> subs;
        while (struct dirent *e = readdir(d)) {
            // This also skips "." and "..".
            if (e->d_name[0] == '.')
                continue;
            std::string sub = folder + "/" + e->d_name;
            struct stat ls;
            // lstat does not follow links, so a link to a folder is not queued.
            if (lstat(sub.c_str(), &ls) == 0 && S_ISDIR(ls.st_mode))
                subs.push_back(sub);
        }
        closedir(d);
        // Sorting the full paths makes the search order independent of the order readdir returns.
        std::sort(subs.begin(), subs.end());
        todo.insert(todo.end(), subs.begin(), subs.end());
    }
    return false;
}

} // namespace

// Answers 0 when found and 1 otherwise. An absolute name is only checked for being a file of a
// matching type. A relative name is searched in each search-path folder in turn, and the first hit
// wins. On success name becomes the bare file name and *path the id of its folder.
short locatefile_extended(char *name, short *path, t_fourcc *outtype, const t_fourcc *typelist, short ntypes)
{
    if (!name || !*name || !path)
        return 1;
    std::string posix, found;
    NameKind k = to_posix(name, &posix);
    if (k == NAME_BAD)
        return 1;
    if (k == NAME_ABSOLUTE) {
        if (!is_file(posix) || !type_matches(posix, typelist, ntypes))
            return 1;
        found = posix;
    } else {
        if (climbs(name))
            return 1;
        std::vector<std::string> roots;
        {
            std::lock_guard<std::recursive_mutex> g(st().lock);
            // The list is copied under the lock and searched without it, so changes to the list
            // during a long walk do not affect this search.
            roots = st().searchpath;
        }
        bool ok = false;
        for (const std::string &r : roots)
            if ((ok = search_tree(r, name, typelist, ntypes, &found)))
                break;
        if (!ok)
            return 1;
    }
    short id = id_of(parent_of(found));
    if (!id)
        return 1;
    *path = id;
    if (outtype)
        *outtype = file_type(found);
    // The bare name is never longer than the name the caller gave, so it fits the caller's buffer.
    std::string base = base_of(found);
    memcpy(name, base.c_str(), base.size() + 1);
    return 0;
}

short locatefiletype(char *name, short *path, t_fourcc type, t_fourcc creator)
{
    t_fourcc outtype = 0;
    // A zero type means no type filter.
    short n = type ? 1 : 0;
    std::string orig = name ? name : "";
    if (locatefile_extended(name, path, &outtype, &type, n))
        return 1;
    if (creator) {
        t_fourcc t = 0, c = 0;
        path_getfilecodes(name, *path, &t, &c);
        // locatefile_extended has already replaced name with the bare name, so the caller's
        // original text is put back on a creator mismatch.
        if (c != creator) {
            memcpy(name, orig.c_str(), orig.size() + 1);
            return 1;
        }
    }
    return 0;
}

// Only a regular file counts. name is rewritten to its bare base name, which must be no longer
// than the text given, since that is all the buffer is known to hold. "sub/a.txt" gives "a.txt"
// and the id of the folder's "sub".
short path_resolvefile(char *name, short path, short *outpath)
{
    if (!name || !outpath)
        return PATH_ERR_PARAM;
    std::string posix;
    short err = resolve(path, name, &posix);
    if (err)
        return err;
    if (!is_file(posix))
        return PATH_ERR_NOT_FOUND;
    short id = id_of(parent_of(posix));
    if (!id)
        return PATH_ERR_PARAM;
    *outpath = id;
    std::string base = base_of(posix);
    if (base.size() > strlen(name))
        return PATH_ERR_BAD_NAME;
    memcpy(name, base.c_str(), base.size() + 1);
    return PATH_ERR_NONE;
}

// ---------- folders ----------

short path_getapppath(void) { return id_of(folder_setting(HOST_FOLDER_APP)); }
// Each of these registers its folder on demand, so calling one can take an id.
short path_getdefault(void) { return id_of(folder_setting(HOST_FOLDER_DEFAULT)); }
short path_desktopfolder(void) { return id_of(folder_setting(HOST_FOLDER_DESKTOP)); }

// The second argument is ignored. A zero or unknown id leaves the setting as it was. The folder
// text is stored, not the id.
void path_setdefault(short path, short)
{
    std::string f;
    if (path && folder_of(path, &f)) {
        std::lock_guard<std::recursive_mutex> g(st().lock);
        st().folder_setting[HOST_FOLDER_DEFAULT] = f;
    }
}

short path_tempfolder(void)
{
    // Each user gets their own folder under the base, named with the effective uid: uid 1000 gives
    // "<base>/kvo-1000". An existing folder is accepted only after the checks below.
    std::string root = temp_base() + "/kvo-" + std::to_string((unsigned long)geteuid());
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    // Whatever was there before must be our own private folder: anyone could have put a link or an open
    // folder in a shared base.
    struct stat sb;
    const char *why = nullptr;
    if (lstat(root.c_str(), &sb) != 0)
        why = "it can't be read";
    else if (S_ISLNK(sb.st_mode))
        why = "it is a symbolic link";
    else if (!S_ISDIR(sb.st_mode))
        why = "it is not a folder";
    else if (sb.st_uid != geteuid())
        why = "it belongs to another user";
    else if (sb.st_mode & 077)
        why = "others may use it";
    if (why) {
        error("temporary folder %s not used: %s", root.c_str(), why);
        return 0;
    }
    return id_of(root);
}

// The name must be a single plain part shorter than MAX_FILENAME_CHARS. The mode is narrowed by
// the umask, and an existing folder gives PATH_ERR_EXISTS through error_of.
short path_createfolder(short path, const char *name, short *newpath)
{
    std::string folder;
    if (!name || !newpath)
        return PATH_ERR_PARAM;
    if (!*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, ".."))
        return PATH_ERR_BAD_NAME;
    if (strlen(name) >= MAX_FILENAME_CHARS)
        return PATH_ERR_BAD_NAME;
    if (!folder_of(path, &folder))
        return PATH_ERR_PARAM;
    if (!is_dir(folder))
        return PATH_ERR_NO_FOLDER;
    std::string full = normalize(folder + "/" + name);
    if (mkdir(full.c_str(), 0777) != 0)
        return error_of(errno);
    short id = id_of(full);
    if (!id)
        return PATH_ERR_PARAM;
    *newpath = id;
    return PATH_ERR_NONE;
}

short path_getpath(short path, const char *name, short *outpath)
{
    std::string full;
    if (!outpath)
        return PATH_ERR_PARAM;
    // A null name gives the folder of path itself. A relative subpath or an absolute name is also
    // accepted, as long as it ends in a folder.
    short err = resolve(path, name ? name : "", &full);
    if (err)
        return err;
    if (!is_dir(full))
        return PATH_ERR_NO_FOLDER;
    short id = id_of(full);
    if (!id)
        return PATH_ERR_PARAM;
    *outpath = id;
    return PATH_ERR_NONE;
}

// ---------- control ----------

void host_searchpath_clear(void)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    st().searchpath.clear();
}

short host_searchpath_add(const char *folder)
{
    std::string posix;
    // Either absolute form is accepted and stored normalized. A duplicate is ignored, and new
    // folders go at the end, behind the patch folder that adopt_patch_folder puts first.
    if (!folder || to_posix(folder, &posix) != NAME_ABSOLUTE)
        return PATH_ERR_BAD_NAME;
    if (!is_dir(posix))
        return PATH_ERR_NO_FOLDER;
    std::lock_guard<std::recursive_mutex> g(st().lock);
    auto &sp = st().searchpath;
    if (std::find(sp.begin(), sp.end(), posix) == sp.end())
        sp.push_back(posix);
    return PATH_ERR_NONE;
}

long host_searchpath_count(void)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    return (long)st().searchpath.size();
}

const char *host_searchpath_get(long index)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    if (index < 0 || index >= (long)st().searchpath.size())
        return nullptr;
    // Interned, so the text stays valid after the list changes.
    return gensym(st().searchpath[(size_t)index].c_str())->s_name;
}

short host_folder_set(int which, const char *folder)
{
    // A null or empty folder stores "", which brings back the computed fallback. Unlike
    // adopt_patch_folder, setting the default here leaves the search path alone.
    if (which < HOST_FOLDER_DEFAULT || which > HOST_FOLDER_TEMPBASE)
        return PATH_ERR_PARAM;
    std::string posix;
    if (folder && *folder) {
        if (to_posix(folder, &posix) != NAME_ABSOLUTE)
            return PATH_ERR_BAD_NAME;
        if (!is_dir(posix))
            return PATH_ERR_NO_FOLDER;
    }
    std::lock_guard<std::recursive_mutex> g(st().lock);
    st().folder_setting[which] = posix;
    return PATH_ERR_NONE;
}
