// Printing: a picture is composed below its caption into the spool PNG of the temporary folder "print", shown
// in a native image view and handed to the print service stand-in, which writes the page into the print
// folder and the transcript; scripted failures reach the caller.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kvo.jsurface.h"
#include "kvo.pathname.h"
#include "kvo/hostview.h"
#include "picturefiles.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// A caller as the boxes are: prints its picture with a caption and says so when that fails.
struct t_printer {
    t_object ob;
    // Surface to print, null until a test sets it. It is not freed by the printer; the fixture's
    // list of made surfaces destroys it.
    t_jsurface *picture;
};

// Created and registered on the first SetUp, then reused by every later test.
t_class *printer_class;

void *printer_new()
{
    t_printer *x = (t_printer *)object_alloc(printer_class);
    x->picture = nullptr;
    return x;
}

void printer_print(t_printer *x, t_symbol *s, long ac, t_atom *av)
{
    // The first argument is taken as the caption, or an empty symbol without one. Any nonzero
    // result posts "unable to print" on the console.
    if (kvo_jsurface_print(x->picture, ac > 0 ? atom_getsym(av) : gensym("")))
        object_error(x, "unable to print");
}

// Lines delivered by the host transcript listener, cleared in each SetUp.
std::vector<std::string> transcript;

void on_transcript(const char *line, void *) { transcript.push_back(line); }

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32(const std::string &s, size_t at)
{
    // Big-endian 32-bit read. The caller must ensure four bytes exist at `at`.
    const unsigned char *p = (const unsigned char *)s.data() + at;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The pHYs chunk of a PNG file as "X Y UNIT", or "" without one.
std::string png_phys(const std::string &png)
{
    // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so the next chunk starts at at + 12 + len. The bound keeps the header and CRC
    // inside the file.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = be32(png, at);
        // The pHYs data is 9 bytes: X per unit, Y per unit, and a unit byte, where 1 means metre.
        // 1200 dpi / 0.0254 m gives 47244 pixels per metre.
        if (png.compare(at + 4, 4, "pHYs") == 0 && len == 9)
            return std::to_string(be32(png, at + 8)) + " " + std::to_string(be32(png, at + 12)) + " " +
                   std::to_string((unsigned char)png[at + 16]);
        at += 12 + len;
    }
    return "";
}

// Colours as 0..255 numbers, "R G B A".
std::string pixel(t_jsurface *s, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    // Channels from 0..1 are scaled and rounded: 1.0 becomes 255, 0.5 becomes 128.
    auto n = [](double v) { return std::to_string((int)(v * 255 + 0.5)); };
    return n(c.red) + " " + n(c.green) + " " + n(c.blue) + " " + n(c.alpha);
}

class PrintTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!printer_class) {
            printer_class =
                class_new("test.printer", (method)printer_new, nullptr, sizeof(t_printer), nullptr, 0);
            class_addmethod(printer_class, (method)printer_print, "print", A_GIMME, 0);
            class_register(gensym("nobox"), printer_class);
        }
        // One scratch folder per test name, emptied and rebuilt. It is made canonical so paths
        // compare equal with those the host reports.
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/print/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        for (const char *sub : {"/tmpbase", "/pages", "/default"})
            fs::create_directories(scratch + sub);
        scratch = fs::canonical(scratch).string();
        ASSERT_EQ(host_folder_set(HOST_FOLDER_TEMPBASE, (scratch + "/tmpbase").c_str()), 0);
        ASSERT_EQ(host_folder_set(HOST_FOLDER_DEFAULT, (scratch + "/default").c_str()), 0);
        ASSERT_EQ(host_print_folder_set((scratch + "/pages").c_str()), 0);
        // The spool path the tests expect the print code to write: tmpbase/kvo-<uid>/<maker
        // id>/print/<spool file>.
        spool = scratch + "/tmpbase/kvo-" + std::to_string(getuid()) + "/" KVO_MAKER_ID "/print/" +
                JSURFACE_SPOOL_FILE;
        // Clears recorded jobs and scripted failures so job numbers and page names start over in
        // each test.
        host_print_clear();
        host_print_fail(0);
        transcript.clear();
        host_transcript_listen(on_transcript, nullptr);
        // The live-surface count is noted here so TearDown can check that printing left no
        // surfaces behind.
        live_surfaces = host_live_surfaces();
        printer = (t_printer *)object_new_typed(gensym("nobox"), gensym("test.printer"), 0, nullptr);
    }
    void TearDown() override
    {
        // Destroys every surface the test made before the count is compared.
        for (t_jsurface *s : made)
            jgraphics_surface_destroy(s);
        object_free(printer);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        host_transcript_listen(nullptr, nullptr);
        host_print_folder_set(nullptr);
        host_folder_set(HOST_FOLDER_TEMPBASE, nullptr);
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        HostTest::TearDown();
    }
    // Left half red, right half blue, opaque.
    t_jsurface *two_colours(long w, long h)
    {
        t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
        t_jgraphics *g = jgraphics_create(s);
        jgraphics_set_source_rgba(g, 1, 0, 0, 1);
        // Integer halving: for a width of 7, red covers columns 0..2 and blue covers 3..6.
        jgraphics_rectangle(g, 0, 0, w / 2, h);
        jgraphics_fill(g);
        jgraphics_set_source_rgba(g, 0, 0, 1, 1);
        jgraphics_rectangle(g, w / 2, 0, w - w / 2, h);
        jgraphics_fill(g);
        jgraphics_destroy(g);
        made.push_back(s);
        return s;
    }
    t_jsurface *read(const std::string &path)
    {
        // Only surfaces that were read are added, so TearDown destroys them.
        t_jsurface *s = host_surface_read_file(path.c_str());
        if (s)
            made.push_back(s);
        return s;
    }

    std::string scratch, spool;
    t_printer *printer = nullptr;
    long live_surfaces = 0;
    std::vector<t_jsurface *> made;
};

} // namespace

TEST_F(PrintTest, PictureIsPrintedBelowItsCaptionThroughTheSpool)
{
    printer->picture = two_colours(40, 20);
    // The 40x20 picture plus a 16-pixel caption band gives a 40x36 page, named print-1.png.
    send(printer, "print \"Exercise 3\"");
    EXPECT_EQ(console_lines(), V{});
    EXPECT_EQ(transcript, V{"print \"Exercise 3\" 40x36 -> \"print-1.png\""});

    // The spool: 16 pixels taller, at 1200 dots per inch (47244 pixels per metre).
    t_jsurface *page = read(spool);
    ASSERT_NE(page, nullptr) << spool;
    EXPECT_EQ(jgraphics_image_surface_get_width(page), 40);
    EXPECT_EQ(jgraphics_image_surface_get_height(page), 36);
    EXPECT_EQ(png_phys(slurp(spool)), "47244 47244 1");
    // The picture fills rows 16..35, red left of column 20 and blue from it.
    for (long y = 0; y < 20; y++)
        for (long x = 0; x < 40; x++)
            ASSERT_EQ(pixel(page, x, y + 16), x < 20 ? "255 0 0 255" : "0 0 255 255") << x << "," << y;
    // The band: clear left of the caption's origin, black ink of the caption right of it.
    long ink = 0;
    for (long y = 0; y < 16; y++)
        for (long x = 0; x < 40; x++) {
            std::string p = pixel(page, x, y);
            // Columns 0..8 stay fully clear. Past them, any non-clear pixel must be black, with
            // any alpha for edge shading. More than 20 such pixels show the caption was drawn.
            if (x < 9)
                ASSERT_EQ(p, "0 0 0 0") << x << "," << y;
            else if (p != "0 0 0 0") {
                ASSERT_EQ(p.substr(0, 6), "0 0 0 ") << x << "," << y;
                ink++;
            }
        }
    EXPECT_GT(ink, 20);

    // The service got the spool in a view of the page's size with the caption, and printed what it showed.
    ASSERT_EQ(host_print_count(), 1);
    const t_host_print_job *job = host_print_get(0);
    EXPECT_STREQ(job->title, "Exercise 3");
    EXPECT_EQ(job->width, 40);
    EXPECT_EQ(job->height, 36);
    EXPECT_EQ(job->image, spool);
    EXPECT_EQ(job->page, scratch + "/pages/print-1.png");
    EXPECT_EQ(job->result, 0);
    t_jsurface *printed = read(job->page);
    ASSERT_NE(printed, nullptr);
    // The page written by the service matches the spool pixel for pixel.
    for (long y = 0; y < 36; y++)
        for (long x = 0; x < 40; x++)
            ASSERT_EQ(pixel(printed, x, y), pixel(page, x, y)) << x << "," << y;
    EXPECT_EQ(slurp(scratch + "/pages/print-1.txt"), "Exercise 3");
}

TEST_F(PrintTest, EveryPrintOverwritesTheSpoolAndKeepsIt)
{
    printer->picture = two_colours(40, 20);
    send(printer, "print first");
    // The second picture gives 7x19 (3 + 16). The spool is overwritten, and the page number
    // continues to print-2.
    printer->picture = two_colours(7, 3);
    send(printer, "print");
    EXPECT_EQ(transcript, (V{"print \"first\" 40x36 -> \"print-1.png\"", "print \"\" 7x19 -> \"print-2.png\""}));
    t_jsurface *page = read(spool);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(page), 7);
    EXPECT_EQ(jgraphics_image_surface_get_height(page), 19);
    EXPECT_EQ(pixel(page, 0, 16), "255 0 0 255");
    EXPECT_EQ(pixel(page, 6, 18), "0 0 255 255");
    // An empty caption writes an empty text file.
    EXPECT_EQ(slurp(scratch + "/pages/print-2.txt"), "");
}

TEST_F(PrintTest, ScriptedFailureReachesTheCaller)
{
    printer->picture = two_colours(40, 20);
    // Scripts exactly one failure. The job is still recorded, with PRINT_ERR_FAILED and an empty
    // page, and no file is written.
    host_print_fail(1);
    send(printer, "print lost");
    EXPECT_EQ(console_lines(), V{"error test.printer: unable to print"});
    EXPECT_FALSE(fs::exists(scratch + "/pages/print-1.png"));
    ASSERT_EQ(host_print_count(), 1);
    EXPECT_EQ(host_print_get(0)->result, PRINT_ERR_FAILED);
    EXPECT_STREQ(host_print_get(0)->page, "");
    // The next print succeeds and is named print-1, since the failed job wrote no page.
    EXPECT_EQ(kvo_jsurface_print(printer->picture, gensym("kept")), 0) << "only one failure was scripted";
    EXPECT_EQ(transcript, (V{"print \"lost\" 40x36 -> failed", "print \"kept\" 40x36 -> \"print-1.png\""}));
}

TEST_F(PrintTest, NothingToShowGivesNoView)
{
    // A null view gives -1. A null surface or a 0x0 surface gives -2.
    EXPECT_EQ(kvo_print(nullptr), -1);
    EXPECT_EQ(kvo_jsurface_print(nullptr, gensym("none")), -2);
    EXPECT_EQ(kvo_jsurface_print(two_colours(0, 0), gensym("empty")), -2);
    // Without a private temporary folder the spool is not written anywhere else, and nothing is printed.
    std::ofstream(scratch + "/tmpbase/kvo-" + std::to_string(getuid())) << "not a folder";
    host_console_clear();
    EXPECT_EQ(kvo_jsurface_print(two_colours(4, 4), gensym("nowhere")), -2);
    EXPECT_TRUE(fs::is_empty(scratch + "/default"));
    EXPECT_EQ(host_print_count(), 0);
    EXPECT_EQ(transcript, V{});
}

// A 2x1 image shown in a 20x10 view is scaled, so x=2 lands in red and x=17 in blue.
TEST_F(PrintTest, ServiceShowsTheImageScaledToTheViewFrame)
{
    std::string image = scratch + "/two.png";
    ASSERT_EQ(host_surface_write_png(two_colours(2, 1), image.c_str(), 0), 0);
    std::ofstream(scratch + "/text.png") << "no picture";
    struct {
        const char *file;
        double w, h;
        bool made;
    } views[] = {{"two.png", 20, 10, true}, {"missing.png", 20, 10, false}, {"text.png", 20, 10, false},
                 {"two.png", 0, 10, false}, {"two.png", 20, 0.5, false}};
    for (auto &c : views) {
        t_nativeview *v = nativeview_image_new((scratch + "/" + c.file).c_str(), c.w, c.h, "t");
        EXPECT_EQ(v != nullptr, c.made) << c.file << " " << c.w << "x" << c.h;
        nativeview_free(v);
    }

    t_nativeview *v = nativeview_image_new(image.c_str(), 20, 10, "wide");
    ASSERT_EQ(print_operation_run(v), 0);
    t_jsurface *page = read(scratch + "/pages/print-1.png");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(page), 20);
    EXPECT_EQ(jgraphics_image_surface_get_height(page), 10);
    EXPECT_EQ(pixel(page, 2, 5), "255 0 0 255");
    EXPECT_EQ(pixel(page, 17, 5), "0 0 255 255");

    // Without a print folder the job only goes to the transcript.
    ASSERT_EQ(host_print_folder_set(nullptr), 0);
    EXPECT_EQ(print_operation_run(v), 0);
    EXPECT_STREQ(host_print_get(1)->page, "");
    nativeview_free(v);
    // A freed view fails with PRINT_ERR_FAILED. A folder that does not exist is refused with
    // PATH_ERR_NO_FOLDER.
    EXPECT_EQ(print_operation_run(v), PRINT_ERR_FAILED) << "a freed view";
    EXPECT_EQ(host_print_folder_set((scratch + "/nothing").c_str()), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(transcript, (V{"print \"wide\" 20x10 -> \"print-1.png\"", "print \"wide\" 20x10"}));
}

TEST_F(PrintTest, APageLargerThanThePrinterTakesIsRefusedFromItsHeader)
{
    // PNG and JPEG pages one pixel past the printer's side, either way, are refused with the printer's own text
    // before they are read (so the reader says nothing); a page of the longest side is shown.
    struct {
        const char *file;
        Bytes data;
        // The printer takes at most 32767 pixels per side. Headers are rewritten one pixel past
        // that, or to 40000 for the wide JPEG. Pages whose longest side is exactly 32767 are
        // shown.
        const char *size; // "" : shown
    } pages[] = {
        {"wide.png", png_resized(png_zeros(4, 4, 0, 8), 32768, 4), "32768 by 4"},
        {"tall.png", png_resized(png_zeros(4, 4, 0, 8), 4, 32768), "4 by 32768"},
        {"wide.jpg", jpeg_resized(jpeg_file(8, 8, 1, false), 40000, 8), "40000 by 8"},
        {"tall.jpg", jpeg_resized(jpeg_file(8, 8, 1, false), 8, 32768), "8 by 32768"},
        {"longest.png", png_zeros(32767, 1, 0, 1), ""},
        {"longest.jpg", jpeg_file(8, 32767, 1, false), ""},
    };
    for (auto &c : pages) {
        std::string path = scratch + "/" + c.file;
        std::ofstream(path, std::ios::binary).write((const char *)c.data.data(), (std::streamsize)c.data.size());
        // Cleared for each page, so only that page's message, or none, is checked.
        host_console_clear();
        t_nativeview *v = nativeview_image_new(path.c_str(), 20, 10, "t");
        EXPECT_EQ(v != nullptr, !*c.size) << c.file;
        nativeview_free(v);
        V said = console_lines();
        if (*c.size)
            EXPECT_EQ(said, V{std::string("error: print: a page of ") + c.size +
                              " pixels is larger than the printer takes (32767 by 32767 at most)"})
                << c.file;
        else
            EXPECT_EQ(said, V{}) << c.file;
    }
}
