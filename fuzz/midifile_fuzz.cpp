// MIDI file reading: the input is a whole file. The module walks and rescales its track data, and
// kvo.trackreader reads it from disk as a patch would have it read.
#include "fuzz_support.h"

#include "kvo.midifile.h"
#include "kvo/patcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static void *reader = [] {
        fuzz_folder();
        return patcher_newobject(patcher_new(), gensym("kvo.trackreader"), 0, nullptr, nullptr);
    }();
    if (size >= MIDIFILE_HEADER_SIZE) {
        const unsigned char *track = data + MIDIFILE_HEADER_SIZE;
        long n = (long)(size - MIDIFILE_HEADER_SIZE);
        int16_t division = kvo_midifile_header_division((const t_midifile_header *)data);
        kvo_midifile_check(track, n, 1);
        kvo_midifile_get_numtracks(track, n);
        kvo_midifile_ms_per_tick(division);
        int err = 0;
        sysmem_freeptr(kvo_trackrecast_resolution(track, n, division, 480, &err));
        sysmem_freeptr(kvo_midifile_convert(track, n, division, -(25 * 40), 40, &err));
    }
    fuzz_file("input.mid", data, size);
    t_atom name;
    atom_setsym(&name, gensym("input.mid"));
    object_method_typed(reader, gensym("read"), 1, &name, nullptr);
    fuzz_settle();
    return 0;
}
