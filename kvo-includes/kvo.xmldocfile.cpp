/* xmldocfile: the file naming and editor steps both XML document layers share. */
#include "kvo.xmldocfile.h"

#include <cmath>
#include <cstring>

#include "kvo.pathname.h"

// The name is copied into `found` only when it fits. If the search path does not find it,
// XMLDOCFILE_DEFAULT_FOLDER keeps the name in folder 0 and XMLDOCFILE_REFUSE drops it. In both
// cases `full` and `posix` stay null whenever `named` is false, and that leads to the refusal and
// -1.
long xmldocfile_locate(const t_xmldocfile_naming *how, t_object *owner, t_object *editor, t_symbol *name,
                       t_symbol **full, t_symbol **posix)
{
    char found[MAX_PATH_CHARS], path[MAX_PATH_CHARS];
    short folder = 0;
    t_fourcc type = 0;
    /* A name too long for the buffer names no file rather than another one cut from it. */
    bool named = strlen(name->s_name) < sizeof found;
    if (named) {
        strcpy(found, name->s_name);
        if (locatefile_extended(found, &folder, &type, nullptr, 0)) {
            named = how->unfound == XMLDOCFILE_DEFAULT_FOLDER;
            // The search may have altered `found`, so the name given is copied back before the
            // editor and the path naming see it.
            strcpy(found, name->s_name);
            folder = 0;
        }
    }
    if (named && editor)
        object_method(editor, gensym("filename"), found, folder);
    *full = named && !path_topotentialname(folder, found, path, 0) ? gensym(path) : nullptr;
    *posix = *full ? kvo_path_to_OSX_path(owner, *full) : nullptr;
    if (!*posix) {
        object_error(owner, how->refusal, name->s_name);
        return -1;
    }
    return 0;
}

char xmldocfile_named(t_symbol **named, t_symbol *posix, bool document_there)
{
    // Symbols are unique per text, so comparing pointers compares names: a new name resets the
    // loaded flag to 0.
    if (posix != *named) {
        *named = posix;
        return 0;
    }
    return document_there ? 1 : 0;
}

long xmldocfile_showeditor(t_object *editor)
{
    if (!editor)
        return 0;
    object_attr_setchar(editor, gensym("visible"), 1);
    return 1;
}

t_object *xmldocfile_neweditor(t_object *owner, t_object **editor, t_symbol *file)
{
    t_atom a;
    atom_setobj(&a, owner);
    *editor = (t_object *)object_new_typed(gensym("nobox"), gensym("jed"), 1, &a);
    if (*editor)
        kvo_set_editorfile_from_pathname(*editor, file);
    return *editor;
}

void xmldocfile_parse_failed(t_object *owner, const char *name, t_max_err err)
{
    if (err == MAX_ERR_OUT_OF_MEM)
        object_error(owner, "unable to parse file %s: its entities expand to too much text", name);
    else
        object_error(owner, "unable to parse file %s", name);
}

void xmldocfile_settext(t_object *editor, const char *text)
{
    object_method(editor, gensym("settext"), text, gensym("utf-8"));
}

void xmldocfile_edclose(t_object **editor) { *editor = nullptr; }

void xmldocfile_freeeditor(t_object **editor)
{
    if (t_object *ed = *editor) {
        *editor = nullptr;
        freeobject(ed);
    }
}

bool xmldocfile_atom_bytes(const t_atom *a, std::string &out)
{
    switch (a->a_type) {
    case A_SYM:
        out += a->a_w.w_sym->s_name;
        return true;
    case A_LONG:
        // Only the low byte counts: 300 gives 44, and -1 gives 255.
        out += (char)(a->a_w.w_long & 0xFF);
        return true;
    case A_FLOAT: {
        double f = std::trunc(a->a_w.w_float);
        // For example, -3.7 truncates to -3, whose low byte is 253. The 9e18 bound keeps the cast
        // within long long; NaN, infinity and larger values give 0.
        long long v = std::isfinite(f) && std::fabs(f) < 9e18 ? (long long)f : 0;
        out += (char)(v & 0xFF);
        return true;
    }
    case A_OBJ:
        if (!sysmem_isblock(a->a_w.w_obj))
            return false;
        // The block's whole allocated size is appended, zero bytes included.
        out.append((const char *)a->a_w.w_obj, (size_t)sysmem_ptrsize(a->a_w.w_obj));
        return true;
    default:
        return false;
    }
}
