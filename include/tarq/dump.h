/* Display forms of strings for dumps and traces. */
#ifndef TARQ_DUMP_H
#define TARQ_DUMP_H

#define PV_ESC_QUOTE 0x01
#define PV_PRETTY_ELLIPSES 0x02
#define PV_PRETTY_LTGT 0x04
#define PV_ESC_FIRSTCHAR 0x08
#define PV_ESC_UNI 0x100
#define PV_ESC_UNI_DETECT 0x200
#define PV_ESC_ALL 0x1000
#define PV_ESC_NOBACKSLASH 0x2000
#define PV_ESC_NOCLEAR 0x4000
#define PV_ESC_RE 0x8000

/* Sets (or with PV_ESC_NOCLEAR appends to) dsv the escaped form of the
 * bytes, at most max characters (0: no limit); *escaped gets the bytes
 * consumed.  Returns dsv's string. */
TQ_API char *Tarq_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags);

/* The escaped form between quotes or angle brackets, the start and end
 * texts around it, and "..." when cut.  Returns dsv's string. */
TQ_API char *Tarq_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                            const char *end_color, U32 flags);

#endif
