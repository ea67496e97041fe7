// Rhythm lists: the input is the text of a list, sent as "rhythm", "duration" and "velocity" to a score box
// holding a bar of notes and a barline, as a patch sends them.
#include "fuzz_support.h"

#include "kvo/patcher.h"

namespace {

void say(void *box, const char *selector, std::vector<t_atom> atoms)
{
    object_method_typed(box, gensym(selector), (long)atoms.size(), atoms.data(), nullptr);
}

t_atom num(long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_folder();
    t_patcher *patcher = patcher_new();
    size_t head = 0;
    std::vector<t_atom> list = fuzz_split(data, size, &head, "");
    std::string text((const char *)data, head);
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    void *box = patcher_newobject(patcher, gensym("kvo.notesheet"), 0, nullptr, nullptr);
    if (box) {
        const long xs[] = {80, 110, 140, 170, 220, 250};
        for (long i = 0; i < 6; i++) {
            say(box, "MoveTo", {num(xs[i]), num(43 - 3 * (i % 3))});
            say(box, "note", {num(0)});
            if (i == 3) {
                say(box, "MoveTo", {num(195), num(31)});
                say(box, "barline", {});
            }
        }
        say(box, "MoveTo", {num(80), num(43)});
        object_method_typed(box, gensym("rhythm"), ac, av, nullptr);
        object_method_typed(box, gensym("duration"), ac, av, nullptr);
        object_method_typed(box, gensym("velocity"), ac, av, nullptr);
        object_method_typed(box, gensym("rhythm"), (long)list.size(), list.data(), nullptr);
    }
    patcher_free(patcher);
    sysmem_freeptr(av);
    fuzz_settle();
    return 0;
}
