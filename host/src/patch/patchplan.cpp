// The handler of a patch file's parser events, which builds the patch's plan as they come (see patchplan.h).
#include "patch/patchplan.h"

#include <cmath>
#include <cstdint>

namespace kvo_patch {

namespace {

// The library's message without its "[json.exception.KIND.ID] " prefix.
std::string json_reason(const json::exception &e)
{
    std::string w = e.what();
    size_t close = w.find("] ");
    // For a message of the form "[kind.id] reason", only "reason" is kept. A message that does not
    // start with '[' or has no "] " is kept whole.
    return !w.empty() && w[0] == '[' && close != std::string::npos ? w.substr(close + 2) : w;
}

// Used both as a message and as a marker: box_plan compares a refusal to this text to tell a NUL
// refusal apart.
const char *const NUL_IN_SYMBOL = "a symbol holds a NUL character";

t_symbol *json_symbol(const std::string &s, const std::string &where)
{
    // gensym takes a C text, so a NUL would cut the name short; such a text is refused instead.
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
    // Gives the value of one hexadecimal digit in either case, or -1 for any other character.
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
    // An integer from 0 to INT32_MAX. A float such as 1.0, or a negative number, is not a count.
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
    if (v.is_number_integer()) {
        // The JSON token decides the atom type: 2 gives a long, 2.0 a float.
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

std::string object_atom(const ObjectAtom &o, t_atom *a)
{
    // {"float": ...} and {"bytes": ...} become atoms only with exactly one key whose value is a
    // text; an object of any other shape is refused.
    if (o.keys && o.one_key && o.text && o.first == "float") {
        if (o.value != "inf" && o.value != "-inf" && o.value != "nan")
            return "\"" + o.value + "\" is not a float";
        atom_setfloat(a, o.value == "nan" ? NAN : o.value == "inf" ? INFINITY : -INFINITY);
        return "";
    }
    if (o.keys && o.one_key && o.text && o.first == "bytes") {
        const std::string &h = o.value;
        std::string bytes;
        // Hex is read two digits at a time. An odd length leaves lo at -1 and is refused, so six
        // digits give three bytes and five digits are refused.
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
// The box a read box plans, with its checks in their order; `index_of` gains its id at `position`.
BoxPlan box_plan(BoxRead &r, const std::string &where, long position, std::map<long, long> &index_of)
{
    BoxPlan s;
    // The checks run in a fixed order (id, class, name, args, saved, replay), so a box with
    // several faults reports the first one.
    if (!r.id)
        throw Bad{where + ": missing key \"id\""};
    if (!is_count(*r.id))
        throw not_a_count(where + ": \"id\"");
    s.id = (long)r.id->get<int64_t>();
    // emplace fails on a repeated id. position is the box's index among the planned boxes, which
    // plan() later puts in place of connection ids.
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
            // Keys keep the order in which they were first met in the file.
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

} // namespace

bool PlanReader::key(std::string &k)
{
    // Called for each object key. It sets the current frame's slot so the value that follows knows
    // where it belongs.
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
        // A repeated key in "saved" keeps its first place, but its value is reset, so the last
        // value wins: {"a":1,"b":2,"a":3} gives a=3 then b=2.
        auto [at, added] = box.saved_at.emplace(k, box.saved.size());
        if (added)
            box.saved.emplace_back(k, AtomsRead{});
        else
            box.saved[at->second].second = AtomsRead{};
        f.slot = at->second;
        break;
    }
    case OBJECT_ATOM:
        // The first key of an object atom is remembered and any other key clears one_key. A slot
        // of 1 marks values of the first key only.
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

bool PlanReader::parse_error(std::size_t, const std::string &token, const json::exception &e)
{
    if (const auto *p = dynamic_cast<const json::parse_error *>(&e)) {
        // A syntax error records its byte offset and stops the parse.
        bad_json_at = p->byte;
        return false;
    }
    /* An integer of more digits than a double's range (309 and more) overflows in the library before it reaches
       the plan. Where a number counts it is refused as too large, as any integer past 64 bits is: the value
       takes its place, the lists and objects open around it end there (nothing after it can be read), and the
       plan says what it says of such a number. */
    const Kind at = stack.empty() ? SKIP : stack.back().kind;
    if (e.id == 406 && token.find_first_of(".eE") == std::string::npos &&
        (at == ATOMS || at == SAVED || at == CONNECTION)) {
        // scalar is given the token's text, so the open atom list or connection is refused with
        // "the number ... is too large".
        scalar(json(), &token);
        // A connection is judged by its values once it has four: those after the number can't be read, and
        // stand as there.
        if (at == CONNECTION && stack.back().count < 4)
            stack.back().count = 4;
        // Closing every frame finishes the open box, lists and connection. plan() then throws the
        // patch's own refusal if it finds one; if it finds none, the bad JSON text is kept.
        while (!stack.empty())
            close();
        plan();
    }
    bad_json = "bad JSON: " + json_reason(e);
    return false;
}

PlanReader::Kind PlanReader::patch_value(size_t slot, const json &v)
{
    // A repeated "boxes" or "connections" key starts over and clears what the earlier one
    // gathered. A value that is not a list is skipped with its flag left false, so plan() refuses
    // it.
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
        // Setting args to an empty AtomsRead marks the key as present with list false, so a value
        // that is not a list is refused by box_plan.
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
        // A value that is not an object is skipped, and box_plan refuses it through saved_object.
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
    // The atom goes to the open args or replay list, or to the current saved key, which the
    // frame's slot names.
    AtomsRead &to = f.kind == ATOMS ? atoms : box.saved[f.slot].second;
    // Once a list is refused, further atoms are ignored; the list keeps its first reason and none
    // of its atoms.
    if (!to.refused.empty())
        return;
    if (why.empty() && f.kind == ATOMS) {
        add(a);
    } else if (why.empty()) {
        to.atoms.push_back(a);
    } else {
        to.refused = why;
        to.atoms = {};
    }
}

void PlanReader::make_room()
{
    atoms.sized = true;
    if (values_ahead)
        atoms.atoms.reserve(atoms.atoms.size() + values_ahead() + 2);
}

void PlanReader::refuse_box(const std::string &why)
{
    // Only the first refusal is kept. After it, open() skips each later box object instead of
    // reading it.
    if (boxes_refused.empty()) {
        boxes_refused = why;
        boxes.clear(); // the patch is refused: nothing read of it is needed any more
    }
}

void PlanReader::end_box()
{
    // A faulty box becomes the patch's refusal; box is reset in either case for the next one.
    try {
        boxes.push_back(box_plan(box, where, (long)boxes.size(), index_of));
    } catch (const Bad &b) {
        refuse_box(b.what);
    }
    box = BoxRead{};
}

void PlanReader::end_connection(size_t count)
{
    // connection counts every entry, kept or not, so the number in a message is the entry's place
    // in the list from 1. SIZE_MAX comes from entries that are not lists, so their count is never
    // 4.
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

bool PlanReader::scalar(const json &v, const std::string *large)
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
        // A scalar in the boxes list is a box that is not an object; ++f.count keeps the numbering
        // of later boxes right.
        refuse_box("box " + std::to_string(++f.count) + " is not an object");
        break;
    case BOX:
        box_value(f.slot, v);
        break;
    case SAVED:
    case ATOMS: {
        std::string why = large ? "the number " + *large + " is too large" : scalar_atom(v, &a);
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
        // Only the first four values are stored and only the first bad one is remembered. count
        // keeps growing, so [1,0,2,0,5] reaches 5 and end_connection refuses it.
        if (f.count < 4 && is_count(v))
            ends[f.count] = (long)v.get<int64_t>();
        else if (connection_bad.empty())
            connection_bad = large ? *large : shown(v);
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
        // The root must be an object. A root list is skipped whole and plan() then refuses it.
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
        // A container nested in a skipped value only deepens the SKIP frame's count, which close()
        // winds down.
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
        // Inside an atom list, a nested list is refused, while an object may still be a float or
        // bytes atom.
        if (list)
            deliver(t_atom{}, "a list is not an atom");
        else
            next = OBJECT_ATOM;
        break;
    case SAVED:
        // In "saved", a list value becomes the key's atoms and an object value becomes one atom.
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
        // A container inside a connection counts as one bad value, through scalar.
        scalar(empty);
        break;
    }
    // For a list under BOX, box_value has already reset atoms; lists under "saved" or "replay" are
    // reset here.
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
    // A SKIP frame is popped only when its last nested container closes.
    if (top.kind == SKIP && --top.count > 0)
        return true;
    // The frame is copied because pop_back would leave a reference to it dangling.
    const Frame f = top;
    stack.pop_back();
    switch (f.kind) {
    case BOX:
        end_box();
        break;
    case ATOMS:
        // The parent frame tells where the finished list belongs: args, a saved key, or a replay
        // message.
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
        // Connection ids are replaced by box positions through index_of. With ids 10 and 20 on the
        // first two boxes, [20,0,10,1] becomes [1,0,0,1].
        for (size_t i = 0; i < connections.size(); i++)
            for (size_t k : {0, 2}) {
                auto it = index_of.find(connections[i][k]);
                if (it == index_of.end())
                    throw Bad{"connection " + std::to_string(i + 1) + ": there is no box with the id " +
                              std::to_string(connections[i][k])};
                connections[i][k] = it->second;
            }
        // An unknown id in an accepted connection is reported before a refusal gathered while the
        // connections were read.
        if (!connections_refused.empty())
            throw Bad{connections_refused};
    }
    return PatchPlan{std::move(boxes), std::move(connections)};
}

} // namespace kvo_patch
