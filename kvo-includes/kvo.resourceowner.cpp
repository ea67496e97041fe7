/* resourceowner: the resource-file attributes of an object, and the checks of a resource write. */
#include "kvo.resourceowner.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

/* Where an attribute finds its document: the host hands the accessors the attribute itself. */
struct DocAttr {
    long offset;
    const t_xmldocfile_attrs *layer;
};

/* Classes register while others' attributes may be read on the scheduler thread. */
std::mutex docattrs_mutex;
std::map<const void *, DocAttr> docattrs;

/* The record of the object and the accessors of its layer; no record when the object has none (its memory
   was short at creation). */
void *docattr_find(void *x, void *attr, const t_xmldocfile_attrs **layer)
{
    std::lock_guard<std::mutex> lock(docattrs_mutex);
    auto it = docattrs.find(attr);
    if (it == docattrs.end())
        return nullptr;
    *layer = it->second.layer;
    return *(void **)((char *)x + it->second.offset);
}

/* One accessor of the layer on the object's record (Accessor picks it from the table). It runs inside the global
   critical region: the setter may come on the scheduler thread while a task on the main thread reads the path
   to load a resource. */
template <auto Accessor, class Count, class Atoms>
t_max_err docattr_forward(void *x, void *attr, Count ac, Atoms av)
{
    const t_xmldocfile_attrs *layer = nullptr;
    void *doc = docattr_find(x, attr, &layer);
    if (!doc)
        return (t_max_err)JXML_BADARG;
    kvo_critical region;
    return (layer->*Accessor)(doc, attr, ac, av);
}

void docattr_add(t_class *c, void *attr, long doc_offset, const t_xmldocfile_attrs *layer, const char *dflt)
{
    {
        std::lock_guard<std::mutex> lock(docattrs_mutex);
        docattrs[attr] = DocAttr{doc_offset, layer};
    }
    class_addattr(c, attr);
    const char *name = attr_getname(attr)->s_name;
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Resourcefile");
    class_attr_addattr_parse(c, name, "default", gensym("symbol"), 0, dflt);
}

} // namespace

void kvo_resourceowner_docattrs(t_class *c, long doc_offset, const t_xmldocfile_attrs *layer, const char *root_default,
                                const char *xmlpath_default)
{
    t_symbol *sym = gensym("sym");
    method getroot = (method)docattr_forward<&t_xmldocfile_attrs::getroot, long *, t_atom **>;
    method setroot = (method)docattr_forward<&t_xmldocfile_attrs::root, long, t_atom *>;
    method getxmlpath = (method)docattr_forward<&t_xmldocfile_attrs::getxmlpath, long *, t_atom **>;
    method setxmlpath = (method)docattr_forward<&t_xmldocfile_attrs::xmlpath, long, t_atom *>;
    docattr_add(c, attr_offset_new("root", sym, 0, getroot, setroot, 0), doc_offset, layer, root_default);
    docattr_add(c, attr_offset_array_new("xmlpath", sym, 2, 0, getxmlpath, setxmlpath, 0, 0), doc_offset, layer,
                xmlpath_default);
}

/* An atom as the console shows it in "found ..." texts. */
static std::string resourceowner_found(const t_atom *a)
{
    char buf[64];
    switch (a->a_type) {
    case A_SYM:
        return a->a_w.w_sym->s_name;
    case A_LONG:
        snprintf(buf, sizeof buf, "%lld", (long long)a->a_w.w_long);
        return buf;
    case A_FLOAT:
        snprintf(buf, sizeof buf, "%f", a->a_w.w_float);
        return buf;
    default:
        return "object";
    }
}

long kvo_resourceowner_setargs(void *x, long ac, t_atom *av, t_symbol **type, long *number, t_atom **value,
                               char *binary)
{
    if (ac < 1) {
        object_error(x, "not enough arguments for message set: expected symbol");
        return 0;
    }
    if (av[0].a_type != A_SYM) {
        object_error(x, "wrong argument for message set: expected symbol, found %s", resourceowner_found(&av[0]).c_str());
        return 0;
    }
    if (ac < 2) {
        object_error(x, "not enough arguments for message set: expected number");
        return 0;
    }
    if (av[1].a_type != A_LONG) {
        object_error(x, "wrong argument for message set: expected long, found %s", resourceowner_found(&av[1]).c_str());
        return 0;
    }
    if (ac < 3) {
        object_error(x, "not enough arguments for message set: expected value");
        return 0;
    }
    *type = av[0].a_w.w_sym;
    *number = (long)av[1].a_w.w_long;
    *value = &av[2];
    *binary = av[2].a_type == A_OBJ ? 1 : 0;
    if (ac > 3 && av[3].a_type == A_LONG)
        *binary = av[3].a_w.w_long ? 1 : 0;
    return 1;
}

t_symbol *kvo_resourceowner_element(t_symbol *root, t_symbol *type, char mark, char *verbose)
{
    const std::string m(1, mark);
    const std::string legacy[][2] = {
        {"TEXT", "string"}, {m + "Rtm", "rhythmdata"}, {m + "Dur", "durationdata"}, {m + "Vel", "velocitydata"}};
    *verbose = 1;
    if (root != gensym("quorvane"))
        return type;
    for (auto &l : legacy)
        if (type == gensym(l[0].c_str())) {
            *verbose = l[0] != m + "Vel";
            return gensym(l[1].c_str());
        }
    return type;
}

t_symbol *kvo_resourceowner_outtype(t_symbol *type)
{
    return type == gensym("long") ? gensym("int") : type == gensym("float") ? gensym("float") : type;
}
