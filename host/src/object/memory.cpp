// Memory blocks and handles that know their exact size, with a registry of live blocks.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "internal.h"

namespace {

// Maps each live block address to the size the caller asked for, and each handle to the size of
// the data it points to. Both maps are guarded by `lock`.
struct Registry {
    std::mutex lock;
    std::unordered_map<void *, size_t> blocks;
    std::unordered_map<t_handle, size_t> handles;
};

Registry &reg()
{
    // The registry is never destroyed, so frees that run during static destruction still find it.
    static Registry *r = new Registry;
    return *r;
}

} // namespace

t_ptr sysmem_newptr(long size)
{
    if (size < 0)
        return nullptr;
    // Always zero-filled: records that are partly initialised must not carry garbage.
    void *p = calloc(1, (size_t)size ? (size_t)size : 1);
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> g(reg().lock);
    // The requested size is stored, not the allocated one. A zero-size request gets one byte but
    // reports 0.
    reg().blocks[p] = (size_t)size;
    return (t_ptr)p;
}

t_ptr sysmem_newptrclear(long size) { return sysmem_newptr(size); }

namespace {

t_ptr resize(void *p, long newsize, bool fill)
{
    // A null pointer makes this act like a fresh allocation.
    if (!p)
        return sysmem_newptr(newsize);
    if (newsize < 0)
        return nullptr;
    size_t old;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        auto it = reg().blocks.find(p);
        // An address that is not registered returns null and is left untouched.
        if (it == reg().blocks.end())
            return nullptr;
        old = it->second;
    }
    void *n = realloc(p, (size_t)newsize ? (size_t)newsize : 1);
    if (!n)
        return nullptr;
    // Only the grown tail is zeroed. For example, growing a block from 10 to 16 bytes zeroes bytes
    // 10 to 15. `sysmem_growptr` leaves that tail as `realloc` returns it.
    if (fill && (size_t)newsize > old)
        memset((char *)n + old, 0, (size_t)newsize - old);
    std::lock_guard<std::mutex> g(reg().lock);
    // Erasing before inserting keeps the entry when `realloc` returns the same address. The other
    // order would drop it.
    reg().blocks.erase(p);
    reg().blocks[n] = (size_t)newsize;
    return (t_ptr)n;
}

} // namespace

t_ptr sysmem_resizeptr(void *p, long newsize) { return resize(p, newsize, true); }

t_ptr kvo_host::sysmem_growptr(void *p, long newsize) { return resize(p, newsize, false); }

void sysmem_freeptr(void *p)
{
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        // `erase` returns 0 for an address that is unknown or already freed.
        if (!reg().blocks.erase(p))
            return; // not ours, or freed already: never hand it to free()
    }
    free(p);
}

long sysmem_ptrsize(void *p)
{
    std::lock_guard<std::mutex> g(reg().lock);
    auto it = reg().blocks.find(p);
    return it == reg().blocks.end() ? 0 : (long)it->second;
}

long sysmem_isblock(void *p)
{
    std::lock_guard<std::mutex> g(reg().lock);
    return reg().blocks.count(p) ? 1 : 0;
}

t_handle sysmem_newhandle(long size)
{
    if (size < 0)
        return nullptr;
    // The handle is a one-pointer cell that owns the data. Resizing moves the data while the
    // handle's address stays the same.
    t_handle h = (t_handle)calloc(1, sizeof(char *));
    if (!h)
        return nullptr;
    *h = (char *)calloc(1, (size_t)size ? (size_t)size : 1);
    if (!*h) {
        free(h);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(reg().lock);
    reg().handles[h] = (size_t)size;
    return h;
}

t_handle sysmem_newhandleclear(long size) { return sysmem_newhandle(size); }

t_max_err sysmem_resizehandle(t_handle h, long newsize)
{
    if (!h || newsize < 0)
        return MAX_ERR_INVALID_PTR;
    size_t old;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        auto it = reg().handles.find(h);
        if (it == reg().handles.end())
            return MAX_ERR_INVALID_PTR;
        old = it->second;
    }
    char *n = (char *)realloc(*h, (size_t)newsize ? (size_t)newsize : 1);
    if (!n)
        return MAX_ERR_OUT_OF_MEM;
    // Handle growth is always zero-filled.
    if ((size_t)newsize > old)
        memset(n + old, 0, (size_t)newsize - old);
    *h = n;
    std::lock_guard<std::mutex> g(reg().lock);
    reg().handles[h] = (size_t)newsize;
    return MAX_ERR_NONE;
}

long sysmem_handlesize(t_handle h)
{
    std::lock_guard<std::mutex> g(reg().lock);
    auto it = reg().handles.find(h);
    return it == reg().handles.end() ? 0 : (long)it->second;
}

void sysmem_freehandle(t_handle h)
{
    if (!h)
        return;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        if (!reg().handles.erase(h))
            return;
    }
    free(*h);
    free(h);
}

t_max_err sysmem_ptrandhand(void *p, t_handle h, long n)
{
    if (!h || n < 0 || (n > 0 && !p))
        return MAX_ERR_INVALID_PTR;
    // An unknown handle reports size 0, and the resize then fails with `MAX_ERR_INVALID_PTR`. For
    // example, appending 3 bytes to a 4-byte handle resizes it to 7 and copies into bytes 4 to 6.
    long old = sysmem_handlesize(h);
    t_max_err err = sysmem_resizehandle(h, old + n);
    if (err)
        return err;
    if (n)
        memcpy(*h + old, p, (size_t)n);
    return MAX_ERR_NONE;
}

void sysmem_copyptr(const void *src, void *dst, long bytes)
{
    // `memmove` allows the source and destination ranges to overlap.
    if (src && dst && bytes > 0)
        memmove(dst, src, (size_t)bytes);
}

long host_live_blocks(void)
{
    std::lock_guard<std::mutex> g(reg().lock);
    // Live blocks and live handles are counted together.
    return (long)(reg().blocks.size() + reg().handles.size());
}
