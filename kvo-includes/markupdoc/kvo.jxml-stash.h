/* The resource-file layer on the XML document layer of the file objects: typed, numbered resources in the
   first container element under the root. A resource is the element named after its type whose "number"
   attribute reads its number; its content is text, or byte data as hexBinary in a CDATA section. */
#ifndef KVO_MARKUPDOC_JXML_STASH_H
#define KVO_MARKUPDOC_JXML_STASH_H

#include "markupdoc/kvo.jxmlfile.h"

KVO_C_BEGIN

/* All answer JXML_OK on success and JXML_FAIL on failure; the document changes in memory only. */

/* Resources of a type in the first container; the type "types" counts the containers under the root. */
long kvo_jxmlstash_count_resource(t_kvo_jxmlfile *x, t_symbol *type, long *count, char verbose);
/* A resource's content as kvo_jxmlfile_get reads it. */
long kvo_jxmlstash_get_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, t_symbol *outtype, long *count,
                                t_atom *out, char verbose);
/* Writes one value as the resource's text, or as byte data with `binary`; the resource, its container and the
   root are made when missing. A memory block given as the value stays the caller's. */
long kvo_jxmlstash_set_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, t_atom *value, char binary,
                                char verbose);
/* Removes a resource; one that is not there is no failure. */
long kvo_jxmlstash_remove_resource(t_kvo_jxmlfile *x, t_symbol *type, long number, char verbose);

KVO_C_END

#endif
