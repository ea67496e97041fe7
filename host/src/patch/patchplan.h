// A patch file's parser events as the patch's plan (patchplan.cpp): the boxes to make with their atoms, and the
// connections, checked as a patch must be. The text of the file reaches the handler through patchtext.cpp.
#ifndef KVO_PATCH_PATCHPLAN_H
#define KVO_PATCH_PATCHPLAN_H

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvo/object.h"

namespace kvo_patch {

using json = nlohmann::ordered_json;

// A reason a patch file cannot be read.
struct Bad {
    std::string what;
};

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

// An object where an atom stands: {"float": "inf" | "-inf" | "nan"} or {"bytes": "<hex>"}, one key only.
struct ObjectAtom {
    size_t keys = 0;        // keys read, a repeated one each time
    bool one_key = true;    // every key read is the first
    std::string first;      // the first key
    bool text = false;      // the last value of the first key is a text
    std::string value;      // that text
};

// A value read as atoms: a list of them or one.
struct AtomsRead {
    bool list = false;
    std::vector<t_atom> atoms;
    std::string refused; // why the first value that is no atom is none; "" while there is none
    bool sized = false;  // its room was made for the values counted ahead in the file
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
        if (v <= (json::number_unsigned_t)INT64_MAX)
            return number_integer((json::number_integer_t)v);
        const std::string text = std::to_string(v);
        return scalar(json(v), &text);
    }
    // The library gives an integer past what 64 bits hold (2^64 and more, less than -2^63) as a double of another
    // value: it is refused as too large, as one from 2^63 is. A number written with a point or an exponent stays
    // a double.
    bool number_float(json::number_float_t v, const std::string &text)
    {
        return scalar(json(v), text.find_first_of(".eE") == std::string::npos ? &text : nullptr);
    }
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

    // A list of atoms may be long (a picture a box saves is one atom a byte). Doubling its room as it grows would
    // write its atoms twice and more, into memory fresh from the system each time: past LONG_LIST atoms its room
    // is made once for the values the file holds ahead of the reader's place in the list, counted by the text's
    // reader (plus two, for the value the parser may have read ahead), so its atoms are written once where they
    // stay. What is counted is only room: a list longer than counted grows as before.
    static constexpr size_t LONG_LIST = 1 << 16;
    std::function<size_t()> values_ahead;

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
    AtomsRead atoms;            // the list of atoms being read
    ObjectAtom object;          // the object standing for an atom being read
    size_t connection = 0;      // the connection being read, from 0
    std::array<long, 4> ends{}; // its values
    std::string connection_bad; // how its first value that is not a number from 0 shows, "" when none

    void push(Kind k) { stack.push_back(Frame{k, OTHER, 0}); }
    void add(const t_atom &a)
    {
        std::vector<t_atom> &v = atoms.atoms;
        if (v.size() == v.capacity() && v.size() >= LONG_LIST && !atoms.sized)
            make_room();
        v.push_back(a);
    }
    void make_room();
    void skip() { stack.push_back(Frame{SKIP, OTHER, 1}); }
    // `large`, when given, is the text of an integer too large for a long, which `v` does not hold.
    bool scalar(const json &v, const std::string *large = nullptr);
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

} // namespace kvo_patch

#endif
