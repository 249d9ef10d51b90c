// The compiled half of Text::Soundex: the Soundex code of each argument
// (its first letter upper-cased and up to three digits for the following
// consonants, padded with "0"), scanning a UTF-8 string by character and
// any other string by byte.  An argument without letters gives the value
// of $Text::Soundex::nocode itself.
#include "tarq/tarq.h"

#include <ctype.h>
#include <string.h>

namespace {

// The statement's hint bit of "use bytes".
constexpr U32 HINT_BYTES_BIT = 0x00000008;

// The code of each byte value; 0 for a byte that is no letter.
char sv_soundex_table[256];

void sv_soundex_initialize(void)
{
    static const char *const groups[] = {"AEHIOUWY", "BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
    memset(sv_soundex_table, 0, sizeof sv_soundex_table);
    for (int code = 0; code < 7; code++)
        for (const char *p = groups[code]; *p; p++) {
            sv_soundex_table[(unsigned char)*p] = (char)('0' + code);
            sv_soundex_table[(unsigned char)tolower(*p)] = (char)('0' + code);
        }
}

// The result for an input without letters: $Text::Soundex::nocode itself
// (one more reference, made mortal), or undef when it does not exist.
SV *S_nocode(void)
{
    SV *sv = Tarq_get_sv("Text::Soundex::nocode", 0);
    return sv ? Tarq_sv_2mortal(SvREFCNT_inc(sv)) : &TQ_sv_undef;
}

// The code from a sequence of code points delivered by next(), which
// returns false at the end.
template <typename Next> SV *S_code(Next next)
{
    UV c;
    char code = 0;
    while (next(&c)) {
        if (c <= 0xFF && (code = sv_soundex_table[c]))
            break;
    }
    if (!code)
        return S_nocode();
    char out[4] = {(char)toupper((int)c), '0', '0', '0'};
    int n = 1;
    char last = code;
    while (n < 4 && next(&c)) {
        const char k = c <= 0xFF ? sv_soundex_table[c] : 0;
        if (!k || k == last)
            continue;
        last = k;
        if (k != '0')
            out[n++] = k;
    }
    return Tarq_sv_2mortal(Tarq_newSVpvn(out, 4));
}

SV *sv_soundex(SV *sv)
{
    STRLEN len;
    const U8 *s = (const U8 *)Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
    const U8 *const end = s + len;
    return S_code([&](UV *c) {
        if (s >= end)
            return false;
        *c = *s++;
        return true;
    });
}

SV *sv_soundex_utf8(SV *sv)
{
    STRLEN len;
    const U8 *s = (const U8 *)Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
    const U8 *const end = s + len;
    return S_code([&](UV *c) {
        if (s >= end)
            return false;
        STRLEN l = 0;
        *c = Tarq_utf8n_to_uvuni(s, (STRLEN)(end - s), &l, 0);
        // A read that consumes nothing ends the scan after its character.
        s = l ? s + l : end;
        return true;
    });
}

} // namespace

// soundex_xs(names...): each argument replaced by its code.
static void XS_Text__Soundex_soundex_xs(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    sv_soundex_initialize();
    Tarq_xs_hold_args(ax, items);
    for (I32 i = 0; i < items; i++) {
        SV *sv = TQ_stack_base[ax + i];
        SV *r = (SvUTF8(sv) && !(TQ_curcop->hints & HINT_BYTES_BIT)) ? sv_soundex_utf8(sv) : sv_soundex(sv);
        TQ_stack_base[ax + i] = r;
    }
    TQ_stack_sp = TQ_stack_base + ax + items - 1;
}

TQ_API void boot_Text__Soundex(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("3.03_01", 7);
    Tarq_newXS("Text::Soundex::soundex_xs", XS_Text__Soundex_soundex_xs, "Soundex.c");
    Tarq_xs_boot_end(ax);
}
