/* The host's XML tree: documents, elements and character nodes (text and CDATA sections), read from and
   written to files.

   Every handle is a t_xmltree_node; a document is a node too, so a document can be given wherever a node is
   taken. Nodes belong to the tree they are in and are freed with it: removing a child frees it with
   everything below it. A node made by a create function and not yet appended belongs to its maker, who
   appends it or frees it (xmltree_node_free).

   Lookup by name (xmltree_element_getelementsbytagname) answers, in document order, every element of that
   name below the node (its descendants, not only its children). The names "text" and "cdata" stand for the
   node's own text children and CDATA sections; elements that are themselves named "text" or "cdata" are not
   found by name.

   Only what XML 1.0 can hold is made: element and attribute names must be XML names, texts and attribute
   values UTF-8 made of characters XML allows, and a CDATA section must not hold "]]>"; a document holds at
   most one element. Whatever breaks these rules is refused, so every document can be written and read
   back. Texts are UTF-8 and counted in bytes. */
#ifndef KVO_XMLTREE_H
#define KVO_XMLTREE_H

#include "kvo/object.h"

KVO_C_BEGIN

typedef struct _xmltree_node t_xmltree_node;
typedef t_xmltree_node t_xmltree_document;
typedef t_xmltree_node t_xmltree_element;
typedef t_xmltree_node t_xmltree_charnode; /* a text node or a CDATA section */

/* ---------- documents ---------- */

/* A new empty document: no header, no element. Free it with xmltree_document_free. */
t_xmltree_document *xmltree_document_new(void);
/* Frees a document with every node in it. */
void xmltree_document_free(t_xmltree_document *doc);
/* Gives the document an XML declaration (version 1.0) naming the encoding. Documents are always written in
   UTF-8; another encoding name is written as "UTF-8". */
t_max_err xmltree_document_createheader(t_xmltree_document *doc, t_symbol *encoding);
/* Replaces the document's content by the file named by one symbol atom (a host path name, a POSIX path, or a
   name in the host's default folder). Answers 0, or an error when the file can't be read or is no well-formed
   XML; the document then stays as it was. Blank text between elements is dropped; no DTD or external entity
   is loaded. A document type declaration is kept as read, internal subset included, and written back where
   it stood. Internal entity references are replaced by the nodes of their content, but all of them
   together (and the parameter entities a document type declaration reads) may bring in at most the larger
   of 4 MB and eight times what the file holds, text counted by its bytes and every node by the size of a
   node record, in what entities bring in and in the file alike: a file asking for more is refused with
   MAX_ERR_OUT_OF_MEM. A reference to an entity that can't be replaced (declared only by an
   external DTD, or external) stays in its text, which reads without it and is written with it. */
t_max_err xmltree_document_read(t_xmltree_document *doc, t_atom *path);
/* Writes the document, indented, as UTF-8 to the file named by one symbol atom (made when missing, type
   'TEXT'). Answers 0, or an error; the file is only touched once the whole text is made. */
t_max_err xmltree_document_write(t_xmltree_document *doc, t_atom *path);
/* Posts the document's text to the console, one entry per line. */
void xmltree_document_print(t_xmltree_document *doc);

/* For code that works on libxml2's own tree: parses `size` bytes of XML text into a new libxml2 document
   (free it with xmlFreeDoc), with libxml2's parser options (XML_PARSE_...); `name` only names the text in
   libxml2's records. The parameter entities a document type declaration reads are charged as
   xmltree_document_read charges them, against what the text's bytes allow: an internal subset whose
   parameter entities multiply is refused at once with MAX_ERR_OUT_OF_MEM, where libxml2 alone may never
   return. XML_PARSE_HUGE lifts libxml2's limits on one text, name or value only in a text with no document type
   declaration, where no entity can be declared; a text with one is read within libxml2's limits, its check
   of what entities expand to among them. Answers 0 with the document in *out, or an error with *out 0:
   MAX_ERR_GENERIC for no well-formed XML (libxml2's xmlGetLastError then tells why). */
struct _xmlDoc;
t_max_err xmltree_parse_memory(const char *text, long size, const char *name, int options, struct _xmlDoc **out);

/* Nodes of a document, not yet in its tree: 0 when the name or text can't be held (see above). */
t_xmltree_element *xmltree_document_createelement(t_xmltree_document *doc, t_symbol *name);
t_xmltree_charnode *xmltree_document_createtextnode(t_xmltree_document *doc, const char *text);
t_xmltree_charnode *xmltree_document_createcdatasection(t_xmltree_document *doc, const char *text);

/* ---------- nodes ---------- */

/* The element's tag; "text" or "cdata" for character nodes, "#document" for a document. */
t_symbol *xmltree_node_getname(t_xmltree_node *node);
/* The node the node is in, or 0 (a document, or a node not in a tree). */
t_xmltree_node *xmltree_node_getparent(t_xmltree_node *node);
/* Appends a node made by the same document and not yet in a tree. Refused (the child stays its maker's):
   a parent that is no document or element, character data or a second element in a document, a node of
   another document, a node already in a tree, a node into itself. */
t_max_err xmltree_node_appendchild(t_xmltree_node *parent, t_xmltree_node *child);
/* Removes a child of the node and frees it with everything below it. */
t_max_err xmltree_node_removechild(t_xmltree_node *parent, t_xmltree_node *child);
/* Removes and frees every child of the node. */
t_max_err xmltree_node_removeallchildren(t_xmltree_node *node);
/* Frees a node that is in no tree, with its children; refuses a node in a tree or a document. */
t_max_err xmltree_node_free(t_xmltree_node *node);

/* ---------- elements ---------- */

/* A new linked list (free it with object_free; the nodes stay in the tree) of the elements of that name below
   the node, in document order; for "text" and "cdata" the node's own character children of that kind. */
t_linklist *xmltree_element_getelementsbytagname(t_xmltree_node *node, t_symbol *name);
/* The same nodes in the same order, handed one by one to visit (with data) until it answers nonzero; answers
   that node, or 0 when every visit answered 0. Nothing is allocated, so a walk along many siblings costs no
   list; the tree must not change during the walk. */
typedef long (*t_xmltree_visitor)(t_xmltree_node *node, void *data);
t_xmltree_node *xmltree_element_visitbytagname(t_xmltree_node *node, t_symbol *name, t_xmltree_visitor visit,
                                               void *data);

/* Attribute values. The getters answer 0 and the value, or an error when the element has no such attribute;
   a value that is no number reads as 0. */
t_max_err xmltree_element_getattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol **value);
t_max_err xmltree_element_getattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long *value);
t_max_err xmltree_element_getattribute_float(t_xmltree_element *el, t_symbol *name, float *value);
/* The attribute's value as it is held, or 0 when the element has no such attribute; the text is the element's
   and lasts until the attribute changes. */
const char *xmltree_element_getattribute_text(t_xmltree_element *el, t_symbol *name);
/* Sets (or replaces) an attribute: a long in decimal, a float in the shortest form that reads back as the
   same single-precision number. */
t_max_err xmltree_element_setattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol *value);
t_max_err xmltree_element_setattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long value);
t_max_err xmltree_element_setattribute_float(t_xmltree_element *el, t_symbol *name, float value);
/* The same with the value given as one atom (symbol, long or float). */
t_max_err xmltree_element_setattribute(t_xmltree_element *el, t_symbol *name, t_atom *value);
/* Removes an attribute; an attribute that is not there is no error. */
t_max_err xmltree_element_removeattribute(t_xmltree_element *el, t_symbol *name);

/* ---------- character nodes ---------- */

/* Length of the data in bytes (-1 for a node that is no character node). */
long xmltree_charnode_getlength(t_xmltree_charnode *node);
/* A new memory block (the caller frees it) holding `count` bytes of the data from `offset` (a negative count:
   to the end) and a terminating zero; 0 for a node that is no character node. A range past the end is cut
   at the end, and a range never ends in the middle of a UTF-8 character. */
char *xmltree_charnode_substringdata(t_xmltree_charnode *node, long offset, long count);

KVO_C_END

#endif
