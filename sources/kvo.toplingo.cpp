/* kvo.toplingo: the retired menu-bar translation object. It still reads its XML file and keeps its menu ids,
   but translating the menu bar is no longer possible: it only says so. */
#include <cstring>

#include "kvo.jmenu.h"
#include "kvo/ext.h"

// Keeps the retired menu-bar translator loadable in old patches. Creation reads the XML file,
// which by default is the one found among the plug-in's resources, records three menu ids from the
// box arguments and posts an error saying that translation no longer works. bang and int only
// schedule qelems whose task is empty. The read message replaces the file name only when
// jmenu_read succeeds, and the three menu-id messages just store their values.
typedef struct _toplingo {
    t_object ob;
    t_jxmlfile *xml;
    t_qelem *translate_qelem;   /* their tasks do nothing any more */
    t_qelem *untranslate_qelem;
    t_symbol *file;             /* the XML file's name or full path */
    int16_t filemenu, editmenu, windowsmenu; /* menu ids, kept for old patches */
} t_toplingo;

static t_class *toplingo_class;
static t_symbol *module_dir; /* full path of the default file among the plug-in's resources */

static void toplingo_read(t_toplingo *x, t_symbol *s);
static void toplingo_nothing(t_toplingo *x) {}

static void *toplingo_new(t_symbol *s, long ac, t_atom *av)
{
    t_toplingo *x = (t_toplingo *)object_alloc(toplingo_class);
    if (!x)
        return nullptr;
    x->file = module_dir;
    x->xml = jmenu_newxml((t_object *)x);
    long i = 0;
    if (i < ac && atom_gettype(av + i) == A_SYM)
        x->file = atom_getsym(av + i++);
    // Up to three integer arguments after the optional file name set the file, edit and windows
    // menu ids, in that order. The first missing or non-integer argument stops the run, and it and
    // every id after it take 30128, 30129 and 30130 respectively.
    int16_t *ids[3] = {&x->filemenu, &x->editmenu, &x->windowsmenu};
    const int16_t defaults[3] = {30128, 30129, 30130};
    for (int k = 0; k < 3; k++)
        *ids[k] = (i < ac && atom_gettype(av + i) == A_LONG) ? (int16_t)atom_getlong(av + i++) : defaults[k];
    x->translate_qelem = qelem_new(x, (method)toplingo_nothing);
    x->untranslate_qelem = qelem_new(x, (method)toplingo_nothing);
    // The file is read once at creation, using the default path when no name was given.
    toplingo_read(x, x->file);
    object_error((t_object *)x,
                 "kvo.toplingo became disfunctional in Max 5. In order to translate your menus, please edit the "
                 "file \":Cycling '74:interfaces:maxinterface.json\"");
    return x;
}

static void toplingo_free(t_toplingo *x)
{
    if (x->xml)
        jxmlfile_free(x->xml);
    qelem_free(x->translate_qelem);
    qelem_free(x->untranslate_qelem);
}

/* ----- messages ----- */

static void toplingo_bang(t_toplingo *x) { qelem_set(x->translate_qelem); }

// A non-zero int schedules the translate task and zero the untranslate one; both run
// toplingo_nothing, so neither has any effect.
static void toplingo_int(t_toplingo *x, t_atom_long n) { qelem_set(n ? x->translate_qelem : x->untranslate_qelem); }

static void toplingo_read(t_toplingo *x, t_symbol *s)
{
    if (jmenu_read((t_jmenu_owner *)x, s))
        x->file = s;
}

// Stored as 16-bit ids, so larger values wrap; for example, 70000 becomes 4464.
static void toplingo_filemenu(t_toplingo *x, t_atom_long n) { x->filemenu = (int16_t)n; }
static void toplingo_editmenu(t_toplingo *x, t_atom_long n) { x->editmenu = (int16_t)n; }
static void toplingo_windowsmenu(t_toplingo *x, t_atom_long n) { x->windowsmenu = (int16_t)n; }

static void toplingo_assist(t_toplingo *x, void *b, long m, long a, char *s)
{
    // Only inlet requests get a text; any other request leaves s as it was.
    if (m == 1)
        strcpy(s, "bang to translate menubar");
}

/* ----- class ----- */

KVO_EXPORT void ext_main(void *bundle)
{
    t_class *c = class_new("kvo.toplingo", (method)toplingo_new, (method)toplingo_free, sizeof(t_toplingo), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)toplingo_bang, "bang", 0);
    class_addmethod(c, (method)toplingo_int, "int", A_LONG, 0);
    class_addmethod(c, (method)toplingo_read, "read", A_SYM, 0);
    class_addmethod(c, (method)toplingo_filemenu, "filemenu", A_LONG, 0);
    class_addmethod(c, (method)toplingo_editmenu, "editmenu", A_LONG, 0);
    class_addmethod(c, (method)toplingo_windowsmenu, "windowsmenu", A_LONG, 0);
    class_addmethod(c, (method)toplingo_assist, "assist", A_CANT, 0);
    jmenu_classinit(c);
    class_register(gensym("box"), c);
    toplingo_class = c;
    finder_addclass("Graphics", "kvo.toplingo");
    // module_dir is set after the class is registered, and creation copies it into each new
    // object's file field.
    module_dir = jmenu_resource(bundle, "kvo.toplingo");
}
