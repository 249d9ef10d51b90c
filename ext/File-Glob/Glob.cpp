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

// The name lookup: 1 for an unknown name, 3 with *iv set for a known one.
int constant(const char *name, size_t len, int *iv)
{
    const char *want = NULL;
    int value = 0;
    switch (len) {
    case 8:
        want = "GLOB_ERR", value = GLOB_ERR;
        break;
    case 9:
        want = "GLOB_MARK", value = GLOB_MARK;
        break;
    case 10:
        switch (name[7]) {
        case 'A':
            want = "GLOB_BRACE", value = GLOB_BRACE;
            break;
        case 'E':
            want = "GLOB_ABEND", value = GLOB_ABEND;
            break;
        case 'L':
            want = "GLOB_TILDE", value = GLOB_TILDE;
            break;
        case 'M':
            want = "GLOB_LIMIT", value = GLOB_LIMIT;
            break;
        case 'O':
            want = "GLOB_QUOTE", value = GLOB_QUOTE;
            break;
        case 'R':
            want = "GLOB_ERROR", value = last_error;
            break;
        }
        break;
    case 11:
        switch (name[9]) {
        case 'R':
            want = "GLOB_NOSORT", value = GLOB_NOSORT;
            break;
        case 'S':
            want = "GLOB_NOCASE", value = GLOB_NOCASE;
            break;
        }
        break;
    case 12:
        switch (name[9]) {
        case 'A':
            want = "GLOB_NOSPACE", value = GLOB_NOSPACE;
            break;
        case 'E':
            want = "GLOB_NOCHECK", value = GLOB_NOCHECK;
            break;
        case 'G':
            want = "GLOB_NOMAGIC", value = GLOB_NOMAGIC;
            break;
        }
        break;
    case 14:
        want = "GLOB_ALPHASORT", value = GLOB_ALPHASORT;
        break;
    case 15:
        want = "GLOB_ALTDIRFUNC", value = GLOB_ALTDIRFUNC;
        break;
    }
    if (want == NULL || memcmp(name, want, len) != 0)
        return 1;
    *iv = value;
    return 3;
}

} // namespace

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

// File::Glob::constant(name): (undef, value) for a known name, else one
// message.
static void XS_File__Glob_constant(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "sv");
    STRLEN len;
    const char *s = SvPV(mark[1], len);
    SV *const namesv = mark[1];
    int iv = 0;
    const int type = constant(s, len, &iv);
    SV **sp = mark;
    EXTEND(sp, 2);
    switch (type) {
    case 1:
        *++sp = Tarq_sv_2mortal(Tarq_newSVpvf("%-p is not a valid File::Glob macro", (void *)namesv));
        break;
    case 2:
        *++sp = Tarq_sv_2mortal(Tarq_newSVpvf("Your vendor has not defined File::Glob macro %-p, used",
                                               (void *)namesv));
        break;
    case 3:
        *++sp = &TQ_sv_undef;
        *++sp = Tarq_sv_2mortal(Tarq_newSViv(iv));
        break;
    default:
        *++sp = Tarq_sv_2mortal(Tarq_newSVpvf(
            "Unexpected return type %d while processing File::Glob macro %-p, used", type, (void *)namesv));
        break;
    }
    TQ_stack_sp = sp;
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
