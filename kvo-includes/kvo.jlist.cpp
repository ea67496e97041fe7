/* jlist: the item array of a list box, its table view, its edits and its resource files. */
#include "kvo.jlist.h"

#include <cmath>
#include <cstring>

#include "kvo.jattributes.h"
#include "kvo.jxml-stash.h"
#include "kvo.pathname.h"

namespace {

/* Longest file name the list takes, terminating zero included. */
const long NAME_SIZE = 2048;
/* The text of a cell is cut to fit this buffer, terminating zero included. */
const long CELL_TEXT_SIZE = 2047;

t_rowref rowref(t_atom_long row) { return (t_rowref)(intptr_t)row; }

void destroy_item(t_jlist *list, void *item)
{
    if (item && !jlist_istext(list))
        jgraphics_surface_destroy((t_jsurface *)item);
}

/* A new item array of n slots (a valid block also for 0). */
void **new_items(t_atom_long n) { return (void **)sysmem_newptrclear((long)(n * (t_atom_long)sizeof(void *))); }

/* Gives the view rows 1..n; the caller holds the critical region. */
void show_rows(t_jlist *list, t_atom_long n)
{
    if (!list->dataview)
        return;
    jdataview_clear(list->dataview);
    if (n <= 0)
        return;
    t_rowref *ids = (t_rowref *)sysmem_newptr((long)(n * (t_atom_long)sizeof(t_rowref)));
    if (!ids)
        return;
    for (t_atom_long i = 0; i < n; i++)
        ids[i] = rowref(i + 1);
    jdataview_addrows(list->dataview, (long)n, ids);
    sysmem_freeptr(ids);
}

t_atom_long clamp_row(t_jlist *list, t_atom_long row)
{
    if (row > list->numrows)
        row = list->numrows;
    return row < 1 ? 1 : row;
}

void redraw_row(t_jlist *list, t_atom_long row)
{
    if (list->dataview && row > 0)
        jdataview_redrawcell(list->dataview, list->kind, rowref(row));
}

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

/* Frees a half-filled item array and its pictures. */
void drop_items(t_jlist *list, void **items, t_atom_long made)
{
    for (t_atom_long i = 0; i < made; i++)
        destroy_item(list, items[i]);
    sysmem_freeptr(items);
}

/* The item of resource element i, or false after the console error. */
bool load_item(t_jlist *list, t_jxmlfile *xml, t_atom *where, t_atom_long i, void **item)
{
    atom_setlong(&where[5], i);
    t_atom out;
    atom_setlong(&out, 0);
    short count = 1;
    /* Texts are asked for as symbols, so a text that looks like a number stays the text it is. */
    if (jxmlfile_get(xml, 6, where, gensym("symbol"), &count, &out, 0)) {
        object_error(list->owner, "cannot find %s resource %ld", xml->xmlpath[1]->s_name, (long)i);
        return false;
    }
    bool block = out.a_type == A_OBJ && sysmem_isblock(out.a_w.w_obj);
    /* Only data makes a picture and only text makes a text row. */
    if (jlist_istext(list) ? out.a_type != A_SYM : !block) {
        if (block)
            sysmem_freeptr(out.a_w.w_obj);
        object_error(list->owner, "resource %ld is not of proper type", (long)i);
        return false;
    }
    if (jlist_istext(list)) {
        *item = out.a_w.w_sym;
        return true;
    }
    void *bytes = out.a_w.w_obj;
    *item = jgraphics_image_surface_create_from_filedata(bytes, (unsigned long)sysmem_ptrsize(bytes));
    sysmem_freeptr(bytes);
    return true;
}

/* Where the written file goes: the folder of a name found on the search path (else the default folder), or
   the file chosen in the save dialog. Answers false when there is no file to write. */
bool write_target(t_jlist *list, long ac, t_atom *av, char *name, short *path)
{
    *path = 0;
    if (ac > 0 && av && av[0].a_type == A_SYM && *av[0].a_w.w_sym->s_name) {
        const char *given = av[0].a_w.w_sym->s_name;
        if ((long)strlen(given) >= NAME_SIZE) {
            object_error(list->owner, "path %s too long", given);
            return false;
        }
        strcpy(name, given);
        t_fourcc type = 0;
        short found = 0;
        if (!locatefile_extended(name, &found, &type, nullptr, 0))
            *path = found;
        else
            strcpy(name, given);
        return true;
    }
    saveas_promptset("Save as:");
    strcpy(name, list->kind->s_name);
    t_fourcc text = fourcc_fromtext("TEXT"), type = text;
    return !saveasdialog_extended(name, path, &type, &text, 1);
}

/* The document holding every item as a resource of the record's container, numbered from 0. */
void fill_document(t_jlist *list, t_jxmlfile *xml)
{
    bool texts = jlist_istext(list);
    t_symbol *type = gensym(texts ? "string" : "image");
    for (t_atom_long i = 0; i < list->numrows; i++) {
        t_atom value;
        if (texts) {
            atom_setsym(&value, (t_symbol *)list->items[i]);
            jxmlstash_set_resource(xml, type, (long)i, &value, 0, 0);
            continue;
        }
        /* An empty row is kept as an element without data, so the numbers after it stay in step. */
        void *png = nullptr;
        long size = 0;
        if (!list->items[i] || jgraphics_write_image_surface_to_filedata((t_jsurface *)list->items[i],
                                                                         JGRAPHICS_FILEFORMAT_PNG, &png, &size))
            png = sysmem_newptr(0);
        if (!png)
            continue;
        atom_setobj(&value, png);
        jxmlstash_set_resource(xml, type, (long)i, &value, 1, 0);
        sysmem_freeptr(png);
    }
}

} // namespace

/* ----- life ----- */

t_jlist *jlist_new(t_object *owner, t_symbol *kind)
{
    t_jlist *list = (t_jlist *)sysmem_newptrclear(sizeof(t_jlist));
    if (!list)
        return nullptr;
    list->owner = owner;
    list->kind = kind;
    list->frame = 1;
    list->selectcolor = t_jrgba{0.05, 0.91, 0.91, 0.3};
    return list;
}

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

void jlist_free(t_jlist *list)
{
    if (!list)
        return;
    jlist_clear(list);
    if (list->dataview)
        object_free(list->dataview);
    sysmem_freeptr(list);
}

void jlist_clear(t_jlist *list)
{
    if (!list)
        return;
    critical_enter(0);
    if (list->dataview)
        jdataview_clear(list->dataview);
    if (list->items)
        drop_items(list, list->items, list->numrows);
    list->items = nullptr;
    list->numrows = 0;
    list->selrow = 0;
    list->currow = 0;
    critical_exit(0);
}

/* ----- state ----- */

long jlist_hasdata(t_jlist *list) { return list && list->items; }

long jlist_hasdataview(t_jlist *list) { return list && list->dataview; }

t_atom_long jlist_numrows(t_jlist *list) { return list ? list->numrows : 0; }

t_atom_long jlist_currow(t_jlist *list) { return list ? list->currow : 0; }

long jlist_istext(t_jlist *list) { return list && list->kind == gensym("kvo.linepicker"); }

void *jlist_getdata(t_jlist *list, t_atom_long row)
{
    if (!list || !list->items || row < 1 || row > list->numrows)
        return nullptr;
    return list->items[row - 1];
}

void *jlist_bang(t_jlist *list)
{
    if (!list || !list->items || list->currow < 1 || list->currow > list->numrows)
        return nullptr;
    list->selrow = list->currow;
    return list->items[list->currow - 1];
}

/* ----- selection ----- */

void jlist_int(t_jlist *list, t_atom_long row)
{
    if (!list || !list->items)
        return;
    row = clamp_row(list, row);
    t_atom_long old = list->currow;
    list->currow = row;
    list->selrow = row;
    if (old != row)
        redraw_row(list, old);
    if (list->dataview)
        jdataview_selectcell(list->dataview, list->kind, rowref(row));
}

void jlist_set(t_jlist *list, t_atom_long row)
{
    if (!list || !list->items)
        return;
    row = clamp_row(list, row);
    if (row == list->currow)
        return;
    t_atom_long old = list->currow;
    list->selrow = 0;
    if (list->dataview)
        jdataview_selectcell(list->dataview, list->kind, nullptr);
    list->currow = row;
    redraw_row(list, old);
    redraw_row(list, row);
}

void jlist_next(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, list->currow + 1);
}

void jlist_previous(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, list->currow - 1);
}

void jlist_home(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, 1);
}

void jlist_end(t_jlist *list)
{
    if (jlist_hasdata(list))
        jlist_int(list, list->numrows);
}

void jlist_selected(t_jlist *list, t_symbol *colname, t_rowref row)
{
    if (!list)
        return;
    t_atom_long old = list->currow;
    list->currow = (t_atom_long)(intptr_t)row;
    list->selrow = list->currow;
    if (old != list->currow)
        redraw_row(list, old);
}

/* ----- edits ----- */

long jlist_append(t_jlist *list, t_symbol *msg, void *item, long ac, t_atom *av)
{
    if (!list)
        return -1;
    bool insert = msg == gensym("insert"), replace = msg == gensym("replace");
    if (!insert && !replace && msg != gensym("append")) {
        destroy_item(list, item);
        return -1;
    }
    critical_enter(0);
    if (!list->items) {
        list->numrows = 0;
        list->target = 0;
        list->replace = 0;
    }
    t_atom_long row = list->numrows + 1;
    if (insert || replace)
        row = ac > 1 && av && (av[1].a_type == A_LONG || av[1].a_type == A_FLOAT) ? atom_getlong(av + 1) : 0;
    /* The owners pass the patch's number unchecked: a row outside the list is refused, never written. */
    t_atom_long last = replace ? list->numrows : list->numrows + 1;
    if (row < 1 || row > last) {
        critical_exit(0);
        object_error(list->owner, "%s: no row %ld", msg->s_name, (long)row);
        destroy_item(list, item);
        return -1;
    }
    list->target = row - 1;
    list->replace = replace;
    if (!replace) {
        t_atom_long n = list->numrows + 1;
        void **items = new_items(n);
        if (!items) {
            critical_exit(0);
            destroy_item(list, item);
            return -1;
        }
        for (t_atom_long i = 0; i < list->numrows; i++)
            items[i < list->target ? i : i + 1] = list->items[i];
        show_rows(list, n);
        sysmem_freeptr(list->items);
        list->items = items;
        list->numrows = n;
    } else {
        /* Selecting the replaced row below then always counts as a change. */
        list->currow = 0;
        destroy_item(list, list->items[list->target]);
    }
    list->items[list->target] = item;
    critical_exit(0);
    jlist_int(list, list->target + 1);
    return 0;
}

void jlist_setdelete(t_jlist *list, t_atom_long slot)
{
    if (list)
        list->delrow = slot;
}

long jlist_delete(t_jlist *list)
{
    if (!list || list->numrows < 2)
        return 1;
    t_atom_long slot = list->delrow;
    if (slot < 0 || slot >= list->numrows) {
        object_error(list->owner, "delete: no row %ld", (long)(slot + 1));
        return -1;
    }
    t_atom_long n = list->numrows - 1;
    void **items = new_items(n);
    if (!items)
        return -1;
    /* The swap happens under the region a paint reads the items in. */
    critical_enter(0);
    for (t_atom_long i = 0, k = 0; i < list->numrows; i++)
        if (i != slot)
            items[k++] = list->items[i];
    show_rows(list, n);
    destroy_item(list, list->items[slot]);
    sysmem_freeptr(list->items);
    list->items = items;
    list->numrows = n;
    critical_exit(0);
    jlist_int(list, slot + 1);
    return 0;
}

/* ----- resource files ----- */

long jlist_load_from_xml(t_jlist *list, t_jxmlfile *xml, t_symbol *name)
{
    if (!list || !xml || !name)
        return 0;
    if ((long)strlen(name->s_name) >= NAME_SIZE) {
        object_error(list->owner, "path %s too long", name->s_name);
        return 0;
    }
    char file[NAME_SIZE];
    strcpy(file, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        object_error(list->owner, "can't find %s", name->s_name);
        return 0;
    }
    if (!jxmlfile_load(xml, file, path) || !xml->loaded) {
        object_error(list->owner, "%s is not an appropriate xml file", name->s_name);
        return 0;
    }
    jlist_clear(list);
    t_atom where[6];
    atom_setsym(&where[0], xml->root);
    atom_setsym(&where[1], xml->xmlpath[0]);
    atom_setsym(&where[2], xml->xmlpath[1]);
    atom_setsym(&where[3], gensym("attr"));
    atom_setsym(&where[4], gensym("number"));
    atom_setlong(&where[5], 0);
    long count = 0;
    if (jxmlfile_count(xml, 3, where, &count, 0) || count < 0) {
        object_error(list->owner, "cannot count resources of type %s", xml->xmlpath[1]->s_name);
        return 0;
    }
    void **items = new_items(count);
    if (!items) {
        object_error(list->owner, "cannot count resources of type %s", xml->xmlpath[1]->s_name);
        return 0;
    }
    for (t_atom_long i = 0; i < count; i++)
        if (!load_item(list, xml, where, i, &items[i])) {
            drop_items(list, items, i);
            return 0;
        }
    critical_enter(0);
    list->items = items;
    list->numrows = count;
    show_rows(list, count);
    critical_exit(0);
    jlist_int(list, 1);
    return 1;
}

void jlist_write(t_jlist *list, t_symbol *msg, long ac, t_atom *av)
{
    if (!list)
        return;
    char name[NAME_SIZE];
    short path = 0;
    if (!write_target(list, ac, av, name, &path))
        return;
    /* An empty list writes nothing, and leaves no empty file behind either. */
    if (!list->items)
        return;
    char full[MAX_PATH_CHARS];
    t_symbol *posix = nullptr;
    if (!path_topotentialname(path, name, full, 0))
        posix = kvo_path_to_OSX_path(list->owner, gensym(full));
    if (!posix) {
        object_error(list->owner, "unable to write file %s", name);
        return;
    }
    t_jxmlfile *xml = jxmlfile_new(list->owner);
    if (!xml)
        return;
    xmlDocPtr doc = xmlNewDoc((const xmlChar *)"1.0");
    xmlNodePtr root = doc ? xmlNewNode(nullptr, (const xmlChar *)xml->root->s_name) : nullptr;
    if (root) {
        xmlDocSetRootElement(doc, root);
        xmlNewChild(root, nullptr, (const xmlChar *)xml->xmlpath[0]->s_name, nullptr);
    }
    critical_enter(0);
    xml->doc = doc;
    xml->loaded = doc != nullptr;
    critical_exit(0);
    if (root) {
        critical_enter(0);
        fill_document(list, xml);
        critical_exit(0);
        xml->writepath = posix;
        jxmlfile_dowrite(xml);
    }
    jxmlfile_free(xml);
}

/* ----- the table view ----- */

void jlist_custompaintcell(t_jlist *list, t_object *patcherview, t_symbol *colname, t_rowref row, double width,
                           double height, long highlight)
{
    t_jgraphics *g = patcherview_get_jgraphics(patcherview);
    if (!list || !g)
        return;
    t_atom_long r = (t_atom_long)(intptr_t)row;
    critical_enter(0);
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
    critical_exit(0);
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

t_max_err jlist_getframe(t_jlist *list, void *attr, long *ac, t_atom **av)
{
    return list ? jattributes_getlong(list->frame, attr, ac, av) : (t_max_err)MAX_ERR_INVALID_PTR;
}

t_max_err jlist_frame(t_jlist *list, void *attr, long ac, t_atom *av)
{
    return list ? jattributes_short(&list->frame, attr, ac, av) : (t_max_err)MAX_ERR_INVALID_PTR;
}

t_max_err jlist_getselectcolor(t_jlist *list, void *attr, long *ac, t_atom **av)
{
    return list ? jattributes_getjrgba(&list->selectcolor, attr, ac, av) : (t_max_err)MAX_ERR_INVALID_PTR;
}

t_max_err jlist_selectcolor(t_jlist *list, void *attr, long ac, t_atom *av)
{
    return list ? jattributes_jrgba(&list->selectcolor, attr, ac, av) : (t_max_err)MAX_ERR_INVALID_PTR;
}

/* ----- what the three list boxes share ----- */

t_max_err jlist_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    if (!d || ac < 6 || !av)
        return MAX_ERR_NONE;
    t_atom rect[4];
    for (long i = 0; i < 4; i++)
        atom_setfloat(rect + i, atom_getfloat(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    t_atom_long w = atom_getlong(av + 2), c = atom_getlong(av + 4);
    dictionary_appendlong(d, gensym("cellh"), c > w - 15 ? c : w - 15);
    dictionary_appendlong(d, gensym("cellv"), atom_getlong(av + 5));
    return MAX_ERR_NONE;
}

void jlist_box_setdirty(t_jlist_box *x)
{
    t_object *patcher = nullptr;
    if (!object_obex_lookup(x, gensym("#P"), &patcher))
        jpatcher_set_dirty(patcher, 1);
}

namespace {

void jlist_box_custompaintcell(t_jlist_box *x, t_object *patcherview, t_symbol *colname, t_rowref row, double width,
                               double height, long highlight)
{
    jlist_custompaintcell(x->list, patcherview, colname, row, width, height, highlight);
}

void jlist_box_newpatcherview(t_jlist_box *x, t_object *patcherview) { jlist_newpatcherview(x->list, patcherview); }

void jlist_box_int(t_jlist_box *x, t_atom_long n) { jlist_int(x->list, n); }

void jlist_box_next(t_jlist_box *x) { jlist_next(x->list); }

void jlist_box_previous(t_jlist_box *x) { jlist_previous(x->list); }

void jlist_box_home(t_jlist_box *x) { jlist_home(x->list); }

void jlist_box_end(t_jlist_box *x) { jlist_end(x->list); }

void jlist_box_erase(t_jlist_box *x) { jbox_redraw(&x->j_box); }

void jlist_box_freepatcherview(t_jlist_box *x, t_object *patcherview)
{
    jlist_freepatcherview(x->list, patcherview);
}

t_max_err jlist_box_getframe(t_jlist_box *x, void *attr, long *ac, t_atom **av)
{
    return jlist_getframe(x->list, attr, ac, av);
}

t_max_err jlist_box_frame(t_jlist_box *x, void *attr, long ac, t_atom *av) { return jlist_frame(x->list, attr, ac, av); }

t_max_err jlist_box_getselectcolor(t_jlist_box *x, void *attr, long *ac, t_atom **av)
{
    return jlist_getselectcolor(x->list, attr, ac, av);
}

t_max_err jlist_box_selectcolor(t_jlist_box *x, void *attr, long ac, t_atom *av)
{
    return jlist_selectcolor(x->list, attr, ac, av);
}

t_max_err jlist_box_getroot(t_jlist_box *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getroot(x->xml, attr, ac, av) : -2;
}

t_max_err jlist_box_root(t_jlist_box *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_root(x->xml, attr, ac, av) : -2;
}

t_max_err jlist_box_getxmlpath(t_jlist_box *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getxmlpath(x->xml, attr, ac, av) : -2;
}

t_max_err jlist_box_xmlpath(t_jlist_box *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_xmlpath(x->xml, attr, ac, av) : -2;
}

} // namespace

void jlist_box_addmethods(t_class *c)
{
    class_addmethod(c, (method)jlist_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)jlist_box_custompaintcell, "custompaintcell", A_CANT, 0);
    class_addmethod(c, (method)jlist_box_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)jlist_box_freepatcherview, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)jlist_box_int, "int", A_LONG, 0);
    class_addmethod(c, (method)jlist_box_next, "next", 0);
    class_addmethod(c, (method)jlist_box_previous, "previous", 0);
    class_addmethod(c, (method)jlist_box_home, "home", 0);
    class_addmethod(c, (method)jlist_box_end, "end", 0);
    class_addmethod(c, (method)jlist_box_erase, "erase", 0);
}

/* ----- the editing list boxes ----- */

void jlist_editbox_new(t_jlist_editbox *x, t_symbol *bind, t_symbol *kind, long ac, t_atom *av)
{
    t_object *self = &x->j_box.b_ob;
    x->xml = jxmlfile_new(self);
    bind->s_thing = self;
    x->read_qelem = qelem_new(x, (method)jlist_editbox_doread);
    x->delete_qelem = qelem_new(x, (method)jlist_editbox_dodelete);
    x->filename = nullptr;
    x->embed = 0;
    x->list = jlist_new(self, kind);
    jbox_new(&x->j_box, 0x47, ac, av);
    x->j_box.b_firstin = self;
    x->item_outlet = outlet_new(x, nullptr);
    x->count_outlet = intout(x);
    x->row_outlet = intout(x);
}

void jlist_editbox_free(t_jlist_editbox *x)
{
    jbox_free(&x->j_box);
    if (x->xml)
        jxmlfile_free(x->xml);
    jlist_free(x->list);
    qelem_free(x->read_qelem);
    qelem_free(x->delete_qelem);
}

namespace {

const long READ_NAME_MAX = 2048;

void jlist_editbox_clear(t_jlist_editbox *x)
{
    jlist_clear(x->list);
    x->filename = nullptr;
    outlet_int(x->count_outlet, 0);
    jlist_editbox_edited(x);
}

void jlist_editbox_length(t_jlist_editbox *x) { outlet_int(x->count_outlet, jlist_numrows(x->list)); }

void jlist_editbox_delete(t_jlist_editbox *x, t_atom_long n)
{
    jlist_setdelete(x->list, n - 1);
    qelem_set(x->delete_qelem);
}

void jlist_editbox_read(t_jlist_editbox *x, t_symbol *name)
{
    if ((long)strlen(name->s_name) > READ_NAME_MAX) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name->s_name);
        return;
    }
    x->filename = name;
    qelem_set(x->read_qelem);
}

void jlist_editbox_dowrite(t_jlist_editbox *x, t_symbol *s, long ac, t_atom *av) { jlist_write(x->list, s, ac, av); }

void jlist_editbox_write(t_jlist_editbox *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)jlist_editbox_dowrite, s, ac, av);
}

} // namespace

void jlist_editbox_edited(t_jlist_editbox *x)
{
    if (x->embed)
        jlist_box_setdirty((t_jlist_box *)x);
}

void jlist_editbox_doread(t_jlist_editbox *x)
{
    if (jlist_load_from_xml(x->list, x->xml, x->filename))
        jlist_editbox_edited(x);
}

void jlist_editbox_dodelete(t_jlist_editbox *x)
{
    long r = jlist_delete(x->list);
    if (r == 1)
        jlist_editbox_clear(x);
    else if (r == 0)
        jlist_editbox_edited(x);
}

void jlist_editbox_addmethods(t_class *c)
{
    class_addmethod(c, (method)jlist_editbox_delete, "delete", A_LONG, 0);
    class_addmethod(c, (method)jlist_editbox_read, "read", A_SYM, 0);
    class_addmethod(c, (method)jlist_editbox_write, "write", A_GIMME, 0);
    class_addmethod(c, (method)jlist_editbox_length, "length", 0);
    class_addmethod(c, (method)jlist_editbox_clear, "clear", 0);
}

void jlist_box_addattrs(t_class *c, long cellh_offset, long cellv_offset, const char *cellv_default,
                        long embed_offset, const char *root, const char *xmlpath)
{
    const t_jattributes_attrattr SAVE = {"save", "long", "1"}, PAINT = {"paint", "long", "1"};
    t_symbol *along = gensym("long"), *sym = gensym("sym");
    jattributes_addattr(c, attr_offset_new("cellh", along, 0, nullptr, nullptr, cellh_offset),
            {SAVE, PAINT, {"default", "long", "0"}});
    jattributes_addattr(c, attr_offset_new("cellv", along, 0, nullptr, nullptr, cellv_offset),
            {SAVE, PAINT, {"default", "long", cellv_default}});
    jattributes_addattr(c, attr_offset_new("frame", along, 0, (method)jlist_box_getframe, (method)jlist_box_frame, 0),
            {SAVE, PAINT, {"default", "long", "1"}});
    if (embed_offset >= 0)
        jattributes_addattr(c, attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr, embed_offset),
                {SAVE, {"style", "symbol", "onoff"}, {"default", "long", "0"}});
    jattributes_addattr(c,
            attr_offset_array_new("selectcolor", gensym("float64"), 4, 0, (method)jlist_box_getselectcolor,
                                  (method)jlist_box_selectcolor, 0, 0),
            {SAVE, PAINT, {"style", "symbol", "rgba"}, {"category", "symbol", "Color"},
             {"default", "float64", "0.05 0.91 0.91 0.3"}});
    jattributes_addattr(c, attr_offset_new("root", sym, 0, (method)jlist_box_getroot, (method)jlist_box_root, 0),
            {SAVE, {"category", "symbol", "Resourcefile"}, {"default", "symbol", root}});
    jattributes_addattr(c,
            attr_offset_array_new("xmlpath", sym, 2, 0, (method)jlist_box_getxmlpath, (method)jlist_box_xmlpath, 0,
                                  0),
            {SAVE, {"category", "symbol", "Resourcefile"}, {"default", "symbol", xmlpath}});
}
