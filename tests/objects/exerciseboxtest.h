// What the score box and mistake pane tests share: boxes made in a patcher as a patch makes them, the lines the
// host writes to its transcript, a scratch folder on the search path, and pictures painted through the host,
// looked at pixel by pixel and kept as PNG files in the build folder for a person to look at.
#ifndef KVO_EXERCISEBOXTEST_H
#define KVO_EXERCISEBOXTEST_H

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kvo/box.h"
#include "kvo/files.h"
#include "kvo/host.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "testsupport.h"

using Lines = std::vector<std::string>;

// A picture the test holds; it goes when the test lets go of it.
class Shot {
public:
    explicit Shot(t_jsurface *s) : s_(s) {}
    Shot(Shot &&other) noexcept : s_(other.s_) { other.s_ = nullptr; }
    Shot(const Shot &) = delete;
    Shot &operator=(const Shot &) = delete;
    ~Shot() { jgraphics_surface_destroy(s_); }

    t_jsurface *surface() const { return s_; }
    long width() const { return jgraphics_image_surface_get_width(s_); }
    long height() const { return jgraphics_image_surface_get_height(s_); }
    t_jrgba rgba(long px, long py) const
    {
        t_jrgba c = {};
        jgraphics_image_surface_get_pixel(s_, px, py, &c);
        return c;
    }
    // Luminance as the pixel shows on white paper.
    double grey(long px, long py) const
    {
        t_jrgba c = rgba(px, py);
        return (0.299 * c.red + 0.587 * c.green + 0.114 * c.blue) * c.alpha + 1 - c.alpha;
    }
    bool ink(long px, long py) const { return grey(px, py) < 0.8; }
    bool blank(long px, long py) const { return grey(px, py) > 0.97; }
    // Inked pixels in the columns left..right-1 of the rows top..bottom-1.
    long inked(long left, long top, long right, long bottom) const
    {
        long n = 0;
        for (long py = top; py < bottom; py++)
            for (long px = left; px < right; px++)
                n += ink(px, py);
        return n;
    }

private:
    t_jsurface *s_;
};

class ExerciseBoxTest : public HostTest {
protected:
    // Boxes of a class; `saved` is what box() makes them from when a test names nothing else.
    ExerciseBoxTest(const char *cls, const char *saved) : cls_(cls), saved_(saved) {}

    void SetUp() override
    {
        HostTest::SetUp();
        char folder[] = "/tmp/exercisebox-XXXXXX";
        scratch_ = mkdtemp(folder);
        host_searchpath_clear();
        host_searchpath_add(scratch_.c_str());
        host_dialog_clear();
        host_print_clear();
        transcript.clear();
        host_transcript_listen([](const char *line, void *me) { ((Lines *)me)->push_back(line); }, &transcript);
        patcher_ = patcher_new();
    }

    void TearDown() override
    {
        patcher_free(patcher_);
        host_run_pending(0);
        host_transcript_listen(nullptr, nullptr);
        host_keys_clear();
        host_searchpath_clear();
        host_print_clear();
        std::filesystem::remove_all(scratch_);
        HostTest::TearDown();
    }

    // A box made as a patch makes it: from its saved attributes ("@key value..."), or from plain numbers.
    void *box() { return box(saved_); }
    void *box(const std::string &saved, const std::string &numbers = "")
    {
        std::vector<t_atom> d = parse(saved), n = parse(numbers);
        t_dictionary *dict = attr_args_dictionary((long)d.size(), d.empty() ? nullptr : d.data());
        void *x = patcher_newobject(patcher_, gensym(cls_), (long)n.size(), n.empty() ? nullptr : n.data(), dict);
        host_run_pending(0);
        return x;
    }

    std::string attr(void *x, const char *name)
    {
        return attr_text(x, name);
    }

    // Attributes as "name value; name value...".
    std::string attrs(void *x, std::initializer_list<const char *> names)
    {
        std::string text;
        for (const char *name : names)
            text += std::string(text.empty() ? "" : "; ") + name + " " + attr(x, name);
        return text;
    }

    // An attribute-attribute of the class, as text ("" when it has none).
    std::string attrattr(const char *name, const char *key)
    {
        return class_attrattr(class_findbyname(gensym("box"), gensym(cls_)), name, key);
    }

    t_object *view(long presentation = 0) { return host_patcher_view((t_object *)patcher_, presentation); }

    // Runs what is pending, paints the box in a view and keeps the picture as NAME.png.
    Shot paint(void *x, const std::string &name, long locked = 1, long presentation = 0)
    {
        host_run_pending(0);
        host_view_set_locked(view(presentation), locked);
        Shot shot(host_paint_box((t_object *)x, view(presentation)));
        std::string folder = std::string(KVO_BINARY_DIR) + "/test-pictures";
        std::filesystem::create_directories(folder);
        host_surface_write_png(shot.surface(), (folder + "/" + name + ".png").c_str(), 0);
        return shot;
    }

    // Mouse events at points of the box (the box sits at the patcher's origin).
    void mouse(int kind, double px, double py) { host_mouse(view(), kind, px, py, 0); }
    void click(double px, double py)
    {
        mouse(HOST_MOUSE_DOWN, px, py);
        mouse(HOST_MOUSE_UP, px, py);
    }

    // A file in the scratch folder, which is on the search path.
    std::string scratch(const std::string &name) const { return scratch_ + "/" + name; }
    const std::string &scratch_folder() const { return scratch_; }

    t_patcher *patcher() const { return patcher_; }

    // An attribute's value and its attribute-attributes: "VALUE | save S | paint P | category C | style S |
    // default D" (an empty field where the class gives none).
    std::string attribute(void *x, const char *name)
    {
        std::string text = attr(x, name);
        for (const char *key : {"save", "paint", "category", "style", "default"})
            text += std::string(" | ") + key + " " + attrattr(name, key);
        return text;
    }

    // Box classes are made from the saved dictionary, kept out of the object finder and 60 by 45 by default.
    void expect_box_class()
    {
        t_class *c = class_findbyname(gensym("box"), gensym(cls_));
        ASSERT_TRUE(c) << cls_;
        EXPECT_NE(class_flags(c) & CLASS_FLAG_NEWDICTIONARY, 0) << cls_;
        EXPECT_FALSE(finder_category(gensym(cls_))) << cls_;
        EXPECT_EQ(attrattr("patching_rect", "default"), "0.0 0.0 60.0 45.0") << cls_;
        EXPECT_FALSE(object_new_typed(gensym("box"), gensym(cls_), 0, nullptr)) << cls_ << " made without a dictionary";
    }

    // Sends messages from the scheduler thread, `rounds` rounds of what `round` gives, while this thread runs the
    // pending work, paints the box and clicks in it; nothing may be said on the console.
    void while_painting(void *x, int rounds, std::function<Lines(int)> round)
    {
        while_sched_sends(x, rounds, round, [&](long) {
            host_run_pending(0);
            Shot s(host_paint_box((t_object *)x, view()));
            click(150, 40);
        });
        EXPECT_TRUE(console_lines().empty());
    }

    // Outlet texts of "assist" from index 0 up to (not including) `count`.
    Lines outlet_texts(void *x, long count)
    {
        Lines texts;
        for (long i = 0; i < count; i++)
            texts.push_back(assist_text(x, 2, i));
        return texts;
    }

    // ----- what every exercise box does alike -----

    // The newest box is the receiver of "#X"; "done" from any box releases it, and a freed box is never it.
    void expect_hashx_follows_the_newest_box()
    {
        t_symbol *hashx = gensym("#X");
        void *older = box();
        void *newer = box();
        EXPECT_EQ(hashx->s_thing, newer);
        send(older, "done");
        EXPECT_FALSE(hashx->s_thing);
        void *gone = box();
        ASSERT_EQ(hashx->s_thing, gone);
        object_free(gone);
        EXPECT_FALSE(hashx->s_thing);
    }

    // The frame of a 200 by 100 box: a stroke centred on the box's edge, so half its width lies inside, in the
    // palette colour at alpha 0.7; frame 0 is drawn 1 wide, and only while the view is unlocked. Row 70 of the
    // box is white ground.
    void expect_frames()
    {
        const struct {
            long frame, framecolor, locked, columns;
        } cases[] = {{1, 1, 1, 1}, {0, 1, 1, 0}, {0, 1, 0, 1}, {3, 1, 1, 2}, {1, 33, 1, 1}};
        for (const auto &c : cases) {
            const std::string label = "frame " + std::to_string(c.frame) + " @framecolor " +
                                      std::to_string(c.framecolor) + " locked " + std::to_string(c.locked);
            void *x = box("@patching_rect 0 0 200 100 @frame " + std::to_string(c.frame) + " @framecolor " +
                          std::to_string(c.framecolor));
            Shot s = paint(x, std::string(cls_) + "-frame", c.locked);
            for (long col = 0; col < 4; col++)
                EXPECT_EQ(s.ink(col, 70), col < c.columns) << label << ", column " << col;
            EXPECT_TRUE(s.blank(100, 70)) << label;
            // palette 33, red (0.8, 0, 0), over half of the pixel
            if (c.framecolor == 33) {
                t_jrgba p = s.rgba(0, 70);
                EXPECT_NEAR(p.red, 1 - 0.35 * 0.2, 0.03) << label;
                EXPECT_NEAR(p.green, 1 - 0.35, 0.03) << label;
            }
            object_free(x);
        }
    }

    // "frame" and "framecolor" take longs only, and mark the patch changed even when they refuse a value.
    void expect_frame_setters()
    {
        void *x = box();
        const struct {
            const char *message, *values;
        } cases[] = {{"frame 2", "frame 2; framecolor 1"},
                     {"framecolor 5", "frame 2; framecolor 5"},
                     {"framecolor abc", "frame 2; framecolor 5"},
                     {"frame", "frame 2; framecolor 5"}};
        for (const auto &c : cases) {
            patcher_setdirty(patcher_, 0);
            send(x, c.message);
            EXPECT_EQ(patcher_getdirty(patcher_), 1) << c.message;
            EXPECT_EQ(attrs(x, {"frame", "framecolor"}), c.values) << c.message;
        }
    }

    Lines transcript;

private:
    const char *cls_;
    const char *saved_;
    t_patcher *patcher_ = nullptr;
    std::string scratch_;
};

#endif
