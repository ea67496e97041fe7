/* kvo.assetpicker: the retired resource-menu object; it only says that it is obsolete. */
#include <cstring>

#include "kvo/ext.h"

typedef struct _assetpicker {
    t_object ob;
    t_qelem *qelem;   /* repeats the notice (myassetpicker) */
    t_outlet *outlet; /* kept for old patches; sends nothing */
} t_assetpicker;

static t_class *assetpicker_class;

// Declared ahead because the constructor posts the notice before its definition.
static void myassetpicker(t_assetpicker *x);

static void *assetpicker_new(t_symbol *s)
{
    t_assetpicker *x = (t_assetpicker *)object_alloc(assetpicker_class);
    if (!x)
        return nullptr;
    // The queue element runs the notice later on the main thread; several sets before it runs give
    // one notice.
    x->qelem = qelem_new(x, (method)myassetpicker);
    x->outlet = outlet_new(x, nullptr);
    // A new box posts the notice at once, without waiting for a message.
    myassetpicker(x);
    return x;
}

// Freeing the queue element also keeps a notice still pending from running after the box is gone.
static void assetpicker_free(t_assetpicker *x) { qelem_free(x->qelem); }

static void assetpicker_bang(t_assetpicker *x) { qelem_set(x->qelem); }

// The symbol argument is ignored; get, like bang, only queues the notice.
static void assetpicker_get(t_assetpicker *x, t_symbol *s) { qelem_set(x->qelem); }

static void assetpicker_assist(t_assetpicker *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "bang to output messages for umenu");
    else
        strcpy(s, "messages for umenu");
}

static void myassetpicker(t_assetpicker *x)
{
    object_error((t_object *)x, "kvo.assetpicker is obsolete in Max 6. Please use fontlist instead.");
}

KVO_EXPORT int main(void)
{
    // A_DEFSYM lets the box be created with or without one symbol argument, which the constructor
    // ignores.
    t_class *c = class_new("kvo.assetpicker", (method)assetpicker_new, (method)assetpicker_free,
                           sizeof(t_assetpicker), 0L, A_DEFSYM, 0);
    class_addmethod(c, (method)assetpicker_bang, "bang", 0);
    class_addmethod(c, (method)assetpicker_get, "get", A_SYM, 0);
    class_addmethod(c, (method)assetpicker_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    assetpicker_class = c;
    finder_addclass("Graphics", "kvo.assetpicker");
    return 0;
}
