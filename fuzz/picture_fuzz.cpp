// The host's picture reader: the input is PNG or JPEG file data. Whatever its header claims, it is read within
// the budget or refused with a text, and never read past its end nor filled in.
#include "fuzz_support.h"

#include "kvo/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_folder();
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(data, (unsigned long)size);
    if (s) {
        // The last pixel is there to be read.
        t_jrgba c;
        jgraphics_image_surface_get_pixel(s, jgraphics_image_surface_get_width(s) - 1,
                                          jgraphics_image_surface_get_height(s) - 1, &c);
        jgraphics_surface_destroy(s);
    }
    // A refused picture posts why: the texts are forgotten, as the other targets forget theirs.
    fuzz_settle();
    return 0;
}
