/* Version objects and the built-in packages.  A version object is a
 * reference to a hash blessed into "version" holding the components
 * ("version", an array reference), the text as written ("original") and
 * the marks "qv" (dotted-decimal), "alpha", "width" and "vinf".  The
 * built-in packages (UNIVERSAL, version, utf8, Internals and
 * TarqIO::get_layers) are registered while a program is parsed. */
#ifndef TARQ_UNIVERSAL_H
#define TARQ_UNIVERSAL_H

#include "tarq/types.h"

/* The version grammar: where the text ends, or the text itself with the
 * message through errstr (every out pointer may be NULL). */
TQ_API const char *Tarq_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv,
                                        int *ssaw_decimal, int *swidth, bool *salpha);
/* Makes rv a version object from the text; returns where parsing stopped.
 * Dies on text the lax grammar refuses. */
TQ_API const char *Tarq_scan_version(const char *s, SV *rv, bool qv);
/* A new value holding a version object made from ver.  Can die. */
TQ_API SV *Tarq_new_version(SV *ver);
/* Turns ver itself into a version object; returns it.  Can die. */
TQ_API SV *Tarq_upg_version(SV *ver, bool qv);
/* Whether vs is (a reference to) a hash whose "version" refers to an
 * array. */
TQ_API bool Tarq_vverify(SV *vs);
/* The decimal, dotted and text forms (new values; vstringify may return
 * the immortal undef) and the comparison (-1, 0, 1).  They die "Invalid
 * version object" for anything else. */
TQ_API SV *Tarq_vnumify(SV *vs);
TQ_API SV *Tarq_vnormal(SV *vs);
TQ_API SV *Tarq_vstringify(SV *vs);
TQ_API int Tarq_vcmp(SV *lhv, SV *rhv);

/* Class tests: a reference of that kind, an object of (a subclass of) the
 * class, or the name of such a package; does: by name or through isa.
 * Both run get magic and can die. */
TQ_API bool Tarq_sv_derived_from(SV *sv, const char *name);
TQ_API bool Tarq_sv_does(SV *sv, const char *name);
/* Dies with "Usage: Pkg::name(params)". */
TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));
/* Registers the built-in functions. */
TQ_API void Tarq_boot_core_UNIVERSAL(void);
/* Registers the re package and the methods of the named-capture hashes. */
TQ_API void Tarq_boot_core_re(void);

#endif
