// Steps for the platform stand-ins: answers to message dialogs and the confirmation sheet, the patcher's
// window, open-documents events from the Finder and the system output volume.
#include <cstdio>
#include <filesystem>

#include "kvo/platform.h"
#include "scenario.h"

namespace {

// Drops leading blanks and tabs and keeps the rest as typed, inner spaces included; a rest of
// blanks only gives an empty string.
std::string rest_of_line(const std::string &rest)
{
    size_t b = rest.find_first_not_of(" \t");
    return b == std::string::npos ? "" : rest.substr(b);
}

// Only "text" passes a string and only "button" a number, so "reply text  Hello world" queues
// "Hello world".
void reply(Player &p, std::string rest)
{
    std::string how = next_word(rest);
    if (how == "text")
        host_reply(HOST_REPLY_TEXT, rest_of_line(rest).c_str(), 0);
    else if (how == "cancel")
        host_reply(HOST_REPLY_CANCEL, "", 0);
    else if (how == "fail")
        host_reply(HOST_REPLY_FAIL, "", 0);
    else if (how == "button")
        host_reply(HOST_REPLY_BUTTON, "", number(next_word(rest), "button"));
    else
        throw BadStep{"reply takes 'text TEXT', 'cancel', 'fail' or 'button N'"};
}

void window(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w == "none") {
        host_window_set((t_object *)p.patcher, 0, nullptr);
        return;
    }
    double v[4];
    for (int i = 0; i < 4; i++, w = next_word(rest)) {
        char *end = nullptr;
        v[i] = strtod(w.c_str(), &end);
        // strtod on an empty word leaves end at its terminator, so the empty check is what catches
        // a missing value; a trailing character, as in "10px", leaves *end nonzero.
        if (w.empty() || *end)
            throw BadStep{"window takes 'none' or X Y WIDTH HEIGHT"};
    }
    t_rect r{v[0], v[1], v[2], v[3]};
    host_window_set((t_object *)p.patcher, 1, &r);
}

void opendoc(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w == "bad") {
        host_open_documents_bad();
        return;
    }
    std::vector<std::string> paths;
    // Relative paths are made absolute from the scenario folder and normalised, so "a/../b.txt" in
    // folder /s becomes /s/b.txt; paths beginning with a slash are passed as written.
    for (; !w.empty(); w = next_word(rest))
        paths.push_back(w[0] == '/' ? w : std::filesystem::absolute(p.dir + "/" + w).lexically_normal().string());
    if (paths.empty())
        throw BadStep{"opendoc takes 'bad' or paths"};
    // The pointer array is built only once paths is complete, as growing paths could move its
    // strings.
    std::vector<const char *> c;
    for (const std::string &s : paths)
        c.push_back(s.c_str());
    host_open_documents((long)c.size(), c.data());
}

void volume(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    // With no argument the current volume is printed instead; strtod rejects "loud" because end
    // stays at its first character.
    if (!w.empty()) {
        char *end = nullptr;
        double v = strtod(w.c_str(), &end);
        if (*end)
            throw BadStep{"volume takes a number from 0 to 1"};
        host_volume_set((float)v);
        return;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%g", (double)outputvolume_get());
    p.out << "volume: " << buf << "\n";
}

StepRegistrar reply_step("reply text TEXT|cancel|fail|button N",
                         "queues the answer to the next message dialog or confirmation sheet", reply);
StepRegistrar window_step("window none|X Y WIDTH HEIGHT",
                          "the patcher's window: none, or its frame in screen points (origin bottom left)", window);
StepRegistrar opendoc_step("opendoc PATH...|bad",
                           "the Finder opens documents with the application (paths relative to the scenario), or "
                           "sends an open-documents event without a file",
                           opendoc);
StepRegistrar volume_step("volume [V]", "sets the output device's volume (0 to 1) as the user would, or prints it",
                          volume);
// Clears queued replies when a player starts, so answers left over are not used.
PlayerStart platform_start([](Player &) { host_reply_clear(); });

} // namespace
