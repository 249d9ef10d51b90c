/*
 * The string helpers that several op functions and extensions share:
 * join, sprintf, vec's bit fields, chop and chomp, the string bitwise
 * operators and transliteration; and the byte case tables.
 */
#ifndef TARQ_DOOP_H
#define TARQ_DOOP_H

#include "tarq/sv.h"

/* Joins the argument-stack slots after mark up to and including sp into
 * sv, with delim between them (the stack may move meanwhile). */
TQ_API void Tarq_do_join(SV *sv, SV *delim, SV **mark, SV **sp);
/* Formats sarg[1 .. len-1] by the format sarg[0] into sv. */
TQ_API void Tarq_do_sprintf(SV *sv, I32 len, SV **sarg);
/* Element offset (size bits wide) of sv's string; and the store through a
 * vec lvalue proxy (its target, offset, width and own value). */
TQ_API UV Tarq_do_vecget(SV *sv, SSize_t offset, IV size);
TQ_API void Tarq_do_vecset(SV *sv);
/* chop: astr gets the character removed.  chomp: the count removed. */
TQ_API void Tarq_do_chop(SV *astr, SV *sv);
TQ_API I32 Tarq_do_chomp(SV *sv);
/* String &, | and ^ (by op type) of left and right into sv. */
TQ_API void Tarq_do_vop(I32 optype, SV *sv, SV *left, SV *right);
/* Transliterates sv by the running trans op; returns the count. */
TQ_API I32 Tarq_do_trans(SV *sv);

/* Lower case of every Latin-1 byte; upper case of every byte whose upper
 * case is one Latin-1 byte, 0xFF marking the three that are not (0xB5,
 * 0xDF and 0xFF itself). */
TQ_API const U8 TQ_latin1_lc[256];
TQ_API const U8 TQ_mod_latin1_uc[256];

/* The one studied scalar and its byte tables (TQ_screamfirst and
 * TQ_screamnext live with the string search). */
TQ_API SV *TQ_lastscream;
TQ_API I32 TQ_maxscream;

#endif
