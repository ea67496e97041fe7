/*
 * Helpers shared by the menu objects: making an XML record whose third tag is "menu", class setup
 * that adds the stash resource-owner methods and the record's document attributes at its offset, a
 * length-checked file read, and finding NAME.xml among a bundle's resources.
 */
#include "kvo.jmenu.h"

#include <cstddef>
#include <cstring>

#include "kvo/platform.h"
#include "kvo.resourceowner.h"
#include "kvo.resourceowner.stash.h"

/* The menu objects are resource-file owners of the stash kind: their records begin alike. */
static_assert(offsetof(t_jmenu_owner, xml) == offsetof(t_resourceowner_stash, doc), "record heads differ");

t_jxmlfile *jmenu_newxml(t_object *owner)
{
    t_jxmlfile *x = jxmlfile_new(owner);
    jxmlfile_settags(x, nullptr, nullptr, gensym("menu"));
    return x;
}

void jmenu_classinit(t_class *c)
{
    kvo_resourceowner_stash_addmethods(c);
    kvo_resourceowner_docattrs(c, calcoffset(t_jmenu_owner, xml), &jxmlfile_attrs, "resourcefile", "resource menu");
}

long jmenu_read(t_jmenu_owner *x, t_symbol *name)
{
    // A name of exactly JMENU_NAME_MAX bytes is still read.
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
    // A nonzero answer from the lookup gives the empty symbol; otherwise the path it filled is
    // answered.
    return bundle_resource_path((const t_bundle *)bundle, name, "xml", path, sizeof path) ? gensym("") : gensym(path);
}
