// The drawing pane in a small box of the test's own that embeds it the way the mistake-marking box and the
// dictation box do: texts and characters placed at the pen, pictures from a resource file and from a plain
// image file (centred or at the pen), erase, repaint and clear, the content height and the scroll bar, box
// resizes, the mouse and printing. Pictures are written by the test as PNG data of known sizes and colours,
// so every expected place and pixel follows from the pane's rules by hand.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvo/hostview.h"
#include "kvo/ui.h"
#include "kvo.drawpane.h"
#include "kvo.musicscore.h"
#include "picturefiles.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

struct t_panebox {
    t_jbox box;
    t_drawpane *pane;
    t_jxmlfile *xml;
    t_atom_long half;   // the pane fills the lower half of the box, as the dictation box shows its picture
    long answer;        // what the pane answered the last press or drag
    long offset;        // the scroll offset it reported with it
};

t_class *panebox_class;

void *panebox_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_panebox *x = (t_panebox *)object_alloc(panebox_class);
    jbox_new(&x->box, 0, ac, av);
    x->box.b_firstin = (t_object *)x;
    t_atom_long vscroll = 0;
    dictionary_getlong(d, gensym("vscroll"), &vscroll);
    dictionary_getlong(d, gensym("half"), &x->half);
    t_rect patching, presentation;
    jbox_get_rect_for_sym((t_object *)x, gensym("patching_rect"), &patching);
    jbox_get_rect_for_sym((t_object *)x, gensym("presentation_rect"), &presentation);
    x->xml = jxmlfile_new((t_object *)x);
    x->xml->xmlpath[1] = gensym("image");
    x->pane = drawpane_new((t_object *)x, vscroll, &patching, &presentation);
    x->answer = -1;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void panebox_free(t_panebox *x)
{
    jbox_free(&x->box);
    jxmlfile_free(x->xml);
    drawpane_free(x->pane);
}

void panebox_paint(t_panebox *x, t_object *view)
{
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    if (x->half) {
        r.y += r.height / 2;
        r.height /= 2;
    }
    drawpane_paint(x->pane, view, &r);
}

void panebox_mousedown(t_panebox *x, t_object *view, t_pt pt, long m)
{
    t_musicscore_mouse report = {};
    x->answer = drawpane_mousedown(x->pane, view, m, &report, pt.x, pt.y);
    x->offset = report.keys;
}

void panebox_mousedrag(t_panebox *x, t_object *view, t_pt pt, long m)
{
    t_musicscore_mouse report = {};
    x->answer = drawpane_mousedrag(x->pane, view, m, &report, pt.x, pt.y);
    x->offset = report.keys;
}

void panebox_mouseup(t_panebox *x, t_object *view, t_pt pt, long m) { drawpane_mouseup(x->pane, view, m, pt.x, pt.y); }

void panebox_mousemove(t_panebox *x, t_object *view, t_pt pt, long m)
{
    drawpane_mousemove(x->pane, view, m, pt.x, pt.y);
}

t_max_err panebox_notify(t_panebox *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified") && sender == x) {
        t_symbol *name = attr_getname(data);
        if (name == gensym("patching_rect") || name == gensym("presentation_rect"))
            drawpane_update_trect(x->pane, (t_object *)sender, name);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

void define_class()
{
    if (panebox_class)
        return;
    t_class *c = class_new("test.panebox", (method)panebox_new, (method)panebox_free, sizeof(t_panebox), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)panebox_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)panebox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)panebox_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)panebox_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)panebox_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)panebox_mousemove, "mousemove", A_CANT, 0);
    class_register(gensym("box"), c);
    panebox_class = c;
}

const t_jrgba red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1}, white = {1, 1, 1, 1};

// PNG file data of a picture of one colour.
std::string png(long w, long h, const t_jrgba &c)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_rectangle(g, 0, 0, (double)w, (double)h);
    jgraphics_fill(g);
    jgraphics_destroy(g);
    void *data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size);
    jgraphics_surface_destroy(s);
    std::string bytes((const char *)data, (size_t)size);
    sysmem_freeptr(data);
    return bytes;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void spit(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool same(const t_jrgba &got, const t_jrgba &want)
{
    return std::fabs(got.red - want.red) < 0.01 && std::fabs(got.green - want.green) < 0.01 &&
           std::fabs(got.blue - want.blue) < 0.01 && std::fabs(got.alpha - want.alpha) < 0.01;
}

std::string colour_text(const t_jrgba &c)
{
    char buf[96];
    snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f", c.red, c.green, c.blue, c.alpha);
    return buf;
}

double measure(const char *text, short face = 0, double size = 9)
{
    t_jfont *f = jfont_create("Arial", face & 1 ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                              face & 2 ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, size);
    double w = 0, h = 0;
    jfont_text_measure(f, text, &w, &h);
    jfont_destroy(f);
    return w;
}

long entry_count(const t_drawpane *p)
{
    long n = 0;
    for (t_drawlist_entry *e = p->list.first; e; e = e->newer)
        n++;
    return n;
}

// Patching view 200 by 100 at (10, 20); presentation view 200 by 80 at (30, 40). The box applies its saved
// rectangles, patching first, when it is made, and the pane's content follows each: the same width in both
// views keeps the content 200 wide, and its height never shrinks to the 80.
const char *const rects = "@patching_rect 10 20 200 100 @presentation 1 @presentation_rect 30 40 200 80";

class PaneTest : public HostTest {
protected:
    std::vector<void *> made;
    t_object *pv = nullptr, *sv = nullptr;
    fs::path folder;
    long surfaces = 0;

    void SetUp() override
    {
        HostTest::SetUp();
        define_class();
        t_object *patcher = host_patcher_default();
        pv = host_patcher_view(patcher, 0);
        sv = host_patcher_view(patcher, 1);
        host_view_set_locked(pv, 1);
        host_view_set_locked(sv, 1);
        surfaces = host_live_surfaces();
        // Picture 0 is 100 by 50 red, picture 3 100 by 50 blue, picture 5 60 by 250 green.
        // Each test runs in its own process, in parallel with the others: each gets a folder of its own.
        folder = fs::path(KVO_BINARY_DIR) / "test-scratch" / "drawpane" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        spit(folder / "pics.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resourcefile><resource>"
                                  "<image number=\"0\"><![CDATA[" + hex(png(100, 50, red)) + "]]></image>"
                                  "<image number=\"3\"><![CDATA[" + hex(png(100, 50, blue)) + "]]></image>"
                                  "<image number=\"5\"><![CDATA[" + hex(png(60, 250, green)) + "]]></image>"
                                  "<image number=\"6\"><![CDATA[00112233]]></image>"
                                  "</resource></resourcefile>\n");
        spit(folder / "plain.png", png(100, 50, red));
        spit(folder / "wide.png", png(200, 50, red));
        spit(folder / "notes.txt", "no picture here");
        host_searchpath_clear();
        host_searchpath_add(folder.c_str());
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), surfaces);
        host_searchpath_clear();
        HostTest::TearDown();
    }

    t_panebox *box(const std::string &extra = "", const std::string &saved = rects)
    {
        std::vector<t_atom> a = parse(saved + " " + extra);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        t_atom arg;
        atom_setobj(&arg, d);
        t_panebox *x = (t_panebox *)object_new_typed(gensym("box"), gensym("test.panebox"), 1, &arg);
        object_free(d);
        if (x)
            made.push_back(x);
        host_run_pending(0);
        return x;
    }

    // A pixel of the box as a view shows it (box coordinates).
    t_jrgba shown(t_panebox *x, t_object *view, long px, long py)
    {
        host_run_pending(0);
        t_jsurface *s = host_paint_box((t_object *)x, view);
        t_jrgba c;
        jgraphics_image_surface_get_pixel(s, px, py, &c);
        jgraphics_surface_destroy(s);
        return c;
    }

    // A pixel of the pane's content.
    t_jrgba content(t_panebox *x, long px, long py)
    {
        t_jrgba c;
        jgraphics_image_surface_get_pixel(joffscreen_get_jsurface(x->pane->offscreen), px, py, &c);
        return c;
    }

    // Whether any pixel of the content's rectangle is darker than white.
    bool inked(t_panebox *x, long left, long top, long right, long bottom)
    {
        for (long py = top; py < bottom; py++)
            for (long px = left; px < right; px++)
                if (content(x, px, py).red < 0.9)
                    return true;
        return false;
    }

    void click(t_panebox *x, t_object *view, double bx, double by)
    {
        t_rect r;
        jbox_get_rect_for_view((t_object *)x, view, &r);
        host_mouse(view, HOST_MOUSE_DOWN, r.x + bx, r.y + by, 0);
        host_mouse(view, HOST_MOUSE_UP, r.x + bx, r.y + by, 0);
        host_run_pending(0);
    }
};

} // namespace

TEST_F(PaneTest, TextsAndCharactersStandOnThePenAndMoveIt)
{
    t_panebox *x = box();
    t_drawpane *p = x->pane;
    EXPECT_EQ(p->scrollbar, nullptr);
    EXPECT_EQ(joffscreen_get_width(p->offscreen), 200);
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 100);
    struct Case {
        const char *what;
        double size;
        short style, colour;
        long c;               // character code, or -1 for the text
        const char *text;     // what is shown, as UTF-8
    } cases[] = {
        {"text", 9, 0, 1, -1, "Ab"},
        {"bold text", 14, 2, 33, -1, "Wide"},
        {"italic character", 12, 1, 1, 'W', "W"},
        {"character above 127 in Mac Roman", 12, 0, 1, 0x8A, "\xC3\xA4"},
        {"character code past one byte", 9, 3, 5, 256 + 'M', "M"},
    };
    drawpane_moveto(p, 10, 20);
    double pen = 10;
    for (const Case &c : cases) {
        p->text_size = c.size;
        p->style = c.style;
        p->colour = c.colour;
        if (c.c < 0)
            drawpane_text(p, gensym(c.text));
        else
            drawpane_ascii(p, c.c);
        t_drawlist_entry *e = p->list.last;
        ASSERT_NE(e, nullptr) << c.what;
        double w = measure(c.text, c.style, c.size);
        EXPECT_EQ(e->kind, c.c < 0 ? 16 : 17) << c.what;
        EXPECT_EQ(e->left, pen) << c.what;
        EXPECT_EQ(e->bottom, 20) << c.what;
        EXPECT_EQ(e->top, 20 - c.size) << c.what;
        EXPECT_DOUBLE_EQ(e->right, pen + w) << c.what;
        EXPECT_EQ(e->face, c.style) << c.what;
        EXPECT_EQ(e->colour, c.colour) << c.what;
        EXPECT_EQ(e->font_name, gensym("Arial")) << c.what;
        EXPECT_EQ(e->pen_width, 1) << c.what;
        EXPECT_EQ(e->pen_height, 1) << c.what;
        if (c.c < 0)
            EXPECT_EQ(e->text, gensym(c.text)->s_name) << c.what; // the symbol's own name, not a copy
        else
            EXPECT_EQ(e->character, (short)c.c) << c.what;
        EXPECT_EQ(p->list.current, e) << c.what;
        pen += w;
        EXPECT_DOUBLE_EQ(p->pen_x, pen) << c.what;
        EXPECT_EQ(p->pen_y, 20) << c.what;
        // Drawn into the content at once, inside its rectangle.
        EXPECT_TRUE(inked(x, (long)e->left, (long)e->top, (long)std::ceil(e->right), 21)) << c.what;
    }
    EXPECT_EQ(entry_count(p), 5);
    EXPECT_FALSE(inked(x, 0, 0, 200, (long)(20 - 14 - 1)));
    EXPECT_FALSE(inked(x, (long)std::ceil(pen) + 2, 0, 200, 100));
    EXPECT_FALSE(inked(x, 0, 25, 200, 100));
    // The box shows it: the first text's ink lies right of 10, within its width, 11 to 20 down.
    host_run_pending(0);
    t_jsurface *shot = host_paint_box((t_object *)x, pv);
    bool seen = false;
    for (long py = 11; py <= 20; py++)
        for (long px = 10; px < 10 + (long)measure("Ab"); px++) {
            t_jrgba c;
            jgraphics_image_surface_get_pixel(shot, px, py, &c);
            seen = seen || c.red < 0.5;
        }
    jgraphics_surface_destroy(shot);
    EXPECT_TRUE(seen);
    // Relative moves.
    drawpane_move(p, -5, 30);
    EXPECT_DOUBLE_EQ(p->pen_x, pen - 5);
    EXPECT_EQ(p->pen_y, 50);
}

TEST_F(PaneTest, EraseRedrawAndClear)
{
    t_panebox *x = box("@vscroll 1");
    t_drawpane *p = x->pane;
    drawpane_max(p, 300);
    drawpane_moveto(p, 10, 80);
    drawpane_text(p, gensym("Ab"));
    drawpane_moveto(p, 0, 0);
    drawpane_picture(p, x->xml, gensym("pics.xml"), 0, 0, 0);
    ASSERT_EQ(entry_count(p), 2);
    EXPECT_TRUE(same(content(x, 50, 25), red));
    jscrollbar_setcurval(p->scrollbar, pv, 30);
    jscrollbar_setcurval(p->scrollbar, sv, 40);

    // Erase: the content is white, the entries stay, and a repaint of all brings them back.
    drawpane_erase(p);
    EXPECT_TRUE(same(content(x, 50, 25), white));
    EXPECT_FALSE(inked(x, 0, 0, 182, 300));
    EXPECT_TRUE(same(shown(x, pv, 50, 10), white)); // content row 40 at scroll 30
    EXPECT_EQ(entry_count(p), 2);
    drawpane_redraw(p);
    EXPECT_EQ(p->redraw, 0);
    EXPECT_TRUE(same(content(x, 50, 25), red));
    EXPECT_TRUE(inked(x, 10, 71, 30, 81));
    EXPECT_TRUE(same(shown(x, pv, 50, 10), red)); // content row 40: the picture's lower part, 30 down

    // Clear: entries and pictures go for good, the pen and both views go back to the top, and the screen is
    // blank at once.
    long before = host_live_surfaces();
    drawpane_clear(p);
    EXPECT_EQ(p->list.first, nullptr);
    EXPECT_EQ(p->list.last, nullptr);
    EXPECT_EQ(p->pen_x, 0);
    EXPECT_EQ(p->pen_y, 0);
    EXPECT_EQ(host_live_surfaces(), before - 1);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, pv), 0);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, sv), 0);
    EXPECT_TRUE(same(shown(x, pv, 50, 25), white));
    EXPECT_TRUE(same(shown(x, sv, 50, 25), white));
    drawpane_redraw(p);
    EXPECT_FALSE(inked(x, 0, 0, 200, 300));
    // The content keeps its height.
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 300);
}

TEST_F(PaneTest, PicturesFromResourceFilesAndImageFiles)
{
    // Pane 200 by 100. Centred: x = (200 - w - 18 with a scroll bar) / 2, y = (100 - h) / 2, but never above
    // the top; otherwise at the pen, which stays where it was.
    struct Case {
        const char *what;
        const char *extra;
        const char *file;
        char centre, import;
        long number;
        long pen_x, pen_y;
        double left, top, w, h;
        const t_jrgba *colour;
        double height; // content height afterwards
    } cases[] = {
        {"centred beside a scroll bar", "@vscroll 1", "pics.xml", 1, 0, 0, 0, 0, 41, 25, 100, 50, &red, 100},
        {"centred without a scroll bar", "", "pics.xml", 1, 0, 0, 0, 0, 50, 25, 100, 50, &red, 100},
        {"at the pen", "", "pics.xml", 0, 0, 0, 5, 7, 5, 7, 100, 50, &red, 100},
        {"another number", "", "pics.xml", 1, 0, 3, 0, 0, 50, 25, 100, 50, &blue, 100},
        {"taller than the pane, centred", "@vscroll 1", "pics.xml", 1, 0, 5, 0, 0, 61, 0, 60, 250, &green, 250},
        {"taller than the pane, at the pen", "", "pics.xml", 0, 0, 5, 20, 0, 20, 0, 60, 250, &green, 250},
        {"imported image file, centred", "@vscroll 1", "plain.png", 1, 1, 0, 0, 0, 41, 25, 100, 50, &red, 100},
        {"imported image file, at the pen", "", "plain.png", 0, 1, 9, 3, 4, 3, 4, 100, 50, &red, 100},
    };
    for (const Case &c : cases) {
        t_panebox *x = box(c.extra);
        t_drawpane *p = x->pane;
        drawpane_moveto(p, c.pen_x, c.pen_y);
        p->reload = 1;
        drawpane_picture(p, x->xml, gensym(c.file), c.centre, c.import, c.number);
        EXPECT_TRUE(console_lines().empty()) << c.what;
        EXPECT_EQ(p->reload, 0) << c.what;
        ASSERT_EQ(entry_count(p), 1) << c.what;
        t_drawlist_entry *e = p->list.last;
        EXPECT_EQ(e->kind, c.import ? 25 : 24) << c.what;
        EXPECT_EQ(e->left, c.left) << c.what;
        EXPECT_EQ(e->top, c.top) << c.what;
        EXPECT_EQ(e->right, c.left + c.w) << c.what;
        EXPECT_EQ(e->bottom, c.top + c.h) << c.what;
        EXPECT_EQ(e->value1, c.number) << c.what;
        EXPECT_STREQ(e->text, c.file) << c.what;
        ASSERT_NE(e->picture, nullptr) << c.what;
        EXPECT_EQ(p->pen_x, c.left) << c.what;
        EXPECT_EQ(p->pen_y, c.top) << c.what;
        EXPECT_EQ(joffscreen_get_height(p->offscreen), c.height) << c.what;
        if (p->scrollbar) {
            EXPECT_EQ(p->scrollbar->maximum, c.height) << c.what;
        }
        // Pixels of the content just inside and just outside the picture's corners.
        const long l = (long)c.left, t = (long)c.top, r = (long)(c.left + c.w), b = (long)(c.top + c.h);
        EXPECT_EQ(colour_text(content(x, l, t)), colour_text(*c.colour)) << c.what;
        EXPECT_EQ(colour_text(content(x, r - 1, b - 1)), colour_text(*c.colour)) << c.what;
        EXPECT_EQ(colour_text(content(x, l - 1, t)), colour_text(white)) << c.what;
        if (r < 200) {
            EXPECT_EQ(colour_text(content(x, r, b - 1)), colour_text(white)) << c.what;
        }
        if (t > 0) {
            EXPECT_EQ(colour_text(content(x, l, t - 1)), colour_text(white)) << c.what;
        }
        // The box shows the top of the picture in both views.
        EXPECT_EQ(colour_text(shown(x, pv, l + 1, t + 1)), colour_text(*c.colour)) << c.what;
        EXPECT_EQ(colour_text(shown(x, sv, l + 1, t + 1)), colour_text(*c.colour)) << c.what;
        object_free(x);
        made.pop_back();
    }
}

TEST_F(PaneTest, PicturesTheHostCannotReadAreToldByTheHostAlone)
{
    // A file of another kind, an empty one, a damaged one and a kind the host does not read, imported and as
    // picture 2 of a resource file: the host's one text says why and the pane adds nothing, having found what
    // it looked for (no bytes in a resource file are an empty picture 2).
    for (const BadPicture &b : bad_pictures()) {
        const std::string bytes(b.bytes.begin(), b.bytes.end());
        spit(folder / b.name, bytes);
        spit(folder / "bad.xml", "<?xml version=\"1.0\"?>\n<resourcefile><resource><image number=\"2\"><![CDATA[" +
                                     hex(bytes) + "]]></image></resource></resourcefile>\n");
        struct {
            const char *file;
            char import;
            std::string said;
        } ways[] = {
            {b.name, 1, host_refusal((folder / b.name).string(), b.phrase)},
            {"bad.xml", 0, host_refusal("image 2 of " + (folder / "bad.xml").string(), kept_phrase(b))},
        };
        for (auto &w : ways) {
            t_panebox *x = box("@vscroll 1");
            host_console_clear();
            drawpane_picture(x->pane, x->xml, gensym(w.file), 1, w.import, 2);
            EXPECT_EQ(console_lines(), std::vector<std::string>{w.said}) << b.what << ", " << w.file;
            EXPECT_EQ(entry_count(x->pane), 0) << b.what << ", " << w.file;
        }
    }
}

TEST_F(PaneTest, PictureErrorsChangeNothing)
{
    std::string longname(1024, 'a');
    struct Case {
        const char *what;
        std::string file;
        char import;
        long number;
        std::string error;
    } cases[] = {
        {"missing file", "nosuch.xml", 0, 0, "error test.panebox: can't find nosuch.xml"},
        {"missing picture", "pics.xml", 0, 7, "error test.panebox: can't load image 7 from pics.xml"},
        // The host says what is wrong with bytes it read; the pane what it did not find.
        {"picture data that is no image", "pics.xml", 0, 6,
         host_refusal("image 6 of " + (folder / "pics.xml").string(), "is not a PNG or JPEG picture")},
        {"resource file that is no XML", "notes.txt", 0, 0, "error test.panebox: can't load image 0 from notes.txt"},
        {"imported file that is no image", "notes.txt", 1, 0,
         host_refusal((folder / "notes.txt").string(), "is not a PNG or JPEG picture")},
        {"name too long", longname, 0, 0, "error test.panebox: path too long! (" + longname + ")"},
    };
    for (const Case &c : cases) {
        t_panebox *x = box("@vscroll 1");
        t_drawpane *p = x->pane;
        drawpane_moveto(p, 3, 4);
        p->reload = 1;
        host_console_clear();
        drawpane_picture(p, x->xml, gensym(c.file.c_str()), 1, c.import, c.number);
        std::vector<std::string> lines = console_lines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), c.error) << c.what;
        EXPECT_EQ(entry_count(p), 0) << c.what;
        EXPECT_EQ(p->pen_x, 3) << c.what;
        EXPECT_EQ(p->pen_y, 4) << c.what;
        EXPECT_EQ(joffscreen_get_height(p->offscreen), 100) << c.what;
        object_free(x);
        made.pop_back();
    }
}

TEST_F(PaneTest, ScrollingShowsTheContentAtThePosition)
{
    t_panebox *x = box("@vscroll 1");
    t_drawpane *p = x->pane;
    EXPECT_EQ(drawpane_max(p, 300), 1);
    EXPECT_EQ(drawpane_max(p, 300), 0);
    EXPECT_EQ(p->scrollbar->maximum, 300);
    // A green picture 250 down the content, below the box.
    drawpane_moveto(p, 20, 250);
    drawpane_picture(p, x->xml, gensym("pics.xml"), 0, 0, 5);
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 300); // it is 250 high: no growth
    EXPECT_TRUE(same(shown(x, pv, 30, 90), white));
    // A press in the track below the thumb pages down by the box height: content row 290 shows at 90.
    click(x, pv, 191, 70);
    EXPECT_EQ(x->answer, 0);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, pv), 100);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, sv), 0);
    host_run_pending(0);
    // 300 - 100 = 200 is as far as it goes; a second page stops there.
    EXPECT_TRUE(same(shown(x, pv, 30, 90), white)); // content row 190
    click(x, pv, 191, 70);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, pv), 200);
    EXPECT_TRUE(same(shown(x, pv, 30, 60), green)); // content row 260
    EXPECT_TRUE(same(shown(x, pv, 30, 40), white)); // content row 240
    // The presentation view still shows the top.
    EXPECT_TRUE(same(shown(x, sv, 30, 60), white));
    // A press in the content is the owner's, with the scroll offset to add.
    click(x, pv, 50, 50);
    EXPECT_EQ(x->answer, 1);
    EXPECT_EQ(x->offset, 200);
    click(x, sv, 50, 50);
    EXPECT_EQ(x->answer, 1);
    EXPECT_EQ(x->offset, 0);
}

TEST_F(PaneTest, ScrollBarSwitchedOnAndOff)
{
    t_panebox *x = box();
    t_drawpane *p = x->pane;
    // A red picture as wide as the pane, at the top.
    drawpane_picture(p, x->xml, gensym("wide.png"), 0, 1, 0);
    EXPECT_TRUE(same(shown(x, pv, 190, 10), red));
    drawpane_max(p, 400);
    click(x, pv, 50, 50);
    EXPECT_EQ(x->answer, 1);
    EXPECT_EQ(x->offset, 0);

    // Switched on later, the bar reaches over all the content there is.
    EXPECT_EQ(drawpane_vscroll(p, 1), 0);
    ASSERT_NE(p->scrollbar, nullptr);
    EXPECT_EQ(p->vscroll, 1);
    EXPECT_EQ(p->scrollbar->maximum, 400);
    EXPECT_EQ(p->scrollbar->content_layer, gensym("kvodrawpane_layer"));
    EXPECT_FALSE(same(shown(x, pv, 190, 10), red)); // the bar's place
    EXPECT_TRUE(same(shown(x, pv, 170, 10), red));
    jscrollbar_setcurval(p->scrollbar, pv, 1000);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, pv), 300);
    jscrollbar_setcurval(p->scrollbar, sv, 1000);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, sv), 320);
    drawpane_frame(p, 0);
    EXPECT_EQ(p->scrollbar->frame_width, 0);
    drawpane_frame(p, 1);
    EXPECT_EQ(p->scrollbar->frame_width, 0.5);
    drawpane_framecolor(p, 33);
    EXPECT_EQ(p->scrollbar->frame_colour, 33);

    // Content that shrinks brings the position back inside it.
    EXPECT_EQ(drawpane_max(p, 150), 1);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, pv), 50);
    EXPECT_EQ(jscrollbar_curval(p->scrollbar, sv), 70);
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 150);

    // Off again: the content reaches over the full width, and the frame messages find no bar.
    EXPECT_EQ(drawpane_vscroll(p, 0), 0);
    EXPECT_EQ(p->scrollbar, nullptr);
    EXPECT_TRUE(same(shown(x, pv, 190, 10), red));
    drawpane_frame(p, 1);
    drawpane_framecolor(p, 5);
    click(x, pv, 190, 50);
    EXPECT_EQ(x->answer, 1);
    EXPECT_EQ(x->offset, 0);
}

TEST_F(PaneTest, BoxResizesKeepTheContent)
{
    t_panebox *x = box("@vscroll 1");
    t_drawpane *p = x->pane;
    drawpane_picture(p, x->xml, gensym("pics.xml"), 0, 0, 0);
    // Wider and lower: the content takes the new width but keeps its height; the bar moves to the new edge.
    t_rect r = {10, 20, 250, 80};
    jbox_set_rect_for_sym((t_object *)x, gensym("patching_rect"), &r);
    EXPECT_EQ(joffscreen_get_width(p->offscreen), 250);
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 100);
    EXPECT_TRUE(same(content(x, 99, 49), red));
    EXPECT_TRUE(same(content(x, 249, 99), white));
    EXPECT_EQ(p->scrollbar->patching.bar.x, 232);
    EXPECT_EQ(p->scrollbar->patching.bar.height, 80);
    EXPECT_EQ(p->scrollbar->presentation.bar.x, 182);
    // Taller than the content: the content grows to the box.
    r = t_rect{30, 40, 150, 180};
    jbox_set_rect_for_sym((t_object *)x, gensym("presentation_rect"), &r);
    EXPECT_EQ(joffscreen_get_width(p->offscreen), 150);
    EXPECT_EQ(joffscreen_get_height(p->offscreen), 180);
    EXPECT_EQ(p->scrollbar->presentation.bar.height, 180);
    EXPECT_EQ(p->scrollbar->patching.bar.height, 80);
    EXPECT_TRUE(same(content(x, 99, 49), red));
    EXPECT_TRUE(same(shown(x, sv, 99, 49), red));
}

TEST_F(PaneTest, PaneInTheLowerHalfOfItsBox)
{
    // The dictation box gives the pane the lower half of its box; the picture must show there, and the upper
    // half stays the owner's.
    t_panebox *x = box("@half 1");
    drawpane_picture(x->pane, x->xml, gensym("wide.png"), 0, 1, 0);
    EXPECT_TRUE(same(shown(x, pv, 100, 52), red));
    EXPECT_TRUE(same(shown(x, pv, 100, 99), red));
    EXPECT_EQ(shown(x, pv, 100, 40).alpha, 0);
    EXPECT_TRUE(same(shown(x, sv, 100, 42), red));
    EXPECT_EQ(shown(x, sv, 100, 38).alpha, 0);
}

TEST_F(PaneTest, PrintingShowsTheWholeContent)
{
    fs::path prints = folder / "prints";
    fs::remove_all(prints);
    fs::create_directories(prints);
    ASSERT_EQ(host_print_folder_set(prints.c_str()), 0);
    host_print_clear();
    // Content 200 by 150 with a red picture from row 120 on, below what the 100-pixel box shows.
    t_panebox *x = box("@vscroll 1");
    drawpane_max(x->pane, 150);
    drawpane_moveto(x->pane, 10, 120);
    drawpane_picture(x->pane, x->xml, gensym("pics.xml"), 0, 0, 0);
    EXPECT_EQ(drawpane_print(x->pane, gensym("Marks")), 0);
    ASSERT_EQ(host_print_count(), 1);
    const t_host_print_job *job = host_print_get(0);
    EXPECT_STREQ(job->title, "Marks");
    EXPECT_EQ(job->width, 200);
    EXPECT_EQ(job->height, 150 + 16);
    t_jsurface *page = host_surface_read_file(job->page);
    ASSERT_NE(page, nullptr);
    t_jrgba c;
    jgraphics_image_surface_get_pixel(page, 50, 16 + 130, &c);
    EXPECT_EQ(colour_text(c), colour_text(red));
    jgraphics_image_surface_get_pixel(page, 50, 16 + 110, &c);
    EXPECT_EQ(colour_text(c), colour_text(white));
    jgraphics_surface_destroy(page);
    host_print_clear();
    host_print_folder_set(nullptr);
}

// The test box holds no region of its own: the pane's calls take it themselves. Another thread writes, resizes,
// switches the scroll bar and clears while this thread paints and clicks; ThreadSanitizer sees every access.
TEST_F(PaneTest, CallsFromAnotherThreadWhilePaintingAndClicking)
{
    t_panebox *x = box();
    const auto round = [&](int i) {
        if (i % 50 == 0)
            drawpane_clear(x->pane);
        drawpane_moveto(x->pane, i % 150, 60);
        drawpane_text(x->pane, gensym("X"));
        drawpane_ascii(x->pane, 'A');
        drawpane_max(x->pane, 100 + (i % 3) * 50);
        drawpane_vscroll(x->pane, i % 2);
    };
    while_thread_runs(200, round, [&](long) {
        jgraphics_surface_destroy(host_paint_box((t_object *)x, pv));
        click(x, pv, 50, 50);
    });
    // The last clear came before round 150: rounds 150 to 199 left a text and a character each. Round 199 put
    // the pen at 49, 60 and moved it by both widths, made the content 100 + 1 * 50 tall and the bar.
    EXPECT_EQ(entry_count(x->pane), 100);
    EXPECT_DOUBLE_EQ(x->pane->pen_x, 49 + measure("X") + measure("A"));
    EXPECT_EQ(x->pane->pen_y, 60);
    EXPECT_EQ(joffscreen_get_height(x->pane->offscreen), 150);
    EXPECT_NE(x->pane->scrollbar, nullptr);
    EXPECT_TRUE(inked(x, 49, 52, 49 + (long)measure("X"), 61));
    EXPECT_TRUE(console_lines().empty());
}
