// System files: handles over file descriptors, kept in a registry so that a stale or foreign handle is
// refused instead of used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <set>

#include "files_internal.h"
#include "kvo/object.h"

// Owns one open descriptor; perm holds the READ_PERM/WRITE_PERM bits derived from the open flags,
// and reads, writes and truncation check them.
struct _filehandle {
    int fd;
    short perm;
};

namespace {

// Every handle made by adopt stays in live until sysfile_close erases it, so a pointer that was
// never issued or is already closed is refused before its fields are read.
struct Handles {
    std::mutex lock;
    std::set<t_filehandle> live;
};

Handles &handles()
{
    // The registry is never destroyed, so calls made while other statics are torn down still find
    // a usable mutex and set.
    static Handles *h = new Handles;
    return *h;
}

bool live(t_filehandle fh)
{
    std::lock_guard<std::mutex> g(handles().lock);
    // A null handle is refused without a lookup.
    return fh && handles().live.count(fh);
}

t_filehandle adopt(int fd, short perm)
{
    // The allocation happens outside the lock; only the set insertion needs it.
    t_filehandle fh = new _filehandle{fd, perm};
    std::lock_guard<std::mutex> g(handles().lock);
    handles().live.insert(fh);
    return fh;
}

// A missing folder is told apart from a missing file.
short open_error(const std::string &posix, int err)
{
    // Example: opening a/b/c.txt when a/b does not exist gives PATH_ERR_NO_FOLDER, while a missing
    // c.txt in an existing a/b maps ENOENT through error_of.
    if (err == ENOENT && !kvo_files::is_dir(kvo_files::parent_of(posix)))
        return PATH_ERR_NO_FOLDER;
    return kvo_files::error_of(err);
}

} // namespace

using namespace kvo_files;

short path_opensysfile(const char *name, short path, t_filehandle *fh, short perm)
{
    if (!fh)
        return PATH_ERR_PARAM;
    *fh = nullptr;
    std::string posix;
    short err = resolve(path, name, &posix);
    if (err)
        return err;
    // Any perm other than WRITE_PERM or READWRITE_PERM opens read only.
    int flags = perm == WRITE_PERM ? O_WRONLY : perm == READWRITE_PERM ? O_RDWR : O_RDONLY;
    int fd = open(posix.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return open_error(posix, errno);
    struct stat sb;
    // Only regular files are handed out: a directory or device is closed again and refused as a
    // bad parameter.
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        close(fd);
        return PATH_ERR_PARAM;
    }
    *fh = adopt(fd, flags == O_RDONLY ? READ_PERM : flags == O_WRONLY ? WRITE_PERM : READWRITE_PERM);
    return PATH_ERR_NONE;
}

short path_createsysfile(const char *name, short path, t_fourcc type, t_filehandle *fh)
{
    if (!fh)
        return PATH_ERR_PARAM;
    *fh = nullptr;
    std::string posix;
    short err = resolve(path, name, &posix);
    if (err)
        return err;
    // The empty name is checked after resolve, so a bad path reports its own error first.
    if (!name[0])
        return PATH_ERR_BAD_NAME;
    // An existing file is cut to zero length; the 0666 mode is reduced by the process umask.
    int fd = open(posix.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return open_error(posix, errno);
    codes_forget(posix);
    if (type)
        codes_set(posix, type, 0);
    *fh = adopt(fd, READWRITE_PERM);
    return PATH_ERR_NONE;
}

short path_deletefile(const char *name, short path)
{
    std::string posix;
    short err = resolve(path, name, &posix);
    if (err)
        return err;
    struct stat sb;
    // lstat rather than stat: a symbolic link is unlinked itself, even one that points at a
    // directory.
    if (lstat(posix.c_str(), &sb) != 0)
        return open_error(posix, errno);
    if (S_ISDIR(sb.st_mode))
        return PATH_ERR_PARAM;
    if (unlink(posix.c_str()) != 0)
        return error_of(errno);
    codes_forget(posix);
    return PATH_ERR_NONE;
}

namespace {

// Moves *count bytes between the file and buf, as far as they go. Reading stops early only at the end of the
// file; writing stops at the first failure.
t_max_err transfer(t_filehandle fh, t_ptr_size *count, char *buf, bool writing)
{
    // A zero count needs no buffer; a nonzero count with a null buffer is refused.
    if (!live(fh) || !count || (*count && !buf))
        return PATH_ERR_PARAM;
    if (!(fh->perm & (writing ? WRITE_PERM : READ_PERM))) {
        *count = 0;
        return PATH_ERR_PERMISSION;
    }
    t_ptr_size want = *count, done = 0;
    t_max_err err = PATH_ERR_NONE;
    // Example: asking for 100 bytes with 40 left gives a read of 40, then 0, so the count becomes
    // 40 and the result is PATH_ERR_EOF; EINTR leaves err unset and the call is repeated.
    while (done < want && !err) {
        ssize_t n = writing ? write(fh->fd, buf + done, want - done) : read(fh->fd, buf + done, want - done);
        if (n > 0)
            done += (t_ptr_size)n;
        else if (n < 0 && errno != EINTR)
            err = error_of(errno);
        else if (n == 0)
            err = writing ? PATH_ERR_IO : PATH_ERR_EOF;
    }
    *count = done;
    return err;
}

} // namespace

t_max_err sysfile_read(t_filehandle fh, t_ptr_size *count, void *buf)
{
    return transfer(fh, count, (char *)buf, false);
}

t_max_err sysfile_write(t_filehandle fh, t_ptr_size *count, const void *buf)
{
    return transfer(fh, count, (char *)buf, true);
}

t_max_err sysfile_readtoptr(t_filehandle fh, char **block)
{
    if (!live(fh) || !block)
        return PATH_ERR_PARAM;
    if (!(fh->perm & READ_PERM))
        return PATH_ERR_PERMISSION;
    struct stat sb;
    if (fstat(fh->fd, &sb) != 0)
        return error_of(errno);
    // A size beyond a long is refused before anything is allocated.
    if (sb.st_size > LONG_MAX)
        return PATH_ERR_FULL;
    long size = (long)sb.st_size;
    // A block passed in is resized; otherwise whatever *block held is replaced by a new block.
    char *b = sysmem_isblock(*block) ? sysmem_resizeptr(*block, size) : sysmem_newptr(size);
    if (!b)
        return MAX_ERR_OUT_OF_MEM;
    *block = b;
    long done = 0;
    while (done < size) {
        // pread takes absolute offsets, so the handle's current position is neither used nor
        // moved.
        ssize_t n = pread(fh->fd, b + done, (size_t)(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_of(errno);
        if (n == 0)
            break;
        done += n;
    }
    // The file may have shrunk meanwhile: the block holds exactly what was read.
    if (done < size)
        *block = sysmem_resizeptr(b, done);
    return PATH_ERR_NONE;
}

t_max_err sysfile_geteof(t_filehandle fh, t_ptr_size *size)
{
    if (!live(fh) || !size)
        return PATH_ERR_PARAM;
    struct stat sb;
    if (fstat(fh->fd, &sb) != 0)
        return error_of(errno);
    *size = (t_ptr_size)sb.st_size;
    return PATH_ERR_NONE;
}

t_max_err sysfile_seteof(t_filehandle fh, t_ptr_size size)
{
    if (!live(fh) || size > (t_ptr_size)LONG_MAX)
        return PATH_ERR_PARAM;
    if (!(fh->perm & WRITE_PERM))
        return PATH_ERR_PERMISSION;
    // The file is cut or extended with zeros, and the current position is left as it was.
    return ftruncate(fh->fd, (off_t)size) == 0 ? (short)PATH_ERR_NONE : error_of(errno);
}

t_max_err sysfile_getpos(t_filehandle fh, t_ptr_size *pos)
{
    if (!live(fh) || !pos)
        return PATH_ERR_PARAM;
    off_t p = lseek(fh->fd, 0, SEEK_CUR);
    if (p < 0)
        return error_of(errno);
    *pos = (t_ptr_size)p;
    return PATH_ERR_NONE;
}

t_max_err sysfile_setpos(t_filehandle fh, long mode, t_ptr_int offset)
{
    if (!live(fh))
        return PATH_ERR_PARAM;
    // Any mode other than the two named ones seeks from the current position.
    int whence = mode == SYSFILE_FROMSTART ? SEEK_SET : mode == SYSFILE_FROMLEOF ? SEEK_END : SEEK_CUR;
    // Every lseek failure, including a move to a negative position, is reported as PATH_ERR_PARAM.
    return lseek(fh->fd, (off_t)offset, whence) < 0 ? PATH_ERR_PARAM : PATH_ERR_NONE;
}

t_max_err sysfile_close(t_filehandle fh)
{
    {
        std::lock_guard<std::mutex> g(handles().lock);
        // Erasing under the lock means a second close of the same handle finds nothing and returns
        // PATH_ERR_PARAM instead of closing the descriptor twice.
        if (!fh || !handles().live.erase(fh))
            return PATH_ERR_PARAM;
    }
    int rc = close(fh->fd);
    // The handle is freed even when close fails; the failure only shows in the result.
    delete fh;
    return rc == 0 ? PATH_ERR_NONE : PATH_ERR_IO;
}
