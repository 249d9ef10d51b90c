// The compiled half of threads.  The interpreter runs every program in
// one thread, so the module registers no function: its boot function
// only checks the module's version and runs the UNITCHECK blocks.
#include "tarq/tarq.h"

TQ_API void boot_threads(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.75", 4);
    Tarq_xs_boot_end(ax);
}
