/* jxmlfile: the XML document library of the interface and file objects. Each owning object keeps one
   record holding one libxml2 document, addresses its elements with atom paths, and reads and writes the
   document's file, optionally through the host's text editor. */
#ifndef KVO_JXMLFILE_H
#define KVO_JXMLFILE_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "kvo/ext.h"
#include "kvo.xmldocfile.h" /* the result codes JXML_* */

/* Size of the buffer jxmlfile_to_xmlXPath writes into, terminating zero included. */
#define JXMLFILE_XPATH_SIZE 2048

typedef struct _jxmlfile {
    t_object *owner;       /* every console text is posted on its behalf */
    t_object *editor;      /* the host text editor showing the document, or 0 */
    xmlDocPtr doc;         /* parsed or new document, or 0 */
    t_symbol *readpath;    /* POSIX path of the file last named, parsed or written, or 0 */
    t_symbol *writepath;   /* POSIX path the next write goes to, or 0 */
    t_symbol *root;        /* tag of the root element */
    t_symbol *xmlpath[2];  /* container element under the root; element type of pictures */
    uint8_t loaded;        /* 1 while doc holds a successfully parsed document */
    t_qelem *readqelem;    /* runs jxmlfile_doread */
    t_qelem *writeqelem;   /* runs jxmlfile_dowrite */
} t_jxmlfile;


KVO_C_BEGIN

/* ----- life ----- */
/* A new record of an owner (0 when memory is short); the owner frees it in its destructor. */
t_jxmlfile *jxmlfile_new(t_object *owner);
/* Releases the document, both queue elements, the editor and the record. */
void jxmlfile_free(t_jxmlfile *x);

/* ----- document files: paths are kept in POSIX form ----- */
/* Locates a file on the search path and makes it the file to read and write; naming the file already read
   marks the document loaded again, naming another one marks it not loaded. */
void jxmlfile_filename(t_jxmlfile *x, t_symbol *name);
/* jxmlfile_filename, then a deferred parse. */
void jxmlfile_read(t_jxmlfile *x, t_symbol *name);
/* Parses the named file into the document (task of readqelem). */
void jxmlfile_doread(t_jxmlfile *x);
/* Parses a file at once unless it is the one loaded; a file not beginning with "<?xml" is left alone. Answers
   nonzero when the caller may go on. */
long jxmlfile_load(t_jxmlfile *x, const char *name, short path);
/* Starts a new document (root element holding one empty container) and writes it at once to the name. */
void jxmlfile_newdoc(t_jxmlfile *x, t_symbol *name);
/* Writes the document to writepath (task of writeqelem); 0, or -1 after reporting a failed write. */
long jxmlfile_dowrite(t_jxmlfile *x);
/* Deferred writes: to a new name, or again to the current one. */
void jxmlfile_write(t_jxmlfile *x, t_symbol *name);
void jxmlfile_writeagain(t_jxmlfile *x);

/* ----- the host's text editor ----- */
/* Shows the document in the editor, making the editor first when there is none. */
void jxmlfile_open(t_jxmlfile *x);
void jxmlfile_openeditor(t_jxmlfile *x);
/* The owner forwards the editor's "edclose" and "edsave" here. edsave takes the edited text as the new
   document and writes it to the editor's file; it answers JED_SAVE_HANDLED, or JED_SAVE_FAILED when the text
   does not parse (the document and the file stay as they were) or the file can't be written. */
void jxmlfile_edclose(t_jxmlfile *x);
long jxmlfile_edsave(t_jxmlfile *x, char **text, long size, const char *filename, short path);

/* ----- the record's state, for its owners: each call reads or writes it inside the critical region ----- */
/* Whether the document is loaded. */
long jxmlfile_isloaded(t_jxmlfile *x);
/* The POSIX path of the file last named, parsed or written, which the document's texts name; 0 before any and
   without a record. */
t_symbol *jxmlfile_readpath(t_jxmlfile *x);
/* The root tag, and the resource type (second xmlpath symbol) that names the resources in messages; the
   empty symbol without a record. */
t_symbol *jxmlfile_roottag(t_jxmlfile *x);
t_symbol *jxmlfile_resourcetype(t_jxmlfile *x);
/* Sets the root tag, the container tag and the resource type; a 0 leaves that one as it is. */
void jxmlfile_settags(t_jxmlfile *x, t_symbol *root, t_symbol *container, t_symbol *type);
/* A new document in memory in place of the record's (root element holding one empty container), loaded;
   0, or JXML_FAIL after posting that a tag is no XML name. */
long jxmlfile_begin(t_jxmlfile *x);
/* Writes the document at once to a POSIX path, which becomes the path written again (see jxmlfile_dowrite). */
long jxmlfile_writeto(t_jxmlfile *x, t_symbol *posix);

/* ----- attribute accessors for the owners' "root" and "xmlpath" attributes ----- */
t_max_err jxmlfile_getroot(t_jxmlfile *x, void *attr, long *ac, t_atom **av);
t_max_err jxmlfile_root(t_jxmlfile *x, void *attr, long ac, t_atom *av);
t_max_err jxmlfile_getxmlpath(t_jxmlfile *x, void *attr, long *ac, t_atom **av);
t_max_err jxmlfile_xmlpath(t_jxmlfile *x, void *attr, long ac, t_atom *av);
/* The four for kvo_resourceowner_docattrs. */
extern const t_xmldocfile_attrs jxmlfile_attrs;

/* ----- atom paths ----- */
/* Appends the XPath text of the remaining atoms to xpath (JXMLFILE_XPATH_SIZE bytes, zero-terminated) and
   consumes them. Answers 0, or -1 when the path names an invalid element or attribute name, holds a value
   XPath can't quote, or doesn't fit; xpath is then left as it was. */
long jxmlfile_to_xmlXPath(long *ac, t_atom **av, char *xpath);

/* The lookups hand out pointers into the document: the caller holds the host's critical region 0 while it
   uses them, since a deferred parse replaces the document under that region. The record's fields (the loaded
   flag, the paths, the tags) are read and written inside it too, by this library alone: owners go through the
   calls above. */

/* Evaluates the path; *result (free it with xmlXPathFreeObject) holds the node set, possibly empty. */
long jxmlfile_get_nodeset(t_jxmlfile *x, long *ac, t_atom **av, xmlXPathObjectPtr *result);
/* The first element the path selects. */
long jxmlfile_get_node(t_jxmlfile *x, long *ac, t_atom **av, xmlNodePtr *node, char verbose);
/* The element of the path, creating every missing element on the way. */
long jxmlfile_set_node(t_jxmlfile *x, long *ac, t_atom **av, xmlNodePtr *node, char verbose);

/* ----- content ----- */
/* Reads the addressed element: text as one atom ("int", "float", else a symbol), or byte data as one
   object atom holding a new memory block (capacity 1, the caller frees it) or as up to *count signed-byte
   longs. *count holds the capacity of `out` and receives the number of atoms written. */
long jxmlfile_get(t_jxmlfile *x, long ac, t_atom *av, t_symbol *outtype, short *count, t_atom *out, char verbose);
/* (path... text value...) or (path... cdata value...): writes the element's content, creating the path. */
long jxmlfile_set(t_jxmlfile *x, long ac, t_atom *av, char verbose);
/* Sets resources 0 to n-1 of a type: the document ends as jxmlfile_set on each path (root container TYPE attr
   number i, then `cdata` when `binary` is set, else `text`, then one value) leaves it, number after number, with
   the same console texts, but each costs its own value and not a walk of the resources before it.
   value(arg, i, &atom) gives the value of number i just before it is written, or answers nonzero to write
   nothing for it; the layer is done with the atom when it asks for the next one or returns. Answers JXML_OK, or
   JXML_FAIL when no document is loaded. */
long jxmlfile_set_resources(t_jxmlfile *x, t_symbol *type, long n, char binary,
                            long (*value)(void *arg, long i, t_atom *out), void *arg);
/* Number of nodes the path selects. */
long jxmlfile_count(t_jxmlfile *x, long ac, t_atom *av, long *count, char verbose);
/* The path of a numbered resource in a resource file: (root container TYPE attr number NUMBER), six atoms; the
   first three alone select every resource of the type. */
void jxmlfile_resource_path(t_jxmlfile *x, t_symbol *type, long number, t_atom path[6]);
/* Resources 0 to n-1 of a type, each read as jxmlfile_get reads its jxmlfile_resource_path into one atom,
   all in one walk of the document: out[i] stays A_NOTHING when the path of number i selects no element or
   its content can't be read. Answers JXML_OK, or the error of a refused path or of no loaded document. */
long jxmlfile_get_resources(t_jxmlfile *x, t_symbol *type, long n, t_symbol *outtype, t_atom *out);

KVO_C_END

#endif
