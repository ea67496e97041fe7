// kvo.trackrecast loaded from its bundle: converted files checked byte for byte against bytes worked out by
// hand, and read back by kvo.trackreader and by an independent reader (midicsv).
#include "fixtures/midi/midi_fixtures.h"

using V = std::vector<std::string>;

class TrackrecastTest : public MidiFilesTest {
protected:
    void SetUp() override
    {
        MidiFilesTest::SetUp();
        // The sources are copies in the scratch folder, so files written beside them stay out of the tree.
        host_searchpath_clear();
        ASSERT_EQ(host_searchpath_add(scratch.c_str()), 0);
        for (const char *name : {"div96.mid", "lownotes.mid", "tune.mid", "notmidi.mid", "truncated.mid",
                                 "division0.mid"})
            std::filesystem::copy_file(fixtures() + "/" + name, scratch + "/" + name);
        host_dialog_clear();
        host_transcript_listen(
            [](const char *line, void *arg) { ((V *)arg)->push_back(line); }, &dialogs);
    }
    void TearDown() override
    {
        host_transcript_listen(nullptr, nullptr);
        host_dialog_clear();
        for (auto &b : made) {
            delete b.second;
            object_free(b.first);
        }
        MidiFilesTest::TearDown();
    }
    void *recast(const std::string &args = "")
    {
        void *x = make("kvo.trackrecast", args);
        EXPECT_NE(x, nullptr);
        tap = new Tap(x);
        made.push_back({x, tap});
        return x;
    }
    void run(void *x, const std::string &msg)
    {
        tap->clear();
        host_console_clear();
        dialogs.clear();
        send(x, msg);
        host_run_pending(0);
    }
    std::string full(const std::string &name) { return std::string(PATH_VOLUME_NAME) + ":" + scratch + "/" + name; }
    std::vector<std::pair<void *, Tap *>> made;
    Tap *tap = nullptr;
    V dialogs;
};

static const Bytes HEADER480 = bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0");

// lownotes.mid with the notes below 60 on the percussion channel as key 76. The source's running status
// events after a rewritten note get the source's status byte again (90 3C 5A, 90 40 50, 80 3C 00, 80 40 00),
// so the chunk grows from 41 to 46 bytes; the bank select under running status keeps both data bytes.
static const Bytes LOWNOTES_AT60 =
    HEADER480 + track_chunk(bytes_of("00 99 4C 64 00 90 3C 5A 81 70 99 4C 50 00 90 40 50 81 70 89 4C 00 00 80 3C 00 "
                                     "00 B0 00 05 00 20 00 00 89 4C 00 00 80 40 00 83 60 FF 2F 00"));

TEST_F(TrackrecastTest, AFileAtTheTargetDivisionIsPassedOnByName)
{
    // The threshold is the magnitude as a 16-bit value: 65536 and the most negative long (2^63) both keep 0,
    // so nothing needs converting.
    for (const char *args : {"", "480 65536", "480 -9223372036854775808"}) {
        void *x = recast(args);
        run(x, "read lownotes.mid 1");
        EXPECT_EQ(tap->all(), (V{"0: read lownotes.mid"})) << args;
        EXPECT_FALSE(std::filesystem::exists(scratch + "/(conv) lownotes.mid")) << args;
        EXPECT_TRUE(console_lines().empty()) << args;
    }
}

TEST_F(TrackrecastTest, ConvertsToTheTargetDivisionBesideTheSource)
{
    void *x = recast("480");
    Bytes source = file_bytes(scratch + "/div96.mid");
    run(x, "read div96.mid 1");
    EXPECT_EQ(tap->all(), (V{"0: read \"" + full("(conv) div96.mid") + "\""}));
    EXPECT_EQ(file_bytes(scratch + "/(conv) div96.mid"),
              HEADER480 + track_chunk(bytes_of("00 90 3C 64 05 3E 64 83 5B 80 3C 00 05 3E 00 83 5B FF 2F 00")));
    EXPECT_EQ(file_bytes(scratch + "/div96.mid"), source);
    t_fourcc type = 0, creator = 0;
    path_getfilecodes((scratch + "/(conv) div96.mid").c_str(), 0, &type, &creator);
    EXPECT_EQ(type, fourcc_fromtext("Midi"));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(TrackrecastTest, LowNotesMoveToThePercussionChannelAndEveryOtherEventKeepsItsChannel)
{
    void *x = recast("480 -60");
    run(x, "read lownotes.mid 1");
    EXPECT_EQ(tap->all(), (V{"0: read \"" + full("(conv) lownotes.mid") + "\""}));
    EXPECT_EQ(file_bytes(scratch + "/(conv) lownotes.mid"), LOWNOTES_AT60);

    // An independent reader sees the same events on the same channels.
    EXPECT_EQ(command_output("midicsv '" + scratch + "/(conv) lownotes.mid'"),
              "0, 0, Header, 0, 1, 480\n"
              "1, 0, Start_track\n"
              "1, 0, Note_on_c, 9, 76, 100\n"
              "1, 0, Note_on_c, 0, 60, 90\n"
              "1, 240, Note_on_c, 9, 76, 80\n"
              "1, 240, Note_on_c, 0, 64, 80\n"
              "1, 480, Note_off_c, 9, 76, 0\n"
              "1, 480, Note_off_c, 0, 60, 0\n"
              "1, 480, Control_c, 0, 0, 5\n"
              "1, 480, Control_c, 0, 32, 0\n"
              "1, 480, Note_off_c, 9, 76, 0\n"
              "1, 480, Note_off_c, 0, 64, 0\n"
              "1, 960, End_track\n"
              "0, 0, End_of_file\n");

    // So does the parser, handed the file the way a player is.
    void *reader = make("kvo.trackreader");
    Tap rtap(reader);
    host_connect(x, 0, reader, 0);
    run(x, "bang");
    EXPECT_EQ(rtap.at(0), (V{"header 0 1", "myEvent 0 153 76 100", "myEvent 0 144 60 90", "myEvent 250 153 76 80",
                             "myEvent 250 144 64 80", "myEvent 500 137 76 0", "myEvent 500 128 60 0",
                             "myEvent 500 176 0 5", "myEvent 500 176 32 0", "myEvent 500 137 76 0",
                             "myEvent 500 128 64 0", "end 1000"}));
    object_free(reader);
}

TEST_F(TrackrecastTest, TheSaveDialogChoosesThePlaceOrCancels)
{
    void *x = recast("480 60");
    std::filesystem::create_directory(scratch + "/out");
    host_dialog_answer((scratch + "/out").c_str(), "");
    run(x, "read lownotes.mid");
    EXPECT_EQ(dialogs, (V{"dialog save \"Save converted midifile as:\" \"(conv) lownotes.mid\" types \"Midi\" -> \"(conv) lownotes.mid\""}));
    EXPECT_EQ(tap->all(), (V{"0: read \"" + full("out/(conv) lownotes.mid") + "\""}));
    EXPECT_EQ(file_bytes(scratch + "/out/(conv) lownotes.mid"), LOWNOTES_AT60);

    run(x, "bang"); // asks again; an empty answer queue cancels
    EXPECT_EQ(dialogs, (V{"dialog save \"Save converted midifile as:\" \"(conv) lownotes.mid\" types \"Midi\" -> cancel"}));
    EXPECT_EQ(tap->all(), (V{"1: bang"}));

    // The source itself is never written.
    Bytes source = file_bytes(scratch + "/lownotes.mid");
    host_dialog_answer(scratch.c_str(), "lownotes.mid");
    run(x, "7");
    EXPECT_TRUE(tap->all().empty());
    EXPECT_EQ(console_lines(),
              (V{"error kvo.trackrecast: won't write the converted file over its source lownotes.mid"}));
    EXPECT_EQ(file_bytes(scratch + "/lownotes.mid"), source);
}

TEST_F(TrackrecastTest, FilesThatCantBeConvertedAreRefusedWithClearTexts)
{
    struct {
        const char *args, *msg;
        const char *console;
    } cases[] = {
        {"", "read nothere.mid 1", "can't find nothere.mid"},
        {"", "read notmidi.mid 1", "notmidi.mid is not a valid midifile"},
        {"480 60", "read truncated.mid 1", "can't use truncated.mid: a chunk runs past the end of the file"},
        {"", "read division0.mid 1", "can't use division0.mid: its division is 0"},
        {"0", "read div96.mid 1", "can't convert div96.mid to division 0"},
    };
    for (auto &c : cases) {
        void *x = recast(c.args);
        run(x, c.msg);
        EXPECT_TRUE(tap->all().empty()) << c.msg;
        EXPECT_EQ(console_lines(), (V{std::string("error kvo.trackrecast: ") + c.console})) << c.msg;
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch), {}), 6);

    void *x = recast();
    std::string longname(2049, 'q');
    t_atom a;
    atom_setsym(&a, gensym(longname.c_str()));
    host_console_clear();
    object_method_typed(x, gensym("read"), 1, &a, nullptr);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{"error kvo.trackrecast: full pathname too long! (" + longname + ")"}));
}

TEST_F(TrackrecastTest, AssistanceAndFinder)
{
    void *x = recast();
    EXPECT_EQ(assist_text(x, 1, 0), "Bang or Int to output, Read to load file");
    EXPECT_EQ(assist_text(x, 2, 0), "read message with full path to converted midifile");
    EXPECT_EQ(assist_text(x, 2, 1), "bang if cancelled");
    EXPECT_EQ(finder_category(gensym("kvo.trackrecast")), gensym("Interaction"));
}
