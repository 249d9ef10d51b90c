/* Display forms of strings: escaping (control characters, quotes, the
 * escape character, wide characters as x{...}) and the pretty form that
 * quotes the result, adds colour texts and marks a cut with "...". */
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>

static void S_cat(SV *dsv, const char *s, size_t n) { Tarq_sv_catpvn_flags(dsv, s, (STRLEN)n, 0); }

char *Tarq_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags)
{
    const char esc = (flags & PV_ESC_RE) ? '%' : '\\';
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    const bool uni = (flags & PV_ESC_UNI) ||
                     ((flags & PV_ESC_UNI_DETECT) && Tarq_is_utf8_string((const U8 *)str, count));
    const char *p = str, *e = str + count;
    STRLEN wrote = 0;
    while (p < e) {
        UV c;
        STRLEN clen = 1;
        if (uni) {
            c = Tarq_utf8n_to_uvuni((const U8 *)p, (STRLEN)(e - p), &clen, 0);
            if (clen == (STRLEN)-1 || clen == 0) {
                c = (U8)*p;
                clen = 1;
            }
        } else {
            c = (U8)*p;
        }
        char buf[40];
        int n;
        if (c > 255 || (flags & PV_ESC_ALL)) {
            n = (flags & PV_ESC_FIRSTCHAR) ? snprintf(buf, sizeof buf, "%lx", (unsigned long)c)
                                           : snprintf(buf, sizeof buf, "%cx{%lx}", esc, (unsigned long)c);
        } else if ((flags & PV_ESC_NOBACKSLASH) ||
                   (c >= 0x20 && c <= 0x7E && c != (UV)(U8)esc && !(c == '"' && (flags & PV_ESC_QUOTE)))) {
            buf[0] = (char)c;
            n = 1;
        } else if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            const char *l = c == '\t' ? "t" : c == '\n' ? "n" : c == '\v' ? "v" : c == '\f' ? "f" : "r";
            n = snprintf(buf, sizeof buf, "%c%s", esc, l);
        } else if (c == '"' && (flags & PV_ESC_QUOTE)) {
            n = snprintf(buf, sizeof buf, "%c\"", esc);
        } else if (c == (UV)(U8)esc) {
            n = snprintf(buf, sizeof buf, "%c%c", esc, esc);
        } else {
            bool digit_next = p + clen < e && p[clen] >= '0' && p[clen] <= '9';
            n = digit_next ? snprintf(buf, sizeof buf, "%c%03o", esc, (unsigned)c)
                           : snprintf(buf, sizeof buf, "%c%o", esc, (unsigned)c);
        }
        if (max && wrote + (STRLEN)n > max)
            break;
        S_cat(dsv, buf, (size_t)n);
        wrote += (STRLEN)n;
        p += clen;
        if (flags & PV_ESC_FIRSTCHAR)
            break;
    }
    if (escaped)
        *escaped = (STRLEN)(p - str);
    return SvPVX(dsv);
}

char *Tarq_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags)
{
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, "<", 1);
    if (start_color)
        S_cat(dsv, start_color, strlen(start_color));
    STRLEN escaped = 0;
    Tarq_pv_escape(dsv, str, count, max, &escaped, flags | PV_ESC_NOCLEAR);
    if (end_color)
        S_cat(dsv, end_color, strlen(end_color));
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, ">", 1);
    if ((flags & PV_PRETTY_ELLIPSES) && escaped < count)
        S_cat(dsv, "...", 3);
    return SvPVX(dsv);
}
