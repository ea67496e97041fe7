/* The document layer with deferred reading and writing: naming happens in the message, the parse and the
   save when their queue elements run. */
#include "markupdoc/kvo.jxmlfile-deferred.h"

#include "kvo.pathname.h"

t_kvo_jxmlfile_deferred *kvo_jxmlfile_deferred_new(t_object *owner)
{
    t_kvo_jxmlfile_deferred *x = (t_kvo_jxmlfile_deferred *)sysmem_newptrclear(sizeof(t_kvo_jxmlfile_deferred));
    if (!x)
        return nullptr;
    x->layer = kvo_jxmlfile_new(owner);
    if (!x->layer) {
        sysmem_freeptr(x);
        return nullptr;
    }
    x->readqelem = qelem_new(x, (method)kvo_jxmlfile_deferred_doread);
    x->writeqelem = qelem_new(x, (method)kvo_jxmlfile_deferred_dowrite);
    return x;
}

void kvo_jxmlfile_deferred_free(t_kvo_jxmlfile_deferred *x)
{
    if (!x)
        return;
    qelem_free(x->readqelem);
    qelem_free(x->writeqelem);
    kvo_jxmlfile_free(x->layer);
    sysmem_freeptr(x);
}

void kvo_jxmlfile_deferred_filename(t_kvo_jxmlfile_deferred *x, t_symbol *name)
{
    if (!x)
        return;
    kvo_jxmlfile_filename(x->layer, name);
    kvo_critical region;
    x->readpath = x->layer->fullpath;
}

void kvo_jxmlfile_deferred_read(t_kvo_jxmlfile_deferred *x, t_symbol *name)
{
    if (!x)
        return;
    kvo_jxmlfile_deferred_filename(x, name);
    qelem_set(x->readqelem);
}

void kvo_jxmlfile_deferred_bang(t_kvo_jxmlfile_deferred *x)
{
    if (x)
        qelem_set(x->readqelem);
}

/* The file is taken and parsed in one step, so a naming on the other thread comes before the parse or after it:
   the document parsed is never marked loaded under a name given while it was read. */
void kvo_jxmlfile_deferred_doread(t_kvo_jxmlfile_deferred *x)
{
    kvo_critical region;
    t_symbol *file = x->readpath;
    kvo_jxmlfile_do_document_read(x->layer, file ? file->s_name : nullptr);
}

void kvo_jxmlfile_deferred_write(t_kvo_jxmlfile_deferred *x, t_symbol *name)
{
    if (x && kvo_jxmlfile_writepath(x->layer, name))
        qelem_set(x->writeqelem);
}

void kvo_jxmlfile_deferred_writeagain(t_kvo_jxmlfile_deferred *x)
{
    if (x)
        qelem_set(x->writeqelem);
}

void kvo_jxmlfile_deferred_dowrite(t_kvo_jxmlfile_deferred *x)
{
    t_symbol *file;
    {
        kvo_critical region;
        file = x->layer->fullpath;
        if (!file)
            return;
        kvo_jxmlfile_do_document_write(x->layer, file->s_name);
    }
    kvo_set_editorfile_from_pathname(x->layer->editor, file);
}

long kvo_jxmlfile_deferred_set(t_kvo_jxmlfile_deferred *x, long ac, t_atom *av, char verbose)
{
    if (!x)
        return JXML_BADARG;
    kvo_critical region;
    return x->layer->loaded ? kvo_jxmlfile_set(x->layer, ac, av, verbose) : (long)JXML_FAIL;
}
