// JSON patch files. A patch is an object with "boxes" and "connections":
//   {"boxes": [{"id": 1, "class": "kvo.compare", "name": "C", "args": ["apple"],
//               "saved": {"compare-with": "pear"}, "replay": [["set", "x"]]}, ...],
//    "connections": [[1, 0, 2, 0], ...]}            (source id, outlet, destination id, inlet)
// Atoms: a long is a JSON integer, a double a JSON number with a point or an exponent, a symbol a JSON string
// (so "12" and "," stay symbols). A double that is not finite is {"float": "inf" | "-inf" | "nan"}; a symbol
// whose bytes are not UTF-8 is {"bytes": "<hex>"}. A saved key holds one atom as a scalar, any other count as
// a list. Key order is kept both ways.
// Here the format is loaded and saved: a patch read (patchtext.cpp, patchplan.cpp) is made, and a patcher is
// written.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>

#include "files/files_internal.h"
#include "internal.h"
#include "object/dispatch.h"
#include "patch/patcher_internal.h"
#include "patch/patchtext.h"

using kvo_patch::Bad;
using kvo_patch::BoxPlan;
using kvo_patch::json;
using kvo_patch::PatchPlan;

namespace {

bool valid_utf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + (size_t)n >= s.size())
            return false;
        if (n == 1 && c < 0xC2)
            return false;
        for (int k = 1; k <= n; k++)
            if (((unsigned char)s[i + (size_t)k] >> 6) != 2)
                return false;
        if (n >= 2) {
            unsigned char c1 = (unsigned char)s[i + 1];
            if ((n == 2 && c == 0xE0 && c1 < 0xA0) || (n == 2 && c == 0xED && c1 >= 0xA0) ||
                (n == 3 && c == 0xF0 && c1 < 0x90) || (n == 3 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90))))
                return false;
        }
        i += (size_t)n + 1;
    }
    return true;
}

// ---------- atoms to JSON ----------

json symbol_json(t_symbol *s)
{
    std::string t = s ? s->s_name : "";
    if (valid_utf8(t))
        return t;
    static const char *hex = "0123456789abcdef";
    std::string h;
    for (unsigned char c : t) {
        h += hex[c >> 4];
        h += hex[c & 15];
    }
    return json{{"bytes", h}};
}

// False for atoms that have no place in a file (objects).
bool atom_json(const t_atom &a, json *out)
{
    switch (a.a_type) {
    case A_LONG:
        *out = (int64_t)a.a_w.w_long;
        return true;
    case A_FLOAT: {
        double v = a.a_w.w_float;
        if (std::isfinite(v))
            *out = v;
        else
            *out = json{{"float", std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf"}};
        return true;
    }
    case A_SYM:
        *out = symbol_json(a.a_w.w_sym);
        return true;
    default:
        return false;
    }
}

bool atoms_json(long ac, const t_atom *av, json *out)
{
    *out = json::array();
    for (long i = 0; i < ac; i++) {
        json v;
        if (!atom_json(av[i], &v))
            return false;
        out->push_back(v);
    }
    return true;
}

// ---------- writing ----------

// The whole text goes to a new file beside the old one, which it then replaces, so a failed save leaves the
// old patch as it was.
short write_text(const std::string &posix, const std::string &text)
{
    static std::atomic<unsigned long> counter{0};
    std::string tmp = posix + ".saving-" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == ENOENT ? (short)PATH_ERR_NO_FOLDER : kvo_files::error_of(errno);
    size_t done = 0;
    int err = 0;
    while (done < text.size() && !err) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += (size_t)n;
        else if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = EIO;
    }
    if (!err && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(tmp.c_str(), posix.c_str()) != 0)
        err = errno;
    if (err) {
        unlink(tmp.c_str());
        return kvo_files::error_of(err);
    }
    return PATH_ERR_NONE;
}

void patch_error(const std::string &file, const std::string &what)
{
    error("patch %s: %s", file.c_str(), what.c_str());
}

json box_json(PatcherBox &b, long id, const std::string &file)
{
    json j = json::object();
    j["id"] = id;
    j["class"] = symbol_json(b.cls);
    if (b.name != symbol_empty())
        j["name"] = symbol_json(b.name);
    json args = json::array();
    if (!b.converted && !atoms_json((long)b.args.size(), b.args.data(), &args)) {
        patch_error(file, "box " + std::to_string(id) + " (" + b.cls->s_name +
                              "): its arguments hold an object "
                              "and are not saved");
        args = json::array();
    }
    j["args"] = args;
    t_dictionary *d = kvo_patch::box_saved_dictionary(b.obj);
    json saved = json::object();
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_getatoms(d, keys[i], &ac, &av);
        json v;
        bool ok = valid_utf8(keys[i]->s_name) && (ac == 1 ? atom_json(av[0], &v) : atoms_json(ac, av, &v));
        if (ok)
            saved[keys[i]->s_name] = v;
        else
            patch_error(file, "box " + std::to_string(id) + " (" + b.cls->s_name + "): key \"" + keys[i]->s_name +
                                  "\" can't be saved");
    }
    sysmem_freeptr(keys);
    object_free(d);
    j["saved"] = saved;
    return j;
}

} // namespace

short patcher_save(t_patcher *p, const char *file)
{
    if (!kvo_patch::is_patcher(p) || !file)
        return PATH_ERR_PARAM;
    std::string posix;
    short err = kvo_files::resolve(0, file, &posix);
    std::string shown = err ? std::string(file) : kvo_files::base_of(posix);
    if (!err && shown.empty())
        err = PATH_ERR_BAD_NAME;
    if (err) {
        patch_error(shown, "not a file name");
        return err;
    }
    // A box's "jsave" may free boxes, and boxes may be freed on another thread: walk a copy and skip the ones
    // that are gone. A box is read while this thread holds it in its slots, so a free of it on another thread
    // waits, and only once it is seen still live (no free begun) and still the patcher's.
    std::vector<PatcherBox> boxes;
    {
        std::lock_guard<std::mutex> g(kvo_patch::boxes_lock());
        boxes = p->boxes->items();
    }
    std::map<t_object *, long> ids;
    for (size_t i = 0; i < boxes.size(); i++)
        ids[boxes[i].obj] = (long)i + 1;
    json root = json::object();
    root["boxes"] = json::array();
    for (size_t i = 0; i < boxes.size(); i++)
        if (kvo_host::Held held(boxes[i].obj); held && kvo_patch::holds_box(p, boxes[i].obj))
            root["boxes"].push_back(box_json(boxes[i], (long)i + 1, shown));
    json conns = json::array();
    for (size_t i = 0; i < boxes.size(); i++) {
        kvo_host::Held held(boxes[i].obj);
        if (!held || !kvo_patch::holds_box(p, boxes[i].obj))
            continue;
        for (long o = 0; t_outlet *out = kvo_host::object_outlet_at(boxes[i].obj, o); o++)
            for (const Connection &c : kvo_host::outlet_cords(out))
                if (ids.count(c.dst) && kvo_patch::holds_box(p, c.dst))
                    conns.push_back(json::array({(long)i + 1, (long)o, ids[c.dst], c.inlet}));
    }
    root["connections"] = conns;
    err = write_text(posix, root.dump(2) + "\n");
    if (err) {
        patch_error(shown, "can't write it (error " + std::to_string(err) + ")");
        return err;
    }
    p->path = kvo_files::id_of(kvo_files::parent_of(posix));
    p->filename = gensym(shown.c_str());
    p->dirty = 0;
    return PATH_ERR_NONE;
}

t_patcher *patcher_load(const char *file)
{
    if (!file)
        return nullptr;
    std::string posix;
    if (kvo_files::resolve(0, file, &posix)) {
        patch_error(file, "not a file name");
        return nullptr;
    }
    std::string shown = kvo_files::base_of(posix);
    PatchPlan plan;
    try {
        // Whatever else fails while the file is read (memory) refuses it: a patch never ends the run.
        try {
            plan = kvo_patch::read_plan(posix);
        } catch (const std::exception &e) {
            throw Bad{std::string("can't read it (") + e.what() + ")"};
        }
        for (size_t i = 0; i < plan.boxes.size(); i++) {
            t_symbol *c = plan.boxes[i].cls;
            if (!class_findbyname(gensym("box"), c) &&
                (host_load_class(c) != MAX_ERR_NONE || !class_findbyname(gensym("box"), c)))
                throw Bad{"box " + std::to_string(i + 1) + ": unknown class \"" + c->s_name + "\""};
        }
    } catch (const Bad &b) {
        patch_error(shown, b.what);
        return nullptr;
    }
    kvo_files::adopt_patch_folder(kvo_files::parent_of(posix));
    t_patcher *p = patcher_new();
    std::vector<t_object *> made;
    static t_symbol *s_x = gensym("#X");
    for (size_t i = 0; i < plan.boxes.size(); i++) {
        BoxPlan &s = plan.boxes[i];
        t_dictionary *d = dictionary_new();
        // The box's atoms go to its dictionary and its replay is sent once: the plan keeps neither.
        for (auto &kv : s.saved)
            kvo_host::dictionary_appendvector(d, kv.first, std::move(kv.second));
        s.saved.clear();
        void *x = patcher_newobject(p, s.cls, (long)s.args.size(), s.args.data(), d);
        if (!x) {
            patch_error(shown, "box " + std::to_string(i + 1) + " (" + s.cls->s_name + ") was not made");
            patcher_free(p);
            return nullptr;
        }
        patcher_setboxname(p, x, s.name);
        made.push_back((t_object *)x);
        for (std::vector<t_atom> &m : s.replay) {
            // Read inside the region, where a free on the scheduler thread clears the binding; sent outside it.
            void *bound;
            {
                kvo_critical region;
                bound = s_x->s_thing;
            }
            if (object_isvalid(bound))
                typedmess(bound, m[0].a_w.w_sym, (long)m.size() - 1, m.data() + 1);
        }
        s.replay.clear();
    }
    for (size_t i = 0; i < plan.connections.size(); i++) {
        const auto &c = plan.connections[i];
        t_object *src = made[(size_t)c[0]], *dst = made[(size_t)c[2]];
        if (!object_isvalid(src) || !object_isvalid(dst) || host_connect(src, c[1], dst, c[3]) != MAX_ERR_NONE) {
            patch_error(shown, "connection " + std::to_string(i + 1) + ": box " +
                                   std::to_string(plan.boxes[(size_t)c[0]].id) + " outlet " + std::to_string(c[1]) +
                                   " or box " + std::to_string(plan.boxes[(size_t)c[2]].id) + " inlet " +
                                   std::to_string(c[3]) + " does not exist");
            patcher_free(p);
            return nullptr;
        }
    }
    p->path = kvo_files::id_of(kvo_files::parent_of(posix));
    p->filename = gensym(shown.c_str());
    p->dirty = 0;
    return p;
}
