// Encode_XSEncoding: hands one table-driven encoding to the language half
// of Encode as an "Encode::XS" object.  Encode and every table module
// compile their own copy of this file (the modules share no code, only the
// table format and the class name).
#include "encode.h"

#include <string.h>

extern "C" void Encode_XSEncoding(const enc_record *enc)
{
    HV *stash = Tarq_gv_stashpv("Encode::XS", GV_ADD);
    SV *iv = Tarq_newSViv(PTR2IV(enc));
    SV *obj = Tarq_sv_bless(Tarq_newRV_noinc(iv), stash);
    dSP;
    PUSHMARK(sp);
    XPUSHs(obj);
    for (const char *const *name = enc->names; *name; name++)
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(*name, strlen(*name))));
    PUTBACK;
    (void)Tarq_call_pv("Encode::define_encoding", G_DISCARD);
    SvREFCNT_dec(obj);
}
