/* Core-internal interface of the layer records that a signal handler
 * popped in the middle of a call on them (tarqio.cpp). */
#ifndef TARQ_CORE_TARQIO_GRAVES_H
#define TARQ_CORE_TARQIO_GRAVES_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

/* Set while such records wait; the run loop then calls
 * Tarq_despatch_signals_op at its next op (TQ_sig_pending is raised). */
extern bool TQ_tarqio_graves;

/* The run loop's safe point: frees the records when the level of the call
 * that kept them runs its next op (the call has returned), then runs the
 * pending signal handlers.  Keeps TQ_sig_pending up while records still
 * wait.  Can die (a handler may). */
void Tarq_despatch_signals_op(void);

#endif
