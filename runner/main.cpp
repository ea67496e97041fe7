// kvo: the headless runner. Loads plug-ins, builds patches from scenario files, plays them and prints a
// transcript.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvo/host.h"
#include "kvo/sched.h"
#include "scenario.h"

namespace {

// Answers the folder holding the running executable, read from the /proc/self/exe link, with the
// last '/' and what follows it cut off. When the link can't be read it answers ".", so the bundles
// folder is then looked for in the current folder.
std::string exe_dir()
{
    char buf[4096];
    // readlink does not end the text with a NUL, so one byte of the buffer is kept back for the
    // terminator written just below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string p(buf);
    return p.substr(0, p.rfind('/'));
}

void usage(FILE *f)
{
    fprintf(f, "usage: kvo run FILE.kvs [--out DIR]\n"
               "       kvo --help\n\n"
               "Plays a scenario and prints its transcript. Bundles are found in KVO_BUNDLE_PATH\n"
               "(folders separated by ':'), else in the bundles folder beside the runner.\n\n"
               "Time: a virtual clock that only 'wait' moves (steps take no time). Once a tick (1/60 s) the\n"
               "host paints invalid boxes (at most once a tick; a box is painted first when a step looks at\n"
               "it) and runs again a queue element that set itself: a held press repeats 60 times a second.\n"
               "Clocks (the dialog objects' alert sounds, 8 ticks apart) fire as the clock reaches them.\n\n"
               "Scenario steps, one per line ('#' starts a comment):\n");
    // The list comes from the step registry that static StepRegistrar objects fill, so the help
    // shows every step linked into the runner, in registration order.
    for (const StepHelp &h : scenario_steps())
        fprintf(f, "  %-40s %s\n", h.syntax.c_str(), h.meaning.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    // With no arguments the help goes to stderr and the exit code is 2; an explicit --help or -h
    // prints it to stdout and exits 0.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (strcmp(argv[1], "run") || argc < 3) {
        usage(stderr);
        return 2;
    }
    std::string file = argv[2];
    std::string out = ".";
    // Only "--out DIR" may follow the file; a trailing "--out" with no folder after it is reported
    // as an unknown option.
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else {
            fprintf(stderr, "kvo: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    host_init();
    // The bundles folder beside the executable is used only when KVO_BUNDLE_PATH is not set in the
    // environment.
    if (!getenv("KVO_BUNDLE_PATH"))
        host_set_bundle_path((exe_dir() + "/bundles").c_str());
    return scenario_play(file, out, std::cout);
}
