/* textwindow: the window, its box and the font and alignment rules of the text display and the log. */
#include "kvo.textwindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kvo.jattributes.h"

static t_dictionary *textwindow_settings(const t_rect *area, t_symbol *title, long noedit)
{
    // Builds the jpatcher's settings. defrect is wider than the area by TEXTWINDOW_SCROLLBAR, so a
    // 300-wide text area gives a 320-wide window. The caller frees the dictionary.
    t_dictionary *d = dictionary_new();
    t_atom rect[4];
    atom_setfloat(rect, area->x);
    atom_setfloat(rect + 1, area->y);
    atom_setfloat(rect + 2, area->width + TEXTWINDOW_SCROLLBAR);
    atom_setfloat(rect + 3, area->height);
    dictionary_appendatoms(d, gensym("defrect"), 4, rect);
    /* The title goes in whole as one symbol, whatever its length or characters. */
    dictionary_appendsym(d, gensym("title"), title);
    dictionary_appendlong(d, gensym("enablehscroll"), 0);
    dictionary_appendlong(d, gensym("enablevscroll"), 1);
    dictionary_appendlong(d, gensym("openinpresentation"), 0);
    dictionary_appendsym(d, gensym("toolbarid"), gensym(""));
    dictionary_appendlong(d, gensym("toolbarvisible"), 0);
    dictionary_appendlong(d, gensym("locked"), 1);
    // noedit is appended only when asked for, so otherwise the host's own setting stands.
    if (noedit)
        dictionary_appendlong(d, gensym("noedit"), 1);
    return d;
}

t_object *textwindow_new(t_object *owner, t_symbol *boxclass, const t_rect *area, t_symbol *title, long noedit,
                         long visible, t_object **box)
{
    *box = nullptr;
    t_dictionary *d = textwindow_settings(area, title, noedit);
    t_atom a;
    atom_setobj(&a, d);
    // The settings go in as an object atom, and the dictionary is freed right after the call
    // whether or not the patcher was made.
    t_object *patcher = (t_object *)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!patcher)
        return nullptr;
    // vis is sent before the box exists, so a shown window opens first and gets its box next.
    if (visible)
        object_method(patcher, gensym("vis"));
    d = dictionary_new();
    t_atom rect[4];
    atom_setfloat(rect, 0);
    atom_setfloat(rect + 1, 0);
    atom_setfloat(rect + 2, area->width);
    atom_setfloat(rect + 3, area->height);
    dictionary_appendsym(d, gensym("maxclass"), boxclass);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    // ignoreclick makes the box let clicks pass through.
    dictionary_appendlong(d, gensym("ignoreclick"), 1);
    *box = newobject_fromdictionary(patcher, d);
    object_free(d);
    // Without a box the patcher is freed as well, so the caller never holds half a window and *box
    // stays null.
    if (!*box) {
        object_free(patcher);
        return nullptr;
    }
    // Attaching the owner to both lets it hear their "free" notifications, which textwindow_notify
    // uses to null its pointers.
    object_attach_byptr(owner, *box);
    object_attach_byptr(owner, patcher);
    return patcher;
}

void textwindow_attach(t_object *owner, t_object *patcher, t_object *box, const t_rect *area, t_object **view)
{
    // The box sits at the view's origin with the text area's size; the screen position in area is
    // not used here.
    t_rect r = {0, 0, area->width, area->height};
    *view = jpatcher_get_firstview(patcher);
    jbox_set_rect_for_view(box, *view, &r);
    // Once attached to the view, the owner receives attr_modified for its rect, which drives
    // textwindow_resized.
    object_attach_byptr(owner, *view);
}

long textwindow_resized(t_object *box, t_object *view, t_rect *area)
{
    long ac = 0;
    t_atom *av = nullptr;
    // A failed read, or a rect of fewer than four values, changes nothing. av is handed to
    // sysmem_freeptr on both paths.
    if (object_attr_getvalueof(view, gensym("rect"), &ac, &av) || ac < 4) {
        sysmem_freeptr(av);
        return 0;
    }
    t_rect window = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    *area = t_rect{window.x, window.y, std::fmax(0, window.width - TEXTWINDOW_SCROLLBAR), window.height};
    t_rect r;
    jbox_get_rect_for_view(box, view, &r);
    // Exact comparison of sizes: a window that only moved updates *area but answers 0, so nothing
    // is redrawn.
    if (r.width == area->width && r.height == area->height)
        return 0;
    r.width = area->width;
    r.height = area->height;
    jbox_set_rect_for_view(box, view, &r);
    return 1;
}

long textwindow_notify(t_object **patcher, t_object **box, t_object *view, t_rect *area, t_symbol *msg, void *sender,
                       void *data)
{
    // "free" from the patcher clears both pointers, since the box goes with its window; "free"
    // from the box clears only the box.
    if (msg == gensym("free")) {
        if (sender == *patcher) {
            *patcher = nullptr;
            *box = nullptr;
        } else if (sender == *box) {
            *box = nullptr;
        }
        return 0;
    }
    // Only a rect change from the owner's view counts, and only while a box exists to follow it.
    if (msg == gensym("attr_modified") && sender == view && *box && attr_getname(data) == gensym("rect"))
        return textwindow_resized(*box, view, area);
    return 0;
}

void textwindow_close(t_object *patcher, t_object **box)
{
    if (!patcher)
        return;
    // The window is freed through its "free" message. The owner's patcher pointer is left for
    // textwindow_notify to clear when the notification arrives.
    object_method(patcher, gensym("free"));
    *box = nullptr;
}

void textwindow_title(t_symbol **title, t_object *patcher, t_symbol *s)
{
    *title = s;
    // The title is stored even without a window, so the next window made takes it.
    if (patcher)
        jpatcher_set_title(patcher, s);
}

void textwindow_owner_title(t_textwindow_owner *x, t_symbol *s)
{
    kvo_critical region;
    textwindow_title(&x->w.title, x->w.patcher, s);
}

static void textwindow_owner_doclose(t_textwindow_owner *x, t_symbol *s, long ac, t_atom *av)
{
    // Runs deferred on the main thread; the region keeps x->w from changing under the close.
    kvo_critical region;
    textwindow_close(x->w.patcher, &x->w.box);
}

// "close" may arrive from the scheduler thread, so the work is deferred.
void textwindow_owner_close(t_textwindow_owner *x) { defer(x, (method)textwindow_owner_doclose, nullptr, 0, nullptr); }

/* A box just made in the window learns its owner. */
static t_object *textwindow_owner_owned(t_textwindow_owner *x, t_object *box)
{
    // A null box passes through untouched.
    if (box)
        ((t_textwindow_box *)box)->owner = x;
    return box;
}

t_object *textwindow_owner_make(t_textwindow_owner *x, long visible)
{
    kvo_critical region;
    t_object *box = nullptr;
    const t_textwindow_style *style = x->w.style;
    t_object *patcher = textwindow_new(&x->ob, gensym(style->boxclass), &x->w.rect, x->w.title, style->noedit,
                                       visible, &box);
    if (!patcher)
        return nullptr;
    // The pointers are stored only after textwindow_new succeeded, so a failure leaves x->w as it
    // was. The box learns its owner inside the same region; its deferred attach does nothing while
    // owner is null.
    x->w.patcher = patcher;
    x->w.box = box;
    return textwindow_owner_owned(x, box);
}

void textwindow_owner_dblclick(t_textwindow_owner *x)
{
    kvo_critical region;
    // With no window, a shown one is made; otherwise the existing window is shown.
    if (!x->w.patcher)
        textwindow_owner_make(x, 1);
    else
        object_method(x->w.patcher, gensym("vis"));
}

t_max_err textwindow_owner_notify(t_textwindow_owner *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    {
        kvo_critical region;
        // Only a real resize (answer 1) redraws: each named layer of the style is invalidated,
        // then the box is redrawn. The region closes before jbox_notify passes the notification
        // on.
        if (textwindow_notify(&x->w.patcher, &x->w.box, x->w.view, &x->w.rect, msg, sender, data)) {
            // Null entries in layers are skipped, so a style with one layer leaves the second 0.
            for (const char *layer : x->w.style->layers)
                if (layer)
                    jbox_invalidate_layer(x->w.box, nullptr, gensym(layer));
            jbox_redraw((t_jbox *)x->w.box);
        }
    }
    return jbox_notify((t_jbox *)x, s, msg, sender, data);
}

void textwindow_owner_assist(t_textwindow_owner *x, void *b, long m, long a, char *s)
{
    // m 1 is the inlet, m 2 the outlet; an owner whose style has no outlet text leaves s as it
    // was.
    if (m == 1)
        strcpy(s, "Open, append,clear, set");
    else if (m == 2 && x->w.style->outlet_assist)
        strcpy(s, x->w.style->outlet_assist);
}

void textwindow_owner_init(t_textwindow_owner *x, const t_textwindow_style *style)
{
    x->w.style = style;
    x->w.patcher = nullptr;
    x->w.box = nullptr;
}

void textwindow_owner_look(t_textwindow_owner *x)
{
    // The font is made with face 0 whatever x->w.face holds; the face takes effect from the next
    // textwindow_newfont.
    x->w.fgcolor = t_jrgba{0, 0, 0, 1};
    x->w.bgcolor = t_jrgba{1, 1, 1, 1};
    x->w.font = textwindow_font(x->w.fontname, 0, x->w.fontsize);
    x->w.justification = JGRAPHICS_TEXT_JUSTIFICATION_LEFT;
}

void textwindow_owner_free(t_textwindow_owner *x)
{
    // The window is freed here only if it still exists; its "free" notification then clears the
    // pointers.
    if (x->w.patcher)
        object_free(x->w.patcher);
    if (x->w.font)
        jfont_destroy(x->w.font);
    x->w.font = nullptr;
}

/* The getters and setters read the settings inside the critical region: messages from the scheduler thread
   change them while the inspector or the patch reads them on the main thread. */
t_max_err textwindow_owner_gettitle(t_textwindow_owner *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getsym(x->w.title, attr, ac, av);
}

t_max_err textwindow_owner_settitle(t_textwindow_owner *x, void *attr, long ac, t_atom *av)
{
    kvo_critical region;
    // The setter parses into a copy, so a failed parse leaves the title unchanged. A success takes
    // the "title" path, which also retitles an open window.
    t_symbol *title = x->w.title;
    t_max_err err = jattributes_sym(&title, attr, ac, av);
    if (!err)
        textwindow_owner_title(x, title);
    return err;
}

t_max_err textwindow_owner_getfontname(t_textwindow_owner *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getsym(x->w.fontname, attr, ac, av);
}

t_max_err textwindow_owner_getfontsize(t_textwindow_owner *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getfloat(x->w.fontsize, attr, ac, av);
}

t_max_err textwindow_owner_getfontface(t_textwindow_owner *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getlong((long)x->w.face, attr, ac, av);
}

/* ----- font and colours ----- */

static void textwindow_owner_changed(t_textwindow_owner *x, t_textwindow_change what, long attribute)
{
    // With no style or no changed callback, a change is stored but nothing is shown.
    if (x->w.style && x->w.style->changed)
        x->w.style->changed(x, what, attribute);
}

static void textwindow_owner_rgb(t_textwindow_owner *x, t_jrgba *c, t_textwindow_change what, t_atom_long r,
                                 t_atom_long g, t_atom_long b)
{
    // The divisor is read before the region; it is 255 without a style. Red 128 then gives about
    // 0.502. Alpha is left as it was.
    double d = x->w.style ? x->w.style->colour_divisor : 255.;
    kvo_critical region;
    c->red = r / d;
    c->green = g / d;
    c->blue = b / d;
    // attribute 0 marks a change that came by message, not through the attribute.
    textwindow_owner_changed(x, what, 0);
}

void textwindow_owner_frgb(t_textwindow_owner *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    textwindow_owner_rgb(x, &x->w.fgcolor, TEXTWINDOW_FOREGROUND, r, g, b);
}

void textwindow_owner_brgb(t_textwindow_owner *x, t_atom_long r, t_atom_long g, t_atom_long b)
{
    textwindow_owner_rgb(x, &x->w.bgcolor, TEXTWINDOW_BACKGROUND, r, g, b);
}

/* Inside the critical region after a font setting changed. */
static void textwindow_owner_newfont(t_textwindow_owner *x)
{
    // The font is rebuilt from the name, face and size that stand now; the style is then told that
    // the font changed.
    textwindow_newfont(&x->w);
    textwindow_owner_changed(x, TEXTWINDOW_FONT, 0);
}

void textwindow_owner_textfont(t_textwindow_owner *x, t_symbol *s, long ac, t_atom *av)
{
    kvo_critical region;
    // font_by_number is called only when a number became a name. The font is rebuilt even after a
    // posted error, from whatever name and size remain.
    if (textwindow_textfont(&x->ob, ac, av, &x->w.fontname, &x->w.fontsize) && x->w.style &&
        x->w.style->font_by_number)
        x->w.style->font_by_number(x);
    textwindow_owner_newfont(x);
}

void textwindow_owner_textsize(t_textwindow_owner *x, double size)
{
    kvo_critical region;
    // A refused size leaves fontsize as it was, yet the font is still rebuilt.
    textwindow_textsize(&x->ob, size, &x->w.fontsize);
    textwindow_owner_newfont(x);
}

void textwindow_owner_textface(t_textwindow_owner *x, t_atom_long face)
{
    kvo_critical region;
    // Any value is stored; textwindow_font turns anything but 0, 1 and 2 into bold italic.
    x->w.face = face;
    textwindow_owner_newfont(x);
}

void textwindow_owner_textalign(t_textwindow_owner *x, t_symbol *s)
{
    kvo_critical region;
    // An unknown alignment posts and falls back to left; the style is told of the change as a font
    // change.
    textwindow_align(&x->w, &x->ob, s);
    textwindow_owner_changed(x, TEXTWINDOW_FONT, 0);
}

t_max_err textwindow_owner_setfontname(t_textwindow_owner *x, void *attr, long ac, t_atom *av)
{
    kvo_critical region;
    t_symbol *name = x->w.fontname;
    t_max_err err = jattributes_sym(&name, attr, ac, av);
    // Only the first atom goes on to the textfont path, which sets the name (or turns a number
    // into one) and rebuilds the font. Of the parse into `name`, only its error is used.
    if (!err)
        textwindow_owner_textfont(x, nullptr, 1, av);
    return err;
}

t_max_err textwindow_owner_setfontsize(t_textwindow_owner *x, void *attr, long ac, t_atom *av)
{
    // No region here, since textwindow_owner_textsize takes it. A non-number answers -2 and leaves
    // the size.
    double size = 0;
    t_max_err err = textwindow_sizeatom(ac, av, &size);
    if (!err)
        textwindow_owner_textsize(x, size);
    return err;
}

t_max_err textwindow_owner_setfontface(t_textwindow_owner *x, void *attr, long ac, t_atom *av)
{
    kvo_critical region;
    long face = (long)x->w.face;
    // Parsed into a copy: on an error neither face nor font changes.
    t_max_err err = jattributes_long(&face, attr, ac, av);
    if (!err)
        textwindow_owner_textface(x, face);
    return err;
}

static bool textwindow_owner_isforeground(t_textwindow_owner *x, void *attr)
{
    // The attribute's name is compared with the prefix plus "_foreground_color", e.g.
    // "log_foreground_color". Any other name, or an owner without a style, means the background.
    return x->w.style && attr_getname(attr) == gensym((std::string(x->w.style->prefix) + "_foreground_color").c_str());
}

t_max_err textwindow_owner_getcolor(t_textwindow_owner *x, void *attr, long *ac, t_atom **av)
{
    kvo_critical region;
    return jattributes_getjrgba(textwindow_owner_isforeground(x, attr) ? &x->w.fgcolor : &x->w.bgcolor, attr, ac,
                                av);
}

t_max_err textwindow_owner_setcolor(t_textwindow_owner *x, void *attr, long ac, t_atom *av)
{
    // The colour is told apart before the region. The change is reported with attribute 1 whether
    // or not the parse succeeded.
    bool fg = textwindow_owner_isforeground(x, attr);
    kvo_critical region;
    t_max_err err = jattributes_jrgba(fg ? &x->w.fgcolor : &x->w.bgcolor, attr, ac, av);
    textwindow_owner_changed(x, fg ? TEXTWINDOW_FOREGROUND : TEXTWINDOW_BACKGROUND, 1);
    return err;
}

/* The box's late attach, deferred by its constructor: the box takes the window's view and the owner hears it,
   when it is still the owner's box and the window is there. */
static void textwindow_box_attach(t_textwindow_box *x, t_symbol *s, long ac, t_atom *av)
{
    // A box whose owner was never set does nothing.
    t_textwindow_owner *owner = x->owner;
    if (!owner)
        return;
    kvo_critical region;
    t_textwindow *w = &owner->w;
    // If the owner has since made another box or lost its window, this box is not its current one
    // and does nothing.
    if (w->box != &x->j_box.b_ob || !w->patcher)
        return;
    textwindow_attach(&owner->ob, w->patcher, w->box, &w->rect, &w->view);
    // When a measured layer is set, it is drawn again so the text is measured against the window's
    // height, now that the box has its size in the view.
    if (w->style->measured_layer)
        textwindow_relayer(w, gensym(w->style->measured_layer));
}

/* The box goes: its owner stops hearing the window's view. */
static void textwindow_box_free(t_textwindow_box *x)
{
    // The view is detached only when one was ever attached; the box's own teardown follows.
    if (x->owner && x->owner->w.view)
        object_detach_byptr(x->owner, x->owner->w.view);
    jbox_free(&x->j_box);
}

static void textwindow_box_paint(t_textwindow_box *x, t_object *view)
{
    t_textwindow_owner *owner = x->owner;
    if (!owner)
        return;
    kvo_critical region;
    t_rect r;
    // The box's rectangle in this view goes to the style's paint while the owner's window state is
    // locked.
    jbox_get_rect_for_view(&x->j_box.b_ob, view, &r);
    owner->w.style->paint(owner, x, view, &r);
}

void textwindow_owner_addmethods(t_class *c)
{
    class_addmethod(c, (method)textwindow_owner_frgb, "frgb", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)textwindow_owner_brgb, "brgb", A_LONG, A_LONG, A_LONG, 0);
    class_addmethod(c, (method)textwindow_owner_title, "title", A_SYM, 0);
    class_addmethod(c, (method)textwindow_owner_close, "close", 0);
    class_addmethod(c, (method)textwindow_owner_textfont, "textfont", A_GIMME, 0);
    class_addmethod(c, (method)textwindow_owner_textsize, "textsize", A_FLOAT, 0);
    class_addmethod(c, (method)textwindow_owner_textface, "textface", A_LONG, 0);
    class_addmethod(c, (method)textwindow_owner_textalign, "textalign", A_SYM, 0);
    class_addmethod(c, (method)textwindow_owner_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)textwindow_owner_notify, "notify", A_CANT, 0);
}

void textwindow_owner_addattrs(t_class *c, const t_textwindow_style *style, const char *title, const char *fontname,
                               const char *fontsize)
{
    struct attr {
        const char *what, *type;
        long size;
        method get, set;
        const char *dflt;
        long paint;
        const char *style;
    };
    const attr attrs[] = {
        {"title", "sym", 1, (method)textwindow_owner_gettitle, (method)textwindow_owner_settitle, title, 0, nullptr},
        {"fontname", "sym", 1, (method)textwindow_owner_getfontname, (method)textwindow_owner_setfontname, fontname,
         1, "font"},
        {"fontsize", "float64", 1, (method)textwindow_owner_getfontsize, (method)textwindow_owner_setfontsize,
         fontsize, 1, nullptr},
        {"fontface", "long", 1, (method)textwindow_owner_getfontface, (method)textwindow_owner_setfontface, "0", 1,
         nullptr},
        {"foreground_color", "float64", 4, (method)textwindow_owner_getcolor, (method)textwindow_owner_setcolor,
         "0 0 0 1", 1, "rgba"},
        {"background_color", "float64", 4, (method)textwindow_owner_getcolor, (method)textwindow_owner_setcolor,
         "1 1 1 1", 1, "rgba"},
    };
    for (const attr &a : attrs) {
        /* The label is the name with blanks for underscores: "log_foreground_color", "log foreground color". */
        std::string name = std::string(style->prefix) + "_" + a.what, label = name;
        std::replace(label.begin(), label.end(), '_', ' ');
        textwindow_addattr(c, name.c_str(), a.type, a.size, a.get, a.set, label.c_str(), a.dflt, a.paint, a.style);
    }
}

t_class *textwindow_box_class(const char *name, method mnew)
{
    // CLASS_FLAG_NEWDICTIONARY makes the host pass the constructor its dictionary, which
    // textwindow_box_new requires.
    t_class *c = class_new(name, mnew, (method)textwindow_box_free, sizeof(t_textwindow_box), 0L, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)textwindow_box_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    // Registered among boxes, so the "maxclass" in textwindow_new's dictionary can name it.
    class_register(gensym("box"), c);
    return c;
}

void *textwindow_box_new(t_class *c, long flags, long argc, t_atom *argv)
{
    t_dictionary *d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    t_textwindow_box *x = (t_textwindow_box *)object_alloc(c);
    if (!x)
        return nullptr;
    jbox_new(&x->j_box, flags, argc, argv);
    // b_firstin points at the box itself.
    x->j_box.b_firstin = &x->j_box.b_ob;
    // owner stays null until textwindow_owner_make sets it; the deferred attach and paint both
    // return early until then.
    x->owner = nullptr;
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    // Deferred low, so the attach runs later on the main thread, after the owner has had the
    // chance to store its box and set owner.
    defer_low(x, (method)textwindow_box_attach, nullptr, 0, nullptr);
    return x;
}

long textwindow_box_grow(t_object *box, t_object *view, t_rect *r, double height)
{
    double was = r->height;
    r->height = height;
    jbox_set_rect_for_view(box, view, r);
    // Reading the rectangle back gives the height the host allowed. Asking 300 of a box held at
    // 200, when it was 200, answers 0 and skips the redraw.
    jbox_get_rect_for_view(box, view, r);
    /* A box held at its height is not painted again: the paint would only ask for the same height again. */
    if (r->height <= was)
        return 0;
    jbox_redraw((t_jbox *)box);
    return 1;
}

t_jfont *textwindow_font(t_symbol *name, long face, double size)
{
    // face 0 is upright and normal, 1 bold, 2 italic; any other value, such as 3 or -1, is bold
    // italic.
    t_jgraphics_font_slant slant = face == 0 || face == 1 ? JGRAPHICS_FONT_SLANT_NORMAL : JGRAPHICS_FONT_SLANT_ITALIC;
    t_jgraphics_font_weight weight = face == 0 || face == 2 ? JGRAPHICS_FONT_WEIGHT_NORMAL : JGRAPHICS_FONT_WEIGHT_BOLD;
    return jfont_create(name->s_name, slant, weight, size);
}

void textwindow_newfont(t_textwindow *w)
{
    // The old font is destroyed before its replacement is made, so only one font is ever held.
    if (w->font)
        jfont_destroy(w->font);
    w->font = textwindow_font(w->fontname, (long)w->face, w->fontsize);
}

void textwindow_relayer(t_textwindow *w, t_symbol *layer)
{
    // Without a box there is nothing to draw.
    if (!w->box)
        return;
    jbox_invalidate_layer(w->box, nullptr, layer);
    jbox_redraw((t_jbox *)w->box);
}

long textwindow_textfont(t_object *x, long ac, t_atom *av, t_symbol **fontname, double *fontsize)
{
    long bynumber = 0;
    long i = 0;
    // When the first atom is neither a symbol nor an integer, i stays 0. A lone 12.5 therefore
    // posts the first-argument error and is then taken as the size.
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        *fontname = atom_getsym(av);
        i = 1;
    } else if (ac > 0 && atom_gettype(av) == A_LONG) {
        if (atom_getlong(av) == -1) {
            object_error(x, "typefaceid must be positive");
        } else {
            *fontname = fontinfo_getname((short)atom_getlong(av));
            // bynumber is set only when a number was actually looked up; -1 posts and keeps the
            // old name.
            bynumber = 1;
        }
        i = 1;
    } else {
        object_error(x, "invalid first argument for textfont message");
    }
    if (i < ac) {
        if (atom_gettype(av + i) == A_LONG || atom_gettype(av + i) == A_FLOAT)
            *fontsize = atom_getfloat(av + i);
        else
            object_error(x, "invalid second argument for textfont message");
    }
    return bynumber;
}

t_max_err textwindow_sizeatom(long ac, t_atom *av, double *size)
{
    // -2 marks the failure; size is left untouched.
    if (ac < 1 || !av || (atom_gettype(av) != A_FLOAT && atom_gettype(av) != A_LONG))
        return -2;
    *size = atom_getfloat(av);
    return 0;
}

void textwindow_textsize(t_object *x, double size, double *fontsize)
{
    // 0 and negative sizes keep the old fontsize, which the post reports.
    if (size > 0)
        *fontsize = size;
    else
        object_error(x, "size should be > 0.; keeping %f instead", *fontsize);
}

long textwindow_textalign(t_object *x, t_symbol *s)
{
    if (s == gensym("left"))
        return 1;
    if (s == gensym("right"))
        return 2;
    if (s == gensym("center"))
        return 4;
    // An unknown name posts and yields 1, left.
    object_error(x, "align %s unknown, using left instead", s->s_name);
    return 1;
}

int32_t textwindow_justification(long align)
{
    // Anything but 1 or 2 centres, so 4 and the unset 0 both give centred text.
    return align == 1   ? JGRAPHICS_TEXT_JUSTIFICATION_LEFT
           : align == 2 ? JGRAPHICS_TEXT_JUSTIFICATION_RIGHT
                        : JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED;
}

void textwindow_align(t_textwindow *w, t_object *owner, t_symbol *s)
{
    w->align = textwindow_textalign(owner, s);
    w->justification = textwindow_justification((long)w->align);
}

void textwindow_addattr(t_class *c, const char *name, const char *type, long size, method get, method set,
                        const char *label, const char *dflt, long paint, const char *style)
{
    // The attribute has no storage offset; the get and set methods do all its reading and writing.
    class_addattr(c, attr_offset_array_new(name, gensym(type), size, 0, get, set, 0, 0));
    /* The label as one symbol, blanks and all. */
    std::string quoted = std::string("\"") + label + "\"";
    // The label is wrapped in quotes so the parse keeps its blanks in one symbol.
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, quoted.c_str());
    class_attr_addattr_parse(c, name, "default", gensym(type), 0, dflt);
    // save 1 stores the attribute with the patch.
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    if (paint)
        class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    if (style)
        class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
}

long textwindow_arg_long(long *ac, t_atom **av, long dflt)
{
    // An atom of the wrong type is left unread, so the next reader can try it.
    if (*ac < 1 || atom_gettype(*av) != A_LONG)
        return dflt;
    long v = (long)atom_getlong(*av);
    (*ac)--;
    (*av)++;
    return v;
}

t_symbol *textwindow_arg_sym(long *ac, t_atom **av, t_symbol *dflt)
{
    if (*ac < 1 || atom_gettype(*av) != A_SYM)
        return dflt;
    t_symbol *s = atom_getsym(*av);
    (*ac)--;
    (*av)++;
    return s;
}

t_symbol *textwindow_arg_font(long *ac, t_atom **av, t_symbol *dflt)
{
    if (*ac >= 1 && atom_gettype(*av) == A_LONG) {
        // The atom is known to be an integer, so it is consumed. -1 maps to dflt, and any other
        // number to its font's name.
        long number = textwindow_arg_long(ac, av, -1);
        return number == -1 ? dflt : fontinfo_getname((short)number);
    }
    return textwindow_arg_sym(ac, av, dflt);
}

double textwindow_arg_size(t_object *x, long *ac, t_atom **av)
{
    // 9 is the size whenever no number is there or the number is refused.
    const double dflt = 9;
    if (*ac < 1 || (atom_gettype(*av) != A_LONG && atom_gettype(*av) != A_FLOAT))
        return dflt;
    // Integers and floats are both read as double and consumed before the check. A 0.5 is
    // therefore used up, posts, and gives 9.
    double size = atom_gettype(*av) == A_LONG ? (double)atom_getlong(*av) : atom_getfloat(*av);
    (*ac)--;
    (*av)++;
    /* An integer above 0 and a float whose integer part is at least 1 are both at least 1. */
    if (size >= 1)
        return size;
    object_error(x, "size should be > 0.; using 9. instead");
    return dflt;
}
