// The host's menubar object: it builds the application's menus from the messages it receives; here it writes
// each message to the transcript.
#include <string>

#include "kvo/host.h"
#include "kvo/object.h"

namespace {

t_class *menubar_class;

void *menubar_new(t_symbol *, long, t_atom *) { return object_alloc(menubar_class); }

void menubar_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = std::string("menubar: ") + s->s_name;
    if (ac) {
        char *t = atoms_totext(ac, av);
        line += std::string(" ") + t;
        sysmem_freeptr(t);
    }
    host_transcript_write(line.c_str());
}

void menubar_register()
{
    menubar_class = class_new("menubar", (method)menubar_new, nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
    class_addmethod(menubar_class, (method)menubar_anything, "anything", A_GIMME, 0);
    class_register(gensym("box"), menubar_class);
}

// The class exists as soon as the host library is loaded, like the host's other built-in classes.
const bool menubar_registered = (menubar_register(), true);

} // namespace
