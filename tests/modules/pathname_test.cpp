// Path helpers: the temporary folder tree, the POSIX form of host path names, lookup on the search path and
// telling an editor its file.
#include "testsupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kvo.pathname.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch tree under the build folder, named after the test. The tree holds
// a tmpbase folder for temporary folders and a search folder whose sub folder holds found.xml.
class PathnameTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/pathname/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers from an earlier run of the same test are removed, so the checks on made and
        // unmade folders start from nothing.
        fs::remove_all(scratch);
        fs::create_directories(scratch + "/tmpbase");
        fs::create_directories(scratch + "/search/sub");
        std::ofstream(scratch + "/search/sub/found.xml") << "<?xml version=\"1.0\"?>\n<a/>\n";
        // The name is made canonical only once the tree exists. The expected strings are built
        // from scratch and compared as text with the host's path names, which name the resolved
        // folders.
        scratch = fs::canonical(scratch).string();
        ASSERT_EQ(host_folder_set(HOST_FOLDER_TEMPBASE, (scratch + "/tmpbase").c_str()), 0);
        // The search path is cleared first, so locate can only find files under this test's search
        // folder.
        host_searchpath_clear();
        host_searchpath_add((scratch + "/search").c_str());
    }
    void TearDown() override
    {
        host_searchpath_clear();
        // Setting TEMPBASE to nullptr and clearing the search path keeps later tests from seeing
        // this test's folders.
        host_folder_set(HOST_FOLDER_TEMPBASE, nullptr);
        HostTest::TearDown();
    }
    // With an empty file name, path_topathname gives the folder's own name, prefixed with the
    // volume. The buffer starts empty, so a failing call yields "".
    static std::string folder_of(short path)
    {
        char out[MAX_PATH_CHARS] = "";
        path_topathname(path, "", out);
        return out;
    }
    std::string scratch;
};

} // namespace

TEST_F(PathnameTest, TemporaryFolderIsMadeOnceInsideThePrivateRoot)
{
    short root = path_tempfolder();
    ASSERT_NE(root, 0);
    std::string rootname = folder_of(root);
    // rfind at position 0 returning 0 is a prefix test: the root must lie inside tmpbase.
    ASSERT_EQ(rootname.rfind(PATH_VOLUME_NAME ":" + scratch + "/tmpbase/", 0), 0u) << rootname;
    struct stat st;
    // stat wants a POSIX path, so the volume prefix and its colon are cut off first.
    ASSERT_EQ(stat(rootname.substr(strlen(PATH_VOLUME_NAME ":")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 0777 keeps only the permission bits, so the folder must be readable, writable
    // and searchable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    short print = kvo_path_tempfolder("print");
    ASSERT_NE(print, 0);
    EXPECT_EQ(folder_of(print), rootname + "/" KVO_MAKER_ID "/print");
    std::string posix = folder_of(print).substr(strlen(PATH_VOLUME_NAME ":"));
    // The marker shows that a second request for the same name returns the same path and leaves
    // the folder's contents in place.
    std::ofstream(posix + "/marker") << "kept";
    EXPECT_EQ(kvo_path_tempfolder("print"), print);
    EXPECT_TRUE(fs::exists(posix + "/marker")) << "the second call makes nothing anew";

    short log = kvo_path_tempfolder("log");
    ASSERT_NE(log, 0);
    EXPECT_NE(log, print);
    EXPECT_EQ(folder_of(log), rootname + "/" KVO_MAKER_ID "/log");
}

TEST_F(PathnameTest, TemporaryFolderTakesOnlyPlainFolderNames)
{
    // Empty names, dot names, names with a slash and volume-prefixed names are all refused with 0.
    for (const char *name : {"", ".", "..", "a/b", "../escape", "kvo:/etc"})
        EXPECT_EQ(kvo_path_tempfolder(name), 0) << name;
    EXPECT_EQ(kvo_path_tempfolder(nullptr), 0);
    // Even the refused "../escape" must create nothing beside tmpbase.
    EXPECT_FALSE(fs::exists(scratch + "/escape"));
}

TEST_F(PathnameTest, ANewFileStaysInsideItsFolderUnderAPlainOrAbsoluteName)
{
    struct Case {
        const char *name;
        long stays;
    } cases[] = {
        {"notes.txt", 1}, {".notes", 1},     {"a..b", 1},       {"/abs/notes.txt", 1}, {"kvo:/abs/notes.txt", 1},
        {"", 0},          {".", 0},          {"..", 0},         {"sub/notes.txt", 0},  {"./notes.txt", 0},
        {"../notes", 0},  {"../../notes", 0}, {"sub/../../x", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvo_path_staysinside(c.name), c.stays) << c.name;
    // A refused name gives PATH_ERR_BAD_NAME and leaves the out path untouched at 0.
    short path = 0;
    EXPECT_EQ(kvo_path_tempfile("log", "../escape", &path), PATH_ERR_BAD_NAME);
    EXPECT_EQ(path, 0);
}

TEST_F(PathnameTest, HostPathNamesBecomePosixPaths)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {PATH_VOLUME_NAME ":/a/b.xml", "/a/b.xml"},
        {PATH_VOLUME_NAME ":/a folder/b c.xml", "/a folder/b c.xml"},
        {"/already/posix.xml", "/already/posix.xml"},
    };
    for (auto &c : cases) {
        // Only PATH_VOLUME_NAME's prefix is stripped, and spaces pass through. A path already in
        // POSIX form comes back as it was, while another volume or a null symbol gives nullptr.
        t_symbol *s = kvo_path_to_OSX_path(nullptr, gensym(c.in));
        ASSERT_NE(s, nullptr) << c.in;
        EXPECT_STREQ(s->s_name, c.out) << c.in;
    }
    EXPECT_EQ(kvo_path_to_OSX_path(nullptr, gensym("othervolume:/a/b.xml")), nullptr);
    EXPECT_EQ(kvo_path_to_OSX_path(nullptr, nullptr), nullptr);
}

TEST_F(PathnameTest, LocateAnswersTheVolumePrefixedHostPathName)
{
    // found.xml lies in search/sub, not in search itself, so the lookup also reaches folders below
    // a search path entry.
    t_symbol *found = kvo_file_locate(gensym("found.xml"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->s_name), PATH_VOLUME_NAME ":" + scratch + "/search/sub/found.xml");
    EXPECT_EQ(kvo_file_locate(gensym("missing.xml")), nullptr);
    // A name too long for the buffer is not cut into another name.
    std::string longname(MAX_FILENAME_CHARS + 20, 'f');
    EXPECT_EQ(kvo_file_locate(gensym(longname.c_str())), nullptr);
}

TEST_F(PathnameTest, EditorIsToldItsFileAndTitle)
{
    t_symbol *found = kvo_file_locate(gensym("found.xml"));
    ASSERT_NE(found, nullptr);
    // With no editor, the call must simply return.
    kvo_set_editorfile_from_pathname(nullptr, found);

    void *owner = host_probe_new();
    t_atom a;
    atom_setobj(&a, owner);
    // The probe object is handed to the editor as its one argument and is freed only after the
    // editor.
    void *ed = object_new_typed(gensym("nobox"), gensym("jed"), 1, &a);
    ASSERT_NE(ed, nullptr);
    kvo_set_editorfile_from_pathname(ed, found);
    short path = 0;
    EXPECT_STREQ(jed_filename(ed, &path), "found.xml");
    // The located path name is split into a file name and a folder path, and the folder path is
    // the sub folder.
    EXPECT_EQ(folder_of(path), PATH_VOLUME_NAME ":" + scratch + "/search/sub");
    EXPECT_EQ(object_attr_getsym(ed, gensym("title")), gensym("found.xml"));

    // A path name that does not split leaves the editor as it was.
    kvo_set_editorfile_from_pathname(ed, gensym((scratch + "/no/such/folder/x.xml").c_str()));
    EXPECT_STREQ(jed_filename(ed, &path), "found.xml");
    EXPECT_EQ(object_attr_getsym(ed, gensym("title")), gensym("found.xml"));
    object_free(ed);
    object_free(owner);
}
