// The text editor stand-in: what it records, the user's save and close calling the owner back, and the
// alert text.
#include "testsupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// An owner that records the editor's calls and answers "edsave" as told.
struct t_edowner {
    t_object ob;
    long answer;
    std::vector<std::string> *calls;
};

t_class *edowner_class;

void *edowner_new()
{
    t_edowner *x = (t_edowner *)object_alloc(edowner_class);
    x->answer = JED_SAVE_HANDLED;
    x->calls = new std::vector<std::string>;
    return x;
}

void edowner_free(t_edowner *x) { delete x->calls; }

long edowner_edsave(t_edowner *x, char **text, long size, const char *name, short path)
{
    x->calls->push_back("edsave " + std::string(*text, (size_t)size) + " | " + std::to_string(size) + " " + name +
                        " " + std::to_string(path));
    return x->answer;
}

void edowner_edclose(t_edowner *x) { x->calls->push_back("edclose"); }

std::vector<std::string> transcript;

void on_transcript(const char *line, void *) { transcript.push_back(line); }

class JedTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!edowner_class) {
            edowner_class = class_new("test.edowner", (method)edowner_new, (method)edowner_free,
                                      sizeof(t_edowner), nullptr, 0);
            class_addmethod(edowner_class, (method)edowner_edsave, "edsave", A_CANT, 0);
            class_addmethod(edowner_class, (method)edowner_edclose, "edclose", A_CANT, 0);
            class_register(gensym("nobox"), edowner_class);
        }
        scratch = std::string(KVO_BINARY_DIR) + "/scratch/jed/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        scratch = fs::canonical(scratch).string();
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname((scratch + "/x").c_str(), &folder, name), 0);
        owner = (t_edowner *)object_new_typed(gensym("nobox"), gensym("test.edowner"), 0, nullptr);
        ed = open_editor(owner);
        ASSERT_NE(ed, nullptr);
        transcript.clear();
        host_transcript_listen(on_transcript, nullptr);
    }
    void TearDown() override
    {
        host_transcript_listen(nullptr, nullptr);
        if (object_isvalid(ed))
            object_free(ed);
        object_free(owner);
        HostTest::TearDown();
    }
    static void *open_editor(void *o)
    {
        t_atom a;
        atom_setobj(&a, o);
        return object_new_typed(gensym("nobox"), gensym("jed"), 1, &a);
    }
    std::string slurp(const std::string &name)
    {
        std::ifstream in(scratch + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string scratch;
    short folder = 0;
    t_edowner *owner = nullptr;
    void *ed = nullptr;
};

} // namespace

TEST_F(JedTest, RecordsFileTextEncodingAndWindowAttributes)
{
    EXPECT_EQ(jed_find(owner), ed);
    EXPECT_EQ(object_attr_getlong(ed, gensym("visible")), 1);
    object_method(ed, gensym("filename"), "notes.xml", folder);
    object_method(ed, gensym("settext"), "<a>text</a>", gensym("utf-8"));
    object_attr_setsym(ed, gensym("title"), gensym("My notes"));
    object_attr_setchar(ed, gensym("visible"), 0);
    short path = -1;
    EXPECT_STREQ(jed_filename(ed, &path), "notes.xml");
    EXPECT_EQ(path, folder);
    EXPECT_STREQ(jed_text(ed), "<a>text</a>");
    EXPECT_EQ(jed_encoding(ed), gensym("utf-8"));
    EXPECT_EQ(object_attr_getsym(ed, gensym("title")), gensym("My notes"));
    EXPECT_EQ(object_attr_getlong(ed, gensym("visible")), 0);
    object_attr_setchar(ed, gensym("visible"), 1);
    EXPECT_EQ(object_attr_getlong(ed, gensym("visible")), 1);
    EXPECT_EQ(jed_modified(ed), 0);
    jed_user_edit(ed, "<a>changed</a>");
    EXPECT_EQ(jed_modified(ed), 1);
    EXPECT_STREQ(jed_text(ed), "<a>changed</a>");
}

// The owner frees its editor on the scheduler thread while the main thread reads the editor's text, file name and
// modified flag: what the readers hand out stays whole after the free. The free waits until the main thread holds
// the text, so every round frees the editor while the main thread is still copying that long text and reading the
// rest, rather than leaving the overlap to the scheduler's luck.
TEST_F(JedTest, WhatTheReadersHandOutOutlivesTheEditorsFreeOnAnotherThread)
{
    const std::string text(1 << 18, 'x');
    std::atomic<void *> handed{nullptr};
    std::atomic<bool> held{false};
    long read = 0;
    const int rounds = while_sched_loops(
        [&] {
            if (!held.load())
                return;
            // Cleared before the editor is taken, so the next round's text cannot be mistaken for this one's.
            held = false;
            if (void *e = handed.exchange(nullptr))
                object_free(e);
        },
        [&](int) {
            void *e = open_editor(owner);
            object_method(e, gensym("filename"), "notes.xml", folder);
            jed_user_edit(e, text.c_str());
            while (handed.load())
                std::this_thread::yield();
            handed = e;
            const char *t = jed_text(e);
            held = true;
            const std::string copy = t ? t : "";
            short path = -1;
            const char *f = jed_filename(e, &path);
            const std::string name = f ? f : "";
            const long modified = jed_modified(e);
            if (t) {
                read++;
                EXPECT_EQ(copy.size(), text.size());
            }
            if (f) {
                EXPECT_EQ(name, "notes.xml");
                EXPECT_EQ(path, folder);
            }
            EXPECT_TRUE(modified == 1 || !jed_text(e));
        },
        500);
    // The editor was alive when each round took its text, so every round read it while the free ran.
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(read, rounds);
}

// A document opens its editor and sets its text on the scheduler thread while the main thread finds that editor,
// copies its text and edits it: every copy is whole, one of the texts set or edited, or the new editor's empty one.
TEST_F(JedTest, TextSetOnTheSchedulerThreadIsReadAndEditedWholeOnTheMainThread)
{
    void *doc = object_new_typed(gensym("nobox"), gensym("test.edowner"), 0, nullptr);
    // Long texts of one letter each, of different lengths, so a copy made during a write shows as mixed or cut.
    const std::vector<std::string> set = {std::string(3000, 'a'), std::string(9000, 'b')};
    const std::vector<std::string> edited = {std::string(6000, 'c'), std::string(12000, 'd')};
    auto whole = [&](const std::string &t) {
        return t.empty() || t == set[0] || t == set[1] || t == edited[0] || t == edited[1];
    };
    void *open = nullptr;
    long opened = 0, copies = 0, torn = 0;
    while_sched_loops(
        [&] {
            if (open)
                object_free(open);
            open = open_editor(doc);
            object_method(open, gensym("filename"), "doc.xml", folder);
            for (const std::string &t : set)
                object_method(open, gensym("settext"), t.c_str(), gensym("utf-8"));
            opened++;
        },
        [&](int round) {
            void *e = jed_find(doc);
            for (int i = 0; e && i < 2; i++) {
                if (const char *t = jed_text(e)) {
                    copies++;
                    torn += !whole(t);
                }
                if (i == 0)
                    jed_user_edit(e, edited[(size_t)round % 2].c_str());
            }
            jed_modified(e);
        },
        500);
    if (open)
        object_free(open);
    object_free(doc);
    EXPECT_GT(opened, 0);
    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0) << "of " << copies << " copies";
}

TEST_F(JedTest, SaveHonoursTheOwnersAnswer)
{
    struct {
        long answer;
        long outcome;
        const char *file; // what the editor left in its file ("" for none)
        long modified;
    } cases[] = {
        {JED_SAVE_HANDLED, JED_SAVED_BY_OWNER, "", 0},
        {JED_SAVE_SELF, JED_WRITTEN, "<a>v</a>", 0},
        {JED_SAVE_FAILED, JED_NOT_SAVED, "", 1},
    };
    for (auto &c : cases) {
        fs::remove(scratch + "/notes.xml");
        owner->answer = c.answer;
        owner->calls->clear();
        object_method(ed, gensym("filename"), "notes.xml", folder);
        jed_user_edit(ed, "<a>v</a>");
        EXPECT_EQ(jed_user_save(ed), c.outcome) << c.answer;
        EXPECT_EQ(*owner->calls, V{"edsave <a>v</a> | 8 notes.xml " + std::to_string(folder)}) << c.answer;
        EXPECT_EQ(slurp("notes.xml"), c.file) << c.answer;
        EXPECT_EQ(jed_modified(ed), c.modified) << c.answer;
    }
}

TEST_F(JedTest, EditorWritesItselfOnlyWhereItHasAFile)
{
    owner->answer = JED_SAVE_SELF;
    jed_user_edit(ed, "text");
    EXPECT_EQ(jed_user_save(ed), JED_NOT_SAVED);
    EXPECT_EQ(jed_modified(ed), 1);
    // An owner without "edsave" leaves the save to the editor.
    void *probe = host_probe_new();
    void *other = open_editor(probe);
    object_method(other, gensym("filename"), "plain.txt", folder);
    jed_user_edit(other, "plain text");
    EXPECT_EQ(jed_user_save(other), JED_WRITTEN);
    EXPECT_EQ(slurp("plain.txt"), "plain text");
    object_free(other);
    object_free(probe);
}

TEST_F(JedTest, CloseCallsTheOwnerThenFreesTheEditor)
{
    jed_user_close(ed);
    EXPECT_EQ(*owner->calls, V{"edclose"});
    EXPECT_FALSE(object_isvalid(ed));
    EXPECT_EQ(jed_find(owner), nullptr);
    // Freed by its owner, the editor calls nothing back.
    void *second = open_editor(owner);
    owner->calls->clear();
    freeobject(second);
    EXPECT_EQ(*owner->calls, V{});
    EXPECT_EQ(jed_find(owner), nullptr);
}

TEST_F(JedTest, AlertTextGoesToTheTranscript)
{
    ouchstring("No xml file loaded");
    ouchstring("%s", "100% sure");
    EXPECT_EQ(transcript, (V{"alert: No xml file loaded", "alert: 100% sure"}));
}
