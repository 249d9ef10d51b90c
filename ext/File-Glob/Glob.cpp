// The compiled half of File::Glob: doglob (the glob engine for programs)
// and the flag and error values by name through constant.
#include "bsd_glob.h"

#include "tarq/tarq.h"

#include <errno.h>
#include <string.h>

TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));

namespace {

// The code of the last doglob call, read back as GLOB_ERROR.
int last_error = 0;

// Missing, non-directory and unreadable directories are passed over (unless
// GLOB_ERR); any other error stops the walk.
int errfunc(const char *path, int err)
{
    (void)path;
    return !(err == EACCES || err == ENOENT || err == ENOTDIR);
}

} // namespace

// File::Glob::constant(name), generated from constants.tbl: (undef, value)
// for a known name, else one message.
#include "constants.inc"

// File::Glob::doglob(pattern, ...): the names the pattern expands to under
// the flags of the second argument; the code shows in GLOB_ERROR.
static void XS_File__Glob_doglob(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 1)
        Tarq_croak_xs_usage(cv, "pattern, ...");
    const char *pattern = SvPV_nolen(mark[1]);
    int flags = 0;
    if (items > 1)
        flags = (int)SvIV(mark[2]);
    // no replacement directory functions are ever supplied from here
    flags &= ~GLOB_ALTDIRFUNC;

    glob_result pglob;
    memset(&pglob, 0, sizeof pglob);
    last_error = bsd_glob(pattern, flags, errfunc, &pglob);

    SV **sp = mark;
    EXTEND(sp, pglob.pathc);
    for (int i = 0; i < pglob.pathc; i++) {
        const char *name = pglob.pathv[pglob.offs + i];
        SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(name, strlen(name)));
        TQ_tainted = true;
        if (TQ_tainting)
            Tarq_sv_magic(sv, NULL, 't', NULL, 0);
        *++sp = sv;
    }
    TQ_stack_sp = sp;
    bsd_globfree(&pglob);
}

TQ_API void boot_File__Glob(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.07", 4);
    Tarq_newXS_flags("File::Glob::doglob", XS_File__Glob_doglob, "Glob", "$;$", 0);
    Tarq_newXS("File::Glob::constant", XS_File__Glob_constant, "Glob");
    Tarq_xs_boot_end(ax);
}
