// The open-documents event: one handler slot for (kCoreEventClass, kAEOpenDocuments), events delivered by the
// runner and the tests with a list of files or a direct object of another type, and file references that
// stay valid while their event is handled.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvo/host.h"
#include "kvo/platform.h"

// The event as its handler sees it; `files` decides the one coercion AEGetParamPtr grants:
// typeFSRef when true, typeUTF8Text when false.
struct _appleevent {
    bool files;                     // the direct object is a list of files, else a text
    std::vector<std::string> items; // POSIX paths, or the one text
};

namespace {

// Tag written into the first four hidden bytes of every FSRef that make_ref builds; FSRefMakePath
// refuses a ref that lacks it.
const uint32_t FSREF_MAGIC = 'fsrf';

OSErr application_open(const AppleEvent *event, AppleEvent *, intptr_t);

// The handler slot starts at application_open with refcon 0. `next_ref` only grows, so every id
// issued during one delivery is at least the value it held when that delivery began, which is the
// bound deliver erases from.
struct Events {
    std::mutex lock;
    AEEventHandlerUPP handler = application_open;
    intptr_t refcon = 0;
    std::map<uint64_t, std::string> refs; // live file references
    uint64_t next_ref = 1;
};

Events &events()
{
    // The object is never destroyed, so calls made while statics are torn down still find it.
    static Events *e = new Events;
    return *e;
}

// The application opens each document itself.
OSErr application_open(const AppleEvent *event, AppleEvent *, intptr_t)
{
    // Only a file list is written out; a text direct object is answered noErr with no line.
    if (event && event->files)
        for (const std::string &p : event->items)
            host_transcript_write(("application opens " + p).c_str());
    return noErr;
}

bool open_docs(AEEventClass cls, AEEventID id, bool system)
{
    // A system-table request never matches, so system handlers can be neither found nor installed.
    return cls == kCoreEventClass && id == kAEOpenDocuments && !system;
}

// Registers the path under a fresh id and returns a zeroed FSRef with the tag in bytes 0..3 and
// the id in bytes 8..15; on fresh state the first ref gets id 1.
FSRef make_ref(const std::string &path)
{
    Events &e = events();
    std::lock_guard<std::mutex> g(e.lock);
    uint64_t id = e.next_ref++;
    e.refs[id] = path;
    FSRef r;
    memset(&r, 0, sizeof r);
    memcpy(r.hidden, &FSREF_MAGIC, sizeof FSREF_MAGIC);
    memcpy(r.hidden + 8, &id, sizeof id);
    return r;
}

// Hands the event to the installed handler; the event's file references end with it.
OSErr deliver(AppleEvent &event, const std::string &what)
{
    Events &e = events();
    AEEventHandlerUPP handler;
    intptr_t refcon;
    uint64_t first;
    {
        std::lock_guard<std::mutex> g(e.lock);
        handler = e.handler;
        refcon = e.refcon;
        first = e.next_ref;
    }
    host_transcript_write(("open documents" + what).c_str());
    AppleEvent reply{false, {}};
    OSErr err = handler ? handler(&event, &reply, refcon) : (OSErr)errAEHandlerNotFound;
    {
        std::lock_guard<std::mutex> g(e.lock);
        // Drops every ref made since `first`: if first was 5 and the handler asked for two FSRefs,
        // ids 5 and 6 go, so those refs no longer resolve once the event returns.
        e.refs.erase(e.refs.lower_bound(first), e.refs.end());
    }
    host_transcript_write(("open documents answered " + std::to_string(err)).c_str());
    return err;
}

} // namespace

OSErr AEGetEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP *handler, intptr_t *refcon, bool system)
{
    if (!open_docs(cls, id, system))
        return errAEHandlerNotFound;
    Events &e = events();
    std::lock_guard<std::mutex> g(e.lock);
    if (handler)
        *handler = e.handler;
    if (refcon)
        *refcon = e.refcon;
    return noErr;
}

// Replaces the one slot; a null handler or any other event gives paramErr and leaves the slot
// unchanged.
OSErr AEInstallEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, intptr_t refcon, bool system)
{
    if (!open_docs(cls, id, system) || !handler)
        return paramErr;
    Events &e = events();
    std::lock_guard<std::mutex> g(e.lock);
    e.handler = handler;
    e.refcon = refcon;
    return noErr;
}

// Only the direct object's first item is offered, even for several files, and each typeFSRef
// request registers a new ref. `actualsize` gets the full length even when `maxsize` cuts the
// copy, and text is copied without a terminator: " (no file)" text read with maxsize 4 copies "not
// " and reports 10.
OSErr AEGetParamPtr(const AppleEvent *event, AEKeyword key, DescType desired, DescType *actual, void *data,
                    long maxsize, long *actualsize)
{
    if (!event)
        return paramErr;
    if (key != keyDirectObject || event->items.empty())
        return errAEDescNotFound;
    std::string bytes;
    if (desired == typeFSRef && event->files) {
        FSRef r = make_ref(event->items[0]);
        bytes.assign((const char *)&r, sizeof r);
    } else if (desired == typeUTF8Text && !event->files) {
        bytes = event->items[0];
    } else {
        return errAECoercionFail;
    }
    if (actual)
        *actual = desired;
    if (actualsize)
        *actualsize = (long)bytes.size();
    if (data && maxsize > 0)
        memcpy(data, bytes.data(), std::min<size_t>((size_t)maxsize, bytes.size()));
    return noErr;
}

// Resolves only a tagged ref whose id is still live, and needs room for the terminator: "/a/b"
// needs maxsize 5.
OSStatus FSRefMakePath(const FSRef *ref, uint8_t *path, uint32_t maxsize)
{
    uint32_t magic;
    uint64_t id;
    if (!ref || !path)
        return paramErr;
    memcpy(&magic, ref->hidden, sizeof magic);
    memcpy(&id, ref->hidden + 8, sizeof id);
    Events &e = events();
    std::lock_guard<std::mutex> g(e.lock);
    auto it = e.refs.find(id);
    if (magic != FSREF_MAGIC || it == e.refs.end() || it->second.size() + 1 > maxsize)
        return paramErr;
    memcpy(path, it->second.c_str(), it->second.size() + 1);
    return noErr;
}

// Paths "a" and "b" give the transcript line `open documents "a" "b"`; with count 0 the list is
// empty and AEGetParamPtr answers errAEDescNotFound.
OSErr host_open_documents(long count, const char *const *paths)
{
    AppleEvent event{true, {}};
    std::string what;
    for (long i = 0; i < count; i++) {
        event.items.push_back(paths[i]);
        what += " \"" + event.items.back() + "\"";
    }
    return deliver(event, what);
}

// Delivers a text direct object, so a handler asking for typeFSRef gets errAECoercionFail.
OSErr host_open_documents_bad(void)
{
    AppleEvent event{false, {"not a file"}};
    return deliver(event, " (no file)");
}
