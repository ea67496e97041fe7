// Files among a bundle's resources, found by name and type.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kvo/files.h"
#include "kvo/host.h"
#include "kvo/platform.h"

// Builds "<resources>/<name>.<type>", with no dot for an empty type, and accepts only a regular
// file. Absence or bad arguments give 1; a path that does not fit `size` with its terminator gives
// PATH_ERR_BAD_NAME; `out` is emptied first.
short bundle_resource_path(const t_bundle *bundle, const char *name, const char *type, char *out, long size)
{
    if (out && size > 0)
        out[0] = 0;
    if (!bundle || !name || !*name || !type || strchr(name, '/') || strchr(type, '/') || !out)
        return 1;
    std::string path = std::string(bundle_resource_folder(bundle)) + "/" + name + (*type ? "." : "") + type;
    struct stat st;
    if (stat(path.c_str(), &st) || !S_ISREG(st.st_mode))
        return 1;
    if ((long)path.size() >= size)
        return PATH_ERR_BAD_NAME;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}
