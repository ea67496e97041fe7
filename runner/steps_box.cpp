// Steps for boxes and views: the scenario plays the user at the mouse and the keyboard, locks the patcher or
// shows its presentation, and paints boxes to pictures that it can probe pixel by pixel.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "kvo/hostview.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

// View and patcher calls take a t_object, so the player's patcher pointer is cast once here for
// every step in this file.
t_object *patcher_of_player(Player &p) { return (t_object *)p.patcher; }

// "patching" or "presentation"; the view the patcher shows when the word is something else (which is left in
// `rest` then).
t_object *view_word(Player &p, std::string &rest)
{
    // `rest` is kept so that a word that names no view can be given back, leaving it for the
    // caller's next parse, such as a modifier or a file name.
    std::string saved = rest;
    std::string w = next_word(rest);
    if (w == "patching" || w == "presentation")
        return host_patcher_view(patcher_of_player(p), w == "presentation");
    rest = saved;
    // Any other word, and an empty one, falls back to the patcher's first view.
    return jpatcher_get_firstview(patcher_of_player(p));
}

// Parses one coordinate of a step, which may be fractional or negative.
double coordinate(const std::string &w, const char *what)
{
    char *end = nullptr;
    double v = strtod(w.c_str(), &end);
    // An empty word would parse as 0 with `end` on the terminator, so it is refused separately. A
    // nonzero `*end` means trailing text, so "12px" is refused at 'p'. The isfinite check refuses
    // "inf" and "nan".
    if (w.empty() || *end || !std::isfinite(v))
        throw BadStep{std::string("expected a number for ") + what + ", got '" + w + "'"};
    return v;
}

long modifier(const std::string &w)
{
    // "option" and "alt" give the same flag, and the caller ORs the flags together, so naming one
    // twice changes nothing.
    static const std::pair<const char *, long> names[] = {
        {"command", eCommandKey}, {"shift", eShiftKey}, {"control", eControlKey},
        {"option", eAltKey},      {"alt", eAltKey},     {"capslock", eCapsLock}, {"right", eRightButton}};
    for (auto &n : names)
        if (w == n.first)
            return n.second;
    throw BadStep{"unknown modifier '" + w + "'"};
}

// Key names of the notation keys, else a virtual key code 0..127.
long key_code(const std::string &w)
{
    // Names are matched before numbers, so "down" and "125" give the same key. "right" and "shift"
    // are keys here, even though modifier reads the same words as flags.
    static const std::pair<const char *, long> names[] = {{"down", 125}, {"up", 126},    {"left", 123},
                                                          {"right", 124}, {"return", 36}, {"shift", 56}};
    for (auto &n : names)
        if (w == n.first)
            return n.second;
    // A word that is not a key name must parse as a number and land within 0..127.
    long k = number(w, "key");
    if (k < 0 || k > 127)
        throw BadStep{"key codes run from 0 to 127, got " + w};
    return k;
}

void mouse(Player &p, std::string rest)
{
    static const std::pair<const char *, int> kinds[] = {
        {"down", HOST_MOUSE_DOWN}, {"drag", HOST_MOUSE_DRAG}, {"up", HOST_MOUSE_UP}, {"move", HOST_MOUSE_MOVE}};
    std::string k = next_word(rest);
    // -1 stays only when the word matches none of the four kinds.
    int kind = -1;
    for (auto &n : kinds)
        if (k == n.first)
            kind = n.second;
    if (kind < 0)
        throw BadStep{"mouse takes down, drag, up or move"};
    std::string name = next_word(rest);
    t_object *b = (t_object *)box(p, name).obj;
    double x = coordinate(next_word(rest), "x");
    double y = coordinate(next_word(rest), "y");
    // The view word is optional and comes after the coordinates. Any other word is left in `rest`
    // and read as the first modifier.
    t_object *view = view_word(p, rest);
    long mods = 0;
    // Reading stops at the first empty word, so every remaining word must be a modifier.
    for (std::string w = next_word(rest); !w.empty(); w = next_word(rest))
        mods |= modifier(w);
    t_rect r;
    // `r` is the box's rectangle in the chosen view, with a nonzero return taken as failure. So X
    // 5, Y 5 on a box at (100, 40) is sent as the view point (105, 45).
    if (!host_view_shows(view, b) || jbox_get_rect_for_view(b, view, &r))
        throw BadStep{"'" + name + "' is not shown in that view"};
    // The point is the box's own; the host hands the event to whichever box the rules pick.
    t_object *got = host_mouse(view, kind, r.x + x, r.y + y, mods);
    // Output appears only when the event reached some other box, or none. That box is named by its
    // scenario name if it has one, and otherwise by its class.
    if (got != b) {
        auto it = p.names.find(got);
        p.out << "mouse " << k << ": "
              << (!got ? std::string("no box") : it != p.names.end() ? it->second : object_classname(got)->s_name)
              << "\n";
    }
}

void keys(Player &p, std::string rest, long down)
{
    std::string w = next_word(rest);
    // "release" with no keys clears every held key, while "hold" with no keys does nothing.
    if (w.empty() && !down)
        host_keys_clear();
    for (; !w.empty(); w = next_word(rest))
        host_key_set(key_code(w), down);
}

void lock(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w != "on" && w != "off")
        throw BadStep{"lock takes on or off"};
    std::string v = next_word(rest);
    // `pres` 0 is the patching view and 1 the presentation view. With no view word, both views are
    // set.
    for (long pres = 0; pres < 2; pres++)
        if (v.empty() || v == (pres ? "presentation" : "patching"))
            host_view_set_locked(host_patcher_view(patcher_of_player(p), pres), w == "on");
    // A wrong view word matched neither view in the loop, so nothing was changed before this
    // throw.
    if (!v.empty() && v != "patching" && v != "presentation")
        throw BadStep{"lock takes patching or presentation as its view"};
}

void presentation(Player &p, std::string rest)
{
    std::string w = next_word(rest);
    if (w != "on" && w != "off")
        throw BadStep{"presentation takes on or off"};
    host_patcher_set_presentation(patcher_of_player(p), w == "on");
}

void paint(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    if (name.empty())
        throw BadStep{"paint needs a box name or *"};
    // "*" paints the whole view instead of one box, marked by a null `b`.
    t_object *b = name == "*" ? nullptr : (t_object *)box(p, name).obj;
    t_object *view = view_word(p, rest);
    std::string file = next_word(rest);
    // The default name follows the box, so "slider" gives "slider.png", and "*" gives
    // "patcher.png".
    if (file.empty())
        file = (b ? name : "patcher") + ".png";
    std::string path = picture_path(p, file);
    t_jsurface *s = b ? host_paint_box(b, view) : host_paint_view(view);
    if (!s)
        throw BadStep{"'" + name + "' is not a box"};
    picture_fits(s, b ? "box '" + name + "'" : std::string("the view"));
    // The size is read before the surface is destroyed, because it is still needed for the
    // message.
    long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    t_max_err err = host_surface_write_png(s, path.c_str(), 0);
    jgraphics_surface_destroy(s);
    // When the write fails, "(empty picture)" is added if either dimension is 0.
    if (err)
        p.out << "paint: can't write " << file << (w && h ? "" : " (empty picture)") << "\n";
    else
        p.out << "painted " << file << " " << w << "x" << h << "\n";
}

void pixel(Player &p, std::string rest)
{
    std::string file = next_word(rest);
    std::string path = picture_path(p, file);
    long x = number(next_word(rest), "x"), y = number(next_word(rest), "y");
    // The file name goes through picture_path, as in paint, so "pixel slider.png" reads what
    // "paint slider" wrote.
    t_jsurface *s = host_surface_read_file(path.c_str());
    if (!s) {
        // The host has said why a picture it read was refused; a file it could not read, or that is no picture,
        // is said here, since nothing else reads it.
        long cause = host_picture_cause();
        // Only these two causes are posted here; the host has already reported the others.
        if (cause == HOST_PICTURE_UNREADABLE || cause == HOST_PICTURE_NOT_PICTURE)
            host_picture_post(cause, path.c_str());
        std::error_code ec;
        // `why` may be null, and the folder check then says more. `ec` keeps is_directory from
        // throwing.
        const char *why = host_picture_why(cause);
        throw BadStep{"no picture '" + file + "': " +
                      (why ? std::string("it ") + why : fs::is_directory(path, ec) ? "it is a folder" : "it can't be read")};
    }
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    jgraphics_surface_destroy(s);
    // Each channel runs from 0 to 1 and is scaled to 0..255 and rounded, so 0.5 becomes 127.5 and
    // then 128.
    auto byte = [](double v) { return (int)std::lround(v * 255); };
    char line[128];
    snprintf(line, sizeof line, "%s %ld,%ld: %d %d %d %d", file.c_str(), x, y, byte(c.red), byte(c.green),
             byte(c.blue), byte(c.alpha));
    p.out << line << "\n";
}

void cursor(Player &p, std::string)
{
    t_host_cursor c = host_cursor_last();
    p.out << "cursor: ";
    // A type of -1 marks an image cursor, which is printed with its image and hot spot.
    if (c.type == -1)
        p.out << "image \"" << c.image << "\" at " << c.xhot << "," << c.yhot << "\n";
    else
        p.out << (c.type == JMOUSE_CURSOR_NONE ? "none" : c.type == JMOUSE_CURSOR_ARROW ? "arrow" : "other") << "\n";
}

// Every held key is cleared when a player starts.
PlayerStart box_start([](Player &) { host_keys_clear(); });

StepRegistrar mouse_step("mouse down|drag|up|move NAME X Y [patching|presentation] [MODIFIER...]",
                         "mouse event at (X, Y) of box NAME in a view (the shown one by default); modifiers: "
                         "command shift control option capslock right; prints where it went when not to NAME",
                         mouse);
// "hold" and "release" share keys, which differ only in the down flag, 1 or 0.
StepRegistrar hold_step("hold KEY...", "holds keys down: down up left right return shift, or a key code 0-127",
                        [](Player &p, std::string r) { keys(p, r, 1); });
StepRegistrar release_step("release [KEY...]", "releases keys (all without a key)",
                           [](Player &p, std::string r) { keys(p, r, 0); });
StepRegistrar lock_step("lock on|off [patching|presentation]", "locks or unlocks the views (both by default)", lock);
StepRegistrar presentation_step("presentation on|off", "shows the presentation view or the patching view",
                                presentation);
StepRegistrar paint_step("paint NAME|* [patching|presentation] [FILE.png]",
                         "paints box NAME (or * every box of the view on white) to a picture in the out folder "
                         "(NAME.png or patcher.png by default)",
                         paint);
StepRegistrar pixel_step("pixel FILE.png X Y", "prints the red, green, blue and alpha (0-255) of a picture's pixel",
                         pixel);
StepRegistrar cursor_step("cursor", "prints the cursor a box set last", cursor);

} // namespace
