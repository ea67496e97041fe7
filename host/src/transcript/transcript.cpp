// Transcript events: lines the host's stand-ins (dialogs and the like) write for the runner to print.
#include <mutex>

#include "kvo/host.h"

namespace {

struct Listener {
    std::mutex lock;
    void (*fn)(const char *, void *) = nullptr;
    void *arg = nullptr;
};

Listener &listener()
{
    static Listener *l = new Listener;
    return *l;
}

} // namespace

void host_transcript_write(const char *line)
{
    void (*fn)(const char *, void *);
    void *arg;
    {
        std::lock_guard<std::mutex> g(listener().lock);
        fn = listener().fn;
        arg = listener().arg;
    }
    if (fn && line)
        fn(line, arg);
}

void host_transcript_listen(void (*fn)(const char *line, void *arg), void *arg)
{
    std::lock_guard<std::mutex> g(listener().lock);
    listener().fn = fn;
    listener().arg = arg;
}
