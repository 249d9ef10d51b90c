/*
 * Packing values into binary strings and unpacking them by templates.
 * A template is a string of type letters with modifiers and counts; see
 * core/builtins/pp_pack.cpp.
 */
#ifndef TARQ_PACK_H
#define TARQ_PACK_H

#include "tarq/sv.h"

/* Modifier bits of a template letter and mode bits of a template walk. */
#define TMPL_SHRIEK 0x100
#define TMPL_BIG 0x200
#define TMPL_LITTLE 0x400
#define TMPL_PACK 0x01
#define TMPL_COMMA_WARNED 0x02
#define TMPL_SLASH 0x04
#define TMPL_DO_UTF8 0x08
#define TMPL_ONLY_ONE 0x10
#define TMPL_CHAR_MODE 0x20
#define TMPL_WAS_UTF8 0x40

/* uuencode map (6-bit value to character), its inverse, set bits per byte. */
TQ_API const char TQ_uuemap[65];
TQ_API const unsigned char TQ_uudmap[256];
TQ_API const unsigned char TQ_bitcount[256];

/* Unpacks [s, strend) by the template [pat, patend), pushing new mortal
   values on the argument stack; returns how many.  Can die. */
TQ_API I32 Tarq_unpackstring(const char *pat, const char *patend, const char *s, const char *strend,
                             U32 flags);

/* Packs the values [beglist, endlist) by the template, appending to cat.
   Can die. */
TQ_API void Tarq_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist);

#endif
