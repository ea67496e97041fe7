/* resourceowner: the resource-file attributes of an object, and the checks of a resource write. */
#include "kvo.resourceowner.h"

#include <cstdio>
#include <string>

void kvo_resourceowner_addattrs(t_class *c, method getroot, method setroot, method getxmlpath, method setxmlpath)
{
    class_addattr(c, attr_offset_new("root", gensym("sym"), 0, getroot, setroot, 0));
    class_attr_addattr_parse(c, "root", "category", gensym("symbol"), 0, "Resourcefile");
    class_attr_addattr_parse(c, "root", "default", gensym("symbol"), 0, "resourcefile");
    class_attr_addattr_parse(c, "root", "save", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_array_new("xmlpath", gensym("sym"), 2, 0, getxmlpath, setxmlpath, 0, 0));
    class_attr_addattr_parse(c, "xmlpath", "category", gensym("symbol"), 0, "Resourcefile");
    class_attr_addattr_parse(c, "xmlpath", "default", gensym("symbol"), 0, "resource");
    class_attr_addattr_parse(c, "xmlpath", "save", gensym("long"), 0, "1");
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
