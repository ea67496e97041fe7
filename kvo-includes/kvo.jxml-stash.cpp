/* jxmlstash: typed, numbered resources and menus of an XML resource file, addressed through the atom
   paths of jxmlfile built from the record's root and container tags. */
#include "kvo.jxml-stash.h"

#include <string>
#include <vector>

#include "kvo.pathname.h"

namespace {

// The paths handed to jxmlfile as a count and an atom pointer, built up one atom at a time with
// the two helpers below.
typedef std::vector<t_atom> AtomPath;

void push_sym(AtomPath &p, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    p.push_back(a);
}

void push_long(AtomPath &p, long n)
{
    t_atom a;
    atom_setlong(&a, n);
    p.push_back(a);
}

/* (root container) */
AtomPath container_path(t_jxmlfile *x)
{
    // Every count and lookup starts from these two tags, so both must be set, which stash_ready
    // checks before any path is built.
    AtomPath p;
    push_sym(p, x->root);
    push_sym(p, x->xmlpath[0]);
    return p;
}

/* Appends (element attr number n). */
void push_numbered(AtomPath &p, const char *element, long n)
{
    push_sym(p, gensym(element));
    push_sym(p, gensym("attr"));
    push_sym(p, gensym("number"));
    push_long(p, n);
}

AtomPath resource_path(t_jxmlfile *x, t_symbol *type, long number)
{
    // The vector is given its six atoms before the call because jxmlfile_resource_path writes them
    // through the data pointer; an empty vector would leave it no room.
    AtomPath p(6);
    jxmlfile_resource_path(x, type, number, p.data());
    return p;
}

// A menu is looked up like any other resource, as type "menu" with its number.
AtomPath menu_path(t_jxmlfile *x, long menu) { return resource_path(x, gensym("menu"), menu); }

// A tag never given and one set to the empty symbol both count as unset.
bool empty(t_symbol *s) { return !s || !*s->s_name; }

/* What every read, write and count needs; the reason is posted whatever the verbose flag. Each of them checks
   and does its work in one step of the critical region, since a parse on the main thread changes the flag and
   the attributes change the tags from either thread. */
bool stash_ready(t_jxmlfile *x, bool menu)
{
    if (!x)
        return false;
    // The first missing piece in this order is the one posted; menus also need the second xmlpath
    // tag, which their error texts name.
    const char *missing = !x->loaded                       ? "no xml file loaded"
                          : empty(x->root)                 ? "no root tag defined"
                          : empty(x->xmlpath[0])           ? "no xml path defined"
                          : menu && empty(x->xmlpath[1])   ? "no xml path defined"
                                                           : nullptr;
    if (missing)
        object_error(x->owner, "%s", missing);
    return !missing;
}

} // namespace

long jxmlstash_count_resource(t_jxmlfile *x, t_symbol *type, long *count, char verbose)
{
    // The region is held from the check to the end of the work, so the tags checked are the ones
    // the path is built from.
    kvo_critical region;
    if (!stash_ready(x, false) || empty(type))
        return -1;
    AtomPath p = container_path(x);
    // For "types" the path stops at the container, so the count is taken there rather than under
    // one type's element name.
    if (type != gensym("types"))
        push_sym(p, type);
    long n = 0;
    if (jxmlfile_count(x, (long)p.size(), p.data(), &n, verbose)) {
        object_error(x->owner, "cannot count resources of type %s", type->s_name);
        return -1;
    }
    *count = n;
    return 0;
}

long jxmlstash_get_resource(t_jxmlfile *x, t_symbol *type, long number, t_symbol *outtype, short *count,
                            t_atom *out, char verbose)
{
    kvo_critical region;
    if (!stash_ready(x, false) || empty(type))
        return -1;
    AtomPath p = resource_path(x, type, number);
    if (jxmlfile_get(x, (long)p.size(), p.data(), outtype, count, out, verbose)) {
        // Unlike the count and menu lookups, a failed get posts its error only when verbose.
        if (verbose)
            object_error(x->owner, "cannot get resource %s number %ld", type->s_name, number);
        return -1;
    }
    return 0;
}

long jxmlstash_set_resource(t_jxmlfile *x, t_symbol *type, long number, t_atom *value, char binary, char verbose)
{
    kvo_critical region;
    if (!stash_ready(x, false) || empty(type) || !value)
        return -1;
    AtomPath p = resource_path(x, type, number);
    // Binary values go in as a cdata element and others as text, with the value itself as the last
    // atom of the path.
    push_sym(p, gensym(binary ? "cdata" : "text"));
    p.push_back(*value);
    if (jxmlfile_set(x, (long)p.size(), p.data(), verbose)) {
        if (verbose)
            object_error(x->owner, "cannot set resource %s number %ld", type->s_name, number);
        return -1;
    }
    return 0;
}

long jxmlstash_get_menutitle(t_jxmlfile *x, long menu, t_symbol *outtype, short *count, t_atom *out, char verbose)
{
    kvo_critical region;
    if (!stash_ready(x, true))
        return -1;
    AtomPath p = menu_path(x, menu);
    push_sym(p, gensym("menu-title"));
    if (jxmlfile_get(x, (long)p.size(), p.data(), outtype, count, out, verbose)) {
        object_error(x->owner, "cannot get menu-title from %s %ld", x->xmlpath[1]->s_name, menu);
        return -1;
    }
    return 0;
}

long jxmlstash_count_menuitems(t_jxmlfile *x, long menu, long *count, char verbose)
{
    kvo_critical region;
    if (!stash_ready(x, true))
        return -1;
    AtomPath p = menu_path(x, menu);
    push_sym(p, gensym("menu-item"));
    long n = 0;
    if (jxmlfile_count(x, (long)p.size(), p.data(), &n, verbose)) {
        object_error(x->owner, "cannot count menu-items of %s %ld", x->xmlpath[1]->s_name, menu);
        return -1;
    }
    *count = n;
    return 0;
}

long jxmlstash_get_menuitem(t_jxmlfile *x, long menu, long item, t_symbol *outtype, short *count, t_atom *out,
                            char withcommand, char verbose)
{
    kvo_critical region;
    if (!stash_ready(x, true))
        return -1;
    AtomPath p = menu_path(x, menu);
    // The item is chosen by its "number" attribute, not by its position among the menu-items.
    push_numbered(p, "menu-item", item);
    if (jxmlfile_get(x, (long)p.size(), p.data(), outtype, count, out, verbose)) {
        object_error(x->owner, "cannot get menu-item %ld of %s %ld", item, x->xmlpath[1]->s_name, menu);
        return -1;
    }
    /* Only a text item has a label; numbers and byte data are handed on as they were read. */
    if (out[0].a_type != A_SYM)
        return 0;
    // With a command the label becomes label/first word of the command: item "Open" with command
    // "open file" gives "Open/open"; with no space in the command, find gives npos and the whole
    // command is kept.
    std::string label = out[0].a_w.w_sym->s_name;
    // The separator item "-" never takes a command.
    if (withcommand && label != "-") {
        AtomPath c = menu_path(x, menu);
        push_numbered(c, "menu-command", item);
        t_atom command;
        short n = 1;
        // Looked up without verbose, so an item lacking a command keeps its plain label silently.
        if (!jxmlfile_get(x, (long)c.size(), c.data(), outtype, &n, &command, 0)) {
            if (command.a_type == A_SYM) {
                std::string text = command.a_w.w_sym->s_name;
                label += "/" + text.substr(0, text.find(' '));
            } else if (command.a_type == A_OBJ) {
                // A memory block answered for the command is unused here, so it is freed.
                sysmem_freeptr(command.a_w.w_obj);
            }
        }
    }
    // Written back even when no command was added; the label then stays the text it was.
    atom_setsym(&out[0], gensym(label.c_str()));
    return 0;
}

void jxmlstash_open(t_jxmlfile *x)
{
    if (!x)
        return;
    bool loaded;
    {
        // Only the flag is read inside the region; jxmlfile_open runs after the region is
        // released.
        kvo_critical region;
        loaded = x->loaded;
    }
    if (loaded)
        jxmlfile_open(x);
    else
        ouchstring("%s", "No xml file loaded");
}

t_symbol *jxmlstash_read(t_jxmlfile *x, t_symbol *name)
{
    if (!x || !name)
        return nullptr;
    t_symbol *found = kvo_file_locate(name);
    // A name that can't be located starts a new document under that name, and the answer is 0, as
    // for a path that can't be split.
    if (!found) {
        jxmlfile_newdoc(x, name);
        return nullptr;
    }
    char file[MAX_FILENAME_CHARS];
    short path = 0;
    if (path_frompathname(found->s_name, &path, file))
        return nullptr;
    // The load's result is not checked: the located name is answered even when the file fails to
    // load.
    jxmlfile_load(x, file, path);
    return found;
}
