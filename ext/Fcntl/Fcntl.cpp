// The compiled half of Fcntl: the platform's file-control constants,
// installed at boot as proxy constants of the stash, and
// Fcntl::constant, which explains a name that is not one of them.
#include "tarq/tarq.h"

#include "constants.inc"

TQ_API void boot_Fcntl(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.06", 4);
    Tarq_newXS("Fcntl::constant", XS_Fcntl_constant, "Fcntl");
    S_install_constants();
    TQ_sub_generation++;
    Tarq_xs_boot_end(ax);
}
