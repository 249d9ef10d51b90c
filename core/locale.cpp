/* Locale handling.  For now this holds only the numeric-locale state that
 * number parsing reads; start-up, the switches between the standard and
 * the user's numeric locale, case folding and collation come with the
 * rest of the component.  With no user locale recorded the numeric state
 * is both standard and local and there is no radix string. */
#include "tarq/tarq.h"

bool TQ_numeric_standard = true;
bool TQ_numeric_local = true;
SV *TQ_numeric_radix_sv = nullptr;
