// The scenario player and the core steps. Each step is a line: a verb and its words; message arguments are
// parsed as atoms the way a patch would type them.
#include "scenario.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvo/sched.h"

// Straight into the transcript: an answer of many megabytes (a whole file as hexBinary) is not copied on the way.
void write_atoms(std::ostream &out, long ac, const t_atom *av)
{
    // atoms_puttext hands the text over in pieces to the lambda, which writes each one to the
    // stream passed through the context pointer.
    atoms_puttext(
        ac, av, [](const char *text, size_t length, void *o) { ((std::ostream *)o)->write(text, (std::streamsize)length); },
        &out);
}

// atom_setparse allocates the atom array; the atoms are copied into the vector and the array is
// freed here, so the caller holds only the vector.
std::vector<t_atom> parse_atoms(const std::string &text)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    std::vector<t_atom> v(av, av + ac);
    sysmem_freeptr(av);
    return v;
}

// Splits off the first word of a line.
std::string next_word(std::string &rest)
{
    // Leading blanks and tabs are skipped; a rest holding only blanks is emptied and "" is
    // answered. Example: rest "  send a 1" answers "send" and leaves " a 1", whose leading space
    // the next call skips.
    size_t b = rest.find_first_not_of(" \t");
    if (b == std::string::npos) {
        rest.clear();
        return "";
    }
    size_t e = rest.find_first_of(" \t", b);
    std::string w = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
    rest = e == std::string::npos ? "" : rest.substr(e);
    return w;
}

// The whole word must be a base-10 integer: "12" gives 12, while "12x" or an empty word makes the
// step bad, with `what` naming the expected value in the reason.
long number(const std::string &w, const char *what)
{
    char *end = nullptr;
    long v = strtol(w.c_str(), &end, 10);
    if (w.empty() || *end)
        throw BadStep{std::string("expected a number for ") + what + ", got '" + w + "'"};
    return v;
}

// A name whose object is no longer valid counts as missing, so a box freed elsewhere can't be used
// through a stale entry.
Box &box(Player &p, const std::string &name)
{
    auto it = p.boxes.find(name);
    if (it == p.boxes.end() || !object_isvalid(it->second.obj))
        throw BadStep{"no box named '" + name + "'"};
    return it->second;
}

// An entry under the same name is replaced.
void add_box(Player &p, const std::string &name, void *obj, const std::string &cls) { p.boxes[name] = Box{obj, cls}; }

// A name with a '/', or "." or "..", is refused; the out folder is made on every call. A missing
// file passes the link test, since symlink_status with an error code reports no link then.
// Example: "a.wav" with outdir "out" answers "out/a.wav".
std::string out_path(Player &p, const std::string &name, const std::string &what)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw BadStep{what + " is a plain name in the out folder, got '" + name + "'"};
    std::filesystem::create_directories(p.outdir);
    std::string path = p.outdir + "/" + name;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        throw BadStep{"'" + name + "' in the out folder is a link, which may lead out of it"};
    return path;
}

std::string picture_path(Player &p, const std::string &name)
{
    // At least one character must come before ".png", so ".png" alone (four characters) is
    // refused.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0)
        throw BadStep{"a picture is a file name ending in .png, got '" + name + "'"};
    return out_path(p, name, "a picture");
}

// On refusal the surface is destroyed before the throw, so a caller must neither use nor destroy
// `s` once this has thrown. Example: a surface of 40000x100 is refused, one of 32767x32767 passes.
void picture_fits(t_jsurface *s, const std::string &what)
{
    // A picture past 32,767 pixels a side can't be read back (by `pixel`, or by most programs), and writing one
    // of a box as large as the host allows (2,097,152 pixels) takes minutes. At such sizes the paint is only
    // recorded, so the step is refused at once, before anything is written.
    const long most = 32767;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (w <= most && h <= most)
        return;
    jgraphics_surface_destroy(s);
    throw BadStep{"a picture of " + what + " would be " + std::to_string(w) + "x" + std::to_string(h) +
                  " pixels, more than a picture can be (" + std::to_string(most) + " pixels each way)"};
}

// "NAME" or "NAME:INLET"
void target(Player &p, const std::string &w, void **obj, long *inlet)
{
    // Only a digit right after the last ':' makes an inlet: "osc:1" is box "osc", inlet 1; "a:b"
    // and "osc:" are whole names; "osc:1x" is a bad number. The inlet is then checked against the
    // box's inlet count.
    size_t c = w.rfind(':');
    *inlet = 0;
    std::string name = w;
    if (c != std::string::npos && c + 1 < w.size() && isdigit((unsigned char)w[c + 1])) {
        name = w.substr(0, c);
        *inlet = number(w.substr(c + 1), "inlet");
    }
    *obj = box(p, name).obj;
    if (*inlet < 0 || *inlet >= object_inlet_count(*obj))
        throw BadStep{"'" + name + "' has no inlet " + std::to_string(*inlet)};
}

namespace {

// A registered step: its help line, whose first word is the verb the player matches, and the
// function that runs it.
struct Step {
    StepHelp help;
    StepFn fn;
};

// A function-local static, so StepRegistrar objects in other files can add to it during static
// initialisation whatever order the files are initialised in.
std::vector<Step> &registry()
{
    static std::vector<Step> r;
    return r;
}

// The functions PlayerStart objects register; scenario_play runs them in this order before each
// scenario's first step.
std::vector<std::function<void(Player &)>> &start_hooks()
{
    static std::vector<std::function<void(Player &)>> h;
    return h;
}

// The host's transcript listener: each line the host reports is written to the player's stream
// with a newline.
void on_transcript(const char *line, void *arg) { ((Player *)arg)->out << line << "\n"; }

// Host texts that name a file the scenario named relative to its folder (a sound file's, say) name it as the
// scenario did, so that a transcript reads the same wherever the scenario lies.
std::string as_named(std::string text, const std::string &dir)
{
    // "dir/" is removed only where it begins the text or follows a space; elsewhere the search
    // moves on one character. After an erase the same place is searched again. Example: dir
    // "tests", text "can't read tests/a.wav" gives "can't read a.wav".
    const std::string folder = dir + "/";
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        if (at == 0 || text[at - 1] == ' ')
            text.erase(at, folder.size());
        else
            at++;
    return text;
}

// Writes the entry's kind name, then " classname" when the class name isn't empty, then ": " and
// the text with the scenario's folder taken out.
void on_console(const t_console_entry *e, void *arg)
{
    Player *p = (Player *)arg;
    p->out << host_console_kindname(e->kind) << (*e->classname ? " " : "") << e->classname << ": "
           << as_named(e->text, p->dir) << "\n";
}

struct TraceTag {
    Player *p;
};

// A probe missing from the names map is labelled "?". Example: a float 0.5 leaving outlet 0 of box
// "osc" prints "osc.0: float 0.5"; a message with no atoms prints only the selector.
void on_probe(void *probe, const t_probe_msg *m, void *arg)
{
    Player *p = (Player *)arg;
    auto it = p->names.find(probe);
    std::string label = it == p->names.end() ? "?" : it->second;
    // The probe's inlet number is the traced outlet's index.
    p->out << label << "." << m->inlet << ": " << m->selector->s_name;
    if (m->ac) {
        p->out << " ";
        write_atoms(p->out, m->ac, m->av);
    }
    p->out << "\n";
    // The transcript has it now: the probe keeps nothing, so a long trace costs the same per message.
    host_probe_clear(probe);
}

// A parsed message ready to send; send_job takes it as a void pointer so it can also run as a
// scheduler callback.
struct SendJob {
    void *obj;
    long inlet;
    t_symbol *sel;
    std::vector<t_atom> args;
};

void send_job(void *arg)
{
    SendJob *j = (SendJob *)arg;
    // A message with no arguments is sent with a null atom pointer rather than the empty vector's
    // data.
    object_inlet_send(j->obj, j->inlet, j->sel, (long)j->args.size(), j->args.empty() ? nullptr : j->args.data());
}

// Examples: "osc:1 0.5" sends float with [0.5] to inlet 1; "osc 1 2" sends list with [1 2]; "osc
// set 3" sends set with [3]. A made-up selector keeps the numbers as its arguments.
SendJob make_send(Player &p, std::string rest)
{
    SendJob j;
    std::string t = next_word(rest);
    target(p, t, &j.obj, &j.inlet);
    // The selector is the first atom, so a quoted one may hold spaces (attributes named with several words).
    j.args = parse_atoms(rest);
    if (j.args.empty())
        throw BadStep{"a message needs a selector"};
    // A number as the first word sends "int", "float" or "list", as a message box does.
    if (j.args[0].a_type != A_SYM) {
        // Several atoms make "list"; a single integer makes "int", any other single atom "float".
        j.sel = gensym(j.args.size() > 1 ? "list" : j.args[0].a_type == A_LONG ? "int" : "float");
    } else {
        j.sel = atom_getsym(&j.args[0]);
        j.args.erase(j.args.begin());
    }
    return j;
}

// Creates an object in the given name space under a scenario name. A name is refused only while
// its old object is still valid. "box" objects are made in the patcher, others with
// object_new_typed. A null object is reported in the transcript but does not make the step bad.
void create(Player &p, std::string rest, const char *name_space)
{
    std::string name = next_word(rest);
    std::string cls = next_word(rest);
    if (name.empty() || cls.empty())
        throw BadStep{"expected a name and a class"};
    if (p.boxes.count(name) && object_isvalid(p.boxes[name].obj))
        throw BadStep{"a box named '" + name + "' exists"};
    t_symbol *ns = gensym(name_space);
    t_symbol *c = gensym(cls.c_str());
    // An unknown class is loaded with host_load_class and looked up again; a nonzero answer from
    // the load, or a second miss, makes the step bad.
    if (!class_findbyname(ns, c) && (host_load_class(c) || !class_findbyname(ns, c)))
        throw BadStep{"no class '" + cls + "' in \"" + name_space + "\""};
    std::vector<t_atom> args = parse_atoms(rest);
    void *obj = ns == gensym("box")
                    ? patcher_newobject(p.patcher, c, (long)args.size(), args.empty() ? nullptr : args.data(), nullptr)
                    : object_new_typed(ns, c, (long)args.size(), args.empty() ? nullptr : args.data());
    if (!obj) {
        p.out << name << ": no object made\n";
        return;
    }
    patcher_setboxname(p.patcher, obj, gensym(name.c_str()));
    add_box(p, name, obj, cls);
}

// Without outlet numbers every outlet of the box is traced. Each trace gets its own probe, kept in
// `probes` to be freed at the end and in `names` for its label.
void trace(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    void *obj = box(p, name).obj;
    std::vector<long> outlets;
    for (std::string w = next_word(rest); !w.empty(); w = next_word(rest))
        outlets.push_back(number(w, "outlet"));
    if (outlets.empty())
        for (long i = 0; i < object_outlet_count(obj); i++)
            outlets.push_back(i);
    void *probe = host_probe_new();
    p.probes.push_back(probe);
    p.names[probe] = name;
    host_probe_listen(probe, on_probe, &p);
    // Outlet o is connected to probe inlet o, which is why on_probe can print the probe inlet as
    // the outlet index.
    for (long o : outlets)
        if (host_connect(obj, o, probe, o))
            throw BadStep{"'" + name + "' has no outlet " + std::to_string(o)};
}

// Prints the host's status number and, when an answer array came back, its atoms in brackets. The
// caller frees the answer array, and any atom holding a sysmem block is reported with its size and
// freed too.
void call(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    void *obj = box(p, name).obj;
    std::string m = next_word(rest);
    if (m.empty())
        throw BadStep{"a call needs a method"};
    std::vector<t_atom> args = parse_atoms(rest);
    long rac = 0;
    t_atom *rav = nullptr;
    t_max_err err = host_script_call(obj, gensym(m.c_str()), (long)args.size(), args.empty() ? nullptr : args.data(),
                                     &rac, &rav);
    p.out << name << "." << m << " -> " << err;
    if (rav) {
        p.out << " [";
        write_atoms(p.out, rac, rav);
        p.out << "]";
        for (long i = 0; i < rac; i++)
            if (rav[i].a_type == A_OBJ && sysmem_isblock(rav[i].a_w.w_obj)) {
                p.out << " (block of " << sysmem_ptrsize(rav[i].a_w.w_obj) << " bytes)";
                sysmem_freeptr(rav[i].a_w.w_obj);
            }
        sysmem_freeptr(rav);
    }
    p.out << "\n";
}

// host_assist is asked with 1 for an inlet and 2 for an outlet; the text is written into a
// 512-byte buffer.
void assist(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    void *obj = box(p, name).obj;
    std::string io = next_word(rest);
    if (io != "in" && io != "out")
        throw BadStep{"assist takes 'in' or 'out'"};
    long index = number(next_word(rest), "index");
    char buf[512];
    host_assist(obj, io == "in" ? 1 : 2, index, buf);
    p.out << name << " " << io << " " << index << ": " << buf << "\n";
}

void drain(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    // With no word the run is given 0 passes, the same value autodrain passes after each step.
    host_run_pending(w.empty() ? 0 : number(w, "passes"));
}

void wait(Player &, std::string rest)
{
    std::string w = next_word(rest);
    char *end = nullptr;
    double ms = strtod(w.c_str(), &end);
    // "!(ms >= 0)" rejects NaN as well as negative values; the upper bound also rejects "inf".
    // Example: "16.7" moves the clock by 16.7 ms.
    if (w.empty() || *end || !(ms >= 0) || ms > 1e12)
        throw BadStep{"expected milliseconds (0 to 1e12) for wait, got '" + w + "'"};
    host_clock_advance(ms);
}

} // namespace

StepRegistrar::StepRegistrar(const char *syntax, const char *meaning, StepFn fn)
{
    // Steps are appended in registration order, which is the help order; when two share a verb the
    // player takes the last one.
    registry().push_back(Step{{syntax, meaning}, std::move(fn)});
}

PlayerStart::PlayerStart(std::function<void(Player &)> fn) { start_hooks().push_back(std::move(fn)); }

std::vector<StepHelp> scenario_steps()
{
    std::vector<StepHelp> h;
    for (const Step &s : registry())
        h.push_back(s.help);
    return h;
}

namespace {

// echo writes the rest of the line without its leading blanks; the player does not echo this
// step's own line with "> ".
StepRegistrar echo_step("echo TEXT", "prints TEXT to the transcript", [](Player &p, std::string r) {
    size_t b = r.find_first_not_of(" \t");
    p.out << (b == std::string::npos ? "" : r.substr(b)) << "\n";
});
StepRegistrar new_step("new NAME CLASS [ARGS...]", "creates a box of CLASS (\"box\" name space)",
                       [](Player &p, std::string r) { create(p, r, "box"); });
StepRegistrar script_step("script NAME CLASS [ARGS...]", "creates a script-facing object (\"nobox\")",
                          [](Player &p, std::string r) { create(p, r, "nobox"); });
StepRegistrar connect_step("connect FROM OUTLET TO INLET", "connects an outlet to an inlet (both from 0)",
                           [](Player &p, std::string r) {
                               // Each word is read in order; a missing or bad word makes the step
                               // bad before any connection is made.
                               void *a = box(p, next_word(r)).obj;
                               long o = number(next_word(r), "outlet");
                               void *b = box(p, next_word(r)).obj;
                               long i = number(next_word(r), "inlet");
                               if (host_connect(a, o, b, i))
                                   throw BadStep{"no such outlet or inlet"};
                           });
StepRegistrar trace_step("trace NAME [OUTLET...]", "prints what leaves the outlets (all when none given)", trace);
StepRegistrar send_step("send NAME[:INLET] SELECTOR [ARGS...]",
                        "sends a message (a number first sends int, float or list)", [](Player &p, std::string r) {
                            SendJob j = make_send(p, r);
                            send_job(&j);
                        });
StepRegistrar sched_step("sched NAME[:INLET] SELECTOR [ARGS...]", "the same, sent from the scheduler thread",
                         [](Player &p, std::string r) {
                             SendJob j = make_send(p, r);
                             // host_sched_run gets a pointer to the local job, which is only valid
                             // while this lambda runs.
                             host_sched_run(send_job, &j);
                         });
StepRegistrar call_step("call NAME METHOD [ARGS...]", "calls a script-facing method; prints status and answer",
                        call);
StepRegistrar assist_step("assist NAME in|out INDEX", "prints an inlet's or outlet's help text", assist);
StepRegistrar free_step("free NAME", "frees a box", [](Player &p, std::string r) {
    std::string n = next_word(r);
    // box() makes the step bad for an unknown name; the object is freed and only then is its name
    // dropped from the map.
    object_free(box(p, n).obj);
    p.boxes.erase(n);
});
StepRegistrar drain_step("drain [PASSES]", "runs the main-thread work due now, then the paints of this frame", drain);
StepRegistrar wait_step("wait MS",
                        "lets MS milliseconds of the virtual clock pass, running what falls due (queue, clocks, "
                        "repeats, paints at 60 frames a second)",
                        wait);
StepRegistrar autodrain_step("autodrain on|off", "drain after every step (on at start)", [](Player &p, std::string r) {
    std::string w = next_word(r);
    if (w != "on" && w != "off")
        throw BadStep{"autodrain takes on or off"};
    p.autodrain = w == "on";
});

} // namespace

// Plays one scenario: opens the file, sets up the player and its listeners, runs each line's step
// in order and stops at the first bad one, then frees what the steps made.
int scenario_play(const std::string &file, const std::string &outdir, std::ostream &out)
{
    std::ifstream in(file);
    if (!in) {
        fprintf(stderr, "%s: can't open\n", file.c_str());
        return 1;
    }
    Player p(out);
    p.outdir = outdir;
    // The scenario's folder, used for relative sound files and for as_named: "a.kvs" gives ".",
    // "tests/a.kvs" gives "tests".
    p.dir = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    host_console_listen(on_console, &p);
    host_transcript_listen(on_transcript, &p);
    p.patcher = patcher_new();
    // Start hooks run after the patcher exists and before the first line, so they may rely on it.
    for (auto &hook : start_hooks())
        hook(p);
    std::string line;
    int lineno = 0;
    int rc = 0;
    while (std::getline(in, line)) {
        lineno++;
        // A trailing '\r' is dropped so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string rest = line;
        std::string verb = next_word(rest);
        // Blank lines and lines whose first word starts with '#' are skipped, so "#note" and "#
        // note" are both comments.
        if (verb.empty() || verb[0] == '#')
            continue;
        const Step *st = nullptr;
        for (const Step &s : registry())
            if (verb == s.help.syntax.substr(0, s.help.syntax.find(' ')))
                st = &s;
        if (!st) {
            fprintf(stderr, "%s:%d: unknown step '%s'\n", file.c_str(), lineno, verb.c_str());
            rc = 1;
            break;
        }
        // Each executed step except echo is written to the transcript with "> " and without its
        // indent; an unknown step is reported only on stderr.
        if (verb != "echo")
            out << "> " << line.substr(line.find_first_not_of(" \t")) << "\n";
        bool failed = true;
        std::string bad;
        try {
            st->fn(p, rest);
            if (p.autodrain)
                host_run_pending(0);
            failed = false;
        } catch (const BadStep &b) {
            bad = b.reason;
        } catch (const std::filesystem::filesystem_error &e) {
            // A path the system refuses (a name too long, a folder that can't be made) makes the step bad.
            bad = "can't use the path '" + e.path1().string() + "': " + e.code().message();
        }
        if (failed) {
            // The transcript is flushed before the error goes to stderr, so when both reach one
            // terminal the error follows the last transcript line.
            out.flush();
            fprintf(stderr, "%s:%d: %s\n", file.c_str(), lineno, bad.c_str());
            rc = 1;
            break;
        }
    }
    out.flush();
    // The listeners are detached before the teardown; boxes still valid are freed before the
    // patcher, the probes after it, and a last host_run_pending runs the work left due.
    host_console_listen(nullptr, nullptr);
    host_transcript_listen(nullptr, nullptr);
    for (auto &b : p.boxes)
        if (object_isvalid(b.second.obj))
            object_free(b.second.obj);
    patcher_free(p.patcher);
    for (void *pr : p.probes)
        object_free(pr);
    host_run_pending(0);
    return rc;
}
