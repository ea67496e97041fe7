/* resourceowner.stash: what the objects that own a resource file of the stash kind share beyond
   resourceowner: the host's text editor on their document, and their "root" and "xmlpath" attributes kept in
   it. Their records begin as t_resourceowner_stash does. */
#ifndef KVO_RESOURCEOWNER_STASH_H
#define KVO_RESOURCEOWNER_STASH_H

#include "kvo.jxmlfile.h"

KVO_C_BEGIN

/* The head of their records: the object and its document (0 when memory was short at creation). */
typedef struct _resourceowner_stash {
    t_object ob;
    t_jxmlfile *doc;
} t_resourceowner_stash;

/* Registers "open" and "dblclick" (the document in the text editor), "edclose" and "edsave" (the editor's). */
void kvo_resourceowner_stash_addmethods(t_class *c);
/* Adds the "root" and "xmlpath" attributes (kvo_resourceowner_docattrs, defaults "resourcefile" and
   "resource"), read and written in the document. */
void kvo_resourceowner_stash_addattrs(t_class *c);

KVO_C_END

#endif
