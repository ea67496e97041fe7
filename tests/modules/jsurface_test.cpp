// Pictures: stored in resource files and loaded as surfaces, saved as message lists in patches and rebuilt
// from them (whole, however large), damaged lists refused with a console text.
#include "picturefiles.h"
#include "testsupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kvo.jsurface.h"
#include "kvo.jxml-stash.h"
#include "kvo/hostview.h"
#include "kvo/patcher.h"

// Declared so that run can pass this process's own environment to the spawned program, including
// the PATH that posix_spawnp searches.
extern char **environ;

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// ----- an owner of a resource file -----
struct t_picowner {
    t_object ob;
    // The resource-file record owned by ob; picowner_new makes it and sets its path, and
    // picowner_free frees it.
    t_jxmlfile *xml;
};

// Registered once, by the first SetUp that finds it null; every later test reuses the same class.
t_class *picowner_class;

void *picowner_new()
{
    // The record's path is set to the two tags resource and image, so number lookups on this
    // record search image entries inside resource containers.
    t_picowner *x = (t_picowner *)object_alloc(picowner_class);
    x->xml = jxmlfile_new(&x->ob);
    t_atom tags[2];
    atom_setsym(&tags[0], gensym("resource"));
    atom_setsym(&tags[1], gensym("image"));
    jxmlfile_xmlpath(x->xml, nullptr, 2, tags);
    return x;
}

// Frees only the record made in picowner_new.
void picowner_free(t_picowner *x) { jxmlfile_free(x->xml); }

// ----- a box receiving pictures as the patch replays them -----
struct t_picturebox {
    t_object ob;
    // Recorder state; the tests read its recording and data fields after the last message to see
    // that it was stopped and released.
    t_jsurface_recorder rec;
    // Created with new in picturebox_new and deleted in picturebox_free; a null entry is how a
    // damaged or empty picture shows up.
    std::vector<t_jsurface *> *pictures; // one per finished picture, 0 for one that gave no image
    // Counts every surface, part and surfacedone the box receives; DamagedListsAreNotReplayed
    // needs it to stay 0 to show that a refused list delivered nothing.
    long messages;
};

t_class *picturebox_class;

void *picturebox_new()
{
    t_picturebox *x = (t_picturebox *)object_alloc(picturebox_class);
    // Zeroes the recorder before any start, so the first surface or surfacedone sees no recording
    // open.
    x->rec = t_jsurface_recorder{};
    x->pictures = new std::vector<t_jsurface *>;
    x->messages = 0;
    return x;
}

void picturebox_free(t_picturebox *x)
{
    // Stops any recording still open, such as a surface that never got its surfacedone, before the
    // finished pictures are destroyed.
    kvo_jsurface_record_stop(&x->rec);
    for (t_jsurface *s : *x->pictures)
        if (s)
            jgraphics_surface_destroy(s);
    delete x->pictures;
}

void picturebox_finish(t_picturebox *x)
{
    t_jsurface *s = nullptr;
    long cause;
    // Any nonzero answer pushes s even when it stays null, so a picture that failed still takes a
    // slot; when the answer is 0 nothing is pushed, which is why parts and an end outside a
    // picture add no entry. The cause is not used.
    if (kvo_jsurface_record_finish(&x->rec, &s, &cause))
        x->pictures->push_back(s);
}

void picturebox_surface(t_picturebox *x)
{
    // A new surface first closes any picture already open, so "surface a, surface b" yields an
    // entry for a before b starts.
    x->messages++;
    picturebox_finish(x);
    kvo_jsurface_record_start(&x->rec);
}

void picturebox_part(t_picturebox *x, t_symbol *s, long ac, t_atom *av)
{
    x->messages++;
    // The box object is passed along with the arguments; the damage error is posted under the
    // box's class name, test.picturebox.
    kvo_jsurface_record_part(&x->rec, &x->ob, ac, av);
}

void picturebox_surfacedone(t_picturebox *x)
{
    x->messages++;
    // Finish comes before stop, so the last picture is collected and then the recorder ends with
    // recording back at 0.
    picturebox_finish(x);
    kvo_jsurface_record_stop(&x->rec);
}

// ----- helpers -----
t_atom L(long v)
{
    // Wraps an integer as a long atom for building part arguments.
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom S(const char *s)
{
    // Wraps text as a symbol atom; S(",") gives the comma that separates messages in a list.
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// Runs a program with its arguments (no shell); answers its exit status.
int run(std::vector<std::string> args)
{
    // args is taken by value, so data() gives writable char pointers that stay valid until the
    // spawn returns.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // posix_spawnp needs argv to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stderr goes to /dev/null so tool messages don't clutter the test output; stdout
    // is left as it is.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // If the spawn fails, waitpid is skipped and status stays -1, which is not an exited status,
    // so the answer is -1; a child killed by a signal also answers -1.
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every pixel of two surfaces alike ("" when they are).
std::string differs(t_jsurface *a, t_jsurface *b)
{
    // Checked first so that a load that gave nothing is reported as a difference instead of being
    // dereferenced.
    if (!a || !b)
        return "no surface";
    long w = jgraphics_image_surface_get_width(a), h = jgraphics_image_surface_get_height(a);
    // Sizes are compared before the loop so get_pixel never reads past b's edges.
    if (w != jgraphics_image_surface_get_width(b) || h != jgraphics_image_surface_get_height(b))
        return "sizes differ";
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            t_jrgba p, q;
            jgraphics_image_surface_get_pixel(a, x, y, &p);
            jgraphics_image_surface_get_pixel(b, x, y, &q);
            // Each colour component must match exactly, with no tolerance; the scan goes row by
            // row and names the first pixel that differs, e.g. "pixel 3,0".
            if (memcmp(&p, &q, sizeof p))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

class JsurfaceTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Classes persist for the whole process, so they are made and registered only once across
        // all tests.
        if (!picowner_class) {
            picowner_class = class_new("test.picowner", (method)picowner_new, (method)picowner_free,
                                       sizeof(t_picowner), nullptr, 0);
            class_register(gensym("nobox"), picowner_class);
            picturebox_class = class_new("test.picturebox", (method)picturebox_new, (method)picturebox_free,
                                         sizeof(t_picturebox), nullptr, 0);
            class_addmethod(picturebox_class, (method)picturebox_surface, "surface", 0);
            class_addmethod(picturebox_class, (method)picturebox_part, "part", A_GIMME, 0);
            class_addmethod(picturebox_class, (method)picturebox_surfacedone, "surfacedone", 0);
            class_register(gensym("nobox"), picturebox_class);
        }
        // Each test gets its own scratch folder, named after the test and emptied at the start, so
        // files written by one test never show up in another.
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/jsurface/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // Made canonical so the paths the host posts match strings built from scratch, such as
        // those passed to host_refusal.
        scratch = fs::canonical(scratch).string();
        host_searchpath_clear();
        // The scratch folder is the only search path and the default folder, so
        // locatefile_extended and jxmlstash_read find the test's files there and new files are
        // created there.
        host_searchpath_add(scratch.c_str());
        host_folder_set(HOST_FOLDER_DEFAULT, scratch.c_str());
        // Baselines for the leak check in TearDown, taken after the classes exist.
        live_surfaces = host_live_surfaces();
        live_blocks = host_live_blocks();
    }
    void TearDown() override
    {
        // Surfaces and objects are freed first, then pending host work is run, so deferred writes
        // and frees finish before the live surface and block counts are compared with the
        // baselines.
        for (t_jsurface *s : made)
            jgraphics_surface_destroy(s);
        for (void *o : objects)
            object_free(o);
        host_run_pending(0);
        EXPECT_EQ(host_live_surfaces(), live_surfaces);
        EXPECT_EQ(host_live_blocks(), live_blocks);
        host_searchpath_clear();
        host_folder_set(HOST_FOLDER_DEFAULT, nullptr);
        HostTest::TearDown();
    }
    template <typename T> T *make_nobox(const char *cls)
    {
        // Recorded in objects for TearDown to free; the test must not free it itself.
        T *x = (T *)object_new_typed(gensym("nobox"), gensym(cls), 0, nullptr);
        objects.push_back(x);
        return x;
    }
    t_jsurface *keep(t_jsurface *s)
    {
        // Null is not recorded, so a load that failed can be passed through keep and tested
        // afterwards.
        if (s)
            made.push_back(s);
        return s;
    }
    // Opaque pixels of pseudo-random colours: PNG data that barely compresses.
    t_jsurface *noise(long w, long h)
    {
        t_jsurface *s = keep(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h));
        t_jgraphics *g = jgraphics_create(s);
        // A fixed seed gives the same noise on every call; each step is state*1664525+1013904223
        // mod 2^32, and the top three bytes become red, green and blue, e.g. first state 87628868
        // gives 5, 57, 28 out of 255.
        uint32_t state = 12345;
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) {
                state = state * 1664525u + 1013904223u;
                jgraphics_set_source_rgba(g, (state >> 24) / 255.0, ((state >> 16) & 255) / 255.0,
                                          ((state >> 8) & 255) / 255.0, 1);
                // One opaque 1x1 fill per pixel.
                jgraphics_rectangle(g, x, y, 1, 1);
                jgraphics_fill(g);
            }
        jgraphics_destroy(g);
        return s;
    }
    // Red and blue halves over a clear last column.
    t_jsurface *halves(long w, long h)
    {
        t_jsurface *s = keep(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h));
        t_jgraphics *g = jgraphics_create(s);
        jgraphics_set_source_rgba(g, 1, 0, 0, 1);
        // With w=7: the red columns are 0 to 2, the blue columns are 3 to 5, and column 6 is never
        // painted.
        jgraphics_rectangle(g, 0, 0, (w - 1) / 2, h);
        jgraphics_fill(g);
        jgraphics_set_source_rgba(g, 0, 0, 1, 1);
        jgraphics_rectangle(g, (w - 1) / 2, 0, w - 1 - (w - 1) / 2, h);
        jgraphics_fill(g);
        jgraphics_destroy(g);
        return s;
    }
    // The PNG data the host encodes for a surface.
    std::string png_of(t_jsurface *s)
    {
        void *data = nullptr;
        long size = 0;
        // Encoding must succeed, and the block must be exactly as large as the size reported, so
        // callers may use sysmem_ptrsize on such data.
        EXPECT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &data, &size), 0);
        EXPECT_EQ(sysmem_ptrsize(data), size) << "the block holds exactly the data";
        // The bytes are copied into the string before the block is freed.
        std::string png((const char *)data, (size_t)size);
        sysmem_freeptr(data);
        return png;
    }
    std::vector<t_atom> list_of(std::vector<t_jsurface *> pictures)
    {
        t_binbuf *b = binbuf_new();
        for (size_t i = 0; i < pictures.size(); i++) {
            if (i) {
                // A comma atom between pictures ends one picture's messages before the next
                // picture's surface message.
                t_atom comma = S(",");
                binbuf_append(b, nullptr, 1, &comma);
            }
            kvo_binbuf_append_surface(b, pictures[i]);
        }
        long ac = 0;
        t_atom *av = nullptr;
        // av points into the binbuf, so the atoms are copied into the vector before the binbuf is
        // freed.
        binbuf_getatoms(b, &ac, &av);
        std::vector<t_atom> atoms(av, av + ac);
        object_free(b);
        return atoms;
    }
    // Replays a list as a box does from its saved dictionary; answers the answer, and in *kept whether the
    // dictionary still holds the key afterwards.
    long replay(t_object *x, std::vector<t_atom> list, bool *kept = nullptr)
    {
        t_dictionary *d = dictionary_new();
        // Builds the dictionary the way a saved box would: embed set to 1 and the list stored
        // under embeddedsurface.
        dictionary_appendlong(d, gensym("embed"), 1);
        dictionary_appendatoms(d, gensym("embeddedsurface"), (long)list.size(), list.data());
        long answer = kvo_jsurface_replay(x, d, gensym("embeddedsurface"));
        if (kept)
            *kept = dictionary_hasentry(d, gensym("embeddedsurface"));
        object_free(d);
        return answer;
    }
    void set(t_jxmlfile *x, const char *type, long number, t_atom value, char binary)
    {
        // binary chooses bytes over text, and the last argument asks for errors to be posted; a
        // failed ASSERT here only leaves this helper, but the test is still marked failed.
        ASSERT_EQ(jxmlstash_set_resource(x, gensym(type), number, &value, binary, 1), 0) << type << number;
    }

    std::string scratch;
    // Counts taken in SetUp that TearDown expects to get back.
    long live_surfaces = 0, live_blocks = 0;
    std::vector<t_jsurface *> made;
    std::vector<void *> objects;
};

} // namespace

TEST_F(JsurfaceTest, ResourceFileHoldsTextsBytesMenusAndPictures)
{
    t_picowner *writer = make_nobox<t_picowner>("test.picowner");
    t_jxmlfile *x = writer->xml;
    // A name not found answers null and starts a new file; the second read then finds that file
    // and loads it.
    ASSERT_EQ(jxmlstash_read(x, gensym("made.xml")), nullptr);
    ASSERT_NE(jxmlstash_read(x, gensym("made.xml")), nullptr);
    t_jsurface *big = noise(200, 120), *small = halves(7, 3);
    std::string bigpng = png_of(big), smallpng = png_of(small);
    // The large picture makes sure resource data longer than 65535 bytes is stored and read back
    // whole.
    ASSERT_GT(bigpng.size(), 65535u) << "more than a 16-bit count or a fixed buffer holds";
    std::string bytes;
    // Every byte value once, from 255 down to 0, including all the values that are negative as
    // signed char.
    for (int i = 0; i < 256; i++)
        bytes += (char)(255 - i);
    // Stores the large PNG as image 0, the small one as image 1 and the byte run as data 0, each
    // from a block that is freed right after set, so later reads can see only what set stored.
    for (const std::string *data : {&bigpng, &smallpng, &bytes}) {
        t_ptr block = sysmem_newptr((long)data->size());
        memcpy(block, data->data(), data->size());
        t_atom a;
        atom_setobj(&a, block);
        set(x, data == &bytes ? "data" : "image", data == &smallpng ? 1 : 0, a, 1);
        sysmem_freeptr(block);
    }
    set(x, "string", 0, S("Hello"), 0);
    set(x, "image", 2, S("not a picture"), 0);
    set(x, "image", 3, S("\x0a\x0b"), 1);
    // Menu 1 gets the title File, item 1 with the text Open and command 1 with the text O, each
    // set by its full path.
    for (const char *path : {"resourcefile resource menu attr number 1 menu-title text File",
                             "resourcefile resource menu attr number 1 menu-item attr number 1 text Open",
                             "resourcefile resource menu attr number 1 menu-command attr number 1 text O"}) {
        std::vector<t_atom> p = parse(path);
        ASSERT_EQ(jxmlfile_set(x, (long)p.size(), p.data(), 1), 0) << path;
    }
    // The write is deferred; running pending work finishes it before xmllint checks that the file
    // is well-formed XML.
    jxmlfile_writeagain(x);
    host_run_pending(0);
    EXPECT_EQ(run({"xmllint", "--noout", scratch + "/made.xml"}), 0);

    // Read by another owner: texts, bytes and menus come back as written, pictures as surfaces.
    t_picowner *reader = make_nobox<t_picowner>("test.picowner");
    t_jxmlfile *y = reader->xml;
    ASSERT_NE(jxmlstash_read(y, gensym("made.xml")), nullptr);
    t_atom back;
    // n is the capacity going in and the count coming out, so it is reset before each get.
    short n = 1;
    ASSERT_EQ(jxmlstash_get_resource(y, gensym("data"), 0, gensym("int"), &n, &back, 1), 0);
    ASSERT_EQ(back.a_type, A_OBJ);
    // Data comes back as a block whose size is exactly the stored byte count.
    EXPECT_EQ(std::string((const char *)back.a_w.w_obj, (size_t)sysmem_ptrsize(back.a_w.w_obj)), bytes);
    sysmem_freeptr(back.a_w.w_obj);
    n = 1;
    ASSERT_EQ(jxmlstash_get_resource(y, gensym("string"), 0, gensym("symbol"), &n, &back, 1), 0);
    EXPECT_EQ(atom_getsym(&back), gensym("Hello"));
    n = 1;
    ASSERT_EQ(jxmlstash_get_menuitem(y, 1, 1, gensym("symbol"), &n, &back, 1, 1), 0);
    // With withcommand set, the item's text and its command are joined as "Open/O".
    EXPECT_EQ(atom_getsym(&back), gensym("Open/O"));

    short path = 0;
    char name[MAX_FILENAME_CHARS] = "made.xml";
    // Fills path with the scratch folder that the loads below search.
    ASSERT_EQ(locatefile_extended(name, &path, nullptr, nullptr, 0), 0);
    // Number 0 on the record that has already read the file gives the large picture, pixel for
    // pixel.
    t_jsurface *s = keep(kvo_jsurface_load_from_xml_file(&reader->ob, y, path, "made.xml", 0, 0, 1));
    EXPECT_EQ(differs(s, big), "");
    // A fresh record loads the file itself.
    t_picowner *fresh = make_nobox<t_picowner>("test.picowner");
    // This record has never read made.xml; the load reads it and gives image 1, the 7 by 3 halves
    // picture.
    s = keep(kvo_jsurface_load_from_xml_file(&fresh->ob, fresh->xml, path, "made.xml", 0, 1, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 7);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 3);
    EXPECT_EQ(differs(s, small), "");
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(JsurfaceTest, MissingOrUnusablePicturesGiveNone)
{
    // Image 2 is plain text, image 3 is CDATA holding two hex bytes that are no picture, image 4
    // has the same hex digits as plain text, and image 5 is an empty CDATA; number 9 is absent.
    std::ofstream(scratch + "/pics.xml")
        << "<?xml version=\"1.0\"?>\n<resourcefile><resource><image number=\"2\">not a picture</image>"
           "<image number=\"3\"><![CDATA[0A0B]]></image><image number=\"4\">0A0B</image>"
           "<image number=\"5\"><![CDATA[]]></image></resource></resourcefile>\n";
    // A file that is not XML, loaded as a resource file, gives no picture and no text.
    std::ofstream(scratch + "/plain.txt") << "no xml here";
    struct {
        const char *file;
        long number;
        char verbose;
        V console;
    } cases[] = {
        {"pics.xml", 9, 0, {}},
        {"pics.xml", 9, 1, {"warning test.picowner: no node at given path"}},
        {"pics.xml", 2, 1, {}}, // text: never taken for picture data
        // bytes that are no image, the host naming the picture and its file
        {"pics.xml", 3, 1, {host_refusal("image 3 of " + scratch + "/pics.xml", "is not a PNG or JPEG picture")}},
        {"pics.xml", 4, 1, {}}, // hexBinary digits as text, not data
        // no bytes at all: an empty picture, as the lists write a row without one, and said so
        {"pics.xml", 5, 1, {host_refusal("image 5 of " + scratch + "/pics.xml", "is empty")}},
        {"plain.txt", 0, 1, {}},
    };
    short path = 0;
    char name[MAX_FILENAME_CHARS] = "pics.xml";
    ASSERT_EQ(locatefile_extended(name, &path, nullptr, nullptr, 0), 0);
    for (auto &c : cases) {
        // Each case gets a fresh owner so no record read in an earlier case carries over; the
        // block count taken here must come back after a failed load.
        t_picowner *owner = make_nobox<t_picowner>("test.picowner");
        host_console_clear();
        long blocks = host_live_blocks();
        EXPECT_EQ(kvo_jsurface_load_from_xml_file(&owner->ob, owner->xml, path, c.file, 0, c.number, c.verbose),
                  nullptr)
            << c.file << " " << c.number;
        EXPECT_EQ(console_lines(), c.console) << c.file << " " << c.number;
        EXPECT_EQ(host_live_blocks(), blocks) << "nothing left behind: " << c.file << " " << c.number;
    }
    t_picowner *owner = make_nobox<t_picowner>("test.picowner");
    // A file that can't be found gives no picture; the console is not checked for this case.
    EXPECT_EQ(kvo_jsurface_load_from_xml_file(&owner->ob, owner->xml, path, "missing.xml", 0, 0, 0), nullptr);
}

TEST_F(JsurfaceTest, AFileIsReadAsAPictureOrAResourceFileAndWhyNotIsToldOnce)
{
    // Every box reads a picture file this one way: which ways are tried, the cause answered, and the one text
    // posted (the host's, naming the file; none where no resource file holds the picture, the box's to say).
    Bytes png = png_file(3, 2, 2, 8, false, Bytes(3 * 2 * 3, 70));
    std::vector<BadPicture> bad = bad_pictures();
    // Only two of bad_pictures' entries are used, each bringing its file name, its bytes and the
    // phrase the host posts for it.
    const BadPicture &gif = bad[0], &crc = bad[2];
    auto spit = [&](const std::string &name, const Bytes &b) {
        std::ofstream(scratch + "/" + name, std::ios::binary).write((const char *)b.data(), (long)b.size());
    };
    spit("plain.png", png);
    spit(gif.name, gif.bytes);
    spit(crc.name, crc.bytes);
    std::string hex;
    // Two uppercase hex digits per byte inside CDATA, the form the stash reads as bytes, so image
    // 4 of pics.xml holds the same PNG as plain.png.
    for (unsigned char c : png) {
        char two[3];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    std::ofstream(scratch + "/pics.xml") << "<?xml version=\"1.0\"?>\n<resourcefile><resource><image number=\"4\">"
                                            "<![CDATA[" << hex << "]]></image></resource></resourcefile>\n";
    // A folder with a picture's name can be located but not read, so it gives
    // HOST_PICTURE_UNREADABLE.
    fs::create_directories(scratch + "/folder.png");
    short path = 0;
    char name[MAX_FILENAME_CHARS] = "plain.png";
    ASSERT_EQ(locatefile_extended(name, &path, nullptr, nullptr, 0), 0);
    // The ways are bit flags; EITHER tries both the picture and the resource file, and each case
    // shows which way answers and which cause is left.
    const long IMAGE = JSURFACE_IMAGEFILE, RESOURCE = JSURFACE_RESOURCEFILE, EITHER = IMAGE | RESOURCE;
    const std::string not_picture = "is not a PNG or JPEG picture";
    struct {
        const char *file;
        long number, ways;
        bool read;
        long cause;
        V console;
    } cases[] = {
        {"plain.png", 0, EITHER, true, HOST_PICTURE_READ, {}},
        {"plain.png", 0, IMAGE, true, HOST_PICTURE_READ, {}},
        {"plain.png", 0, RESOURCE, false, JSURFACE_NO_RESOURCE, {}},
        {"pics.xml", 4, EITHER, true, HOST_PICTURE_READ, {}},
        {"pics.xml", 4, RESOURCE, true, HOST_PICTURE_READ, {}},
        {"pics.xml", 4, IMAGE, false, HOST_PICTURE_NOT_PICTURE, {host_refusal(scratch + "/pics.xml", not_picture)}},
        {"pics.xml", 5, EITHER, false, JSURFACE_NO_RESOURCE, {}},
        // neither a picture nor a resource file: told as no picture, once, only when both were tried
        {gif.name, 0, EITHER, false, HOST_PICTURE_NOT_PICTURE, {host_refusal(scratch + "/" + gif.name, gif.phrase)}},
        {gif.name, 0, RESOURCE, false, JSURFACE_NO_RESOURCE, {}},
        // a picture that failed is no resource file
        {crc.name, 0, EITHER, false, HOST_PICTURE_DAMAGED, {host_refusal(scratch + "/" + crc.name, crc.phrase)}},
        {"folder.png", 0, EITHER, false, HOST_PICTURE_UNREADABLE,
         {"error: graphics: can't read " + scratch + "/folder.png"}},
    };
    for (auto &c : cases) {
        const std::string what = std::string(c.file) + " " + std::to_string(c.number) + " ways " +
                                 std::to_string(c.ways);
        t_picowner *owner = make_nobox<t_picowner>("test.picowner");
        host_console_clear();
        // Starts at -1 so a read that never sets the cause fails the comparison.
        long cause = -1;
        t_jsurface *s = keep(kvo_jsurface_read(owner->xml, path, c.file, c.number, c.ways, 0, &cause));
        EXPECT_EQ(s != nullptr, c.read) << what;
        if (s) {
            EXPECT_EQ(jgraphics_image_surface_get_width(s), 3) << what;
        }
        EXPECT_EQ(cause, c.cause) << what;
        EXPECT_EQ(console_lines(), c.console) << what;
    }
    // Without a record only the picture is tried.
    long cause = -1;
    // With no record, EITHER still tries only the picture; pics.xml is XML, not a picture, so the
    // cause is HOST_PICTURE_NOT_PICTURE.
    EXPECT_EQ(kvo_jsurface_read(nullptr, path, "pics.xml", 4, EITHER, 0, &cause), nullptr);
    EXPECT_EQ(cause, HOST_PICTURE_NOT_PICTURE);
}

TEST_F(JsurfaceTest, MessageListCarriesEveryByteSigned)
{
    // 255 by 128 pixels: the width's last byte is 255 and the height's 128.
    t_jsurface *s = noise(255, 128);
    // One picture gives "surface", then ", part" followed by up to 250 bytes for each part, then
    // ", surfacedone".
    std::vector<t_atom> list = list_of({s});
    std::string png = png_of(s);
    // A ceiling division: e.g. 600 bytes gives (600+249)/250 = 3 parts.
    long parts = ((long)png.size() + 249) / 250;
    ASSERT_GT(parts, 2);
    // Every byte is one atom, each part adds the two atoms "," and "part", and the frame adds
    // "surface", "," and "surfacedone".
    ASSERT_EQ(list.size(), png.size() + 2 * parts + 3);
    // The header's width and height are 4 big-endian bytes each, so 255 shows as 0 0 0 -1 and 128
    // as 0 0 0 -128, and the signature's first byte 137 shows as -119.
    EXPECT_EQ(text_of(32, list.data()), "surface , part -119 80 78 71 13 10 26 10 0 0 0 13 73 72 68 82 "
                                        "0 0 0 -1 0 0 0 -128 8 6 0 0 0");
    // The list ends with the PNG end chunk: a zero length, the bytes of IEND and its check value,
    // then ", surfacedone".
    EXPECT_EQ(text_of(14, list.data() + list.size() - 14), "0 0 0 0 73 69 78 68 -82 66 96 -126 , surfacedone");
    // Every part but the last holds 250 bytes, each a signed 8-bit value of the data in order.
    size_t at = 1;
    for (long k = 0; k < parts; k++) {
        ASSERT_EQ(text_of(2, &list[at]), ", part") << "part " << k;
        at += 2;
        // The last part takes what is left, e.g. 600 bytes gives 250, 250 and 100.
        size_t count = k + 1 < parts ? 250 : png.size() - 250 * (size_t)k;
        for (size_t i = 0; i < count; i++, at++) {
            ASSERT_EQ(list[at].a_type, A_LONG);
            // Each byte is its signed char value, e.g. 200 becomes -56.
            ASSERT_EQ(list[at].a_w.w_long, (long)(signed char)png[250 * (size_t)k + i]) << "part " << k << " " << i;
        }
    }
    EXPECT_EQ(text_of(2, &list[at]), ", surfacedone");

    // A picture that can't be encoded keeps the list whole, without bytes.
    t_jsurface *empty = keep(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0));
    std::vector<t_atom> none = list_of({empty});
    EXPECT_EQ(text_of((long)none.size(), none.data()), "surface , surfacedone");
}

TEST_F(JsurfaceTest, PicturesSavedInAPatchComeBackWithTheSamePixels)
{
    t_jsurface *big = noise(200, 120), *small = halves(7, 3);
    std::vector<t_atom> list = list_of({big, small});
    // The list of two pictures is longer than 65535 atoms, so saving and loading must not cut it
    // at 16 bits.
    ASSERT_GT(list.size(), 65535u);

    t_patcher *p = patcher_new();
    void *box = patcher_newobject(p, gensym("test.patchbox"), 0, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    // The box is given the list with "keep"; after the patch is saved and loaded, "report" makes
    // it send the list back as a "kept" message.
    object_method_typed(box, gensym("keep"), (long)list.size(), list.data(), nullptr);
    ASSERT_EQ(patcher_save(p, (scratch + "/pictures.json").c_str()), 0);
    patcher_free(p);

    t_patcher *q = patcher_load((scratch + "/pictures.json").c_str());
    ASSERT_NE(q, nullptr);
    void *probe = host_probe_new();
    // The probe collects what the box sends from outlet 0; if several "kept" messages came, the
    // last one is taken.
    host_connect(patcher_getbox(q, 0), 0, probe, 0);
    send(patcher_getbox(q, 0), "report");
    std::vector<t_atom> kept;
    for (long i = 0; i < host_probe_count(probe); i++)
        if (host_probe_get(probe, i)->selector == gensym("kept"))
            kept.assign(host_probe_get(probe, i)->av, host_probe_get(probe, i)->av + host_probe_get(probe, i)->ac);
    object_free(probe);
    patcher_free(q);
    // The same count means the list came back whole through the saved file.
    ASSERT_EQ(kept.size(), list.size());

    t_picturebox *x = make_nobox<t_picturebox>("test.picturebox");
    bool still = true;
    // Replay answers 0 and removes the key from the dictionary, while the box receives both
    // pictures in order.
    EXPECT_EQ(replay(&x->ob, kept, &still), 0);
    EXPECT_FALSE(still) << "the box holds the list it replays, the dictionary no longer";
    ASSERT_EQ(x->pictures->size(), 2u);
    EXPECT_EQ(differs((*x->pictures)[0], big), "");
    EXPECT_EQ(differs((*x->pictures)[1], small), "");
    // The last surfacedone leaves the recorder stopped.
    EXPECT_EQ(x->rec.recording, 0);
    EXPECT_EQ(console_lines(), V{});
}

TEST_F(JsurfaceTest, SavedStringsStandForTheirSymbols)
{
    std::vector<t_atom> list = list_of({halves(5, 2)});
    std::vector<t_string *> strings;
    // Every symbol atom is replaced by a string object with the same text, as a saved patch may
    // give them; the replay must treat each one as its symbol.
    for (t_atom &a : list)
        if (a.a_type == A_SYM) {
            strings.push_back(string_new(a.a_w.w_sym->s_name));
            atom_setobj(&a, strings.back());
        }
    t_picturebox *x = make_nobox<t_picturebox>("test.picturebox");
    EXPECT_EQ(replay(&x->ob, list), 0);
    ASSERT_EQ(x->pictures->size(), 1u);
    // made.back() is the halves(5, 2) surface, the last one kept.
    EXPECT_EQ(differs((*x->pictures)[0], made.back()), "");
    // The atoms only point to the strings, so they are freed once the replay is done.
    for (t_string *s : strings)
        object_free(s);
}

TEST_F(JsurfaceTest, DamagedListsAreNotReplayed)
{
    std::vector<t_atom> whole = list_of({halves(5, 2)});
    // The last two atoms are the comma and surfacedone, so body is a list that never closes.
    std::vector<t_atom> body(whole.begin(), whole.end() - 2); // without ", surfacedone"
    auto cat = [](std::vector<std::vector<t_atom>> pieces) {
        std::vector<t_atom> all;
        for (auto &p : pieces)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct {
        std::vector<t_atom> list;
        std::string why;
    } cases[] = {
        {parse("surface , part 1 2 x , surfacedone"), "\"part\" with a value that is not an integer"},
        {parse("surface , part 1 2.5 , surfacedone"), "\"part\" with a value that is not an integer"},
        {body, "\"surfacedone\" missing"},
        {cat({whole, parse(","), body}), "\"surfacedone\" missing"},
        {parse("surface , part 1 , surface , part 2 , surfacedone"), "\"surfacedone\" missing"},
        {parse("part 1 2 , surface , surfacedone"), "\"part\" outside a picture"},
        {cat({whole, parse(", part 3")}), "\"part\" outside a picture"},
        {parse("surfacedone"), "\"surfacedone\" without \"surface\""},
        {parse("surface , surfac , surfacedone"), "unknown message \"surfac\""},
        {parse("surface , 7 , surfacedone"), "a message without a name"},
    };
    for (auto &c : cases) {
        t_picturebox *x = make_nobox<t_picturebox>("test.picturebox");
        // At most 12 atoms are shown in a failure message, enough to tell the cases apart.
        std::string shown = text_of((long)std::min<size_t>(c.list.size(), 12), c.list.data());
        host_console_clear();
        // Each list is refused as a whole: the answer is -1, exactly one error names the damage,
        // and messages staying 0 shows the list was checked before any message reached the box.
        EXPECT_EQ(replay(&x->ob, c.list), -1) << shown;
        EXPECT_EQ(console_lines(), V{"error test.picturebox: picture data damaged: " + c.why}) << shown;
        EXPECT_EQ(x->messages, 0) << "nothing replayed: " << shown;
    }
}

TEST_F(JsurfaceTest, ReceivedPartsGiveTheirLowBytes)
{
    t_jsurface *pic = halves(6, 4);
    std::string png = png_of(pic);
    t_picturebox *x = make_nobox<t_picturebox>("test.picturebox");
    auto part = [&](std::vector<t_atom> args) {
        object_method_typed(x, gensym("part"), (long)args.size(), args.data(), nullptr);
    };
    // Outside a picture parts and the end change nothing.
    part({L(1), L(2)});
    // A part and an end with no picture open add no entry and post nothing.
    send(x, "surfacedone");
    EXPECT_TRUE(x->pictures->empty());

    // Any integer stands for its low 8 bits: 256 more or 512 less is the same byte.
    send(x, "surface");
    // Sends the PNG three bytes per part, each byte in a different form with the same low 8 bits;
    // byte 137 goes as 393, -375 or -119.
    for (size_t i = 0; i < png.size(); i += 3) {
        std::vector<t_atom> args;
        for (size_t k = i; k < png.size() && k < i + 3; k++) {
            long b = (unsigned char)png[k];
            args.push_back(L(k % 3 == 0 ? b + 256 : k % 3 == 1 ? b - 512 : (signed char)b));
        }
        part(args);
    }
    // A damaged picture gives no picture and one error; the next one is received again.
    send(x, "surface");
    part({L(1), S("x")});
    part({S("y")});
    // Closes the damaged picture as a null entry and opens one that receives an empty part and
    // then ends with no bytes, giving a second null entry.
    send(x, "surface");
    part({});
    send(x, "surfacedone");
    ASSERT_EQ(x->pictures->size(), 3u);
    EXPECT_EQ(differs((*x->pictures)[0], pic), "");
    EXPECT_EQ((*x->pictures)[1], nullptr);
    EXPECT_EQ((*x->pictures)[2], nullptr) << "no bytes, no picture";
    // Two bad parts but only one line: a damaged picture reports once, and the empty part reports
    // nothing.
    EXPECT_EQ(console_lines(), V{"error test.picturebox: picture data damaged: \"part\" with a value that is not an integer"});
    EXPECT_EQ(x->rec.recording, 0);
    // After the end the recorder holds no data.
    EXPECT_EQ(x->rec.data, nullptr);
}
