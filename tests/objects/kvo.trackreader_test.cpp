// kvo.trackreader loaded from its bundle: the messages and times it sends for MIDI files written by csvmidi
// and abc2midi, worked out by hand (and, for the abc2midi file, from midicsv's reading of it) with every file
// timed at 500 ms per quarter note.
#include <cmath>
#include <sstream>

#include "fixtures/midi/midi_fixtures.h"

using V = std::vector<std::string>;

class TrackreaderTest : public MidiFilesTest {
protected:
    void SetUp() override
    {
        MidiFilesTest::SetUp();
        x = make("kvo.trackreader");
        ASSERT_NE(x, nullptr);
        tap = new Tap(x);
    }
    void TearDown() override
    {
        delete tap;
        object_free(x);
        MidiFilesTest::TearDown();
    }
    V parse_file(const std::string &name)
    {
        tap->clear();
        host_console_clear();
        send(x, "read " + name);
        host_run_pending(0);
        return tap->at(0);
    }
    std::string write_scratch(const std::string &name, const Bytes &b)
    {
        std::ofstream(scratch + "/" + name, std::ios::binary).write((const char *)b.data(), (long)b.size());
        return name;
    }
    void *x = nullptr;
    Tap *tap = nullptr;
};

static Bytes header(int format, int tracks, uint16_t division)
{
    return bytes_of("4D 54 68 64 00 00 00 06") +
           Bytes{0, (unsigned char)format, 0, (unsigned char)tracks, (unsigned char)(division >> 8),
                 (unsigned char)division};
}

TEST_F(TrackreaderTest, EveryKindOfEventWithItsTime)
{
    // Division 480: a tick is 500/480 ms, so tick 961 is 1001 ms, 1000 is 1042, 1001 is 1043, 1002 is 1044,
    // 1003 is 1045 and 1536 is 1600.
    EXPECT_EQ(parse_file("events.mid"),
              (V{"header 1 2",
                 "number 0 7",
                 "copyright 0 \"(c) kvo\"",
                 "name 0 Events",
                 "tempo 0 120.0",
                 "time 0 6 8 36 8",
                 "key 0 -3 1",
                 "offset 0 1 2 3 4 5",
                 "port 0 2",
                 "marker 1000 B",
                 "cue 1042 cue",
                 "proprietary 1042 ABC",
                 "Un_known 1042 96 1 2",
                 "end 1600",
                 "instrument 0 Piano",
                 "lyric 0 la",
                 "text 0 go",
                 "myEvent 0 192 5",
                 "myEvent 0 192 6", // a program change under running status
                 "myEvent 500 144 60 100",
                 "myEvent 750 144 64 90", // a note-on under running status
                 "myEvent 1000 128 60 0",
                 "myEvent 1000 128 64 0",
                 "myEvent 1001 176 0 7",
                 "sysex 1042 240 126 127 9",
                 "myEvent 1042 224 0 64",
                 "song-position-pointer 1043 1 -126",
                 "clock 1043",
                 "mtc 1044 100",
                 "song-select 1044 -56",
                 "tune 1045",
                 "start 1045",
                 "continue 1045",
                 "stop 1045",
                 "active 1045",
                 "Un_known 1045 247 1 2",
                 "end 1600"}));
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(TrackreaderTest, TimesAtDivision96)
{
    // A tick is 500/96 ms: tick 1 is 5 ms, 97 is 505.
    EXPECT_EQ(parse_file("div96.mid"), (V{"header 0 1", "myEvent 0 144 60 100", "myEvent 5 144 62 100",
                                          "myEvent 500 128 60 0", "myEvent 505 128 62 0", "end 1000"}));
}

// The channel events of a file as midicsv reads them, timed by the rule: each delta of ticks adds
// (500 / division) ms in single precision to the track's time, rounded to whole milliseconds.
static V midicsv_events(const std::string &path, std::string *header)
{
    std::istringstream in(command_output("midicsv '" + path + "'"));
    V out;
    std::string line;
    long division = 0, last = 0;
    float now = 0, ms = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string w; std::getline(ls, w, ',');)
            f.push_back(w.substr(w.find_first_not_of(' ')));
        if (f.size() < 3)
            continue;
        long tick = std::stol(f[1]);
        if (f[2] == "Header") {
            division = std::stol(f[5]);
            ms = 500.0f / (float)division;
            *header = "header " + f[3] + " " + f[4];
            continue;
        }
        if (f[2] == "Start_track") {
            now = 0;
            last = 0;
        }
        now = now + ms * (float)(tick - last);
        last = tick;
        std::string t = std::to_string(std::lround(now));
        int status = f[2] == "Note_on_c" ? 0x90 : f[2] == "Note_off_c" ? 0x80 : f[2] == "Program_c" ? 0xC0 : 0;
        if (status)
            out.push_back("myEvent " + t + " " + std::to_string(status + std::stoi(f[3])) + " " + f[4] +
                          (f.size() > 5 ? " " + f[5] : ""));
        if (f[2] == "End_track")
            out.push_back("end " + t);
    }
    return out;
}

TEST_F(TrackreaderTest, AFileOfAbc2midiMatchesAnIndependentReading)
{
    std::string header;
    V expected = midicsv_events(fixtures() + "/tune.mid", &header);
    ASSERT_GT(expected.size(), 40u) << "midicsv is needed (Debian package midicsv)";
    V got = parse_file("tune.mid");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], header);
    V events;
    for (auto &m : got)
        if (m.rfind("myEvent ", 0) == 0 || m.rfind("end ", 0) == 0)
            events.push_back(m);
    EXPECT_EQ(events, expected);
    // The conductor track: tempo (60000000 / 666666 quarter notes a minute), key, time signature, texts.
    EXPECT_EQ(V(got.begin() + 1, got.begin() + 6),
              (V{"text 0 \"note track\"", "tempo 0 90.00009000009", "key 0 -3 0", "time 0 6 8 36 8",
                 "name 0 \"Kvo test tune\""}));
}

TEST_F(TrackreaderTest, StatusCarriesOverChunksAndOtherChunksAreSkipped)
{
    Bytes file = header(1, 3, 96) + track_chunk(bytes_of("00 C0 05 00 FF 2F 00")) +
                 bytes_of("58 46 49 52 00 00 00 02 01 02") + track_chunk(bytes_of("60 07 00 FF 2F 00"));
    EXPECT_EQ(parse_file(write_scratch("carry.mid", file)),
              (V{"header 1 3", "myEvent 0 192 5", "end 0", "myEvent 500 192 7", "end 500"}));
}

TEST_F(TrackreaderTest, FrameBasedDivisionsAreTimedByFramesAndTicks)
{
    // 25 frames of 40 ticks: a millisecond per tick. 24 frames of 10 ticks: 1000/240 ms per tick.
    Bytes body = track_chunk(bytes_of("87 68 90 3C 40 00 FF 2F 00")); // 1000 ticks
    EXPECT_EQ(parse_file(write_scratch("f25.mid", header(0, 1, 0xE728) + body)),
              (V{"header 0 1", "myEvent 1000 144 60 64", "end 1000"}));
    EXPECT_EQ(parse_file(write_scratch("f24.mid", header(0, 1, 0xE80A) + body)),
              (V{"header 0 1", "myEvent 4167 144 60 64", "end 4167"}));
}

TEST_F(TrackreaderTest, EventsOfAnyLengthKeepTheirWholeData)
{
    Bytes sysex = bytes_of("00 F0 82 B8 40"); // 40000 bytes: more than a 16-bit atom count holds
    for (int i = 0; i < 40000; i++)
        sysex.push_back((unsigned char)(i % 128));
    parse_file(write_scratch("long.mid", header(0, 1, 480) + track_chunk(sysex + bytes_of("00 FF 2F 00"))));
    std::vector<std::string> all = tap->at(0);
    ASSERT_EQ(all.size(), 3u);
    std::string expected = "sysex 0 240";
    for (int i = 0; i < 40000; i++)
        expected += " " + std::to_string(i % 128);
    EXPECT_EQ(all[1], expected);
}

TEST_F(TrackreaderTest, MissingForeignAndDamagedFilesGiveOnlyTheirText)
{
    struct {
        const char *name;
        const char *console;
    } cases[] = {
        {"nothere.mid", "can't find nothere.mid"},
        {"notmidi.mid", "notmidi.mid is not a valid midifile"},
        {"short.mid", "short.mid is not a valid midifile"},
        {"badheader.mid", "badheader.mid is not a valid midifile"},
        {"truncated.mid", "can't use truncated.mid: a chunk runs past the end of the file"},
        {"pastend.mid", "can't use pastend.mid: a chunk runs past the end of the file"},
        {"cutheader.mid", "can't use cutheader.mid: the data ends inside a chunk header"},
        {"eventpastend.mid", "can't use eventpastend.mid: an event runs past the end of its track"},
        {"division0.mid", "can't use division0.mid: its division is 0"},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(parse_file(c.name).empty()) << c.name;
        EXPECT_EQ(console_lines(), (V{std::string("error kvo.trackreader: ") + c.console}));
    }
    Bytes noticks = header(0, 1, 0xE700) + track_chunk(bytes_of("00 FF 2F 00"));
    EXPECT_TRUE(parse_file(write_scratch("noticks.mid", noticks)).empty());
    EXPECT_EQ(console_lines(), (V{"error kvo.trackreader: can't use noticks.mid: its division is 0"}));
}

TEST_F(TrackreaderTest, ReadBangIntAndTheCreationArgument)
{
    V div96 = {"header 0 1", "myEvent 0 144 60 100", "myEvent 5 144 62 100", "myEvent 500 128 60 0",
               "myEvent 505 128 62 0", "end 1000"};
    EXPECT_EQ(parse_file("div96.mid"), div96);
    for (const char *msg : {"bang", "7"}) {
        tap->clear();
        send(x, msg);
        host_run_pending(0);
        EXPECT_EQ(tap->at(0), div96) << msg;
    }
    // A name too long is not stored: the earlier file is read again.
    std::string longname(2049, 'p');
    tap->clear();
    t_atom a;
    atom_setsym(&a, gensym(longname.c_str()));
    object_method_typed(x, gensym("read"), 1, &a, nullptr);
    EXPECT_EQ(console_lines(), (V{"error kvo.trackreader: path too long (" + longname + ")"}));
    send(x, "bang");
    host_run_pending(0);
    EXPECT_EQ(tap->at(0), div96);
    // Messages from the scheduler thread only set the queue element; the parse runs on the main thread.
    tap->clear();
    send_sched(x, "read tune.mid");
    EXPECT_TRUE(tap->at(0).empty());
    host_run_pending(0);
    EXPECT_FALSE(tap->at(0).empty());

    void *y = make("kvo.trackreader", "div96.mid");
    Tap ytap(y);
    host_run_pending(0);
    EXPECT_EQ(ytap.at(0), div96);
    object_free(y);
}

TEST_F(TrackreaderTest, ACreationArgumentTooLongIsRefusedAsReadRefusesIt)
{
    // Longer than the parse's name buffer, which a patch's argument once overflowed.
    std::string longname(2100, 'L');
    host_console_clear();
    void *y = make("kvo.trackreader", longname);
    ASSERT_NE(y, nullptr);
    Tap ytap(y);
    host_run_pending(0);
    EXPECT_EQ(console_lines(), (V{"error kvo.trackreader: path too long (" + longname + ")"}));
    EXPECT_TRUE(ytap.at(0).empty());
    // The box works on: a name that fits is read.
    send(y, "read div96.mid");
    host_run_pending(0);
    EXPECT_EQ(ytap.at(0).front(), "header 0 1");
    object_free(y);
}

TEST_F(TrackreaderTest, AssistanceAndFinder)
{
    EXPECT_EQ(assist_text(x, 1, 0), "Bang or Int to output, Read to load file");
    EXPECT_EQ(assist_text(x, 2, 0), "List of myEvents");
    EXPECT_EQ(finder_category(gensym("kvo.trackreader")), gensym("Interaction"));
}
