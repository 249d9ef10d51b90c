/* Special variables and the environment, element and hint magic.
 *
 * The special variables ($/, $!, $0 and the rest) are values with '\0'
 * magic whose get and set callbacks here compute or apply them from the
 * interpreter state; %ENV's elements write through to the process
 * environment; deferred elements create their container element only
 * when written; %^H's elements keep the hints chain of the code being
 * compiled. */
#include "tarq/tarq.h"

GV *TQ_envgv;
