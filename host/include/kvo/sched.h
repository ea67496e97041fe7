/* Queue elements, deferred calls, the global critical region and threads. */
#ifndef KVO_SCHED_H
#define KVO_SCHED_H

#include "kvo/types.h"

KVO_C_BEGIN

typedef struct _qelem t_qelem;

/* The task runs once on the main thread however often the element was set before it ran. */
t_qelem *qelem_new(void *obj, method fn);
void qelem_set(t_qelem *q);
/* Sets the element and puts it at the head of the main-thread queue. */
void qelem_front(t_qelem *q);
void qelem_unset(t_qelem *q);
void qelem_free(t_qelem *q);

typedef void (*defer_fn)(void *x, t_symbol *s, long ac, t_atom *av);
/* Runs at once on the main thread, else queues like defer_low. */
void *defer(void *obj, method fn, t_symbol *s, long ac, t_atom *av);
/* Copies the atoms and runs fn on the main thread after everything already queued. */
void *defer_low(void *obj, method fn, t_symbol *s, long ac, t_atom *av);

/* Clocks: the task runs once, on the scheduler thread, when the host's virtual clock reaches the time set;
   setting a set clock again moves its time. */
typedef struct _clock t_clock;
t_clock *clock_new(void *obj, method fn);
void clock_delay(t_clock *c, long ms);
void clock_fdelay(t_clock *c, double ms);
void clock_unset(t_clock *c);
void clock_free(t_clock *c);

/* One process-wide re-entrant lock; only region 0 exists. */
void critical_enter(long region);
void critical_exit(long region);

long systhread_ismainthread(void);
long systhread_istimerthread(void);

KVO_C_END

#ifdef __cplusplus
/* Holds the global critical region for the rest of the scope, early returns and exceptions included. The region
   is re-entrant, so an entry that takes it itself may be called from code that already holds it. */
class kvo_critical {
public:
    kvo_critical() { critical_enter(0); }
    ~kvo_critical() { critical_exit(0); }
    kvo_critical(const kvo_critical &) = delete;
    kvo_critical &operator=(const kvo_critical &) = delete;
};
#endif

#endif
