/* resourceowner.stash: the text editor and the resource-file attributes of an object owning a stash. */
#include "kvo.resourceowner.stash.h"

#include "kvo.jxml-stash.h"
#include "kvo.resourceowner.h"

namespace {

// Each editor handler checks `doc` first, since it is 0 when memory was short at creation; "open"
// and "dblclick" then do nothing.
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
    // Without a document the editor is answered JED_SAVE_FAILED rather than being told the text
    // was saved.
    return x->doc ? jxmlfile_edsave(x->doc, text, size, filename, path) : (long)JED_SAVE_FAILED;
}

} // namespace

void kvo_resourceowner_stash_addmethods(t_class *c)
{
    class_addmethod(c, (method)resourceowner_stash_open, "open", 0);
    // A double-click opens the same editor view as "open".
    class_addmethod(c, (method)resourceowner_stash_open, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)resourceowner_stash_edclose, "edclose", A_CANT, 0);
    class_addmethod(c, (method)resourceowner_stash_edsave, "edsave", A_CANT, 0);
}

void kvo_resourceowner_stash_addattrs(t_class *c)
{
    // The attribute accessors find the document pointer at this offset and read it through the
    // `jxmlfile_attrs` layer.
    kvo_resourceowner_docattrs(c, calcoffset(t_resourceowner_stash, doc), &jxmlfile_attrs, "resourcefile", "resource");
}
