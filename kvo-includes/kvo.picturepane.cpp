/* picturepane: the picture, its loading and reception, the press, painting and the class set-up that the two
   picture panes share. */
#include "kvo.picturepane.h"

#include <cstring>

#include "kvo.jattributes.h"
#include "kvo.resourceowner.h"

namespace {

// The box's object header, the form that the host's layer, error and lookup calls take for this
// pane.
t_object *self_of(t_picturepane *x) { return &x->j_box.b_ob; }

t_symbol *ps_foreground() { return gensym("foreground_layer"); }
t_symbol *ps_background() { return gensym("background_layer"); }

// The foreground layer is cached, so a new picture is painted only after it is invalidated; the
// redraw then asks for a paint.
void repaint_picture(t_picturepane *x)
{
    jbox_invalidate_layer(self_of(x), nullptr, ps_foreground());
    jbox_redraw(&x->j_box);
}

/* ----- messages ----- */

void picturepane_bang(t_picturepane *x) { qelem_set(x->read_qelem); }

/* A name that does not fit the loader's buffer is refused whole, never cut to the name of another file. */
void picturepane_request(t_picturepane *x, t_symbol *name, char import)
{
    // A name of PICTUREPANE_NAME_SIZE characters or more is refused, because with its terminator
    // it could not be copied whole into the read task's buffer.
    if (strlen(name->s_name) >= PICTUREPANE_NAME_SIZE) {
        object_error(self_of(x), "path too long! (%s)", name->s_name);
        return;
    }
    {
        /* the read task reads the request inside the region, maybe while the next one arrives */
        kvo_critical region;
        // Name and import flag are set together, so the read task never sees the name of one
        // request with the flag of another.
        x->filename = name;
        x->import = import;
    }
    // The load runs later in the read task; several requests before it runs end in one load of the
    // newest.
    qelem_set(x->read_qelem);
}

// read and import differ only in the flag: import limits the open dialog to the pane's import
// types.
void picturepane_read(t_picturepane *x, t_symbol *name) { picturepane_request(x, name, 0); }

void picturepane_import(t_picturepane *x, t_symbol *name) { picturepane_request(x, name, 1); }

// The number picks a picture inside a resource file.
void picturepane_resource(t_picturepane *x, t_atom_long n)
{
    bool reload;
    {
        kvo_critical region;
        x->resource = n;
        // Only a request made by "read" is loaded again with the new number; an import, or no
        // request yet, just keeps the number for later.
        reload = x->filename && !x->import;
    }
    if (reload)
        qelem_set(x->read_qelem);
}

// Showing no picture frees the current one; changed then marks an embedding patcher as edited.
void picturepane_clear(t_picturepane *x)
{
    picturepane_show(x, nullptr);
    picturepane_changed(x);
}

/* Reception from the patch, in pieces deferred to the main thread. */
void picturepane_dopart(t_picturepane *x, t_symbol *s, long ac, t_atom *av)
{
    // Called on the main thread through defer_low, so pieces are added to the record in the order
    // they arrived.
    kvo_jsurface_record_part(&x->record, self_of(x), ac, av);
}

void picturepane_surface(t_picturepane *x) { defer_low(x, (method)picturepane_dosurface, nullptr, 0, nullptr); }

void picturepane_part(t_picturepane *x, t_symbol *s, long ac, t_atom *av)
{
    defer_low(x, (method)picturepane_dopart, s, ac, av);
}

/* ----- host methods ----- */

void picturepane_save(t_picturepane *x, t_dictionary *d)
{
    // The binbuf is filled inside the region, so the surface cannot be replaced or destroyed while
    // it is written out.
    t_binbuf *b = nullptr;
    {
        kvo_critical region;
        dictionary_appendlong(d, gensym("embed"), x->embed);
        if (x->embed && x->surface && (b = binbuf_new()))
            kvo_binbuf_append_surface(b, x->surface);
    }
    if (!b)
        return;
    long ac = 0;
    t_atom *av = nullptr;
    // binbuf_getatoms answers 0 on success; the atoms are stored under "embeddedsurface", the key
    // that restore replays.
    if (!binbuf_getatoms(b, &ac, &av))
        dictionary_appendatoms(d, gensym("embeddedsurface"), ac, av);
    object_free(b);
}

void picturepane_assist(t_picturepane *x, void *b, long m, long a, char *s)
{
    static const char *const outlets[] = {"bang on mousedown when clicked in pane",
                                          "bang on mouseup when mousedown was in pane also"};
    // Inlet 1 is the only inlet; outlets 0 and 1 are the press and release outlets made in
    // picturepane_box.
    if (m == 1)
        strcpy(s, "read file/resource");
    else if (m == 2 && a >= 0 && a < 2)
        strcpy(s, outlets[a]);
}

/* ----- attributes ----- */

} // namespace

/* ----- reception from the patch ----- */

/* "surface" ends the picture being received and starts the next. */
void picturepane_dosurface(t_picturepane *x)
{
    t_jsurface *picture = nullptr;
    long cause;
    /* A picture the host refused leaves the one shown; the host has said why. */
    if (kvo_jsurface_record_finish(&x->record, &picture, &cause) && cause == HOST_PICTURE_READ) {
        picturepane_show(x, picture);
        // The shown callback runs only when a picture was received, not when the record ended
        // empty.
        if (picture && x->shown)
            x->shown(x);
    }
    // Recording restarts in every case, so the next "part" messages start a new picture.
    kvo_jsurface_record_start(&x->record);
}

void picturepane_stoprecording(t_picturepane *x) { kvo_jsurface_record_stop(&x->record); }

/* ----- life ----- */

void picturepane_init(t_picturepane *x, method doread)
{
    // Every field the other routines read is set here before the box exists; the callback doread
    // becomes the task behind read_qelem.
    x->xml = jxmlfile_new(self_of(x));
    x->read_qelem = qelem_new(x, doread);
    x->resource = 0;
    x->framecolor = 0;
    x->frame = 0;
    x->embed = 0;
    x->transparent = 0;
    x->import = 0;
    x->pressed = 0;
    x->filename = nullptr;
    x->surface = nullptr;
    x->selectcolor = t_jrgba{0.05, 0.91, 0.91, 0.3};
    // No picture is being recorded at first.
    x->record = t_jsurface_recorder{0, 0, nullptr, 0};
    x->shown = nullptr;
}

void picturepane_box(t_picturepane *x, long ac, t_atom *av)
{
    // The flags value is given to jbox_new as it stands.
    jbox_new(&x->j_box, 0x4f, ac, av);
    x->j_box.b_firstin = self_of(x);
    // Outlets made later sit further left, so the up outlet is the right one (index 1) and the
    // down outlet the left one (index 0), as assist describes.
    x->up_outlet = bangout(x);
    x->down_outlet = bangout(x);
}

void picturepane_restore(t_picturepane *x, t_dictionary *d)
{
    // "embed" is read before the attributes are processed and the saved picture is replayed.
    t_atom_long embed = 0;
    if (!dictionary_getlong(d, gensym("embed"), &embed))
        x->embed = embed;
    attr_dictionary_process(x, d);
    // The box is made ready before the replay, so the messages that rebuild the picture reach a
    // finished box.
    jbox_ready(&x->j_box);
    /* The saved picture comes back as the messages that rebuild it, whole whatever its size. */
    kvo_jsurface_replay(self_of(x), d, gensym("embeddedsurface"));
}

void picturepane_free(t_picturepane *x)
{
    // The box and the read task are freed before the picture.
    jbox_free(&x->j_box);
    qelem_free(x->read_qelem);
    if (x->xml)
        jxmlfile_free(x->xml);
    {
        kvo_critical region;
        // The surface is destroyed inside the region, as every other reader of it holds the
        // region.
        if (x->surface)
            jgraphics_surface_destroy(x->surface);
        x->surface = nullptr;
    }
    kvo_jsurface_record_stop(&x->record);
}

/* ----- loading ----- */

void picturepane_doread(t_picturepane *x, const t_fourcc *importtypes, short nimport)
{
    t_object *self = self_of(x);
    t_symbol *given;
    char import;
    t_atom_long resource;
    {
        /* the request as it stands; the dialogs and the load run outside the region */
        kvo_critical region;
        // The request is copied out, so a newer request arriving during the dialog or the load is
        // left for the next run.
        given = x->filename;
        import = x->import;
        resource = x->resource;
    }
    if (!given)
        return;
    // Checked again here, because name is copied into a buffer of that size.
    if (strlen(given->s_name) >= PICTUREPANE_NAME_SIZE) {
        object_error(self, "path too long! (%s)", given->s_name);
        return;
    }
    char name[PICTUREPANE_NAME_SIZE];
    strcpy(name, given->s_name);
    short path = 0;
    t_fourcc type = 0;
    // An empty name asks the user; cancelling the dialog leaves everything as it was.
    if (!*name) {
        open_promptset(import ? "Import" : "Read");
        if (open_dialog(name, &path, &type, import ? importtypes : nullptr, import ? nimport : 0))
            return;
    } else if (locatefile_extended(name, &path, &type, nullptr, 0)) {
        object_error(self, "can't find %s", given->s_name);
        return;
    }
    long cause;
    // The load may come from an image file or from a resource file, where resource picks the
    // picture.
    t_jsurface *picture = kvo_jsurface_read(x->xml, path, name, (long)resource,
                                            JSURFACE_IMAGEFILE | JSURFACE_RESOURCEFILE, 0, &cause);
    /* Without a picture the old one stays; the host has said why, unless no resource file held the number. */
    if (picture)
        picturepane_show(x, picture);
    else if (cause == JSURFACE_NO_RESOURCE)
        object_error(self, "can't load a picture from %s (no image file, and no resource file with picture %ld)",
                     name, (long)resource);
    // Called after every attempt, even a failed one, so an embedding patcher is marked as edited.
    picturepane_changed(x);
    // The callback needs a picture with height; a failed load leaves the old one, which may still
    // qualify.
    if (x->shown && picturepane_height(x) > 0)
        x->shown(x);
    repaint_picture(x);
}

/* ----- the picture ----- */

void picturepane_show(t_picturepane *x, t_jsurface *s)
{
    kvo_critical region;
    // The old surface is destroyed only once the new one is stored, so no paint finds a surface
    // that is gone.
    t_jsurface *old = x->surface;
    x->surface = s;
    if (old)
        jgraphics_surface_destroy(old);
    repaint_picture(x);
}

/* Inside the region: "embed" and the patcher's flag are also set from the other thread. */
void picturepane_changed(t_picturepane *x)
{
    kvo_critical region;
    t_object *patcher = nullptr;
    // object_obex_lookup answers 0 when it found the patcher; without "embed" the patch does not
    // hold the picture, so nothing is marked.
    if (x->embed && !object_obex_lookup(x, gensym("#P"), &patcher))
        jpatcher_set_dirty(patcher, 1);
}

long picturepane_height(t_picturepane *x)
{
    kvo_critical region;
    // 0 without a picture.
    return x->surface ? jgraphics_image_surface_get_height(x->surface) : 0;
}

t_max_err picturepane_notify(t_picturepane *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == gensym("attr_modified") && sender == x) {
        t_symbol *name = attr_getname(data);
        // These two attributes change the cached background layer, which is repainted only when
        // invalidated.
        if (name == gensym("frame") || name == gensym("transparent"))
            jbox_invalidate_layer(self_of(x), nullptr, ps_background());
    }
    return jbox_notify(&x->j_box, s, msg, sender, data);
}

/* ----- mouse ----- */

void picturepane_press(t_picturepane *x)
{
    // The flag makes the front paint draw the highlight until release.
    x->pressed = 1;
    jbox_redraw(&x->j_box);
    outlet_bang(x->down_outlet);
}

void picturepane_release(t_picturepane *x)
{
    x->pressed = 0;
    jbox_redraw(&x->j_box);
    outlet_bang(x->up_outlet);
}

/* ----- painting ----- */

void picturepane_paint_background(t_picturepane *x, t_object *view, const t_rect *box, const t_jrgba *colour)
{
    t_object *self = self_of(x);
    /* the frame may be set on the scheduler thread */
    kvo_critical region;
    // With frame 2 and a 100 by 50 box the fill starts at (3, 3) and is 97 by 47, inside the
    // frame.
    const double f = (double)x->frame;
    if (t_jgraphics *g = jbox_start_layer(self, view, ps_background(), box->width, box->height)) {
        if (!x->transparent) {
            jgraphics_set_source_jrgba(g, colour);
            jgraphics_rectangle(g, f + 1, f + 1, box->width - f - 1, box->height - f - 1);
            jgraphics_fill(g);
        }
        jbox_end_layer(self, view, ps_background());
    }
    jbox_paint_layer(self, view, ps_background(), 0, 0);
}

void picturepane_paint_foreground(t_picturepane *x, t_object *view, const t_rect *box, picturepane_drawfn draw)
{
    t_object *self = self_of(x);
    kvo_critical region;
    if (x->surface) {
        if (t_jgraphics *g = jbox_start_layer(self, view, ps_foreground(), box->width, box->height)) {
            // draw, from the pane using this code, paints the picture into the cached layer; the
            // layer is drawn only while a picture exists.
            draw(x, view, g, box);
            jbox_end_layer(self, view, ps_foreground());
        }
        jbox_paint_layer(self, view, ps_foreground(), 0, 0);
    }
}

void picturepane_paint_front(t_picturepane *x, t_object *view, const t_rect *box, double right, double alpha)
{
    t_jgraphics *g = patcherview_get_jgraphics(view);
    kvo_critical region;
    const double f = (double)x->frame, w = box->width, h = box->height;
    jgraphics_save(g);
    // right narrows the highlight from the right edge, for a pane that keeps a strip there.
    if (x->pressed) {
        jgraphics_set_source_jrgba(g, &x->selectcolor);
        jgraphics_rectangle(g, f, f, w - f - right, h - f);
        jgraphics_fill(g);
    }
    // Without a frame the 1-pixel outline appears only while the patcher is unlocked for editing.
    if (x->frame != 0 || !patcherview_get_locked(view)) {
        t_jrgba c;
        // The low 16 bits of framecolor are taken as the palette index.
        set_jrgba_from_palette_index((short)(x->framecolor & 0xFFFF), &c);
        c.alpha = alpha;
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_set_line_width(g, x->frame != 0 ? f : 1);
        jgraphics_rectangle(g, 0, 0, w, h);
        jgraphics_stroke(g);
    }
    jgraphics_restore(g);
}

/* ----- class ----- */

void picturepane_addmethods(t_class *c)
{
    // jsave and assist are host calls (A_CANT), not messages a patch can send.
    class_addmethod(c, (method)picturepane_save, "jsave", A_CANT, 0);
    class_addmethod(c, (method)picturepane_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)picturepane_bang, "bang", 0);
    class_addmethod(c, (method)picturepane_read, "read", A_DEFSYM, 0);
    class_addmethod(c, (method)picturepane_import, "import", A_DEFSYM, 0);
    class_addmethod(c, (method)picturepane_resource, "resource", A_LONG, 0);
    class_addmethod(c, (method)picturepane_clear, "clear", 0);
    class_addmethod(c, (method)picturepane_surface, "surface", 0);
    class_addmethod(c, (method)picturepane_part, "part", A_GIMME, 0);
}

void picturepane_surfacedone(t_picturepane *x)
{
    // Both are queued on the main thread in this order: the picture is finished and recording
    // restarted, then recording stops.
    defer_low(x, (method)picturepane_dosurface, nullptr, 0, nullptr);
    defer_low(x, (method)picturepane_stoprecording, nullptr, 0, nullptr);
}

void picturepane_addattrs(t_class *c, method frame_setter, method framecolor_setter)
{
    const t_jattributes_attrattr SAVE = {"save", "long", "1"}, PAINT = {"paint", "long", "1"}, ONOFF = {"style", "symbol", "onoff"},
                   ZERO = {"default", "long", "0"};
    t_symbol *along = gensym("long");
    // The default and the save, paint and style flags are attached to each attribute with the
    // attribute.
    jattributes_addattr(c, attr_offset_new("embed", along, 0, nullptr, nullptr, calcoffset(t_picturepane, embed)),
            {SAVE, ONOFF, ZERO});
    jattributes_addattr(c, attr_offset_new("frame", along, 0, nullptr, frame_setter, calcoffset(t_picturepane, frame)),
            {SAVE, PAINT, ZERO});
    jattributes_addattr(c,
            attr_offset_new("framecolor", along, 0, nullptr, framecolor_setter, calcoffset(t_picturepane, framecolor)),
            {SAVE, PAINT, ZERO});
    jattributes_addattr(c,
            attr_offset_new("transparent", gensym("char"), 0, nullptr, nullptr, calcoffset(t_picturepane, transparent)),
            {SAVE, PAINT, ONOFF, ZERO});
    jattributes_addattr(c,
            attr_offset_array_new("selectcolor", gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                  calcoffset(t_picturepane, selectcolor)),
            {SAVE, PAINT, {"style", "symbol", "rgba"}, {"category", "symbol", "Color"},
             {"default", "float64", "0.05 0.91 0.91 0.3"}});
    // The resource file attribute is documented and kept in xml, the loader the read task uses.
    kvo_resourceowner_docattrs(c, calcoffset(t_picturepane, xml), &jxmlfile_attrs, "resourcefile", "resource image");
}

/* The paint reads the frame inside the region. */
t_max_err picturepane_frame(t_picturepane *x, void *attr, long ac, t_atom *av)
{
    {
        kvo_critical region;
        // The new value is stored inside the region, as the paint reads it there; changed and the
        // redraw then follow.
        jattributes_long(&x->frame, attr, ac, av);
    }
    picturepane_changed(x);
    jbox_redraw(&x->j_box);
    return 0;
}

t_max_err picturepane_framecolor(t_picturepane *x, void *attr, long ac, t_atom *av)
{
    {
        kvo_critical region;
        // As for frame: the colour index is stored in the region, then the patcher is marked and
        // the box redrawn.
        jattributes_long(&x->framecolor, attr, ac, av);
    }
    picturepane_changed(x);
    jbox_redraw(&x->j_box);
    return 0;
}
