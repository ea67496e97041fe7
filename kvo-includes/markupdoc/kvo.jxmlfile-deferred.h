/* The XML document layer for box objects: the same document and element operations, with reading and
   writing done later on the main thread by two queue elements, so that a message from the scheduler thread
   never waits for a file. */
#ifndef KVO_MARKUPDOC_JXMLFILE_DEFERRED_H
#define KVO_MARKUPDOC_JXMLFILE_DEFERRED_H

#include "markupdoc/kvo.jxmlfile.h"

typedef struct _kvo_jxmlfile_deferred {
    t_kvo_jxmlfile *layer; /* the document and its file names */
    t_symbol *readpath;    /* host path name of the file named last, where the search path found it: what
                              reads parse, whatever later writes name */
    t_qelem *readqelem;    /* runs kvo_jxmlfile_deferred_doread */
    t_qelem *writeqelem;   /* runs kvo_jxmlfile_deferred_dowrite */
} t_kvo_jxmlfile_deferred;

KVO_C_BEGIN

/* A record with an empty document, or 0 when memory is short. */
t_kvo_jxmlfile_deferred *kvo_jxmlfile_deferred_new(t_object *owner);
/* Cancels pending reads and writes and frees the layer (editor included) and the record. */
void kvo_jxmlfile_deferred_free(t_kvo_jxmlfile_deferred *x);
/* Names the file at once (kvo_jxmlfile_filename), without reading it. */
void kvo_jxmlfile_deferred_filename(t_kvo_jxmlfile_deferred *x, t_symbol *name);
/* Names the file and schedules the parse. */
void kvo_jxmlfile_deferred_read(t_kvo_jxmlfile_deferred *x, t_symbol *name);
/* Schedules a parse of the file named last. */
void kvo_jxmlfile_deferred_bang(t_kvo_jxmlfile_deferred *x);
void kvo_jxmlfile_deferred_doread(t_kvo_jxmlfile_deferred *x);
/* Makes a name the file to write and schedules the save. */
void kvo_jxmlfile_deferred_write(t_kvo_jxmlfile_deferred *x, t_symbol *name);
/* Schedules a save to the file to write: the file named last, until a write names another. */
void kvo_jxmlfile_deferred_writeagain(t_kvo_jxmlfile_deferred *x);
void kvo_jxmlfile_deferred_dowrite(t_kvo_jxmlfile_deferred *x);
/* kvo_jxmlfile_set on a loaded document only: JXML_FAIL without one. */
long kvo_jxmlfile_deferred_set(t_kvo_jxmlfile_deferred *x, long ac, t_atom *av, char verbose);

KVO_C_END

#endif
