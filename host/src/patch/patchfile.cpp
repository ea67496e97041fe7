// JSON patch files. A patch is an object with "boxes" and "connections":
//   {"boxes": [{"id": 1, "class": "kvo.compare", "name": "C", "args": ["apple"],
//               "saved": {"compare-with": "pear"}, "replay": [["set", "x"]]}, ...],
//    "connections": [[1, 0, 2, 0], ...]}            (source id, outlet, destination id, inlet)
// Atoms: a long is a JSON integer, a double a JSON number with a point or an exponent, a symbol a JSON string
// (so "12" and "," stay symbols). A double that is not finite is {"float": "inf" | "-inf" | "nan"}; a symbol
// whose bytes are not UTF-8 is {"bytes": "<hex>"}. A saved key holds one atom as a scalar, any other count as
// a list. Key order is kept both ways.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>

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

// ---------- reading ----------

// The library's message without its "[json.exception.KIND.ID] " prefix.
std::string json_reason(const json::exception &e)
{
    std::string w = e.what();
    size_t close = w.find("] ");
    return !w.empty() && w[0] == '[' && close != std::string::npos ? w.substr(close + 2) : w;
}


// A patch is read as the JSON library's parser walks its text, a block of the file at a time, and its atoms are
// made as their values are read: a box saving a picture of N bytes costs its N atoms, not the whole text and a
// tree of N values beside them. What is refused does not depend on where a key stands: a box's keys are checked
// once the box has ended, in a fixed order ("id", "class", "name", "args", "saved", "replay"), the boxes before
// the connections; a key given twice keeps its last value (and, among "saved" keys, its first place); and text
// that is not JSON is refused as such wherever it stands, even after a box that was refused.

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

const char *const NUL_IN_SYMBOL = "a symbol holds a NUL character";

t_symbol *json_symbol(const std::string &s, const std::string &where)
{
    if (s.find('\0') != std::string::npos)
        throw Bad{where + ": " + NUL_IN_SYMBOL};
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

// A value as an error shows it. The reader keeps a list or an object only as an empty one of its kind, so it is
// named by its kind.
std::string shown(const json &v)
{
    return v.is_array() ? "a list" : v.is_object() ? "an object" : v.dump();
}

bool is_count(const json &v)
{
    return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= INT32_MAX;
}

Bad not_a_count(const std::string &what) { return Bad{what + " is not a number from 0"}; }

// Why a text is no symbol atom, or "" with the atom set.
std::string symbol_atom(const std::string &s, t_atom *a)
{
    if (s.find('\0') != std::string::npos)
        return NUL_IN_SYMBOL;
    atom_setsym(a, gensym(s.c_str()));
    return "";
}

// Why a scalar (or a list or an object, kept as an empty one) is no atom, or "" with the atom set.
std::string scalar_atom(const json &v, t_atom *a)
{
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > (uint64_t)INT64_MAX)
            return "the number " + v.dump() + " is too large";
        atom_setlong(a, (t_atom_long)v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        atom_setlong(a, v.get<int64_t>());
    } else if (v.is_number_float()) {
        atom_setfloat(a, v.get<double>());
    } else if (v.is_string()) {
        return symbol_atom(v.get_ref<const std::string &>(), a);
    } else {
        return shown(v) + " is not an atom";
    }
    return "";
}

// An object where an atom stands: {"float": "inf" | "-inf" | "nan"} or {"bytes": "<hex>"}, one key only.
struct ObjectAtom {
    size_t keys = 0;        // keys read, a repeated one each time
    bool one_key = true;    // every key read is the first
    std::string first;      // the first key
    bool text = false;      // the last value of the first key is a text
    std::string value;      // that text
};

std::string object_atom(const ObjectAtom &o, t_atom *a)
{
    if (o.keys && o.one_key && o.text && o.first == "float") {
        if (o.value != "inf" && o.value != "-inf" && o.value != "nan")
            return "\"" + o.value + "\" is not a float";
        atom_setfloat(a, o.value == "nan" ? NAN : o.value == "inf" ? INFINITY : -INFINITY);
        return "";
    }
    if (o.keys && o.one_key && o.text && o.first == "bytes") {
        const std::string &h = o.value;
        std::string bytes;
        for (size_t i = 0; i < h.size(); i += 2) {
            int hi = hex_digit(h[i]), lo = i + 1 < h.size() ? hex_digit(h[i + 1]) : -1;
            if (hi < 0 || lo < 0)
                return "\"" + h + "\" is not hexadecimal bytes";
            bytes += (char)(hi * 16 + lo);
        }
        return symbol_atom(bytes, a);
    }
    return "an object is not an atom";
}

// A value read as atoms: a list of them or one.
struct AtomsRead {
    bool list = false;
    std::vector<t_atom> atoms;
    std::string refused; // why the first value that is no atom is none; "" while there is none
};

// A box's keys as read.
struct BoxRead {
    std::optional<json> id, cls, name; // scalars as they are, a list or an object as an empty one
    std::optional<AtomsRead> args;
    bool has_saved = false, saved_object = false;
    std::vector<std::pair<std::string, AtomsRead>> saved;
    std::unordered_map<std::string, size_t> saved_at; // key -> place in `saved`
    bool has_replay = false, replay_list = false;
    std::vector<std::vector<t_atom>> replay;
    std::string replay_refused; // the whole text of the first message refused
};

// The box a read box plans, with its checks in their order; `index_of` gains its id at `position`.
BoxPlan box_plan(BoxRead &r, const std::string &where, long position, std::map<long, long> &index_of)
{
    BoxPlan s;
    if (!r.id)
        throw Bad{where + ": missing key \"id\""};
    if (!is_count(*r.id))
        throw not_a_count(where + ": \"id\"");
    s.id = (long)r.id->get<int64_t>();
    if (!index_of.emplace(s.id, position).second)
        throw Bad{where + ": the id " + std::to_string(s.id) + " is used twice"};
    if (!r.cls)
        throw Bad{where + ": missing key \"class\""};
    if (!r.cls->is_string() || r.cls->get_ref<const std::string &>().empty())
        throw Bad{where + ": \"class\" is not a class name"};
    s.cls = json_symbol(r.cls->get_ref<const std::string &>(), where);
    s.name = symbol_empty();
    if (r.name) {
        if (!r.name->is_string())
            throw Bad{where + ": \"name\" is not a text"};
        s.name = json_symbol(r.name->get_ref<const std::string &>(), where);
    }
    if (r.args) {
        if (!r.args->list)
            throw Bad{where + ": \"args\" is not a list"};
        if (!r.args->refused.empty())
            throw Bad{where + ": \"args\": " + r.args->refused};
        s.args = std::move(r.args->atoms);
    }
    if (r.has_saved) {
        if (!r.saved_object)
            throw Bad{where + ": \"saved\" is not an object"};
        for (auto &[key, value] : r.saved) {
            if (!value.refused.empty()) {
                // A symbol holding a NUL is refused with its place as a C text, cut at a NUL in the key.
                std::string place = where + ": key \"" + key + "\"";
                if (value.refused == NUL_IN_SYMBOL)
                    place = place.c_str();
                throw Bad{place + ": " + value.refused};
            }
            s.saved.emplace_back(json_symbol(key, where), std::move(value.atoms));
        }
    }
    if (r.has_replay) {
        if (!r.replay_list)
            throw Bad{where + ": \"replay\" is not a list"};
        if (!r.replay_refused.empty())
            throw Bad{r.replay_refused};
        s.replay = std::move(r.replay);
    }
    return s;
}

// The atoms of a long list past its first PIECE, in pieces mapped from the system one by one: the list grows
// without copying what it holds (a vector that doubles touches twice its atoms as it grows), and is gathered
// into one block at its end, each piece returned once it is copied, so a list costs its atoms and a piece.
class AtomPieces {
public:
    static constexpr size_t PIECE = 1 << 16; // atoms (1 MB)

    AtomPieces() = default;
    AtomPieces(const AtomPieces &) = delete;
    AtomPieces &operator=(const AtomPieces &) = delete;
    ~AtomPieces() { clear(); }

    bool empty() const { return count == 0; }
    void push(const t_atom &a)
    {
        if (count == pieces.size() * PIECE) {
            void *p = mmap(nullptr, PIECE * sizeof(t_atom), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            pieces.push_back((t_atom *)p);
        }
        pieces.back()[count++ % PIECE] = a;
    }
    // Makes `head` the whole list: itself, then the pieces.
    void gather_after(std::vector<t_atom> &head)
    {
        std::vector<t_atom> all;
        all.reserve(head.size() + count);
        all.insert(all.end(), head.begin(), head.end());
        std::vector<t_atom>().swap(head);
        for (size_t i = 0; i < pieces.size(); i++) {
            all.insert(all.end(), pieces[i], pieces[i] + std::min(PIECE, count - i * PIECE));
            munmap(pieces[i], PIECE * sizeof(t_atom));
        }
        pieces.clear();
        count = 0;
        head = std::move(all);
    }
    void clear()
    {
        for (t_atom *p : pieces)
            munmap(p, PIECE * sizeof(t_atom));
        pieces.clear();
        count = 0;
    }

private:
    std::vector<t_atom *> pieces;
    size_t count = 0;
};

// The handler of the parser's events. Lists of atoms do not nest (a list where an atom stands is refused and
// passed over), so one list and one object standing for an atom are read at a time.
class PlanReader {
public:
    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool v) { return scalar(json(v)); }
    bool number_integer(json::number_integer_t v)
    {
        if (!stack.empty() && stack.back().kind == ATOMS) { // the common case, made without a value in between
            if (atoms.refused.empty()) {
                t_atom a;
                atom_setlong(&a, v);
                add(a);
            }
            return true;
        }
        return scalar(json(v));
    }
    bool number_unsigned(json::number_unsigned_t v)
    {
        return v <= (json::number_unsigned_t)INT64_MAX ? number_integer((json::number_integer_t)v) : scalar(json(v));
    }
    bool number_float(json::number_float_t v, const std::string &) { return scalar(json(v)); }
    bool string(std::string &v) { return scalar(json(std::move(v))); }
    bool binary(json::binary_t &) { return true; }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string &k);
    bool parse_error(std::size_t, const std::string &, const json::exception &e);

    // Where the parser found the text is no JSON, counted from 1 over what it was handed, or 0; else why it is
    // no JSON, or "" when it is.
    size_t not_json_at() const { return bad_json_at; }
    const std::string &not_json() const { return bad_json; }
    // The patch the text holds, once it has all been read.
    PatchPlan plan();

private:
    enum Kind { SKIP, PATCH, BOXES, BOX, SAVED, REPLAY, ATOMS, OBJECT_ATOM, CONNECTIONS, CONNECTION };
    // What the value of an object's key goes to: a PATCH's or a BOX's key, a SAVED key's place in the box's
    // list, or for an OBJECT_ATOM whether the key is its first.
    enum Slot { OTHER, P_BOXES, P_CONNECTIONS, B_ID, B_CLASS, B_NAME, B_ARGS, B_SAVED, B_REPLAY };
    struct Frame {
        Kind kind;
        size_t slot;  // see Slot
        size_t count; // SKIP: lists and objects open; BOXES, CONNECTIONS, CONNECTION: values read
    };

    // What the text held.
    bool root_object = false;
    bool has_boxes = false, boxes_list = false;
    std::vector<BoxPlan> boxes;
    std::map<long, long> index_of; // box id -> position
    std::string boxes_refused;     // the first box refused, with its place
    bool has_connections = false, connections_list = false;
    std::vector<std::array<long, 4>> connections; // the ones before the first refused, ids not yet looked up
    std::string connections_refused;
    size_t bad_json_at = 0;
    std::string bad_json;

    // Where the parser stands.
    std::vector<Frame> stack;
    BoxRead box;                // the box being read
    std::string where;          // its place, "box N"
    AtomsRead atoms;            // the list of atoms being read: its first AtomPieces::PIECE
    AtomPieces more;            // and the rest
    ObjectAtom object;          // the object standing for an atom being read
    size_t connection = 0;      // the connection being read, from 0
    std::array<long, 4> ends{}; // its values
    std::string connection_bad; // how its first value that is not a number from 0 shows, "" when none

    void push(Kind k) { stack.push_back(Frame{k, OTHER, 0}); }
    void add(const t_atom &a)
    {
        if (atoms.atoms.size() < AtomPieces::PIECE)
            atoms.atoms.push_back(a);
        else
            more.push(a);
    }
    void skip() { stack.push_back(Frame{SKIP, OTHER, 1}); }
    bool scalar(const json &v);
    bool open(bool list);
    bool close();
    // A value of the patch's or a box's key: a scalar, or the start of a list or an object (`v` an empty one).
    // Answers what reads that list or object.
    Kind patch_value(size_t slot, const json &v);
    Kind box_value(size_t slot, const json &v);
    // An atom, or why a value where one stands is none, to the list or the "saved" key on top.
    void deliver(const t_atom &a, const std::string &why);
    void refuse_box(const std::string &why);
    void end_box();
    void end_connection(size_t count); // `count` values; SIZE_MAX when not a list
};

bool PlanReader::key(std::string &k)
{
    Frame &f = stack.back();
    switch (f.kind) {
    case PATCH:
        f.slot = k == "boxes" ? P_BOXES : k == "connections" ? P_CONNECTIONS : OTHER;
        break;
    case BOX:
        f.slot = k == "id"       ? B_ID
                 : k == "class"  ? B_CLASS
                 : k == "name"   ? B_NAME
                 : k == "args"   ? B_ARGS
                 : k == "saved"  ? B_SAVED
                 : k == "replay" ? B_REPLAY
                                 : OTHER;
        break;
    case SAVED: {
        auto [at, added] = box.saved_at.emplace(k, box.saved.size());
        if (added)
            box.saved.emplace_back(k, AtomsRead{});
        else
            box.saved[at->second].second = AtomsRead{};
        f.slot = at->second;
        break;
    }
    case OBJECT_ATOM:
        if (object.keys++ == 0)
            object.first = k;
        else if (k != object.first)
            object.one_key = false;
        f.slot = k == object.first;
        break;
    default:
        break;
    }
    return true;
}

bool PlanReader::parse_error(std::size_t, const std::string &, const json::exception &e)
{
    if (const auto *p = dynamic_cast<const json::parse_error *>(&e))
        bad_json_at = p->byte;
    else
        bad_json = "bad JSON: " + json_reason(e);
    return false;
}

PlanReader::Kind PlanReader::patch_value(size_t slot, const json &v)
{
    if (slot == P_BOXES) {
        has_boxes = true;
        boxes_list = v.is_array();
        boxes.clear();
        index_of.clear();
        boxes_refused.clear();
        return boxes_list ? BOXES : SKIP;
    }
    if (slot == P_CONNECTIONS) {
        has_connections = true;
        connections_list = v.is_array();
        connections.clear();
        connections_refused.clear();
        connection = 0;
        return connections_list ? CONNECTIONS : SKIP;
    }
    return SKIP;
}

PlanReader::Kind PlanReader::box_value(size_t slot, const json &v)
{
    switch (slot) {
    case B_ID:
        box.id = v;
        break;
    case B_CLASS:
        box.cls = v;
        break;
    case B_NAME:
        box.name = v;
        break;
    case B_ARGS:
        box.args = AtomsRead{};
        if (v.is_array()) {
            atoms = AtomsRead{true, {}, {}};
            return ATOMS;
        }
        break;
    case B_SAVED:
        box.has_saved = true;
        box.saved_object = v.is_object();
        box.saved.clear();
        box.saved_at.clear();
        return box.saved_object ? SAVED : SKIP;
    case B_REPLAY:
        box.has_replay = true;
        box.replay_list = v.is_array();
        box.replay.clear();
        box.replay_refused.clear();
        return box.replay_list ? REPLAY : SKIP;
    default:
        break;
    }
    return SKIP;
}

void PlanReader::deliver(const t_atom &a, const std::string &why)
{
    const Frame &f = stack.back();
    AtomsRead &to = f.kind == ATOMS ? atoms : box.saved[f.slot].second;
    if (!to.refused.empty())
        return;
    if (why.empty() && f.kind == ATOMS) {
        add(a);
    } else if (why.empty()) {
        to.atoms.push_back(a);
    } else {
        to.refused = why;
        to.atoms = {};
        more.clear();
    }
}

void PlanReader::refuse_box(const std::string &why)
{
    if (boxes_refused.empty()) {
        boxes_refused = why;
        boxes.clear(); // the patch is refused: nothing read of it is needed any more
    }
}

void PlanReader::end_box()
{
    try {
        boxes.push_back(box_plan(box, where, (long)boxes.size(), index_of));
    } catch (const Bad &b) {
        refuse_box(b.what);
    }
    box = BoxRead{};
}

void PlanReader::end_connection(size_t count)
{
    size_t at = connection++;
    if (!connections_refused.empty())
        return;
    // A patch may hold many connections: the text naming one is made only when it is refused.
    if (count != 4)
        connections_refused = "connection " + std::to_string(at + 1) + " is not [source id, outlet, destination id, inlet]";
    else if (!connection_bad.empty())
        connections_refused = not_a_count("connection " + std::to_string(at + 1) + ": " + connection_bad).what;
    else
        connections.push_back(ends);
}

bool PlanReader::scalar(const json &v)
{
    if (stack.empty())
        return true; // a text of one value is no patch
    Frame &f = stack.back();
    t_atom a;
    switch (f.kind) {
    case PATCH:
        patch_value(f.slot, v);
        break;
    case BOXES:
        refuse_box("box " + std::to_string(++f.count) + " is not an object");
        break;
    case BOX:
        box_value(f.slot, v);
        break;
    case SAVED:
    case ATOMS: {
        std::string why = scalar_atom(v, &a);
        deliver(a, why);
        break;
    }
    case REPLAY:
        if (box.replay_refused.empty())
            box.replay_refused = where + ": \"replay\" message is not a list";
        break;
    case OBJECT_ATOM:
        if (f.slot) {
            object.text = v.is_string();
            if (object.text)
                object.value = v.get_ref<const std::string &>();
        }
        break;
    case CONNECTIONS:
        end_connection(SIZE_MAX);
        break;
    case CONNECTION:
        if (f.count < 4 && is_count(v))
            ends[f.count] = (long)v.get<int64_t>();
        else if (connection_bad.empty())
            connection_bad = shown(v);
        f.count++;
        break;
    case SKIP:
        break;
    }
    return true;
}

bool PlanReader::open(bool list)
{
    if (stack.empty()) {
        root_object = !list;
        if (list)
            skip();
        else
            push(PATCH);
        return true;
    }
    Frame &f = stack.back();
    const json empty = list ? json::array() : json::object();
    Kind next = SKIP;
    switch (f.kind) {
    case SKIP:
        f.count++;
        return true;
    case PATCH:
        next = patch_value(f.slot, empty);
        break;
    case BOXES:
        ++f.count;
        if (list)
            refuse_box("box " + std::to_string(f.count) + " is not an object");
        else if (boxes_refused.empty()) {
            box = BoxRead{};
            where = "box " + std::to_string(f.count);
            next = BOX;
        }
        break;
    case BOX:
        next = box_value(f.slot, empty);
        break;
    case ATOMS:
        if (list)
            deliver(t_atom{}, "a list is not an atom");
        else
            next = OBJECT_ATOM;
        break;
    case SAVED:
        next = list ? ATOMS : OBJECT_ATOM;
        break;
    case REPLAY:
        if (list)
            next = ATOMS;
        else
            scalar(empty);
        break;
    case OBJECT_ATOM:
        if (f.slot)
            object.text = false;
        break;
    case CONNECTIONS:
        if (list) {
            ends = {};
            connection_bad.clear();
            next = CONNECTION;
        } else {
            end_connection(SIZE_MAX);
        }
        break;
    case CONNECTION:
        scalar(empty);
        break;
    }
    if (next == ATOMS && f.kind != BOX)
        atoms = AtomsRead{true, {}, {}};
    if (next == OBJECT_ATOM)
        object = ObjectAtom{};
    if (next == SKIP)
        skip();
    else
        push(next);
    return true;
}

bool PlanReader::close()
{
    Frame &top = stack.back();
    if (top.kind == SKIP && --top.count > 0)
        return true;
    const Frame f = top;
    stack.pop_back();
    switch (f.kind) {
    case BOX:
        end_box();
        break;
    case ATOMS:
        if (!more.empty())
            more.gather_after(atoms.atoms);
        if (stack.back().kind == BOX) {
            box.args = std::move(atoms);
        } else if (stack.back().kind == SAVED) {
            box.saved[stack.back().slot].second = std::move(atoms);
        } else if (box.replay_refused.empty()) { // a message of "replay"
            if (!atoms.refused.empty())
                box.replay_refused = where + ": \"replay\" message: " + atoms.refused;
            else if (atoms.atoms.empty() || atoms.atoms[0].a_type != A_SYM)
                box.replay_refused = where + ": a \"replay\" message does not start with a selector";
            else
                box.replay.push_back(std::move(atoms.atoms));
        }
        atoms = AtomsRead{};
        break;
    case OBJECT_ATOM: {
        t_atom a;
        std::string why = object_atom(object, &a);
        deliver(a, why);
        break;
    }
    case CONNECTION:
        end_connection(f.count);
        break;
    default:
        break;
    }
    return true;
}

PatchPlan PlanReader::plan()
{
    if (!root_object)
        throw Bad{"not a patch (a JSON object with \"boxes\" is expected)"};
    if (!has_boxes)
        throw Bad{"the patch: missing key \"boxes\""};
    if (!boxes_list)
        throw Bad{"\"boxes\" is not a list"};
    if (!boxes_refused.empty())
        throw Bad{boxes_refused};
    if (has_connections) {
        if (!connections_list)
            throw Bad{"\"connections\" is not a list"};
        for (size_t i = 0; i < connections.size(); i++)
            for (size_t k : {0, 2}) {
                auto it = index_of.find(connections[i][k]);
                if (it == index_of.end())
                    throw Bad{"connection " + std::to_string(i + 1) + ": there is no box with the id " +
                              std::to_string(connections[i][k])};
                connections[i][k] = it->second;
            }
        if (!connections_refused.empty())
            throw Bad{connections_refused};
    }
    return PatchPlan{std::move(boxes), std::move(connections)};
}

// The patch file read a block at a time, as the characters the parser asks for one by one. A run of blanks
// outside a text reaches the parser as its first blank alone: the parser reads a run as one, and passing over
// the indentation of a saved patch (most of its bytes) here costs a fraction of what the parser would spend on
// it. So that the parser's place in what it read can be told as a place in the file, the file places of the
// last characters handed out are kept.
struct FileText {
    int fd;
    std::vector<char> block = std::vector<char>(1 << 16);
    size_t at = 0, end = 0;
    size_t block_place = 0; // the file place of block[0]
    bool in_text = false, escaped = false;
    size_t handed = 0;                   // characters handed to the parser
    std::array<size_t, 4> last_places{}; // file places of the last ones, by `handed` modulo 4

    // The next block; none after the end or a failed read (the text then ends there, as a text read whole
    // that stopped at the failure would).
    void next()
    {
        block_place += end;
        at = end = 0;
        ssize_t n;
        while ((n = read(fd, block.data(), block.size())) < 0 && errno == EINTR) {
        }
        if (n > 0)
            end = (size_t)n;
    }
    bool done() const { return at == end; }
    void step()
    {
        if (++at == end)
            next();
    }
    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // Hands out the character at `at` and moves to the next one the parser needs.
    void hand_out()
    {
        const char c = block[at];
        last_places[handed++ % 4] = block_place + at;
        step();
        if (in_text) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_text = false;
        } else if (c == '"') {
            in_text = true;
        } else if (blank(c)) {
            while (!done() && blank(block[at]))
                step();
        }
    }
    // The file place, counted from 1, of the parser's place `n` (counted from 1 over the characters handed out,
    // and one more for the end it reads): the parser stands at most one character behind the last it was handed.
    size_t file_place(size_t n) const
    {
        if (n > handed)
            return block_place + end + (n - handed);
        return n + 4 > handed && n > 0 ? last_places[(n - 1) % 4] + 1 : n;
    }
};

struct FileChars {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    FileText *text; // null for the end

    bool done() const { return !text || text->done(); }
    reference operator*() const { return text->block[text->at]; }
    FileChars &operator++()
    {
        text->hand_out();
        return *this;
    }
    bool operator==(const FileChars &o) const { return done() == o.done(); }
    bool operator!=(const FileChars &o) const { return done() != o.done(); }
};

// A saved patch is mostly lists of small integers, which the JSON library's lexer reads a character at a time
// into a text and then converts. This reader takes the plain form a saved patch has (numbers, texts without
// escapes or bytes past ASCII, the three words, blanks) straight from the file's blocks and hands the reader the
// same events the library would. At anything else, and at anything that is no JSON, it gives up, and the file is
// read again from its start by the library, whose reading (and where it finds the text is no JSON) then holds.
class PlainJson {
public:
    enum Result { READ, UNSURE };

    explicit PlainJson(int fd) : fd(fd) {}
    Result parse(PlanReader &r);

private:
    int fd;
    std::vector<char> block = std::vector<char>(1 << 16);
    size_t at = 0, end = 0;
    std::string text;

    int peek()
    {
        if (at == end) {
            ssize_t n;
            while ((n = read(fd, block.data(), block.size())) < 0 && errno == EINTR) {
            }
            at = 0;
            end = n > 0 ? (size_t)n : 0;
            if (!end)
                return -1;
        }
        return (unsigned char)block[at];
    }
    int blanks()
    {
        for (;;) {
            const int c = peek();
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return c;
            at++;
        }
    }
    static bool digit(int c) { return c >= '0' && c <= '9'; }
    // A text at `at` (its opening quote) into `text`.
    bool read_text()
    {
        at++;
        text.clear();
        for (;;) {
            const int c = peek();
            if (c == '"') {
                at++;
                return true;
            }
            if (c < 0x20 || c == '\\' || c >= 0x80)
                return false;
            text.push_back((char)c);
            at++;
        }
    }
    bool word(const char *w)
    {
        for (; *w; w++, at++)
            if (peek() != *w)
                return false;
        return true;
    }
    // Digits into `text`; false when there are none.
    bool digits()
    {
        if (!digit(peek()))
            return false;
        while (digit(peek())) {
            text.push_back(block[at]);
            at++;
        }
        return true;
    }
    bool number(PlanReader &r)
    {
        text.clear();
        if (peek() == '-') {
            text.push_back('-');
            at++;
        }
        const size_t sign = text.size();
        if (peek() == '0') {
            text.push_back('0');
            at++;
            if (digit(peek()))
                return false;
        } else if (!digits()) {
            return false;
        }
        int c = peek();
        if (c != '.' && c != 'e' && c != 'E') {
            // Up to 18 digits hold in 64 bits either way; longer ones are the library's to judge.
            if (text.size() - sign > 18)
                return false;
            uint64_t v = 0;
            for (size_t i = sign; i < text.size(); i++)
                v = v * 10 + (uint64_t)(text[i] - '0');
            return sign ? r.number_integer(-(int64_t)v) : r.number_unsigned(v);
        }
        if (c == '.') {
            text.push_back('.');
            at++;
            if (!digits())
                return false;
            c = peek();
        }
        if (c == 'e' || c == 'E') {
            text.push_back((char)c);
            at++;
            if (peek() == '+' || peek() == '-') {
                text.push_back(block[at]);
                at++;
            }
            if (!digits())
                return false;
        }
        char *stop = nullptr;
        const double v = std::strtod(text.c_str(), &stop);
        return stop == text.c_str() + text.size() && std::isfinite(v) && r.number_float(v, text);
    }
    // A value other than a list or an object, starting at `c`.
    bool scalar(PlanReader &r, int c)
    {
        switch (c) {
        case '"':
            return read_text() && r.string(text);
        case 't':
            return word("true") && r.boolean(true);
        case 'f':
            return word("false") && r.boolean(false);
        case 'n':
            return word("null") && r.null();
        default:
            return (c == '-' || digit(c)) && number(r);
        }
    }
    // A key and its colon, after an object's opening or a comma in it.
    bool key(PlanReader &r)
    {
        if (blanks() != '"' || !read_text() || !r.key(text) || blanks() != ':')
            return false;
        at++;
        return true;
    }
};

PlainJson::Result PlainJson::parse(PlanReader &r)
{
    std::vector<char> open; // '[' or '{' for each list or object being read
    for (;;) {
        // A value: a list or an object opens, or a scalar is read whole.
        const int c = blanks();
        bool value_done = true;
        if (c == '[' || c == '{') {
            at++;
            const bool list = c == '[';
            if (!(list ? r.start_array(std::size_t(-1)) : r.start_object(std::size_t(-1))))
                return UNSURE;
            const int first = blanks();
            if (first == (list ? ']' : '}')) {
                at++;
                if (!(list ? r.end_array() : r.end_object()))
                    return UNSURE;
            } else {
                if (!list && !key(r))
                    return UNSURE;
                open.push_back((char)c);
                value_done = false;
            }
        } else if (!scalar(r, c)) {
            return UNSURE;
        }
        if (!value_done)
            continue;
        // After a value: commas lead to the next one, closings end what is open.
        for (;;) {
            const int after = blanks();
            if (open.empty())
                return after == -1 ? READ : UNSURE;
            const bool list = open.back() == '[';
            if (after == ',') {
                at++;
                if (!list && !key(r))
                    return UNSURE;
                break;
            }
            if (after != (list ? ']' : '}'))
                return UNSURE;
            at++;
            open.pop_back();
            if (!(list ? r.end_array() : r.end_object()))
                return UNSURE;
        }
    }
}

PatchPlan read_plan(const std::string &posix)
{
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Bad{std::string("can't read it (") + strerror(errno) + ")"};
    try {
        PlanReader plain;
        if (PlainJson(fd).parse(plain) == PlainJson::READ) {
            close(fd);
            return plain.plan();
        }
    } catch (...) {
        close(fd);
        throw;
    }
    FileText text{fd};
    PlanReader reader;
    bool json_text;
    try {
        if (lseek(fd, 0, SEEK_SET) != 0)
            throw Bad{std::string("can't read it (") + strerror(errno) + ")"};
        text.next();
        json_text = json::sax_parse(FileChars{&text}, FileChars{nullptr}, &reader);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    if (!json_text)
        throw Bad{reader.not_json_at() ? "bad JSON at byte " + std::to_string(text.file_place(reader.not_json_at()))
                                       : reader.not_json()};
    return reader.plan();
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
        // Whatever else fails while the file is read (memory) refuses it: a patch never ends the run.
        try {
            plan = read_plan(posix);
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
