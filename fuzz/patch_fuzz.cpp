// The patch loader: the input is a patch file. Boxes of the classes the fuzz build carries are made, connected
// and replayed to; whatever the file holds, it is loaded or refused with a text.
#include "fuzz_support.h"

#include "kvo/patcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_file("input.json", data, size);
    if (t_patcher *p = patcher_load(path.c_str()))
        patcher_free(p);
    fuzz_settle();
    return 0;
}
