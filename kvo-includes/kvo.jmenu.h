/* jmenu: what the two menu-bar objects share: their XML record's attributes "root" and "xmlpath", reading a
   file, the editor messages, and finding their default menu file among the plug-in's resources. */
#ifndef KVO_JMENU_H
#define KVO_JMENU_H

#include "kvo.jxml-stash.h"

/* The menu objects keep their XML record right after the object header. */
typedef struct _jmenu_owner {
    t_object ob;
    t_jxmlfile *xml;
} t_jmenu_owner;

/* Longest file name taken, in bytes. */
#define JMENU_NAME_MAX 2048

KVO_C_BEGIN

/* A new XML record whose menus are read under the second xmlpath symbol "menu". */
t_jxmlfile *jmenu_newxml(t_object *owner);
/* Adds "root" and "xmlpath" (saved, category "Resourcefile", defaults "resourcefile" and "resource menu"), and
   the methods "dblclick", "open", "edclose" and "edsave". */
void jmenu_classinit(t_class *c);
/* A name longer than JMENU_NAME_MAX posts "path too long! (%s)" and answers 0; otherwise the record is told to
   read it and the answer is 1. */
long jmenu_read(t_jmenu_owner *x, t_symbol *name);
/* Full path of the file NAME.xml among a bundle's resources, or the empty symbol. */
t_symbol *jmenu_resource(void *bundle, const char *name);

KVO_C_END

#endif
