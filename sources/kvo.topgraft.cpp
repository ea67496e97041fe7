/* kvo.topgraft: turns one menu definition of an XML resource file into instructions for the host's menubar
   object: "menutitle" with the menu's title, then one "item" per menu item. By default it reads the XML file
   shipped among its plug-in's resources, named after the class. */
#include <cstring>

#include "kvo.jmenu.h"
#include "kvo/ext.h"

typedef struct _topgraft {
    t_object ob;
    t_jxmlfile *xml;
    t_qelem *qelem;            /* sends the menu (mytopgraft) */
    t_outlet *outlet;
    t_symbol *file;            /* the XML file's name or full path */
    t_atom_long resource;      /* "number" attribute of the menu definition to read */
    t_atom_long menu_number;   /* the menu number put into the instructions */
} t_topgraft;

static t_class *topgraft_class;
static t_symbol *module_dir; /* full path of the default file among the plug-in's resources */

static void mytopgraft(t_topgraft *x);

static void *topgraft_new(t_symbol *s, long ac, t_atom *av)
{
    t_topgraft *x = (t_topgraft *)object_alloc(topgraft_class);
    if (!x)
        return nullptr;
    x->file = module_dir;
    x->resource = 30142;
    x->xml = jmenu_newxml((t_object *)x);
    x->menu_number = 5;
    long i = 0;
    if (i < ac && atom_gettype(av + i) == A_SYM)
        x->file = atom_getsym(av + i++);
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->resource = atom_getlong(av + i++);
    if (i < ac && atom_gettype(av + i) == A_LONG)
        x->menu_number = atom_getlong(av + i++);
    x->outlet = outlet_new(x, nullptr);
    x->qelem = qelem_new(x, (method)mytopgraft);
    return x;
}

static void topgraft_free(t_topgraft *x)
{
    if (x->xml)
        jxmlfile_free(x->xml);
    qelem_free(x->qelem);
}

/* ----- messages ----- */

static void topgraft_bang(t_topgraft *x) { qelem_set(x->qelem); }

static void topgraft_read(t_topgraft *x, t_symbol *s)
{
    if (jmenu_read((t_jmenu_owner *)x, s))
        x->file = s;
}

static void topgraft_resource(t_topgraft *x, t_atom_long n) { x->resource = n; }

static void topgraft_number(t_topgraft *x, t_atom_long n) { x->menu_number = n; }

static void topgraft_assist(t_topgraft *x, void *b, long m, long a, char *s)
{
    if (m == 1)
        strcpy(s, "bang to output instructions for menubar object");
    else
        strcpy(s, "instructions for menubar object to generate menu");
}

/* ----- sending the menu ----- */

/* A menu text read from the file: only text is sent; byte data read instead is freed. */
static bool menu_text(t_atom *a)
{
    if (a->a_type == A_OBJ)
        sysmem_freeptr(a->a_w.w_obj);
    return a->a_type == A_SYM;
}

static void mytopgraft(t_topgraft *x)
{
    if (!x->file || !x->file->s_name[0])
        return;
    if (strlen(x->file->s_name) > JMENU_NAME_MAX) {
        object_error((t_object *)x, "path too long! (%s)", x->file->s_name);
        return;
    }
    char name[JMENU_NAME_MAX + 1];
    strcpy(name, x->file->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0)) {
        object_error((t_object *)x, "can't find %s", x->file->s_name);
        return;
    }
    if (!jxmlfile_load(x->xml, name, path))
        return;
    t_symbol *text = gensym("symbol");
    t_atom out[3];
    short n = 1;
    if (jxmlstash_get_menutitle(x->xml, x->resource, text, &n, out + 1, 0) || !menu_text(out + 1))
        return;
    atom_setlong(out, x->menu_number);
    outlet_anything(x->outlet, gensym("menutitle"), 2, out);
    long count = 0;
    if (jxmlstash_count_menuitems(x->xml, x->resource, &count, 0))
        count = 0;
    for (long i = 1; i <= count; i++) {
        n = 1;
        if (jxmlstash_get_menuitem(x->xml, x->resource, i, text, &n, out + 2, 1, 0) || !menu_text(out + 2))
            continue;
        atom_setlong(out, x->menu_number);
        atom_setlong(out + 1, i);
        outlet_anything(x->outlet, gensym("item"), 3, out);
    }
}

/* ----- class ----- */

KVO_EXPORT void ext_main(void *bundle)
{
    t_class *c = class_new("kvo.topgraft", (method)topgraft_new, (method)topgraft_free, sizeof(t_topgraft), 0L,
                           A_GIMME, 0);
    class_addmethod(c, (method)topgraft_bang, "bang", 0);
    class_addmethod(c, (method)topgraft_read, "read", A_SYM, 0);
    class_addmethod(c, (method)topgraft_resource, "resource", A_LONG, 0);
    class_addmethod(c, (method)topgraft_number, "number", A_LONG, 0);
    class_addmethod(c, (method)topgraft_assist, "assist", A_CANT, 0);
    jmenu_classinit(c);
    class_register(gensym("box"), c);
    topgraft_class = c;
    finder_addclass("Graphics", "kvo.topgraft");
    module_dir = jmenu_resource(bundle, "kvo.topgraft");
}
