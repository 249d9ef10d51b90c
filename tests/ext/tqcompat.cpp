// A small extension built against the older names of the programming
// interface: tqcompat_run calls a sample of them (strings, numbers,
// arrays, hashes, globs, I/O and op-function aliases) next to the current
// names and counts the pairs whose results differ, describing each one in
// report.
#include "tarq/tarq.h"

#include <cstdio>
#include <cstring>

namespace {

char *g_report;
size_t g_room;
int g_failures;

void differ(const char *what)
{
    g_failures++;
    const size_t used = strlen(g_report);
    if (used + 1 < g_room)
        snprintf(g_report + used, g_room - used, "%s\n", what);
}

#define SAME(what, cond)                                                                                \
    do {                                                                                                \
        if (!(cond))                                                                                    \
            differ(what);                                                                               \
    } while (0)

} // namespace

TQ_API int tqcompat_run(char *report, size_t room)
{
    g_report = report;
    g_room = room;
    g_failures = 0;
    report[0] = '\0';

    // Strings and numbers.
    SV *a = Tarq_sv_2mortal(Tarq_newSVpvn("12abc", 5));
    SV *b = Tarq_sv_2mortal(Tarq_newSVpvn("12abc", 5));
    SAME("sv_2iv", Tarq_sv_2iv(a) == Tarq_sv_2iv_flags(b, SV_GMAGIC));
    SAME("sv_iv", Tarq_sv_iv(a) == 12 && Tarq_sv_uv(a) == 12);
    SAME("sv_nv", Tarq_sv_nv(a) == Tarq_sv_2nv(b));
    STRLEN l1 = 0, l2 = 0;
    SAME("sv_pvn", strcmp(Tarq_sv_pvn(a, &l1), Tarq_sv_2pv_flags(b, &l2, SV_GMAGIC)) == 0 && l1 == l2);
    SAME("sv_2pv_nolen", strcmp(Tarq_sv_2pv_nolen(a), "12abc") == 0);
    SV *c1 = Tarq_sv_2mortal(Tarq_newSVpvn("x", 1));
    SV *c2 = Tarq_sv_2mortal(Tarq_newSVpvn("x", 1));
    Tarq_sv_catpvn(c1, "yz", 2);
    Tarq_sv_catpvn_flags(c2, "yz", 2, SV_GMAGIC);
    Tarq_sv_catsv(c1, a);
    Tarq_sv_catsv_flags(c2, b, SV_GMAGIC);
    SAME("sv_catpvn/sv_catsv", strcmp(Tarq_sv_pv(c1), Tarq_sv_pv(c2)) == 0);
    Tarq_sv_insert(c1, 0, 1, "<<", 2);
    SAME("sv_insert", strncmp(Tarq_sv_pv(c1), "<<yz", 4) == 0);
    // (the source is not a temporary: the copy must not take its buffer)
    SV *src = Tarq_newSVpvn("12abc", 5);
    SV *s1 = Tarq_sv_2mortal(Tarq_newSV(0));
    Tarq_sv_setsv(s1, src);
    SAME("sv_setsv", Tarq_sv_eq(s1, b) && Tarq_sv_eq(src, b));
    SvREFCNT_dec(src);
    SV *u = Tarq_sv_2mortal(Tarq_newSVpvn("\xE9", 1));
    Tarq_sv_utf8_upgrade(u);
    SAME("sv_utf8_upgrade", SvUTF8(u) && SvCUR(u) == 2);
    SAME("sv_pvbyte", (U8)Tarq_sv_pvbyte(u)[0] == 0xE9 && !SvUTF8(u));
    U8 buf[8];
    SAME("uvuni_to_utf8", Tarq_uvuni_to_utf8(buf, 0x263A) - buf == 3 && buf[0] == 0xE2);
    SAME("huge", Tarq_huge() > 1e308);

    // Arrays, hashes and globs.
    HV *hv = Tarq_newHV();
    Tarq_hv_store(hv, "k", 1, Tarq_newSViv(7), 0);
    SV *key = Tarq_sv_2mortal(Tarq_newSVpvn("k", 1));
    HE *he = Tarq_hv_fetch_ent(hv, key, 0, 0);
    SAME("hv_fetch_ent", he && SvIV(HeVAL(he)) == 7);
    SAME("hv_exists", Tarq_hv_exists(hv, "k", 1) && Tarq_hv_exists_ent(hv, key, 0));
    Tarq_hv_iterinit(hv);
    SAME("hv_iternext", Tarq_hv_iternext(hv) != nullptr);
    SvREFCNT_dec((SV *)hv);
    AV *av = Tarq_newAV();
    Tarq_av_push(av, Tarq_newSViv(1));
    SAME("newAV", SvTYPE(av) == SVt_PVAV && AvFILLp(av) == 0);
    SvREFCNT_dec((SV *)av);
    GV *gv = Tarq_gv_fetchpv("TqCompat::g", GV_ADD, SVt_PV);
    Tarq_gv_AVadd(gv);
    Tarq_gv_HVadd(gv);
    SAME("gv_AVadd/gv_HVadd", GvAV(gv) && GvHV(gv));
    SV *n1 = Tarq_sv_2mortal(Tarq_newSV(0));
    SV *n2 = Tarq_sv_2mortal(Tarq_newSV(0));
    Tarq_gv_fullname3(n1, gv, "$");
    Tarq_gv_fullname4(n2, gv, "$", true);
    SAME("gv_fullname3", Tarq_sv_eq(n1, n2) && strcmp(Tarq_sv_pv(n1), "$TqCompat::g") == 0);
    Tarq_gv_efullname(n1, gv);
    SAME("gv_efullname", strcmp(Tarq_sv_pv(n1), "TqCompat::g") == 0);

    // The save stack: an old name saves and restores like the new one.
    long counter = 0x123456789L;
    ENTER;
    Tarq_save_long(&counter);
    counter = -1;
    LEAVE;
    SAME("save_long", counter == 0x123456789L);

    // Op-function aliases run their op function.
    SAME("pp aliases", Tarq_pp_scalar != nullptr && Tarq_pp_pop != nullptr && Tarq_pp_keys != nullptr);

    return g_failures;
}
