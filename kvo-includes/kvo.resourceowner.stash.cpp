/* resourceowner.stash: the text editor and the resource-file attributes of an object owning a stash. */
#include "kvo.resourceowner.stash.h"

#include "kvo.jxml-stash.h"
#include "kvo.resourceowner.h"

namespace {

void resourceowner_stash_open(t_resourceowner_stash *x)
{
    if (x->doc)
        jxmlstash_open(x->doc);
}

void resourceowner_stash_edclose(t_resourceowner_stash *x)
{
    if (x->doc)
        jxmlfile_edclose(x->doc);
}

long resourceowner_stash_edsave(t_resourceowner_stash *x, char **text, long size, const char *filename, short path)
{
    return x->doc ? jxmlfile_edsave(x->doc, text, size, filename, path) : (long)JED_SAVE_FAILED;
}

t_max_err resourceowner_stash_getroot(t_resourceowner_stash *x, void *attr, long *ac, t_atom **av)
{
    return x->doc ? jxmlfile_getroot(x->doc, attr, ac, av) : -2;
}

t_max_err resourceowner_stash_root(t_resourceowner_stash *x, void *attr, long ac, t_atom *av)
{
    return x->doc ? jxmlfile_root(x->doc, attr, ac, av) : -2;
}

t_max_err resourceowner_stash_getxmlpath(t_resourceowner_stash *x, void *attr, long *ac, t_atom **av)
{
    return x->doc ? jxmlfile_getxmlpath(x->doc, attr, ac, av) : -2;
}

t_max_err resourceowner_stash_xmlpath(t_resourceowner_stash *x, void *attr, long ac, t_atom *av)
{
    return x->doc ? jxmlfile_xmlpath(x->doc, attr, ac, av) : -2;
}

} // namespace

void kvo_resourceowner_stash_addmethods(t_class *c)
{
    class_addmethod(c, (method)resourceowner_stash_open, "open", 0);
    class_addmethod(c, (method)resourceowner_stash_open, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)resourceowner_stash_edclose, "edclose", A_CANT, 0);
    class_addmethod(c, (method)resourceowner_stash_edsave, "edsave", A_CANT, 0);
}

void kvo_resourceowner_stash_addattrs(t_class *c)
{
    kvo_resourceowner_addattrs(c, (method)resourceowner_stash_getroot, (method)resourceowner_stash_root,
                               (method)resourceowner_stash_getxmlpath, (method)resourceowner_stash_xmlpath);
}
