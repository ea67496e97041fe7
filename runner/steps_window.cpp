// Steps for windows of their own that objects open: the user double-clicks an object box, looks at the
// object's window, resizes it, closes it and paints what it shows; and a step that prints a text file byte by
// byte, such as a log the window shows.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kvo/files.h"
#include "kvo/hostview.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

// "%g" drops trailing zeros, so 300.0 prints as "300" and 0.25 as "0.25"; very large values switch
// to exponent form, such as "1e+07".
std::string num(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void dblclick(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    void *obj = box(p, name).obj;
    // zgetfn checks that the class has a dblclick method, so a box without one fails the step
    // instead of the message going unanswered.
    if (!zgetfn(obj, gensym("dblclick")))
        throw BadStep{"'" + name + "' takes no double click"};
    object_method(obj, gensym("dblclick"));
}

void describe(Player &p, const std::string &name, t_object *w)
{
    t_host_window s;
    // A box with no window, or one the host cannot describe, prints "none" rather than failing.
    if (!w || host_window_get(w, &s)) {
        p.out << "ownwindow " << name << ": none\n";
        return;
    }
    p.out << "ownwindow " << name << ": \"" << s.title->s_name << "\" at " << num(s.rect.x) << "," << num(s.rect.y)
          << " " << num(s.rect.width) << "x" << num(s.rect.height) << ", " << (s.visible ? "visible" : "hidden")
          << " (shown " << s.shown << ")";
    // Each box in the window is listed with its class name and its size in the window's first
    // view.
    long n = host_patcher_box_count(w);
    for (long i = 0; i < n; i++) {
        t_rect r;
        t_object *b = (t_object *)host_patcher_box(w, i);
        jbox_get_rect_for_view(b, jpatcher_get_firstview(w), &r);
        p.out << ", " << object_classname(b)->s_name << " " << num(r.width) << "x" << num(r.height);
    }
    p.out << "\n";
}

void paint(Player &p, const std::string &name, t_object *w, std::string rest)
{
    std::string file = name + "-window.png";
    double scroll = 0;
    // "scroll" takes the next word as its amount and any other word names the file, the last one
    // winning, so "paint a.png scroll 40" writes a.png scrolled 40 pixels.
    for (std::string word = next_word(rest); !word.empty(); word = next_word(rest)) {
        if (word == "scroll")
            scroll = (double)number(next_word(rest), "scroll");
        else
            file = word;
    }
    const std::string path = picture_path(p, file);
    t_jsurface *s = host_window_paint(w, scroll);
    picture_fits(s, "the window of '" + name + "'");
    // The size is read before the surface is destroyed below; the surface is destroyed whether or
    // not writing the file failed.
    long width = jgraphics_image_surface_get_width(s), height = jgraphics_image_surface_get_height(s);
    t_max_err err = host_surface_write_png(s, path.c_str(), 0);
    jgraphics_surface_destroy(s);
    if (err)
        p.out << "paint: can't write " << file << "\n";
    else
        p.out << "painted " << file << " " << width << "x" << height << "\n";
}

void ownwindow(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    t_object *w = host_window_of((t_object *)box(p, name).obj);
    std::string what = next_word(rest);
    // Describing needs no window, as describe prints "none" for it; every action below does.
    if (what.empty()) {
        describe(p, name, w);
        return;
    }
    if (!w)
        throw BadStep{"'" + name + "' has no window"};
    if (what == "resize") {
        double width = (double)number(next_word(rest), "width");
        double height = (double)number(next_word(rest), "height");
        if (width < 0 || height < 0)
            throw BadStep{"a window's size is not negative"};
        host_window_resize(w, width, height);
    } else if (what == "close") {
        host_window_close(w);
    } else if (what == "paint") {
        paint(p, name, w, rest);
    } else {
        throw BadStep{"ownwindow takes resize W H, close or paint [FILE.png] [scroll Y]"};
    }
}

// "temp" names the host's private temporary folder; other relative paths are looked for in the scenario's
// folder, then taken in the out folder.
std::string file_path(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w == "temp") {
        char host[MAX_PATH_CHARS], posix[MAX_PATH_CHARS];
        short temp = path_tempfolder();
        std::string inside = next_word(rest);
        // The temporary folder is converted to a slash-separated path; a zero folder id or a
        // failed conversion ends the step.
        if (!temp || path_topathname(temp, "", host) || path_nameconform(host, posix, PATH_STYLE_SLASH, PATH_TYPE_BOOT))
            throw BadStep{"no temporary folder"};
        // The name must stay inside the folder: empty names, absolute names and any "..", even
        // inside a name such as "a..b", are refused.
        if (inside.empty() || inside[0] == '/' || inside.find("..") != std::string::npos)
            throw BadStep{"a file in the temporary folder is a relative path inside it: '" + inside + "'"};
        return std::string(posix) + "/" + inside;
    }
    if (w.empty())
        throw BadStep{"showfile needs a file"};
    if (w[0] == '/')
        return w;
    std::string in_dir = p.dir + "/" + w;
    // A relative path found in the scenario folder is used there; otherwise the out-folder path is
    // returned even if nothing exists there, and showfile reports it missing.
    return fs::exists(in_dir) ? in_dir : p.outdir + "/" + w;
}

void showfile(Player &p, std::string rest)
{
    size_t start = rest.find_first_not_of(" \t");
    // The label is the whole argument as typed, so "showfile temp log.txt" labels its line "temp
    // log.txt".
    std::string label = start == std::string::npos ? "" : rest.substr(start);
    std::string path = file_path(p, rest);
    // A device or a pipe may never end: only plain files are read.
    std::error_code ec;
    // A path that does not exist passes this check and is reported as missing when opening fails.
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        throw BadStep{"showfile shows plain files only: '" + path + "'"};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        p.out << label << ": no file\n";
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string shown;
    for (unsigned char c : bytes) {
        char buf[8];
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\\' || c == '"')
            shown += std::string("\\") + (char)c;
        else if (c < 32 || c == 127) {
            // Other control bytes and 127 show as two hex digits, a tab as \x09; bytes of 128 and
            // above are written unchanged.
            snprintf(buf, sizeof buf, "\\x%02X", c);
            shown += buf;
        } else
            shown += (char)c;
    }
    // The count is of the file's bytes before escaping, so a file holding "a", a line end and "b"
    // reports 3 bytes.
    p.out << label << ": " << bytes.size() << " bytes \"" << shown << "\"\n";
}

StepRegistrar dblclick_step("dblclick NAME", "the user double-clicks the box NAME", dblclick);
StepRegistrar ownwindow_step("ownwindow NAME [resize W H|close|paint [FILE.png] [scroll Y]]",
                             "prints the window of its own that box NAME opened (title, place, size, shown, its box), "
                             "or the user resizes or closes it, or paints what it shows (NAME-window.png by "
                             "default), scrolled down Y pixels",
                             ownwindow);
StepRegistrar showfile_step("showfile [temp] PATH",
                            "prints a file's size and bytes (\\r, \\n, \\xHH for control bytes); temp: a path inside "
                            "the host's private temporary folder",
                            showfile);

} // namespace
