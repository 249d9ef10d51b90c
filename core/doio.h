/* Core-internal interface of the I/O operators' services (doio.cpp) and
 * the I/O flag bits they share with the op functions. */
#ifndef TARQ_CORE_DOIO_H
#define TARQ_CORE_DOIO_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

/* I/O flag bits besides those of tarq/sv.h. */
constexpr U8 TQ_IOf_FLUSH = 0x04;   /* flush after every print ($|) */
constexpr U8 TQ_IOf_UNTAINT = 0x10; /* what is read is not tainted */

/* The op numbers Tarq_report_evil_fh takes for a handle opened only for
 * input or only for output. */
constexpr I32 TQ_EVIL_INPUT_ONLY = -1;
constexpr I32 TQ_EVIL_OUTPUT_ONLY = -2;

/* Writes the value sv (NULL: nothing) to fp: a plain integer in decimal,
 * anything else as its string converted to the stream's form (bytes or
 * UTF-8).  True when everything was written and the stream shows no
 * error.  Runs get magic; can die (a wide-character warning made fatal,
 * overloading). */
TQ_API bool Tarq_do_print(SV *sv, TarqIO *fp);

/* Warns about the handle of glob gv (or NULL) with I/O value io (or NULL)
 * used by op number op: closed or unopened, or one of TQ_EVIL_INPUT_ONLY
 * and TQ_EVIL_OUTPUT_ONLY.  Can die (a warning made fatal). */
TQ_API void Tarq_report_evil_fh(const GV *gv, const IO *io, I32 op);

/* Makes gv (or NULL) the default output handle, with a reference. */
TQ_API void Tarq_setdefout(GV *gv);

/* The selected output handle, the glob of $, and the value of $\ (NULL
 * when it is unset). */
TQ_API GV *TQ_defoutgv;
TQ_API GV *TQ_ofsgv;
TQ_API SV *TQ_ors_sv;

#endif
