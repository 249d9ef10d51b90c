/* Older names of the programming interface, kept so that extensions built
 * against them still link.  Each forwards to the current function with
 * fixed arguments; the interpreter itself calls none of them, and the op
 * function aliases are not in TQ_ppaddr. */
#ifndef TARQ_MATHOMS_H
#define TARQ_MATHOMS_H

#include <stdio.h>

/* Declares the old call signatures that extensions still compile and link against, in two groups:
   ordinary prototypes for value, glob, save, open and pack helpers, then op functions stamped out
   by one macro. Nothing here holds state or sets an order of calls. Only stdio.h is included, so
   TQ_API, TQ_PRINTF, SV, GV, OP and the integer types must already be declared when this header is
   read. A changed parameter or return type breaks callers built against the old one, even where
   the new code still compiles. */
TQ_API OP *Tarq_ref(OP *o, I32 type);
TQ_API void Tarq_sv_unref(SV *sv);
TQ_API void Tarq_sv_taint(SV *sv);
TQ_API IV Tarq_sv_2iv(SV *sv);
TQ_API UV Tarq_sv_2uv(SV *sv);
TQ_API char *Tarq_sv_2pv(SV *sv, STRLEN *lp);
/* The _nolen forms have no lp, so the caller gets a bare pointer. A value with a NUL byte inside
   then looks shorter than it is: for the three bytes a, NUL, b, strlen gives 1. */
TQ_API char *Tarq_sv_2pv_nolen(SV *sv);
TQ_API char *Tarq_sv_2pvbyte_nolen(SV *sv);
TQ_API char *Tarq_sv_2pvutf8_nolen(SV *sv);
TQ_API void Tarq_sv_force_normal(SV *sv);
TQ_API void Tarq_sv_setsv(SV *dsv, SV *ssv);
TQ_API void Tarq_sv_catpvn(SV *dsv, const char *sstr, STRLEN len);
/* Takes the same parameters as Tarq_sv_catpvn, so mixing up the two names compiles without any
   diagnostic. */
TQ_API void Tarq_sv_catpvn_mg(SV *dsv, const char *sstr, STRLEN len);
TQ_API void Tarq_sv_catsv(SV *dsv, SV *ssv);
TQ_API void Tarq_sv_catsv_mg(SV *dsv, SV *ssv);
TQ_API IV Tarq_sv_iv(SV *sv);
TQ_API UV Tarq_sv_uv(SV *sv);
TQ_API NV Tarq_sv_nv(SV *sv);
TQ_API char *Tarq_sv_pvn(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_pvn_nomg(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_pv(SV *sv);
TQ_API char *Tarq_sv_pvn_force(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_pvbyte(SV *sv);
TQ_API char *Tarq_sv_pvbyten(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_pvutf8(SV *sv);
TQ_API char *Tarq_sv_pvutf8n(SV *sv, STRLEN *lp);
TQ_API STRLEN Tarq_sv_utf8_upgrade(SV *sv);
/* Unlike sstr in Tarq_sv_catpvn, buf is not const, so a string literal or other read-only bytes
   must not be passed. */
TQ_API void Tarq_sv_usepvn(SV *sv, char *buf, STRLEN len);
TQ_API void Tarq_sv_usepvn_mg(SV *sv, char *buf, STRLEN len);
TQ_API void Tarq_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen);
TQ_API void Tarq_sv_nolocking(SV *sv);
TQ_API NV Tarq_huge(void);
/* No size is passed for d, so the caller must leave room for the whole encoding. The value 0xE9
   takes two bytes (C3 A9), and 0x10FFFF takes four. */
TQ_API U8 *Tarq_uvuni_to_utf8(U8 *d, UV uv);
TQ_API bool Tarq_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep);
/* The stream is a TarqIO, not a stdio FILE. TQ_PRINTF(2, 3) names the positions of the format and
   of the first variadic argument, so it must change if a parameter is added before them. */
TQ_API int Tarq_fprintf_nocontext(TarqIO *stream, const char *format, ...) TQ_PRINTF(2, 3);
TQ_API int Tarq_printf_nocontext(const char *format, ...) TQ_PRINTF(1, 2);

TQ_API void Tarq_gv_fullname(SV *sv, const GV *gv);
TQ_API void Tarq_gv_efullname(SV *sv, const GV *gv);
/* The forms ending in 3 add a prefix argument, which callers of the two-argument forms cannot
   supply. */
TQ_API void Tarq_gv_fullname3(SV *sv, const GV *gv, const char *prefix);
TQ_API void Tarq_gv_efullname3(SV *sv, const GV *gv, const char *prefix);
TQ_API GV *Tarq_gv_fetchmethod(HV *stash, const char *name);
TQ_API GV *Tarq_gv_SVadd(GV *gv);
TQ_API GV *Tarq_gv_AVadd(GV *gv);
TQ_API GV *Tarq_gv_HVadd(GV *gv);
TQ_API GV *Tarq_gv_IOadd(GV *gv);
TQ_API void Tarq_hv_magic(HV *hv, GV *gv, int how);
TQ_API HV *Tarq_newHV(void);
TQ_API IO *Tarq_newIO(void);
TQ_API void Tarq_save_freesv(SV *sv);
TQ_API void Tarq_save_mortalizesv(SV *sv);
TQ_API void Tarq_save_freeop(OP *o);
TQ_API void Tarq_save_freepv(char *pv);
TQ_API void Tarq_save_op(void);
/* Takes a plain long, whose width depends on the platform (8 bytes on 64-bit Linux, 4 on 64-bit
   Windows), so a pointer to an I32 or IV is no substitute. */
TQ_API void Tarq_save_long(long *longp);
TQ_API void Tarq_save_nogv(GV *gv);
TQ_API void Tarq_save_list(SV **sarg, I32 maxsarg);
/* The name's length is a signed 32-bit I32, not a STRLEN, so a length above 2147483647 does not
   fit. */
TQ_API bool Tarq_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarqIO *supplied_fp);
/* Has the seven parameters of Tarq_do_open in the same order, then svs with its count num, nine in
   all. */
TQ_API bool Tarq_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarqIO *supplied_fp,
                          SV *svs, I32 num);
TQ_API int Tarq_do_binmode(TarqIO *fp, int iotype, int mode);
TQ_API bool Tarq_do_aexec(SV *really, SV **mark, SV **sp);
TQ_API bool Tarq_do_exec(const char *cmd);
/* Differs from Tarq_init_i18nl10n in locale.h only by 14 in place of 10. The spelling is part of
   the link name, so correcting it would break the extensions that use it. */
TQ_API int Tarq_init_i18nl14n(int printwarn);
/* Pattern and data each come with an end pointer, so neither has to end in a NUL and both may
   contain one. */
TQ_API I32 Tarq_unpack_str(const char *pat, const char *patend, const char *s, const char *strbeg,
                           const char *strend, char **new_s, I32 ocnt, U32 flags);
TQ_API void Tarq_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist, SV ***next_in_list,
                          U32 flags);

/* Op functions under older names. */
#define TQ_MATHOMS_OP_ALIAS(alias) TQ_API OP *alias(OP *op);
/* The macro supplies the semicolon, so the entries have none. It pastes no tokens: each entry
   gives the full function name, which keeps it searchable, and Tarq_pp_dump becomes TQ_API OP
   *Tarq_pp_dump(OP *op);. An entry only declares, so a new one also needs a definition under that
   name. The #undef after the list keeps the macro out of including files. */
TQ_MATHOMS_OP_ALIAS(Tarq_pp_dump)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_dofile)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_dbmclose)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_read)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_recv)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_seek)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_fcntl)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gsockopt)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_getsockname)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_lstat)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftbinary)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_fteowned)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftzero)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftsock)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftchr)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftblk)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftfile)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftdir)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftpipe)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftsuid)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftsgid)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftsvtx)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftsize)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftmtime)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftatime)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftctime)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftrwrite)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftrexec)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_fteread)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ftewrite)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_fteexec)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_localtime)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_shmget)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_msgget)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_shmctl)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_msgctl)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_shmread)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_msgsnd)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_msgrcv)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_semop)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ghbyname)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ghbyaddr)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gnbyname)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gnbyaddr)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gpbyname)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gpbynumber)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gsbyname)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gsbyport)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gpwnam)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_gpwuid)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ggrnam)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_ggrgid)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_unlink)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_chmod)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_utime)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_kill)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_symlink)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_syswrite)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_dor)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_dorassign)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_andassign)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_orassign)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_lcfirst)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_slt)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_sgt)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_sge)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_rindex)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_hex)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_pop)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_cos)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_exp)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_log)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_sqrt)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_bit_xor)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_rv2hv)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_keys)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_values)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_scalar)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_regcmaybe)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_lineseq)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_scope)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_padany)
TQ_MATHOMS_OP_ALIAS(Tarq_pp_mapstart)
#undef TQ_MATHOMS_OP_ALIAS

#endif
