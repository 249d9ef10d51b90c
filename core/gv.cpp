/* Globs and stashes.  So far only the interpreter variables that the value
 * core reads; the symbol tables themselves come with the glob component. */
#include "tarq/tarq.h"

HV *TQ_defstash;
HV *TQ_stashcache;
HV *TQ_curstash;
