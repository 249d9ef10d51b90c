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

/* Spaces per nesting level of dumps (initially 4). */
TQ_API U16 TQ_dumpindent;
/* Full and short type names by svtype. */
TQ_API const char *const svtypenames[];
TQ_API const char *const svshorttypenames[];

/* Prints level × TQ_dumpindent spaces, then the formatted text. */
TQ_API void Tarq_dump_indent(I32 level, TarqIO *file, const char *pat, ...) TQ_PRINTF(3, 4);
TQ_API void Tarq_dump_vindent(I32 level, TarqIO *file, const char *pat, va_list *args);

/* The quoted display of a string buffer (cut to pvlim characters, with \0
 * when a NUL follows in allocated space).  Returns dsv's string. */
TQ_API char *Tarq_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim);

/* The multi-line dump of a value at a level, recursing into referents
 * while nest < maxnest; Tarq_sv_dump dumps on standard error. */
TQ_API void Tarq_do_sv_dump(I32 level, TarqIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim);
TQ_API void Tarq_sv_dump(SV *sv);

/* The dump of a magic chain (each record's fields, counted objects). */
TQ_API void Tarq_do_magic_dump(I32 level, TarqIO *file, const MAGIC *mg, I32 nest, I32 maxnest, bool dumpops,
                               STRLEN pvlim);
TQ_API void Tarq_magic_dump(const MAGIC *mg);

/* Label lines: "NAME = 0x..." and the stash's or glob's name. */
TQ_API void Tarq_do_hv_dump(I32 level, TarqIO *file, const char *name, HV *sv);
TQ_API void Tarq_do_gv_dump(I32 level, TarqIO *file, const char *name, GV *sv);
TQ_API void Tarq_do_gvgv_dump(I32 level, TarqIO *file, const char *name, GV *sv);
TQ_API void Tarq_gv_dump(GV *gv);

/* A one-line summary of a value (the string of a new mortal). */
TQ_API char *Tarq_sv_peek(SV *sv);

/* Op numbers of the op dump: op address -> number, and the last number. */
TQ_API HV *TQ_op_sequence;
TQ_API UV TQ_op_seq;

/* Op and pattern-op dumps (the short forms print on standard error). */
TQ_API void Tarq_do_op_dump(I32 level, TarqIO *file, const OP *o);
TQ_API void Tarq_op_dump(const OP *o);
TQ_API void Tarq_do_pmop_dump(I32 level, TarqIO *file, const PMOP *pm);
TQ_API void Tarq_pmop_dump(PMOP *pm);

/* Whole-program dumps on standard error. */
TQ_API void Tarq_dump_all(void);
TQ_API void Tarq_dump_packsubs(const HV *stash);
TQ_API void Tarq_dump_sub(const GV *gv);
TQ_API void Tarq_dump_form(const GV *gv);
TQ_API void Tarq_dump_eval(void);

#endif
