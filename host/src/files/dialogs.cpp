// Open and save-as dialogs: each takes the next scripted answer (a folder and a name, or a cancel) and is
// cancelled when none is queued. Every dialog goes to the transcript with its prompt, its proposed name and
// what was chosen.
#include <cstring>
#include <deque>
#include <mutex>

#include "files_internal.h"
#include "kvo/host.h"

namespace {

struct Answer {
    bool cancel;
    std::string folder;
    std::string name;
};

struct Dialogs {
    std::mutex lock;
    std::deque<Answer> answers;
    std::string save_prompt, open_prompt;
};

Dialogs &dlg()
{
    static Dialogs *d = new Dialogs;
    return *d;
}

// Takes the prompt (it holds for one dialog) and the next answer; false when there is none.
bool take(std::string &prompt, std::string *taken, Answer *a)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    *taken = prompt;
    prompt.clear();
    if (dlg().answers.empty())
        return false;
    *a = dlg().answers.front();
    dlg().answers.pop_front();
    return !a->cancel;
}

// Ends a dialog: with a reason ("" for a plain cancel) it is cancelled, else the chosen folder and name are
// handed out. Either way the transcript gets a line. Answers 0 when something was chosen.
short conclude(const std::string &what, const char *why, const std::string &folder, const std::string &chosen,
               char *name, short *path)
{
    short id = 0;
    if (!why && chosen.size() >= MAX_FILENAME_CHARS)
        why = "name too long";
    if (!why && !(id = kvo_files::id_of(folder)))
        why = "too many folders";
    std::string line = what + " -> ";
    if (why) {
        line += "cancel";
        if (*why)
            line += std::string(" (") + why + ")";
    } else {
        memcpy(name, chosen.c_str(), chosen.size() + 1);
        *path = id;
        line += "\"" + chosen + "\"";
    }
    host_transcript_write(line.c_str());
    return why ? 1 : 0;
}

// The folder of an answer: "" is the default folder.
bool answer_folder(const Answer &a, std::string *posix)
{
    if (a.folder.empty())
        return kvo_files::folder_of(0, posix) && kvo_files::is_dir(*posix);
    return kvo_files::to_posix(a.folder, posix) == kvo_files::NAME_ABSOLUTE && kvo_files::is_dir(*posix);
}

bool plain_name(const std::string &n)
{
    return !n.empty() && n.find('/') == std::string::npos && n != "." && n != "..";
}

// The file types a dialog was given, as its transcript line shows them: ` types "PNG " "JPEG"`, or nothing.
std::string types_text(const t_fourcc *list, short n)
{
    std::string t;
    for (short i = 0; list && i < n; i++) {
        char code[5];
        fourcc_totext(list[i], code);
        t += std::string(i ? " \"" : " types \"") + code + "\"";
    }
    return t;
}

t_fourcc save_type(const std::string &name, const t_fourcc *list, short n)
{
    if (!list || n <= 0)
        return kvo_files::code_of("TEXT");
    for (short i = 0; i < n; i++)
        if (kvo_files::extension_matches(name, list[i]))
            return list[i];
    return list[0];
}

} // namespace

void saveas_promptset(const char *prompt)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    dlg().save_prompt = prompt ? prompt : "";
}

void open_promptset(const char *prompt)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    dlg().open_prompt = prompt ? prompt : "";
}

short saveasdialog_extended(char *name, short *path, t_fourcc *type, const t_fourcc *typelist, short ntypes)
{
    std::string proposed = name ? name : "", prompt;
    Answer a;
    bool answered = take(dlg().save_prompt, &prompt, &a);
    std::string what = "dialog save \"" + prompt + "\" \"" + proposed + "\"" + types_text(typelist, ntypes);
    std::string folder, chosen = a.name.empty() ? proposed : a.name;
    const char *why = nullptr;
    if (!answered)
        why = "";
    else if (!name || !path)
        why = "no buffer";
    else if (!answer_folder(a, &folder))
        why = "no such folder";
    else if (!plain_name(chosen))
        why = "not a file name";
    if (conclude(what, why, folder, chosen, name, path))
        return 1;
    if (type)
        *type = save_type(chosen, typelist, ntypes);
    return 0;
}

short open_dialog(char *name, short *path, t_fourcc *outtype, const t_fourcc *typelist, short ntypes)
{
    std::string prompt;
    Answer a;
    bool answered = take(dlg().open_prompt, &prompt, &a);
    std::string what = "dialog open \"" + prompt + "\"" + types_text(typelist, ntypes);
    std::string folder, file;
    const char *why = nullptr;
    if (!answered)
        why = "";
    else if (!name || !path)
        why = "no buffer";
    else if (!answer_folder(a, &folder))
        why = "no such folder";
    else if (!plain_name(a.name) || !kvo_files::is_file(file = folder + "/" + a.name))
        why = "no such file";
    else if (!kvo_files::type_matches(file, typelist, ntypes))
        why = "not of the asked types";
    if (conclude(what, why, folder, a.name, name, path))
        return 1;
    if (outtype)
        *outtype = kvo_files::file_type(file);
    return 0;
}

void host_dialog_answer(const char *folder, const char *name)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    dlg().answers.push_back(Answer{false, folder ? folder : "", name ? name : ""});
}

void host_dialog_cancel(void)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    dlg().answers.push_back(Answer{true, "", ""});
}

void host_dialog_clear(void)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    dlg().answers.clear();
}

long host_dialog_pending(void)
{
    std::lock_guard<std::mutex> g(dlg().lock);
    return (long)dlg().answers.size();
}
