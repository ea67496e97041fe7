// The table view stand-in "jdataview": rows in named columns, painted inside the client's box by the client's
// own cell painter, selection by click or by call with the client told synchronously, scrolling by selection
// and by paging in the scroll bar.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "../box/boxes.h"
#include "../graphics/gfx.h"
#include "internal.h"
#include "kvo/box.h"
#include "kvo/dataview.h"

// Column record made by jdataview_addcolumn and owned through the table's columns list until
// dataview_free deletes it. The setters keep width and maxwidth at zero or more. custompaint names
// a method of the client that paint_table looks up again at each paint.
struct _jcolumn {
    t_symbol *name;
    long width;
    long maxwidth;    // 0: none
    t_symbol *custompaint;
    // When nonzero, paint_table lays no highlight over the selected row in this column, so the
    // painter marks the selection itself from the selected flag it is passed.
    long overridepaint;
};

namespace {

// A patcher view the client was told about.
struct ViewState {
    // The key for this entry, compared by pointer in view_state. Each view has one entry, added by
    // announce or jdataview_patchervis and erased when the view's free notification arrives.
    t_object *view;
    t_object *box = nullptr; // set while the table shows there
    // This can go stale when the box shrinks or rows go, so paint_table, scroll_into_sight and
    // page clamp it into 0 to max_scroll.
    double scroll = 0;       // pixels the rows are moved up
};

// All of one table's state. It is read and written only under dv_lock.
struct DataView {
    t_object *client = nullptr;
    long border = 1;
    long vscroll = 1;
    long hscroll = 0;
    // jdataview_setheight keeps this at 1 or more, because paint_table and hit_test divide scroll
    // positions by it.
    long rowheight = 17;
    long autosize = 0;
    long drag = 1;
    double headerheight = 0;
    t_symbol *fontname = nullptr;
    double fontsize = 12;
    // columns owns its t_jcolumn pointers. rows may hold the same reference more than once.
    std::vector<t_jcolumn *> columns;
    std::vector<t_rowref> rows;
    // Where each reference's first row stands, so a selection costs the same however many rows there are.
    std::unordered_map<t_rowref, size_t> first_row;
    // A row reference, not an index, and null for none. Every row holding this reference paints as
    // selected.
    t_rowref selected = nullptr;
    std::vector<ViewState> views;
};

// The object header comes first, so the same pointer serves as t_object and as t_dataview. d is
// made in jdataview_new and deleted in dataview_free.
struct t_dataview {
    t_object ob;
    DataView *d;
};

// Where things lie in a box of a given size.
struct Geometry {
    // Each edge is inset by the border width. With border 1 in a 200 by 100 box, left and top are
    // 1, right is 199 and bottom is 99.
    double left, top, right, bottom; // inside the frame
    double rows_top;                 // below the column names
    double rows_right;               // left of the scroll bar
    // The height of the rows area, which is also the length of the scroll track.
    double visible() const { return std::max(0.0, bottom - rows_top); }
};

const t_jrgba FRAME_COLOR{0.2, 0.2, 0.2, 1};
const t_jrgba TRACK_COLOR{0.8, 0.8, 0.8, 1};
const t_jrgba THUMB_COLOR{0.6, 0.6, 0.6, 1};
const t_jrgba HEADER_COLOR{0.85, 0.85, 0.85, 1};
const t_jrgba HIGHLIGHT_COLOR{0.2, 0.4, 0.9, 0.35};
// Keeps the thumb big enough to hit. With a track of 100 and 2000 pixels of rows, the proportional
// height is 5, and this raises it to 8.
const double MIN_THUMB = 8;

t_class *dataview_class;
std::once_flag dataview_class_once;

// Guards every view's state; never held while the client is called.
std::recursive_mutex &dv_lock()
{
    // Allocated once and never freed, so it stays valid however late a table is freed. It is
    // recursive so a thread that already holds it can take it again.
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

// Live views, oldest first.
std::vector<t_dataview *> &live()
{
    // jdataview_new appends each table here and dataview_free removes it, so the order gives
    // views_of its oldest-first result.
    static std::vector<t_dataview *> *v = new std::vector<t_dataview *>;
    return *v;
}

// Checks validity first and the class second. Every public call goes through this, so it ignores
// any object that is not a table.
DataView *as_dv(void *x)
{
    return dataview_class && object_isvalid(x) && ((t_object *)x)->o_class == dataview_class ? ((t_dataview *)x)->d
                                                                                              : nullptr;
}

// The clamps keep the edges in order when the box is smaller than two borders. With a 200 by 100
// box, border 1, header 20 and a scroll bar: rows_top is 21 and rows_right is 199 minus the bar
// width.
Geometry geometry(const DataView *d, double width, double height)
{
    double b = (double)std::max(0L, d->border);
    Geometry g;
    g.left = b;
    g.top = b;
    g.right = std::max(b, width - b);
    g.bottom = std::max(b, height - b);
    g.rows_top = std::min(g.bottom, g.top + std::max(0.0, d->headerheight));
    g.rows_right = std::max(g.left, g.right - (d->vscroll ? JDATAVIEW_SCROLLBAR_WIDTH : 0));
    return g;
}

// With 10 rows of 17 (170 pixels) and 78 visible, this gives 92. It is zero whenever every row
// fits.
double max_scroll(const DataView *d, const Geometry &g)
{
    return std::max(0.0, (double)d->rows.size() * (double)d->rowheight - g.visible());
}

// The scroll bar's thumb in the track, the same for painting and for clicks: none when every row fits.
struct Thumb {
    bool shown = false;
    double y = 0, height = 0;
};

// Height follows the visible share and position follows scroll over max scroll. For 170 total and
// a track of 78, the height is 78*78/170 ≈ 35.8; at scroll 92 the thumb sits 42.2 below rows_top
// and ends at the track's bottom. The track guard avoids dividing when there is no rows area.
Thumb thumb(const DataView *d, const Geometry &g, double scroll)
{
    double total = (double)d->rows.size() * (double)d->rowheight, track = g.visible();
    if (total <= track || track <= 0)
        return {};
    double height = std::max(MIN_THUMB, track * track / total);
    return {true, g.rows_top + (track - height) * scroll / (total - track), height};
}

// Left edge and width of each column.
std::vector<std::pair<double, double>> column_spans(const DataView *d, const Geometry &g)
{
    // Columns lie left to right from g.left with no gaps. With autosize the last column first
    // stretches to rows_right, then any maxwidth above zero caps it. Widths 100 and 100 with left
    // 1 and rows_right 185 give spans (1,100) and (101,84). Spans may run past rows_right;
    // painting clips them.
    std::vector<std::pair<double, double>> spans;
    double x = g.left;
    for (size_t i = 0; i < d->columns.size(); i++) {
        const t_jcolumn *c = d->columns[i];
        double w = (double)std::max(0L, c->width);
        if (d->autosize && i + 1 == d->columns.size())
            w = std::max(0.0, g.rows_right - x);
        if (c->maxwidth > 0)
            w = std::min(w, (double)c->maxwidth);
        spans.emplace_back(x, w);
        x += w;
    }
    return spans;
}

ViewState *view_state(DataView *d, t_object *view)
{
    for (ViewState &v : d->views)
        if (v.view == view)
            return &v;
    return nullptr;
}

// Returns false when there is no box or the box has no rectangle in that view, that is, when
// jbox_get_rect_for_view answers nonzero. Callers then skip painting, hit testing or measuring
// there.
bool box_size(t_object *box, t_object *view, double *w, double *h)
{
    t_rect r{0, 0, 0, 0};
    if (!box || jbox_get_rect_for_view(box, view, &r))
        return false;
    *w = r.width;
    *h = r.height;
    return true;
}

// In each view where the table is shown, scroll moves the least needed to show the whole row. With
// rowheight 17, 78 visible and index 6, the row spans 102 to 119, so scroll goes from 0 to 41.
void scroll_into_sight(DataView *d, long index)
{
    for (ViewState &v : d->views) {
        double w, h;
        if (!v.box || !box_size(v.box, v.view, &w, &h))
            continue;
        Geometry g = geometry(d, w, h);
        double top = (double)index * (double)d->rowheight, bottom = top + (double)d->rowheight;
        if (top < v.scroll)
            v.scroll = top;
        else if (bottom > v.scroll + g.visible())
            v.scroll = bottom - g.visible();
        v.scroll = std::clamp(v.scroll, 0.0, max_scroll(d, g));
    }
}

// Asks for a redraw of the client's box instead of painting here. Nothing happens while no client
// is set.
void redraw(DataView *d)
{
    if (d->client)
        jbox_redraw((t_jbox *)d->client);
}

// The client hears of a patcher view before the table is painted or clicked there.
void announce(t_dataview *x, t_object *view)
{
    // A second announcement returns early, so the client hears of each view once. Attaching lets
    // dataview_notify learn when the view is freed.
    t_object *client;
    {
        std::lock_guard<std::recursive_mutex> g(dv_lock());
        if (view_state(x->d, view))
            return;
        x->d->views.push_back(ViewState{view});
        client = x->d->client;
    }
    object_attach_byptr(x, view);
    if (object_isvalid(client) && zgetfn(client, gensym("newpatcherview")))
        object_method(client, gensym("newpatcherview"), view);
}

// The views whose client is the box, oldest first.
std::vector<t_dataview *> views_of(t_object *box)
{
    // Returns a copy, so callers can walk it and call the client after the lock is released.
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    std::vector<t_dataview *> out;
    for (t_dataview *x : live())
        if (x->d->client == box)
            out.push_back(x);
    return out;
}

void fill(t_jgraphics *g, const t_jrgba &c, double x, double y, double w, double h)
{
    if (w <= 0 || h <= 0)
        return;
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_fill(g);
}

// The signature a column's paint method is called with: client, view, column name, row, cell
// width, cell height and the selected flag.
typedef void (*custompaint_fn)(t_object *, t_object *, t_symbol *, t_rowref, double, double, long);

struct Cell {
    t_rect rect;      // in the box
    t_rect clip;      // the part inside the rows area
    t_symbol *colname;
    t_symbol *paint;
    bool highlight;   // the view marks the selected row itself
    t_rowref row;
    bool selected;
};

// Paints in this order: white background, cells, header, scroll bar, then the frame last. Each
// cell is clipped to its visible part and translated, so the painter draws from 0,0.
void paint_table(t_dataview *x, t_object *box, t_object *view)
{
    t_jgraphics *g = patcherview_get_jgraphics(view);
    double w, h;
    if (!g || !box_size(box, view, &w, &h))
        return;
    // What to paint is taken under the lock; the client paints its cells without it.
    std::vector<Cell> cells;
    Geometry geo;
    Thumb th;
    double scroll;
    std::vector<std::pair<double, std::string>> names;
    FontState font;
    {
        std::lock_guard<std::recursive_mutex> lk(dv_lock());
        DataView *d = x->d;
        ViewState *v = view_state(d, view);
        // Paints only where jdataview_patchervis showed this table in this very box of this view.
        if (!v || v->box != box)
            return;
        geo = geometry(d, w, h);
        v->scroll = std::clamp(v->scroll, 0.0, max_scroll(d, geo));
        scroll = v->scroll;
        th = thumb(d, geo, scroll);
        std::vector<std::pair<double, double>> spans = column_spans(d, geo);
        // The topmost row that is even partly visible. At scroll 41 with rowheight 17 this is row
        // 2; it starts 7 pixels above rows_top and is clipped.
        long first = (long)std::floor(scroll / (double)d->rowheight);
        for (long i = std::max(0L, first); i < (long)d->rows.size(); i++) {
            double y = geo.rows_top + (double)i * (double)d->rowheight - scroll;
            if (y >= geo.bottom)
                break;
            for (size_t c = 0; c < d->columns.size(); c++) {
                t_rect r{spans[c].first, y, spans[c].second, (double)d->rowheight};
                double cx = std::max(r.x, geo.left), cy = std::max(r.y, geo.rows_top);
                double cr = std::min(r.x + r.width, geo.rows_right), cb = std::min(r.y + r.height, geo.bottom);
                // Skips cells wholly outside the rows area, such as a column lying past the scroll
                // bar.
                if (cr <= cx || cb <= cy)
                    continue;
                bool sel = d->rows[(size_t)i] == d->selected;
                cells.push_back(Cell{r, t_rect{cx, cy, cr - cx, cb - cy}, d->columns[c]->name,
                                     d->columns[c]->custompaint, sel && !d->columns[c]->overridepaint,
                                     d->rows[(size_t)i], sel});
            }
        }
        if (d->headerheight > 0)
            for (size_t c = 0; c < d->columns.size(); c++)
                names.emplace_back(spans[c].first, d->columns[c]->name->s_name);
        font.family = d->fontname ? d->fontname->s_name : "Arial";
        font.size = d->fontsize;
    }
    // The painter is looked up on the box being painted. That box is the client, because views_of
    // matched the table to it.
    t_object *client = box;
    fill(g, t_jrgba{1, 1, 1, 1}, 0, 0, w, h);
    for (const Cell &c : cells) {
        // A column with no custompaint, or whose client lacks that method, gets only its
        // background and any highlight.
        method fn = c.paint ? zgetfn(client, c.paint) : nullptr;
        jgraphics_save(g);
        // Starts a new path so the clip does not take in a path left by earlier drawing; the clip
        // is set on the underlying cairo context.
        cairo_new_path(g->cr);
        cairo_rectangle(g->cr, c.clip.x, c.clip.y, c.clip.width, c.clip.height);
        cairo_clip(g->cr);
        jgraphics_translate(g, c.rect.x, c.rect.y);
        if (fn)
            ((custompaint_fn)fn)(client, view, c.colname, c.row, c.rect.width, c.rect.height, c.selected);
        // Laid over whatever the painter drew, and translucent, so the painter's content shows
        // through.
        if (c.highlight)
            fill(g, HIGHLIGHT_COLOR, 0, 0, c.rect.width, c.rect.height);
        jgraphics_restore(g);
    }
    // Drawn only when headerheight is above zero, the same test that filled names. Each name
    // starts 2 pixels into its column, with its baseline 3 pixels above the rows.
    if (geo.rows_top > geo.top) {
        fill(g, HEADER_COLOR, geo.left, geo.top, geo.right - geo.left, geo.rows_top - geo.top);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_select_font_face(g, font.family.c_str(), font.slant, font.weight);
        jgraphics_set_font_size(g, font.size);
        for (const auto &n : names) {
            jgraphics_move_to(g, n.first + 2, geo.rows_top - 3);
            jgraphics_show_text(g, n.second.c_str());
        }
    }
    // Drawn only when the scroll bar reserved a strip on the right.
    if (geo.right > geo.rows_right) {
        fill(g, TRACK_COLOR, geo.rows_right, geo.rows_top, geo.right - geo.rows_right, geo.visible());
        if (th.shown)
            fill(g, THUMB_COLOR, geo.rows_right + 2, th.y, geo.right - geo.rows_right - 4, th.height);
    }
    // geometry always sets left to the border width, so the four strips below form a frame of that
    // thickness over any cell overflow.
    double b = geo.left;
    fill(g, FRAME_COLOR, 0, 0, w, b);
    fill(g, FRAME_COLOR, 0, h - b, w, b);
    fill(g, FRAME_COLOR, 0, b, b, h - 2 * b);
    fill(g, FRAME_COLOR, w - b, b, b, h - 2 * b);
}

// What a point in the box lies on.
struct Hit {
    enum Kind { NOTHING, THUMB, TRACK_ABOVE, TRACK_BELOW, ROW } kind = NOTHING;
    long index = -1; // ROW: the row and the column hit
    size_t column = 0;
};

// Points outside the inner frame, or in the header, hit nothing. In the scroll strip the thumb's
// position decides the kind. Otherwise the row comes from y plus scroll: with rows_top 21, scroll
// 41 and y 60, (60-21+41)/17 ≈ 4.7 gives row 4.
Hit hit_test(const DataView *d, const Geometry &g, double scroll, t_pt pt)
{
    Hit hit;
    if (pt.y < g.rows_top || pt.y >= g.bottom || pt.x < g.left || pt.x >= g.right)
        return hit;
    if (pt.x >= g.rows_right) {
        Thumb th = thumb(d, g, scroll);
        if (th.shown)
            hit.kind = pt.y < th.y ? Hit::TRACK_ABOVE : pt.y >= th.y + th.height ? Hit::TRACK_BELOW : Hit::THUMB;
        return hit;
    }
    long index = (long)std::floor((pt.y - g.rows_top + scroll) / (double)d->rowheight);
    if (index < 0 || index >= (long)d->rows.size() || d->columns.empty())
        return hit;
    std::vector<std::pair<double, double>> spans = column_spans(d, g);
    // A point past every span, between the last column's end and the scroll bar, counts as the
    // last column.
    size_t c = spans.size() - 1;
    for (size_t k = 0; k < spans.size(); k++)
        if (pt.x >= spans[k].first && pt.x < spans[k].first + spans[k].second) {
            c = k;
            break;
        }
    hit.kind = Hit::ROW;
    hit.index = index;
    hit.column = c;
    return hit;
}

// The track above or below the thumb moves the rows by what the view shows.
void page(DataView *d, ViewState *v, const Geometry &g, int direction)
{
    // Moves by one visible height. With 78 visible and scroll 41, paging down gives 119, clamped
    // to 92. Direction 0 moves nothing but still clamps and redraws.
    v->scroll = std::clamp(v->scroll + direction * g.visible(), 0.0, max_scroll(d, g));
    redraw(d);
}

// Selects a row of the view and brings it into sight; answers the client to tell (none for no row).
t_object *select_row(DataView *d, t_rowref row)
{
    // A null row clears the selection and returns no client, so nobody is told.
    if (!row) {
        d->selected = nullptr;
        redraw(d);
        return nullptr;
    }
    auto it = d->first_row.find(row);
    // An unknown reference leaves the selection as it was, with no redraw and no one to tell.
    if (it == d->first_row.end())
        return nullptr;
    d->selected = row;
    // Scrolls to the first row that holds the reference.
    scroll_into_sight(d, (long)it->second);
    redraw(d);
    return d->client;
}

// The client hears of every selection at once, by click or by call, outside the lock.
void tell_selected(t_object *client, t_symbol *colname, t_rowref row)
{
    // Skipped when the client has no method named selected.
    if (object_isvalid(client) && zgetfn(client, gensym("selected")))
        object_method(client, gensym("selected"), colname, row);
}

// The box's tables are painted like a native view inside it, oldest first.
void dataview_client_paint(t_object *box, t_object *view)
{
    // Each table announces the view before painting, so the client hears of the view first.
    for (t_dataview *x : views_of(box)) {
        announce(x, view);
        paint_table(x, box, view);
    }
}

// In a locked view the newest table shown in the box takes the press: a row selects it, the track pages.
void dataview_client_mousedown(t_object *box, t_object *view, t_pt pt, long modifiers)
{
    // Every table is announced here, even when the view is unlocked or the box has no rectangle.
    std::vector<t_dataview *> all = views_of(box);
    for (t_dataview *x : all)
        announce(x, view);
    if (!patcherview_get_locked(view))
        return;
    double w, h;
    if (!box_size(box, view, &w, &h))
        return;
    // Goes newest first, skipping tables not shown in this box of this view. The first shown table
    // settles the press, even when the press hits nothing.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        t_object *client = nullptr;
        t_symbol *colname = nullptr;
        t_rowref row = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lk(dv_lock());
            // Each table is checked again under the lock, because views_of took its list under an
            // earlier hold.
            if (!object_isvalid(*it))
                continue;
            DataView *d = (*it)->d;
            ViewState *v = view_state(d, view);
            if (!v || v->box != box)
                continue;
            Geometry g = geometry(d, w, h);
            Hit hit = hit_test(d, g, v->scroll, pt);
            switch (hit.kind) {
            case Hit::TRACK_ABOVE:
            case Hit::TRACK_BELOW:
            case Hit::THUMB: // nothing moves: the table has no thumb dragging
                page(d, v, g, hit.kind == Hit::TRACK_ABOVE ? -1 : hit.kind == Hit::TRACK_BELOW ? 1 : 0);
                return;
            case Hit::ROW:
                row = d->rows[(size_t)hit.index];
                colname = d->columns[hit.column]->name;
                client = select_row(d, row);
                break;
            case Hit::NOTHING:
                return;
            }
        }
        // Called outside the lock. client is null when select_row did not know the row.
        tell_selected(client, colname, row);
        return;
    }
}

// Whether the box shows a table of its own.
bool dataview_client_shows(t_object *box) { return !views_of(box).empty(); }

// Only a free message from an attached view counts. The client hears freepatcherview only for a
// view this table knew, and outside the lock.
void dataview_notify(t_dataview *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg != gensym("free"))
        return;
    t_object *client;
    {
        std::lock_guard<std::recursive_mutex> g(dv_lock());
        auto &v = x->d->views;
        auto it = std::find_if(v.begin(), v.end(), [&](const ViewState &s) { return s.view == sender; });
        if (it == v.end())
            return;
        v.erase(it);
        client = x->d->client;
    }
    if (object_isvalid(client) && zgetfn(client, gensym("freepatcherview")))
        object_method(client, gensym("freepatcherview"), sender);
}

// Removes the table from the live list and deletes its columns and its state, all under the lock
// that paint and hit testing use.
void dataview_free(t_dataview *x)
{
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    auto &v = live();
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
    for (t_jcolumn *c : x->d->columns)
        delete c;
    delete x->d;
}

void dataview_register()
{
    dataview_class = kvo_host::host_internal_class("jdataview", sizeof(t_dataview), (method)dataview_free);
    class_addmethod(dataview_class, (method)dataview_notify, "notify", A_CANT, 0);
    // The box layer calls these hooks to ask whether a box shows a table, to paint it, and to pass
    // it presses.
    kvo_box::Insets insets;
    insets.shows = dataview_client_shows;
    insets.paint = dataview_client_paint;
    insets.mousedown = dataview_client_mousedown;
    kvo_box::set_insets(insets);
}

// Runs f on the view's state under the lock; nothing for anything that is not a view.
template <class F>
void with(t_object *dv, F f)
{
    // The lock is taken before as_dv, so the check and f see the same state.
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    if (DataView *d = as_dv(dv))
        f(d);
}

} // namespace

t_object *jdataview_new(void)
{
    // call_once makes the class exactly once, even when several threads create tables at the same
    // moment.
    std::call_once(dataview_class_once, dataview_register);
    t_dataview *x = (t_dataview *)object_alloc(dataview_class);
    if (!x)
        return nullptr;
    x->d = new DataView;
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    // Listed so views_of can find it once a client is set.
    live().push_back(x);
    return &x->ob;
}

// The box layer paints and presses the client's tables where the client's class has no paint or mousedown of
// its own (see dataview_register); the client's class is left as it is.
void jdataview_setclient(t_object *dv, t_object *client)
{
    // Only records the client; setting another one moves the table to that box's views_of.
    with(dv, [&](DataView *d) { d->client = client; });
}

t_object *jdataview_getclient(t_object *dv)
{
    t_object *client = nullptr;
    with(dv, [&](DataView *d) { client = d->client; });
    return client;
}

void jdataview_setborderthickness(t_object *dv, long thickness)
{
    with(dv, [&](DataView *d) {
        d->border = std::max(0L, thickness);
        redraw(d);
    });
}

void jdataview_setscrollvisible(t_object *dv, long vertical, long horizontal)
{
    with(dv, [&](DataView *d) {
        d->vscroll = vertical != 0;
        d->hscroll = horizontal != 0;
        redraw(d);
    });
}

void jdataview_setheight(t_object *dv, long height)
{
    with(dv, [&](DataView *d) {
        d->rowheight = std::max(1L, height);
        redraw(d);
    });
}

void jdataview_setautosizerightcolumn(t_object *dv, long way)
{
    with(dv, [&](DataView *d) {
        d->autosize = way != 0;
        redraw(d);
    });
}

void jdataview_setdragenabled(t_object *dv, long way)
{
    with(dv, [&](DataView *d) { d->drag = way != 0; });
}

void jdataview_setcolumnheaderheight(t_object *dv, double height)
{
    with(dv, [&](DataView *d) {
        // A value that is not finite, or a negative one, becomes 0, which turns the header off.
        d->headerheight = std::isfinite(height) ? std::max(0.0, height) : 0;
        redraw(d);
    });
}

void jdataview_setfontname(t_object *dv, t_symbol *name)
{
    with(dv, [&](DataView *d) {
        d->fontname = name;
        redraw(d);
    });
}

void jdataview_setfontsize(t_object *dv, double size)
{
    with(dv, [&](DataView *d) {
        // A bad size is ignored, but the redraw still happens.
        if (std::isfinite(size) && size > 0)
            d->fontsize = size;
        redraw(d);
    });
}

t_jcolumn *jdataview_addcolumn(t_object *dv, t_symbol *name, t_symbol *before)
{
    t_jcolumn *col = nullptr;
    with(dv, [&](DataView *d) {
        // A new column starts 100 wide, with no cap and no painter. It goes before the first
        // column named before, or at the end when before is null or not found. The result stays
        // null when dv is not a table.
        col = new t_jcolumn{name ? name : gensym(""), 100, 0, nullptr, 0};
        auto at = std::find_if(d->columns.begin(), d->columns.end(),
                               [&](const t_jcolumn *c) { return before && c->name == before; });
        d->columns.insert(at, col);
        redraw(d);
    });
    return col;
}

void jcolumn_setwidth(t_jcolumn *col, long width)
{
    // The column setters take the lock because paint_table reads columns under it. They do not
    // redraw.
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    if (col)
        col->width = std::max(0L, width);
}

void jcolumn_setmaxwidth(t_jcolumn *col, long width)
{
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    if (col)
        col->maxwidth = std::max(0L, width);
}

void jcolumn_setcustompaint(t_jcolumn *col, t_symbol *msg)
{
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    if (col)
        col->custompaint = msg;
}

void jcolumn_setoverridepaint(t_jcolumn *col, long way)
{
    std::lock_guard<std::recursive_mutex> g(dv_lock());
    if (col)
        col->overridepaint = way != 0;
}

void jdataview_clear(t_object *dv)
{
    with(dv, [&](DataView *d) {
        // Also clears the selection and puts every view's scroll back to the top.
        d->rows.clear();
        d->first_row.clear();
        d->selected = nullptr;
        for (ViewState &v : d->views)
            v.scroll = 0;
        redraw(d);
    });
}

void jdataview_addrows(t_object *dv, long count, t_rowref *rows)
{
    with(dv, [&](DataView *d) {
        for (long i = 0; rows && i < count; i++) {
            // emplace keeps the earliest index when a reference repeats: adding A, B, A maps A to
            // 0 and B to 1.
            d->first_row.emplace(rows[i], d->rows.size());
            d->rows.push_back(rows[i]);
        }
        redraw(d);
    });
}

void jdataview_deleterows(t_object *dv, long count, t_rowref *rows)
{
    with(dv, [&](DataView *d) {
        for (long i = 0; rows && i < count; i++) {
            auto it = d->first_row.find(rows[i]);
            if (it == d->first_row.end())
                continue;
            size_t at = it->second;
            d->first_row.erase(it);
            // Removes only the first row that holds the reference.
            d->rows.erase(d->rows.begin() + (ptrdiff_t)at);
            // The rows after it move up one: each reference first met there now stands one higher, and a
            // second row of the removed one's reference becomes its first.
            for (size_t k = at; k < d->rows.size(); k++) {
                // References whose first row lies before at already have a smaller index and keep
                // it. For example, A, B, A, C with A deleted becomes B, A, C, and the map becomes
                // B→0, A→1, C→2.
                auto first = d->first_row.emplace(d->rows[k], k);
                if (first.first->second > k)
                    first.first->second = k;
            }
            // The selection stays while another row still holds the same reference.
            if (d->selected == rows[i] && !d->first_row.count(rows[i]))
                d->selected = nullptr;
        }
        redraw(d);
    });
}

void jdataview_redrawcell(t_object *dv, t_symbol *colname, t_rowref row)
{
    // Redraws the whole box, whatever cell is named.
    with(dv, [&](DataView *d) { redraw(d); });
}

void jdataview_selectcell(t_object *dv, t_symbol *colname, t_rowref row)
{
    t_object *client = nullptr;
    // Goes through the same path as a click, with the caller's column name, and the client is told
    // outside the lock.
    with(dv, [&](DataView *d) { client = select_row(d, row); });
    tell_selected(client, colname, row);
}

// Shows the table in the box for this view, adding the view's entry without announcing it to the
// client. The attach happens outside the lock, so the view's free message still reaches
// dataview_notify.
void jdataview_patchervis(t_object *dv, t_object *patcherview, t_object *box)
{
    with(dv, [&](DataView *d) {
        ViewState *v = view_state(d, patcherview);
        if (!v) {
            d->views.push_back(ViewState{patcherview});
            v = &d->views.back();
        }
        v->box = box;
        redraw(d);
    });
    if (as_dv(dv) && object_isvalid(patcherview))
        object_attach_byptr(dv, patcherview);
}

// Keeps the view's entry and its scroll. Clearing box stops painting and hit testing there until
// it is shown again.
void jdataview_patcherinvis(t_object *dv, t_object *patcherview)
{
    with(dv, [&](DataView *d) {
        if (ViewState *v = view_state(d, patcherview))
            v->box = nullptr;
        redraw(d);
    });
}

/* ---------- control for the runner and the tests ---------- */

t_object *host_dataview_of(t_object *client)
{
    // The newest table whose client is this box.
    std::vector<t_dataview *> v = views_of(client);
    return v.empty() ? nullptr : &v.back()->ob;
}

t_max_err host_dataview_info(t_object *dv, t_host_dataview_info *info)
{
    // MAX_ERR_GENERIC is kept when dv is not a table or info is null.
    t_max_err err = MAX_ERR_GENERIC;
    with(dv, [&](DataView *d) {
        if (!info)
            return;
        *info = t_host_dataview_info{(long)d->rows.size(), d->selected, d->rowheight, d->border, d->vscroll,
                                     d->headerheight, d->fontname, d->fontsize, (long)d->columns.size()};
        err = MAX_ERR_NONE;
    });
    return err;
}

t_max_err host_dataview_column(t_object *dv, long index, t_host_dataview_column *info)
{
    t_max_err err = MAX_ERR_GENERIC;
    with(dv, [&](DataView *d) {
        if (!info || index < 0 || index >= (long)d->columns.size())
            return;
        const t_jcolumn *c = d->columns[(size_t)index];
        *info = t_host_dataview_column{c->name, c->width, c->maxwidth, c->custompaint, c->overridepaint};
        err = MAX_ERR_NONE;
    });
    return err;
}

t_rowref host_dataview_row(t_object *dv, long index)
{
    t_rowref row = nullptr;
    with(dv, [&](DataView *d) {
        if (index >= 0 && index < (long)d->rows.size())
            row = d->rows[(size_t)index];
    });
    return row;
}

long host_dataview_visible(t_object *dv, t_object *patcherview)
{
    long shown = 0;
    with(dv, [&](DataView *d) {
        ViewState *v = view_state(d, patcherview);
        // 1 only while the table is shown in a box of that view.
        shown = v && v->box;
    });
    return shown;
}

double host_dataview_scroll(t_object *dv, t_object *patcherview)
{
    double scroll = 0;
    with(dv, [&](DataView *d) {
        // This is the stored value, which is clamped only at the next paint, scroll or page.
        if (ViewState *v = view_state(d, patcherview))
            scroll = v->scroll;
    });
    return scroll;
}

// Gives the row's rectangle in box coordinates, using scroll clamped as paint_table would without
// storing it. A row scrolled out of sight gets a rectangle outside the rows area.
t_max_err host_dataview_rowrect(t_object *dv, t_object *patcherview, long index, t_rect *rect)
{
    t_max_err err = MAX_ERR_GENERIC;
    with(dv, [&](DataView *d) {
        ViewState *v = view_state(d, patcherview);
        double w, h;
        if (!rect || !v || !v->box || index < 0 || index >= (long)d->rows.size() || !box_size(v->box, patcherview, &w, &h))
            return;
        Geometry g = geometry(d, w, h);
        double scroll = std::clamp(v->scroll, 0.0, max_scroll(d, g));
        *rect = t_rect{g.left, g.rows_top + (double)index * (double)d->rowheight - scroll, g.rows_right - g.left,
                       (double)d->rowheight};
        err = MAX_ERR_NONE;
    });
    return err;
}
