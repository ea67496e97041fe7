/* jlist: the table view inside the owner's box: building it, painting every cell (a picture centred, a text in
   the box font, the current row tinted), its font, row height and patcher views, and its frame and selection
   colour attributes. */
#include <cmath>
#include <cstring>

#include "kvo.jattributes.h"
#include "kvo.jlist-internal.h"

using namespace kvo_jlist;

namespace {

/* The text of a cell is cut to fit this buffer, terminating zero included. */
const long CELL_TEXT_SIZE = 2047;

/* Length of the longest start of a text that fits `size` bytes with its zero and ends on a whole character. */
size_t cut_text(const char *text, size_t size)
{
    size_t n = strlen(text);
    if (n < size)
        return n;
    n = size - 1;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
        n--;
    return n;
}

void paint_surface_cell(t_jgraphics *g, t_jsurface *s, double width, double height)
{
    double w = (double)jgraphics_image_surface_get_width(s), h = (double)jgraphics_image_surface_get_height(s);
    jgraphics_image_surface_draw(g, s, t_rect{0, 0, w, h}, t_rect{(width - w) / 2, (height - h) / 2, w, h});
}

void paint_gensym_cell(t_jlist *list, t_jgraphics *g, t_symbol *text)
{
    char buf[CELL_TEXT_SIZE];
    size_t n = cut_text(text->s_name, sizeof buf);
    memcpy(buf, text->s_name, n);
    buf[n] = 0;
    double size = jbox_get_fontsize(list->owner);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_select_font_face(g, jbox_get_fontname(list->owner)->s_name, JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, size);
    jgraphics_move_to(g, 2, size);
    jgraphics_show_text(g, buf);
}

} // namespace

void jlist_initdataview(t_object *owner, t_jlist *list, double size)
{
    if (!list)
        return;
    t_object *dv = jdataview_new();
    list->dataview = dv;
    if (!dv)
        return;
    jdataview_setclient(dv, owner);
    jdataview_setborderthickness(dv, list->frame);
    jdataview_setscrollvisible(dv, 1, 0);
    jdataview_setheight(dv, (long)std::trunc(size * 1.2));
    jdataview_setautosizerightcolumn(dv, 1);
    jdataview_setdragenabled(dv, 0);
    t_jcolumn *col = jdataview_addcolumn(dv, list->kind, nullptr);
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_sym(owner, gensym("patching_rect"), &r);
    long width = (long)std::trunc(r.width - 16);
    jcolumn_setwidth(col, width);
    jcolumn_setmaxwidth(col, width);
    jdataview_setcolumnheaderheight(dv, 0);
    jcolumn_setcustompaint(col, gensym("custompaintcell"));
    /* The list paints the current row's highlight itself. */
    jcolumn_setoverridepaint(col, 1);
}

/* ----- the table view ----- */

void jlist_custompaintcell(t_jlist *list, t_object *patcherview, t_symbol *colname, t_rowref row, double width,
                           double height, long highlight)
{
    t_jgraphics *g = patcherview_get_jgraphics(patcherview);
    if (!list || !g)
        return;
    t_atom_long r = (t_atom_long)(intptr_t)row;
    kvo_critical region;
    void *item = jlist_getdata(list, r);
    if (item && jlist_istext(list))
        paint_gensym_cell(list, g, (t_symbol *)item);
    else if (item)
        paint_surface_cell(g, (t_jsurface *)item, width, height);
    if (r == list->currow) {
        jgraphics_set_source_jrgba(g, &list->selectcolor);
        jgraphics_rectangle(g, 0, 0, width, height);
        jgraphics_fill(g);
    }
}

void jlist_setfontname(t_jlist *list, t_symbol *name)
{
    if (jlist_hasdataview(list))
        jdataview_setfontname(list->dataview, name);
}

void jlist_setfontsize(t_jlist *list, double size)
{
    if (!jlist_hasdataview(list))
        return;
    jdataview_setfontsize(list->dataview, size);
    jdataview_setheight(list->dataview, (long)std::trunc(size * 1.2));
}

void jlist_setcellv(t_jlist *list, double height)
{
    if (jlist_hasdataview(list))
        jdataview_setheight(list->dataview, (long)std::trunc(height));
}

void jlist_newpatcherview(t_jlist *list, t_object *patcherview)
{
    if (jlist_hasdataview(list))
        jdataview_patchervis(list->dataview, patcherview, list->owner);
}

void jlist_freepatcherview(t_jlist *list, t_object *patcherview)
{
    if (jlist_hasdataview(list))
        jdataview_patcherinvis(list->dataview, patcherview);
}

/* ----- attribute accessors ----- */

/* The frame is set from either thread and read when a save asks for it. */
t_max_err jlist_getframe(t_jlist *list, void *attr, long *ac, t_atom **av)
{
    if (!list)
        return MAX_ERR_INVALID_PTR;
    kvo_critical region;
    return jattributes_getlong(list->frame, attr, ac, av);
}

t_max_err jlist_frame(t_jlist *list, void *attr, long ac, t_atom *av)
{
    if (!list)
        return MAX_ERR_INVALID_PTR;
    kvo_critical region;
    return jattributes_short(&list->frame, attr, ac, av);
}

/* The cells are painted with the selection colour inside the region. */
t_max_err jlist_getselectcolor(t_jlist *list, void *attr, long *ac, t_atom **av)
{
    if (!list)
        return MAX_ERR_INVALID_PTR;
    kvo_critical region;
    return jattributes_getjrgba(&list->selectcolor, attr, ac, av);
}

t_max_err jlist_selectcolor(t_jlist *list, void *attr, long ac, t_atom *av)
{
    if (!list)
        return MAX_ERR_INVALID_PTR;
    kvo_critical region;
    return jattributes_jrgba(&list->selectcolor, attr, ac, av);
}
