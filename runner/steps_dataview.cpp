// Steps for the host's table view: a click on a row as it stands in the box, and the state of a box's table.
#include <cmath>

#include "kvo/dataview.h"
#include "kvo/hostview.h"
#include "scenario.h"

namespace {

// Picks the table's view: an optional "patching" or "presentation" word, otherwise the first view.
// An unmatched word is put back into `rest`.
t_object *table_view(Player &p, std::string &rest)
{
    std::string saved = rest;
    std::string w = next_word(rest);
    if (w == "patching" || w == "presentation")
        return host_patcher_view((t_object *)p.patcher, w == "presentation");
    rest = saved;
    return jpatcher_get_firstview((t_object *)p.patcher);
}

// The box goes out through `b` because row needs it to place the click and to check where the
// click went.
t_object *table_of(Player &p, const std::string &name, t_object **b)
{
    *b = (t_object *)box(p, name).obj;
    t_object *dv = host_dataview_of(*b);
    if (!dv)
        throw BadStep{"'" + name + "' shows no table"};
    return dv;
}

void row(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    t_object *b = nullptr;
    t_object *dv = table_of(p, name, &b);
    // Rows are counted from 1 in the step, and the host is given N-1.
    long n = number(next_word(rest), "row");
    t_object *view = table_view(p, rest);
    t_rect r, at;
    if (!host_view_shows(view, b) || jbox_get_rect_for_view(b, view, &at))
        throw BadStep{"'" + name + "' is not shown in that view"};
    if (host_dataview_rowrect(dv, view, n - 1, &r))
        throw BadStep{"'" + name + "' has no row " + std::to_string(n)};
    // The row rectangle is offset by the box's origin `at`. A box at (100, 40) with row (0, 34,
    // 120, 17) is clicked at (160, 82.5).
    double x = at.x + r.x + r.width / 2, y = at.y + r.y + r.height / 2;
    // Down and up go to the same point, but only the box that took the down is checked.
    t_object *got = host_mouse(view, HOST_MOUSE_DOWN, x, y, 0);
    host_mouse(view, HOST_MOUSE_UP, x, y, 0);
    if (got != b)
        p.out << "mouse down: " << (got ? object_classname(got)->s_name : "no box") << "\n";
}

void table(Player &p, std::string rest)
{
    std::string name = next_word(rest);
    t_object *b = nullptr;
    t_object *dv = table_of(p, name, &b);
    t_object *view = table_view(p, rest);
    t_host_dataview_info info;
    host_dataview_info(dv, &info);
    // `selected` is printed as a number through intptr_t, and the scroll offset is rounded to
    // whole pixels.
    p.out << name << " table: " << info.rows << " rows of " << info.rowheight << " pixels, selected "
          << (long)(intptr_t)info.selected << ", scrolled " << std::lround(host_dataview_scroll(dv, view)) << "\n";
}

StepRegistrar row_step("row NAME N [patching|presentation]",
                       "clicks the middle of row N (from 1) of the table in box NAME, where it stands now", row);
StepRegistrar table_step("table NAME [patching|presentation]",
                         "prints the rows, row height, selected row and scroll offset of NAME's table", table);

} // namespace
