// The scenario language: the player, its boxes and the registry of steps. Each area of the runner adds its
// steps in a file of its own (steps_<area>.cpp) with a static StepRegistrar.
#ifndef KVO_RUNNER_SCENARIO_H
#define KVO_RUNNER_SCENARIO_H

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "kvo/graphics.h"
#include "kvo/host.h"
#include "kvo/patcher.h"

// Thrown by a step that cannot run; the player stops with the file, line and reason.
struct BadStep {
    std::string reason;
};

struct Box {
    void *obj;
    std::string cls;
};

struct Player {
    std::ostream &out;
    std::string outdir;   // where pictures, audio and patches are written
    std::string dir;      // folder of the scenario file
    std::map<std::string, Box> boxes;
    std::map<void *, std::string> names;
    std::vector<void *> probes;
    bool autodrain = true;
    t_patcher *patcher = nullptr; // holds the boxes made with "new"; saved and loaded as a patch

    explicit Player(std::ostream &o) : out(o) {}
};

using StepFn = std::function<void(Player &, std::string rest)>;

struct StepHelp {
    std::string syntax; // the verb first
    std::string meaning;
};

struct StepRegistrar {
    StepRegistrar(const char *syntax, const char *meaning, StepFn fn);
};

std::vector<StepHelp> scenario_steps();

// Runs for every scenario before its first step (an area sets up what its steps rely on).
struct PlayerStart {
    explicit PlayerStart(std::function<void(Player &)> fn);
};

// Plays a scenario file, writing the transcript to `out`. Answers the process exit code: 0 when every step
// ran, 1 when a step was bad (its file, line and reason go to stderr).
int scenario_play(const std::string &file, const std::string &outdir, std::ostream &out);

// Helpers for steps.
std::string next_word(std::string &rest);
long number(const std::string &w, const char *what);
Box &box(Player &p, const std::string &name);
std::vector<t_atom> parse_atoms(const std::string &text);
void write_atoms(std::ostream &out, long ac, const t_atom *av);
// "NAME" or "NAME:INLET"
void target(Player &p, const std::string &w, void **obj, long *inlet);
// Where a step writes a file or makes a folder: a plain name (no folder part, not "." or "..") that is no link
// in the out folder, so nothing a scenario names is made outside it. Makes the out folder; `what` names the
// thing in the bad step's reason. A picture's name also ends in ".png".
std::string out_path(Player &p, const std::string &name, const std::string &what);
std::string picture_path(Player &p, const std::string &name);
// A picture a step painted of `what` (a box, a view, a window), before it is written: one larger than 32,767
// pixels a side is destroyed and the step is bad.
void picture_fits(t_jsurface *s, const std::string &what);
// Adds a made object under a name.
void add_box(Player &p, const std::string &name, void *obj, const std::string &cls);

#endif
