/* kvo.imageframe: a picture pane. It shows one picture centred at its own size on a white background inside a
   frame and bangs its outlets when pressed and released. The picture comes from an image file, a resource
   file, the patch, or a picture list handing it over as PNG data ("kvo.surface"). */
#include "kvo/box.h"
#include "kvo/ext.h"
#include "kvo.boxbind.h"
#include "kvo.picturepane.h"

typedef struct _imageframe {
    t_picturepane pane; /* the box, the picture, its loading, the press and the frame */
    char resample;      /* stored only */
} t_imageframe;

static t_class *imageframe_class;

static void imageframe_doread(t_imageframe *x);

/* ----- life ----- */

static void *imageframe_new(t_symbol *s, long ac, t_atom *av)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    t_imageframe *x = (t_imageframe *)object_alloc(imageframe_class);
    if (!x)
        return nullptr;
    picturepane_init(&x->pane, (method)imageframe_doread);
    boxbind_bind(&x->pane.j_box.b_ob);
    x->resample = 0;
    picturepane_box(&x->pane, ac, av);
    picturepane_restore(&x->pane, d);
    return x;
}

static void imageframe_free(t_imageframe *x) { picturepane_free(&x->pane); }

/* Older box arguments x y w h c f (six or more numbers): the rectangle, "framecolor" c and "frame" f. */
static t_max_err imageframe_stdargs(t_dictionary *d, t_symbol *s, long ac, t_atom *av)
{
    if (!d || ac < 6 || !av)
        return 0;
    t_atom rect[4];
    for (long i = 0; i < 4; i++)
        atom_setfloat(rect + i, atom_getfloat(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    dictionary_appendlong(d, gensym("framecolor"), atom_getlong(av + 4));
    dictionary_appendlong(d, gensym("frame"), atom_getlong(av + 5));
    return 0;
}

/* ----- loading ----- */

static void imageframe_doread(t_imageframe *x)
{
    static const t_fourcc types[] = {FOUR_CHAR_CODE('PNG '), FOUR_CHAR_CODE('JPEG')};
    picturepane_doread(&x->pane, types, 2);
}

static void imageframe_int(t_imageframe *x, t_atom_long n) { qelem_set(x->pane.read_qelem); }

/* ----- frame ----- */

/* The paint reads the frame inside the region. */
static void imageframe_frame(t_imageframe *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->pane.frame = n;
    }
    picturepane_changed(&x->pane);
    /* The background fills the inside of the frame. */
    jbox_invalidate_layer(&x->pane.j_box.b_ob, nullptr, gensym("background_layer"));
    jbox_redraw(&x->pane.j_box);
}

static void imageframe_framecolor(t_imageframe *x, t_atom_long n)
{
    {
        kvo_critical region;
        x->pane.framecolor = n;
    }
    picturepane_changed(&x->pane);
    jbox_redraw(&x->pane.j_box);
}

/* ----- pictures from the patch and from a picture list ----- */

static void imageframe_surfacedone(t_imageframe *x)
{
    boxbind_surfacedone(&x->pane.j_box.b_ob, (method)picturepane_dosurface, (method)picturepane_stoprecording);
}

/* The block belongs to the sender and is gone once its outlet call returns: the picture is decoded now and the
   block neither kept nor freed. Only a live block of the host's is read. */
static void imageframe_kvosurface(t_imageframe *x, t_symbol *s, long ac, t_atom *av)
{
    if (ac != 1 || atom_gettype(av) != A_OBJ)
        return;
    void *block = atom_getobj(av);
    if (!sysmem_isblock(block)) {
        object_error(&x->pane.j_box.b_ob, "kvo.surface: the picture data is no longer there");
        return;
    }
    unsigned long size = (unsigned long)sysmem_ptrsize(block);
    long cause;
    t_jsurface *picture = kvo_jsurface_from_data(block, size, nullptr, &cause);
    /* Data the host refused leaves the old picture, the host having said why. */
    if (!picture)
        return;
    picturepane_show(&x->pane, picture);
    picturepane_changed(&x->pane);
}

/* ----- mouse ----- */

static void imageframe_mousedown(t_imageframe *x, t_object *view, t_pt pt, long modifiers)
{
    picturepane_press(&x->pane);
}

static void imageframe_mouseup(t_imageframe *x, t_object *view, t_pt pt, long modifiers)
{
    picturepane_release(&x->pane);
}

/* ----- paint ----- */

/* The picture at its own size, centred, cut by the box's edges. */
static void imageframe_drawpicture(t_picturepane *x, t_object *view, t_jgraphics *g, const t_rect *box)
{
    const double w = (double)jgraphics_image_surface_get_width(x->surface);
    const double h = (double)jgraphics_image_surface_get_height(x->surface);
    jgraphics_image_surface_draw(g, x->surface, t_rect{0, 0, w, h},
                                 t_rect{(box->width - w) / 2, (box->height - h) / 2, w, h});
}

static void imageframe_paint(t_imageframe *x, t_object *view)
{
    static const t_jrgba white = {1, 1, 1, 1};
    t_rect box;
    jbox_get_rect_for_view(&x->pane.j_box.b_ob, view, &box);
    picturepane_paint_background(&x->pane, view, &box, &white);
    picturepane_paint_foreground(&x->pane, view, &box, imageframe_drawpicture);
    picturepane_paint_front(&x->pane, view, &box, 0, 1);
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    common_symbols_init();
    t_class *c = class_new("kvo.imageframe", (method)imageframe_new, (method)imageframe_free, sizeof(t_imageframe),
                           0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80000);

    class_addmethod(c, (method)imageframe_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)imageframe_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)imageframe_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)imageframe_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)picturepane_notify, "notify", A_CANT, 0);
    picturepane_addmethods(c);
    class_addmethod(c, (method)imageframe_int, "int", A_LONG, 0);
    class_addmethod(c, (method)imageframe_frame, "frame", A_LONG, 0);
    class_addmethod(c, (method)imageframe_framecolor, "framecolor", A_LONG, 0);
    class_addmethod(c, (method)imageframe_surfacedone, "surfacedone", 0);
    class_addmethod(c, (method)imageframe_kvosurface, "kvo.surface", A_GIMME, 0);

    picturepane_addattrs(c, nullptr, nullptr);
    class_addattr(c, attr_offset_new("resample", gensym("char"), 0, nullptr, nullptr,
                                     calcoffset(t_imageframe, resample)));
    class_attr_addattr_parse(c, "resample", "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 60. 45.");

    class_register(gensym("box"), c);
    imageframe_class = c;
    return 0;
}
