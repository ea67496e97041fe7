// Plug-in bundles: "<class>.bundle/<class>.so" with a Resources folder, found on the bundle path, loaded
// with dlopen when a class is first named, its entry called once.
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "internal.h"

struct _bundle {
    std::string name;
    std::string folder;
    std::string resources;
    void *handle;
};

namespace {

// The lock is recursive because a bundle's entry runs inside host_load_class's lock, and anything
// that entry loads on the same thread takes it again.
struct Bundles {
    std::recursive_mutex lock;
    std::vector<std::string> path;
    std::map<std::string, t_bundle *> loaded; // by bundle folder
};

Bundles &bundles()
{
    static Bundles *b = new Bundles;
    return *b;
}

// The bundle whose entry is running on this thread; load_bundle saves and restores it so a nested
// load hands back the outer bundle.
thread_local t_bundle *loading = nullptr;

bool is_dir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder already in `loaded` returns success without calling its entry again. ext_main, given
// the bundle, is preferred over main(); a library with neither is reported yet still counts as
// loaded and returns success.
t_max_err load_bundle(const std::string &folder, const std::string &name)
{
    Bundles &b = bundles();
    if (b.loaded.count(folder))
        return MAX_ERR_NONE;
    std::string lib = folder + "/" + name + ".so";
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error("can't load bundle %s: %s", lib.c_str(), dlerror());
        return MAX_ERR_GENERIC;
    }
    t_bundle *bd = new t_bundle{name, folder, folder + "/Resources", h};
    // Recorded before the entry runs, so a request for the same folder made during its entry
    // returns at once instead of loading it twice.
    b.loaded[folder] = bd;
    t_bundle *saved = loading;
    loading = bd;
    if (void *ext = dlsym(h, "ext_main"))
        ((void (*)(void *))ext)(bd);
    else if (void *m = dlsym(h, "main"))
        ((int (*)(void))m)();
    else
        error("bundle %s has no entry", lib.c_str());
    loading = saved;
    return MAX_ERR_NONE;
}

} // namespace

t_bundle *host_loading_bundle() { return loading; }

namespace kvo_host {
void bundles_init() { bundles(); }
} // namespace kvo_host

// Splits on ':' and drops empty items, so "a::b" gives [a, b]; null clears the path.
void host_set_bundle_path(const char *paths)
{
    Bundles &b = bundles();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    b.path.clear();
    std::stringstream ss(paths ? paths : "");
    std::string item;
    while (std::getline(ss, item, ':'))
        if (!item.empty())
            b.path.push_back(item);
}

t_max_err host_load_class(t_symbol *classname)
{
    if (!classname || !*classname->s_name)
        return MAX_ERR_INVALID_PTR;
    Bundles &b = bundles();
    std::lock_guard<std::recursive_mutex> g(b.lock);
    // An alias ("tunequill") names the bundle of its class ("kvo.tunequill").
    std::string names[2] = {classname->s_name, std::string("kvo.") + classname->s_name};
    // Each folder on the path is tried in order, the plain name before the "kvo."-prefixed one,
    // and the first existing bundle folder wins; names containing '/' are never looked up.
    for (const std::string &dir : b.path)
        for (const std::string &n : names) {
            std::string folder = dir + "/" + n + ".bundle";
            if (n.find('/') == std::string::npos && is_dir(folder))
                return load_bundle(folder, n);
        }
    return MAX_ERR_GENERIC;
}

const char *bundle_resource_folder(const t_bundle *b) { return b ? b->resources.c_str() : ""; }

t_bundle *class_bundle(const t_class *c) { return c ? c->bundle : nullptr; }

// Runs once, through the static flag. sched_init records the calling thread as the main thread, so
// this must be called on the main thread; KVO_BUNDLE_PATH, read last, replaces any earlier path.
void host_init(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    kvo_host::console_init();
    kvo_host::bundles_init();
    kvo_host::sched_init();
    common_symbols_init();
    // Host classes are made here, on the main thread, before any object can ask for them.
    object_free(binbuf_new());
    object_free(dictionary_new());
    object_free(atomarray_new(0, nullptr));
    object_free(linklist_new());
    object_free(host_probe_new());
    if (const char *p = getenv("KVO_BUNDLE_PATH"))
        host_set_bundle_path(p);
}
