// The scenario language: parsing and playing scenario files.
#ifndef KVO_RUNNER_SCENARIO_H
#define KVO_RUNNER_SCENARIO_H

#include <ostream>
#include <string>
#include <vector>

struct StepHelp {
    const char *syntax;
    const char *meaning;
};

const std::vector<StepHelp> &scenario_steps();

// Plays a scenario file, writing the transcript to `out`. Answers the process exit code: 0 when every step
// ran, 1 when a step was bad (its file, line and reason go to stderr).
int scenario_play(const std::string &file, const std::string &outdir, std::ostream &out);

#endif
