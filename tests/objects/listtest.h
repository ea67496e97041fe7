// What the list box tests share: boxes made in a patcher as a patch makes them, a receiver that reads the
// "kvo.surface" blocks during the call as a picture pane does, and pixel probes.
#ifndef KVO_LISTTEST_H
#define KVO_LISTTEST_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvo/box.h"
#include "kvo/dataview.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"
#include "picturefiles.h"
#include "testsupport.h"

using V = std::vector<std::string>;

inline std::string list_fixtures() { return std::string(KVO_SOURCE_DIR) + "/tests/objects/lists"; }

// Every message leaving a box as "outlet: sel args"; a "kvo.surface" block is decoded while the message is
// delivered and shown as "kvo.surface WxH" (or "kvo.surface no picture"), and remembered to check it is freed.
class Receiver {
public:
    explicit Receiver(void *x) : probe_(host_probe_new())
    {
        host_probe_listen(probe_, heard, this);
        for (long i = 0; i < object_outlet_count(x); i++)
            host_connect(x, i, probe_, i);
    }
    ~Receiver() { object_free(probe_); }
    V msgs;
    std::vector<void *> blocks;
    std::vector<t_jsurface *> pictures; // the decoded pictures, owned here
    void clear()
    {
        msgs.clear();
        for (t_jsurface *s : pictures)
            jgraphics_surface_destroy(s);
        pictures.clear();
    }
    void release() { clear(); }

private:
    static void heard(void *, const t_probe_msg *m, void *arg)
    {
        Receiver *r = (Receiver *)arg;
        std::string text = std::to_string(m->inlet) + ": " + m->selector->s_name;
        if (m->selector == gensym("kvo.surface") && m->ac == 1 && m->av[0].a_type == A_OBJ &&
            sysmem_isblock(m->av[0].a_w.w_obj)) {
            void *b = m->av[0].a_w.w_obj;
            r->blocks.push_back(b);
            t_jsurface *s = jgraphics_image_surface_create_from_filedata(b, (unsigned long)sysmem_ptrsize(b));
            if (s) {
                r->pictures.push_back(s);
                text += " " + std::to_string(jgraphics_image_surface_get_width(s)) + "x" +
                        std::to_string(jgraphics_image_surface_get_height(s));
            } else {
                text += " no picture";
            }
        } else if (m->ac) {
            text += " " + text_of(m->ac, m->av);
        }
        r->msgs.push_back(text);
    }
    void *probe_;
};

// The picture message list of picture file data, one message a line, as a patch sends it.
inline V picture_messages(const std::vector<unsigned char> &png)
{
    V msgs{"surface"};
    for (size_t i = 0; i < png.size(); i += 250) {
        std::string m = "part";
        for (size_t k = i; k < png.size() && k < i + 250; k++)
            m += " " + std::to_string((int)(signed char)png[k]);
        msgs.push_back(m);
    }
    msgs.push_back("surfacedone");
    return msgs;
}

class ListBoxTest : public HostTest {
protected:
    t_patcher *patcher = nullptr;
    t_object *pv = nullptr;
    std::string scratch;
    long live_surfaces = 0;
    long live_blocks = 0;

    void SetUp() override
    {
        HostTest::SetUp();
        host_searchpath_clear();
        host_searchpath_add(list_fixtures().c_str());
        char tmpl[] = "/tmp/listbox-XXXXXX";
        scratch = mkdtemp(tmpl);
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
        patcher = patcher_new();
        pv = host_patcher_view((t_object *)patcher, 0);
        live_surfaces = host_live_surfaces();
        live_blocks = host_live_blocks();
    }

    void TearDown() override
    {
        patcher_free(patcher);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        EXPECT_EQ(host_live_blocks(), live_blocks);
        host_folder_set(HOST_FOLDER_DEFAULT, "");
        std::string rm = "rm -rf " + scratch;
        EXPECT_EQ(system(rm.c_str()), 0);
        HostTest::TearDown();
    }

    void write_text(const std::string &name, const std::string &text)
    {
        std::ofstream(scratch + "/" + name) << text;
    }

    // The same with picture files as they are.
    void write_resource_files(const std::string &name, const std::vector<std::pair<long, std::vector<unsigned char>>> &pictures)
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<resourcefile>\n<resource>\n";
        for (auto &p : pictures) {
            xml += "<image number=\"" + std::to_string(p.first) + "\"><![CDATA[";
            char hex[3];
            for (unsigned char b : p.second) {
                snprintf(hex, sizeof hex, "%02X", b);
                xml += hex;
            }
            xml += "]]></image>\n";
        }
        write_text(name, xml + "</resource>\n</resourcefile>\n");
    }

    // Each of the bad pictures as a file of its own name and as picture 0 of the resource file "bad-NAME.xml".
    void write_bad_pictures(const std::vector<BadPicture> &bad)
    {
        for (const BadPicture &b : bad) {
            std::ofstream(scratch + "/" + b.name, std::ios::binary).write((const char *)b.bytes.data(),
                                                                          (long)b.bytes.size());
            write_resource_files(std::string("bad-") + b.name + ".xml", {{0, b.bytes}});
        }
    }

    // The host's text for a bad picture read from its file, and read as picture `number` of the resource file
    // `xml`, which the host names by the resource.
    std::string file_refusal(const BadPicture &b) { return host_refusal(scratch + "/" + b.name, b.phrase); }
    std::string resource_refusal(const BadPicture &b, const std::string &xml, long number = 0)
    {
        return host_refusal("image " + std::to_string(number) + " of " + scratch + "/" + xml, kept_phrase(b));
    }

    // The ways a box with a resource layer reads a bad picture, as the messages sent and the host's text: its
    // file, picture 0 of its resource file (where no bytes are an empty picture), and from the patch (but for no
    // bytes, which a patch sends as a picture of nothing).
    struct BadWay {
        std::string way;
        V sent;
        std::string said;
    };
    std::vector<BadWay> bad_picture_ways(const BadPicture &b)
    {
        const std::string xml = std::string("bad-") + b.name + ".xml";
        std::vector<BadWay> ways = {{"file", {std::string("read ") + b.name}, file_refusal(b)},
                                    {"resource file", {"read " + xml}, resource_refusal(b, xml)}};
        if (!b.bytes.empty())
            ways.push_back({"patch", picture_messages(b.bytes), host_refusal("the picture received", b.phrase)});
        return ways;
    }

    // A box of a patch file embedding the picture files under `key`, as the messages that rebuild them one after
    // another.
    static std::string embedding_box(int id, const std::string &cls, const std::string &key,
                                     const std::vector<std::vector<unsigned char>> &pictures)
    {
        std::string list;
        for (const std::vector<unsigned char> &b : pictures) {
            list += list.empty() ? "[\"surface\"" : ", \",\", \"surface\"";
            for (size_t i = 0; i < b.size(); i++)
                list += (i % 250 ? ", " : ", \",\", \"part\", ") + std::to_string((int)(signed char)b[i]);
            list += ", \",\", \"surfacedone\"";
        }
        return "{\"id\": " + std::to_string(id) + ", \"class\": \"" + cls + "\", \"saved\": {\"embed\": 1, \"" +
               key + "\": " + list + "]}}";
    }
    static std::string embedding_box(int id, const std::string &cls, const std::string &key,
                                     const std::vector<unsigned char> &b)
    {
        return embedding_box(id, cls, key, std::vector<std::vector<unsigned char>>{b});
    }

    // A box of a class, from plain arguments or a saved dictionary written as "@key value..." text.
    void *box(const char *cls, const std::string &saved = "", const std::string &args = "")
    {
        std::vector<t_atom> a = parse(saved);
        t_dictionary *d = attr_args_dictionary((long)a.size(), a.data());
        std::vector<t_atom> plain = parse(args);
        void *x = patcher_newobject(patcher, gensym(cls), (long)plain.size(), plain.empty() ? nullptr : plain.data(),
                                    d);
        host_run_pending(0);
        return x;
    }

    void sendrun(void *x, const std::string &msg)
    {
        send(x, msg);
        host_run_pending(0);
    }

    std::string attr(void *x, const char *name)
    {
        return attr_text(x, name);
    }

    t_host_dataview_info table(void *x)
    {
        t_host_dataview_info info{};
        host_dataview_info(host_dataview_of((t_object *)x), &info);
        return info;
    }

    // Clicks the middle of a row (from 0) of the box's table in the patching view, locked.
    void click(void *x, long index)
    {
        t_rect r, b;
        ASSERT_EQ(host_dataview_rowrect(host_dataview_of((t_object *)x), pv, index, &r), 0);
        jbox_get_rect_for_view((t_object *)x, pv, &b);
        host_view_set_locked(pv, 1);
        host_mouse(pv, HOST_MOUSE_DOWN, b.x + r.x + r.width / 2, b.y + r.y + r.height / 2, 0);
        host_mouse(pv, HOST_MOUSE_UP, b.x + r.x + r.width / 2, b.y + r.y + r.height / 2, 0);
    }
};

// A pixel as 0..255 components.
inline std::vector<long> pixel(t_jsurface *s, long x, long y)
{
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    return {std::lround(c.red * 255), std::lround(c.green * 255), std::lround(c.blue * 255)};
}

// `over` at alpha a painted over an opaque colour, 0..255 components.
inline std::vector<long> blend(std::vector<double> under, std::vector<double> over, double a)
{
    std::vector<long> v;
    for (int i = 0; i < 3; i++)
        v.push_back(std::lround(255 * (under[i] * (1 - a) + over[i] * a)));
    return v;
}

// Each component within one step of the expected value.
inline bool near(const std::vector<long> &got, const std::vector<long> &want)
{
    for (size_t i = 0; i < 3; i++)
        if (std::labs(got[i] - want[i]) > 1)
            return false;
    return true;
}

#endif
