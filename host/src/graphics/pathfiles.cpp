// Pictures named by a folder's path id and a file name: read when the file is an image, written as PNG.
#include "gfx.h"
#include "kvo/files.h"
#include "kvo/hostview.h"

namespace {

// POSIX path of a file in a path id's folder; empty when the host cannot name it.
std::string posix_of(const char *filename, short path, bool must_exist)
{
    char host[MAX_PATH_CHARS], posix[MAX_PATH_CHARS];
    if (!filename || !*filename)
        return "";
    short err = must_exist ? path_topathname(path, filename, host) : path_topotentialname(path, filename, host, 0);
    if (err || path_nameconform(host, posix, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE))
        return "";
    return posix;
}

} // namespace

t_jsurface *jgraphics_image_surface_create_referenced(const char *filename, short path)
{
    std::string file = posix_of(filename, path, true);
    return file.empty() ? nullptr : host_surface_read_file(file.c_str());
}

t_max_err jgraphics_image_surface_writepng(t_jsurface *s, const char *filename, short path, long dpi)
{
    std::string file = posix_of(filename, path, false);
    if (file.empty() || !s)
        return MAX_ERR_GENERIC;
    return host_surface_write_png(s, file.c_str(), dpi);
}
