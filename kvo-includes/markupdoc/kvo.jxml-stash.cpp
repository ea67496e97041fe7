/* The resource-file layer: atom paths built from the record's root and container tags, a type and a number,
   handed to the document layer's element operations. */
#include "markupdoc/kvo.jxml-stash.h"

#include <vector>

namespace {

typedef std::vector<t_atom> AtomPath;

void push(AtomPath &p, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    p.push_back(a);
}

/* (root container), and with a type (root container type). */
AtomPath type_path(t_kvo_jxmlfile *x, t_symbol *type)
{
    AtomPath p;
    push(p, x->root);
    push(p, x->xmlpath[0]);
    if (type)
        push(p, type);
    return p;
}

/* (root container type attr number N) */
AtomPath resource_path(t_kvo_jxmlfile *x, t_symbol *type, long number)
{
    AtomPath p = type_path(x, type);
    push(p, gensym("attr"));
    push(p, gensym("number"));
    t_atom n;
    atom_setlong(&n, number);
    p.push_back(n);
    return p;
}

/* The root and container tags every operation needs; the reason is posted whatever the verbose flag. Every
   operation reads the tags and does its work in one step of the critical region, since the attributes may
   change them from the other thread. */
bool tags_ready(t_kvo_jxmlfile *x)
{
    if (!x)
        return false;
    const char *missing = !*x->root->s_name         ? "no root tag defined"
                          : !*x->xmlpath[0]->s_name ? "no xml path defined"
                                                    : nullptr;
    if (missing)
        object_error(x->owner, "%s", missing);
    return !missing;
}

} // namespace

long kvo_jxmlstash_count_resource(t_kvo_jxmlfile *x, t_symbol *type, long *count, char verbose)
{
    kvo_critical region;
    if (!tags_ready(x) || !type || !count)
        return JXML_FAIL;
    AtomPath p = type_path(x, type == gensym("types") ? nullptr : type);
    long n = 0;
    if (kvo_jxmlfile_count(x, (long)p.size(), p.data(), &n, verbose)) {
        object_error(x->owner, "cannot count resources of type %s", type->s_name);
        return JXML_FAIL;
    }
    *count = n;
    return JXML_OK;
}

long kvo_jxmlstash_get_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, t_symbol *outtype, long *count,
                                t_atom *out, char verbose)
{
    kvo_critical region;
    if (!tags_ready(x) || !type)
        return JXML_FAIL;
    AtomPath p = resource_path(x, type, number);
    if (kvo_jxmlfile_get(x, (long)p.size(), p.data(), outtype, count, out, verbose)) {
        if (verbose)
            object_error(x->owner, "cannot get resource %s number %ld", type->s_name, number);
        return JXML_FAIL;
    }
    return JXML_OK;
}

long kvo_jxmlstash_set_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, t_atom *value, char binary,
                                char verbose)
{
    kvo_critical region;
    if (!tags_ready(x) || !type || !value)
        return JXML_FAIL;
    AtomPath p = resource_path(x, type, number);
    push(p, gensym(binary ? "cdata" : "text"));
    p.push_back(*value);
    if (kvo_jxmlfile_set(x, (long)p.size(), p.data(), verbose)) {
        if (verbose)
            object_error(x->owner, "cannot set resource %s number %ld", type->s_name, number);
        return JXML_FAIL;
    }
    return JXML_OK;
}

long kvo_jxmlstash_remove_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, char verbose)
{
    kvo_critical region;
    if (!tags_ready(x) || !type)
        return JXML_FAIL;
    AtomPath p = resource_path(x, type, number);
    if (kvo_jxmlfile_remove(x, (long)p.size(), p.data(), verbose)) {
        object_error(x->owner, "cannot remove resource %s number %ld", type->s_name, number);
        return JXML_FAIL;
    }
    return JXML_OK;
}
