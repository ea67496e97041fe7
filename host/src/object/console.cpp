// The console: posts, warnings and errors, recorded in order with the posting object's class.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>

#include "internal.h"

namespace {

// Kind, classname and text are owned copies; view points into this entry's own strings.
struct Entry {
    int kind;
    std::string classname;
    std::string text;
    t_console_entry view;
};

// Listeners run with the lock held, so the lock is recursive: a listener that posts again
// re-enters post_kind on the same thread. A deque keeps earlier entries in place as new ones are
// appended, so views already handed out stay valid.
struct Console {
    std::recursive_mutex lock;
    std::deque<Entry> entries;
    void (*listener)(const t_console_entry *, void *) = nullptr;
    void *listener_arg = nullptr;
};

Console &con()
{
    // Never deleted, so posts made during static teardown still find the console.
    static Console *c = new Console;
    return *c;
}

// Tries a 512-byte stack buffer with a copy of ap, because a va_list is used up once read; longer
// text is formatted again from ap. For 600 characters n is 600, big gets 601 bytes for the
// terminator and is then cut to 600. A failed format gives an empty string.
std::string vformat(const char *fmt, va_list ap)
{
    va_list cp;
    va_copy(cp, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    if (n < 0)
        return std::string();
    if ((size_t)n < sizeof small)
        return std::string(small, (size_t)n);
    std::string big((size_t)n + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize((size_t)n);
    return big;
}

} // namespace

namespace kvo_host {

void post_kind(void *x, int kind, const char *fmt, va_list ap)
{
    Console &c = con();
    std::string text = vformat(fmt ? fmt : "", ap);
    std::string cls;
    if (x && object_isvalid(x))
        cls = object_classname(x)->s_name;
    std::lock_guard<std::recursive_mutex> g(c.lock);
    c.entries.push_back(Entry{kind, cls, text, {}});
    Entry &e = c.entries.back();
    // Set after the push so its pointers reference the strings inside the deque, not the temporary
    // Entry.
    e.view = t_console_entry{e.kind, e.classname.c_str(), e.text.c_str()};
    if (c.listener)
        c.listener(&e.view, c.listener_arg);
}

void console_init() { con(); }

} // namespace kvo_host

void post(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kvo_host::post_kind(nullptr, CONSOLE_POST, fmt, ap);
    va_end(ap);
}

void error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kvo_host::post_kind(nullptr, CONSOLE_ERROR, fmt, ap);
    va_end(ap);
}

void object_post(void *x, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kvo_host::post_kind(x, CONSOLE_POST, fmt, ap);
    va_end(ap);
}

void object_warn(void *x, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kvo_host::post_kind(x, CONSOLE_WARN, fmt, ap);
    va_end(ap);
}

void object_error(void *x, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kvo_host::post_kind(x, CONSOLE_ERROR, fmt, ap);
    va_end(ap);
}

long host_console_count(void)
{
    std::lock_guard<std::recursive_mutex> g(con().lock);
    return (long)con().entries.size();
}

const t_console_entry *host_console_get(long index)
{
    std::lock_guard<std::recursive_mutex> g(con().lock);
    if (index < 0 || index >= (long)con().entries.size())
        return nullptr;
    // The pointer stays usable until host_console_clear empties the list.
    return &con().entries[(size_t)index].view;
}

void host_console_clear(void)
{
    std::lock_guard<std::recursive_mutex> g(con().lock);
    con().entries.clear();
}

void host_console_listen(void (*fn)(const t_console_entry *, void *), void *arg)
{
    std::lock_guard<std::recursive_mutex> g(con().lock);
    con().listener = fn;
    con().listener_arg = arg;
}

// Unknown kinds read as post.
const char *host_console_kindname(int kind)
{
    switch (kind) {
    case CONSOLE_WARN:
        return "warning";
    case CONSOLE_ERROR:
        return "error";
    default:
        return "post";
    }
}
