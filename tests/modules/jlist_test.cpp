// The list widget inside a small box class of the test's own: selection rules, edits with their ownership of
// pictures, loading resource files (and their failures) and writing them, checked with xmllint and by reading
// the written file back.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kvo.jlist.h"
#include "kvo/hostview.h"
#include "testsupport.h"

namespace {

struct t_owner {
    t_jlist_box head;
    std::vector<std::string> *selected;
};

t_class *owner_class;

void *owner_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    t_owner *x = (t_owner *)object_alloc(owner_class);
    x->selected = new std::vector<std::string>;
    jbox_new(&x->head.j_box, 0x47, ac, av);
    x->head.j_box.b_firstin = (t_object *)x;
    t_symbol *kind = gensym("kvo.imagereel");
    if (d)
        dictionary_getsym(d, gensym("kind"), &kind);
    x->head.xml = jxmlfile_new((t_object *)x);
    x->head.xml->xmlpath[1] = gensym(kind == gensym("kvo.linepicker") ? "string" : "image");
    // the owner says whether it lists texts; by default as the text list does
    t_atom_long texts = kind == gensym("kvo.linepicker");
    if (d)
        dictionary_getlong(d, gensym("texts"), &texts);
    x->head.list = jlist_new((t_object *)x, kind, (long)texts);
    jlist_initdataview((t_object *)x, x->head.list, 16);
    jbox_ready(&x->head.j_box);
    return x;
}

void owner_free(t_owner *x)
{
    jbox_free(&x->head.j_box);
    jxmlfile_free(x->head.xml);
    jlist_free(x->head.list);
    delete x->selected;
}

void owner_selected(t_owner *x, t_symbol *col, t_rowref row)
{
    jlist_selected(x->head.list, col, row);
    x->selected->push_back(std::string(col->s_name) + " " + std::to_string((long)(intptr_t)row));
}

void define_class()
{
    if (owner_class)
        return;
    t_class *c = class_new("test.listowner", (method)owner_new, (method)owner_free, sizeof(t_owner), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0xc2000);
    jlist_box_addmethods(c);
    class_addmethod(c, (method)owner_selected, "selected", A_CANT, 0);
    class_register(gensym("box"), c);
    owner_class = c;
}

std::string fixtures() { return std::string(KVO_SOURCE_DIR) + "/tests/objects/lists"; }

t_jsurface *picture(const char *name) { return host_surface_read_file((fixtures() + "/" + name).c_str()); }

std::string size_of(void *item)
{
    t_jsurface *s = (t_jsurface *)item;
    return s ? std::to_string(jgraphics_image_surface_get_width(s)) + "x" +
                   std::to_string(jgraphics_image_surface_get_height(s))
             : "none";
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

class JlistTest : public HostTest {
protected:
    std::vector<void *> made;
    long live_surfaces = 0;
    std::string scratch;

    void SetUp() override
    {
        HostTest::SetUp();
        define_class();
        live_surfaces = host_live_surfaces();
        host_searchpath_clear();
        host_searchpath_add(fixtures().c_str());
        char tmpl[] = "/tmp/jlist-XXXXXX";
        scratch = mkdtemp(tmpl);
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        host_folder_set(HOST_FOLDER_DEFAULT, "");
        run("rm -rf " + scratch);
        HostTest::TearDown();
    }

    t_owner *owner(const char *kind = "kvo.imagereel")
    {
        std::vector<t_atom> a = parse(std::string("@patching_rect 0 0 120 90 @kind ") + kind);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        t_owner *x = (t_owner *)object_new_typed(gensym("box"), gensym("test.listowner"), 1, &arg);
        object_free(d);
        made.push_back(x);
        host_run_pending(0);
        return x;
    }

    // A picture list holding pictures of the given fixture names.
    t_jlist *pictures(t_owner *x, std::vector<const char *> names)
    {
        for (const char *n : names)
            EXPECT_EQ(jlist_append(x->head.list, picture(n)), 0) << n;
        x->selected->clear();
        return x->head.list;
    }

    std::vector<std::string> sizes(t_jlist *list)
    {
        std::vector<std::string> v;
        for (t_atom_long r = 1; r <= jlist_numrows(list); r++)
            v.push_back(size_of(jlist_getdata(list, r)));
        return v;
    }
};

using V = std::vector<std::string>;

} // namespace

TEST_F(JlistTest, TheTableViewIsBuiltFromTheBoxAndTheSize)
{
    t_owner *x = owner();
    t_object *dv = host_dataview_of((t_object *)x);
    ASSERT_NE(dv, nullptr);
    t_host_dataview_info info;
    ASSERT_EQ(host_dataview_info(dv, &info), 0);
    EXPECT_EQ(info.rowheight, 19); // trunc(16 * 1.2)
    EXPECT_EQ(info.border, 1);
    EXPECT_EQ(info.vscroll, 1);
    EXPECT_EQ(info.headerheight, 0);
    t_host_dataview_column col;
    ASSERT_EQ(host_dataview_column(dv, 0, &col), 0);
    EXPECT_EQ(col.name, gensym("kvo.imagereel"));
    EXPECT_EQ(col.width, 104); // the box width less 16
    EXPECT_EQ(col.maxwidth, 104);
    EXPECT_EQ(col.custompaint, gensym("custompaintcell"));
    EXPECT_EQ(col.overridepaint, 1);
    struct {
        double size;
        long height;
    } fonts[] = {{20, 24}, {12, 14}, {9.5, 11}};
    for (auto f : fonts) {
        jlist_setfontsize(x->head.list, f.size);
        host_dataview_info(dv, &info);
        EXPECT_EQ(info.rowheight, f.height) << f.size;
        EXPECT_EQ(info.fontsize, f.size);
    }
    jlist_setcellv(x->head.list, 30.7);
    host_dataview_info(dv, &info);
    EXPECT_EQ(info.rowheight, 30);
}

TEST_F(JlistTest, RowsAreClampedAndEverySelectionReachesTheOwner)
{
    t_owner *x = owner();
    t_jlist *list = x->head.list;
    jlist_int(list, 2);
    EXPECT_EQ(jlist_currow(list), 0); // no array yet: nothing happens
    pictures(x, {"red.png", "green.png", "blue.png"});
    struct {
        t_atom_long row, current;
    } cases[] = {{2, 2}, {0, 1}, {-3, 1}, {9, 3}, {3, 3}};
    for (auto c : cases) {
        x->selected->clear();
        jlist_int(list, c.row);
        EXPECT_EQ(jlist_currow(list), c.current) << c.row;
        EXPECT_EQ(*x->selected, V{"kvo.imagereel " + std::to_string(c.current)}) << c.row;
    }
    jlist_home(list);
    jlist_next(list);
    jlist_next(list);
    jlist_previous(list);
    jlist_end(list);
    EXPECT_EQ(x->selected->size(), 6u);
    EXPECT_EQ(x->selected->back(), "kvo.imagereel 3");

    // "set" moves the current row without a selection in the view and without a report.
    x->selected->clear();
    jlist_set(list, 3);
    jlist_set(list, 1);
    EXPECT_TRUE(x->selected->empty());
    EXPECT_EQ(jlist_currow(list), 1);
    t_host_dataview_info info;
    host_dataview_info(host_dataview_of((t_object *)x), &info);
    EXPECT_EQ(info.selected, nullptr);
    EXPECT_EQ(size_of(jlist_bang(list)), "6x4");
    EXPECT_EQ(list->selrow, 1);
}

TEST_F(JlistTest, EditsKeepTheRowsInOrderAndOwnTheirPictures)
{
    t_owner *x = owner();
    t_jlist *list = x->head.list;
    long before = host_live_surfaces();
    struct Edit {
        const char *msg;
        const char *file;
        long row;
        long result;
        V sizes;
        t_atom_long current;
    } edits[] = {
        {"replace", "red.png", 1, -1, {}, 0},                           // nothing to replace yet
        {"append", "red.png", 0, 0, {"6x4"}, 1},
        {"insert", "green.png", 2, 0, {"6x4", "8x6"}, 2},               // at numrows + 1: an append
        {"insert", "blue.png", 1, 0, {"10x8", "6x4", "8x6"}, 1},
        {"replace", "red.png", 2, 0, {"10x8", "6x4", "8x6"}, 2},        // the old red goes
        {"insert", "red.png", 5, -1, {"10x8", "6x4", "8x6"}, 2},
        {"insert", "red.png", 0, -1, {"10x8", "6x4", "8x6"}, 2},
        {"replace", "red.png", 4, -1, {"10x8", "6x4", "8x6"}, 2},
    };
    for (const Edit &e : edits) {
        x->selected->clear();
        t_atom av[2];
        atom_setsym(av, gensym(e.file));
        atom_setlong(av + 1, e.row);
        EXPECT_EQ(jlist_edit(list, gensym(e.msg), picture(e.file), 2, av), e.result) << e.msg << " " << e.row;
        EXPECT_EQ(sizes(list), e.sizes) << e.msg << " " << e.row;
        EXPECT_EQ(jlist_currow(list), e.current) << e.msg << " " << e.row;
        EXPECT_EQ(host_live_surfaces() - before, (long)e.sizes.size()) << e.msg << " " << e.row;
        if (e.result == 0) {
            EXPECT_EQ(*x->selected, V{"kvo.imagereel " + std::to_string(e.current)});
        }
    }
    EXPECT_EQ(console_lines(), (V{"error test.listowner: replace: no row 1", "error test.listowner: insert: no row 5",
                                  "error test.listowner: insert: no row 0",
                                  "error test.listowner: replace: no row 4"}));

    struct Delete {
        t_atom_long slot;
        long result;
        V sizes;
        t_atom_long current;
    } deletes[] = {
        {3, -1, {"10x8", "6x4", "8x6"}, 2},
        {2, 0, {"10x8", "6x4"}, 2},  // the last row: the new last row is current
        {0, 0, {"6x4"}, 1},          // the former row 2 moves up and is current
        {5, 1, {"6x4"}, 1},          // one row left: the owner clears the list instead
    };
    for (const Delete &d : deletes) {
        jlist_setdelete(list, d.slot);
        EXPECT_EQ(jlist_delete(list), d.result) << d.slot;
        EXPECT_EQ(sizes(list), d.sizes) << d.slot;
        EXPECT_EQ(jlist_currow(list), d.current) << d.slot;
        EXPECT_EQ(host_live_surfaces() - before, (long)d.sizes.size()) << d.slot;
    }
    jlist_clear(list);
    EXPECT_FALSE(jlist_hasdata(list));
    EXPECT_EQ(jlist_currow(list), 0);
    EXPECT_EQ(host_live_surfaces(), before);
}

// Rows added one at a time, at every kind of place, past many growths of the array: the rows keep the order a
// plain vector given the same edits keeps, the view holds one row per item (numbered 1..n), the edited row is
// current and selected in the view, and rows just past the end stay refused however much room the array has.
TEST_F(JlistTest, ManyEditsKeepTheOrderTheViewAndTheLimits)
{
    t_owner *x = owner("kvo.linepicker");
    t_jlist *list = x->head.list;
    t_object *dv = host_dataview_of((t_object *)x);
    std::vector<t_symbol *> model;
    auto check = [&](const std::string &step, t_atom_long current) {
        ASSERT_EQ(jlist_numrows(list), (t_atom_long)model.size()) << step;
        t_host_dataview_info info;
        host_dataview_info(dv, &info);
        ASSERT_EQ(info.rows, (long)model.size()) << step;
        for (size_t k = 0; k < model.size(); k++) {
            ASSERT_EQ(jlist_getdata(list, (t_atom_long)k + 1), model[k]) << step << " row " << k + 1;
            ASSERT_EQ(host_dataview_row(dv, (long)k), (t_rowref)(intptr_t)(k + 1)) << step;
        }
        EXPECT_EQ(jlist_currow(list), current) << step;
        EXPECT_EQ(info.selected, (t_rowref)(intptr_t)current) << step;
        EXPECT_EQ(jlist_getdata(list, (t_atom_long)model.size() + 1), nullptr) << step;
    };
    for (long i = 0; i < 300; i++) {
        t_symbol *word = gensym(("w" + std::to_string(i)).c_str());
        long n = (long)model.size();
        // in turn: after the last row, at row 1, in the middle, just before the last, a replace
        long row = i % 5 == 0 ? n + 1 : i % 5 == 1 ? 1 : i % 5 == 2 ? n / 2 + 1 : i % 5 == 3 ? std::max(1L, n) : 0;
        if (i % 5 == 4 && n > 0) {
            row = (i * 7) % n + 1;
            ASSERT_EQ(jlist_replace(list, row, word), 0) << i;
            model[(size_t)row - 1] = word;
        } else {
            if (i % 5 == 4)
                row = 1;
            ASSERT_EQ(i % 5 == 0 ? jlist_append(list, word) : jlist_insert(list, row, word), 0) << i;
            model.insert(model.begin() + (row - 1), word);
        }
        check("edit " + std::to_string(i), row);
        // every so often a row goes
        if (i % 11 == 10) {
            long slot = (i * 3) % (long)model.size();
            jlist_setdelete(list, slot);
            ASSERT_EQ(jlist_delete(list), 0) << i;
            model.erase(model.begin() + slot);
            check("delete " + std::to_string(i), std::min(slot + 1, (long)model.size()));
        }
    }
    // Rows taken from the front and added there again, past the room the array keeps before its first row.
    for (long i = 0; i < 200; i++) {
        jlist_setdelete(list, 0);
        ASSERT_EQ(jlist_delete(list), 0) << i;
        model.erase(model.begin());
        check("delete at the front " + std::to_string(i), 1);
    }
    for (long i = 0; i < 400; i++) {
        t_symbol *word = gensym(("f" + std::to_string(i)).c_str());
        ASSERT_EQ(jlist_insert(list, 1, word), 0) << i;
        model.insert(model.begin(), word);
        check("insert at the front " + std::to_string(i), 1);
    }
    host_console_clear();
    t_atom_long n = jlist_numrows(list);
    EXPECT_EQ(jlist_insert(list, n + 2, gensym("past")), -1);
    EXPECT_EQ(jlist_replace(list, n + 1, gensym("past")), -1);
    jlist_setdelete(list, n);
    EXPECT_EQ(jlist_delete(list), -1);
    check("refused", model.size() == 0 ? 0 : jlist_currow(list));
    EXPECT_EQ(console_lines(), (V{"error test.listowner: insert: no row " + std::to_string(n + 2),
                                  "error test.listowner: replace: no row " + std::to_string(n + 1),
                                  "error test.listowner: delete: no row " + std::to_string(n + 1)}));
}

// The array's room stays within a few times its rows whatever the edits: rows held steady while added at one
// end and taken from the other (either way round), edits at random places while the list grows and shrinks
// many times over, and a long list deleted down to two rows. After every edit the slots are at most four times
// the rows and 32 more; the rows are checked against a plain vector given the same edits.
TEST_F(JlistTest, TheArraysRoomStaysWithinAMultipleOfTheRows)
{
    t_owner *x = owner("kvo.linepicker");
    t_jlist *list = x->head.list;
    std::vector<t_symbol *> words;
    for (long i = 0; i < 4096; i++)
        words.push_back(gensym(("r" + std::to_string(i)).c_str()));
    std::vector<t_symbol *> model;
    long edits = 0, worst_over = 0;
    auto bound = [&](const std::string &step) {
        long over = (long)(list->capacity - 4 * list->numrows - 32);
        if (over > worst_over && (worst_over = over) > 0)
            ADD_FAILURE() << step << ": " << list->capacity << " slots for " << list->numrows << " rows";
        ASSERT_LE(list->front + list->numrows, list->capacity) << step;
    };
    auto same_rows = [&](const std::string &step) {
        ASSERT_EQ(jlist_numrows(list), (t_atom_long)model.size()) << step;
        for (size_t k = 0; k < model.size(); k++)
            ASSERT_EQ(jlist_getdata(list, (t_atom_long)k + 1), model[k]) << step << " row " << k + 1;
    };
    auto insert = [&](long row, const std::string &step) {
        t_symbol *w = words[(size_t)(edits++ % 4096)];
        ASSERT_EQ(jlist_insert(list, row, w), 0) << step;
        model.insert(model.begin() + (row - 1), w);
        bound(step);
    };
    auto erase = [&](long row, const std::string &step) {
        jlist_setdelete(list, row - 1);
        ASSERT_EQ(jlist_delete(list), 0) << step;
        model.erase(model.begin() + (row - 1));
        bound(step);
    };
    for (long i = 0; i < 1000; i++)
        insert(i + 1, "fill");
    // Added at the back and taken from the front, then the other way round.
    for (int way = 0; way < 2; way++) {
        for (long i = 0; i < 30000; i++) {
            std::string step = (way ? "front in, back out " : "back in, front out ") + std::to_string(i);
            if (way == 0) {
                insert((long)model.size() + 1, step);
                erase(1, step);
            } else {
                insert(1, step);
                erase((long)model.size(), step);
            }
            if (i % 5000 == 0)
                same_rows(step);
            x->selected->clear();
        }
        same_rows(way ? "front in, back out" : "back in, front out");
    }
    // Random places, the list growing to thousands of rows and shrinking to a few, again and again.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int phase = 0; phase < 12; phase++) {
        long goal = phase % 2 ? 3 : 500 + (long)next(3000);
        for (long i = 0; (long)model.size() != goal && i < 20000; i++) {
            long n = (long)model.size();
            std::string step = "phase " + std::to_string(phase) + " edit " + std::to_string(i);
            // mostly toward the goal, now and then the other way; near either end or anywhere
            bool grow = (n < goal) == (next(10) < 8);
            long where = next(3) == 0 ? (long)next(4) : next(3) == 1 ? n - (long)next(4) : (long)next((uint32_t)n + 1);
            if (grow || n < 3)
                insert(std::min(std::max(where, 0L), n) + 1, step);
            else
                erase(std::min(std::max(where, 0L), n - 1) + 1, step);
            x->selected->clear();
        }
        same_rows("phase " + std::to_string(phase));
    }
    // A long list deleted from the middle down to two rows gives its room back as it goes.
    while (model.size() < 20000)
        insert((long)model.size() / 2 + 1, "long");
    while (model.size() > 2)
        erase((long)model.size() / 2 + 1, "shrink");
    same_rows("shrunk");
    EXPECT_LE(list->capacity, 4 * 2 + 32);
}

TEST_F(JlistTest, TheOwnerSaysWhetherItListsTextsOrPictures)
{
    // The kind of item is what the owner passes in, whatever its class name says.
    long before = host_live_surfaces();
    t_owner *pictures = owner("kvo.linepicker @texts 0");
    t_owner *texts = owner("test.words @texts 1");
    EXPECT_FALSE(jlist_istext(pictures->head.list));
    EXPECT_TRUE(jlist_istext(texts->head.list));
    EXPECT_EQ(jlist_append(pictures->head.list, picture("red.png")), 0);
    EXPECT_EQ(jlist_append(texts->head.list, gensym("word")), 0);
    EXPECT_EQ(host_live_surfaces() - before, 1);
    EXPECT_EQ(jlist_getdata(texts->head.list, 1), gensym("word"));
    // a picture list destroys its pictures, a text list leaves its symbols
    jlist_clear(pictures->head.list);
    jlist_clear(texts->head.list);
    EXPECT_EQ(host_live_surfaces(), before);
}

TEST_F(JlistTest, OneLimitForFileNames)
{
    // A name fits when it fits the host's 2048-byte path buffer with its zero: 2047 bytes.
    EXPECT_TRUE(jlist_namefits(std::string(2047, 'a').c_str()));
    EXPECT_FALSE(jlist_namefits(std::string(2048, 'a').c_str()));
    EXPECT_FALSE(jlist_namefits(nullptr));
}

TEST_F(JlistTest, LoadingTakesEveryResourceOfTheTypeOrNone)
{
    t_owner *x = owner();
    t_jlist *list = x->head.list;
    long before = host_live_surfaces();
    EXPECT_EQ(jlist_load_from_xml(list, x->head.xml, gensym("reel-pictures.xml")), 1);
    EXPECT_EQ(sizes(list), (V{"6x4", "8x6", "10x8"}));
    EXPECT_EQ(jlist_currow(list), 1);
    EXPECT_EQ(*x->selected, V{"kvo.imagereel 1"});

    std::string longname(2048, 'a');
    struct Failure {
        std::string file;
        std::string error;
    } failures[] = {
        {"reel-missing.xml", "can't find reel-missing.xml"},
        {"reel-plain.txt", "reel-plain.txt is not an appropriate xml file"},
        {longname, "path " + longname + " too long"},
        {"reel-mixed.xml", "resource 1 is not of proper type"}, // text where a picture belongs
    };
    for (const Failure &f : failures) {
        jlist_load_from_xml(list, x->head.xml, gensym("reel-pictures.xml"));
        host_console_clear();
        EXPECT_EQ(jlist_load_from_xml(list, x->head.xml, gensym(f.file.c_str())), 0) << f.file;
        EXPECT_EQ(console_lines(), V{"error test.listowner: " + f.error}) << f.file;
    }
    // The last failed after the list was emptied, and kept nothing it had made.
    EXPECT_FALSE(jlist_hasdata(list));
    EXPECT_EQ(host_live_surfaces(), before);
}

TEST_F(JlistTest, TextsStayTheTextsTheFileHolds)
{
    t_owner *x = owner("kvo.linepicker");
    t_jlist *list = x->head.list;
    ASSERT_EQ(jlist_load_from_xml(list, x->head.xml, gensym("reel-texts.xml")), 1);
    ASSERT_EQ(jlist_numrows(list), 3);
    EXPECT_EQ(jlist_getdata(list, 1), gensym("first line"));
    EXPECT_EQ(jlist_getdata(list, 2), gensym("12")); // a number's text, still a text
    EXPECT_EQ(jlist_getdata(list, 3), gensym("dritte Zeile"));

    host_console_clear();
    EXPECT_EQ(jlist_load_from_xml(list, x->head.xml, gensym("reel-gap.xml")), 0);
    EXPECT_EQ(console_lines(), V{"error test.listowner: cannot find string resource 1"});
    EXPECT_FALSE(jlist_hasdata(list));

    // No resource at all: an empty array, row 1 current and nothing to bang.
    x->selected->clear();
    EXPECT_EQ(jlist_load_from_xml(list, x->head.xml, gensym("reel-none.xml")), 1);
    EXPECT_TRUE(jlist_hasdata(list));
    EXPECT_EQ(jlist_numrows(list), 0);
    EXPECT_EQ(jlist_currow(list), 1);
    EXPECT_EQ(jlist_bang(list), nullptr);
    EXPECT_TRUE(x->selected->empty());
}

// A resource file of the given resource elements, split over two containers after element `split`.
std::string resource_file(const std::vector<std::string> &elements, size_t split)
{
    std::string text = "<?xml version=\"1.0\"?>\n<resourcefile>\n<resource>\n";
    for (size_t k = 0; k < elements.size(); k++) {
        if (k == split)
            text += "</resource>\n<resource>\n";
        text += elements[k] + "\n";
    }
    return text + "</resource>\n</resourcefile>\n";
}

std::string hex_of_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), hex;
    const char *digits = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Long lists read whole: 3,000 resources written in an order of their own over two containers come back in
// number order, each with its own value; one missing or of the wrong kind in the middle is reported as for a
// short file and leaves the list empty, with nothing it made kept.
TEST_F(JlistTest, LongListsReadWholeInNumberOrder)
{
    const long N = 3000;
    // Document order: the odd numbers rising, then the even ones falling.
    std::vector<long> order;
    for (long i = 1; i < N; i += 2)
        order.push_back(i);
    for (long i = N - 2; i >= 0; i -= 2)
        order.push_back(i);
    const char *fixture[] = {"red.png", "green.png", "blue.png"};
    const char *size[] = {"6x4", "8x6", "10x8"};
    std::string hex[3];
    for (int k = 0; k < 3; k++)
        hex[k] = hex_of_file(fixtures() + "/" + fixture[k]);
    auto text_of_number = [](long i) { return "word " + std::to_string(i) + (i % 7 ? "" : " & more"); };
    auto element = [&](bool texts, long i) {
        return texts ? "<string number=\"" + std::to_string(i) + "\">" + "word " + std::to_string(i) +
                           (i % 7 ? "" : " &amp; more") + "</string>"
                     : "<image number=\"" + std::to_string(i) + "\"><![CDATA[" + hex[i % 3] + "]]></image>";
    };
    struct Case {
        const char *name;
        bool texts;
        long gap;       // number left out (another, N, takes its place), or -1
        long wrong;     // number holding the other kind of content, or -1
        std::string error;
    } cases[] = {
        {"long-texts.xml", true, -1, -1, ""},
        {"long-pictures.xml", false, -1, -1, ""},
        {"gap-texts.xml", true, 1500, -1, "cannot find string resource 1500"},
        {"gap-pictures.xml", false, 1501, -1, "cannot find image resource 1501"},
        {"wrong-pictures.xml", false, -1, 2001, "resource 2001 is not of proper type"},
    };
    host_searchpath_add(scratch.c_str());
    for (const Case &c : cases) {
        std::vector<std::string> elements;
        for (long i : order) {
            long number = i == c.gap ? N : i;
            elements.push_back(i == c.wrong ? "<image number=\"" + std::to_string(i) + "\">a text</image>"
                                            : element(c.texts, number));
        }
        std::ofstream(scratch + "/" + c.name) << resource_file(elements, elements.size() / 3);
        t_owner *x = owner(c.texts ? "kvo.linepicker" : "kvo.imagereel");
        t_jlist *list = x->head.list;
        long surfaces = host_live_surfaces(), blocks = host_live_blocks();
        host_console_clear();
        EXPECT_EQ(jlist_load_from_xml(list, x->head.xml, gensym(c.name)), c.error.empty() ? 1 : 0) << c.name;
        EXPECT_EQ(console_lines(), c.error.empty() ? V{} : V{"error test.listowner: " + c.error}) << c.name;
        if (!c.error.empty()) {
            EXPECT_FALSE(jlist_hasdata(list)) << c.name;
            EXPECT_EQ(host_live_surfaces(), surfaces) << c.name;
            EXPECT_EQ(host_live_blocks(), blocks) << c.name;
            continue;
        }
        ASSERT_EQ(jlist_numrows(list), N) << c.name;
        long wrong = 0;
        for (long i = 0; i < N; i++) {
            void *item = jlist_getdata(list, i + 1);
            bool right = c.texts ? item == gensym(text_of_number(i).c_str()) : size_of(item) == size[i % 3];
            if (!right && wrong++ < 5)
                ADD_FAILURE() << c.name << ": resource " << i;
        }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_EQ(jlist_currow(list), 1) << c.name;
    }
}

// A PNG made here byte by byte: 8-bit RGB rows of the colour `at` gives, in stored (uncompressed) deflate blocks,
// so the file is as large as its pixels (w * h * 3 bytes and a little more) whatever they are.
std::string stored_png(long w, long h, void (*at)(long x, long y, unsigned char rgb[3]))
{
    auto crc32 = [](const std::string &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        return ~c;
    };
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const std::string &type, const std::string &data) {
        return be32((uint32_t)data.size()) + type + data + be32(crc32(type + data));
    };
    std::string raw;
    for (long y = 0; y < h; y++) {
        raw += '\0';
        for (long x = 0; x < w; x++) {
            unsigned char rgb[3];
            at(x, y, rgb);
            raw.append((const char *)rgb, 3);
        }
    }
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z += (char)(at + n == raw.size());
        z += {(char)(n & 255), (char)(n >> 8), (char)(~n & 255), (char)((~n >> 8) & 255)};
        z.append(raw, at, n);
    }
    z += be32((b << 16) | a);
    std::string ihdr = be32((uint32_t)w) + be32((uint32_t)h) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// A picture of 1,400 x 1,400 pixels in a resource file: its data is one text of 11.8 MB of hex, past the 10 MB
// libxml2 takes in one text by default. It reads into a picture list, every pixel as written.
TEST_F(JlistTest, APictureOfManyMegabytesReadsFromAResourceFile)
{
    const long W = 1400, H = 1400;
    auto colour = [](long x, long y, unsigned char rgb[3]) {
        rgb[0] = (unsigned char)(x * 7 + y * 3);
        rgb[1] = (unsigned char)(x ^ y);
        rgb[2] = (unsigned char)(x * y);
    };
    std::string png = stored_png(W, H, colour);
    std::ofstream(scratch + "/big.png", std::ios::binary) << png;
    std::string hex = hex_of_file(scratch + "/big.png");
    ASSERT_GT(hex.size(), 10u * 1000 * 1000);
    std::ofstream(scratch + "/big.xml") << resource_file({"<image number=\"0\"><![CDATA[" + hex + "]]></image>"}, 1);
    host_searchpath_add(scratch.c_str());
    t_owner *x = owner();
    t_jlist *list = x->head.list;
    ASSERT_EQ(jlist_load_from_xml(list, x->head.xml, gensym("big.xml")), 1);
    EXPECT_EQ(console_lines(), V{});
    ASSERT_EQ(jlist_numrows(list), 1);
    t_jsurface *s = (t_jsurface *)jlist_getdata(list, 1);
    ASSERT_EQ(size_of(s), "1400x1400");
    long wrong = 0;
    for (long y = 0; y < H; y += 7)
        for (long px = 0; px < W; px += 13) {
            unsigned char rgb[3];
            colour(px, y, rgb);
            t_jrgba c;
            jgraphics_image_surface_get_pixel(s, px, y, &c);
            if ((std::lround(c.red * 255) != rgb[0] || std::lround(c.green * 255) != rgb[1] ||
                 std::lround(c.blue * 255) != rgb[2] || c.alpha != 1) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << px << "," << y;
        }
}

// Entities still cost no more than libxml2 allows them when texts may be long: ten levels of entities, each
// ten of the one below, in the "number" of a picture would be ten billion letters. The file is refused as any
// file that does not parse is.
TEST_F(JlistTest, EntitiesThatMultiplyAreRefused)
{
    std::string entities = "<!ENTITY a0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; i++) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; k++)
            entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    std::ofstream(scratch + "/laughs.xml")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE resourcefile [\n" + entities +
               "\n]>\n<resourcefile><resource><image number=\"&a9;\">00</image></resource></resourcefile>\n";
    host_searchpath_add(scratch.c_str());
    t_owner *x = owner();
    EXPECT_EQ(jlist_load_from_xml(x->head.list, x->head.xml, gensym("laughs.xml")), 0);
    EXPECT_EQ(console_lines(), (V{"error test.listowner: unable to parse file " + scratch + "/laughs.xml",
                                  "error test.listowner: laughs.xml is not an appropriate xml file"}));
}

// A list loads its file on a thread of its own while the main thread parses the file again and sets the
// record's tags: each load reads one whole document, the one before a parse or the one after it.
TEST_F(JlistTest, ListsLoadWhileTheDocumentIsParsedAgainOnAnotherThread)
{
    t_owner *x = owner("kvo.linepicker");
    t_jlist *list = x->head.list;
    std::atomic<int> wrong{0};
    while_thread_runs(
        40,
        [&](int) {
            if (jlist_load_from_xml(list, x->head.xml, gensym("reel-texts.xml")) != 1 || jlist_numrows(list) != 3 ||
                jlist_getdata(list, 3) != gensym("dritte Zeile") || jxmlfile_roottag(x->head.xml) != gensym("resourcefile"))
                wrong++;
        },
        [&](long) {
            jxmlfile_settags(x->head.xml, gensym("resourcefile"), gensym("resource"), gensym("string"));
            jxmlfile_doread(x->head.xml);
        });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(console_lines(), V{});
}

// A picture list loads on one thread while the other loads another file into the same document: the text that
// refuses a picture names the file as it stood, one of the two names whole, never one half written.
TEST_F(JlistTest, PicturesLoadWhileAnotherFileIsLoadedOnAnotherThread)
{
    // Picture 0 is the start of a GIF: no PNG or JPEG.
    const std::string file = scratch + "/gif.xml", other = scratch + "/gif-too.xml";
    for (const std::string &f : {file, other})
        std::ofstream(f) << resource_file({"<image number=\"0\"><![CDATA[474946383961010001000000]]></image>"}, 1);
    host_searchpath_add(scratch.c_str());
    t_owner *x = owner();
    char name[MAX_PATH_CHARS] = "gif-too.xml";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    const int ROUNDS = 40;
    // The other file is named and parsed in one step, so the list always meets a document of one of the two.
    while_thread_runs(
        ROUNDS, [&](int) { jlist_load_from_xml(x->head.list, x->head.xml, gensym("gif.xml")); },
        [&](long) { jxmlfile_load(x->head.xml, "gif-too.xml", path); });
    long named = 0;
    for (const std::string &line : console_lines()) {
        const bool whole = line == "error: graphics: image 0 of " + file + " is not a PNG or JPEG picture" ||
                           line == "error: graphics: image 0 of " + other + " is not a PNG or JPEG picture";
        EXPECT_TRUE(whole) << line;
        named += whole;
    }
    EXPECT_EQ(named, ROUNDS);
}

TEST_F(JlistTest, WrittenFilesAreResourceFilesThatReadBack)
{
    t_owner *t = owner("kvo.linepicker");
    const char *texts[] = {"one & two", "12", "<three>"};
    for (const char *s : texts)
        jlist_append(t->head.list, gensym(s));
    t_atom name;
    atom_setsym(&name, gensym("written-texts.xml"));
    jlist_write(t->head.list, gensym("write"), 1, &name);
    std::string file = scratch + "/written-texts.xml";
    EXPECT_EQ(run("xmllint --noout " + file + " 2>&1 && echo valid"), "valid\n");
    EXPECT_EQ(run("xmllint --xpath 'count(/resourcefile/resource/string)' " + file), "3\n");
    EXPECT_EQ(run("xmllint --xpath 'string(/resourcefile/resource/string[@number=\"0\"])' " + file), "one & two\n");
    EXPECT_EQ(run("xmllint --xpath 'string(/resourcefile/resource/string[@number=\"2\"])' " + file), "<three>\n");
    std::ifstream in(file);
    std::stringstream head;
    head << in.rdbuf();
    EXPECT_EQ(head.str().substr(0, 22), "<?xml version=\"1.0\"?>\n");

    // Pictures go as PNG data and come back the same, an empty row included.
    t_owner *p = owner();
    pictures(p, {"green.png", "red.png"});
    jlist_append(p->head.list, nullptr);
    atom_setsym(&name, gensym("written-pictures.xml"));
    jlist_write(p->head.list, gensym("write"), 1, &name);
    file = scratch + "/written-pictures.xml";
    EXPECT_EQ(run("xmllint --xpath 'count(/resourcefile/resource/image)' " + file), "3\n");
    EXPECT_EQ(run("xmllint --xpath 'substring(/resourcefile/resource/image[@number=\"0\"], 1, 16)' " + file),
              "89504E470D0A1A0A\n");
    t_owner *back = owner();
    host_searchpath_add(scratch.c_str());
    ASSERT_EQ(jlist_load_from_xml(back->head.list, back->head.xml, gensym("written-pictures.xml")), 1);
    EXPECT_EQ(sizes(back->head.list), (V{"8x6", "6x4", "none"}));
    t_jrgba c;
    jgraphics_image_surface_get_pixel((t_jsurface *)jlist_getdata(back->head.list, 2), 3, 2, &c);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
}

TEST_F(JlistTest, WritingAsksForANameWhenGivenNoneAndNeverLeavesAnEmptyFile)
{
    std::vector<std::string> lines;
    host_transcript_listen([](const char *line, void *arg) { ((std::vector<std::string> *)arg)->push_back(line); },
                           &lines);
    t_owner *x = owner("kvo.linepicker");
    // An empty list writes nothing: no file is made for it.
    t_atom name;
    atom_setsym(&name, gensym("empty.xml"));
    jlist_write(x->head.list, gensym("write"), 1, &name);
    EXPECT_EQ(run("ls " + scratch), "");

    jlist_append(x->head.list, gensym("only"));
    host_dialog_cancel();
    jlist_write(x->head.list, gensym("write"), 0, nullptr);
    host_dialog_answer(scratch.c_str(), "chosen.xml");
    jlist_write(x->head.list, gensym("write"), 0, nullptr);
    host_transcript_listen(nullptr, nullptr);
    EXPECT_EQ(lines, (V{"dialog save \"Save as:\" \"kvo.linepicker\" types \"TEXT\" -> cancel",
                        "dialog save \"Save as:\" \"kvo.linepicker\" types \"TEXT\" -> \"chosen.xml\""}));
    EXPECT_EQ(run("ls " + scratch), "chosen.xml\n");
    EXPECT_EQ(run("xmllint --xpath 'string(/resourcefile/resource/string[@number=\"0\"])' " + scratch +
                  "/chosen.xml"),
              "only\n");
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Written files keep their form byte for byte: texts of every kind of character (markup characters written as
// references, letters past ASCII as character references, an empty text as an empty element, blanks kept, a
// text that is no XML text refused with the error and left out, the rows after it keeping their numbers), one
// row, and pictures with an empty row among them. The expected files were written by the list before its
// writer was made to cost what its rows cost, and must stay as they are.
TEST_F(JlistTest, WrittenFilesKeepTheirFormByteForByte)
{
    struct Case {
        const char *file;
        const char *kind;
        std::vector<const char *> items; // texts, or picture fixtures (nullptr: an empty row)
        V console;
    } cases[] = {
        {"written-texts.xml", "kvo.linepicker",
         {"one & two", "12", "<three>", "", "quote ' and \"", "Umlaut \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x9C\x93",
          "  spaced  ", "]]>", "bad \x01 text", "after"},
         {"error test.listowner: unable to set text at xpath expression "
          "\"/resourcefile/resource/string[@number=8]\": not valid xml text"}},
        {"written-one.xml", "kvo.linepicker", {"only"}, {}},
        {"written-pictures.xml", "kvo.imagereel", {"green.png", "red.png", nullptr, "blue.png"}, {}},
    };
    for (const Case &c : cases) {
        t_owner *x = owner(c.kind);
        for (const char *item : c.items)
            jlist_append(x->head.list, jlist_istext(x->head.list) ? (void *)gensym(item) : (item ? picture(item) : nullptr));
        host_console_clear();
        t_atom name;
        atom_setsym(&name, gensym(c.file));
        jlist_write(x->head.list, gensym("write"), 1, &name);
        EXPECT_EQ(console_lines(), c.console) << c.file;
        std::string expected = file_bytes(std::string(KVO_SOURCE_DIR) + "/tests/modules/jlist/" + c.file);
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(file_bytes(scratch + "/" + c.file), expected) << c.file;
    }
}

// A long list is written as the rule says, worked out here apart from the writer: the declaration, then the
// root, its container and one element per row numbered from 0, all on one line, markup characters as
// references.
TEST_F(JlistTest, ALongListIsWrittenRowByRowInOneLine)
{
    const long N = 5000;
    t_owner *x = owner("kvo.linepicker");
    std::string expected = "<?xml version=\"1.0\"?>\n<resourcefile><resource>";
    for (long i = 0; i < N; i++) {
        std::string text = "row " + std::to_string(i) + (i % 3 ? "" : " & <more>");
        jlist_append(x->head.list, gensym(text.c_str()));
        std::string escaped = "row " + std::to_string(i) + (i % 3 ? "" : " &amp; &lt;more&gt;");
        expected += "<string number=\"" + std::to_string(i) + "\">" + escaped + "</string>";
    }
    expected += "</resource></resourcefile>\n";
    t_atom name;
    atom_setsym(&name, gensym("long.xml"));
    jlist_write(x->head.list, gensym("write"), 1, &name);
    EXPECT_EQ(console_lines(), V{});
    EXPECT_EQ(file_bytes(scratch + "/long.xml"), expected);
}
