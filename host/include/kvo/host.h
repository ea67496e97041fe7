/* Control of the host layer itself: start-up, bundles, the main-thread pump, the scheduler thread, the
   console record, outlet probes and the script bridge. Used by the runner and the tests, never by objects. */
#ifndef KVO_HOST_H
#define KVO_HOST_H

#include "kvo/object.h"

KVO_C_BEGIN

/* Starts the host once; the calling thread becomes the main thread. */
void host_init(void);
/* Folders searched for "<class>.bundle" (separated by ':'), replacing the earlier list. */
void host_set_bundle_path(const char *paths);
/* Loads the bundle that defines a class name (also an alias), unless it is loaded. 0 on success. */
t_max_err host_load_class(t_symbol *classname);
/* The bundle an entry was given, and its resource folder. */
typedef struct _bundle t_bundle;
const char *bundle_resource_folder(const t_bundle *b);
/* The bundle that registered a class. */
t_bundle *class_bundle(const t_class *c);

/* The virtual clock: milliseconds since the host started. Only host_clock_advance and tick delays move it.
   The host services its queue and repaints invalid boxes once a tick (a sixtieth of a second): an element
   set again from its own task runs at the next tick, and a box is painted at most once in a tick. */
double host_clock_now(void);
/* Moves the clock on by ms, running in order what falls due on the way: queue passes, clocks, and the paints
   of each display frame. */
void host_clock_advance(double ms);

/* Runs the main-thread work due now (queue elements and deferred calls) for at most max_passes passes; work
   queued during a pass runs in the next. Then paints the boxes that wait for a paint and were not painted in
   this tick yet. Answers how many tasks ran. 0 passes means until nothing is due, at most 10000 passes. */
long host_run_pending(long max_passes);
/* Queued tasks, due now or later. */
long host_pending_count(void);

/* Runs fn(arg) on the scheduler thread and waits for it. */
void host_sched_run(void (*fn)(void *), void *arg);

/* Console record. */
enum { CONSOLE_POST = 0, CONSOLE_WARN = 1, CONSOLE_ERROR = 2 };
typedef struct _console_entry {
    int kind;
    const char *classname; /* "" without an object */
    const char *text;
} t_console_entry;
long host_console_count(void);
/* Valid until the next host_console_clear. */
const t_console_entry *host_console_get(long index);
void host_console_clear(void);
/* Called for each new console entry (the runner prints them); 0 to stop. */
void host_console_listen(void (*fn)(const t_console_entry *e, void *arg), void *arg);
const char *host_console_kindname(int kind);

/* Transcript events of the host's stand-ins (dialogs and the like): one line each, written by the host areas
   and printed by the runner. */
void host_transcript_write(const char *line);
/* Called for each transcript line; 0 to stop. */
void host_transcript_listen(void (*fn)(const char *line, void *arg), void *arg);

/* Probe: an object in "nobox" that records every message reaching its inlets. */
typedef struct _probe_msg {
    long inlet;
    t_symbol *selector;
    long ac;
    t_atom *av; /* valid until the probe is cleared or freed */
} t_probe_msg;
void *host_probe_new(void);
long host_probe_count(void *probe);
const t_probe_msg *host_probe_get(void *probe, long index);
void host_probe_clear(void *probe);
/* Called for each message the probe receives; 0 to stop. */
void host_probe_listen(void *probe, void (*fn)(void *probe, const t_probe_msg *m, void *arg), void *arg);

/* Script bridge: a value method called with a result atom. Answers the method's status; when the result
   holds an atom array its atoms are copied to *ac / *av (sysmem) and the array is freed. */
t_max_err host_script_call(void *x, t_symbol *s, long ac, t_atom *av, long *rac, t_atom **rav);

/* Box help texts: m 1 inlet, 2 outlet. The buffer holds 512 bytes. */
void host_assist(void *x, long m, long index, char *buf);

/* Counters for leak checks. */
long host_live_blocks(void);
long host_live_objects(void);
/* The tables of live objects held: the one in use and replaced ones not yet freed. */
long host_live_tables(void);

KVO_C_END

#endif
