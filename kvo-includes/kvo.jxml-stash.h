/* jxmlstash: an XML document used as a resource file. Resources are elements named after their type, with
   a "number" attribute, inside the container elements (first xmlpath symbol) under the root; their content
   is text, or byte data as hexBinary in a CDATA section. Menus are "menu" resources holding a "menu-title",
   "menu-item" elements and optional "menu-command" elements, numbered like the items. */
#ifndef KVO_JXML_STASH_H
#define KVO_JXML_STASH_H

#include "kvo.jxmlfile.h"

KVO_C_BEGIN

/* All answer 0 on success and -1 on failure, after posting why. */

/* Resources of a type over all containers; the type "types" counts the containers. */
long jxmlstash_count_resource(t_jxmlfile *x, t_symbol *type, long *count, char verbose);
/* Reads a resource as jxmlfile_get does: one text atom, or byte data as a block the caller frees (capacity 1)
   or as up to *count signed-byte longs. */
long jxmlstash_get_resource(t_jxmlfile *x, t_symbol *type, long number, t_symbol *outtype, short *count,
                            t_atom *out, char verbose);
/* Writes one value as the resource's text, or as byte data when `binary` is set (an object atom gives its
   whole memory block). The document changes in memory only. */
long jxmlstash_set_resource(t_jxmlfile *x, t_symbol *type, long number, t_atom *value, char binary, char verbose);

/* Menus: the second xmlpath symbol names the menu source in messages. */
long jxmlstash_get_menutitle(t_jxmlfile *x, long menu, t_symbol *outtype, short *count, t_atom *out, char verbose);
long jxmlstash_count_menuitems(t_jxmlfile *x, long menu, long *count, char verbose);
/* The item's label; with `withcommand`, "label/word" where word begins the item's command text. */
long jxmlstash_get_menuitem(t_jxmlfile *x, long menu, long item, t_symbol *outtype, short *count, t_atom *out,
                            char withcommand, char verbose);

/* Shows the document in the host's text editor, or an alert when none is loaded. */
void jxmlstash_open(t_jxmlfile *x);
/* Loads the named resource file found on the search path and answers its host path name; a name that is not
   found starts a new file of that name, written at once, and answers 0. */
t_symbol *jxmlstash_read(t_jxmlfile *x, t_symbol *name);

KVO_C_END

#endif
