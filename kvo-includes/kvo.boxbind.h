/* boxbind: the host symbol "#X". While a patch loads, the messages it saved for its newest exercise box are
   sent to "#X", so every such box binds it when it is made, and lets it go at the end of that replay ("done",
   or "surfacedone" of the saved picture). Boxes are made and patches loaded on the main thread, which binds,
   reads and lets the symbol go; the binding is written and read inside the global critical region, where a
   free on either thread clears every binding to the freed box. */
#ifndef KVO_BOXBIND_H
#define KVO_BOXBIND_H

#include "kvo/ext.h"

KVO_C_BEGIN

/* Binds "#X" to the box being made. */
void boxbind_bind(t_object *box);
/* Lets "#X" go at once, on the main thread: for a box that restores itself, with nothing saved left to arrive. */
void boxbind_unbind(void);
/* Whether a message now is a patch replaying what it saved for the box: it comes on the main thread while "#X"
   names the box. */
long boxbind_replaying(const t_object *box);

/* "done": lets "#X" go, on the main thread (a "done" from the scheduler thread is handed to it). Takes the box
   as a method does, so a class may register it as its "done". */
void boxbind_done(t_object *box);
/* "surfacedone" of a box that receives its picture from the patch: `finish` (the picture received takes the old
   one's place) and `stop` (the recording ends) are deferred to the main thread, after the parts deferred before
   them, and "#X" is let go as by boxbind_done. */
void boxbind_surfacedone(t_object *box, method finish, method stop);

KVO_C_END

#endif
