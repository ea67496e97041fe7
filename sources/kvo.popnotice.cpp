/* kvo.popnotice: four of the host's standard dialogs for scripts: a plain alert, a question, an explained alert
   with up to three named buttons and a text-entry dialog. Each shows its dialog within the script's call;
   the three that answer return an atom array of one atom. Every text is shown literally. */
#include "kvo/ext.h"
#include "kvo/platform.h"

typedef struct _popnotice {
    t_object ob;
} t_popnotice;

static t_class *kvo_popnotice_class;

static void *kvo_popnotice_new(void) { return object_alloc(kvo_popnotice_class); }

static void kvo_popnotice_free(t_popnotice *x) {}

/* ----- helpers ----- */

static t_max_err answer_long(t_atom *rv, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    atom_setobj(rv, atomarray_new(1, &a));
    return 0;
}

/* Takes up to n texts from the front of the arguments, stopping at the first atom that is not a symbol; the
   texts not given keep their defaults. */
static void take_texts(long ac, t_atom *av, const char **texts, long n)
{
    for (long i = 0; i < ac && i < n && atom_gettype(av + i) == A_SYM; i++)
        texts[i] = atom_getsym(av + i)->s_name;
}

/* ----- methods ----- */

static void kvo_popnotice_alert(t_popnotice *x, t_symbol *s) { ouchstring("%s", s->s_name); }

static t_max_err kvo_popnotice_advise(t_popnotice *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    const char *text = "";
    take_texts(ac, av, &text, 1);
    return answer_long(rv, advise("%s", text));
}

static t_max_err kvo_popnotice_explain(t_popnotice *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    const char *t[5] = {"", "", "OK", "", ""};
    take_texts(ac, av, t, 5);
    return answer_long(rv, advise_explain(t[0], t[1], t[2], t[3], t[4]));
}

static t_max_err kvo_popnotice_confirm(t_popnotice *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (ac < 2 || atom_gettype(av) != A_SYM || atom_gettype(av + 1) != A_SYM)
        return -2;
    /* The dialog hands the entered text back whole, in a block of its own. */
    char *text = nullptr;
    short r = jdialog_showtext(atom_getsym(av)->s_name, atom_getsym(av + 1)->s_name, 0, &text);
    t_max_err err = 0;
    t_atom a;
    if (r == JDIALOG_CONFIRMED) {
        atom_setsym(&a, gensym(text));
        atom_setobj(rv, atomarray_new(1, &a));
    } else if (r == JDIALOG_CANCELLED) {
        answer_long(rv, 0);
    } else {
        object_error((t_object *)x, "couldn't find confirm dialog");
        err = -2;
    }
    sysmem_freeptr(text);
    return err;
}

/* ----- class ----- */

KVO_EXPORT int main(void)
{
    t_class *c = class_new("kvo.popnotice", (method)kvo_popnotice_new, (method)kvo_popnotice_free,
                           sizeof(t_popnotice), 0L, 0);
    class_addmethod(c, (method)kvo_popnotice_alert, "alert", A_SYM, 0);
    class_addmethod(c, (method)kvo_popnotice_advise, "advise", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_popnotice_explain, "explain", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kvo_popnotice_confirm, "confirm", A_GIMMEBACK, 0);
    class_setflags(c, CLASS_FLAG_POLYGLOT);
    class_register(gensym("nobox"), c);
    kvo_popnotice_class = c;
    return 0;
}
