/* xmldocfile: what both XML document layers do alike with their document's file and the host's text editor:
   naming the file, the loaded rule of a naming, showing and closing the editor, the table of their
   "root" and "xmlpath" accessors through which the resource owners reach either layer, and the bytes a
   "cdata" value stands for. Where the layers
   differ on purpose, the difference is a parameter given by the layer. */
#ifndef KVO_XMLDOCFILE_H
#define KVO_XMLDOCFILE_H

#include <string>

#include "kvo/ext.h"

/* Result codes of both document layers (scripts see the numbers). */
enum {
    JXML_OK = 0,
    JXML_FAIL = -1,    /* no document, nothing found, evaluation failed, wrong node, creation failed */
    JXML_BADARG = -2,  /* no record, no keyword, no node set, too few atoms, a value of no usable type */
    JXML_NOCTX = -4    /* no XPath context, or no room for a single atom */
};

/* What a name that the search path does not find becomes. */
typedef enum _xmldocfile_unfound {
    XMLDOCFILE_REFUSE,        /* posts the layer's refusal with the name; nothing is named */
    XMLDOCFILE_DEFAULT_FOLDER /* the name in the host's default folder, where new files go */
} t_xmldocfile_unfound;

/* How a layer names its file. */
typedef struct _xmldocfile_naming {
    t_xmldocfile_unfound unfound;
    const char *refusal; /* console text (one %s: the name) for a name that names no file */
} t_xmldocfile_naming;

/* The four accessors of a layer's "root" and "xmlpath" attributes, taking the layer's record. */
typedef struct _xmldocfile_attrs {
    t_max_err (*getroot)(void *doc, void *attr, long *ac, t_atom **av);
    t_max_err (*root)(void *doc, void *attr, long ac, t_atom *av);
    t_max_err (*getxmlpath)(void *doc, void *attr, long *ac, t_atom **av);
    t_max_err (*xmlpath)(void *doc, void *attr, long ac, t_atom *av);
} t_xmldocfile_attrs;

KVO_C_BEGIN

/* Looks a name up on the search path as the layer says, tells an open editor the file found, and answers 0
   with the file's host path name and POSIX form; -1 after posting the layer's refusal. */
long xmldocfile_locate(const t_xmldocfile_naming *how, t_object *owner, t_object *editor, t_symbol *name,
                       t_symbol **full, t_symbol **posix);
/* The last step of a naming, to take inside critical region 0: another file becomes *named and the answer
   (the new loaded flag) is 0; the file already named answers 1 when `document_there`, else 0. */
char xmldocfile_named(t_symbol **named, t_symbol *posix, bool document_there);

/* Posts why a file did not parse: MAX_ERR_OUT_OF_MEM, its entities would bring in too much text; anything else,
   no well-formed XML. */
void xmldocfile_parse_failed(t_object *owner, const char *name, t_max_err err);

/* Brings an open editor to the front and answers 1; 0 when there is none. */
long xmldocfile_showeditor(t_object *editor);
/* Makes the editor of an owner ("jed" in "nobox", the owner its argument) into *editor and tells it its file
   (0: none yet); answers it, or 0 when the host makes none. */
t_object *xmldocfile_neweditor(t_object *owner, t_object **editor, t_symbol *file);
/* Gives the editor the document's text, UTF-8 whatever the file's own encoding. */
void xmldocfile_settext(t_object *editor, const char *text);
/* The editor window closed: the record forgets it. */
void xmldocfile_edclose(t_object **editor);
/* Frees an open editor with the record; the record forgets it first, so the editor's "edclose" finds none. */
void xmldocfile_freeeditor(t_object **editor);

/* Appends the bytes one value atom of a "cdata" set stands for: a symbol's characters, one byte per number
   (the low eight bits of a long, or of a float cut toward zero; a float too large for that gives 0), a memory
   block whole. Answers false, appending nothing, for an object that is no memory block or an atom of another
   kind: what that means is the layer's to say. */
bool xmldocfile_atom_bytes(const t_atom *a, std::string &out);

KVO_C_END

#endif
