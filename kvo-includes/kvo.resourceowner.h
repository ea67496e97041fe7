/* resourceowner: what the objects that own a resource file share: their "root" and "xmlpath" attributes,
   and the arguments of a message that writes one resource, checked the same way with the same console
   texts by every such object. */
#ifndef KVO_RESOURCEOWNER_H
#define KVO_RESOURCEOWNER_H

#include "kvo/ext.h"
#include "kvo.xmldocfile.h"

KVO_C_BEGIN

/* Adds the attributes "root" (a symbol) and "xmlpath" (two symbols) with their defaults, in the inspector
   category "Resourcefile", saved with the patch. They are read and written in the document record whose
   pointer the object keeps `doc_offset` bytes into itself, through the accessors of its layer
   (jxmlfile_attrs or kvo_jxmlfile_attrs); without a record they answer JXML_BADARG. */
void kvo_resourceowner_docattrs(t_class *c, long doc_offset, const t_xmldocfile_attrs *layer, const char *root_default,
                                const char *xmlpath_default);

/* Reads (type number value [flag]) from the atoms. The flag is 1 for a value that is an object atom (a memory
   block) and 0 otherwise, unless a long after the value gives it. Answers 1, or 0 after posting at x what is
   missing or wrong. */
long kvo_resourceowner_setargs(void *x, long ac, t_atom *av, t_symbol **type, long *number, t_atom **value,
                               char *binary);

/* The element name of a resource type in a document with this root: in "quorvane" documents the legacy codes
   have names of their own ("TEXT" and the rhythm, duration and velocity lists, whose codes begin with `mark`:
   "Rtm", "Dur", "Vel"). *verbose is cleared for the velocity lists, which many documents lack. */
t_symbol *kvo_resourceowner_element(t_symbol *root, t_symbol *type, char mark, char *verbose);
/* The selector a resource of a type goes out with: "long" becomes "int". */
t_symbol *kvo_resourceowner_outtype(t_symbol *type);

KVO_C_END

#endif
