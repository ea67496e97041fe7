// What the tests of the text display and the log share: a scratch folder standing in for the host's folders,
// the objects made, and the object's window as the user sees it: its settings, its one box and its picture.
#ifndef KVO_TEXTWINDOW_FIXTURE_H
#define KVO_TEXTWINDOW_FIXTURE_H

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kvo.pathname.h"
#include "kvo/hostview.h"
#include "kvo/ui.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Whether a colour is the given one in bytes.
inline bool is_rgb(const t_jrgba &c, int r, int g, int b)
{
    auto byte = [](double v) { return (int)std::lround(v * 255); };
    return byte(c.red) == r && byte(c.green) == g && byte(c.blue) == b;
}

// An attribute as the inspector shows and the patch saves it.
struct AttrCase {
    const char *name, *label, *dflt;
    const char *paint, *style;
};

class TextWindowTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/" + t->test_suite_name() + "/" + t->name();
        fs::remove_all(scratch);
        for (const char *f : {"search", "app", "default", "desktop", "tmpbase", "print"})
            fs::create_directories(scratch + "/" + f);
        scratch = fs::canonical(scratch).string();
        host_searchpath_clear();
        host_searchpath_add((scratch + "/search").c_str());
        host_folder_set(HOST_FOLDER_APP, (scratch + "/app").c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, (scratch + "/default").c_str());
        host_folder_set(HOST_FOLDER_DESKTOP, (scratch + "/desktop").c_str());
        host_folder_set(HOST_FOLDER_TEMPBASE, (scratch + "/tmpbase").c_str());
        host_print_folder_set((scratch + "/print").c_str());
        host_print_clear();
        host_print_fail(0);
        host_dialog_clear();
        host_transcript_listen([](const char *line, void *arg) { ((V *)arg)->push_back(line); }, &transcript);
    }

    // Loads the class and lets the host make what it keeps for good (attributes, the windows' helpers), then
    // counts what is alive, so that each test can check it leaves nothing behind.
    void warm_up(const char *cls)
    {
        void *x = make(cls);
        object_method(x, gensym("dblclick"));
        host_run_pending(0);
        object_free(x);
        host_run_pending(0);
        host_console_clear();
        transcript.clear();
        objects = host_live_objects();
        surfaces = host_live_surfaces();
    }

    void TearDown() override
    {
        for (void *x : made)
            object_free(x);
        host_run_pending(0);
        EXPECT_EQ(host_live_objects(), objects) << "objects left behind";
        EXPECT_EQ(host_live_surfaces(), surfaces) << "surfaces left behind";
        host_transcript_listen(nullptr, nullptr);
        host_dialog_clear();
        host_print_folder_set(nullptr);
        for (int f : {HOST_FOLDER_APP, HOST_FOLDER_DEFAULT, HOST_FOLDER_DESKTOP, HOST_FOLDER_TEMPBASE})
            host_folder_set(f, nullptr);
        HostTest::TearDown();
    }

    void *object(const std::string &cls, const std::string &args = "")
    {
        void *x = make(cls, args);
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        return x;
    }
    void forget(void *x)
    {
        for (size_t i = 0; i < made.size(); i++)
            if (made[i] == x)
                made.erase(made.begin() + (long)i);
    }
    // A message, then whatever it left for the main thread.
    // A message, and the display frame after it: the window's box paints (and grows) at the frame.
    void run(void *x, const std::string &msg)
    {
        send(x, msg);
        next_frame();
    }

    // The folder of the system's temporary files of this object family.
    std::string tempfolder(const std::string &name)
    {
        return scratch + "/tmpbase/kvo-" + std::to_string(getuid()) + "/" + KVO_MAKER_ID + "/" + name;
    }

    t_object *window(void *x) { return host_window_of((t_object *)x); }
    t_host_window settings(void *x)
    {
        t_host_window w = {};
        EXPECT_EQ(host_window_get(window(x), &w), 0);
        return w;
    }
    t_object *winbox(void *x)
    {
        t_object *p = window(x);
        EXPECT_EQ(host_patcher_box_count(p), 1);
        return (t_object *)host_patcher_box(p, 0);
    }
    t_rect boxrect(void *x)
    {
        t_rect r = {-1, -1, -1, -1};
        t_object *p = window(x);
        jbox_get_rect_for_view(winbox(x), jpatcher_get_firstview(p), &r);
        return r;
    }
    // What the window shows, scrolled down by `scroll` pixels.
    t_jsurface *picture(void *x, double scroll = 0) { return host_window_paint(window(x), scroll); }
    t_jrgba pixel(void *x, long px, long py, double scroll = 0)
    {
        t_jsurface *s = picture(x, scroll);
        t_jrgba c;
        jgraphics_image_surface_get_pixel(s, px, py, &c);
        jgraphics_surface_destroy(s);
        return c;
    }
    // Pixels of the window's picture in a rectangle that are darker than mid grey: the text's ink.
    long ink(void *x, t_rect area, double scroll = 0)
    {
        t_jsurface *s = picture(x, scroll);
        long n = 0;
        for (long py = (long)area.y; py < (long)(area.y + area.height); py++)
            for (long px = (long)area.x; px < (long)(area.x + area.width); px++) {
                t_jrgba c;
                jgraphics_image_surface_get_pixel(s, px, py, &c);
                n += c.red < 0.5 && c.green < 0.5 && c.blue < 0.5;
            }
        jgraphics_surface_destroy(s);
        return n;
    }
    // The height the host's text layout gives a text in a width (trailing white space included).
    double text_height(const std::string &text, const char *font, double size, double width)
    {
        t_jfont *f = jfont_create(font, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, size);
        t_jtextlayout *l = jtextlayout_create();
        jtextlayout_set(l, text.c_str(), f, 0, 0, width, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
        double w = 0, h = 0;
        jtextlayout_measure(l, 0, -1, 1, &w, &h, nullptr);
        jtextlayout_destroy(l);
        jfont_destroy(f);
        return h;
    }

    // An attribute-attribute of a class's attribute as text (a single symbol as it is).
    std::string attrattr(const char *cls, const char *name, const char *which)
    {
        long ac = 0;
        t_atom *av = nullptr;
        class_attr_getattr(class_findbyname(gensym("box"), gensym(cls)), gensym(name), gensym(which), &ac, &av);
        std::string s = ac == 1 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : text_of(ac, av);
        sysmem_freeptr(av);
        return s;
    }

    // Every attribute carries its label, default, paint and style, and is saved with the patch.
    void expect_attributes(const char *cls, const std::vector<AttrCase> &cases)
    {
        for (const AttrCase &k : cases) {
            EXPECT_EQ(attrattr(cls, k.name, "label"), k.label) << k.name;
            EXPECT_EQ(attrattr(cls, k.name, "default"), k.dflt) << k.name;
            EXPECT_EQ(attrattr(cls, k.name, "save"), "1") << k.name;
            EXPECT_EQ(attrattr(cls, k.name, "paint"), k.paint) << k.name;
            EXPECT_EQ(attrattr(cls, k.name, "style"), k.style) << k.name;
        }
    }

    // The scheduler thread sends the messages, `rounds` times over, while this one works off what they leave for
    // the main thread and paints the window; then what is left is worked off too.
    void send_while_painting(void *x, const std::vector<const char *> &messages, int rounds)
    {
        V each(messages.begin(), messages.end());
        while_scheduler_sends_to_window(x, rounds, [&](int) { return each; }, {});
    }

    // As a host runs the object: a thread of the test's sends the messages `round(i)` gives, for i from 0 to
    // rounds - 1, through the scheduler thread, while this thread, the main thread, works off what they leave
    // for it, resizes the window (between its size and 40 pixels wider and taller, so the box's layers are made
    // anew), paints it and reads the window's settings and the attributes named. The window is looked up at
    // every pass, so the messages may close and open it. Returns after the last round and one more drain, with
    // the window at its first size.
    void while_scheduler_sends_to_window(void *x, int rounds, const std::function<V(int)> &round, const V &attrs)
    {
        t_host_window first = {};
        if (window(x))
            first = settings(x);
        while_sched_sends(x, rounds, round, [&](long n) {
            host_run_pending(0);
            if (t_object *p = window(x)) {
                t_host_window w = {};
                host_window_get(p, &w);
                if (first.rect.width > 0)
                    host_window_resize(p, first.rect.width + (n % 2) * 40, first.rect.height + (n % 2) * 40);
                jgraphics_surface_destroy(host_window_paint(p, (double)(n % 3) * 10));
            }
            for (const std::string &a : attrs) {
                long ac = 0;
                t_atom *av = nullptr;
                object_attr_getvalueof(x, gensym(a.c_str()), &ac, &av);
                sysmem_freeptr(av);
            }
        });
        if (t_object *p = window(x); p && first.rect.width > 0)
            host_window_resize(p, first.rect.width, first.rect.height);
        host_run_pending(0);
    }

    std::string scratch;
    std::vector<void *> made;
    V transcript;
    long objects = 0;
    long surfaces = 0;
};

#endif
