// kvo.imagereel loaded from its bundle: pictures from files, resource files and the patch, the "kvo.surface"
// hand-over, selection by message and by click, edits, the pictures saved with the patch, and its painting.
#include <cstdio>
#include <fstream>

#include "listtest.h"
#include "picturefiles.h"

namespace {

class ImagereelTest : public ListBoxTest {
protected:
    void *reel(const std::string &saved = "") { return box("kvo.imagereel", saved); }
};

// A box of a patch file (as embedding_box writes one) with a scripting name.
std::string named(const std::string &box, const std::string &name)
{
    return "{\"name\": \"" + name + "\", " + box.substr(1);
}

// A picture that does not compress: w by h pixels of changing colours.
t_jsurface *noise(long w, long h)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *g = jgraphics_create(s);
    unsigned v = 12345;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            v = v * 1103515245u + 12345u;
            jgraphics_set_source_rgba(g, (v >> 8 & 255) / 255., (v >> 16 & 255) / 255., (v >> 24) / 255., 1);
            jgraphics_rectangle(g, (double)x, (double)y, 1, 1);
            jgraphics_fill(g);
        }
    jgraphics_destroy(g);
    return s;
}

// The picture message list of a surface, written as PNG.
std::vector<std::string> picture_messages(t_jsurface *s, size_t *bytes)
{
    void *png = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &size);
    *bytes = (size_t)size;
    std::vector<std::string> msgs = ::picture_messages(Bytes((unsigned char *)png, (unsigned char *)png + size));
    sysmem_freeptr(png);
    return msgs;
}

} // namespace

TEST_F(ImagereelTest, ClassSetUpAttributesAndHelp)
{
    void *x = reel();
    ASSERT_NE(x, nullptr);
    struct {
        const char *name, *value;
    } attrs[] = {
        {"patching_rect", "0.0 0.0 120.0 90.0"}, {"cellh", "0"}, {"cellv", "16"}, {"frame", "1"}, {"embed", "0"},
        {"selectcolor", "0.05 0.91 0.91 0.3"}, {"root", "resourcefile"}, {"xmlpath", "resource image"},
    };
    for (auto a : attrs)
        EXPECT_EQ(attr(x, a.name), a.value) << a.name;
    EXPECT_EQ(assist_text(x, 1, 0), "read file/resource");
    EXPECT_EQ(assist_text(x, 2, 0), "itemnumber selected");
    EXPECT_EQ(assist_text(x, 2, 1), "number of items in response to length message");
    EXPECT_EQ(assist_text(x, 2, 2), "surface message for kvo.imageframe");
    // Built with rows of trunc(16 * 1.2), the view takes the row height of "cellv" as the attribute is set.
    EXPECT_EQ(table(x).rowheight, 16);
    EXPECT_EQ(gensym("#X")->s_thing, x);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("imagereel")), class_findbyname(gensym("box"),
                                                                                     gensym("kvo.imagereel")));
    // Older box arguments: the rectangle, cellh max(c, w - 15) and cellv.
    void *old = box("kvo.imagereel", "", "10 20 200 100 50 30");
    EXPECT_EQ(attr(old, "patching_rect"), "10.0 20.0 200.0 100.0");
    EXPECT_EQ(attr(old, "cellh"), "185");
    EXPECT_EQ(attr(old, "cellv"), "30");
    EXPECT_EQ(table(old).rowheight, 30);
}

TEST_F(ImagereelTest, SelectionSendsThePictureAndTheRowAndFreesTheBlockAfterwards)
{
    void *x = reel();
    Receiver out(x);
    sendrun(x, "bang");
    EXPECT_TRUE(out.msgs.empty()); // nothing to send yet
    sendrun(x, "read reel-pictures.xml");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 6x4", "0: int 1"}));
    struct Step {
        const char *msg;
        V sent;
    } steps[] = {
        {"bang", {"2: kvo.surface 6x4", "1: int 3", "0: int 1"}},
        {"int 9", {"2: kvo.surface 10x8", "0: int 3"}},
        {"set 2", {}},
        {"bang", {"2: kvo.surface 8x6", "1: int 3", "0: int 2"}},
        {"previous", {"2: kvo.surface 6x4", "0: int 1"}},
        {"previous", {"2: kvo.surface 6x4", "0: int 1"}}, // row 1 stays, and is reported again
        {"end", {"2: kvo.surface 10x8", "0: int 3"}},
        {"home", {"2: kvo.surface 6x4", "0: int 1"}},
        {"next", {"2: kvo.surface 8x6", "0: int 2"}},
        {"length", {"1: int 3"}},
    };
    for (const Step &s : steps) {
        out.clear();
        sendrun(x, s.msg);
        EXPECT_EQ(out.msgs, s.sent) << s.msg;
    }
    // Every block was freed as soon as its message had been delivered.
    ASSERT_FALSE(out.blocks.empty());
    for (void *b : out.blocks)
        EXPECT_FALSE(sysmem_isblock(b));
    // A click on a row selects it like "int".
    out.clear();
    click(x, 2);
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 10x8", "0: int 3"}));
    // From the scheduler thread as well.
    out.clear();
    send_sched(x, "int 1");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 6x4", "0: int 1"}));
    out.release();
}

TEST_F(ImagereelTest, AReadNameTooLongToLoadIsRefusedByTheMessage)
{
    // 2048 bytes do not fit the 2048-byte name buffer with their zero: "read" refuses them itself, as loading
    // would, and nothing is read later.
    void *x = reel();
    std::string name(2048, 'x');
    sendrun(x, "read " + name);
    EXPECT_EQ(console_lines(), (V{"error kvo.imagereel: path too long! (" + name + ")"}));
    EXPECT_EQ(table(x).rows, 0);
}

TEST_F(ImagereelTest, EditsFromFilesAndTheirErrors)
{
    void *x = reel();
    Receiver out(x);
    std::string longname(2048, 'x');
    sendrun(x, "append red.png");
    sendrun(x, "append blue.png");
    sendrun(x, "insert 2 green.png");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 6x4", "0: int 1", "2: kvo.surface 10x8", "0: int 2",
                           "2: kvo.surface 8x6", "0: int 2"}));
    out.clear();
    sendrun(x, "replace 1 blue.png");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 10x8", "0: int 1"}));
    out.clear();
    sendrun(x, "append missing.png");
    sendrun(x, "append " + longname);
    sendrun(x, "insert 7 red.png");
    sendrun(x, "delete 9");
    sendrun(x, "read " + longname + "x");
    EXPECT_EQ(console_lines(), (V{"error kvo.imagereel: can't find missing.png",
                                  "error kvo.imagereel: path too long! (" + longname + ")",
                                  "error kvo.imagereel: insert: no row 7", "error kvo.imagereel: delete: no row 9",
                                  "error kvo.imagereel: path too long! (" + longname + "x)"}));
    EXPECT_TRUE(out.msgs.empty());
    EXPECT_EQ(table(x).rows, 3);
    // A file that is no picture gives an empty row that sends nothing.
    sendrun(x, "append reel-plain.txt");
    EXPECT_EQ(out.msgs, V{});
    EXPECT_EQ(table(x).rows, 4);
    sendrun(x, "delete 4");
    sendrun(x, "delete 1");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 10x8", "0: int 3", "2: kvo.surface 8x6", "0: int 1"}));
    out.clear();
    sendrun(x, "delete 1");
    sendrun(x, "delete 5"); // one row left: any number empties the list
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 10x8", "0: int 1", "1: int 0"}));
    EXPECT_EQ(table(x).rows, 0);
    out.release();
}

TEST_F(ImagereelTest, PicturesTooLargeForTheHostMakeNoRowAndOneText)
{
    // Files and picture messages claiming sizes past what the host reads: no row is added or replaced, the
    // selection stays, and the host's one text names each and its size.
    host_searchpath_add(scratch.c_str());
    Bytes png = png_resized(png_zeros(8, 8, 0, 1), 20000, 20000);
    Bytes jpg = jpeg_resized(jpeg_file(16, 16, 3, false), 30000, 30000);
    std::ofstream(scratch + "/big.png", std::ios::binary).write((const char *)png.data(), (long)png.size());
    std::ofstream(scratch + "/big.jpg", std::ios::binary).write((const char *)jpg.data(), (long)jpg.size());
    void *x = reel();
    Receiver out(x);
    sendrun(x, "append red.png");
    out.clear();
    struct {
        std::vector<std::string> sent;
        std::string what;
        const char *size;
    } cases[] = {
        {{"append big.png"}, scratch + "/big.png", "20000 by 20000"},
        {{"insert 1 big.jpg"}, scratch + "/big.jpg", "30000 by 30000"},
        {{"replace 1 big.png"}, scratch + "/big.png", "20000 by 20000"},
        {picture_messages(png), "the picture received", "20000 by 20000"},
    };
    for (auto &c : cases) {
        host_console_clear();
        for (const std::string &m : c.sent)
            send(x, m);
        host_run_pending(0);
        EXPECT_EQ(console_lines(), V{host_size_refusal(c.what, c.size)}) << c.sent[0];
        EXPECT_EQ(table(x).rows, 1) << c.sent[0];
        EXPECT_EQ(out.msgs, V{}) << c.sent[0];
    }
    sendrun(x, "int 1");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 6x4", "0: int 1"}));
    out.release();
}

TEST_F(ImagereelTest, PicturesTheHostCannotReadMakeEmptyRowsAndTheHostSaysWhy)
{
    // A file of another kind, an empty one, a damaged one and a kind the host does not read, by every way a
    // row comes in: the row is there, empty (it sends nothing), and the host's one text says why.
    std::vector<BadPicture> bad = bad_pictures();
    write_bad_pictures(bad);
    host_searchpath_add(scratch.c_str());
    for (const BadPicture &b : bad) {
        const std::string xml = std::string("bad-") + b.name + ".xml";
        struct {
            V sent;
            std::string said;
            long rows;
        } ways[] = {
            {{std::string("append ") + b.name}, file_refusal(b), 2},
            {{std::string("insert 1 ") + b.name}, file_refusal(b), 2},
            {{std::string("replace 1 ") + b.name}, file_refusal(b), 1},
            {picture_messages(b.bytes), host_refusal("the picture received", b.phrase), 2},
            {{"read " + xml}, resource_refusal(b, xml), 1},
        };
        for (auto &w : ways) {
            // No bytes from the patch are a picture of nothing: an empty row, nothing to say. (No bytes in a
            // resource file are an empty row too, said to be empty.)
            if (b.bytes.empty() && w.sent.size() > 1)
                continue;
            void *x = reel();
            sendrun(x, "append red.png");
            Receiver out(x);
            host_console_clear();
            for (const std::string &m : w.sent)
                send(x, m);
            host_run_pending(0);
            EXPECT_EQ(console_lines(), V{w.said}) << b.what << ", " << w.sent[0];
            EXPECT_EQ(table(x).rows, w.rows) << b.what << ", " << w.sent[0];
            EXPECT_EQ(out.msgs, V{}) << b.what << ", " << w.sent[0];
            out.release();
            object_free(x);
        }
    }
}

TEST_F(ImagereelTest, PicturesFromThePatchAreReceivedWhole)
{
    void *x = reel();
    Receiver out(x);
    sendrun(x, "surfacedone"); // without "surface": nothing
    EXPECT_EQ(table(x).rows, 0);
    // More than 32767 bytes of picture data.
    t_jsurface *big = noise(120, 90);
    size_t bytes = 0;
    std::vector<std::string> msgs = picture_messages(big, &bytes);
    EXPECT_GT(bytes, 32767u);
    gensym("#X")->s_thing = x;
    for (const std::string &m : msgs)
        send(x, m);
    EXPECT_EQ(gensym("#X")->s_thing, nullptr); // "surfacedone" lets go of "#X" at once
    host_run_pending(0);
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 120x90", "0: int 1"}));
    ASSERT_EQ(out.pictures.size(), 1u);
    for (long p : {0L, 4321L, 10799L})
        EXPECT_EQ(pixel(out.pictures[0], p % 120, p / 120), pixel(big, p % 120, p / 120)) << p;
    jgraphics_surface_destroy(big);
    out.release();
}

TEST_F(ImagereelTest, EmbeddedPicturesComeBackWithThePatchInOrder)
{
    void *x = reel("@embed 1");
    patcher_setdirty(patcher, 0);
    for (const char *f : {"green.png", "red.png", "blue.png"})
        send(x, std::string("append ") + f);
    EXPECT_TRUE(patcher_getdirty(patcher)); // marked at once, before the pictures are read
    host_run_pending(0);
    void *plain = reel();
    sendrun(plain, "append red.png");
    std::string file = scratch + "/reel.json";
    ASSERT_EQ(patcher_save(patcher, file.c_str()), 0);

    t_patcher *loaded = patcher_load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    ASSERT_EQ(patcher_boxcount(loaded), 2);
    void *back = patcher_getbox(loaded, 0);
    EXPECT_EQ(table(back).rows, 3);
    EXPECT_EQ(attr(back, "embed"), "1");
    Receiver out(back);
    for (const char *m : {"int 1", "int 2", "int 3", "bang"}) {
        send(back, m);
    }
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 8x6", "0: int 1", "2: kvo.surface 6x4", "0: int 2", "2: kvo.surface 10x8",
                           "0: int 3", "2: kvo.surface 10x8", "1: int 3", "0: int 3"}));
    EXPECT_EQ(table(patcher_getbox(loaded, 1)).rows, 0); // saved without embed: no pictures
    out.release();
    patcher_free(loaded);
}

TEST_F(ImagereelTest, APatchSaysWhichOfItsPicturesItCannotShowByTheBoxAndTheFile)
{
    // A reel of three rows (the second damaged, the third empty), a pane whose picture is damaged and a
    // scrollable pane (which no patch replays to through "#X") whose picture is empty, and a second pane, named:
    // each refusal names the box's class (and its name where it has one) and the patch file, in the order the
    // boxes come, and the reel keeps its three rows.
    Bytes good = png_file(4, 3, 2, 8, false, Bytes(4 * 3 * 3, 128));
    const BadPicture damaged = bad_pictures()[2];
    ASSERT_EQ(damaged.phrase, "is damaged (IDAT: CRC error)");
    write_text("mixed.json", "{\"boxes\": [" +
                                 embedding_box(1, "kvo.imagereel", "restoreitems", {good, damaged.bytes, {}}) + ", " +
                                 embedding_box(2, "kvo.imageframe", "embeddedsurface", damaged.bytes) + ", " +
                                 embedding_box(3, "kvo.glidebar", "embeddedsurface", Bytes()) + ", " +
                                 named(embedding_box(4, "kvo.imageframe", "embeddedsurface", damaged.bytes), "frame") +
                                 "], \"connections\": []}");
    host_console_clear();
    t_patcher *loaded = patcher_load((scratch + "/mixed.json").c_str());
    ASSERT_NE(loaded, nullptr);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{host_refusal("the picture of kvo.imagereel in mixed.json", damaged.phrase),
                                  host_refusal("the picture of kvo.imagereel in mixed.json", "is empty"),
                                  host_refusal("the picture of kvo.imageframe in mixed.json", damaged.phrase),
                                  host_refusal("the picture of kvo.glidebar in mixed.json", "is empty"),
                                  host_refusal("the picture of kvo.imageframe \"frame\" in mixed.json", damaged.phrase)}));
    EXPECT_EQ(table(patcher_getbox(loaded, 0)).rows, 3);
    // Once the patch has replayed them, pictures come from the patch's messages again.
    host_console_clear();
    for (const std::string &m : picture_messages(damaged.bytes))
        send(patcher_getbox(loaded, 1), m);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), V{host_refusal("the picture received", damaged.phrase)});
    patcher_free(loaded);
}

TEST_F(ImagereelTest, TheTableShowsThePicturesCentredAndTheCurrentRowTinted)
{
    void *x = reel();
    sendrun(x, "read reel-pictures.xml");
    t_jsurface *s = host_paint_box((t_object *)x, pv);
    // Rows of 16 pixels inside the frame, 102 pixels wide; row 1 (current) holds the 6 by 4 red picture at
    // x 49..55, y 7..11, row 2 the 8 by 6 green one at x 48..56, y 22..28.
    std::vector<long> tinted_white = blend({1, 1, 1}, {0.05, 0.91, 0.91}, 0.3);
    std::vector<long> tinted_red = blend({1, 0, 0}, {0.05, 0.91, 0.91}, 0.3);
    EXPECT_TRUE(near(pixel(s, 10, 10), tinted_white));
    EXPECT_TRUE(near(pixel(s, 52, 9), tinted_red));
    EXPECT_EQ(pixel(s, 52, 25), (std::vector<long>{0, 255, 0}));
    EXPECT_EQ(pixel(s, 47, 25), (std::vector<long>{255, 255, 255}));
    EXPECT_EQ(pixel(s, 57, 25), (std::vector<long>{255, 255, 255}));
    jgraphics_surface_destroy(s);
    // The current row moves, and with it the tint; a new select colour is painted.
    sendrun(x, "set 2");
    send(x, "selectcolor 1. 0. 0. 1.");
    host_run_pending(0);
    s = host_paint_box((t_object *)x, pv);
    EXPECT_EQ(pixel(s, 10, 10), (std::vector<long>{255, 255, 255}));
    EXPECT_EQ(pixel(s, 52, 25), (std::vector<long>{255, 0, 0}));
    jgraphics_surface_destroy(s);
}

TEST_F(ImagereelTest, WriteAsksForANameAndWritesEveryPicture)
{
    void *x = reel();
    sendrun(x, "read reel-pictures.xml");
    std::vector<std::string> lines;
    host_transcript_listen([](const char *line, void *arg) { ((V *)arg)->push_back(line); }, &lines);
    host_dialog_answer(scratch.c_str(), "");
    sendrun(x, "write");
    host_transcript_listen(nullptr, nullptr);
    EXPECT_EQ(lines, (V{"dialog save \"Save as:\" \"kvo.imagereel\" types \"TEXT\" -> \"kvo.imagereel\""}));
    void *back = reel();
    host_searchpath_add(scratch.c_str());
    Receiver out(back);
    sendrun(back, "read kvo.imagereel");
    sendrun(back, "int 3");
    EXPECT_EQ(out.msgs, (V{"2: kvo.surface 6x4", "0: int 1", "2: kvo.surface 10x8", "0: int 3"}));
    out.release();
}
