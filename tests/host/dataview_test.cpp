// The table view through a box class of the test's own that shows one: cells painted by the client in clipped
// cell coordinates, the frame and the scroll bar, selection by call and by click with the client told at once,
// scrolling, and the patcher views the client hears about.
#include <string>
#include <vector>

#include "kvo/dataview.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "testsupport.h"

namespace {

struct t_tablebox {
    t_jbox box;
    t_object *dv;
    t_jcolumn *col;
    std::vector<std::string> *calls;
};

t_class *tablebox_class;

t_symbol *colname() { return gensym("things"); }

// Row r paints its cell in the colour (r * 10, 0, 255 - r * 10) / 255 and a black dot at the cell's origin.
t_jrgba row_color(long r) { return t_jrgba{r * 10 / 255., 0, (255 - r * 10) / 255., 1}; }

void *tablebox_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_tablebox *x = (t_tablebox *)object_alloc(tablebox_class);
    x->calls = new std::vector<std::string>;
    jbox_new(&x->box, 0, ac, av);
    x->box.b_firstin = (t_object *)x;
    x->dv = jdataview_new();
    jdataview_setclient(x->dv, (t_object *)x);
    jdataview_setheight(x->dv, 20);
    jdataview_setautosizerightcolumn(x->dv, 1);
    x->col = jdataview_addcolumn(x->dv, colname(), nullptr);
    jcolumn_setwidth(x->col, 50);
    jcolumn_setcustompaint(x->col, gensym("custompaintcell"));
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void tablebox_free(t_tablebox *x)
{
    jbox_free(&x->box);
    object_free(x->dv);
    delete x->calls;
}

void tablebox_custompaintcell(t_tablebox *x, t_object *view, t_symbol *col, t_rowref row, double w, double h,
                              long selected)
{
    long r = (long)(intptr_t)row;
    x->calls->push_back("paint " + std::to_string(r) + " " + std::to_string((long)w) + "x" +
                        std::to_string((long)h) + (selected ? " selected" : ""));
    t_jgraphics *g = patcherview_get_jgraphics(view);
    t_jrgba c = row_color(r);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_rectangle(g, -500, -500, 1000, 1000);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, 1, 1);
    jgraphics_fill(g);
}

void tablebox_selected(t_tablebox *x, t_symbol *col, t_rowref row)
{
    x->calls->push_back(std::string("selected ") + col->s_name + " " + std::to_string((long)(intptr_t)row));
}

void tablebox_newpatcherview(t_tablebox *x, t_object *view)
{
    x->calls->push_back("newpatcherview");
    jdataview_patchervis(x->dv, view, (t_object *)x);
}

void tablebox_freepatcherview(t_tablebox *x, t_object *view)
{
    x->calls->push_back("freepatcherview");
    jdataview_patcherinvis(x->dv, view);
}

void define_class()
{
    if (tablebox_class)
        return;
    t_class *c = class_new("test.tablebox", (method)tablebox_new, (method)tablebox_free, sizeof(t_tablebox),
                           nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);
    class_addmethod(c, (method)tablebox_custompaintcell, "custompaintcell", A_CANT, 0);
    class_addmethod(c, (method)tablebox_selected, "selected", A_CANT, 0);
    class_addmethod(c, (method)tablebox_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)tablebox_freepatcherview, "freepatcherview", A_CANT, 0);
    class_register(gensym("box"), c);
    tablebox_class = c;
}

long byte(double v) { return (long)(v * 255 + 0.5); }

std::string rgb(t_jsurface *s, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    return std::to_string(byte(c.red)) + " " + std::to_string(byte(c.green)) + " " + std::to_string(byte(c.blue));
}

std::string rgb(t_jrgba c)
{
    return std::to_string(byte(c.red)) + " " + std::to_string(byte(c.green)) + " " + std::to_string(byte(c.blue));
}

class DataviewTest : public HostTest {
protected:
    std::vector<void *> made;
    t_object *pv = nullptr;
    long live_surfaces = 0;

    void SetUp() override
    {
        HostTest::SetUp();
        define_class();
        live_surfaces = host_live_surfaces();
        pv = host_patcher_view(host_patcher_default(), 0);
        host_view_set_locked(pv, 1);
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        host_view_set_locked(pv, 0);
        HostTest::TearDown();
    }

    // A 100 by 60 box at (200, 0) with rows whose references are the given numbers.
    t_tablebox *table(std::vector<long> rows)
    {
        std::vector<t_atom> a = parse("@patching_rect 200 0 100 60");
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        t_tablebox *x = (t_tablebox *)object_new_typed(gensym("box"), gensym("test.tablebox"), 1, &arg);
        object_free(d);
        made.push_back(x);
        std::vector<t_rowref> refs;
        for (long r : rows)
            refs.push_back((t_rowref)(intptr_t)r);
        jdataview_addrows(x->dv, (long)refs.size(), refs.data());
        host_run_pending(0);
        return x;
    }

    t_jsurface *paint(t_tablebox *x)
    {
        x->calls->clear();
        return host_paint_box((t_object *)x, pv);
    }
};

} // namespace

TEST_F(DataviewTest, CellsArePaintedByTheClientInsideTheirOwnRectangle)
{
    // Inside the 1-pixel frame the rows run from x 1 to 83 (the scroll bar takes 16) and from y 1 to 59; the
    // thumb shows 58 of the 80 pixels of rows, from y 1 to 43.
    t_tablebox *x = table({11, 12, 13, 14});
    t_jsurface *s = paint(x);
    EXPECT_EQ(*x->calls, (std::vector<std::string>{"paint 11 82x20", "paint 12 82x20", "paint 13 82x20"}));
    struct Probe {
        long x, y;
        std::string color;
    } probes[] = {
        {10, 10, rgb(row_color(11))}, {80, 20, rgb(row_color(11))}, {10, 30, rgb(row_color(12))},
        {10, 55, rgb(row_color(13))}, {1, 1, "0 0 0"},              {1, 21, "0 0 0"},
        {1, 41, "0 0 0"},             {2, 22, rgb(row_color(12))},  {90, 50, "204 204 204"},
        {90, 30, "153 153 153"},
        {0, 0, "51 51 51"},           {99, 59, "51 51 51"},         {50, 59, "51 51 51"},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(rgb(s, p.x, p.y), p.color) << p.x << "," << p.y;
    jgraphics_surface_destroy(s);

    // Without the scroll bar and the frame the rows take the whole box.
    jdataview_setscrollvisible(x->dv, 0, 0);
    jdataview_setborderthickness(x->dv, 0);
    s = paint(x);
    EXPECT_EQ(*x->calls, (std::vector<std::string>{"paint 11 100x20", "paint 12 100x20", "paint 13 100x20"}));
    EXPECT_EQ(rgb(s, 99, 59), rgb(row_color(13)));
    EXPECT_EQ(rgb(s, 0, 0), "0 0 0");
    jgraphics_surface_destroy(s);

    // A maximum width holds the autosized column back; the rest of the row stays white.
    jcolumn_setmaxwidth(x->col, 40);
    s = paint(x);
    EXPECT_EQ(x->calls->front(), "paint 11 40x20");
    EXPECT_EQ(rgb(s, 39, 10), rgb(row_color(11)));
    EXPECT_EQ(rgb(s, 40, 10), "255 255 255");
    jgraphics_surface_destroy(s);
}

TEST_F(DataviewTest, SelectionTellsTheClientAtOnceEveryTimeButNeverForRowZero)
{
    t_tablebox *x = table({11, 12, 13});
    struct Step {
        long row;
        std::vector<std::string> calls;
        long selected;
    } steps[] = {
        {12, {"selected things 12"}, 12},
        {12, {"selected things 12"}, 12}, // again, though it is selected already
        {0, {}, 0},
        {13, {"selected things 13"}, 13},
        {99, {}, 13},                     // a row the view does not hold changes nothing
    };
    for (const Step &st : steps) {
        x->calls->clear();
        jdataview_selectcell(x->dv, colname(), (t_rowref)(intptr_t)st.row);
        EXPECT_EQ(*x->calls, st.calls) << st.row;
        t_host_dataview_info info;
        ASSERT_EQ(host_dataview_info(x->dv, &info), 0);
        EXPECT_EQ((long)(intptr_t)info.selected, st.selected) << st.row;
    }
    // The view marks the selected row over the client's paint unless the column paints it itself.
    t_jsurface *s = paint(x);
    EXPECT_NE(rgb(s, 10, 50), rgb(row_color(13)));
    EXPECT_EQ(x->calls->back(), "paint 13 82x20 selected");
    jgraphics_surface_destroy(s);
    jcolumn_setoverridepaint(x->col, 1);
    s = paint(x);
    EXPECT_EQ(rgb(s, 10, 50), rgb(row_color(13)));
    jgraphics_surface_destroy(s);
    // Clearing the rows leaves nothing selected.
    jdataview_clear(x->dv);
    t_host_dataview_info info;
    host_dataview_info(x->dv, &info);
    EXPECT_EQ(info.rows, 0);
    EXPECT_EQ(info.selected, nullptr);
}

TEST_F(DataviewTest, ClicksInALockedViewSelectRowsAndPageTheScrollBar)
{
    t_tablebox *x = table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Click {
        double x, y;   // in the box
        long locked;
        std::vector<std::string> calls;
        double scroll; // afterwards
    } clicks[] = {
        {10, 25, 1, {"selected things 2"}, 0},
        {10, 25, 0, {}, 0},                     // an unlocked patcher edits, it does not select
        {90, 50, 1, {}, 58},                    // the track below the thumb pages down by the 58 visible pixels
        {10, 5, 1, {"selected things 4"}, 58},  // 4 pixels down the box is 62 pixels into the rows
        {90, 5, 1, {}, 0},                      // above the thumb: back up
        {0, 25, 1, {}, 0},                      // the frame is no row
    };
    for (const Click &c : clicks) {
        host_view_set_locked(pv, c.locked);
        x->calls->clear();
        host_mouse(pv, HOST_MOUSE_DOWN, 200 + c.x, c.y, 0);
        host_mouse(pv, HOST_MOUSE_UP, 200 + c.x, c.y, 0);
        // The box is painted before each event reaches it (the lock and the selection changed its picture); the
        // calls that count here are the rest.
        std::vector<std::string> said;
        for (const std::string &call : *x->calls)
            if (call.rfind("paint", 0) != 0)
                said.push_back(call);
        EXPECT_EQ(said, c.calls) << c.x << "," << c.y;
        EXPECT_EQ(host_dataview_scroll(x->dv, pv), c.scroll) << c.x << "," << c.y;
    }
    // Selecting the last row scrolls it into sight: 10 rows of 20 in 58 pixels.
    jdataview_selectcell(x->dv, colname(), (t_rowref)10);
    EXPECT_EQ(host_dataview_scroll(x->dv, pv), 142);
    t_rect r;
    ASSERT_EQ(host_dataview_rowrect(x->dv, pv, 9, &r), 0);
    EXPECT_EQ(r.y, 1 + 180 - 142);
    t_jsurface *s = paint(x);
    EXPECT_EQ(x->calls->back(), "paint 10 82x20 selected");
    EXPECT_EQ(x->calls->front(), "paint 8 82x20");
    jgraphics_surface_destroy(s);
}

// Rows taken away and added one at a time, a reference given to two rows among them: a selection finds the first
// row of its reference and scrolls it into sight (rows of 20 pixels, 58 shown), the rows after a removed one
// move up, and the selection goes only with the last row of its reference.
TEST_F(DataviewTest, RowsRemovedAndAddedKeepTheSelectionOnTheFirstRowOfItsReference)
{
    t_tablebox *x = table({1, 2, 3, 2, 4, 5, 6, 7});
    jgraphics_surface_destroy(paint(x));
    struct Step {
        const char *op;
        long ref;
        std::vector<long> rows;
        long selected;
        double scroll;
    } steps[] = {
        {"select", 2, {1, 2, 3, 2, 4, 5, 6, 7}, 2, 0},   // the first 2: rows 20 to 40
        {"select", 7, {1, 2, 3, 2, 4, 5, 6, 7}, 7, 102}, // rows 140 to 160, at the bottom
        {"delete", 2, {1, 3, 2, 4, 5, 6, 7}, 7, 102},
        {"select", 2, {1, 3, 2, 4, 5, 6, 7}, 2, 40},     // the other 2, now the first: rows 40 to 60, at the top
        {"delete", 2, {1, 3, 4, 5, 6, 7}, 0, 40},
        {"delete", 99, {1, 3, 4, 5, 6, 7}, 0, 40},
        {"delete", 7, {1, 3, 4, 5, 6}, 0, 40},
        {"select", 6, {1, 3, 4, 5, 6}, 6, 42},           // rows 80 to 100
        {"select", 7, {1, 3, 4, 5, 6}, 6, 42},           // gone: nothing changes
        {"add", 2, {1, 3, 4, 5, 6, 2}, 6, 42},
        {"select", 2, {1, 3, 4, 5, 6, 2}, 2, 62},        // rows 100 to 120
    };
    for (const Step &st : steps) {
        t_rowref ref = (t_rowref)(intptr_t)st.ref;
        std::string op = st.op;
        if (op == "select")
            jdataview_selectcell(x->dv, colname(), ref);
        else if (op == "delete")
            jdataview_deleterows(x->dv, 1, &ref);
        else
            jdataview_addrows(x->dv, 1, &ref);
        std::string step = op + " " + std::to_string(st.ref);
        t_host_dataview_info info;
        ASSERT_EQ(host_dataview_info(x->dv, &info), 0);
        std::vector<long> rows;
        for (long i = 0; i < info.rows; i++)
            rows.push_back((long)(intptr_t)host_dataview_row(x->dv, i));
        EXPECT_EQ(rows, st.rows) << step;
        EXPECT_EQ((long)(intptr_t)info.selected, st.selected) << step;
        EXPECT_EQ(host_dataview_scroll(x->dv, pv), st.scroll) << step;
    }
}

TEST_F(DataviewTest, TheClientsClassIsLeftAsItIs)
{
    // The host paints and presses the table inside the box without giving the client's class methods, so a
    // class that shows a table gains no "paint" or "mousedown", and neither does any other box of that class.
    t_tablebox *x = table({1, 2});
    EXPECT_EQ(zgetfn(x, gensym("paint")), nullptr);
    EXPECT_EQ(zgetfn(x, gensym("mousedown")), nullptr);
    t_jsurface *s = paint(x);
    EXPECT_EQ(*x->calls, (std::vector<std::string>{"paint 1 82x20", "paint 2 82x20"}));
    jgraphics_surface_destroy(s);
}

TEST_F(DataviewTest, TheClientHearsOfEachPatcherViewOnceAndOfItsEnd)
{
    t_tablebox *x = table({1});
    // The first paint (with jbox_ready) told the client of the patching view, which showed the table there.
    EXPECT_EQ(x->calls->front(), "newpatcherview");
    EXPECT_TRUE(host_dataview_visible(x->dv, pv));
    jgraphics_surface_destroy(paint(x));
    EXPECT_EQ(*x->calls, (std::vector<std::string>{"paint 1 82x20"}));

    // A view of another patcher that goes while the table lives.
    t_patcher *other = patcher_new();
    t_object *ov = host_patcher_view((t_object *)other, 0);
    x->calls->clear();
    jgraphics_surface_destroy(host_paint_box((t_object *)x, ov));
    jgraphics_surface_destroy(host_paint_box((t_object *)x, ov));
    // The new view asked the box for a repaint: before the second picture it gets that paint in its own view.
    EXPECT_EQ(*x->calls,
              (std::vector<std::string>{"newpatcherview", "paint 1 82x20", "paint 1 82x20", "paint 1 82x20"}));
    EXPECT_TRUE(host_dataview_visible(x->dv, ov));
    x->calls->clear();
    patcher_free(other);
    EXPECT_EQ(*x->calls, (std::vector<std::string>{"freepatcherview"}));
    EXPECT_TRUE(host_dataview_visible(x->dv, pv));

    // Hidden in a view, the table paints nothing there.
    jdataview_patcherinvis(x->dv, pv);
    t_jsurface *s = paint(x);
    EXPECT_TRUE(x->calls->empty());
    jgraphics_surface_destroy(s);
}
