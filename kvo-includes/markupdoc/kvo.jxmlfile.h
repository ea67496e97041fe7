/* The XML document layer of the file objects for scripts and patches: one document in the host's XML tree per
   owning object, addressed by atom paths that the layer walks itself, element by element.

   An atom path: a symbol names an element (the first one the root element); "attr", an attribute name and a
   value pick among elements of one name the last one whose attribute reads that value; a number picks among
   elements of one name by position, counting from 0 (a float is rounded). Elements named "text" or "cdata"
   can't be addressed: those names stand for character data.

   Status codes (kvo.xmldocfile.h): JXML_OK done; JXML_FAIL no document loaded, or nothing at the path;
   JXML_BADARG bad argument; JXML_NOCTX no room for the answer. The walk, every element operation, the parse and the save hold the host's critical region 0, so an
   operation on one thread never meets a document that another thread is reading in; the record's fields are
   read and written only inside it, and the entries that change several of them (a read, a new document, the
   editor's save) do it in one step. An owner that checks the loaded flag itself holds the region from the
   check through the operation it allows. */
#ifndef KVO_MARKUPDOC_JXMLFILE_H
#define KVO_MARKUPDOC_JXMLFILE_H

#include "kvo/ext.h"
#include "kvo/xmltree.h"
#include "kvo.xmldocfile.h"

typedef struct _kvo_jxmlfile {
    t_object *owner;              /* every console text is posted at it */
    t_object *editor;             /* the host text editor while one is open, or 0 */
    t_xmltree_document *document; /* always there: the constructor makes an empty one */
    t_symbol *root;               /* root tag */
    t_symbol *posixpath;          /* POSIX form of the file last named, or 0: tells whether a name is ours */
    t_symbol *fullpath;           /* host path name of the file read and written, or 0 */
    t_symbol *xmlpath[2];         /* container tag below the root; second symbol for the owners' use */
    char loaded;                  /* the document is the named file's; the element operations but set need it */
} t_kvo_jxmlfile;

KVO_C_BEGIN

/* ----- life, files and the editor ----- */

/* A record with an empty document (root element holding one empty container), or 0 when memory is short. */
t_kvo_jxmlfile *kvo_jxmlfile_new(t_object *owner);
/* Frees the document, an open editor and the record. */
void kvo_jxmlfile_free(t_kvo_jxmlfile *x);
/* Names the document's file: found on the search path, else taken in the host's default folder. Naming the
   file already named marks the document loaded, naming another one marks it not loaded; no name (0 or the
   empty symbol) forgets the file and leaves the flag. */
void kvo_jxmlfile_filename(t_kvo_jxmlfile *x, t_symbol *name);
/* kvo_jxmlfile_filename, then kvo_jxmlfile_doread. */
void kvo_jxmlfile_read(t_kvo_jxmlfile *x, t_symbol *name);
/* Parses the named file into the document. */
void kvo_jxmlfile_doread(t_kvo_jxmlfile *x);
void kvo_jxmlfile_bang(t_kvo_jxmlfile *x);
/* Parses a file (a host path name or POSIX path) into the document; sets or clears the loaded flag. */
void kvo_jxmlfile_do_document_read(t_kvo_jxmlfile *x, const char *name);
/* A new document (root element holding one empty container) under a name, written nowhere yet. */
void kvo_jxmlfile_newdoc(t_kvo_jxmlfile *x, t_symbol *name);
/* Makes a name (found nowhere: relative names are in the default folder) the file later writes go to, and
   answers its host path name; 0 after posting why it can't be one. */
t_symbol *kvo_jxmlfile_writepath(t_kvo_jxmlfile *x, t_symbol *name);
/* kvo_jxmlfile_writepath, then writes the document there; the loaded flag stays. */
void kvo_jxmlfile_write(t_kvo_jxmlfile *x, t_symbol *name);
/* Writes the document to its file again (nothing without one). */
void kvo_jxmlfile_writeagain(t_kvo_jxmlfile *x);
void kvo_jxmlfile_dowrite(t_kvo_jxmlfile *x);
/* Saves the document; JXML_OK, or JXML_FAIL after posting "error saving xml into NAME". */
long kvo_jxmlfile_do_document_write(t_kvo_jxmlfile *x, const char *name);
/* Posts the document's text. */
void kvo_jxmlfile_print(t_kvo_jxmlfile *x);
/* Shows the editor, or opens it with the document's text. */
void kvo_jxmlfile_open(t_kvo_jxmlfile *x);
void kvo_jxmlfile_openeditor(t_kvo_jxmlfile *x);
/* The owner forwards the editor's "edclose" and "edsave" here. edsave takes the edited text as the document
   and writes it to the document's file: JED_SAVE_HANDLED, or JED_SAVE_FAILED when the text does not parse or
   can't be taken (the file and the editor's text stay). */
void kvo_jxmlfile_edclose(t_kvo_jxmlfile *x);
long kvo_jxmlfile_edsave(t_kvo_jxmlfile *x, char **text, long size, const char *filename, short path);

/* ----- attribute accessors of the owners' "root" and "xmlpath" ----- */

t_max_err kvo_jxmlfile_getroot(t_kvo_jxmlfile *x, void *attr, long *ac, t_atom **av);
t_max_err kvo_jxmlfile_root(t_kvo_jxmlfile *x, void *attr, long ac, t_atom *av);
t_max_err kvo_jxmlfile_getxmlpath(t_kvo_jxmlfile *x, void *attr, long *ac, t_atom **av);
t_max_err kvo_jxmlfile_xmlpath(t_kvo_jxmlfile *x, void *attr, long ac, t_atom *av);
/* The four for kvo_resourceowner_docattrs. */
extern const t_xmldocfile_attrs kvo_jxmlfile_attrs;

/* ----- the walk: nodes handed out belong to the document; use them inside critical region 0 ----- */

/* Walks the atoms from *node (callers give the document) and answers the element reached, or 0. Afterwards
   *node is the parent of the last element stepped into, *tag the last tag named, and *ac / *av are past the
   atoms consumed (the atom the walk stopped at is not). In create mode missing elements are appended. */
t_xmltree_node *kvo_jxmlfile_walk_xmlpath(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_symbol **tag,
                                          t_xmltree_node **node, char create, char verbose);
/* The element at the path (without / with creating): JXML_OK, or JXML_FAIL when there is none. */
long kvo_jxmlfile_get_node(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_xmltree_node **element, char verbose);
long kvo_jxmlfile_set_node(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_xmltree_node **element, char verbose);
/* A new list (free it with object_free) of the elements named by the path's last tag under the last parent:
   JXML_OK, or JXML_FAIL when there are none or the walk stopped before the path's end. */
long kvo_jxmlfile_get_nodeset(t_kvo_jxmlfile *x, long *ac, t_atom **av, t_linklist **list, char verbose);

/* ----- element operations ----- */

/* The element's content. CDATA is decoded from hexBinary: with room for one atom, one object atom holding a
   new memory block of the bytes (the caller frees it); else up to *count longs, one per byte as a signed
   8-bit value. Text is one atom: a long for "int", a float for "float", a symbol otherwise. *count holds the
   room in `out` and receives the atoms written. */
long kvo_jxmlfile_get(t_kvo_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, long *count, t_atom *out,
                      char verbose);
/* (path... attribute-name): one atom, read as outtype. */
long kvo_jxmlfile_getattr(t_kvo_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, long *count, t_atom *out,
                          char verbose);
/* (path... text values...) or (path... cdata values...): finds or makes the element and replaces its content.
   A memory block given as a value is copied and stays the caller's. Works without a loaded document. */
long kvo_jxmlfile_set(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose);
/* (path... name value) */
long kvo_jxmlfile_setattr(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose);
/* (path...): removes the element with everything in it; a path that reaches nothing removes nothing. */
long kvo_jxmlfile_remove(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose);
/* (path... name) */
long kvo_jxmlfile_removeattr(t_kvo_jxmlfile *x, long ac, t_atom *av, char verbose);
/* The number of elements named by the path's last tag under the last parent (0 when there are none). */
long kvo_jxmlfile_count(t_kvo_jxmlfile *x, long ac, t_atom *av, long *count, char verbose);

KVO_C_END

#endif
