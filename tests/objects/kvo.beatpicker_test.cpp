// kvo.beatpicker loaded from its bundle: a read-only list of rhythm pictures that reports row numbers only.
#include "listtest.h"

namespace {

class BeatpickerTest : public ListBoxTest {};

} // namespace

TEST_F(BeatpickerTest, ClassSetUpAttributesAndHelp)
{
    void *x = box("kvo.beatpicker");
    struct {
        const char *name, *value;
    } attrs[] = {
        {"patching_rect", "0.0 0.0 120.0 90.0"}, {"cellh", "0"}, {"cellv", "16"}, {"frame", "1"},
        {"selectcolor", "0.05 0.91 0.91 0.3"}, {"root", "quorvane"}, {"xmlpath", "resource image"},
    };
    for (auto a : attrs)
        EXPECT_EQ(attr(x, a.name), a.value) << a.name;
    EXPECT_EQ(class_attr_get(class_findbyname(gensym("box"), gensym("kvo.beatpicker")), gensym("embed")), nullptr);
    EXPECT_EQ(assist_text(x, 1, 0), "read file/resource");
    EXPECT_EQ(assist_text(x, 2, 0), "itemnumber selected");
    EXPECT_EQ(assist_text(x, 2, 1), "number of items in list in response to length message");
    // The box is the newest exercise box until another takes "#X"; once freed, "#X" names nothing.
    EXPECT_EQ(gensym("#X")->s_thing, x);
    object_free(x);
    EXPECT_EQ(gensym("#X")->s_thing, nullptr);
}

TEST_F(BeatpickerTest, PicturesTheHostCannotReadAreEmptyRowsAndTheHostSaysWhy)
{
    // A resource file holding, between two good pictures, one of another kind, an empty one, a damaged one or a
    // kind the host does not read: three rows, the middle one empty, and the host's one text says why (no bytes
    // are how a list writes an empty row: read back as one, said to be empty).
    std::vector<BadPicture> bad = bad_pictures();
    host_searchpath_add(scratch.c_str());
    Bytes good = png_file(2, 2, 2, 8, false, Bytes(2 * 2 * 3, 90));
    for (const BadPicture &b : bad) {
        write_resource_files("bad.xml", {{0, good}, {1, b.bytes}, {2, good}});
        void *x = box("kvo.beatpicker", "@root resourcefile");
        host_console_clear();
        sendrun(x, "read bad.xml");
        EXPECT_EQ(console_lines(), V{resource_refusal(b, "bad.xml", 1)}) << b.what;
        EXPECT_EQ(table(x).rows, 3) << b.what;
        object_free(x);
    }
}

TEST_F(BeatpickerTest, RowNumbersAndCountsOnly)
{
    void *x = box("kvo.beatpicker");
    Receiver out(x);
    sendrun(x, "bang");
    EXPECT_EQ(out.msgs, (V{"1: int 0", "0: int 0"}));
    out.clear();
    sendrun(x, "read reel-rhythms.xml");
    EXPECT_EQ(out.msgs, V{"0: int 1"});
    struct Step {
        const char *msg;
        V sent;
    } steps[] = {
        {"bang", {"1: int 5", "0: int 1"}}, {"end", {"0: int 5"}},      {"int 9", {"0: int 5"}},
        {"previous", {"0: int 4"}},         {"home", {"0: int 1"}},     {"next", {"0: int 2"}},
        {"length", {"1: int 5"}},           {"clear", {"1: int 0"}},    {"bang", {"1: int 0", "0: int 0"}},
        {"int 3", {}},
    };
    for (const Step &s : steps) {
        out.clear();
        sendrun(x, s.msg);
        EXPECT_EQ(out.msgs, s.sent) << s.msg;
    }
    // A click selects a row; the row height follows "cellv".
    sendrun(x, "read reel-rhythms.xml");
    send(x, "cellv 20");
    EXPECT_EQ(table(x).rowheight, 20);
    out.clear();
    click(x, 3);
    EXPECT_EQ(out.msgs, V{"0: int 4"});
    // Another root finds nothing in the file.
    out.clear();
    send(x, "root resourcefile");
    sendrun(x, "read reel-rhythms.xml");
    sendrun(x, "bang");
    EXPECT_EQ(out.msgs, (V{"1: int 0", "0: int 1"}));
}
