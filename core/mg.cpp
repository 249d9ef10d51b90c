/* Magic and signals.  So far only the deferred-signal state: handlers count a
 * signal as pending in TQ_sig_pending, and the safe points call
 * Tarq_despatch_signals.  Until the per-signal handler tables exist there is
 * nothing to run, so dispatching only clears the pending count. */
#include "tarq/tarq.h"

constinit volatile sig_atomic_t TQ_sig_pending = 0;

/* Runs the handlers of all pending signals.  With no handler table yet it
 * only resets the pending count.  Does not die while no handler can run. */
void Tarq_despatch_signals(void)
{
    TQ_sig_pending = 0;
}
