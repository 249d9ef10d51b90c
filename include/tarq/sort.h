/* Sorting arrays of value pointers.  Tarq_sortsv_flags sorts in place
 * with a comparison function that answers like <=> (only the sign
 * counts): a natural merge sort by default (stable, adapting to existing
 * order), or on request a quicksort with a three-way partition, made
 * stable by sorting pointers to the slots.  The sort operator runs
 * comparisons written in the language through the same entry. */
#ifndef TARQ_SORT_H
#define TARQ_SORT_H

#include "tarq/types.h"

/* A comparison of two values: negative, 0 or positive. */
typedef I32 (*SVCOMPARE_t)(SV *a, SV *b);

/* Flags of Tarq_sortsv_flags. */
#define SORTSV_DESC 0x1   /* descending (still stable for the merge sort) */
#define SORTSV_STABLE 0x2 /* stable quicksort */
#define SORTSV_QSORT 0x4  /* quicksort */

/* Sorts the n values at array in place.  The comparison may die: the
 * die passes through and the scratch space is released by the save
 * stack. */
TQ_API void Tarq_sortsv_flags(SV **array, size_t n, SVCOMPARE_t cmp, U32 flags);
TQ_API void Tarq_sortsv(SV **array, size_t n, SVCOMPARE_t cmp);

/* The comparison that a wrapper comparison (descending, or through
 * pointers to slots) calls; saved and restored around each wrapped sort,
 * so sorts nest. */
TQ_API SVCOMPARE_t TQ_sort_RealCmp;

/* The state of a running sort operator, each saved on the save stack:
 * the first op of the comparison block or sub (or the compiled function's
 * code value), the globs of $a and $b, and the comparison's package. */
TQ_API OP *TQ_sortcop;
TQ_API GV *TQ_firstgv;
TQ_API GV *TQ_secondgv;
TQ_API HV *TQ_sortstash;

#endif
