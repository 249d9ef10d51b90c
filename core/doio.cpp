/* Services of the I/O operators: writing one value to a stream, and the
 * warning about a handle that is closed, unopened or open the wrong way.
 *
 * Tarq_do_print is the one writer behind print, say, printf and formats.
 * A plain integer is formatted straight onto the stream; anything else is
 * written as its string, converted between bytes and UTF-8 to match the
 * stream: a UTF-8 stream takes characters, any other stream bytes. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"

#include <string.h>

/* Hint bit of `use bytes`: strings are handled as bytes. */
constexpr U32 S_HINT_BYTES = 0x8;

/* See doio.h.  The temporary copy of a converted string is freed before
 * returning; nothing between its allocation and its release can die. */
bool Tarq_do_print(SV *sv, TarqIO *fp)
{
    if (!sv)
        return true;
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        if (SvIsUV(sv))
            TarqIO_printf(fp, "%lu", (unsigned long)SvUVX(sv));
        else
            TarqIO_printf(fp, "%ld", (long)SvIVX(sv));
        return !Tarq_TarqIO_error(fp);
    }

    STRLEN len;
    const char *s = SvPV_const(sv, len);
    U8 *copy = NULL;
    if (TarqIO_isutf8(fp)) {
        if (!SvUTF8(sv)) {
            copy = Tarq_bytes_to_utf8((const U8 *)s, &len);
            s = (const char *)copy;
        }
    } else if (SvUTF8(sv) && !(TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES))) {
        bool still_utf8 = true;
        U8 *bytes = Tarq_bytes_from_utf8((const U8 *)s, &len, &still_utf8);
        if (still_utf8) {
            /* A character above 255 has no byte form: the UTF-8 bytes go
             * out unchanged. */
            Tarq_ck_warner_d(packWARN(WARN_UTF8), "Wide character in print");
        } else {
            copy = bytes;
            s = (const char *)bytes;
        }
    }

    bool ok = true;
    if (len && Tarq_TarqIO_write(fp, s, len) == 0)
        ok = false;
    Safefree(copy);
    return ok && !Tarq_TarqIO_error(fp);
}

/* See doio.h.  Can die (a warning made fatal). */
void Tarq_report_evil_fh(const GV *gv, const IO *io, I32 op)
{
    const char *name = NULL;
    if (gv && isGV_with_GP(gv) && GvGP(gv)) {
        const GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
        name = GvNAME(egv);
    }

    if (op == TQ_EVIL_INPUT_ONLY || op == TQ_EVIL_OUTPUT_ONLY) {
        const char *dir = op == TQ_EVIL_INPUT_ONLY ? "in" : "out";
        if (name && *name)
            Tarq_warner(packWARN(WARN_IO), "Filehandle %s opened only for %sput", name, dir);
        else
            Tarq_warner(packWARN(WARN_IO), "Filehandle opened only for %sput", dir);
        return;
    }

    const bool closed = gv && io && IoTYPE(io) == ' ';
    const U32 category = closed ? WARN_CLOSED : WARN_UNOPENED;
    if (!ckWARN(category))
        return;
    const char *state = closed ? "closed" : "unopened";
    const char *func = op == OP_READLINE ? "readline"
                       : op == OP_LEAVEWRITE ? "write"
                       : op < 0 ? ""
                                : TQ_op_desc[op];
    const char *pars = op >= OP_FTRREAD && op <= OP_FTBINARY ? "" : "()";
    const char *type = (op >= OP_SEND && op <= OP_GETPEERNAME) || (io && IoTYPE(io) == 's') ? "socket" : "filehandle";
    const bool dirhandle = io && IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP);
    if (name && *name) {
        Tarq_warner(packWARN(category), "%s%s on %s %s %s", func, pars, state, type, name);
        if (dirhandle)
            Tarq_warner(packWARN(category), "\t(Are you trying to call %s%s on dirhandle %s?)\n", func, pars, name);
    } else {
        Tarq_warner(packWARN(category), "%s%s on %s %s", func, pars, state, type);
        if (dirhandle && gv)
            Tarq_warner(packWARN(category), "\t(Are you trying to call %s%s on dirhandle?)\n", func, pars);
    }
}
