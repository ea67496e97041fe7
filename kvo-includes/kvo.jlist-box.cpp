/* jlist: what the list boxes share around their list: older box arguments, the host-called methods and the
   messages they answer alike, the editing boxes' life, deferred edits, reading and deleting, and their
   attributes. */
#include "kvo.boxbind.h"
#include "kvo.jattributes.h"
#include "kvo.jlist-internal.h"
#include "kvo.resourceowner.h"

using namespace kvo_jlist;

/* ----- what the three list boxes share ----- */

t_max_err jlist_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    // With fewer than six atoms the dictionary is left untouched and no error is reported.
    // Otherwise the first four atoms become patching_rect as floats.
    if (!d || ac < 6 || !av)
        return MAX_ERR_NONE;
    t_atom rect[4];
    for (long i = 0; i < 4; i++)
        atom_setfloat(rect + i, atom_getfloat(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    t_atom_long w = atom_getlong(av + 2), c = atom_getlong(av + 4);
    // cellh is the larger of the fifth atom and the width minus 15. With width 200, a fifth atom
    // of 100 gives 185, and one of 190 gives 190.
    dictionary_appendlong(d, gensym("cellh"), c > w - 15 ? c : w - 15);
    dictionary_appendlong(d, gensym("cellv"), atom_getlong(av + 5));
    return MAX_ERR_NONE;
}

long jlist_edit(t_jlist *list, t_symbol *msg, void *item, long ac, t_atom *av)
{
    // The row comes from the second atom when it is a number, truncated by atom_getlong, or is 0
    // otherwise.
    t_atom_long row = ac > 1 && av && (av[1].a_type == A_LONG || av[1].a_type == A_FLOAT) ? atom_getlong(av + 1) : 0;
    if (msg == gensym("append"))
        return jlist_append(list, item);
    if (msg == gensym("insert"))
        return jlist_insert(list, row, item);
    if (msg == gensym("replace"))
        return jlist_replace(list, row, item);
    // For any other message the item goes to destroy_item when a list exists, and the answer is
    // -1.
    if (list)
        destroy_item(list, item);
    return -1;
}

/* Inside the region: edits mark the patcher from either thread. */
void jlist_box_setdirty(t_jlist_box *x)
{
    // The region is held across both the lookup and the marking.
    kvo_critical region;
    t_object *patcher = nullptr;
    // object_obex_lookup answers 0 on success, and only then is the patcher marked dirty.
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

// Only the box is redrawn; the list and its rows are not touched.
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

} // namespace

void jlist_box_addmethods(t_class *c)
{
    // The A_CANT entries are called by the host directly, not sent as messages.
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

void jlist_editbox_new(t_jlist_editbox *x, t_symbol *kind, long texts, long ac, t_atom *av)
{
    t_object *self = &x->j_box.b_ob;
    // The xml file, the two tasks and the list all exist before jbox_new runs.
    x->xml = jxmlfile_new(self);
    boxbind_bind(self);
    x->read_qelem = qelem_new(x, (method)jlist_editbox_doread);
    x->delete_qelem = qelem_new(x, (method)jlist_editbox_dodelete);
    x->filename = nullptr;
    x->embed = 0;
    x->list = jlist_new(self, kind, texts);
    jbox_new(&x->j_box, 0x47, ac, av);
    // Messages to the first inlet reach the box object itself.
    x->j_box.b_firstin = self;
    x->item_outlet = outlet_new(x, nullptr);
    x->count_outlet = intout(x);
    x->row_outlet = intout(x);
}

void jlist_editbox_free(t_jlist_editbox *x)
{
    jbox_free(&x->j_box);
    // The xml file is freed only when jxmlfile_new produced one; the list and both tasks are freed
    // unconditionally.
    if (x->xml)
        jxmlfile_free(x->xml);
    jlist_free(x->list);
    qelem_free(x->read_qelem);
    qelem_free(x->delete_qelem);
}

namespace {

void jlist_editbox_clear(t_jlist_editbox *x)
{
    {
        /* the read task takes the name inside the region */
        kvo_critical region;
        // Clearing the list and dropping the name together keeps a pending read from loading a
        // name the clear has already discarded.
        jlist_clear(x->list);
        x->filename = nullptr;
    }
    outlet_int(x->count_outlet, 0);
    jlist_editbox_edited(x);
}

void jlist_editbox_length(t_jlist_editbox *x) { outlet_int(x->count_outlet, jlist_numrows(x->list)); }

void jlist_editbox_delete(t_jlist_editbox *x, t_atom_long n)
{
    // The message counts rows from 1 and the list from 0, so "delete 1" marks row 0. The deletion
    // itself happens later, in jlist_editbox_dodelete.
    jlist_setdelete(x->list, n - 1);
    qelem_set(x->delete_qelem);
}

void jlist_editbox_read(t_jlist_editbox *x, t_symbol *name)
{
    // An overlong name is refused before it replaces the stored one.
    if (!jlist_namefits(name->s_name)) {
        object_error(&x->j_box.b_ob, "path too long! (%s)", name->s_name);
        return;
    }
    {
        kvo_critical region;
        // Only the name is stored here. Setting a task that is already pending runs it once, so
        // several reads before it runs load only the last name.
        x->filename = name;
    }
    qelem_set(x->read_qelem);
}

void jlist_editbox_dowrite(t_jlist_editbox *x, t_symbol *s, long ac, t_atom *av) { jlist_write(x->list, s, ac, av); }

void jlist_editbox_write(t_jlist_editbox *x, t_symbol *s, long ac, t_atom *av)
{
    // The write runs later at low priority on the main thread with the same message and atoms.
    defer_low(x, (method)jlist_editbox_dowrite, s, ac, av);
}

} // namespace

void jlist_editbox_edited(t_jlist_editbox *x)
{
    kvo_critical region;
    // embed is read inside the region. When it is off, an edit marks nothing.
    if (x->embed)
        jlist_box_setdirty((t_jlist_box *)x);
}

void jlist_editbox_doread(t_jlist_editbox *x)
{
    t_symbol *name;
    {
        // The name is copied under the region, and the load itself runs outside it.
        kvo_critical region;
        name = x->filename;
    }
    if (jlist_load_from_xml(x->list, x->xml, name))
        jlist_editbox_edited(x);
}

void jlist_editbox_dodelete(t_jlist_editbox *x)
{
    // An answer of 1 empties the whole box and sends count 0, an answer of 0 marks the edit, and
    // any other answer does nothing.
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
    // Every attribute here is saved with the patcher, and all except embed repaint the box when
    // changed.
    const t_jattributes_attrattr SAVE = {"save", "long", "1"}, PAINT = {"paint", "long", "1"};
    t_symbol *along = gensym("long");
    // Each box class passes its own offsets, so cellh and cellv land in its own struct.
    jattributes_addattr(c, attr_offset_new("cellh", along, 0, nullptr, nullptr, cellh_offset),
            {SAVE, PAINT, {"default", "long", "0"}});
    jattributes_addattr(c, attr_offset_new("cellv", along, 0, nullptr, nullptr, cellv_offset),
            {SAVE, PAINT, {"default", "long", cellv_default}});
    // frame and selectcolor have no offset; their accessors forward to the list, which holds the
    // values.
    jattributes_addattr(c, attr_offset_new("frame", along, 0, (method)jlist_box_getframe, (method)jlist_box_frame, 0),
            {SAVE, PAINT, {"default", "long", "1"}});
    // A negative embed_offset leaves the embed attribute out of the class.
    if (embed_offset >= 0)
        jattributes_addattr(c, attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr, embed_offset),
                {SAVE, {"style", "symbol", "onoff"}, {"default", "long", "0"}});
    jattributes_addattr(c,
            attr_offset_array_new("selectcolor", gensym("float64"), 4, 0, (method)jlist_box_getselectcolor,
                                  (method)jlist_box_selectcolor, 0, 0),
            {SAVE, PAINT, {"style", "symbol", "rgba"}, {"category", "symbol", "Color"},
             {"default", "float64", "0.05 0.91 0.91 0.3"}});
    // The resource-owner attributes reach the xml file through its offset in t_jlist_box, so each
    // box class using this must place xml at that same offset.
    kvo_resourceowner_docattrs(c, calcoffset(t_jlist_box, xml), &jxmlfile_attrs, root, xmlpath);
}
