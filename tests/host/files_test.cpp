// Files and paths: the path forms, the search path, system files, folders, the private temporary root, type
// codes and the scripted dialogs.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testsupport.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Each code packs four characters with the first in the highest byte. The tests compare these
// codes with what the host reports for a file, so their exact values matter.
const t_fourcc TEXT = 0x54455854; // 'T' 'E' 'X' 'T'
const t_fourcc MIDI = 0x4D696469; // 'M' 'i' 'd' 'i'
// PNGF and PNG_ differ only in the last byte. The search test expects a found .png file to report
// PNG_ even when PNGF was the code asked for, so the two must stay distinct.
const t_fourcc PNGF = 0x504E4766; // 'P' 'N' 'G' 'f'
const t_fourcc PNG_ = 0x504E4720; // 'P' 'N' 'G' ' '

// Every test gets a fresh directory under /tmp that is set as the default folder, with an empty
// search path and an empty dialog queue. TearDown resets all four folder settings, because they
// point into that directory before it is removed.
class FilesTest : public HostTest {
protected:
    // The absolute POSIX path of the per-test directory. The file helper builds every file below
    // it, and TearDown deletes it whole.
    std::string root;

    void SetUp() override
    {
        HostTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/kvo-files-test-XXXXXX";
        root = mkdtemp(tmpl);
        // The search path and the scripted dialogs are host-wide state, and clearing them keeps
        // entries from an earlier test from being found or answered here.
        host_searchpath_clear();
        host_dialog_clear();
        // This is an ASSERT, so the test stops if the default folder cannot be set. Creating a
        // file under path id 0 depends on that folder, as
        // NewFilesWithRelativeNamesGoToTheDefaultFolder shows.
        ASSERT_EQ(host_folder_set(HOST_FOLDER_DEFAULT, root.c_str()), 0);
    }
    void TearDown() override
    {
        // Passing nullptr resets each setting. Tests point APP, DESKTOP and TEMPBASE into root,
        // which remove_all deletes a few lines below.
        for (int f : {HOST_FOLDER_DEFAULT, HOST_FOLDER_APP, HOST_FOLDER_DESKTOP, HOST_FOLDER_TEMPBASE})
            host_folder_set(f, nullptr);
        host_searchpath_clear();
        // Removing the listener stops later tests from pushing lines into the file-scope
        // transcript vector.
        host_transcript_listen(nullptr, nullptr);
        fs::remove_all(root);
        HostTest::TearDown();
    }
    // Writes content (one byte "x" unless given) to root/rel, creates any missing parent folders,
    // and returns the absolute path. The stream is binary, so any bytes in content are written
    // unchanged.
    std::string file(const std::string &rel, const std::string &content = "x")
    {
        std::string p = root + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Converts a POSIX folder path into its path id. Expecting an empty name confirms the whole
    // path was taken as a folder, not as a folder plus a file name.
    short folder_id(const std::string &posix)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        EXPECT_EQ(path_frompathname(posix.c_str(), &id, name), 0) << posix;
        EXPECT_STREQ(name, "");
        return id;
    }
    // Returns the host path name of name inside folder path, or "(error)" on any nonzero result,
    // so a mismatch shows up in the test output.
    std::string host_name(short path, const char *name)
    {
        char out[MAX_PATH_CHARS];
        if (path_topathname(path, name, out))
            return "(error)";
        return out;
    }
};

// This vector lives at file scope and outlives a single test, so the dialog test clears it before
// it listens.
std::vector<std::string> transcript;
void on_transcript(const char *line, void *) { transcript.push_back(line); }

} // namespace

// Absolute POSIX paths gain the "kvo:" prefix under PATH_STYLE_MAX with PATH_TYPE_PATH. Slash and
// native styles remove the prefix. Relative names pass through unchanged. Any other prefix, a
// "kvo:" not followed by a slash, or colon style is refused.
TEST_F(FilesTest, NameconformTurnsBetweenTheTwoForms)
{
    // err is the expected return and out the expected buffer contents. Every refused case expects
    // out to be the empty string.
    struct Case {
        const char *in;
        long style, type;
        short err;
        const char *out;
    } cases[] = {
        {"/Users/a b/Music/ünï.xml", PATH_STYLE_MAX, PATH_TYPE_PATH, 0, "kvo:/Users/a b/Music/ünï.xml"},
        {"kvo:/Users/a b/Music/ünï.xml", PATH_STYLE_SLASH, PATH_TYPE_BOOT, 0, "/Users/a b/Music/ünï.xml"},
        {"kvo:/Users/a b/Music/ünï.xml", PATH_STYLE_NATIVE, PATH_TYPE_BOOT, 0, "/Users/a b/Music/ünï.xml"},
        {"kvo:/x", PATH_STYLE_MAX, PATH_TYPE_PATH, 0, "kvo:/x"},
        {"/a//b/./c/", PATH_STYLE_SLASH, PATH_TYPE_BOOT, 0, "/a/b/c"},
        {"kvo:/", PATH_STYLE_SLASH, PATH_TYPE_BOOT, 0, "/"},
        {"notes/a.txt", PATH_STYLE_MAX, PATH_TYPE_PATH, 0, "notes/a.txt"},
        {"Macintosh HD:/Users/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, PATH_ERR_BAD_NAME, ""},
        {"kvo:Users/a", PATH_STYLE_SLASH, PATH_TYPE_BOOT, PATH_ERR_BAD_NAME, ""},
        {"/a/b", PATH_STYLE_COLON, PATH_TYPE_BOOT, PATH_ERR_BAD_NAME, ""},
    };
    for (const Case &c : cases) {
        // The buffer is filled with "junk" first, so each error case proves the function writes an
        // empty string instead of leaving the buffer untouched.
        char out[MAX_PATH_CHARS] = "junk";
        EXPECT_EQ(path_nameconform(c.in, out, c.style, c.type), c.err) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // The same buffer may be given for both.
    char same[MAX_PATH_CHARS] = "kvo:/in/place";
    // The input and output share one array, so the conversion must read its whole input before it
    // writes any output.
    EXPECT_EQ(path_nameconform(same, same, PATH_STYLE_SLASH, PATH_TYPE_BOOT), 0);
    EXPECT_STREQ(same, "/in/place");
}

TEST_F(FilesTest, NamesTooLongForTheirBufferAreRefusedNotCut)
{
    // "kvo:" adds four characters: a POSIX path of 2043 characters gives a host path name of 2047, which
    // fills the 2048-byte buffer with its NUL; one more character no longer fits.
    for (size_t len : {2043, 2044}) {
        // The string has len characters: a leading slash followed by len-1 letters.
        std::string posix = "/" + std::string(len - 1, 'n');
        char out[MAX_PATH_CHARS];
        short err = path_nameconform(posix.c_str(), out, PATH_STYLE_MAX, PATH_TYPE_PATH);
        if (len == 2043) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(strlen(out), 2047u);
        } else {
            EXPECT_EQ(err, PATH_ERR_BAD_NAME);
            EXPECT_STREQ(out, "");
        }
    }
    // A file name needs at most 511 characters, whether the file exists or not.
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    // Neither file exists. The 511-character limit applies to the last part of the path only. The
    // 512-character name is refused, and name is set to empty.
    std::string ok = root + "/" + std::string(511, 'f'), longer = root + "/" + std::string(512, 'f');
    EXPECT_EQ(path_frompathname(ok.c_str(), &id, name), 0);
    EXPECT_EQ(strlen(name), 511u);
    EXPECT_EQ(path_frompathname(longer.c_str(), &id, name), PATH_ERR_BAD_NAME);
    EXPECT_STREQ(name, "");
    // This path is 2101 characters long and cannot fit in the path buffer. Path id 0 is ignored
    // for an absolute name, so only the length causes the refusal.
    std::string deep = std::string("/") + std::string(2100, 'd');
    char pn[MAX_PATH_CHARS] = "junk";
    EXPECT_EQ(path_topotentialname(0, deep.c_str(), pn, 0), PATH_ERR_BAD_NAME);
    EXPECT_STREQ(pn, "");
}

TEST_F(FilesTest, PathIdsAndHostPathNamesGoBothWays)
{
    // The space and the non-ASCII folder name check that both forms carry such characters through
    // without escaping.
    std::string f = file("sub dir/ünï/a b.txt");
    std::string folder = root + "/sub dir/ünï";
    std::string hn = "kvo:" + f;
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(hn.c_str(), &id, name), 0);
    EXPECT_STREQ(name, "a b.txt");
    EXPECT_EQ(host_name(id, "a b.txt"), hn);
    // An empty name gives the host path name of the folder itself.
    EXPECT_EQ(host_name(id, ""), "kvo:" + folder);
    // A POSIX path gives the same folder id.
    short id2 = 0;
    ASSERT_EQ(path_frompathname(f.c_str(), &id2, name), 0);
    // The same folder gives the same id whichever form names it, so tests can compare path ids
    // with ==.
    EXPECT_EQ(id2, id);
    EXPECT_EQ(folder_id(folder), id);

    char out[MAX_PATH_CHARS];
    // path_topathname needs the file to exist. path_topotentialname with a last argument of 0
    // builds the name anyway, and with 1 it fails like path_topathname.
    EXPECT_EQ(path_topathname(id, "missing.txt", out), PATH_ERR_NOT_FOUND);
    EXPECT_EQ(path_topotentialname(id, "missing.txt", out, 0), 0);
    EXPECT_EQ(std::string(out), "kvo:" + folder + "/missing.txt");
    EXPECT_EQ(path_topotentialname(id, "missing.txt", out, 1), PATH_ERR_NOT_FOUND);
    // An absolute name stands for itself whatever the path id.
    EXPECT_EQ(path_topotentialname(id, "/elsewhere/x", out, 0), 0);
    EXPECT_STREQ(out, "kvo:/elsewhere/x");

    // A missing folder gives PATH_ERR_NO_FOLDER, unlike a missing file in an existing folder.
    // Relative names and foreign prefixes give PATH_ERR_BAD_NAME, and an unknown id gives
    // PATH_ERR_PARAM.
    EXPECT_EQ(path_frompathname((root + "/no such/x.txt").c_str(), &id2, name), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(path_frompathname("relative/x.txt", &id2, name), PATH_ERR_BAD_NAME);
    EXPECT_EQ(path_frompathname("Other:/x.txt", &id2, name), PATH_ERR_BAD_NAME);
    EXPECT_EQ(path_topathname(30000, "x", out), PATH_ERR_PARAM);

    // path_resolvefile splits a name with folders into its folder and the bare name.
    char rel[MAX_PATH_CHARS] = "sub dir/ünï/a b.txt";
    short rid = 0;
    ASSERT_EQ(path_resolvefile(rel, folder_id(root), &rid), 0);
    EXPECT_EQ(rid, id);
    EXPECT_STREQ(rel, "a b.txt");
    char miss[MAX_PATH_CHARS] = "sub dir/none.txt";
    // The folder "sub dir" exists but the file does not, so the result is NOT_FOUND and not
    // NO_FOLDER.
    EXPECT_EQ(path_resolvefile(miss, folder_id(root), &rid), PATH_ERR_NOT_FOUND);
}

TEST_F(FilesTest, SearchPathFindsByBareNamePosixPathAndHostPathName)
{
    // In this layout, c/dup.txt is one level deep and a/b/dup.txt is two. The search goes level by
    // level, so "dup.txt" resolves to c even though "a" sorts first. The hidden folder is not
    // searched, and second/top.txt is hidden by root/top.txt because root was added first.
    file("top.txt");
    file("a/mid.xml");
    file("a/b/deep.mid");
    file("a/b/dup.txt");
    file("c/dup.txt");
    file(".hidden/secret.txt");
    std::string second = root + "/second";
    file("second/top.txt");
    file("second/only.png");
    // Both the POSIX form and the host form are accepted. A missing folder is refused and not
    // counted, which leaves a count of 2.
    ASSERT_EQ(host_searchpath_add(root.c_str()), 0);
    ASSERT_EQ(host_searchpath_add(("kvo:" + second).c_str()), 0);
    EXPECT_EQ(host_searchpath_add((root + "/none").c_str()), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(host_searchpath_count(), 2);

    // Folders are searched level by level, in name order, the first search-path folder first.
    struct Case {
        std::string name;
        std::vector<t_fourcc> types;
        std::string folder; // "" when nothing is found
        const char *bare;
        t_fourcc type;
    } cases[] = {
        {"top.txt", {}, root, "top.txt", TEXT},
        {"mid.xml", {}, root + "/a", "mid.xml", TEXT},
        {"deep.mid", {}, root + "/a/b", "deep.mid", MIDI},
        {"dup.txt", {}, root + "/c", "dup.txt", TEXT},
        {"only.png", {}, second, "only.png", PNG_},
        {"a/b/deep.mid", {}, root + "/a/b", "deep.mid", MIDI},
        {root + "/a/mid.xml", {}, root + "/a", "mid.xml", TEXT},
        {"kvo:" + root + "/a/mid.xml", {}, root + "/a", "mid.xml", TEXT},
        {"secret.txt", {}, "", nullptr, 0},
        {"missing.txt", {}, "", nullptr, 0},
        {root + "/a/missing.xml", {}, "", nullptr, 0},
        {"Other:/a/mid.xml", {}, "", nullptr, 0},
        {"", {}, "", nullptr, 0},
        {"mid.xml", {MIDI}, "", nullptr, 0},
        {"deep.mid", {PNGF, MIDI}, root + "/a/b", "deep.mid", MIDI},
        {"mid.xml", {MIDI, TEXT}, root + "/a", "mid.xml", TEXT},
        {"only.png", {PNGF}, second, "only.png", PNG_},
    };
    for (const Case &c : cases) {
        char name[MAX_PATH_CHARS];
        // name is in-out. A found name is rewritten to its bare file name, whether it was given
        // bare, with folders, as a POSIX path or as a host path name.
        strcpy(name, c.name.c_str());
        short path = -1;
        t_fourcc type = 0;
        // An empty type list is passed as a null pointer with a count of 0, meaning any type.
        short r = locatefile_extended(name, &path, &type, c.types.empty() ? nullptr : c.types.data(),
                                      (short)c.types.size());
        // A failed lookup returns 1 and leaves path untouched, which the -1 preset detects.
        if (c.folder.empty()) {
            EXPECT_EQ(r, 1) << c.name;
            EXPECT_EQ(path, -1) << c.name;
            continue;
        }
        ASSERT_EQ(r, 0) << c.name;
        EXPECT_STREQ(name, c.bare) << c.name;
        EXPECT_EQ(path, folder_id(c.folder)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(FilesTest, ARelativeNameIsFoundOnlyInsideTheSearchPathFolder)
{
    // Only root/searched is searched; the files beside it and links out of it must not be reached.
    file("beside.txt");
    file("searched/own.txt");
    file("searched/sub/inner.txt");
    // out.txt links to a file outside the searched folder, in.txt links to a file inside it, and
    // up links to root, which is outside it.
    fs::create_symlink(root + "/beside.txt", root + "/searched/out.txt");
    fs::create_symlink(root + "/searched/own.txt", root + "/searched/in.txt");
    fs::create_directory_symlink(root, root + "/searched/up");
    // Only root/searched is on the search path. Root itself is reachable only by the absolute name
    // in the last case.
    ASSERT_EQ(host_searchpath_add((root + "/searched").c_str()), 0);
    struct Case {
        std::string name;
        std::string folder; // "" when nothing is found
    } cases[] = {
        {"own.txt", root + "/searched"},
        {"sub/inner.txt", root + "/searched/sub"},
        {"in.txt", root + "/searched"}, // a link that stays inside
        {"../beside.txt", ""},
        {"sub/../../beside.txt", ""},
        {"sub/../own.txt", ""},
        {"..", ""},
        {"out.txt", ""},        // a link to a file outside
        {"up/beside.txt", ""},  // through a link to a folder outside
        {root + "/beside.txt", root}, // an absolute name is taken as it is
    };
    for (const Case &c : cases) {
        char name[MAX_PATH_CHARS];
        strcpy(name, c.name.c_str());
        short path = -1;
        short r = locatefile_extended(name, &path, nullptr, nullptr, 0);
        if (c.folder.empty()) {
            EXPECT_EQ(r, 1) << c.name;
            // A failed lookup must leave the caller's name exactly as it was given.
            EXPECT_STREQ(name, c.name.c_str()) << c.name;
            continue;
        }
        ASSERT_EQ(r, 0) << c.name;
        EXPECT_EQ(path, folder_id(c.folder)) << c.name;
    }
}

TEST_F(FilesTest, LocatefiletypeChecksTheCreator)
{
    std::string f = file("song.mid");
    host_searchpath_add(root.c_str());
    // A type of 0 leaves the type code alone, so only the creator is stored. The MIDI match for
    // song.mid then works without a stored type code, as the .mid file did in the search test.
    ASSERT_EQ(path_setfilecodes(f.c_str(), 0, 0, fourcc_fromtext("TVOD")), 0);
    char name[MAX_PATH_CHARS] = "song.mid";
    short path = 0;
    EXPECT_EQ(locatefiletype(name, &path, MIDI, fourcc_fromtext("TVOD")), 0);
    // A wrong creator fails with 1 and leaves name unchanged. A creator of 0 asks for no creator
    // check, and a type and creator of 0 match any file.
    EXPECT_EQ(locatefiletype(name, &path, MIDI, fourcc_fromtext("ABCD")), 1);
    EXPECT_STREQ(name, "song.mid");
    EXPECT_EQ(locatefiletype(name, &path, PNGF, 0), 1);
    EXPECT_EQ(locatefiletype(name, &path, 0, 0), 0);
}

TEST_F(FilesTest, SystemFilesReadAndWriteExactSizes)
{
    std::string data;
    // i*7%256 cycles through byte values and gives 0 whenever i is a multiple of 256. This checks
    // that writes and reads do not stop at NUL bytes.
    for (int i = 0; i < 100000; i++)
        data += (char)(i * 7 % 256); // NUL bytes included
    short folder = folder_id(root);
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("data.bin", folder, TEXT, &fh), 0);
    t_ptr_size n = data.size();
    // n is in-out: it gives the count to write and returns the count written.
    ASSERT_EQ(sysfile_write(fh, &n, data.data()), 0);
    EXPECT_EQ(n, 100000u);
    t_ptr_size eof = 0, pos = 0;
    EXPECT_EQ(sysfile_geteof(fh, &eof), 0);
    EXPECT_EQ(eof, 100000u);
    EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
    EXPECT_EQ(pos, 100000u);
    // Read at a position, then past the end: the count says how much came.
    ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 99990), 0);
    char buf[32];
    n = 32;
    EXPECT_EQ(sysfile_read(fh, &n, buf), PATH_ERR_EOF);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(buf, 10), data.substr(99990));
    // Five bytes before the end of 100000 gives position 99995.
    ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMLEOF, -5), 0);
    EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
    EXPECT_EQ(pos, 99995u);
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, -1), PATH_ERR_PARAM);
    // Truncate after writing.
    EXPECT_EQ(sysfile_seteof(fh, 1000), 0);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(fs::file_size(root + "/data.bin"), 1000u);
    // fh still holds the value it had before close, and the test expects every later use of it to
    // return PATH_ERR_PARAM.
    EXPECT_EQ(sysfile_close(fh), PATH_ERR_PARAM); // a closed handle is refused
    t_ptr_size one = 1;
    EXPECT_EQ(sysfile_read(fh, &one, buf), PATH_ERR_PARAM);

    // The whole file into a block of exactly its size.
    ASSERT_EQ(path_opensysfile("data.bin", folder, &fh, READ_PERM), 0);
    char *block = nullptr;
    // readtoptr allocates a block exactly the size of the file. The caller owns the block and
    // frees it with sysmem_freeptr.
    ASSERT_EQ(sysfile_readtoptr(fh, &block), 0);
    EXPECT_EQ(sysmem_ptrsize(block), 1000);
    EXPECT_EQ(std::string(block, 1000), data.substr(0, 1000));
    // A READ_PERM handle refuses both truncation and writing with PATH_ERR_PERMISSION.
    EXPECT_EQ(sysfile_seteof(fh, 0), PATH_ERR_PERMISSION);
    n = 1;
    EXPECT_EQ(sysfile_write(fh, &n, "x"), PATH_ERR_PERMISSION);
    EXPECT_EQ(sysfile_close(fh), 0);
    sysmem_freeptr(block);

    // A WRITE_PERM handle refuses reads, but setting the end to 0 empties the file.
    ASSERT_EQ(path_opensysfile("data.bin", folder, &fh, WRITE_PERM), 0);
    n = 4;
    EXPECT_EQ(sysfile_read(fh, &n, buf), PATH_ERR_PERMISSION);
    EXPECT_EQ(sysfile_seteof(fh, 0), 0);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(fs::file_size(root + "/data.bin"), 0u);

    // An empty file reads into a block of size 0.
    ASSERT_EQ(path_opensysfile("data.bin", folder, &fh, READ_PERM), 0);
    block = nullptr;
    ASSERT_EQ(sysfile_readtoptr(fh, &block), 0);
    EXPECT_EQ(sysmem_ptrsize(block), 0);
    sysmem_freeptr(block);
    sysfile_close(fh);

    EXPECT_EQ(path_deletefile("data.bin", folder), 0);
    // A failed open sets the handle to nullptr. A second delete of a missing file returns
    // NOT_FOUND.
    EXPECT_EQ(path_opensysfile("data.bin", folder, &fh, READ_PERM), PATH_ERR_NOT_FOUND);
    EXPECT_EQ(fh, nullptr);
    EXPECT_EQ(path_deletefile("data.bin", folder), PATH_ERR_NOT_FOUND);
    EXPECT_EQ(path_opensysfile("x.txt", folder_id(root), &fh, READ_PERM), PATH_ERR_NOT_FOUND);
    // Path id 0 stands for the default folder, which SetUp made root.
    EXPECT_EQ(path_createsysfile("x.txt", 0, TEXT, &fh) == 0 && sysfile_close(fh) == 0, true);
    // The name has a folder part whose folder does not exist, so the result is NO_FOLDER for both
    // create and open.
    EXPECT_EQ(path_createsysfile("nofolder/x.txt", folder, TEXT, &fh), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(path_opensysfile("nofolder/x.txt", folder, &fh, READ_PERM), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(path_opensysfile("", folder, &fh, READ_PERM), PATH_ERR_PARAM); // a folder is no file
    EXPECT_EQ(path_deletefile("", folder), PATH_ERR_PARAM);
}

TEST_F(FilesTest, NewFilesWithRelativeNamesGoToTheDefaultFolder)
{
    std::string other = root + "/default here";
    fs::create_directories(other);
    // The default folder accepts the host form of a path as well as a POSIX path.
    ASSERT_EQ(host_folder_set(HOST_FOLDER_DEFAULT, ("kvo:" + other).c_str()), 0);
    EXPECT_EQ(path_getdefault(), folder_id(other));
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("new.txt", 0, TEXT, &fh), 0);
    sysfile_close(fh);
    EXPECT_TRUE(fs::exists(other + "/new.txt"));
    // This checks that the file did not land relative to the process working directory.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_FALSE(fs::exists(std::string(cwd) + "/new.txt"));
    // path_setdefault moves it again.
    path_setdefault(folder_id(root), 0);
    EXPECT_EQ(path_getdefault(), folder_id(root));
    // The other folders are settings too.
    ASSERT_EQ(host_folder_set(HOST_FOLDER_APP, other.c_str()), 0);
    ASSERT_EQ(host_folder_set(HOST_FOLDER_DESKTOP, root.c_str()), 0);
    EXPECT_EQ(path_getapppath(), folder_id(other));
    EXPECT_EQ(path_desktopfolder(), folder_id(root));
    // The APP folder refuses a missing folder with NO_FOLDER and a relative name with BAD_NAME.
    EXPECT_EQ(host_folder_set(HOST_FOLDER_APP, (root + "/none").c_str()), PATH_ERR_NO_FOLDER);
    EXPECT_EQ(host_folder_set(HOST_FOLDER_APP, "relative"), PATH_ERR_BAD_NAME);
}

TEST_F(FilesTest, FoldersAreCreatedOnce)
{
    short parent = folder_id(root), made = 0, again = 0, got = 0;
    // made receives the new folder's id, and path_getpath on the same name later returns that same
    // id.
    ASSERT_EQ(path_createfolder(parent, "kvo.forkdump", &made), 0);
    EXPECT_TRUE(fs::is_directory(root + "/kvo.forkdump"));
    EXPECT_EQ(path_createfolder(parent, "kvo.forkdump", &again), PATH_ERR_EXISTS);
    ASSERT_EQ(path_getpath(parent, "kvo.forkdump", &got), 0);
    EXPECT_EQ(got, made);
    EXPECT_EQ(path_getpath(parent, "none", &got), PATH_ERR_NO_FOLDER);
    // A plain file of that name blocks creation with EXISTS, and path_getpath does not treat it as
    // a folder.
    file("plain");
    EXPECT_EQ(path_createfolder(parent, "plain", &again), PATH_ERR_EXISTS);
    EXPECT_EQ(path_getpath(parent, "plain", &got), PATH_ERR_NO_FOLDER);
    for (const char *bad : {"", "a/b", ".", ".."})
        EXPECT_EQ(path_createfolder(parent, bad, &again), PATH_ERR_BAD_NAME) << bad;
    // 512 characters is one more than the file-name limit shown in
    // NamesTooLongForTheirBufferAreRefusedNotCut.
    EXPECT_EQ(path_createfolder(parent, std::string(512, 'l').c_str(), &again), PATH_ERR_BAD_NAME);
    // The new folder can serve as a parent through its own id.
    EXPECT_EQ(path_createfolder(folder_id(root + "/kvo.forkdump"), "inner", &again), 0);
    EXPECT_TRUE(fs::is_directory(root + "/kvo.forkdump/inner"));
}

TEST_F(FilesTest, TemporaryRootIsPrivateAndChecked)
{
    std::string uid = std::to_string((unsigned long)geteuid());
    std::string base = root + "/base";
    fs::create_directories(base);
    ASSERT_EQ(host_folder_set(HOST_FOLDER_TEMPBASE, base.c_str()), 0);
    short id = path_tempfolder();
    ASSERT_NE(id, 0);
    // The temporary root is base/kvo-<effective uid>, created with mode 0700 and owned by that
    // uid. A second call returns the same id and writes nothing to the console.
    std::string made = base + "/kvo-" + uid;
    struct stat sb;
    ASSERT_EQ(lstat(made.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISDIR(sb.st_mode));
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    EXPECT_EQ(sb.st_uid, geteuid());
    EXPECT_EQ(folder_id(made), id);
    EXPECT_EQ(path_tempfolder(), id);
    EXPECT_TRUE(console_lines().empty());

    // Whatever stands in its place and is not our private folder is refused.
    struct Case {
        const char *what;
        void (*place)(const std::string &at, const std::string &scratch);
        const char *why;
    } cases[] = {
        {"link", [](const std::string &at, const std::string &s) {
             fs::create_directories(s + "/target");
             chmod((s + "/target").c_str(), 0700);
             fs::create_directory_symlink(s + "/target", at);
         }, "it is a symbolic link"},
        {"file", [](const std::string &at, const std::string &) { std::ofstream(at) << "x"; }, "it is not a folder"},
        {"open", [](const std::string &at, const std::string &) {
             fs::create_directories(at);
             chmod(at.c_str(), 0755);
         }, "others may use it"},
        {"other", [](const std::string &at, const std::string &) {
             fs::create_directories(at);
             chmod(at.c_str(), 0700);
             ASSERT_EQ(chown(at.c_str(), geteuid() + 1, (gid_t)-1), 0); // only root gives a folder away
         }, "it belongs to another user"},
    };
    // Each case uses its own base folder, root/<what>, so whatever an earlier case placed cannot
    // affect the next one.
    for (const Case &c : cases) {
        // chown to another uid needs root privileges, so the "other" case only runs as root.
        if (!strcmp(c.what, "other") && geteuid() != 0)
            continue;
        host_console_clear();
        std::string b = root + "/" + c.what;
        fs::create_directories(b);
        std::string at = b + "/kvo-" + uid;
        // place receives root as scratch space. The link case builds its 0700 target there, so
        // only the fact that it is a link causes the refusal.
        c.place(at, root);
        ASSERT_EQ(host_folder_set(HOST_FOLDER_TEMPBASE, b.c_str()), 0);
        EXPECT_EQ(path_tempfolder(), 0) << c.what;
        EXPECT_EQ(console_lines(), V{"error: temporary folder " + at + " not used: " + c.why}) << c.what;
    }
    // A base that does not exist gives no root.
    host_console_clear();
    // The base is set while it exists and removed afterwards, so path_tempfolder sees it missing
    // only when it runs.
    ASSERT_EQ(host_folder_set(HOST_FOLDER_TEMPBASE, base.c_str()), 0);
    fs::remove_all(base);
    EXPECT_EQ(path_tempfolder(), 0);
}

TEST_F(FilesTest, TypeAndCreatorCodesArePaddedAndKept)
{
    struct Case {
        const char *text;
        t_fourcc code;
        const char *back;
    } cases[] = {
        {"TEXT", 0x54455854, "TEXT"}, {"Mid", 0x4D696420, "Mid "}, {"", 0x20202020, "    "},
        {"TVODX", 0x54564F44, "TVOD"}, {"a", 0x61202020, "a   "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fourcc_fromtext(c.text), c.code) << c.text;
        char out[5];
        fourcc_totext(c.code, out);
        EXPECT_STREQ(out, c.back);
    }
    // Null text gives code 0, and code 0 converts to an empty string instead of four characters.
    EXPECT_EQ(fourcc_fromtext(nullptr), 0u);
    char empty[5] = "junk";
    fourcc_totext(0, empty);
    EXPECT_STREQ(empty, "");

    std::string f = file("score.mid");
    short folder = folder_id(root);
    // Both values are preset to 1, so the check shows a fresh file reports 0 for type and creator.
    t_fourcc type = 1, creator = 1;
    ASSERT_EQ(path_getfilecodes("score.mid", folder, &type, &creator), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(creator, 0u);
    ASSERT_EQ(path_setfilecodes("score.mid", folder, MIDI, fourcc_fromtext("TV")), 0);
    ASSERT_EQ(path_getfilecodes("score.mid", folder, &type, &creator), 0);
    EXPECT_EQ(type, MIDI);
    // The text "TV" is padded to "TV  ", which gives 0x54562020.
    EXPECT_EQ(creator, 0x54562020u);
    // Where the file system has extended attributes, the codes are there as four bytes.
    char raw[8];
    // getxattr returns -1 where extended attributes are not supported, and then the byte check is
    // skipped.
    ssize_t n = getxattr(f.c_str(), "user.kvo.creator", raw, sizeof raw);
    if (n >= 0) {
        EXPECT_EQ(std::string(raw, (size_t)n), "TV  ");
    }
    // A code of 0 leaves that code alone.
    ASSERT_EQ(path_setfilecodes("score.mid", folder, TEXT, 0), 0);
    path_getfilecodes("score.mid", folder, &type, &creator);
    EXPECT_EQ(type, TEXT);
    EXPECT_EQ(creator, 0x54562020u);
    EXPECT_EQ(path_setfilecodes("none.mid", folder, TEXT, 0), PATH_ERR_NOT_FOUND);

    // A created file carries its type; made anew, it forgets the old codes.
    t_filehandle fh;
    // Creating over an existing file replaces it, and the new file takes the type passed to
    // createsysfile.
    ASSERT_EQ(path_createsysfile("score.mid", folder, PNGF, &fh), 0);
    sysfile_close(fh);
    path_getfilecodes("score.mid", folder, &type, &creator);
    EXPECT_EQ(type, PNGF);
}

TEST_F(FilesTest, DialogAnswersAreUsedInOrderAndAnEmptyQueueCancels)
{
    transcript.clear();
    host_transcript_listen(on_transcript, nullptr);
    std::string sub = root + "/pictures";
    fs::create_directories(sub);
    file("pictures/photo.jpg");
    file("notes.txt");

    // Seven answers are queued, and each dialog takes the next one. In order they are: a save, a
    // cancel, an empty answer that keeps the proposed name in the default folder, a missing
    // folder, a matching open, a file of the wrong type, and a missing file. The last open finds
    // the queue empty and cancels.
    host_dialog_answer(sub.c_str(), "Dictation.png");
    host_dialog_cancel();
    host_dialog_answer("", "");
    host_dialog_answer((root + "/none").c_str(), "x.txt");
    host_dialog_answer(("kvo:" + sub).c_str(), "photo.jpg");
    host_dialog_answer(root.c_str(), "notes.txt");
    host_dialog_answer(root.c_str(), "missing.txt");
    EXPECT_EQ(host_dialog_pending(), 7);

    const t_fourcc png[] = {PNGF};
    const t_fourcc pictures[] = {PNG_, 0x4A504547}; // 'PNG ', 'JPEG'
    char name[MAX_PATH_CHARS];
    short path = 0;
    t_fourcc type = 0;

    // A prompt lasts for one dialog only. The third save shows an empty prompt, and open_promptset
    // is called again before the second open.
    saveas_promptset("Save dictation as:");
    strcpy(name, "Dictation.png");
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, png, 1), 0);
    EXPECT_STREQ(name, "Dictation.png");
    EXPECT_EQ(path, folder_id(sub));
    EXPECT_EQ(type, PNGF);

    saveas_promptset("Save as:");
    strcpy(name, "kvo.list");
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, nullptr, 0), 1);

    strcpy(name, "Untitled");
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, nullptr, 0), 0); // the prompt held for one dialog
    EXPECT_STREQ(name, "Untitled");
    EXPECT_EQ(path, folder_id(root));
    // With no type list, the untitled save reports TEXT.
    EXPECT_EQ(type, TEXT);

    EXPECT_EQ(saveasdialog_extended(name, &path, &type, nullptr, 0), 1);

    open_promptset("Import");
    ASSERT_EQ(open_dialog(name, &path, &type, pictures, 2), 0);
    EXPECT_STREQ(name, "photo.jpg");
    EXPECT_EQ(path, folder_id(sub));
    // photo.jpg matches the second asked type, and that code is reported.
    EXPECT_EQ(type, 0x4A504547u);
    open_promptset("Import");
    EXPECT_EQ(open_dialog(name, &path, &type, pictures, 2), 1);
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(host_dialog_pending(), 0);

    // Each line records the dialog kind, the prompt, the proposed name and any asked types. It
    // then gives the chosen name, or cancel with the reason when one applies.
    EXPECT_EQ(transcript, (V{
                              "dialog save \"Save dictation as:\" \"Dictation.png\" types \"PNGf\" -> \"Dictation.png\"",
                              "dialog save \"Save as:\" \"kvo.list\" -> cancel",
                              "dialog save \"\" \"Untitled\" -> \"Untitled\"",
                              "dialog save \"\" \"Untitled\" -> cancel (no such folder)",
                              "dialog open \"Import\" types \"PNG \" \"JPEG\" -> \"photo.jpg\"",
                              "dialog open \"Import\" types \"PNG \" \"JPEG\" -> cancel (not of the asked types)",
                              "dialog open \"\" -> cancel (no such file)",
                              "dialog open \"\" -> cancel",
                          }));
}

TEST_F(FilesTest, SaveDialogPicksTheTypeOfTheChosenExtension)
{
    const t_fourcc list[] = {TEXT, MIDI};
    struct Case {
        const char *chosen;
        t_fourcc type;
    } cases[] = {{"tune.mid", MIDI}, {"tune.txt", TEXT}, {"tune", TEXT}};
    for (const Case &c : cases) {
        host_dialog_answer(root.c_str(), c.chosen);
        char name[MAX_PATH_CHARS] = "proposed";
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(saveasdialog_extended(name, &path, &type, list, 2), 0);
        EXPECT_STREQ(name, c.chosen);
        EXPECT_EQ(type, c.type) << c.chosen;
    }
    // A name with a folder in it, or too long for a file name, is not a choice.
    for (std::string bad : {std::string("a/b.txt"), std::string(512, 'x')}) {
        host_dialog_answer(root.c_str(), bad.c_str());
        char name[MAX_PATH_CHARS] = "proposed";
        short path = 0;
        t_fourcc type = 0;
        EXPECT_EQ(saveasdialog_extended(name, &path, &type, list, 2), 1);
        EXPECT_STREQ(name, "proposed");
    }
}
