// Painting the whole score: staves, rhythm bands, brackets, the gaps between systems, the dictation header,
// print colours, the layer at the scroll position and the PNG export. Expected positions come from the staff
// geometry: a staff unit is rhythm band R, space above A, the staff (24) and space below B tall; its lines run
// from x 12 to 6 pixels before the right edge; systems are the staff units plus the space below the system.
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "musicscore_box_fixture.h"
#include "musicscore_draw_fixture.h"
#include "kvo/box.h"
#include "kvo/patcher.h"
#include "kvo.jscrollbar.h"

namespace {

class PaintTest : public DrawTest {
protected:
    void layout(long staves, long systems, long belowsystem)
    {
        setattr(musicscore_numberofstaves, staves);
        setattr(musicscore_numberofsystems, systems);
        setattr(musicscore_belowsystem, belowsystem);
    }
    void setattr(t_max_err (*setter)(t_musicscore *, void *, long, t_atom *), long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        setter(x, nullptr, 1, &a);
    }
    void paint(const std::string &picture)
    {
        musicscore_init(x);
        musicscore_paintall(x);
        keep_picture(surface(), picture);
    }
    // A one-pixel line of the staff colour centred on an integer row darkens that row and the one above it
    // by half.
    bool staffline(double px, double y) const { return grey(px, y) < 0.6 && grey(px, y - 1) < 0.6; }
};

TEST_F(PaintTest, StavesBandsBracketsAndGaps)
{
    const struct {
        long staves, systems, belowsystem;
        long dictation;
    } cases[] = {{1, 2, 20, 0}, {3, 2, 20, 0}, {3, 2, 20, 1}, {1, 1, 0, 1}};
    for (const auto &c : cases) {
        musicscore_set_dictationmode(x, c.dictation);
        layout(c.staves, c.systems, c.belowsystem);
        paint("paint-staves-" + std::to_string(c.staves) + "x" + std::to_string(c.systems) + "-" +
              std::to_string(c.dictation));
        const std::string label = std::to_string(c.staves) + " staves, " + std::to_string(c.systems) + " systems";
        const double unit = 7 + 24 + 24 + 24, system = c.staves * unit + c.belowsystem;
        // the offscreen holds every system
        ASSERT_GE(jgraphics_image_surface_get_height(surface()), (long)(c.systems * system)) << label;
        for (long s = 0; s < c.systems; s++) {
            for (long k = 0; k < c.staves; k++) {
                const double top = s * system + k * unit;
                for (long line = 0; line < 5; line++) {
                    const double y = top + 31 + 6 * line;
                    EXPECT_TRUE(staffline(300, y)) << label << " system " << s << " staff " << k << " line " << line;
                    EXPECT_TRUE(staffline(12, y) && staffline(393, y)) << label << " line ends";
                    // the bracket of several staves runs along their left ends
                    EXPECT_TRUE((c.staves > 1 || blank(11, y)) && blank(394, y)) << label << " line ends";
                    EXPECT_TRUE(blank(300, y + 2)) << label;
                }
                // the rhythm band: light grey lines at its top (but for the score's first) and at its bottom
                const double band = grey(300, top + 7);
                EXPECT_NEAR(band, 0.875, 0.02) << label;
                EXPECT_NEAR(grey(0, top + 7), 0.875, 0.02) << label;
                if (s || k) {
                    EXPECT_NEAR(grey(300, top), 0.875, 0.02) << label;
                } else {
                    EXPECT_TRUE(blank(300, 0)) << label;
                }
                EXPECT_TRUE(blank(300, top + 3)) << label;
            }
            // the gap below the system
            if (c.belowsystem) {
                EXPECT_NEAR(grey(300, s * system + c.staves * unit + c.belowsystem / 2), 0.96, 0.005) << label;
            }
            // the bracket: 3 pixels wide at x 7 from a pixel above the first top line to the last bottom line
            const double first_top = s * system + 31, last_bottom = s * system + (c.staves - 1) * unit + 55;
            if (c.staves > 1) {
                EXPECT_LT(grey(6, (first_top + last_bottom) / 2), 0.1) << label;
                EXPECT_LT(grey(7, (first_top + last_bottom) / 2), 0.1) << label;
                EXPECT_TRUE(ink(12, first_top + 40)) << label;
                EXPECT_TRUE(blank(7, last_bottom + 8)) << label;
            } else {
                EXPECT_TRUE(blank(7, first_top + 12)) << label;
            }
        }
    }
}

TEST_F(PaintTest, NoRhythmBandDrawsNoBandLines)
{
    setattr(musicscore_rhythmspace, 0);
    layout(1, 2, 0);
    paint("paint-no-band");
    // the staff starts abovestaff pixels below the unit top; the units are 72 pixels tall
    for (long s = 0; s < 2; s++) {
        EXPECT_TRUE(staffline(300, s * 72 + 24)) << s;
        for (double y : {0.0, 1.0, 7.0})
            EXPECT_TRUE(blank(300, s * 72 + y)) << s << " " << y;
    }
    EXPECT_TRUE(blank(300, 71));
}

TEST_F(PaintTest, ZeroStavesOrSystemsPaintNothingAndDivideByNothing)
{
    for (auto c : {std::make_pair(0L, 2L), std::make_pair(2L, 0L), std::make_pair(0L, 0L)}) {
        layout(c.first, c.second, 0);
        musicscore_set_dictationmode(x, 1);
        paint("paint-empty");
        for (double y = 0; y < HEIGHT; y += 3)
            EXPECT_TRUE(blank(300, y)) << c.first << " " << c.second << " " << y;
        // a note still finds a staff (the first) and is drawn
        t_drawlist_entry *e = note(100, 43);
        e->text[1] = 'q';
        paint("paint-empty-note");
        EXPECT_TRUE(ink(e->left + width("nq") / 2 + 4, 43)) << c.first << " " << c.second;
        musicscore_clear(x);
    }
}

// The header a musician expects at the start of a treble or bass staff, drawn by hand.
struct Header {
    short clef;
    short key;
    short numerator, denominator;
};

TEST_F(PaintTest, DictationHeaderOfEveryStaff)
{
    const struct {
        Header h;
        std::vector<double> rise; // each sign's height above the bottom line
    } cases[] = {
        {{0, 3, 4, 4}, {24, 15, 27}},              // F C G sharps from the top line of a treble staff
        {{1, -2, 12, 8}, {6, 15}},                 // B E flats from the second line of a bass staff
        {{0, -4, 6, 8}, {12, 21, 9, 18}},          // B E A D
        {{1, 8, 2, 2}, {18, 9, 21, 12, 3, 15, 6, 18}}, // the eighth sign 12 above the seventh
        {{0, 0, 3, 4}, {}},
    };
    for (const auto &c : cases) {
        x->clefs[0] = c.h.clef;
        x->key_signature = c.h.key;
        x->time_numerator = c.h.numerator;
        x->time_denominator = c.h.denominator;
        musicscore_set_dictationmode(x, 1);
        layout(1, 2, 0);
        paint("paint-header-" + std::to_string(c.h.key));

        RefPicture ref((long)WIDTH, (long)jgraphics_image_surface_get_height(surface()), x->music_font);
        const char *sign = c.h.key > 0 ? "#" : c.h.key < 0 ? "b" : " ";
        const double wa = width(sign);
        char num[8], den[8];
        snprintf(num, sizeof num, "%d", c.h.numerator);
        snprintf(den, sizeof den, "%d", c.h.denominator);
        const double wn = width(num), wd = width(den);
        for (long s = 0; s < 2; s++) {
            const double top = s * 79.0, bottom = top + 55;
            t_jrgba band;
            set_jrgba_from_palette_index(25, &band);
            jgraphics_set_source_jrgba(ref.g, &band);
            if (s)
                ref.line(0, top, WIDTH, top, 1);
            ref.line(0, top + 7, WIDTH, top + 7, 1);
            jgraphics_set_source_rgba(ref.g, 0, 0, 0, 1);
            for (long line = 0; line < 5; line++)
                ref.line(12, top + 31 + 6 * line, WIDTH - 6, top + 31 + 6 * line, 1);
            // the treble clef round the second line from the bottom, the bass clef round the fourth
            const char *clef = c.h.clef ? "?" : "&";
            ref.text(15, bottom - (c.h.clef ? 18 : 6), clef);
            const double p1 = 15 + width(clef);
            for (size_t i = 0; i < c.rise.size(); i++)
                ref.text(p1 + 5 + (double)i * wa, bottom - c.rise[i], sign);
            const double p2 = p1 + 5 + wa * (double)c.rise.size();
            if (s == 0) {
                ref.text(p2 + 3, bottom - 18, num);
                ref.text(p2 + 3 + (wn - wd) / 2, bottom - 6, den);
            }
        }
        std::string first;
        EXPECT_EQ(differing(surface(), ref.surface, 0.02, &first), 0) << c.h.key << " " << first;
        EXPECT_EQ(x->header_width, (long)((double)(long)wd + (wn - wd) / 2 + wa * (double)c.rise.size() + 4))
            << c.h.key;
    }
}

TEST_F(PaintTest, PrintColoursWhitenBandsAndGaps)
{
    layout(2, 2, 20);
    const double gap = 2 * 79 + 10;
    musicscore_set_printing(x, 1);
    keep_picture(surface(), "paint-printing");
    EXPECT_TRUE(blank(300, 7) && blank(300, 6));
    EXPECT_TRUE(blank(300, gap));
    EXPECT_TRUE(staffline(300, 31));
    EXPECT_EQ(x->dirty, 1);
    musicscore_set_printing(x, 0);
    EXPECT_NEAR(grey(300, 7), 0.875, 0.02);
    EXPECT_NEAR(grey(300, gap), 0.96, 0.005);
}

TEST_F(PaintTest, EntriesArePaintedOverTheStavesAlongTheChain)
{
    // a white line over the staff hides the staff where it runs only when it is drawn after it
    x->pen_width = 3;
    x->colour = 0;
    musicscore_moveto(x, 100, 43);
    musicscore_lineto(x, 200, 43);
    x->colour = 1;
    musicscore_moveto(x, 150, 30);
    musicscore_lineto(x, 150, 60);
    paint("paint-order");
    EXPECT_TRUE(blank(120, 43) && blank(120, 42));
    EXPECT_TRUE(staffline(90, 43));
    EXPECT_TRUE(ink(150, 43));
}

TEST_F(PaintTest, ExportWritesTheWholeScoreThroughTheSaveDialog)
{
    layout(2, 3, 10);
    musicscore_set_dictationmode(x, 1);
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures";
    mkdir(folder.c_str(), 0755);
    std::string file = folder + "/paint-export.png";
    unlink(file.c_str());
    host_dialog_answer(folder.c_str(), "paint-export.png");
    musicscore_export(x, "Save dictation as:", "Dictation.png");
    t_jsurface *read = host_surface_read_file(file.c_str());
    ASSERT_TRUE(read);
    // every system, though the box is shorter, and the staves already painted
    EXPECT_EQ(jgraphics_image_surface_get_width(read), (long)WIDTH);
    EXPECT_EQ(jgraphics_image_surface_get_height(read), 3 * (2 * 79 + 10));
    EXPECT_LT(grey_of(read, 300, 2 * 168 + 79 + 31), 0.6);
    jgraphics_surface_destroy(read);
    // 1200 dots per inch: 47244 pixels per metre in the pHYs chunk
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<unsigned char> bytes(4096);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    const unsigned char phys[] = {'p', 'H', 'Y', 's', 0, 0, 0xB8, 0x8C, 0, 0, 0xB8, 0x8C, 1};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), phys, phys + sizeof phys), bytes.end());
    EXPECT_TRUE(console_lines().empty());

    // a cancelled dialog writes nothing and says nothing
    unlink(file.c_str());
    host_dialog_cancel();
    musicscore_export(x, "Save dictation as:", "Dictation.png");
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(PaintTest, PrintsTheWholeScoreInPrintColours)
{
    layout(2, 2, 20);
    const double gap = 2 * 79 + 10;
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures/printed";
    mkdir((std::string(KVO_BINARY_DIR) + "/test-pictures").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(host_print_folder_set(folder.c_str()), 0);
    host_print_clear();
    EXPECT_EQ(musicscore_print(x, gensym("Dictation 3")), 0);
    ASSERT_EQ(host_print_count(), 1);
    const t_host_print_job *job = host_print_get(0);
    EXPECT_STREQ(job->title, "Dictation 3");
    // the page: a 16-pixel caption band above the whole score
    EXPECT_EQ(job->width, (long)WIDTH);
    EXPECT_EQ(job->height, 2 * (2 * 79 + 20) + 16);
    t_jsurface *page = host_surface_read_file(job->page);
    ASSERT_TRUE(page);
    EXPECT_GT(grey_of(page, 300, 16 + 7), 0.97);
    EXPECT_GT(grey_of(page, 300, 16 + gap), 0.97);
    EXPECT_LT(grey_of(page, 300, 16 + 31), 0.6);
    jgraphics_surface_destroy(page);
    // the screen keeps its colours
    EXPECT_NEAR(grey(300, 7), 0.875, 0.02);
    EXPECT_NEAR(grey(300, gap), 0.96, 0.005);

    host_print_fail(1);
    EXPECT_NE(musicscore_print(x, gensym("")), 0);
    host_print_folder_set(nullptr);
    host_print_clear();
}

// ----- the layer of a box -----

class LayerTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        musicscore_host = musicscore_host_defaults;
        if (!scorebox_class) {
            t_class *c = class_new("test.scorebox", (method)scorebox_new, (method)scorebox_free,
                                   sizeof(t_scorebox), nullptr, A_GIMME, 0);
            class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
            jbox_initclass(c, 0x80000);
            class_addmethod(c, (method)scorebox_paint, "paint", A_CANT, 0);
            class_register(gensym("box"), c);
            scorebox_class = c;
        }
        patcher = patcher_new();
        std::vector<t_atom> a = parse("@patching_rect 0 0 300 100");
        b = (t_scorebox *)patcher_newobject(patcher, gensym("test.scorebox"), 0, nullptr,
                                            attr_args_dictionary((long)a.size(), a.data()));
        ASSERT_TRUE(b);
        view = host_patcher_view(host_box_patcher((t_object *)b), 0);
    }
    void TearDown() override
    {
        patcher_free(patcher);
        HostTest::TearDown();
    }
    t_patcher *patcher = nullptr;
    t_scorebox *b = nullptr;
    t_object *view = nullptr;
};

TEST_F(LayerTest, LayerShowsTheScoreFromTheScrollPosition)
{
    t_atom a;
    atom_setlong(&a, 3);
    musicscore_numberofsystems(b->score, nullptr, 1, &a);
    t_jsurface *before = host_paint_box((t_object *)b, view);
    keep_picture(before, "layer-top");
    // the staff lines of the first system at 31 to 55, drawn to 6 pixels before the scroll bar
    EXPECT_LT(grey_of(before, 200, 31), 0.6);
    EXPECT_LT(grey_of(before, 275, 31), 0.6);
    EXPECT_GT(grey_of(before, 276, 31), 0.97);
    jgraphics_surface_destroy(before);

    jscrollbar_setcurval(b->score->scrollbar, view, 40);
    jbox_invalidate_layer((t_object *)b, nullptr, gensym(MUSICSCORE_LAYER));
    t_jsurface *after = host_paint_box((t_object *)b, view);
    keep_picture(after, "layer-scrolled");
    // 40 pixels further down the score: the second system's lines (79 + 31 = 110) show at 70
    EXPECT_LT(grey_of(after, 200, 70), 0.6);
    EXPECT_LT(grey_of(after, 200, 7 + 79 - 40), 0.9);
    EXPECT_GT(grey_of(after, 200, 31), 0.97);
    jgraphics_surface_destroy(after);
}

TEST_F(LayerTest, PaintCopiesUntilSomethingChanges)
{
    t_symbol *layer = gensym(MUSICSCORE_LAYER);
    jgraphics_surface_destroy(host_paint_box((t_object *)b, view));
    long opened = host_layer_openings((t_object *)b, view, layer);
    jgraphics_surface_destroy(host_paint_box((t_object *)b, view));
    EXPECT_EQ(host_layer_openings((t_object *)b, view, layer), opened);
    musicscore_redraw(b->score);
    jgraphics_surface_destroy(host_paint_box((t_object *)b, view));
    EXPECT_EQ(host_layer_openings((t_object *)b, view, layer), opened + 1);
    EXPECT_EQ(b->score->dirty, 0);
}

// The test box holds no region of its own: the engine's calls take it themselves. Another thread changes the
// layout, writes notes, switches the scroll bar and clears while this thread paints, prints and exports; a
// layout change replaces the offscreen, so a print or export that read it outside the region would read freed
// pixels. ThreadSanitizer sees every access.
TEST_F(LayerTest, EngineCallsFromAnotherThreadWhilePaintingPrintingAndExporting)
{
    std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures/threads";
    mkdir((std::string(KVO_BINARY_DIR) + "/test-pictures").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(host_print_folder_set(folder.c_str()), 0);
    host_print_clear();
    t_musicscore *x = b->score;
    const auto round = [&](int i) {
        t_atom a;
        atom_setlong(&a, 1 + i % 4);
        musicscore_numberofsystems(x, nullptr, 1, &a);
        musicscore_moveto(x, 60 + i % 200, 49);
        musicscore_note(x, 0);
        musicscore_vscroll(x, i % 2);
        if (i % 50 == 49)
            musicscore_clear(x);
    };
    while_thread_runs(200, round, [&](long) {
        jgraphics_surface_destroy(host_paint_box((t_object *)b, view));
        musicscore_print(x, gensym("threads"));
        host_dialog_answer(folder.c_str(), "threads.png");
        musicscore_export(x, "Save dictation as:", "Dictation.png");
        host_print_clear();
    });
    // Round 199 set 1 + 199 % 4 = 4 systems of 79 pixels, the scroll bar, and cleared the notes.
    EXPECT_EQ(x->list.first, nullptr);
    EXPECT_NE(x->scrollbar, nullptr);
    EXPECT_EQ(musicscore_print(x, gensym("after")), 0);
    ASSERT_EQ(host_print_count(), 1);
    EXPECT_EQ(host_print_get(0)->width, 300);
    EXPECT_EQ(host_print_get(0)->height, 4 * 79 + 16);
    std::string file = folder + "/threads.png";
    unlink(file.c_str());
    host_dialog_answer(folder.c_str(), "threads.png");
    musicscore_export(x, "Save dictation as:", "Dictation.png");
    t_jsurface *read = host_surface_read_file(file.c_str());
    ASSERT_TRUE(read);
    EXPECT_EQ(jgraphics_image_surface_get_height(read), 4 * 79);
    jgraphics_surface_destroy(read);
    EXPECT_TRUE(console_lines().empty());
    host_print_folder_set(nullptr);
    host_print_clear();
}

// Rhythm, duration and velocity lists rewrite the notes a paint draws (glyphs, beams, tuplets) and make and
// delete tie copies; the engine's list entries take the region themselves, so another thread may send them while
// this thread paints.
TEST_F(LayerTest, RhythmListsFromAnotherThreadWhilePainting)
{
    t_musicscore *x = b->score;
    for (long left : {60, 100, 140, 180}) {
        musicscore_moveto(x, left, 49);
        musicscore_note(x, 0);
    }
    const auto round = [&](int i) {
        for (const char *list : {"q = e t 3 1 1 -t", "e q h w", "1 1 2 2"}) {
            std::vector<t_atom> rhythm = parse(list);
            musicscore_moveto(x, 60, 49);
            musicscore_rhythm(x, (long)rhythm.size(), rhythm.data());
        }
        std::vector<t_atom> durations = parse("480 240 240 " + std::to_string(100 + i));
        std::vector<t_atom> velocities = parse("90 80 70 " + std::to_string(i % 128));
        musicscore_moveto(x, 60, 49);
        musicscore_duration(x, (long)durations.size(), durations.data());
        musicscore_moveto(x, 60, 49);
        musicscore_velocity(x, (long)velocities.size(), velocities.data());
    };
    while_thread_runs(300, round, [&](long) { jgraphics_surface_destroy(host_paint_box((t_object *)b, view)); });
    // The last list of round 299 gave the four notes (the lists before it took the tie copy away) one beam, one
    // beam, two and two; then came the durations 480 240 240 399 and the velocities 90 80 70 299 % 128 = 43.
    std::vector<std::vector<long>> got;
    for (t_drawlist_entry *e = x->list.first; e; e = e->newer)
        got.push_back({(long)e->left, (long)e->beams, (long)e->duration, (long)e->velocity});
    std::sort(got.begin(), got.end());
    for (auto &note : got)
        note.erase(note.begin());
    EXPECT_EQ(got, (std::vector<std::vector<long>>{{1, 480, 90}, {1, 240, 80}, {2, 240, 70}, {2, 399, 43}}));
    EXPECT_TRUE(console_lines().empty());
}

} // namespace
