// Steps for files, dialogs and patches: scripted dialog answers, the search path, the host's folders, and
// saving and loading the scenario's boxes as a patch file.
#include <filesystem>
#include <unordered_set>

#include "kvo/files.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

std::string absolute(const std::string &path) { return fs::absolute(path).lexically_normal().string(); }

// An absolute path (POSIX or host path name) stands for itself; a relative one is looked for in the
// scenario's folder first, then taken in the out folder.
std::string resolve_path(Player &p, const std::string &w)
{
    if (w.empty())
        throw BadStep{"a path is missing"};
    char posix[MAX_PATH_CHARS];
    if (path_nameconform(w.c_str(), posix, PATH_STYLE_SLASH, PATH_TYPE_BOOT))
        throw BadStep{"'" + w + "' is not a path"};
    if (posix[0] == '/')
        return posix;
    std::string in_dir = absolute(p.dir + "/" + w);
    return fs::exists(in_dir) ? in_dir : absolute(p.outdir + "/" + w);
}

void dialog(Player &p, std::string rest)
{
    std::string how = next_word(rest);
    if (how == "cancel") {
        host_dialog_cancel();
        return;
    }
    if (how != "choose")
        throw BadStep{"dialog takes 'cancel' or 'choose PATH'"};
    std::string w = next_word(rest);
    std::string path = resolve_path(p, w);
    // "folder/" keeps the name a save-as dialog proposes.
    if (w.back() == '/')
        host_dialog_answer(path.c_str(), "");
    else
        host_dialog_answer(fs::path(path).parent_path().c_str(), fs::path(path).filename().c_str());
}

void searchpath(Player &p, std::string rest)
{
    host_searchpath_clear();
    for (std::string w = next_word(rest); !w.empty(); w = next_word(rest))
        if (host_searchpath_add(resolve_path(p, w).c_str()))
            throw BadStep{"no folder '" + w + "'"};
}

void folder(Player &p, std::string rest)
{
    std::string which = next_word(rest);
    int f = which == "default"   ? HOST_FOLDER_DEFAULT
            : which == "app"     ? HOST_FOLDER_APP
            : which == "desktop" ? HOST_FOLDER_DESKTOP
            : which == "temp"    ? HOST_FOLDER_TEMPBASE
                                 : -1;
    if (f < 0)
        throw BadStep{"folder takes default, app, desktop or temp"};
    std::string w = next_word(rest);
    if (host_folder_set(f, resolve_path(p, w).c_str()))
        throw BadStep{"no folder '" + w + "'"};
}

void save(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w.empty())
        throw BadStep{"save needs a file name"};
    if (patcher_save(p.patcher, absolute(out_path(p, w, "a patch file")).c_str()) == 0)
        p.out << "saved " << w << "\n";
}

// The loaded patch takes the place of the scenario's boxes; they stay when it can't be loaded.
void load(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    t_patcher *loaded = patcher_load(resolve_path(p, w).c_str());
    if (!loaded)
        return;
    std::unordered_set<void *> replaced;
    for (long i = 0; i < patcher_boxcount(p.patcher); i++)
        replaced.insert(patcher_getbox(p.patcher, i));
    for (auto it = p.boxes.begin(); it != p.boxes.end();)
        it = replaced.count(it->second.obj) ? p.boxes.erase(it) : std::next(it);
    patcher_free(p.patcher);
    p.patcher = loaded;
    p.out << "loaded " << w << ":";
    for (long i = 0; i < patcher_boxcount(loaded); i++) {
        void *obj = patcher_getbox(loaded, i);
        std::string name = patcher_boxname(loaded, obj)->s_name;
        if (name.empty() || p.boxes.count(name))
            name = "obj-" + std::to_string(i + 1);
        add_box(p, name, obj, object_classname(obj)->s_name);
        p.out << " " << name;
    }
    p.out << "\n";
}

// New files go to the out folder, and the scenario's folder is searched, unless a scenario says otherwise.
PlayerStart files_start([](Player &p) {
    fs::create_directories(p.outdir);
    host_folder_set(HOST_FOLDER_DEFAULT, absolute(p.outdir).c_str());
    host_searchpath_clear();
    host_searchpath_add(absolute(p.dir).c_str());
});

StepRegistrar dialog_step("dialog cancel|choose PATH",
                          "answers the next file dialog: cancel, or choose a file (PATH ending in / : a folder, "
                          "keeping the proposed name)",
                          dialog);
StepRegistrar searchpath_step("searchpath [FOLDER...]",
                              "sets the search path (each folder searched with its "
                              "subfolders)",
                              searchpath);
StepRegistrar folder_step("folder default|app|desktop|temp FOLDER",
                          "sets a host folder (temp: where the private temporary folder is made)", folder);
StepRegistrar save_step("save FILE", "saves the boxes made with new (or loaded) as a patch file in the out folder",
                        save);
StepRegistrar load_step("load FILE", "loads a patch file; its boxes replace the current ones", load);

} // namespace
