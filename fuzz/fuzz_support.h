// What the fuzz targets share: the host started once with the fuzz build's bundles, a private scratch folder
// that is the search path, the default folder and the temporary base, and the input written to a file there.
#ifndef KVO_FUZZ_SUPPORT_H
#define KVO_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kvo/files.h"
#include "kvo/host.h"

inline const std::string &fuzz_folder()
{
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const std::string *folder = [] {
        host_init();
        host_set_bundle_path(KVO_FUZZ_BUNDLE_DIR);
        char tmpl[] = "/tmp/kvo-fuzz-XXXXXX";
        std::string *f = new std::string(mkdtemp(tmpl));
        host_searchpath_clear();
        host_searchpath_add(f->c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, f->c_str());
        host_folder_set(HOST_FOLDER_TEMPBASE, f->c_str());
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzz_folder(), ec);
        });
        return f;
    }();
    return *folder;
}

// Writes the bytes to a file of that name in the scratch folder; answers its full path.
inline std::string fuzz_file(const char *name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_folder() + "/" + name;
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    return path;
}

// The path id of the scratch folder.
inline short fuzz_path()
{
    short path = 0;
    char name[MAX_FILENAME_CHARS];
    path_frompathname(fuzz_folder().c_str(), &path, name);
    return path;
}

// An object that XML records and the like post their texts for.
inline t_object *fuzz_owner()
{
    static t_object *owner = [] {
        fuzz_folder();
        return (t_object *)host_probe_new();
    }();
    return owner;
}

// Splits the input at its first NUL: the document before, and the text after it read as atoms as a message
// box reads them (dflt when there is no NUL).
inline std::vector<t_atom> fuzz_split(const uint8_t *data, size_t size, size_t *head, const char *dflt)
{
    const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
    *head = nul ? (size_t)(nul - data) : size;
    std::string text = nul ? std::string((const char *)nul + 1, size - *head - 1) : dflt;
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    std::vector<t_atom> atoms(av, av + ac);
    sysmem_freeptr(av);
    return atoms;
}

// Atom i of a message when it has the type, else the default.
inline t_symbol *sym_at(const std::vector<t_atom> &a, size_t i, const char *dflt)
{
    return i < a.size() && atom_gettype(&a[i]) == A_SYM ? atom_getsym(&a[i]) : gensym(dflt);
}

inline long long_at(const std::vector<t_atom> &a, size_t i, long dflt)
{
    return i < a.size() && atom_gettype(&a[i]) == A_LONG ? (long)atom_getlong(&a[i]) : dflt;
}

// Frees the memory blocks a read handed out in object atoms.
inline void fuzz_free_blocks(t_atom *out, long n)
{
    for (long i = 0; i < n; i++)
        if (atom_gettype(out + i) == A_OBJ && sysmem_isblock(out[i].a_w.w_obj))
            sysmem_freeptr(out[i].a_w.w_obj);
}

// Runs what the input queued and forgets the console, so nothing piles up from one input to the next.
inline void fuzz_settle()
{
    host_run_pending(0);
    host_console_clear();
}

#endif
