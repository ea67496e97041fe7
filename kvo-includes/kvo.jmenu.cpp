#include "kvo.jmenu.h"

#include <cstring>
#include <initializer_list>

#include "kvo/platform.h"

namespace {

t_max_err jmenu_getroot(t_jmenu_owner *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getroot(x->xml, attr, ac, av) : (t_max_err)JXML_BADARG;
}

t_max_err jmenu_root(t_jmenu_owner *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_root(x->xml, attr, ac, av) : (t_max_err)JXML_BADARG;
}

t_max_err jmenu_getxmlpath(t_jmenu_owner *x, void *attr, long *ac, t_atom **av)
{
    return x->xml ? jxmlfile_getxmlpath(x->xml, attr, ac, av) : (t_max_err)JXML_BADARG;
}

t_max_err jmenu_xmlpath(t_jmenu_owner *x, void *attr, long ac, t_atom *av)
{
    return x->xml ? jxmlfile_xmlpath(x->xml, attr, ac, av) : (t_max_err)JXML_BADARG;
}

void jmenu_open(t_jmenu_owner *x) { jxmlstash_open(x->xml); }

void jmenu_edclose(t_jmenu_owner *x) { jxmlfile_edclose(x->xml); }

long jmenu_edsave(t_jmenu_owner *x, char **text, long size, const char *filename, short path)
{
    return jxmlfile_edsave(x->xml, text, size, filename, path);
}

} // namespace

t_jxmlfile *jmenu_newxml(t_object *owner)
{
    t_jxmlfile *x = jxmlfile_new(owner);
    if (x)
        x->xmlpath[1] = gensym("menu");
    return x;
}

void jmenu_classinit(t_class *c)
{
    class_addmethod(c, (method)jmenu_open, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)jmenu_open, "open", 0);
    class_addmethod(c, (method)jmenu_edclose, "edclose", A_CANT, 0);
    class_addmethod(c, (method)jmenu_edsave, "edsave", A_CANT, 0);
    class_addattr(c, attr_offset_new("root", gensym("sym"), 0, (method)jmenu_getroot, (method)jmenu_root, 0));
    class_addattr(c, attr_offset_array_new("xmlpath", gensym("sym"), 2, 0, (method)jmenu_getxmlpath,
                                           (method)jmenu_xmlpath, 0, 0));
    for (const char *a : {"root", "xmlpath"}) {
        class_attr_addattr_parse(c, a, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, a, "category", gensym("sym"), 0, "Resourcefile");
    }
    class_attr_addattr_parse(c, "root", "default", gensym("sym"), 0, "resourcefile");
    class_attr_addattr_parse(c, "xmlpath", "default", gensym("sym"), 0, "resource menu");
}

long jmenu_read(t_jmenu_owner *x, t_symbol *name)
{
    if (strlen(name->s_name) > JMENU_NAME_MAX) {
        object_error((t_object *)x, "path too long! (%s)", name->s_name);
        return 0;
    }
    jxmlfile_read(x->xml, name);
    return 1;
}

t_symbol *jmenu_resource(void *bundle, const char *name)
{
    char path[MAX_PATH_CHARS];
    return bundle_resource_path((const t_bundle *)bundle, name, "xml", path, sizeof path) ? gensym("") : gensym(path);
}
