// The scenario language: the input is a scenario file, played by the runner's player on the host alone (no
// bundles) into a scratch out folder. A bad step stops the play with its reason; nothing may crash.
#include "fuzz_support.h"

#include <sstream>

#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without bundles: the objects' own file messages could otherwise write wherever a fuzzed path says.
    static bool started = [] {
        fuzz_folder();
        host_set_bundle_path("");
        return true;
    }();
    (void)started;
    // The runner takes the out folder's file names as they are: a ".." could write anywhere (CI runs as root).
    if (memmem(data, size, "..", 2))
        return 0;
    std::string file = fuzz_file("input.kvs", data, size);
    std::ostringstream transcript;
    scenario_play(file, fuzz_folder() + "/out", transcript);
    fuzz_settle();
    return 0;
}
