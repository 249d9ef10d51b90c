/* Taint checks.  So far only the switch that says whether they are on; the
 * checks themselves come with the taint component. */
#include "tarq/tarq.h"

constinit bool TQ_tainting = false;
