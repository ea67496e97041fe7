// kvo.trackdoc created as a script creates it and called through the result atom, on MIDI files written by
// abc2midi and csvmidi and on damaged files.
#include "fixtures/midi/midi_fixtures.h"

using V = std::vector<std::string>;

class TrackdocTest : public MidiFilesTest {
protected:
    // Frees every object doc() made before the base fixture's teardown runs.
    void TearDown() override
    {
        for (void *o : made)
            object_free(o);
        MidiFilesTest::TearDown();
    }
    void *doc()
    {
        // Created without a box, as a script makes it; the class test below finds the class only
        // under nobox.
        void *x = make("kvo.trackdoc", "", "nobox");
        EXPECT_NE(x, nullptr);
        made.push_back(x);
        return x;
    }
    // "status" or "status answer..."
    std::string call(void *x, const std::string &text)
    {
        // The first word is the method and the rest are its arguments. The text must not be empty,
        // since a[0] is read unconditionally.
        std::vector<t_atom> a = parse(text);
        t_symbol *m = atom_getsym(&a[0]);
        long ac = 0;
        t_atom *av = nullptr;
        // The script call returns an error code and result atoms, which answer() turns into text
        // and frees.
        t_max_err err = host_script_call(x, m, (long)a.size() - 1, a.data() + 1, &ac, &av);
        return answer(err, ac, av);
    }
    // The answer's symbols as their bytes, its numbers as numbers.
    static std::string answer(t_max_err err, long ac, t_atom *av)
    {
        // Gives the error code, then each atom: a symbol as its text, anything else through its
        // long field. So 0 followed by data means success, and a lone -1 or -2 means a refusal.
        std::string s = std::to_string(err);
        for (long i = 0; i < ac; i++)
            s += " " + (av[i].a_type == A_SYM ? std::string(av[i].a_w.w_sym->s_name) : std::to_string(av[i].a_w.w_long));
        // Each call takes ownership of the result array and frees it here.
        sysmem_freeptr(av);
        return s;
    }
    // Passes arg as one symbol, so a hex string such as 4d5, an all-digit string or a long name is
    // not turned into a number or split by parsing.
    std::string call_sym(void *x, const char *method, const std::string &arg)
    {
        t_atom a;
        atom_setsym(&a, gensym(arg.c_str()));
        long ac = 0;
        t_atom *av = nullptr;
        t_max_err err = host_script_call(x, gensym(method), 1, &a, &ac, &av);
        return answer(err, ac, av);
    }
    // write goes through an ordinary message and returns nothing, so it is checked through the
    // written file and the console.
    void write(void *x, const std::string &args) { send(x, "write " + args); }
    std::vector<void *> made;
};

// Reads a big-endian 16-bit value at byte at, cast to signed. Bytes 00 02 give 2, and a top byte
// of 0x80 or more gives a negative number.
static long be16(const Bytes &f, size_t at) { return (int16_t)((f[at] << 8) | f[at + 1]); }

TEST_F(TrackdocTest, FilesOfOtherProgramsAreTakenApartAndReassembledByteForByte)
{
    for (const char *name : {"tune.mid", "events.mid", "lownotes.mid", "div96.mid"}) {
        SCOPED_TRACE(name);
        Bytes file = fixture(name);
        std::vector<Bytes> chunks = file_chunks(file);
        // The header's count at offset 10 must match the chunks found, so file_chunks yields only
        // the chunks after the 14-byte header.
        ASSERT_EQ((long)chunks.size(), be16(file, 10));
        void *x = doc();
        // read answers the bytes after the 14-byte header, as do mididata and mididata 0; mididata
        // 1 adds the header and gives the whole file.
        EXPECT_EQ(call(x, std::string("read ") + name), "0 " + hex(slice(file, 14)));
        EXPECT_EQ(call(x, "numtracks"), "0 " + std::to_string(chunks.size()));
        EXPECT_EQ(call(x, "resolution"), "0 " + std::to_string(be16(file, 12)));
        EXPECT_EQ(call(x, "mididata"), "0 " + hex(slice(file, 14)));
        EXPECT_EQ(call(x, "mididata 0"), "0 " + hex(slice(file, 14)));
        EXPECT_EQ(call(x, "mididata 1"), "0 " + hex(file));
        // Tracks are counted from 1, yet track 0 gives the first chunk just as track 1 does; one
        // past the count is refused with -2.
        EXPECT_EQ(call(x, "track 0"), "0 " + hex(chunks[0]));
        EXPECT_EQ(call(x, "track " + std::to_string(chunks.size() + 1)), "-2");

        // A new object built from the tracks alone writes the same file.
        void *y = doc();
        Bytes all;
        for (size_t k = 0; k < chunks.size(); k++) {
            EXPECT_EQ(call(x, "track " + std::to_string(k + 1)), "0 " + hex(chunks[k]));
            // Each append answers all data so far, so the expected answer grows by the appended
            // chunk each time.
            all = all + chunks[k];
            EXPECT_EQ(call_sym(y, "append", hex(chunks[k])), "0 " + hex(all));
        }
        EXPECT_EQ(call(y, "numtracks"), "0 " + std::to_string(chunks.size()));
        // y never read a header, so its resolution is 0. The write supplies the division from
        // offset 12 and the creator TVOD.
        EXPECT_EQ(call(y, "resolution"), "0 0");
        write(y, std::string("copy-") + name + " TVOD " + std::to_string(be16(file, 12)));
        EXPECT_EQ(file_bytes(scratch + "/copy-" + name), file);
        t_fourcc type = 0, creator = 0;
        // The written file is coded with type Midi and the creator given to write.
        EXPECT_EQ(path_getfilecodes((scratch + "/copy-" + name).c_str(), 0, &type, &creator), 0);
        EXPECT_EQ(type, fourcc_fromtext("Midi"));
        EXPECT_EQ(creator, fourcc_fromtext("TVOD"));
    }
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(TrackdocTest, ReadingAtAnotherResolutionRescalesTheDeltaTimes)
{
    Bytes div96 = fixture("div96.mid");
    // 96 to 480: every delta times 5; 95 ticks become 475, two bytes 83 5B, so the chunk grows by two bytes.
    Bytes at480 = track_chunk(bytes_of("00 90 3C 64 05 3E 64 83 5B 80 3C 00 05 3E 00 83 5B FF 2F 00"));
    // 480 to 96: absolute times 0 0 240 240 480 ... 960 become 0 0 48 48 96 ... 192.
    Bytes low96 = track_chunk(bytes_of("00 90 30 64 00 3C 5A 30 32 50 00 40 50 30 80 30 00 00 3C 00 00 B0 00 05 "
                                       "00 20 00 00 80 32 00 00 40 00 60 FF 2F 00"));
    // One object serves every case in order. read 96, read 480 and the bare read rely on the name
    // stored by an earlier case.
    void *x = doc();
    struct {
        const char *msg;
        std::string answer;
        const char *resolution;
    } cases[] = {
        {"read div96.mid 96", "0 " + hex(slice(div96, 14)), "0 96"},
        {"read div96.mid 480", "0 " + hex(at480), "0 480"},
        {"read 96", "0 " + hex(slice(div96, 14)), "0 96"}, // the stored name is read again
        {"read 480", "0 " + hex(at480), "0 480"},
        {"read", "0 " + hex(slice(div96, 14)), "0 96"},    // without a number: the file's own division
        {"read lownotes.mid 96", "0 " + hex(low96), "0 96"},
        {"read div96.mid -480", "0 " + hex(at480), "0 -480"}, // a frame-based request goes by its magnitude
    };
    for (auto &c : cases) {
        EXPECT_EQ(call(x, c.msg), c.answer) << c.msg;
        EXPECT_EQ(call(x, "resolution"), c.resolution) << c.msg;
    }
    // mididata 1 after a rescaling read puts a fresh 14-byte header, carrying the new division, in
    // front of the rescaled track.
    EXPECT_EQ(call(x, "read div96.mid 480"), "0 " + hex(at480));
    EXPECT_EQ(call(x, "mididata 1"), "0 " + hex(bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0") + at480));
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(TrackdocTest, MissingForeignAndDamagedFilesAreRefusedWithClearTexts)
{
    struct {
        const char *msg;
        const char *status;
        const char *console;
        // True only where the old data survives the failed read; every other refusal leaves no
        // data.
        bool keeps_data;
    } cases[] = {
        {"read nothere.mid", "-2", "can't find nothere.mid", true},
        {"read notmidi.mid", "-1", "notmidi.mid is not a valid midifile", false},
        {"read short.mid", "-1", "short.mid is not a valid midifile", false},
        {"read badheader.mid", "-1", "badheader.mid is not a valid midifile", false},
        {"read truncated.mid", "-1", "can't use truncated.mid: a chunk runs past the end of the file", false},
        {"read pastend.mid", "-1", "can't use pastend.mid: a chunk runs past the end of the file", false},
        {"read cutheader.mid", "-1", "can't use cutheader.mid: the data ends inside a chunk header", false},
        {"read eventpastend.mid", "-1", "can't use eventpastend.mid: an event runs past the end of its track", false},
        {"read division0.mid 480", "-1", "can't use division0.mid: its division is 0", false},
        {"read tune.mid 0", "-2", "can't convert tune.mid to division 0", false},
        {"read truncated.mid 96", "-1", "can't use truncated.mid: a chunk runs past the end of the file", false},
    };
    void *x = doc();
    Bytes tune = fixture("tune.mid");
    for (auto &c : cases) {
        // Each case starts from tune.mid freshly loaded, so keeps_data shows whether the failed
        // read dropped it.
        ASSERT_EQ(call(x, "read tune.mid"), "0 " + hex(slice(tune, 14)));
        host_console_clear();
        // A file not found and a division that cannot be converted answer -2, and unusable files
        // answer -1. Each case prints exactly one error.
        EXPECT_EQ(call(x, c.msg), c.status) << c.msg;
        EXPECT_EQ(console_lines(), (V{std::string("error kvo.trackdoc: ") + c.console})) << c.msg;
        EXPECT_EQ(call(x, "mididata"), c.keeps_data ? "0 " + hex(slice(tune, 14)) : "-2") << c.msg;
    }
    // Division 0 is refused only where it would be divided by: the bytes themselves can be read.
    EXPECT_EQ(call(x, "read division0.mid"), "0 " + hex(slice(fixture("division0.mid"), 14)));
    // The resolution read back is the 0 stored in the file.
    EXPECT_EQ(call(x, "resolution"), "0 0");
}

TEST_F(TrackdocTest, NamesThatCantBeUsedAreRefused)
{
    void *x = doc();
    // With no name stored, read, read with only a division, and mididata 1 all refuse silently.
    EXPECT_EQ(call(x, "read"), "-2"); // no name known yet
    EXPECT_EQ(call(x, "read 480"), "-2");
    EXPECT_EQ(call(x, "mididata 1"), "-2");
    EXPECT_TRUE(console_lines().empty());
    std::string longname(2048, 'n');
    ASSERT_EQ(call(x, "read div96.mid"), "0 " + hex(slice(fixture("div96.mid"), 14)));
    host_console_clear();
    // A 2048-character name is too long; sent as one symbol, it stays a name.
    EXPECT_EQ(call_sym(x, "read", longname), "-2");
    EXPECT_EQ(console_lines(), (V{"error kvo.trackdoc: file name too long (" + longname + ")"}));
    // The refused name did not replace the stored one.
    EXPECT_EQ(call(x, "read"), "0 " + hex(slice(fixture("div96.mid"), 14))); // the stored name stays
}

TEST_F(TrackdocTest, AppendCountsChunksAndTrackStaysWithinTheData)
{
    void *x = doc();
    // Two track chunks sent as one hex symbol count as two tracks.
    Bytes a = track_chunk(bytes_of("00 FF 2F 00")), b = track_chunk(bytes_of("00 90 3C 40 00 FF 2F 00"));
    EXPECT_EQ(call(x, "numtracks"), "0 0");
    EXPECT_EQ(call_sym(x, "append", hex(a + b)), "0 " + hex(a + b));
    EXPECT_EQ(call(x, "numtracks"), "0 2");
    EXPECT_EQ(call(x, "track 2"), "0 " + hex(b));
    // A number below 1 selects the first track.
    EXPECT_EQ(call(x, "track -5"), "0 " + hex(a));
    EXPECT_EQ(call(x, "track 3"), "-2");
    EXPECT_EQ(call_sym(x, "append", "4d5"), "0 " + hex(a + b) + "4D"); // an odd last digit is dropped
    // The byte after the two tracks is too short for a chunk header, so no third track is
    // returned.
    EXPECT_EQ(call(x, "track 3"), "-2");                              // a chunk header cut short
    Bytes cut = bytes_of("4D 54 72 6B 00 00 00 09 00 FF 2F 00");        // a body shorter than its length
    void *y = doc();
    // A chunk whose stated length runs past the data still counts as a track, but the track itself
    // is refused.
    EXPECT_EQ(call_sym(y, "append", hex(cut)), "0 " + hex(cut));
    EXPECT_EQ(call(y, "numtracks"), "0 1");
    EXPECT_EQ(call(y, "track 1"), "-2");
    struct {
        const char *msg;
        const char *status;
    } refusals[] = {{"append", "-2"}, {"append 12", "-2"}, {"track", "-2"}, {"track x", "-2"}};
    // Missing or wrongly typed arguments answer -2 and print nothing.
    for (auto &r : refusals)
        EXPECT_EQ(call(x, r.msg), r.status) << r.msg;
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(TrackdocTest, WriteCreatesCutsAndCodesTheFile)
{
    void *x = doc();
    Bytes tune = fixture("tune.mid"), div96 = fixture("div96.mid");
    ASSERT_EQ(call(x, "read tune.mid"), "0 " + hex(slice(tune, 14)));
    write(x, "out.mid");
    EXPECT_EQ(file_bytes(scratch + "/out.mid"), tune);
    ASSERT_EQ(call(x, "read div96.mid"), "0 " + hex(slice(div96, 14)));
    write(x, "out.mid"); // found on the search path and written over: no old bytes stay behind
    EXPECT_EQ(file_bytes(scratch + "/out.mid"), div96);
    // Writing with a division changes only the header and leaves the track bytes as read. A read
    // with a division, by contrast, rescales them.
    write(x, "at480.mid xy 480");
    Bytes at480 = file_bytes(scratch + "/at480.mid");
    EXPECT_EQ(slice(at480, 0, 14), bytes_of("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0"));
    EXPECT_EQ(slice(at480, 14), slice(div96, 14));

    struct {
        const char *creator;
        const char *code;
    } creators[] = {{"ab", "ab  "}, {"LONGER", "LONG"}, {"\"\"", "    "}, {"TVOD", "TVOD"}};
    // The creator is cut to four characters or padded with spaces, so an empty one gives four
    // spaces.
    for (auto &c : creators) {
        write(x, std::string("coded.mid ") + c.creator);
        t_fourcc type = 0, creator = 0;
        EXPECT_EQ(path_getfilecodes((scratch + "/coded.mid").c_str(), 0, &type, &creator), 0);
        EXPECT_EQ(type, fourcc_fromtext("Midi"));
        // Packs the four expected characters with the first in the top byte, for comparison with
        // the creator code read back.
        EXPECT_EQ(creator, ((t_fourcc)c.code[0] << 24) | ((t_fourcc)c.code[1] << 16) | ((t_fourcc)c.code[2] << 8) |
                               (t_fourcc)c.code[3])
            << c.creator;
    }
    EXPECT_TRUE(console_lines().empty());

    // An empty name and a numeric one print nothing, as the three expected lines show. A missing
    // folder, an overlong name given as one symbol, and an object with no data each print one
    // error, and empty.mid is not created.
    write(x, "");
    send(x, "write 12");
    write(x, "/no/such/folder/x.mid");
    std::string longname(2048, 'w');
    t_atom a;
    atom_setsym(&a, gensym(longname.c_str()));
    object_method_typed(x, gensym("write"), 1, &a, nullptr);
    send(doc(), "write empty.mid");
    EXPECT_EQ(console_lines(), (V{"error kvo.trackdoc: can't find /no/such/folder/x.mid",
                                  "error kvo.trackdoc: file name too long (" + longname + ")",
                                  "error kvo.trackdoc: no MIDI data to write to empty.mid"}));
    EXPECT_FALSE(std::filesystem::exists(scratch + "/empty.mid"));
}

TEST_F(TrackdocTest, ScriptFacingClass)
{
    doc();
    t_class *c = class_findbyname(gensym("nobox"), gensym("kvo.trackdoc"));
    ASSERT_NE(c, nullptr);
    // The class carries exactly the polyglot flag and is not registered as a box class.
    EXPECT_EQ(class_flags(c), CLASS_FLAG_POLYGLOT);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kvo.trackdoc")), nullptr);
}
