// The host palette, the font-number table, the point-in-rectangle test and the colour attribute setter.
#include <cstring>

#include "gfx.h"
#include "internal.h"

namespace {

struct Palette {
    t_jrgba colors[256];

    Palette()
    {
        // 2..15: a named basic set (docs/palette.md); 16..231: a 6x6x6 colour cube in steps of 0.2; 232..255:
        // a grey ramp from 1/25 to 24/25. Then the entries the objects rely on.
        static const double basic[16][3] = {
            {1, 1, 1},    {0, 0, 0},       {1, 0, 0},       {1, 1, 0},      {0, 0, 1},        {0, 0.6, 0},
            {0, 1, 1},    {1, 0, 1},       {1, 0.5, 0},     {0.5, 0, 0.5},  {0.6, 0.3, 0},    {0.25, 0.25, 0.25},
            {0.5, 0.5, 0.5}, {0.5, 0.75, 1}, {1, 0.75, 0.8}, {0, 0.4, 0}};
        for (int i = 0; i < 16; i++)
            colors[i] = t_jrgba{basic[i][0], basic[i][1], basic[i][2], 1};
        for (int i = 16; i < 232; i++) {
            int k = i - 16;
            colors[i] = t_jrgba{(k / 36) * 0.2, (k / 6 % 6) * 0.2, (k % 6) * 0.2, 1};
        }
        for (int i = 232; i < 256; i++) {
            double v = (i - 231) / 25.0;
            colors[i] = t_jrgba{v, v, v, 1};
        }
        colors[25] = t_jrgba{0.75, 0.75, 0.75, 1}; // rhythm bands and ticks
        colors[33] = t_jrgba{0.8, 0, 0, 1};        // a wrong answer
    }
};

const char *const font_names[] = {"Arial", "Geneva", "Verdana", "Helvetica", "Courier", "Times", "MusicText"};

} // namespace

void set_jrgba_from_palette_index(short index, t_jrgba *c)
{
    static const Palette palette;
    if (c)
        *c = palette.colors[(unsigned short)index & 255];
}

long jgraphics_ptinrect(t_pt p, t_rect r)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

t_symbol *fontinfo_getname(short number)
{
    if (number < 0 || number >= (short)(sizeof font_names / sizeof *font_names))
        return gensym("");
    return gensym(font_names[number]);
}

short fontinfo_getnumber(t_symbol *name)
{
    for (short i = 0; name && i < (short)(sizeof font_names / sizeof *font_names); i++)
        if (!strcmp(name->s_name, font_names[i]))
            return i;
    return 0;
}

t_max_err jgraphics_attr_setrgba(void *x, void *attr, long ac, t_atom *av)
{
    AttrRec *rec = kvo_host::attr_rec(attr);
    if (!x || !rec || !av)
        return MAX_ERR_INVALID_PTR;
    // as the host's offset setters do: a paint may read the colour on the other thread
    kvo_critical region;
    double *field = (double *)((char *)x + rec->offset);
    for (long i = 0; i < ac && i < 4; i++)
        field[i] = atom_getfloat(av + i);
    return MAX_ERR_NONE;
}
