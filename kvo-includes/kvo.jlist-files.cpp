/* jlist: resource files: filling the list from one, writing the items into a new one, and the one limit of the
   file names the list boxes take. */
#include <cstring>
#include <vector>

#include "kvo.jlist-internal.h"
#include "kvo.jsurface.h"
#include "kvo.pathname.h"

using namespace kvo_jlist;

long jlist_namefits(const char *name) { return name && strlen(name) < (size_t)JLIST_NAME_SIZE; }

namespace {

/* The item of resource i read as `out` (A_NOTHING when there is none), or false after the console error. Data
   that is no picture is an empty row, kept so the rows after it keep their numbers; the host says why. */
bool load_item(t_jlist *list, t_jxmlfile *xml, t_symbol *type, t_atom out, t_atom_long i, void **item)
{
    if (out.a_type == A_NOTHING) {
        object_error(list->owner, "cannot find %s resource %ld", type->s_name, (long)i);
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
    *item = kvo_jsurface_from_resource(xml, (long)i, out.a_w.w_obj, nullptr);
    return true;
}

/* Where the written file goes: the folder of a name found on the search path (else the default folder), or
   the file chosen in the save dialog. Answers false when there is no file to write. */
bool write_target(t_jlist *list, long ac, t_atom *av, char *name, short *path)
{
    *path = 0;
    if (ac > 0 && av && av[0].a_type == A_SYM && *av[0].a_w.w_sym->s_name) {
        const char *given = av[0].a_w.w_sym->s_name;
        if (!jlist_namefits(given)) {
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

/* The rows as the values of their resources, one at a time: a picture's PNG data lives until the next row is
   asked for. */
struct RowValues {
    t_jlist *list;
    void *png;
};

long row_value(void *arg, long i, t_atom *out)
{
    RowValues *rows = (RowValues *)arg;
    sysmem_freeptr(rows->png);
    rows->png = nullptr;
    void *item = rows->list->items[i];
    if (jlist_istext(rows->list)) {
        atom_setsym(out, (t_symbol *)item);
        return 0;
    }
    /* An empty row is kept as an element without data, so the numbers after it stay in step. */
    long size = 0;
    if (!item ||
        jgraphics_write_image_surface_to_filedata((t_jsurface *)item, JGRAPHICS_FILEFORMAT_PNG, &rows->png, &size))
        rows->png = sysmem_newptr(0);
    if (!rows->png)
        return 1;
    atom_setobj(out, rows->png);
    return 0;
}

/* The document holding every item as a resource of the record's container, numbered from 0. */
void fill_document(t_jlist *list, t_jxmlfile *xml)
{
    bool texts = jlist_istext(list);
    RowValues rows = {list, nullptr};
    jxmlfile_set_resources(xml, gensym(texts ? "string" : "image"), (long)list->numrows, !texts, row_value, &rows);
    sysmem_freeptr(rows.png);
}

} // namespace

/* ----- resource files ----- */

long jlist_load_from_xml(t_jlist *list, t_jxmlfile *xml, t_symbol *name)
{
    if (!list || !xml || !name)
        return 0;
    if (!jlist_namefits(name->s_name)) {
        object_error(list->owner, "path %s too long", name->s_name);
        return 0;
    }
    char file[JLIST_NAME_SIZE];
    strcpy(file, name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        object_error(list->owner, "can't find %s", name->s_name);
        return 0;
    }
    if (!jxmlfile_load(xml, file, path) || !jxmlfile_isloaded(xml)) {
        object_error(list->owner, "%s is not an appropriate xml file", name->s_name);
        return 0;
    }
    jlist_clear(list);
    t_symbol *restype = jxmlfile_resourcetype(xml);
    t_atom where[6];
    jxmlfile_resource_path(xml, restype, 0, where);
    long count = 0;
    if (jxmlfile_count(xml, 3, where, &count, 0) || count < 0) {
        object_error(list->owner, "cannot count resources of type %s", restype->s_name);
        return 0;
    }
    void **items = new_items(count);
    if (!items) {
        object_error(list->owner, "cannot count resources of type %s", restype->s_name);
        return 0;
    }
    /* Every resource is read in one walk of the document; texts are asked for as symbols, so a text that looks
       like a number stays the text it is. */
    std::vector<t_atom> values((size_t)count);
    jxmlfile_get_resources(xml, restype, count, gensym("symbol"), values.data());
    for (t_atom_long i = 0; i < count; i++)
        if (!load_item(list, xml, restype, values[(size_t)i], i, &items[i])) {
            drop_items(list, items, i, 0);
            /* the data read for the items after it is dropped too */
            for (size_t k = (size_t)i + 1; k < values.size(); k++)
                if (values[k].a_type == A_OBJ)
                    sysmem_freeptr(values[k].a_w.w_obj);
            return 0;
        }
    {
        kvo_critical region;
        /* rows edited in on the other thread while the file was read give way to the file's */
        if (list->items)
            drop_items(list, list->items, list->numrows, list->front);
        list->items = items;
        list->numrows = count;
        list->front = 0;
        list->capacity = count;
        show_rows(list, count);
    }
    jlist_int(list, 1);
    return 1;
}

void jlist_write(t_jlist *list, t_symbol *msg, long ac, t_atom *av)
{
    if (!list)
        return;
    char name[JLIST_NAME_SIZE];
    short path = 0;
    if (!write_target(list, ac, av, name, &path))
        return;
    /* An empty list writes nothing, and leaves no empty file behind either. */
    if (!jlist_hasdata(list))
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
    long made;
    {
        /* the document is filled from the items as they stand, in the region the edits hold */
        kvo_critical region;
        made = jxmlfile_begin(xml);
        if (made == JXML_OK)
            fill_document(list, xml);
    }
    if (made == JXML_OK)
        jxmlfile_writeto(xml, posix);
    jxmlfile_free(xml);
}
