// Steps for the host's user-interface stand-ins: the scenario plays the user of a box's text editor, who
// replaces its text, saves it and closes it.
#include "kvo/ui.h"
#include "scenario.h"

namespace {

void *editor_of(Player &p, const std::string &name)
{
    void *ed = jed_find(box(p, name).obj);
    if (!ed)
        throw BadStep{"'" + name + "' has no open editor"};
    return ed;
}

// The rest of the line, without the blank that separates it from the box name; "\n" stands for a line end.
std::string edited_text(std::string rest)
{
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? "" : rest.substr(b);
    std::string t;
    for (size_t i = 0; i < rest.size(); i++)
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            t += '\n';
            i++;
        } else {
            t += rest[i];
        }
    return t;
}

StepRegistrar edit_step("edit NAME TEXT", "replaces the text of NAME's open editor (\\n is a line end)",
                        [](Player &p, std::string r) {
                            std::string name = next_word(r);
                            jed_user_edit(editor_of(p, name), edited_text(r).c_str());
                        });
StepRegistrar edsave_step("edsave NAME", "the user saves NAME's open editor; prints whether it was saved",
                          [](Player &p, std::string r) {
                              std::string name = next_word(r);
                              long outcome = jed_user_save(editor_of(p, name));
                              p.out << name << " editor: "
                                    << (outcome == JED_SAVED_BY_OWNER ? "saved"
                                        : outcome == JED_WRITTEN      ? "written by the editor"
                                                                      : "not saved")
                                    << "\n";
                          });
StepRegistrar edclose_step("edclose NAME", "the user closes NAME's open editor",
                           [](Player &p, std::string r) { jed_user_close(editor_of(p, next_word(r))); });

} // namespace
