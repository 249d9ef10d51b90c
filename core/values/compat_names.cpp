/* The older names of the programming interface: each forwards to the
 * current function with the arguments its row fixes.  Nothing in the
 * interpreter calls these. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"

#include <math.h>
#include <stdarg.h>

// The third argument is fixed to true, so callers of this name cannot choose it; those that need
// false must call Tarq_doref directly.
OP *Tarq_ref(OP *o, I32 type) { return Tarq_doref(o, type, true); }
void Tarq_sv_unref(SV *sv) { Tarq_sv_unref_flags(sv, 0); }
void Tarq_sv_taint(SV *sv) { Tarq_sv_magic(sv, nullptr, 't', nullptr, 0); }
// SV_GMAGIC makes the conversion run get magic first, so on a tied value each call through this
// name fetches again.
IV Tarq_sv_2iv(SV *sv) { return Tarq_sv_2iv_flags(sv, SV_GMAGIC); }
UV Tarq_sv_2uv(SV *sv) { return Tarq_sv_2uv_flags(sv, SV_GMAGIC); }
char *Tarq_sv_2pv(SV *sv, STRLEN *lp) { return Tarq_sv_2pv_flags(sv, lp, SV_GMAGIC); }
// With a null length pointer the caller gets only the start of the string and cannot tell an
// embedded NUL byte from the end. Use Tarq_sv_2pv where the length matters.
char *Tarq_sv_2pv_nolen(SV *sv) { return Tarq_sv_2pv_flags(sv, nullptr, SV_GMAGIC); }
char *Tarq_sv_2pvbyte_nolen(SV *sv) { return Tarq_sv_2pvbyte(sv, nullptr); }
char *Tarq_sv_2pvutf8_nolen(SV *sv) { return Tarq_sv_2pvutf8(sv, nullptr); }
void Tarq_sv_force_normal(SV *sv) { Tarq_sv_force_normal_flags(sv, 0); }
// Tarq_av_make adds SV_NOSTEAL to the same call and this row does not, so nothing here asks for
// the source's buffer to be left alone.
void Tarq_sv_setsv(SV *dsv, SV *ssv) { Tarq_sv_setsv_flags(dsv, ssv, SV_GMAGIC); }
void Tarq_sv_catpvn(SV *dsv, const char *s, STRLEN len) { Tarq_sv_catpvn_flags(dsv, s, len, SV_GMAGIC); }
// SV_SMAGIC also runs set magic on the target once the bytes are appended. The form without _mg
// leaves that to the caller.
void Tarq_sv_catpvn_mg(SV *dsv, const char *s, STRLEN len) { Tarq_sv_catpvn_flags(dsv, s, len, SV_GMAGIC | SV_SMAGIC); }
void Tarq_sv_catsv(SV *dsv, SV *ssv) { Tarq_sv_catsv_flags(dsv, ssv, SV_GMAGIC); }
void Tarq_sv_catsv_mg(SV *dsv, SV *ssv) { Tarq_sv_catsv_flags(dsv, ssv, SV_GMAGIC | SV_SMAGIC); }
// A value that already holds an integer is read straight from its slot, with no conversion call
// and no get magic. Only the other path passes SV_GMAGIC.
IV Tarq_sv_iv(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC); }
UV Tarq_sv_uv(SV *sv) { return SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, SV_GMAGIC); }
// The test is for a stored floating value only, so a value holding just an integer goes through
// Tarq_sv_2nv.
NV Tarq_sv_nv(SV *sv) { return SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv); }

// Returns the value's own buffer when it is already a string, so the pointer is good only until
// the value is changed or freed. That path writes through lp unchecked, so lp must not be null.
// For a value holding "abc" it sets *lp to 3.
char *Tarq_sv_pvn(SV *sv, STRLEN *lp)
{
    if (SvPOK(sv)) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarq_sv_2pv_flags(sv, lp, SV_GMAGIC);
}

// Differs from Tarq_sv_pvn only when a conversion is needed: flags of 0 leave get magic out, for
// callers that have already run it and must not fetch twice.
char *Tarq_sv_pvn_nomg(SV *sv, STRLEN *lp)
{
    if (SvPOK(sv)) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarq_sv_2pv_flags(sv, lp, 0);
}

char *Tarq_sv_pv(SV *sv) { return SvPOK(sv) ? SvPVX(sv) : Tarq_sv_2pv_flags(sv, nullptr, SV_GMAGIC); }
char *Tarq_sv_pvn_force(SV *sv, STRLEN *lp) { return Tarq_sv_pvn_force_flags(sv, lp, SV_GMAGIC); }

char *Tarq_sv_pvbyte(SV *sv)
{
    // The conversion must come before the pointer is taken, because it may rewrite the buffer. It
    // works on sv itself and not on a copy, so other users of the value see the new form.
    Tarq_sv_utf8_downgrade(sv, false);
    return Tarq_sv_pv(sv);
}

char *Tarq_sv_pvbyten(SV *sv, STRLEN *lp)
{
    Tarq_sv_utf8_downgrade(sv, false);
    return Tarq_sv_pvn(sv, lp);
}

char *Tarq_sv_pvutf8(SV *sv)
{
    // Upgrading runs get magic and may lengthen the string, so it precedes the fetch of the
    // pointer. If the value is a string afterwards, Tarq_sv_pv takes its direct path and does not
    // run the magic again.
    Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
    return Tarq_sv_pv(sv);
}

char *Tarq_sv_pvutf8n(SV *sv, STRLEN *lp)
{
    // The length reported is in bytes after the upgrade: a one-character string holding 0xE9
    // becomes the bytes C3 A9, and *lp is 2.
    Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
    return Tarq_sv_pvn(sv, lp);
}

STRLEN Tarq_sv_utf8_upgrade(SV *sv) { return Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0); }
void Tarq_sv_usepvn(SV *sv, char *buf, STRLEN len) { Tarq_sv_usepvn_flags(sv, buf, len, 0); }
void Tarq_sv_usepvn_mg(SV *sv, char *buf, STRLEN len) { Tarq_sv_usepvn_flags(sv, buf, len, SV_SMAGIC); }

void Tarq_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen)
{
    Tarq_sv_insert_flags(bigstr, offset, len, little, littlelen, SV_GMAGIC);
}

void Tarq_sv_nolocking(SV *) {}
// HUGE_VAL is positive infinity where doubles follow IEEE 754.
NV Tarq_huge(void) { return (NV)HUGE_VAL; }
U8 *Tarq_uvuni_to_utf8(U8 *d, UV uv) { return Tarq_uvuni_to_utf8_flags(d, uv, 0); }
// The null last argument drops the character count, so the caller learns only the verdict and the
// position stored through ep.
bool Tarq_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep) { return Tarq_is_utf8_string_loclen(s, len, ep, nullptr); }

int Tarq_fprintf_nocontext(TarqIO *stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The count is held in a variable so that va_end runs before the return; C requires it in the
    // same function as va_start.
    const SSize_t n = TarqIO_vprintf(stream, format, ap);
    va_end(ap);
    return (int)n;
}

int Tarq_printf_nocontext(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The stream is looked up on every call and not remembered between calls.
    const SSize_t n = TarqIO_vprintf(Tarq_TarqIO_stdout(), format, ap);
    va_end(ap);
    return (int)n;
}

/* The glob itself as the target gets the "*" prefix. */
void Tarq_gv_fullname(SV *sv, const GV *gv) { Tarq_gv_fullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true); }
// The test compares addresses, not contents: only when sv and gv are the same object is the prefix
// "*", otherwise it is empty.
void Tarq_gv_efullname(SV *sv, const GV *gv) { Tarq_gv_efullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true); }
void Tarq_gv_fullname3(SV *sv, const GV *gv, const char *prefix) { Tarq_gv_fullname4(sv, gv, prefix, true); }
void Tarq_gv_efullname3(SV *sv, const GV *gv, const char *prefix) { Tarq_gv_efullname4(sv, gv, prefix, true); }
GV *Tarq_gv_fetchmethod(HV *stash, const char *name) { return Tarq_gv_fetchmethod_autoload(stash, name, true); }
GV *Tarq_gv_SVadd(GV *gv) { return Tarq_gv_add_by_type(gv, SVt_NULL); }
GV *Tarq_gv_AVadd(GV *gv) { return Tarq_gv_add_by_type(gv, SVt_PVAV); }
GV *Tarq_gv_HVadd(GV *gv) { return Tarq_gv_add_by_type(gv, SVt_PVHV); }
GV *Tarq_gv_IOadd(GV *gv) { return Tarq_gv_add_by_type(gv, SVt_PVIO); }
void Tarq_hv_magic(HV *hv, GV *gv, int how) { Tarq_sv_magic((SV *)hv, (SV *)gv, how, nullptr, 0); }
HV *Tarq_newHV(void) { return (HV *)Tarq_newSV_type(SVt_PVHV); }
IO *Tarq_newIO(void) { return (IO *)Tarq_newSV_type(SVt_PVIO); }

// Only the pointer and its kind are pushed here. The kind decides what happens when the scope is
// left, so the pointer must stay valid until then. The rows below differ mainly in that kind.
void Tarq_save_freesv(SV *sv) { Tarq_save_pushptr((void *)sv, SAVEt_FREESV); }
void Tarq_save_mortalizesv(SV *sv) { Tarq_save_pushptr((void *)sv, SAVEt_MORTALIZESV); }
void Tarq_save_freeop(OP *o) { Tarq_save_pushptr((void *)o, SAVEt_FREEOP); }
void Tarq_save_freepv(char *pv) { Tarq_save_pushptr((void *)pv, SAVEt_FREEPV); }
// Takes no argument: the pointer saved is whatever TQ_op holds at the moment of the call.
void Tarq_save_op(void) { Tarq_save_pushptr((void *)TQ_op, SAVEt_OP); }
void Tarq_save_nogv(GV *gv) { Tarq_save_pushptr((void *)gv, SAVEt_NOGV); }

/* A long is as wide as an IV here, and the long kind restores only 32
 * bits: the long is saved with the IV kind, so that all of it comes back. */
void Tarq_save_long(long *longp)
{
    // Where a long has 4 bytes and an IV 8, saving and restoring through the cast pointer would
    // touch 4 bytes beyond the variable, so such a platform must fail to build.
    static_assert(sizeof(long) == sizeof(IV), "a long is saved as an IV");
    Tarq_save_iv((IV *)longp);
}

/* Each value is restored from a copy taken now. */
void Tarq_save_list(SV **sarg, I32 maxsarg)
{
    // maxsarg is the last index, not a count from zero: with 3 the entries sarg[1] to sarg[3] are
    // saved, sarg[0] is never touched, and 0 or less saves nothing.
    for (I32 i = 1; i <= maxsarg; i++) {
        SV *const copy = Tarq_newSV(0);
        Tarq_sv_setsv_flags(copy, sarg[i], SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        // The entry is pushed only once the copy is complete, so a die during the copy, whose get
        // magic may run code, leaves no entry with a half-made value to restore.
        Tarq_save_pushptrptr((void *)sarg[i], (void *)copy, SAVEt_ITEM);
    }
}

bool Tarq_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarqIO *supplied_fp)
{
    return Tarq_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, nullptr, 0);
}

bool Tarq_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarqIO *supplied_fp,
                   SV *svs, I32)
{
    // The list always has one entry, whatever count the caller passes in the unnamed last
    // parameter. It lives on this function's stack, so its address is good only during the call.
    SV *list[1] = {svs};
    return Tarq_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, list, 1);
}

int Tarq_do_binmode(TarqIO *fp, int iotype, int mode) { return TarqIO_binmode(fp, iotype, mode, ":raw"); }
bool Tarq_do_aexec(SV *really, SV **mark, SV **sp) { return Tarq_do_aexec5(really, mark, sp, 0, 0); }
bool Tarq_do_exec(const char *cmd) { return Tarq_do_exec3(cmd, 0, 0); }
// The two names differ in their digits: 14 in this one, 10 in the target.
int Tarq_init_i18nl14n(int printwarn) { return Tarq_init_i18nl10n(printwarn); }

I32 Tarq_unpack_str(const char *pat, const char *patend, const char *s, const char *, const char *strend, char **,
                    I32, U32 flags)
{
    // The unnamed parameters are accepted so that old calls still compile, but their values are
    // dropped; only the pattern, the string bounds and flags go on.
    return Tarq_unpackstring(pat, patend, s, strend, flags);
}

void Tarq_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist, SV ***, U32)
{
    Tarq_packlist(cat, pat, patend, beglist, endlist);
}

/* ---- op functions under older names ---------------------------------- */

#define TQ_OP_ALIAS(alias, target)                                                                      \
    OP *alias(OP *op) { return target(op); }

// Each row expands to a whole function definition, hence no semicolons. The target gets the same
// op pointer and no hint of the alias used, so where several aliases share a target, any
// difference between them must come from the op or other state.
TQ_OP_ALIAS(Tarq_pp_dump, Tarq_pp_goto)
TQ_OP_ALIAS(Tarq_pp_dofile, Tarq_pp_require)
TQ_OP_ALIAS(Tarq_pp_dbmclose, Tarq_pp_untie)
TQ_OP_ALIAS(Tarq_pp_read, Tarq_pp_sysread)
TQ_OP_ALIAS(Tarq_pp_recv, Tarq_pp_sysread)
TQ_OP_ALIAS(Tarq_pp_seek, Tarq_pp_sysseek)
TQ_OP_ALIAS(Tarq_pp_fcntl, Tarq_pp_ioctl)
TQ_OP_ALIAS(Tarq_pp_gsockopt, Tarq_pp_ssockopt)
TQ_OP_ALIAS(Tarq_pp_getsockname, Tarq_pp_getpeername)
TQ_OP_ALIAS(Tarq_pp_lstat, Tarq_pp_stat)
TQ_OP_ALIAS(Tarq_pp_ftbinary, Tarq_pp_fttext)
TQ_OP_ALIAS(Tarq_pp_fteowned, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftzero, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftsock, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftchr, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftblk, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftfile, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftdir, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftpipe, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftsuid, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftsgid, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftsvtx, Tarq_pp_ftrowned)
TQ_OP_ALIAS(Tarq_pp_ftsize, Tarq_pp_ftis)
TQ_OP_ALIAS(Tarq_pp_ftmtime, Tarq_pp_ftis)
TQ_OP_ALIAS(Tarq_pp_ftatime, Tarq_pp_ftis)
TQ_OP_ALIAS(Tarq_pp_ftctime, Tarq_pp_ftis)
TQ_OP_ALIAS(Tarq_pp_ftrwrite, Tarq_pp_ftrread)
TQ_OP_ALIAS(Tarq_pp_ftrexec, Tarq_pp_ftrread)
TQ_OP_ALIAS(Tarq_pp_fteread, Tarq_pp_ftrread)
TQ_OP_ALIAS(Tarq_pp_ftewrite, Tarq_pp_ftrread)
TQ_OP_ALIAS(Tarq_pp_fteexec, Tarq_pp_ftrread)
TQ_OP_ALIAS(Tarq_pp_localtime, Tarq_pp_gmtime)
TQ_OP_ALIAS(Tarq_pp_shmget, Tarq_pp_semget)
TQ_OP_ALIAS(Tarq_pp_msgget, Tarq_pp_semget)
TQ_OP_ALIAS(Tarq_pp_shmctl, Tarq_pp_semctl)
TQ_OP_ALIAS(Tarq_pp_msgctl, Tarq_pp_semctl)
TQ_OP_ALIAS(Tarq_pp_shmread, Tarq_pp_shmwrite)
TQ_OP_ALIAS(Tarq_pp_msgsnd, Tarq_pp_shmwrite)
TQ_OP_ALIAS(Tarq_pp_msgrcv, Tarq_pp_shmwrite)
TQ_OP_ALIAS(Tarq_pp_semop, Tarq_pp_shmwrite)
TQ_OP_ALIAS(Tarq_pp_ghbyname, Tarq_pp_ghostent)
TQ_OP_ALIAS(Tarq_pp_ghbyaddr, Tarq_pp_ghostent)
TQ_OP_ALIAS(Tarq_pp_gnbyname, Tarq_pp_gnetent)
TQ_OP_ALIAS(Tarq_pp_gnbyaddr, Tarq_pp_gnetent)
TQ_OP_ALIAS(Tarq_pp_gpbyname, Tarq_pp_gprotoent)
TQ_OP_ALIAS(Tarq_pp_gpbynumber, Tarq_pp_gprotoent)
TQ_OP_ALIAS(Tarq_pp_gsbyname, Tarq_pp_gservent)
TQ_OP_ALIAS(Tarq_pp_gsbyport, Tarq_pp_gservent)
TQ_OP_ALIAS(Tarq_pp_gpwnam, Tarq_pp_gpwent)
TQ_OP_ALIAS(Tarq_pp_gpwuid, Tarq_pp_gpwent)
TQ_OP_ALIAS(Tarq_pp_ggrnam, Tarq_pp_ggrent)
TQ_OP_ALIAS(Tarq_pp_ggrgid, Tarq_pp_ggrent)
TQ_OP_ALIAS(Tarq_pp_unlink, Tarq_pp_chown)
TQ_OP_ALIAS(Tarq_pp_chmod, Tarq_pp_chown)
TQ_OP_ALIAS(Tarq_pp_utime, Tarq_pp_chown)
TQ_OP_ALIAS(Tarq_pp_kill, Tarq_pp_chown)
TQ_OP_ALIAS(Tarq_pp_symlink, Tarq_pp_link)
TQ_OP_ALIAS(Tarq_pp_syswrite, Tarq_pp_send)
TQ_OP_ALIAS(Tarq_pp_dor, Tarq_pp_defined)
TQ_OP_ALIAS(Tarq_pp_dorassign, Tarq_pp_defined)
TQ_OP_ALIAS(Tarq_pp_andassign, Tarq_pp_and)
TQ_OP_ALIAS(Tarq_pp_orassign, Tarq_pp_or)
TQ_OP_ALIAS(Tarq_pp_lcfirst, Tarq_pp_ucfirst)
TQ_OP_ALIAS(Tarq_pp_slt, Tarq_pp_sle)
TQ_OP_ALIAS(Tarq_pp_sgt, Tarq_pp_sle)
TQ_OP_ALIAS(Tarq_pp_sge, Tarq_pp_sle)
TQ_OP_ALIAS(Tarq_pp_rindex, Tarq_pp_index)
TQ_OP_ALIAS(Tarq_pp_hex, Tarq_pp_oct)
TQ_OP_ALIAS(Tarq_pp_pop, Tarq_pp_shift)
TQ_OP_ALIAS(Tarq_pp_cos, Tarq_pp_sin)
TQ_OP_ALIAS(Tarq_pp_exp, Tarq_pp_sin)
TQ_OP_ALIAS(Tarq_pp_log, Tarq_pp_sin)
TQ_OP_ALIAS(Tarq_pp_sqrt, Tarq_pp_sin)
TQ_OP_ALIAS(Tarq_pp_bit_xor, Tarq_pp_bit_or)
TQ_OP_ALIAS(Tarq_pp_rv2hv, Tarq_pp_rv2av)
TQ_OP_ALIAS(Tarq_pp_keys, Tarq_do_kv)
TQ_OP_ALIAS(Tarq_pp_values, Tarq_do_kv)

OP *Tarq_pp_scalar(OP *op) { return TQ_op->next; }
// Does no work of its own: it goes on to the op after the global TQ_op and ignores its argument,
// so TQ_op must be current when it is called.
OP *Tarq_pp_regcmaybe(OP *op) { return TQ_op->next; }
OP *Tarq_pp_lineseq(OP *op) { return TQ_op->next; }
OP *Tarq_pp_scope(OP *op) { return TQ_op->next; }
// The number is a fixed part of the message and does not follow the position of this line. There
// is no return statement, so the function relies on Tarq_die not coming back.
OP *Tarq_pp_padany(OP *op) { Tarq_die("NOT IMPL LINE %d", 686); }
OP *Tarq_pp_mapstart(OP *op) { Tarq_die("panic: mapstart"); }
