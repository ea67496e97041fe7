// Steps for the print service stand-in: where printed pages go, and print jobs that fail.
#include <filesystem>

#include "kvo/ui.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

// Pages go into the out folder, or into a folder of it.
void printer(Player &p, std::string rest)
{
    std::string what = next_word(rest);
    if (what == "folder") {
        std::string name = next_word(rest);
        std::string folder = name.empty() ? p.outdir : out_path(p, name, "a print folder");
        fs::create_directories(folder);
        if (host_print_folder_set(fs::absolute(folder).lexically_normal().c_str()))
            throw BadStep{"can't use the print folder '" + name + "'"};
    } else if (what == "fail") {
        std::string count = next_word(rest);
        host_print_fail(count.empty() ? 1 : number(count, "count"));
    } else {
        throw BadStep{"printer takes 'folder [NAME]' or 'fail [COUNT]'"};
    }
}

PlayerStart print_start([](Player &p) { printer(p, "folder"); });

StepRegistrar printer_step("printer folder [NAME] | printer fail [COUNT]",
                           "printed pages go to the folder NAME of the out folder (the out folder itself at start); "
                           "the next COUNT print jobs (1 by default) fail",
                           printer);

} // namespace
