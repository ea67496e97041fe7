/* resourceowner: what the objects that own a resource file share: their "root" and "xmlpath" attributes,
   and the arguments of a message that writes one resource, checked the same way with the same console
   texts by every such object. */
#ifndef KVO_RESOURCEOWNER_H
#define KVO_RESOURCEOWNER_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* Adds the attributes "root" (a symbol, default "resourcefile") and "xmlpath" (two symbols, default
   "resource") with the object's accessors, in the inspector category "Resourcefile", saved with the patch. */
void kvo_resourceowner_addattrs(t_class *c, method getroot, method setroot, method getxmlpath, method setxmlpath);

/* Reads (type number value [flag]) from the atoms. The flag is 1 for a value that is an object atom (a memory
   block) and 0 otherwise, unless a long after the value gives it. Answers 1, or 0 after posting at x what is
   missing or wrong. */
long kvo_resourceowner_setargs(void *x, long ac, t_atom *av, t_symbol **type, long *number, t_atom **value,
                               char *binary);

KVO_C_END

#endif
