// JSON patch files. A patch is an object with "boxes" and "connections":
//   {"boxes": [{"id": 1, "class": "kvo.compare", "name": "C", "args": ["apple"],
//               "saved": {"compare-with": "pear"}, "replay": [["set", "x"]]}, ...],
//    "connections": [[1, 0, 2, 0], ...]}            (source id, outlet, destination id, inlet)
// Atoms: a long is a JSON integer, a double a JSON number with a point or an exponent, a symbol a JSON string
// (so "12" and "," stay symbols). A double that is not finite is {"float": "inf" | "-inf" | "nan"}; a symbol
// whose bytes are not UTF-8 is {"bytes": "<hex>"}. A saved key holds one atom as a scalar, any other count as
// a list. Key order is kept both ways.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/files_internal.h"
#include "internal.h"
#include "object/dispatch.h"
#include "patch/patcher_internal.h"

using json = nlohmann::ordered_json;

namespace {

// A reason a patch file cannot be read.
struct Bad {
    std::string what;
};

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

// ---------- JSON to atoms ----------

t_symbol *json_symbol(const std::string &s, const char *where)
{
    if (s.find('\0') != std::string::npos)
        throw Bad{std::string(where) + ": a symbol holds a NUL character"};
    return gensym(s.c_str());
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value as an error shows it: lists and objects only by their kind, since a deeply nested one would
// exhaust the stack of the library's recursive writer.
std::string shown(const json &v)
{
    return v.is_array() ? "a list" : v.is_object() ? "an object" : v.dump();
}

t_atom json_atom(const json &v, const std::string &where)
{
    t_atom a;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        atom_setlong(&a, v.get<int64_t>());
    } else if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > (uint64_t)INT64_MAX)
            throw Bad{where + ": the number " + v.dump() + " is too large"};
        atom_setlong(&a, (t_atom_long)v.get<uint64_t>());
    } else if (v.is_number_float()) {
        atom_setfloat(&a, v.get<double>());
    } else if (v.is_string()) {
        atom_setsym(&a, json_symbol(v.get<std::string>(), where.c_str()));
    } else if (v.is_object() && v.size() == 1 && v.contains("float") && v["float"].is_string()) {
        std::string f = v["float"].get<std::string>();
        if (f != "inf" && f != "-inf" && f != "nan")
            throw Bad{where + ": \"" + f + "\" is not a float"};
        atom_setfloat(&a, f == "nan" ? NAN : f == "inf" ? INFINITY : -INFINITY);
    } else if (v.is_object() && v.size() == 1 && v.contains("bytes") && v["bytes"].is_string()) {
        std::string h = v["bytes"].get<std::string>(), bytes;
        for (size_t i = 0; i < h.size(); i += 2) {
            int hi = hex_digit(h[i]), lo = i + 1 < h.size() ? hex_digit(h[i + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw Bad{where + ": \"" + h + "\" is not hexadecimal bytes"};
            bytes += (char)(hi * 16 + lo);
        }
        atom_setsym(&a, json_symbol(bytes, where.c_str()));
    } else {
        throw Bad{where + ": " + shown(v) + " is not an atom"};
    }
    return a;
}

std::vector<t_atom> json_atoms(const json &v, const std::string &where, bool list_only)
{
    std::vector<t_atom> out;
    if (!v.is_array()) {
        if (list_only)
            throw Bad{where + " is not a list"};
        out.push_back(json_atom(v, where));
        return out;
    }
    for (const json &e : v)
        out.push_back(json_atom(e, where));
    return out;
}

// ---------- reading ----------

struct BoxPlan {
    long id;
    t_symbol *cls;
    t_symbol *name;
    std::vector<t_atom> args;
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> saved;
    std::vector<std::vector<t_atom>> replay;
};

struct PatchPlan {
    std::vector<BoxPlan> boxes;
    std::vector<std::array<long, 4>> connections; // source index, outlet, destination index, inlet
};

const json *member(const json &o, const char *key, const std::string &where, bool required)
{
    auto it = o.find(key);
    if (it == o.end()) {
        if (required)
            throw Bad{where + ": missing key \"" + key + "\""};
        return nullptr;
    }
    return &*it;
}

bool is_count(const json &v)
{
    return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= INT32_MAX;
}

Bad not_a_count(const std::string &what) { return Bad{what + " is not a number from 0"}; }

long positive(const json &v, const std::string &what)
{
    if (!is_count(v))
        throw not_a_count(what);
    return (long)v.get<int64_t>();
}

PatchPlan read_plan(const json &j)
{
    PatchPlan plan;
    if (!j.is_object())
        throw Bad{"not a patch (a JSON object with \"boxes\" is expected)"};
    const json *boxes = member(j, "boxes", "the patch", true);
    if (!boxes->is_array())
        throw Bad{"\"boxes\" is not a list"};
    std::map<long, long> index_of; // id -> position
    for (size_t i = 0; i < boxes->size(); i++) {
        const json &b = (*boxes)[i];
        std::string where = "box " + std::to_string(i + 1);
        if (!b.is_object())
            throw Bad{where + " is not an object"};
        BoxPlan s;
        s.id = positive(*member(b, "id", where, true), where + ": \"id\"");
        if (!index_of.emplace(s.id, (long)i).second)
            throw Bad{where + ": the id " + std::to_string(s.id) + " is used twice"};
        const json *cls = member(b, "class", where, true);
        if (!cls->is_string() || cls->get<std::string>().empty())
            throw Bad{where + ": \"class\" is not a class name"};
        s.cls = json_symbol(cls->get<std::string>(), where.c_str());
        s.name = symbol_empty();
        if (const json *n = member(b, "name", where, false)) {
            if (!n->is_string())
                throw Bad{where + ": \"name\" is not a text"};
            s.name = json_symbol(n->get<std::string>(), where.c_str());
        }
        if (const json *a = member(b, "args", where, false))
            s.args = json_atoms(*a, where + ": \"args\"", true);
        if (const json *d = member(b, "saved", where, false)) {
            if (!d->is_object())
                throw Bad{where + ": \"saved\" is not an object"};
            for (auto it = d->begin(); it != d->end(); ++it)
                s.saved.emplace_back(json_symbol(it.key(), where.c_str()),
                                     json_atoms(it.value(), where + ": key \"" + it.key() + "\"", false));
        }
        if (const json *r = member(b, "replay", where, false)) {
            if (!r->is_array())
                throw Bad{where + ": \"replay\" is not a list"};
            for (const json &m : *r) {
                std::vector<t_atom> msg = json_atoms(m, where + ": \"replay\" message", true);
                if (msg.empty() || msg[0].a_type != A_SYM)
                    throw Bad{where + ": a \"replay\" message does not start with a selector"};
                s.replay.push_back(msg);
            }
        }
        plan.boxes.push_back(s);
    }
    if (const json *c = member(j, "connections", "the patch", false)) {
        if (!c->is_array())
            throw Bad{"\"connections\" is not a list"};
        plan.connections.reserve(c->size());
        for (size_t i = 0; i < c->size(); i++) {
            // A patch may hold many connections: the text naming one is made only when it is refused.
            const json &e = (*c)[i];
            auto where = [i] { return "connection " + std::to_string(i + 1); };
            if (!e.is_array() || e.size() != 4)
                throw Bad{where() + " is not [source id, outlet, destination id, inlet]"};
            std::array<long, 4> v;
            for (size_t k = 0; k < 4; k++) {
                if (!is_count(e[k]))
                    throw not_a_count(where() + ": " + shown(e[k]));
                v[k] = (long)e[k].get<int64_t>();
            }
            for (size_t k : {0, 2}) {
                auto it = index_of.find(v[k]);
                if (it == index_of.end())
                    throw Bad{where() + ": there is no box with the id " + std::to_string(v[k])};
                v[k] = it->second;
            }
            plan.connections.push_back(v);
        }
    }
    return plan;
}

std::string read_text(const std::string &posix)
{
    std::ifstream in(posix, std::ios::binary);
    if (!in)
        throw Bad{std::string("can't read it (") + strerror(errno) + ")"};
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw Bad{"can't read it"};
    return ss.str();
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

// The library's message without its "[json.exception.KIND.ID] " prefix.
std::string json_reason(const json::exception &e)
{
    std::string w = e.what();
    size_t close = w.find("] ");
    return !w.empty() && w[0] == '[' && close != std::string::npos ? w.substr(close + 2) : w;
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
        boxes = *p->boxes;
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
        // Whatever the JSON library throws, on malformed text or on values it can't hold (a number out of
        // range), refuses the file: a patch never ends the run.
        try {
            plan = read_plan(json::parse(read_text(posix)));
        } catch (const json::parse_error &e) {
            throw Bad{"bad JSON at byte " + std::to_string(e.byte)};
        } catch (const json::exception &e) {
            throw Bad{"bad JSON: " + json_reason(e)};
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
        for (auto &kv : s.saved)
            dictionary_appendatoms(d, kv.first, (long)kv.second.size(), kv.second.data());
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
