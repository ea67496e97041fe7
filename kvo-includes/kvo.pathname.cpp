/* pathname: the three path forms of the host (path id with a name, host path name, POSIX path), lookup on
   the search path and the temporary folders. */
#include "kvo.pathname.h"

#include <cstring>

/* A folder inside a folder: made, or taken when it exists. */
static short pathname_subfolder(short parent, const char *name)
{
    short path = 0;
    if (path_createfolder(parent, name, &path) == 0)
        return path;
    if (path_getpath(parent, name, &path) == 0)
        return path;
    return 0;
}

short kvo_path_tempfolder(const char *name)
{
    /* Only a plain folder name: anything else could lead out of the temporary tree. */
    if (!name || !*name || strchr(name, '/') || strchr(name, ':') || !strcmp(name, ".") || !strcmp(name, ".."))
        return 0;
    short root = path_tempfolder();
    if (!root)
        return 0;
    short maker = pathname_subfolder(root, KVO_MAKER_ID);
    return maker ? pathname_subfolder(maker, name) : 0;
}

long kvo_path_staysinside(const char *name)
{
    bool absolute = name[0] == '/' || strchr(name, ':');
    return *name && (absolute || (!strchr(name, '/') && strcmp(name, ".") && strcmp(name, "..")));
}

short kvo_path_tempfile(const char *folder, const char *name, short *path)
{
    *path = 0;
    if (!kvo_path_staysinside(name))
        return PATH_ERR_BAD_NAME;
    *path = kvo_path_tempfolder(folder);
    return *path ? (short)PATH_ERR_NONE : (short)PATH_ERR_NO_FOLDER;
}

t_symbol *kvo_path_to_OSX_path(void *x, t_symbol *pathname)
{
    char posix[MAX_PATH_CHARS];
    if (!pathname || path_nameconform(pathname->s_name, posix, PATH_STYLE_SLASH, PATH_TYPE_BOOT))
        return nullptr;
    return gensym(posix);
}

void kvo_set_editorfile_from_pathname(void *editor, t_symbol *pathname)
{
    if (!editor || !pathname)
        return;
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    if (path_frompathname(pathname->s_name, &path, name))
        return;
    object_method(editor, gensym("filename"), name, path);
    object_attr_setsym(editor, gensym("title"), gensym(name));
}

t_symbol *kvo_file_locate(t_symbol *name)
{
    /* A name too long for the buffer is not found rather than cut into another name. */
    char buf[MAX_FILENAME_CHARS], full[MAX_PATH_CHARS];
    if (!name || strlen(name->s_name) >= sizeof buf)
        return nullptr;
    strcpy(buf, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, 0))
        return nullptr;
    if (path_topotentialname(path, buf, full, 0))
        return nullptr;
    return gensym(full);
}
