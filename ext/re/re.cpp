/* The re module: the debugging build of the pattern engine.  The engine
 * itself is core/regcomp.cpp compiled with TARQ_RE_DEBUG; this file holds
 * the module's boot function and its two functions, re::install (the
 * address of the engine table, for the lexical hint "regcomp") and
 * re::regmust (a pattern's anchored and floating substrings), and the
 * engine-table slots whose matcher side is not built yet. */
#include "regcomp.h"

/* Slots of the matcher side.  They die plainly until the matcher exists. */
[[noreturn]] static void S_unbuilt(const char *name)
{
    Tarq_croak("panic: %s is not available yet", name);
}

I32 my_regexec(REGEXP *, char *, char *, char *, SSize_t, SV *, void *, U32) { S_unbuilt("my_regexec"); }
char *my_re_intuit_start(REGEXP *, SV *, char *, char *, U32, re_scream_pos_data *)
{
    S_unbuilt("my_re_intuit_start");
}
void my_reg_numbered_buff_fetch(REGEXP *, I32, SV *) { S_unbuilt("my_reg_numbered_buff_fetch"); }
void my_reg_numbered_buff_store(REGEXP *, I32, SV const *) { S_unbuilt("my_reg_numbered_buff_store"); }
I32 my_reg_numbered_buff_length(REGEXP *, const SV *, I32) { S_unbuilt("my_reg_numbered_buff_length"); }
SV *my_reg_named_buff(REGEXP *, SV *, SV *, U32) { S_unbuilt("my_reg_named_buff"); }
SV *my_reg_named_buff_iter(REGEXP *, const SV *, U32) { S_unbuilt("my_reg_named_buff_iter"); }
