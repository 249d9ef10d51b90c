/* The lexer's scanners: the pieces of source text that the tokenizer
 * hands over whole.  Bare words and the names after sigils; numeric
 * literals (64-bit integers, doubles beyond them, version strings) and
 * the hook through which pragmas replace literals at compile time; the
 * nested lexing levels of interpolated text and the constant pieces
 * between its variables, with every escape; the two guesses the language
 * needs (is this '[' a subscript or a character class, is this word an
 * indirect-object method call); and the quoting constructs: delimited
 * strings, patterns, substitutions, transliterations, here-documents,
 * <...> reads and globs, and format pictures.
 *
 * Every scanner reads from the current parser's buffer (TQ_parser's
 * linestr, NUL-terminated at buf_end) and never looks past buf_end; a
 * construct that spans lines reads further source through
 * Tarq_lex_next_chunk, which may move or empty the buffer, so positions
 * are re-read from the parser after each read.  The quoted text of a
 * construct is left in the parser (quoted, replacement) with the op
 * built in advance (pending_op) and the construct's op type in the token
 * value, for the sub-lexer to turn into tokens. */
#include "toke.h"

#include "op.h"
#include "pending.h"
#include "tarqy.h"

#include <cstdio>
#include <cstring>

/* Hint bits of TQ_hints read here. */
constexpr U32 S_HINT_BYTES = 0x8;            /* use bytes (in the statement's hints) */
constexpr U32 S_HINT_STRICT_VARS = 0x400;
constexpr U32 S_HINT_NEW_INTEGER = 0x1000;   /* integer literals are overloaded */
constexpr U32 S_HINT_NEW_FLOAT = 0x2000;     /* floating literals */
constexpr U32 S_HINT_NEW_BINARY = 0x4000;    /* hexadecimal, octal and binary literals */
constexpr U32 S_HINT_NEW_STRING = 0x8000;    /* string constants */
constexpr U32 S_HINT_NEW_RE = 0x10000;       /* constant pieces of patterns */
constexpr U32 S_HINT_LOCALIZE_HH = 0x20000;  /* %^H is in use */

/* Glob creation inside a string eval. */
constexpr I32 S_GV_ADDINEVAL = 0x08;

/* The bracket-stack mark of a brace that only closes a ${name} inside a
 * string and makes no token. */
constexpr char S_XFAKEBRACK = (char)0x80;

static inline bool S_is_digit(char c) { return c >= '0' && c <= '9'; }
static inline bool S_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool S_is_word(char c) { return S_is_alpha(c) || S_is_digit(c) || c == '_'; }
static inline bool S_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
static inline bool S_is_blank(char c) { return c == ' ' || c == '\t'; }
static inline bool S_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
static inline bool S_is_print(char c) { return c >= 0x20 && c < 0x7F; }

/* c (not NUL) is one of the bytes of set. */
static inline bool S_in(const char *set, char c) { return c && strchr(set, c) != NULL; }

/* The statement's `use bytes`. */
static inline bool S_in_bytes(void) { return TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES); }

static inline U32 S_line(void) { return TQ_curcop->line; }
static inline void S_set_line(U32 line) { TQ_curcop->line = line; }

/* Lowers the line of the statement being built to the current line, so
 * that a statement's line is where its first construct began. */
static inline void S_cline(parser_state *parser)
{
    if (parser->statement_line > S_line())
        parser->statement_line = S_line();
}

/* The length of the UTF-8 character at s when its continuation bytes are
 * all there (a NUL stops them, so the buffer end is never passed); 0 for
 * a malformed or cut-off character. */
static STRLEN S_utf8_len(const char *s)
{
    const STRLEN len = UTF8SKIP(s);
    for (STRLEN i = 1; i < len; i++)
        if (!UTF8_IS_CONTINUATION(s[i]))
            return 0;
    return len;
}

/* A letter, '_' or (UTF-8 source) a character that continues identifiers
 * and is no digit. */
static bool S_is_idfirst(const char *s, bool utf)
{
    if (S_is_alpha(*s) || *s == '_')
        return true;
    return utf && UTF8_IS_START(*s) && S_utf8_len(s) && Tarq_is_utf8_idcont((const U8 *)s) &&
           !Tarq_is_utf8_digit((const U8 *)s);
}

/* A word character, or (UTF-8 source) an alphanumeric character. */
static bool S_is_alnum(const char *s, bool utf)
{
    if (S_is_word(*s))
        return true;
    return utf && UTF8_IS_START(*s) && S_utf8_len(s) && Tarq_is_utf8_alnum((const U8 *)s);
}

[[noreturn]] static void S_too_long(void)
{
    Tarq_croak("Identifier too long");
}

/* Copies the whole UTF-8 character at *s (an identifier character the
 * caller checked) to *d, which must stay within e, and moves both past
 * it.  Dies ("Identifier too long") when it does not fit. */
static inline void S_copy_utf8_char(char **d, char **s, const char *e)
{
    const STRLEN len = S_utf8_len(*s);
    if (*d + len > e)
        S_too_long();
    memcpy(*d, *s, len);
    *d += len;
    *s += len;
}

/* Shrinks a finished string value whose buffer has more than 5 bytes to
 * spare to its length + 1. */
static void S_shrink(SV *sv)
{
    if (SvLEN(sv) > SvCUR(sv) + 5) {
        char *p = SvPVX(sv);
        Renew(p, SvCUR(sv) + 1, char);
        SvPV_set(sv, p);
        SvLEN_set(sv, SvCUR(sv) + 1);
    }
}

/* A new quoted-string value: PVIV, only the (empty) string valid, at
 * least 80 bytes of room, code in the integer slot. */
static SV *S_new_quoted(IV code)
{
    SV *sv = Tarq_newSV_type(SVt_PVIV);
    SvGROW(sv, 80);
    SvIV_set(sv, code);
    SvCUR_set(sv, 0);
    *SvPVX(sv) = '\0';
    SvPOK_only(sv);
    return sv;
}

/* ==================================================================
 * Words, names and numbers
 * ================================================================== */

/* See toke.h.  Can die ("Identifier too long"). */
char *S_scan_word(char *s, char *dest, STRLEN destlen, bool allow_package, STRLEN *slp)
{
    const bool utf = Tarq_lex_bufutf8();
    char *d = dest;
    char *const e = d + destlen - 3; /* three bytes stay in reserve */
    for (;;) {
        if (d >= e)
            S_too_long();
        if (S_is_word(*s)) {
            *d++ = *s++;
        } else if (allow_package && *s == '\'' && S_is_idfirst(s + 1, utf)) {
            *d++ = ':';
            *d++ = ':';
            s++;
        } else if (allow_package && s[0] == ':' && s[1] == ':' && s[2] != '$') {
            *d++ = *s++;
            *d++ = *s++;
        } else if (utf && UTF8_IS_START(*s) && S_is_alnum(s, utf)) {
            S_copy_utf8_char(&d, &s, e);
        } else {
            *d = '\0';
            *slp = (STRLEN)(d - dest);
            return s;
        }
    }
}

/* The control character that "^X" names (X upper-cased, bit 0x40 flipped). */
static inline char S_to_ctrl(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    return (char)(c ^ 64);
}

/* Pushes a bracket-stack entry for a brace the parser does not see; the
 * stack is kept at least 10 bytes above the depth, as the brace case of
 * the tokenizer keeps it. */
static void S_push_fake_bracket(parser_state *parser)
{
    S_check_bracket_depth(parser);
    if (parser->brackets > 100)
        Renew(parser->bracket_stack, parser->brackets + 10, char);
    parser->bracket_stack[parser->brackets++] = (char)(EXPECT_OPERATOR | S_XFAKEBRACK);
}

/* See toke.h.  Can die ("Identifier too long"), can warn (ambiguity). */
char *S_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, I32 ck_uni)
{
    parser_state *const parser = TQ_parser;
    const bool utf = Tarq_lex_bufutf8();
    char *bracket = NULL;
    char funny = *s++;
    char *d = dest;
    char *const e = d + destlen - 3;

    if (S_is_space(*s))
        s = S_skipspace(s);
    if (S_is_digit(*s)) {
        while (S_is_digit(*s)) {
            if (d >= e)
                S_too_long();
            *d++ = *s++;
        }
    } else {
        for (;;) {
            if (d >= e)
                S_too_long();
            if (S_is_word(*s)) {
                *d++ = *s++;
            } else if (*s == '\'' && S_is_idfirst(s + 1, utf)) {
                *d++ = ':';
                *d++ = ':';
                s++;
            } else if (s[0] == ':' && s[1] == ':') {
                *d++ = *s++;
                *d++ = *s++;
            } else if (utf && UTF8_IS_START(*s) && S_is_alnum(s, utf)) {
                S_copy_utf8_char(&d, &s, e);
            } else {
                break;
            }
        }
    }
    *d = '\0';
    d = dest;
    if (*d) {
        if (parser->lex_state != LEX_NORMAL)
            parser->lex_state = LEX_INTERP_END_MAYBE;
        return s;
    }
    /* $$x, $${...}, $$::x: the caller reads the inner dereference. */
    if (*s == '$' && s[1] &&
        (S_is_alnum(s + 1, utf) || s[1] == '$' || s[1] == '{' || (s[1] == ':' && s[2] == ':')))
        return s;
    if (*s == '{') {
        bracket = s;
        s++;
    } else if (ck_uni) {
        S_check_uni();
    }
    if (s < send)
        *d = *s++;
    d[1] = '\0';
    if (*d == '^' && *s && (S_is_upper(*s) || S_in("[\\]^_?", *s))) {
        *d = S_to_ctrl(*s);
        s++;
    }
    if (bracket) {
        if (S_is_space(s[-1])) {
            while (s < send && S_is_blank(*s))
                s++;
            *d = s < send ? *s++ : '\0';
        }
        if (*d && S_is_idfirst(d, utf)) {
            /* The first byte is already in place; a UTF-8 start takes
             * its continuation bytes along. */
            if (utf && UTF8_IS_START(*d)) {
                const STRLEN len = S_utf8_len(s - 1);
                if (len > 1) {
                    if (d + len > e)
                        S_too_long();
                    memcpy(d + 1, s, len - 1);
                    d += len - 1;
                    s += len - 1;
                }
            }
            d++;
            for (;;) {
                if (S_is_word(*s) || *s == ':') {
                    if (d >= e)
                        S_too_long();
                    *d++ = *s++;
                } else if (utf && UTF8_IS_START(*s) && S_is_alnum(s, utf)) {
                    S_copy_utf8_char(&d, &s, e);
                } else {
                    break;
                }
            }
            *d = '\0';
            while (s < send && S_is_blank(*s))
                s++;
            if (*s == '[' || (*s == '{' && strcmp(dest, "sub") != 0)) {
                /* ${name[...]} or ${name{...}}: an expression followed by
                 * a subscript; the closing brace makes no token. */
                if (ckWARN(WARN_AMBIGUOUS) && Tarq_keyword(dest, (I32)(d - dest), false)) {
                    const char *brack = *s == '[' ? "[...]" : "{...}";
                    Tarq_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c{%s%s} resolved to %c%s%s", funny,
                                dest, brack, funny, dest, brack);
                }
                S_push_fake_bracket(parser);
                return s;
            }
        } else if (*d && !S_is_word(*d) && !S_is_print(*d) && (U8)*d < 0x80 && S_is_word(*s)) {
            /* ${^NAME}: the control character and the rest of the name. */
            d++;
            while (S_is_word(*s)) {
                if (d >= e)
                    S_too_long();
                *d++ = *s++;
            }
            *d = '\0';
        } else if (*d) {
            d++;
        }
        if (*s == '}') {
            s++;
            if (parser->lex_state == LEX_INTERP_NORMAL && !parser->brackets) {
                parser->lex_state = LEX_INTERP_END;
                parser->expect = EXPECT_REF;
            }
            if (parser->lex_state == LEX_NORMAL && ckWARN(WARN_AMBIGUOUS) && *dest &&
                (Tarq_keyword(dest, (I32)strlen(dest), false) ||
                 Tarq_get_cvn_flags(dest, strlen(dest), 0))) {
                if (funny == '#')
                    funny = '@';
                Tarq_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c{%s} resolved to %c%s", funny, dest,
                            funny, dest);
            }
        } else {
            s = bracket;
            *dest = '\0';
        }
    } else if (parser->lex_state == LEX_INTERP_NORMAL && !parser->brackets && !S_intuit_more(s)) {
        parser->lex_state = LEX_INTERP_END;
    }
    return s;
}

/* Warns "Misplaced _ in number". */
static void S_misplaced_underscore(void)
{
    Tarq_ck_warner(packWARN(WARN_SYNTAX), "Misplaced _ in number");
}

/* The token value for a literal: a constant op holding sv (taken over). */
static void S_const_token(token_value *lvalp, SV *sv)
{
    lvalp->opval = sv ? Tarq_newSVOP(OP_CONST, 0, sv) : NULL;
}

/* See toke.h.  Can die ("Number too long", "panic: scan_num"), reports
 * illegal digits as syntax errors, warns. */
char *Tarq_scan_num(const char *start, token_value *lvalp)
{
    parser_state *const parser = TQ_parser;
    const char *s = start;
    const char *lastub = NULL; /* position of the last underscore seen */
    SV *sv = NULL;

    switch (*s) {
    default:
        Tarq_croak("panic: scan_num");

    case '0':
        if (s[1] != '.' && s[1] != 'e' && s[1] != 'E') {
            static const NV nvshift[5] = {0.0, 2.0, 0.0, 8.0, 16.0};
            static const char *const bases[5] = {"", "binary", "", "octal", "hexadecimal"};
            static const char *const Bases[5] = {"", "Binary", "", "Octal", "Hexadecimal"};
            static const char *const maxima[5] = {"", "0b11111111111111111111111111111111", "", "037777777777",
                                                  "0xffffffff"};
            UV u = 0;
            NV n = 0.0;
            int shift;
            bool overflowed = false;
            bool just_zero = true;

            if (s[1] == 'x') {
                shift = 4;
                s += 2;
            } else if (s[1] == 'b') {
                shift = 1;
                s += 2;
            } else {
                shift = 3;
                s++;
            }
            if (*s == '_') {
                S_misplaced_underscore();
                lastub = s++;
            }
            for (;;) {
                UV b;
                switch (*s) {
                default:
                    goto out;
                case '_':
                    if (lastub && s == lastub + 1)
                        S_misplaced_underscore();
                    lastub = s++;
                    continue;
                case '8':
                case '9':
                    if (shift == 3)
                        Tarq_yyerror(Tarq_form("Illegal octal digit '%c'", *s));
                    [[fallthrough]];
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                    if (shift == 1)
                        Tarq_yyerror(Tarq_form("Illegal binary digit '%c'", *s));
                    [[fallthrough]];
                case '0':
                case '1':
                    b = (UV)(*s++ & 15);
                    break;
                case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
                case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
                    if (shift != 4)
                        goto out;
                    b = (UV)((*s++ & 7) + 9);
                    break;
                }
                just_zero = false;
                if (!overflowed) {
                    const UV x = u << shift;
                    if ((x >> shift) != u && !(TQ_hints & S_HINT_NEW_BINARY)) {
                        overflowed = true;
                        n = (NV)u;
                        Tarq_ck_warner_d(packWARN(WARN_OVERFLOW), "Integer overflow in %s number", bases[shift]);
                    } else {
                        u = x | b;
                    }
                }
                if (overflowed) {
                    n *= nvshift[shift];
                    n += (NV)b;
                }
            }
        out:
            if (s[-1] == '_')
                S_misplaced_underscore();
            /* Portable means what fits 32 bits, whatever this build holds. */
            if (overflowed) {
                if (n > (NV)U32_MAX)
                    Tarq_ck_warner(packWARN(WARN_PORTABLE), "%s number > %s non-portable", Bases[shift],
                                   maxima[shift]);
                sv = Tarq_newSVnv(n);
            } else {
                if (u > U32_MAX)
                    Tarq_ck_warner(packWARN(WARN_PORTABLE), "%s number > %s non-portable", Bases[shift],
                                   maxima[shift]);
                sv = Tarq_newSVuv(u);
            }
            if (just_zero && (TQ_hints & S_HINT_NEW_INTEGER))
                sv = S_new_constant(start, (STRLEN)(s - start), "integer", 7, sv, NULL, NULL, 0);
            else if (TQ_hints & S_HINT_NEW_BINARY)
                sv = S_new_constant(start, (STRLEN)(s - start), "binary", 6, sv, NULL, NULL, 0);
            break;
        }
        [[fallthrough]];

    case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9': case '.': {
        char *d = parser->token_buffer;
        char *const e = parser->token_buffer + sizeof parser->token_buffer - 6;
        bool floatit = false;

        while (S_is_digit(*s) || *s == '_') {
            if (*s == '_') {
                if (lastub && s == lastub + 1)
                    S_misplaced_underscore();
                lastub = s++;
            } else {
                if (d >= e)
                    Tarq_croak("Number too long");
                *d++ = *s++;
            }
        }
        if (lastub && s == lastub + 1)
            S_misplaced_underscore();

        /* A fraction, unless ".." (a range) follows. */
        if (*s == '.' && s[1] != '.') {
            floatit = true;
            *d++ = *s++;
            if (*s == '_') {
                S_misplaced_underscore();
                lastub = s;
            }
            for (; S_is_digit(*s) || *s == '_'; s++) {
                if (d >= e)
                    Tarq_croak("Number too long");
                if (*s == '_') {
                    if (lastub && s == lastub + 1)
                        S_misplaced_underscore();
                    lastub = s;
                } else {
                    *d++ = *s;
                }
            }
            if (s[-1] == '_' && s - 1 != start)
                S_misplaced_underscore();
            if (*s == '.' && S_is_digit(s[1])) {
                /* 1.2.3: a version string after all. */
                s = start;
                goto vstring;
            }
        }

        if ((*s == 'e' || *s == 'E') && S_in("+-0123456789_", s[1])) {
            floatit = true;
            s++;
            *d++ = 'e';
            if (*s == '_') {
                S_misplaced_underscore();
                lastub = s++;
            }
            if (*s == '+' || *s == '-')
                *d++ = *s++;
            if (*s == '_') {
                S_misplaced_underscore();
                lastub = s++;
            }
            while (S_is_digit(*s) || *s == '_') {
                if (S_is_digit(*s)) {
                    if (d >= e)
                        Tarq_croak("Number too long");
                    *d++ = *s++;
                } else {
                    if ((lastub && s == lastub + 1) || (!S_is_digit(s[1]) && s[1] != '_'))
                        S_misplaced_underscore();
                    lastub = s++;
                }
            }
        }
        *d = '\0';

        if (!floatit) {
            UV uv = 0;
            const int flags = Tarq_grok_number(parser->token_buffer, (STRLEN)(d - parser->token_buffer), &uv);
            if (flags == NUM_FITS_UV)
                sv = uv <= (UV)IV_MAX ? Tarq_newSViv((IV)uv) : Tarq_newSVuv(uv);
            else
                floatit = true;
        }
        if (floatit)
            sv = Tarq_newSVnv(Tarq_my_atof(parser->token_buffer));
        if (floatit ? (TQ_hints & S_HINT_NEW_FLOAT) : (TQ_hints & S_HINT_NEW_INTEGER))
            sv = S_new_constant(parser->token_buffer, (STRLEN)(d - parser->token_buffer), floatit ? "float" : "integer",
                                floatit ? 5 : 7, sv, NULL, NULL, 0);
        break;
    }

    case 'v':
    vstring:
        sv = Tarq_newSV(5);
        s = Tarq_scan_vstring(s, s + strlen(s), sv);
        break;
    }

    S_const_token(lvalp, sv);
    return (char *)s;
}

/* See toke.h.  Runs the handler in a run level of its own; can report
 * syntax errors, and die when the handler dies inside an eval being
 * compiled. */
SV *S_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv, const char *type,
                   STRLEN typelen)
{
    HV *table = TQ_hintgv && GvGP(TQ_hintgv) ? GvHV(TQ_hintgv) : NULL;
    const bool has_type = type != NULL;
    const int tlen = has_type ? (int)typelen : 5;
    if (!has_type)
        type = "undef";

    if (!table || !(TQ_hints & S_HINT_LOCALIZE_HH)) {
        const char *why = strcmp(key, "charnames") == 0 ? "(possibly a missing \"use charnames ...\")" : "";
        Tarq_yyerror(Tarq_form("Constant(%.*s) unknown: %s", tlen, type, why));
        return sv;
    }
    if (TQ_parser && TQ_parser->error_count && strcmp(key, "charnames") == 0) {
        SvREFCNT_dec(sv);
        return Tarq_newSV(0);
    }
    SV **cvp = Tarq_hv_fetch(table, key, (I32)keylen, 0);
    if (!cvp || !*cvp || !SvOK(*cvp)) {
        Tarq_yyerror(Tarq_form("Constant(%.*s): %s%s%s", tlen, type, "$^H{", key, "} is not defined"));
        return sv;
    }
    SV *const handler = *cvp;

    Tarq_sv_2mortal(sv);
    if (!pv && s)
        pv = Tarq_newSVpvn_flags(s, len, SVs_TEMP);
    SV *typesv = pv && has_type ? Tarq_newSVpvn_flags(type, (STRLEN)tlen, SVs_TEMP) : &TQ_sv_undef;

    Tarq_push_stackinfo(TARQSI_OVERLOAD);
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 3);
    if (pv)
        PUSHs(pv);
    PUSHs(sv);
    if (pv)
        PUSHs(typesv);
    PUTBACK;
    Tarq_call_sv(handler, G_SCALAR | (TQ_in_eval ? 0 : G_EVAL));
    SPAGAIN;

    SV *res;
    SV *errsv = Tarq_errsv();
    if (!TQ_in_eval && errsv && SvTRUE(errsv)) {
        sv_catpvs(errsv, "Propagated");
        Tarq_yyerror(SvPV_nolen(errsv));
        (void)POPs;
        res = SvREFCNT_inc(sv);
    } else {
        res = POPs;
        SvREFCNT_inc(res);
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    Tarq_pop_stackinfo();

    if (!SvOK(res))
        Tarq_yyerror(Tarq_form("Constant(%.*s): %s%s%s", tlen, type, "Call to &{$^H{", key,
                               "}} did not return a defined value"));
    return res;
}

/* See toke.h.  Can die ("No comma allowed after %s"), can warn. */
void S_checkcomma(const char *s, const char *name, const char *what)
{
    parser_state *const parser = TQ_parser;
    const char *const send = parser->buf_end;
    const bool utf = Tarq_lex_bufutf8();

    if (*s == ' ' && s[1] == '(' && ckWARN(WARN_SYNTAX)) {
        int level = 1;
        const char *w = s + 2;
        for (; w < send && level; w++) {
            if (*w == '(')
                ++level;
            else if (*w == ')')
                --level;
        }
        while (w < send && S_is_space(*w))
            ++w;
        if (w >= send || !S_in(";&/|})]oaiuwef!=", *w))
            Tarq_warner(packWARN(WARN_SYNTAX), "%s (...) interpreted as function", name);
    }
    while (s < send && S_is_space(*s))
        s++;
    if (*s == '(')
        s++;
    while (s < send && S_is_space(*s))
        s++;
    if (S_is_idfirst(s, utf)) {
        const char *const w = s;
        s += utf && UTF8_IS_START(*s) ? S_utf8_len(s) : 1;
        while (S_is_alnum(s, utf))
            s += utf && UTF8_IS_START(*s) ? S_utf8_len(s) : 1;
        const STRLEN wlen = (STRLEN)(s - w);
        while (s < send && S_is_space(*s))
            s++;
        if (*s == ',') {
            if (Tarq_keyword(w, (I32)wlen, false))
                return;
            GV *gv = Tarq_gv_fetchpvn_flags(w, wlen, 0, SVt_PVCV);
            if (gv && isGV_with_GP(gv) && GvCVu(gv))
                return;
            Tarq_croak("No comma allowed after %s", what);
        }
    }
}

/* ==================================================================
 * Interpolation levels and constant pieces
 * ================================================================== */

/* The op type a quote scanner left in the token value. */
static inline I32 S_quote_op_type(const parser_state *parser) { return parser->lookahead_value.tkval; }

/* The constant op of a readpipe-override call (the first constant among
 * the kids of its argument list), or NULL. */
static SVOP *S_override_const(OP *call)
{
    if (!call || !(call->flags & OPf_KIDS))
        return NULL;
    OP *list = cUNOPx(call)->first;
    if (!list || !(list->flags & OPf_KIDS))
        return NULL;
    for (OP *kid = cUNOPx(list)->first; kid; kid = kid->sibling)
        if (kid->type == OP_CONST)
            return cSVOPx(kid);
    return NULL;
}

/* See toke.h.  Can die (a constant handler, the op constructors). */
I32 S_sublex_start(void)
{
    parser_state *const parser = TQ_parser;
    const I32 op_type = S_quote_op_type(parser);

    if (op_type == OP_NULL) {
        parser->lookahead_value.opval = parser->pending_op;
        parser->pending_op = NULL;
        return TOK_TERM;
    }
    if (op_type == OP_CONST || op_type == OP_READLINE) {
        SV *sv = S_tokeq(parser->quoted);
        parser->quoted = NULL;
        if (SvTYPE(sv) == SVt_PVIV) {
            /* A plain string of the same text for the constant op. */
            SV *nsv = Tarq_newSVpvn_flags(SvPVX(sv), SvCUR(sv), SvUTF8(sv));
            SvREFCNT_dec(sv);
            sv = nsv;
        }
        parser->lookahead_value.opval = Tarq_newSVOP(op_type, 0, sv);
        if (op_type == OP_READLINE)
            parser->expect = EXPECT_TERM_OR_DORDOR;
        return TOK_TERM;
    }
    if (op_type == OP_BACKTICK && parser->pending_op) {
        OP *call = parser->pending_op;
        SV *sv = S_tokeq(parser->quoted);
        parser->quoted = NULL;
        SVOP *c = S_override_const(call);
        if (c) {
            SvREFCNT_dec(c->sv);
            c->sv = sv;
        } else {
            SvREFCNT_dec(sv);
        }
        parser->lookahead_value.opval = call;
        parser->pending_op = NULL;
        return TOK_TERM;
    }

    parser->outer_state = parser->lex_state;
    parser->sub_quote_type = (U16)op_type;
    parser->sub_op = parser->pending_op;
    parser->lex_state = LEX_INTERP_PUSH;
    parser->expect = EXPECT_TERM;
    if (parser->pending_op) {
        parser->lookahead_value.opval = parser->pending_op;
        parser->pending_op = NULL;
        return TOK_PATTERN_OP;
    }
    return TOK_LIST_PAREN;
}

/* Points every buffer pointer at the start of linestr (buf_end at its
 * end) and forgets the last operators. */
static void S_reset_buffer_pointers(parser_state *parser)
{
    char *buf = SvPVX(parser->linestr);
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->buf_end = buf + SvCUR(parser->linestr);
    parser->last_listop_ptr = parser->last_unary_ptr = NULL;
}

/* See toke.h.  Opens the save-stack scope that the final S_sublex_done
 * (or S_sublex_abandon) closes; everything the nested level changes comes
 * back then.  Every entry the lexer pushes for the level is pushed here,
 * the replacement text's too, so that the entries above them are the
 * parser's own: error recovery may cut those back without touching the
 * level's. */
I32 S_sublex_push(void)
{
    parser_state *const parser = TQ_parser;
    const I32 base = TQ_savestack_ix;

    ENTER;
    Tarq_save_I32(&parser->sublex_base);
    parser->sublex_base = base;
    parser->lex_state = parser->outer_state;
    Tarq_save_bool(&parser->joining);
    Tarq_save_I32(&parser->brackets);
    Tarq_save_I32(&parser->casemods);
    Tarq_save_I32(&parser->interp_starts);
    Tarq_save_I8((I8 *)&parser->lex_state);
    Tarq_save_vptr(&parser->in_pattern);
    Tarq_save_I16((I16 *)&parser->quote_type);
    Tarq_save_I32((I32 *)&TQ_curcop->line);
    Tarq_save_pptr(&parser->read_ptr);
    Tarq_save_pptr(&parser->buf_end);
    Tarq_save_pptr(&parser->token_ptr);
    Tarq_save_pptr(&parser->prev_token_ptr);
    Tarq_save_pptr(&parser->last_listop_ptr);
    Tarq_save_pptr(&parser->last_unary_ptr);
    Tarq_save_pptr(&parser->line_start);
    Tarq_save_sptr(&parser->linestr);
    SAVEGENERICPV(parser->bracket_stack);
    SAVEGENERICPV(parser->casemod_stack);
    Tarq_save_vptr(&parser->level_replacement);

    /* The replacement of s/// and tr/// becomes the level's (freed when
     * it ends): a construct scanned in this level's code fills
     * `replacement` afresh, and an enclosing substitution's replacement,
     * kept in its own level, stays what it was. */
    parser->level_replacement = NULL;
    if (parser->replacement && (parser->sub_quote_type == OP_SUBST || parser->sub_quote_type == OP_TRANS)) {
        parser->level_replacement = parser->replacement;
        parser->replacement = NULL;
        SAVEFREESV(parser->level_replacement);
    }

    parser->linestr = parser->quoted;
    parser->quoted = NULL;
    S_reset_buffer_pointers(parser);
    SAVEFREESV(parser->linestr);

    parser->joining = false;
    parser->brackets = 0;
    Newx(parser->bracket_stack, 120, char);
    Newx(parser->casemod_stack, 12, char);
    parser->casemods = 0;
    *parser->casemod_stack = '\0';
    parser->interp_starts = 0;
    parser->lex_state = LEX_INTERP_CONCAT;
    S_set_line((U32)parser->string_start_line);

    parser->quote_type = parser->sub_quote_type;
    if (parser->quote_type == OP_MATCH || parser->quote_type == OP_QR || parser->quote_type == OP_SUBST)
        parser->in_pattern = parser->sub_op;
    else
        parser->in_pattern = NULL;
    return '(';
}

/* Closes the innermost level's scope and goes on after its construct.
 * Can die (leaving the scope). */
static void S_sublex_leave(parser_state *parser)
{
    LEAVE;
    Tarq_yy_frames_settle(parser);
    parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
    parser->expect = EXPECT_OPERATOR;
    parser->sub_quote_type = 0;
    parser->sub_op = NULL;
}

/* See toke.h.  Can die (the lexer, leaving the scope). */
I32 S_sublex_done(void)
{
    parser_state *const parser = TQ_parser;

    if (!parser->interp_starts++) {
        SV *sv = Tarq_newSVpvn("", 0);
        if (SvUTF8(parser->linestr))
            SvUTF8_on(sv);
        parser->expect = EXPECT_OPERATOR;
        parser->lookahead_value.opval = Tarq_newSVOP(OP_CONST, 0, sv);
        return TOK_TERM;
    }
    if (parser->casemods) {
        parser->lex_state = LEX_INTERP_CASEMOD;
        return Tarq_yylex();
    }
    if (parser->level_replacement && (parser->quote_type == OP_SUBST || parser->quote_type == OP_TRANS)) {
        /* The replacement part, at the same level (which frees it). */
        parser->linestr = parser->level_replacement;
        parser->in_pattern = NULL;
        S_reset_buffer_pointers(parser);
        parser->joining = false;
        parser->brackets = 0;
        parser->casemods = 0;
        *parser->casemod_stack = '\0';
        parser->interp_starts = 0;
        if (SvFLAGS(parser->level_replacement) & SVrepl_EVAL) {
            parser->lex_state = LEX_INTERP_NORMAL;
            parser->interp_starts = 1;
        } else {
            parser->lex_state = LEX_INTERP_CONCAT;
            parser->level_replacement = NULL;
        }
        return ',';
    }
    S_sublex_leave(parser);
    return ')';
}

/* See toke.h. */
void S_sublex_abandon(void)
{
    parser_state *const parser = TQ_parser;
    U8 state = parser->lex_state;
    if (state == LEX_KNOWN_NEXT) {
        S_free_queued_tokens(parser);
        state = parser->deferred_state;
        parser->deferred_state = LEX_NORMAL;
    }
    if (state == LEX_INTERP_PUSH) {
        /* a construct scanned in this level's text whose own level was
         * not entered yet: its texts go with it */
        SvREFCNT_dec(parser->quoted);
        SvREFCNT_dec(parser->replacement);
        parser->quoted = parser->replacement = NULL;
    }
    S_sublex_leave(parser);
}

/* See toke.h.  Can die (a constant handler). */
SV *S_tokeq(SV *sv)
{
    SV *pv = sv;
    if (SvLEN(sv) && !(SvTYPE(sv) >= SVt_PVIV && SvIVX(sv) == -1)) {
        char *s = SvPVX(sv);
        const STRLEN len = SvCUR(sv);
        char *const send = s + len;
        while (s < send && *s != '\\')
            s++;
        if (s < send) {
            char *d = s;
            if (TQ_hints & S_HINT_NEW_STRING)
                pv = Tarq_newSVpvn_flags(SvPVX(sv), len, SVs_TEMP | SvUTF8(sv));
            while (s < send) {
                if (*s == '\\' && s + 1 < send && s[1] == '\\')
                    s++;
                *d++ = *s++;
            }
            *d = '\0';
            SvCUR_set(sv, (STRLEN)(d - SvPVX(sv)));
        }
    }
    if (TQ_hints & S_HINT_NEW_STRING)
        return S_new_constant(NULL, 0, "q", 1, sv, pv, "q", 1);
    return sv;
}

/* Output of a constant piece: makes room for need more bytes at d (the
 * write position); returns d in the possibly moved buffer. */
static char *S_out_room(SV *sv, char *d, STRLEN need)
{
    const STRLEN off = (STRLEN)(d - SvPVX(sv));
    if (off + need > SvLEN(sv)) {
        SvCUR_set(sv, off);
        Tarq_sv_grow(sv, off + need);
    }
    return SvPVX(sv) + off;
}

/* Converts the bytes written so far (up to d) to UTF-8 in place, with
 * room for extra more bytes after them; returns the new write position. */
static char *S_out_upgrade(SV *sv, char *d, STRLEN extra)
{
    const STRLEN off = (STRLEN)(d - SvPVX(sv));
    STRLEN high = 0;
    for (const U8 *p = (const U8 *)SvPVX(sv); p < (const U8 *)d; p++)
        high += *p >= 0x80;
    SvCUR_set(sv, off);
    if (off + high + extra > SvLEN(sv))
        Tarq_sv_grow(sv, off + high + extra);
    U8 *const base = (U8 *)SvPVX(sv);
    U8 *src = base + off;
    U8 *dst = base + off + high;
    /* Backwards, so that nothing is overwritten before it is read. */
    while (src > base) {
        const U8 c = *--src;
        if (c < 0x80) {
            *--dst = c;
        } else {
            *--dst = (U8)(0x80 | (c & 0x3F));
            *--dst = (U8)(0xC0 | (c >> 6));
        }
    }
    return (char *)base + off + high;
}

/* The Latin-1 letters a \N{...} name may start with. */
static bool S_is_latin1_letter(U32 c)
{
    return (c < 0x80 && S_is_alpha((char)c)) || c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

/* Warns about the first character of the name at s..e that a character
 * name may not hold. */
static void S_check_charname(const char *s, const char *e, bool utf)
{
    for (const char *p = s; p < e;) {
        STRLEN len = 1;
        U32 c = (U8)*p;
        if (utf && c >= 0x80) {
            c = (U32)Tarq_utf8n_to_uvchr((const U8 *)p, (STRLEN)(e - p), &len, UTF8_ACCEPT_ANY);
            if (!len)
                len = 1;
        }
        bool ok;
        if (c > 0xFF)
            ok = true;
        else if (p == s)
            ok = S_is_latin1_letter(c);
        else
            ok = S_is_latin1_letter(c) || (c < 0x80 && (S_is_digit((char)c) || S_in(" ()-:_", (char)c))) || c == 0xA0;
        if (!ok) {
            Tarq_warner(packWARN(WARN_DEPRECATED), "Deprecated character(s) in \\N{...} starting at '%.*s'",
                        (int)(e - p), p);
            return;
        }
        p += len;
    }
}

/* The bytes of a UTF-8 form of sv's string, in a new buffer the caller
 * frees (with its length in *lenp), or NULL when the string is UTF-8
 * already (then read it from sv). */
static U8 *S_utf8_form(SV *sv, STRLEN *lenp)
{
    if (!SvPOK(sv) || SvUTF8(sv))
        return NULL;
    *lenp = SvCUR(sv);
    return Tarq_bytes_to_utf8((const U8 *)SvPVX(sv), lenp);
}

/* See toke.h.  Can die (ranges, a constant handler), reports escape
 * errors as syntax errors, warns. */
char *S_scan_const(char *start)
{
    parser_state *const parser = TQ_parser;
    char *const send = parser->buf_end;
    /* One output byte per input byte (an empty piece still needs its
     * buffer). */
    SV *sv = Tarq_newSV(send > start ? (STRLEN)(send - start) : 1);
    char *s = start;
    char *d = SvPVX(sv);
    bool dorange = false;  /* a transliteration range is pending */
    STRLEN range_mark = 0; /* the output's length when it began */
    bool didrange = false; /* the last output was a range */
    bool has_utf8 = false; /* the output is UTF-8 */
    bool this_utf8 = Tarq_lex_bufutf8(); /* the input is read as UTF-8 */
    const bool in_trans = parser->quote_type == OP_TRANS;
    OP *const trans_op = in_trans ? parser->sub_op : NULL;
    OP *const pat = parser->in_pattern;
    UV uv;

    SvPOK_only(sv);
    if (trans_op) {
        has_utf8 = (trans_op->private_ & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) != 0;
        this_utf8 = (trans_op->private_ & (parser->level_replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF)) != 0;
    }

    while (s < send || dorange) {
        if (in_trans) {
            if (dorange && (STRLEN)(d - SvPVX(sv)) == range_mark) {
                /* the range's end gave no character (a malformed escape,
                 * reported already): no range */
                dorange = false;
                continue;
            }
            if (dorange) {
                if (has_utf8) {
                    /* The range marker goes before the range's last
                     * character, for the transliteration compiler. */
                    d = S_out_room(sv, d, 1 + (STRLEN)(send - s) + 1);
                    char *c = d - 1;
                    while (c > SvPVX(sv) && UTF8_IS_CONTINUATION(*c))
                        c--;
                    memmove(c + 1, c, (size_t)(d - c));
                    *c = (char)0xFF;
                    d++;
                    dorange = false;
                    didrange = true;
                    continue;
                }
                d = S_out_room(sv, d, 256 + (STRLEN)(send - s) + 1);
                d -= 2;
                const int min = (U8)d[0];
                const int max = (U8)d[1];
                if (min > max) {
                    SvREFCNT_dec(sv);
                    Tarq_croak("Invalid range \"%c-%c\" in transliteration operator", (char)min, (char)max);
                }
                for (int i = min; i <= max; i++)
                    *d++ = (char)i;
                dorange = false;
                didrange = true;
                continue;
            }
            /* (a '-' after a start that gave no character, a malformed
             * escape reported already, begins no range) */
            if (*s == '-' && s + 1 < send && s != start && d > SvPVX(sv)) {
                if (didrange) {
                    SvREFCNT_dec(sv);
                    Tarq_croak("Ambiguous range in transliteration operator");
                }
                if (has_utf8) {
                    *d++ = (char)0xFF;
                    s++;
                    continue;
                }
                dorange = true;
                range_mark = (STRLEN)(d - SvPVX(sv));
                s++;
            } else {
                didrange = false;
            }
        } else if (*s == '(' && pat && s[1] == '?') {
            if (s[2] == '#') {
                /* (?#...): a comment up to its ')'. */
                while (s + 1 < send && *s != ')')
                    *d++ = *s++;
            } else if (s[2] == '{' || (s[2] == '?' && s[3] == '{')) {
                /* (?{...}) and (??{...}): code, copied unchanged. */
                I32 count = 1;
                char *regparse = s + (s[2] == '{' ? 3 : 4);
                while (count && regparse < send) {
                    const char c = *regparse;
                    if (c == '\\' && regparse + 1 < send)
                        regparse++;
                    else if (c == '{')
                        count++;
                    else if (c == '}')
                        count--;
                    regparse++;
                }
                if (*regparse != ')')
                    regparse--; /* the last character is copied as an ordinary one */
                while (s < regparse)
                    *d++ = *s++;
            }
        } else if (*s == '#' && pat && (cPMOPx(pat)->pmflags & PMf_EXTENDED)) {
            while (s + 1 < send && *s != '\n')
                *d++ = *s++;
        } else if (*s == '@' && s + 1 < send && s[1]) {
            /* @name, @::name, @'name, @{...}, @$ref (and @+ @- outside
             * patterns) are interpolated. */
            if ((this_utf8 && UTF8_IS_START(s[1])) ? S_is_alnum(s + 1, true) : S_is_word(s[1]))
                break;
            if (S_in(":'{$", s[1]))
                break;
            if (!pat && (s[1] == '+' || s[1] == '-'))
                break;
        } else if (*s == '$') {
            if (!pat)
                break;
            /* In a pattern a '$' before ")|" space or the end anchors. */
            if (s + 1 < send && !strchr("()| \r\n\t", s[1])) {
                if (s[1] == '\\')
                    Tarq_ck_warner(packWARN(WARN_AMBIGUOUS), "Possible unintended interpolation of $\\ in regex");
                break;
            }
        }

        if (s < send && *s == '\\' && s + 1 < send) {
            char *const backslash = s;
            s++;

            if (parser->quote_type == OP_SUBST && !pat && *s >= '1' && *s <= '9' && !S_is_digit(s[1])) {
                /* \1 in a replacement is the capture variable. */
                Tarq_ck_warner(packWARN(WARN_SYNTAX), "\\%c better written as $%c", *s, *s);
                *--s = '$';
                break;
            }
            if (!in_trans && S_in("lLuUEQ", *s)) {
                --s; /* a case modifier: the lexer takes it from here */
                break;
            }
            if (pat && (*s != 'N' || s[1] != '{' || Tarq_regcurly(s + 1))) {
                /* Pattern escapes are the pattern compiler's. */
                *d++ = '\\';
                goto default_action;
            }

            switch (*s) {
            case '-':
                if (in_trans) {
                    *d++ = *s++;
                    continue;
                }
                goto default_action;

            default:
                if (S_is_alpha(*s) || S_is_digit(*s))
                    Tarq_ck_warner(packWARN(WARN_MISC), "Unrecognized escape \\%c passed through", *s);
                goto default_action;

            case '0': case '1': case '2': case '3':
            case '4': case '5': case '6': case '7': {
                I32 flags = 0;
                STRLEN len = (STRLEN)(send - s) < 3 ? (STRLEN)(send - s) : 3;
                uv = Tarq_grok_oct(s, &len, &flags, NULL);
                s += len;
                goto insert_code;
            }

            case 'x':
                ++s;
                if (s < send && *s == '{') {
                    char *const e = (char *)memchr(s, '}', (size_t)(send - s));
                    ++s;
                    if (!e) {
                        Tarq_yyerror("Missing right brace on \\x{}");
                        continue;
                    }
                    I32 flags = SCAN_ALLOW_UNDERSCORES | SCAN_NO_PREFIX;
                    STRLEN len = (STRLEN)(e - s);
                    uv = Tarq_grok_hex(s, &len, &flags, NULL);
                    s = e + 1;
                } else {
                    I32 flags = SCAN_NO_PREFIX;
                    STRLEN len = (STRLEN)(send - s) < 2 ? (STRLEN)(send - s) : 2;
                    uv = Tarq_grok_hex(s, &len, &flags, NULL);
                    s += len;
                }
            insert_code:
                /* Code points stop at 32 bits. */
                if (uv > U32_MAX)
                    uv = U32_MAX;
                if (uv < 0x80) {
                    *d++ = (char)uv;
                } else {
                    if (!has_utf8 && uv > 0xFF) {
                        d = S_out_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                        has_utf8 = true;
                    }
                    if (has_utf8) {
                        d = S_out_room(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                        d = (char *)Tarq_uvchr_to_utf8_flags((U8 *)d, uv, UNI_ACCEPT_SUPER);
                        if (trans_op)
                            trans_op->private_ |= parser->level_replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
                    } else {
                        *d++ = (char)uv;
                    }
                }
                continue;

            case 'N': {
                ++s;
                if (*s != '{') {
                    Tarq_yyerror("Missing braces on \\N{}");
                    continue;
                }
                ++s;
                char *const e = (char *)memchr(s, '}', (size_t)(send - s));
                if (!e) {
                    Tarq_yyerror(pat ? "Missing right brace on \\N{} or unescaped left brace after \\N."
                                     : "Missing right brace on \\N{}");
                    continue;
                }
                if (pat && !has_utf8) {
                    d = S_out_upgrade(sv, d, (STRLEN)(send - s) + 1);
                    has_utf8 = true;
                }
                if (e - s >= 2 && s[0] == 'U' && s[1] == '+') {
                    /* \N{U+hex}: a code given by number. */
                    s += 2;
                    I32 flags = SCAN_ALLOW_UNDERSCORES | SCAN_NO_PREFIX | SCAN_SILENT_ILLEGAL_DIGIT;
                    STRLEN len = (STRLEN)(e - s);
                    uv = len ? Tarq_grok_hex(s, &len, &flags, NULL) : 0;
                    if (e == s || len != (STRLEN)(e - s)) {
                        Tarq_yyerror("Invalid hexadecimal number in \\N{U+...}");
                        s = e + 1;
                        continue;
                    }
                    if (uv > U32_MAX)
                        uv = U32_MAX;
                    if (pat) {
                        const STRLEN n = (STRLEN)(e + 1 - backslash);
                        d = S_out_room(sv, d, n + (STRLEN)(send - e) + 1);
                        memcpy(d, backslash, n);
                        d += n;
                    } else {
                        if (!has_utf8) {
                            d = S_out_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - e) + 1);
                            has_utf8 = true;
                        }
                        d = S_out_room(sv, d, UTF8_MAXBYTES + (STRLEN)(send - e) + 1);
                        d = (char *)Tarq_uvchr_to_utf8_flags((U8 *)d, uv, UNI_ACCEPT_SUPER);
                        if (trans_op)
                            trans_op->private_ |= parser->level_replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
                    }
                    s = e + 1;
                    continue;
                }

                /* A named character: the charnames handler names it. */
                SV *res = Tarq_newSVpvn(s, (STRLEN)(e - s));
                res = S_new_constant(NULL, 0, "charnames", 9, res, NULL, backslash, (STRLEN)(e + 1 - backslash));
                STRLEN rlen = 0;
                U8 *owned = S_utf8_form(res, &rlen);
                const U8 *str = owned;
                if (!owned) {
                    str = SvPOK(res) ? (const U8 *)SvPVX(res) : (const U8 *)"";
                    rlen = SvPOK(res) ? SvCUR(res) : 0;
                }
                if (!Tarq_is_utf8_string(str, rlen))
                    Tarq_yyerror("Malformed UTF-8 returned by \\N");
                if (pat) {
                    /* As "\N{U+X.Y...}" for the pattern compiler. */
                    d = S_out_room(sv, d, 5 + rlen * 9 + 1 + (STRLEN)(send - e) + 1);
                    memcpy(d, "\\N{", 3);
                    d += 3;
                    if (rlen) {
                        memcpy(d, "U+", 2);
                        d += 2;
                    }
                    for (STRLEN i = 0; i < rlen;) {
                        STRLEN clen = 0;
                        UV c = Tarq_utf8n_to_uvchr(str + i, rlen - i, &clen, UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
                        if (!clen) {
                            c = 0xFFFD;
                            clen = 1;
                        }
                        d += snprintf(d, 10, i ? ".%lX" : "%lX", (unsigned long)(c > U32_MAX ? U32_MAX : c));
                        i += clen;
                    }
                    *d++ = '}';
                } else {
                    if (!has_utf8) {
                        d = S_out_upgrade(sv, d, rlen + (STRLEN)(send - e) + 1);
                        has_utf8 = true;
                    }
                    d = S_out_room(sv, d, rlen + (STRLEN)(send - e) + 1);
                    memcpy(d, str, rlen);
                    d += rlen;
                }
                if (owned)
                    Safefree(owned);
                SvREFCNT_dec(res);
                if (ckWARN_d(WARN_DEPRECATED))
                    S_check_charname(s, e, this_utf8);
                s = e + 1;
                continue;
            }

            case 'c':
                s++;
                if (s < send) {
                    *d++ = S_to_ctrl(*s++);
                } else {
                    Tarq_yyerror("Missing control char name in \\c");
                }
                continue;

            case 'b': *d++ = '\b'; break;
            case 'n': *d++ = '\n'; break;
            case 'r': *d++ = '\r'; break;
            case 'f': *d++ = '\f'; break;
            case 't': *d++ = '\t'; break;
            case 'e': *d++ = '\033'; break;
            case 'a': *d++ = '\007'; break;
            }
            s++;
            continue;
        }
        if (s >= send)
            continue;

    default_action:
        if ((U8)*s >= 0x80 && (this_utf8 || has_utf8)) {
            STRLEN len = 1;
            UV c = (U8)*s;
            if (this_utf8) {
                c = Tarq_utf8n_to_uvchr((const U8 *)s, (STRLEN)(send - s), &len, 0);
                if (!len)
                    len = 1;
            }
            s += len;
            if (!has_utf8) {
                d = S_out_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                has_utf8 = true;
            }
            d = S_out_room(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
            d = (char *)Tarq_uvchr_to_utf8_flags((U8 *)d, c, UNI_ACCEPT_SUPER);
        } else {
            *d++ = *s++;
        }
    }

    *d = '\0';
    SvCUR_set(sv, (STRLEN)(d - SvPVX(sv)));
    if (SvCUR(sv) >= SvLEN(sv))
        Tarq_croak("panic: constant overflowed allocated space");
    SvPOK_on(sv);
    if (has_utf8) {
        SvUTF8_on(sv);
        if (trans_op)
            trans_op->private_ |= parser->level_replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
    }
    S_shrink(sv);

    if (s > parser->read_ptr) {
        if (TQ_hints & (pat ? S_HINT_NEW_RE : S_HINT_NEW_STRING)) {
            const char *type;
            if (in_trans)
                type = "tr";
            else if (parser->quote_type == OP_SUBST && !pat)
                type = "s";
            else
                type = "qq";
            sv = S_new_constant(start, (STRLEN)(s - start), pat ? "qr" : "q", pat ? 2 : 1, sv, NULL, type,
                                strlen(type));
        }
        parser->lookahead_value.opval = Tarq_newSVOP(OP_CONST, 0, sv);
    } else {
        SvREFCNT_dec(sv);
    }
    return s;
}

/* ==================================================================
 * Heuristics
 * ================================================================== */

/* The weight of the text of a '[' in a pattern after a variable:
 * negative means a subscript, anything else a character class.  s is
 * just after the '[', send at the next ']'. */
static int S_class_weight(char *s, char *send)
{
    int weight = 2;
    U8 un_char = 255;
    U8 last_un_char;
    char seen[256];
    char tmpbuf[TQ_TOKEN_BUFFER_SIZE * 4];

    if (*s == '$')
        weight -= 3;
    else if (S_is_digit(*s)) {
        if (s[1] != ']') {
            if (S_is_digit(s[1]) && s[2] == ']')
                weight -= 10;
        } else {
            weight -= 100;
        }
    }
    memset(seen, 0, sizeof seen);
    for (; s < send; s++) {
        last_un_char = un_char;
        un_char = (U8)*s;
        switch (*s) {
        case '@':
        case '&':
        case '$':
            weight -= seen[un_char] * 10;
            if (S_is_alnum(s + 1, Tarq_lex_bufutf8())) {
                /* Only the name is wanted: the lexer state stays. */
                const U8 state = TQ_parser->lex_state;
                S_scan_ident(s, send, tmpbuf, sizeof tmpbuf, 0);
                TQ_parser->lex_state = state;
                const STRLEN len = strlen(tmpbuf);
                if (len > 1 && Tarq_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PV))
                    weight -= 100;
                else
                    weight -= 10;
            } else if (*s == '$' && s[1] && S_in("[#!%*<>()-=", s[1])) {
                if (S_in("])} =", s[2]))
                    weight -= 10;
                else
                    weight -= 1;
            }
            break;
        case '\\':
            un_char = 254;
            if (s + 1 < send) {
                if (S_in("wds]", s[1]))
                    weight += 100;
                else if (seen[(U8)'\''] || seen[(U8)'"'])
                    weight += 1;
                else if (S_in("rnftbxcav", s[1]))
                    weight += 40;
                else if (S_is_digit(s[1])) {
                    weight += 40;
                    while (s + 1 < send && S_is_digit(s[1]))
                        s++;
                }
            } else {
                weight += 100;
            }
            break;
        case '-':
            if (s[1] == '\\')
                weight += 50;
            if (S_in("aA01! ", (char)last_un_char))
                weight += 30;
            if (S_in("zZ79~", s[1]))
                weight += 30;
            if (last_un_char == 255 && (S_is_digit(s[1]) || s[1] == '$'))
                weight -= 5;
            break;
        default:
            if (!(last_un_char < 0x80 && S_is_word((char)last_un_char)) &&
                !(last_un_char == '$' || last_un_char == '@' || last_un_char == '&') && S_is_alpha(*s) &&
                s + 1 < send && S_is_alpha(s[1])) {
                /* A keyword makes it code, not a class. */
                char *d = tmpbuf;
                while (s < send && S_is_alpha(*s)) {
                    if (d < tmpbuf + sizeof tmpbuf - 1)
                        *d++ = *s;
                    s++;
                }
                *d = '\0';
                if (Tarq_keyword(tmpbuf, (I32)(d - tmpbuf), false))
                    weight -= 150;
            }
            if (un_char == last_un_char + 1)
                weight += 5;
            weight -= seen[un_char];
            break;
        }
        seen[un_char]++;
    }
    return weight;
}

/* See toke.h.  Can warn (keyword lookups). */
bool S_intuit_more(char *s)
{
    parser_state *const parser = TQ_parser;
    if (parser->brackets)
        return true;
    if (*s == '-' && s[1] == '>' && (s[2] == '[' || s[2] == '{'))
        return true;
    if (*s != '{' && *s != '[')
        return false;
    if (!parser->in_pattern)
        return true;

    /* In a pattern: {3}, {3,} and {3,5} are quantifiers. */
    if (*s == '{') {
        s++;
        if (!S_is_digit(*s))
            return true;
        while (S_is_digit(*s))
            s++;
        if (*s == ',')
            s++;
        while (S_is_digit(*s))
            s++;
        return *s != '}';
    }

    s++;
    if (*s == ']' || *s == '^')
        return false;
    char *const send = (char *)memchr(s, ']', (size_t)(parser->buf_end - s));
    if (!send)
        return true;
    return S_class_weight(s, send) < 0;
}

/* See toke.h.  Can die (reading source while skipping space). */
int S_intuit_method(char *start, GV *gv, CV *cv)
{
    parser_state *const parser = TQ_parser;
    char *s = start + (*start == '$');
    char tmpbuf[TQ_TOKEN_BUFFER_SIZE];
    STRLEN len;

    if (gv) {
        if (SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvIOp(gv))
            return 0;
        if (cv) {
            if (SvPOK(cv)) {
                const char *proto = SvPVX(cv);
                if (*proto == ';')
                    proto++;
                if (*proto == '*')
                    return 0;
            }
        } else {
            gv = NULL;
        }
    }
    s = S_scan_word(s, tmpbuf, sizeof tmpbuf, true, &len);
    if (*start == '$') {
        if (cv || parser->last_listop_type == OP_PRINT || parser->last_listop_type == OP_SAY ||
            S_is_upper(*parser->token_buffer))
            return 0;
        s = S_skipspace(s);
        parser->read_ptr = start;
        parser->expect = EXPECT_REF;
        return *s == '(' ? TOK_METHOD_CALL_PAREN : TOK_METHOD_NAME;
    }
    if (Tarq_keyword(tmpbuf, (I32)len, false))
        return 0;
    if (len > 2 && tmpbuf[len - 2] == ':' && tmpbuf[len - 1] == ':') {
        len -= 2;
        tmpbuf[len] = '\0';
    } else {
        GV *indirgv = Tarq_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PVCV);
        if (indirgv && isGV_with_GP(indirgv) && GvCVu(indirgv))
            return 0;
        /* With a sub of the verb's name, only a handle or a package makes
         * the word an object. */
        if (gv && !(indirgv && isGV_with_GP(indirgv) && GvIOp(indirgv)) && !Tarq_gv_stashpvn(tmpbuf, (U32)len, 0))
            return 0;
        s = S_skipspace(s);
        if (parser->buf_end - s >= 2 && s[0] == '=' && s[1] == '>')
            return 0;
    }
    OP *o = Tarq_newSVOP(OP_CONST, 0, S_newSV_maybe_utf8(tmpbuf, len));
    o->private_ |= OPpCONST_BARE;
    parser->next_values[parser->next_count].opval = o;
    parser->expect = EXPECT_TERM;
    S_force_next(TOK_BAREWORD);
    parser->read_ptr = s;
    return *s == '(' ? TOK_METHOD_CALL_PAREN : TOK_METHOD_NAME;
}

/* ==================================================================
 * Quoted constructs
 * ================================================================== */

/* Turns a trailing CR LF, LF CR or CR of the len bytes at p into one LF;
 * returns the new length. */
static STRLEN S_fold_trailing_cr(char *p, STRLEN len)
{
    if (len >= 2 && ((p[len - 2] == '\r' && p[len - 1] == '\n') || (p[len - 2] == '\n' && p[len - 1] == '\r'))) {
        p[len - 2] = '\n';
        p[--len] = '\0';
    } else if (len >= 1 && p[len - 1] == '\r') {
        p[len - 1] = '\n';
    }
    return len;
}

/* See toke.h.  Can die (reading source). */
/* A delimited string ran to the end of the buffer: its trailing line end
 * is folded and the next chunk of source read.  False (sv freed, the line
 * back at the string's start) when the source has ended. */
static bool S_str_read_on(SV *sv)
{
    parser_state *const parser = TQ_parser;
    SvCUR_set(sv, S_fold_trailing_cr(SvPVX(sv), SvCUR(sv)));
    S_set_line(S_line_after(S_line()));
    parser->read_ptr = parser->buf_end;
    if (!Tarq_lex_next_chunk(0)) {
        SvREFCNT_dec(sv);
        S_set_line((U32)parser->string_start_line);
        return false;
    }
    return true;
}

/* The body of a delimited string in a source under a source encoding:
 * the encoding decodes the source up to the closing delimiter into sv
 * (characters), reading on past the buffer as needed.  Escaped delimiters
 * and nested brackets are found in the decoded text.  Returns the position
 * after the delimiter, or NULL (sv freed) when the source ended first. */
static char *S_scan_str_decoding(SV *sv, char *s, char term, char open, bool keep_quoted, bool keep_delims)
{
    parser_state *const parser = TQ_parser;
    I32 brackets = 1;
    char tstr[1] = {term};
    for (;;) {
        const STRLEN before = SvCUR(sv);
        int offset = (int)(s - SvPVX(parser->linestr));
        const bool found = Tarq_sv_cat_decode(sv, TQ_encoding, parser->linestr, &offset, tstr, 1);
        char *const next = SvPVX(parser->linestr) + offset;
        if (!parser->source)
            for (const char *p = s; p < next; p++)
                if (*p == '\n')
                    S_set_line(S_line_after(S_line()));
        s = next;
        if (!found) {
            if (!S_str_read_on(sv))
                return NULL;
            s = parser->read_ptr;
            continue;
        }
        char *const base = SvPVX(sv);
        const STRLEN cur = SvCUR(sv);
        STRLEN backslashes = 0;
        while (cur >= 2 + backslashes && base[cur - 2 - backslashes] == '\\')
            backslashes++;
        if (backslashes & 1) {
            /* an escaped delimiter is text */
            if (!keep_quoted) {
                base[cur - 2] = term;
                SvCUR_set(sv, cur - 1);
            }
            continue;
        }
        if (open != term) {
            char *p = base + before, *w = p;
            char *const e = base + cur - 1;
            for (; p < e; p++) {
                if (*p == '\\' && p + 1 < e) {
                    if (keep_quoted || p[1] != open)
                        *w++ = *p;
                    *w++ = *++p;
                    continue;
                }
                if (*p == open)
                    brackets++;
                *w++ = *p;
            }
            if (w < e) {
                *w = term;
                SvCUR_set(sv, (STRLEN)(w + 1 - base));
            }
            if (--brackets > 0)
                continue;
        }
        break;
    }
    if (!keep_delims)
        SvCUR_set(sv, SvCUR(sv) - 1);
    SvPVX(sv)[SvCUR(sv)] = '\0';
    return s;
}

char *S_scan_str(char *start, bool keep_quoted, bool keep_delims)
{
    parser_state *const parser = TQ_parser;
    const bool utf = Tarq_lex_bufutf8();
    char *s = start;
    I32 brackets = 1;
    bool has_utf8 = false;
    U8 termstr[UTF8_MAXBYTES];
    STRLEN termlen = 1;
    IV termcode;

    if (S_is_space(*s))
        s = S_skipspace(s);
    S_cline(parser);
    if (s >= parser->buf_end) {
        /* Nothing left to be the delimiter. */
        parser->open_delim = parser->close_delim = '\0';
        return NULL;
    }

    char term = *s;
    termcode = (U8)term;
    termstr[0] = (U8)term;
    if (utf && UTF8_IS_START(term)) {
        const STRLEN len = S_utf8_len(s);
        if (len > 1 && s + len <= parser->buf_end) {
            termcode = (IV)Tarq_utf8n_to_uvchr((const U8 *)s, len, &termlen, UTF8_ACCEPT_ANY);
            if (!termlen)
                termlen = 1;
            memcpy(termstr, s, termlen);
        }
    }
    if (utf && (U8)term >= 0x80)
        has_utf8 = true;

    parser->string_start_line = (I32)S_line();
    parser->open_delim = term;
    if (term) {
        const char *t = strchr("([{< )]}> )]}>", term);
        if (t) {
            term = t[5];
            termcode = (U8)term;
            termstr[0] = (U8)term;
        }
    }
    parser->close_delim = term;
    const char open = parser->open_delim;

    SV *sv = S_new_quoted(termcode);
    if (keep_delims)
        Tarq_sv_catpvn_flags(sv, s, termlen, 0);
    s += termlen;

    if (TQ_encoding && !utf) {
        s = S_scan_str_decoding(sv, s, term, open, keep_quoted, keep_delims);
        if (!s)
            return NULL;
        has_utf8 = true;
        termlen = 0; /* already past the delimiter */
        keep_delims = false;
    } else for (;;) {
        SvGROW(sv, SvCUR(sv) + (STRLEN)(parser->buf_end - s) + 1);
        char *to = SvPVX(sv) + SvCUR(sv);
        char *const send = parser->buf_end;
        const bool count_lines = !parser->source;

        if (open == term) {
            for (; s < send; s++, to++) {
                if (*s == '\\' && s + 1 < send && term != '\\') {
                    if (!keep_quoted && s[1] == term)
                        s++;
                    else
                        *to++ = *s++;
                } else if (*s == term) {
                    if (termlen == 1)
                        break;
                    if (s + termlen <= send && memcmp(s, termstr, termlen) == 0)
                        break;
                } else if (!has_utf8 && (U8)*s >= 0x80 && utf) {
                    has_utf8 = true;
                }
                if (*s == '\n' && count_lines)
                    S_set_line(S_line_after(S_line()));
                *to = *s;
            }
        } else {
            for (; s < send; s++, to++) {
                if (*s == '\\' && s + 1 < send) {
                    if (!keep_quoted && (s[1] == open || s[1] == term))
                        s++;
                    else
                        *to++ = *s++;
                } else if (*s == term && --brackets <= 0) {
                    break;
                } else if (*s == open) {
                    brackets++;
                } else if (!has_utf8 && (U8)*s >= 0x80 && utf) {
                    has_utf8 = true;
                }
                if (*s == '\n' && count_lines)
                    S_set_line(S_line_after(S_line()));
                *to = *s;
            }
        }
        *to = '\0';
        SvCUR_set(sv, (STRLEN)(to - SvPVX(sv)));
        if (s < send)
            break; /* the closing delimiter */

        /* The buffer ended first: read on. */
        if (!S_str_read_on(sv))
            return NULL;
        s = parser->read_ptr;
    }

    if (keep_delims) {
        SvGROW(sv, SvCUR(sv) + termlen + 1);
        memcpy(SvPVX(sv) + SvCUR(sv), termstr, termlen);
        SvCUR_set(sv, SvCUR(sv) + termlen);
        SvPVX(sv)[SvCUR(sv)] = '\0';
    }
    s += termlen;
    if (has_utf8 || TQ_encoding)
        SvUTF8_on(sv);
    parser->string_end_line = (I32)S_line();
    S_shrink(sv);

    if (parser->quoted)
        parser->replacement = sv;
    else
        parser->quoted = sv;
    return s;
}

/* See toke.h. */
U32 S_pmflag(U32 pmfl, int ch)
{
    switch (ch) {
    case 'm': return pmfl | PMf_MULTILINE;
    case 's': return pmfl | PMf_SINGLELINE;
    case 'i': return pmfl | PMf_FOLD;
    case 'x': return pmfl | PMf_EXTENDED;
    case 'p': return pmfl | PMf_KEEPCOPY;
    case 'o': return pmfl | PMf_KEEP;
    case 'g': return pmfl | PMf_GLOBAL;
    case 'c': return pmfl | PMf_CONTINUE;
    default: return pmfl;
    }
}

/* See toke.h.  Warns (deprecated). */
void Tarq_pmflag(U32 *pmfl, int ch)
{
    Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Tarq_pmflag() is deprecated, and will be removed from the XS API");
    *pmfl = S_pmflag(*pmfl, ch);
}

/* Lists a match-once op in its package's registry (the ':' magic of the
 * stash), which reset walks. */
static void S_register_once(PMOP *pm, HV *stash)
{
    MAGIC *mg = Tarq_mg_find((SV *)stash, ':');
    if (!mg)
        mg = Tarq_sv_magicext((SV *)stash, NULL, ':', NULL, NULL, 0);
    const U32 count = mg->mg_ptr ? (U32)mg->mg_len / (U32)sizeof(PMOP *) : 0;
    PMOP **array = (PMOP **)mg->mg_ptr;
    Renew(array, count + 1, PMOP *);
    array[count] = pm;
    mg->mg_ptr = (char *)array;
    mg->mg_len = (I32)((count + 1) * sizeof(PMOP *));
    pm->pmstashstartu.pmstash = stash;
}

/* See toke.h.  Can die (unterminated pattern). */
char *S_scan_pat(char *start, I32 type)
{
    parser_state *const parser = TQ_parser;
    char *s = S_scan_str(start, false, false);
    const char *const valid = type == OP_QR ? "msixop" : "msixopgc";

    if (!s) {
        Tarq_croak(parser->open_delim == '?'
                       ? "Search pattern not terminated or ternary operator parsed as search pattern"
                       : "Search pattern not terminated");
    }
    PMOP *pm = (PMOP *)Tarq_newPMOP(type, 0);
    if (parser->open_delim == '?') {
        pm->pmflags |= PMf_ONCE;
        if (TQ_curstash)
            S_register_once(pm, TQ_curstash);
    }
    while (*s && strchr(valid, *s))
        pm->pmflags = S_pmflag(pm->pmflags, *s++);
    if ((pm->pmflags & PMf_CONTINUE) && !(pm->pmflags & PMf_GLOBAL))
        Tarq_ck_warner(packWARN(WARN_REGEXP), "Use of /c modifier is meaningless without /g");

    parser->pending_op = (OP *)pm;
    parser->lookahead_value.ival = OP_MATCH;
    return s;
}

/* Frees the first half of a two-part construct whose second half failed. */
static void S_drop_quoted(parser_state *parser)
{
    SvREFCNT_dec(parser->quoted);
    parser->quoted = NULL;
}

/* See toke.h.  Can die (unterminated halves). */
char *S_scan_subst(char *start)
{
    parser_state *const parser = TQ_parser;
    parser->lookahead_value.ival = OP_NULL;

    char *s = S_scan_str(start, false, false);
    if (!s)
        Tarq_croak("Substitution pattern not terminated");
    /* The same delimiter ends the pattern and opens the replacement. */
    if (s[-1] == parser->open_delim)
        s--;
    const I32 first_start = parser->string_start_line;
    s = S_scan_str(s, false, false);
    if (!s) {
        S_drop_quoted(parser);
        Tarq_croak("Substitution replacement not terminated");
    }
    parser->string_start_line = first_start;

    PMOP *pm = (PMOP *)Tarq_newPMOP(OP_SUBST, 0);
    int es = 0;
    while (*s) {
        if (*s == 'e') {
            s++;
            es++;
        } else if (strchr("msixopgc", *s)) {
            pm->pmflags = S_pmflag(pm->pmflags, *s++);
        } else {
            break;
        }
    }
    if (pm->pmflags & PMf_CONTINUE)
        Tarq_ck_warner(packWARN(WARN_REGEXP), "Use of /c modifier is meaningless in s///");

    if (es) {
        /* The replacement is code: "eval " for each extra e, then a do
         * block (a comment in it must not swallow the closing brace). */
        parser->outer_bufptr = s;
        parser->outer_bufend = parser->buf_end;
        parser->string_end_line = 0;
        pm->pmflags |= PMf_EVAL;
        SV *old = parser->replacement;
        SV *repl = S_new_quoted(0);
        while (es-- > 1)
            sv_catpvs(repl, "eval ");
        sv_catpvs(repl, "do {");
        Tarq_sv_catpvn_flags(repl, SvPVX(old), SvCUR(old), 0);
        if (memchr(SvPVX(old), '#', SvCUR(old)))
            sv_catpvs(repl, "\n");
        sv_catpvs(repl, "}");
        if (SvUTF8(old))
            SvUTF8_on(repl);
        SvFLAGS(repl) |= SVrepl_EVAL;
        SvREFCNT_dec(old);
        parser->replacement = repl;
    }

    parser->pending_op = (OP *)pm;
    parser->lookahead_value.ival = OP_SUBST;
    return s;
}

/* See toke.h.  Can die (unterminated halves). */
char *S_scan_trans(char *start)
{
    parser_state *const parser = TQ_parser;
    parser->lookahead_value.ival = OP_NULL;

    char *s = S_scan_str(start, false, false);
    if (!s)
        Tarq_croak("Transliteration pattern not terminated");
    if (s[-1] == parser->open_delim)
        s--;
    s = S_scan_str(s, false, false);
    if (!s) {
        S_drop_quoted(parser);
        Tarq_croak("Transliteration replacement not terminated");
    }

    U8 squash = 0, del = 0, complement = 0;
    for (;; s++) {
        if (*s == 'c')
            complement = OPpTRANS_COMPLEMENT;
        else if (*s == 'd')
            del = OPpTRANS_DELETE;
        else if (*s == 's')
            squash = OPpTRANS_SQUASH;
        else
            break;
    }

    /* 258 entries leave room for the leftover count and character of a
     * complemented list that is not deleted. */
    short *tbl = (short *)Tarq_safesyscalloc(complement && !del ? 258 : 256, sizeof(short));
    OP *o = Tarq_newPVOP(OP_TRANS, 0, (char *)tbl);
    o->private_ &= 0x10;
    o->private_ |= (U8)(del | squash | complement);
    if (!S_in_bytes()) {
        if (SvUTF8(parser->quoted))
            o->private_ |= OPpTRANS_FROM_UTF;
        if (SvUTF8(parser->replacement))
            o->private_ |= OPpTRANS_TO_UTF;
    }

    parser->pending_op = o;
    parser->lookahead_value.ival = OP_TRANS;
    return s;
}

/* True when the len bytes of term start at s, before end. */
static inline bool S_at_term(const char *s, const char *end, const char *term, STRLEN len)
{
    return (STRLEN)(end - s) >= len && memcmp(s, term, len) == 0;
}

/* Marks a finished body or picture UTF-8 when the source is UTF-8 and the
 * text is valid UTF-8. */
static void S_mark_utf8_text(SV *sv)
{
    if (!S_in_bytes() && Tarq_lex_bufutf8() && Tarq_is_utf8_string((const U8 *)SvPVX(sv), SvCUR(sv)))
        SvUTF8_on(sv);
}

/* Dies for a here-document without its terminator line, reported at the
 * line of the operator; the values being built are freed first. */
[[noreturn]] static void S_heredoc_missing(parser_state *parser, SV *herewas, SV *body)
{
    SvREFCNT_dec(herewas);
    SvREFCNT_dec(body);
    S_set_line((U32)parser->string_start_line);
    S_missingterm(parser->token_buffer);
}

/* See toke.h.  Can die (missing terminator, terminator too long, reading
 * source). */
char *S_scan_heredoc(char *s)
{
    parser_state *const parser = TQ_parser;
    const bool outer = parser->source && parser->quote_type != OP_SCALAR;
    char *const tb = parser->token_buffer;
    char *d = tb;
    char *const e = tb + sizeof parser->token_buffer - 1;
    char term;
    I32 op_type = OP_SCALAR;

    s += 2;
    if (!outer)
        *d++ = '\n';
    char *peek = s;
    while (S_is_blank(*peek))
        peek++;
    if (*peek == '`' || *peek == '\'' || *peek == '"') {
        s = peek;
        term = *s++;
        STRLEN len = 0;
        s = Tarq_delimcpy(d, e, s, parser->buf_end, term, &len);
        d += len < (STRLEN)(e - d) ? len : (STRLEN)(e - d);
        if (len >= (STRLEN)(e - tb))
            d = e;
        if (s < parser->buf_end)
            s++;
    } else {
        const bool utf = Tarq_lex_bufutf8();
        if (*s == '\\') {
            s++;
            term = '\'';
        } else {
            term = '"';
        }
        if (!S_is_alnum(s, utf))
            Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of bare << to mean <<\"\" is deprecated");
        while (S_is_alnum(s, utf)) {
            const STRLEN clen = utf && UTF8_IS_START(*s) ? S_utf8_len(s) : 1;
            if (d + clen <= e)
                memcpy(d, s, clen);
            d += clen;
            s += clen;
            if (d > e)
                d = e;
        }
    }
    if (d >= e)
        Tarq_croak("Delimiter for here document is too long");
    *d++ = '\n';
    *d = '\0';
    const STRLEN len = (STRLEN)(d - tb);

    /* Line ends of the rest of the buffer become plain newlines. */
    if (memchr(s, '\r', (size_t)(parser->buf_end - s))) {
        char *r = s;
        char *w = s;
        char *const end = parser->buf_end;
        while (r < end) {
            if (*r == '\r') {
                *w++ = '\n';
                r += (r + 1 < end && r[1] == '\n') ? 2 : 1;
            } else if (*r == '\n' && r + 1 < end && r[1] == '\r') {
                *w++ = '\n';
                r += 2;
            } else {
                *w++ = *r++;
            }
        }
        *w = '\0';
        parser->buf_end = w;
        SvCUR_set(parser->linestr, (STRLEN)(w - SvPVX(parser->linestr)));
    }

    /* The rest of the operator's line, lexed after the body. */
    SV *herewas;
    const char *found_newline = NULL;
    if (outer || !(found_newline = (const char *)memchr(s, '\n', (size_t)(parser->buf_end - s)))) {
        herewas = Tarq_newSVpvn(s, (STRLEN)(parser->buf_end - s));
    } else {
        s--;
        herewas = Tarq_newSVpvn(s, (STRLEN)(found_newline - s));
    }
    s += SvCUR(herewas);

    SV *tmpstr = S_new_quoted(0);
    if (term == '\'') {
        op_type = OP_CONST;
        SvIV_set(tmpstr, -1);
    } else if (term == '`') {
        op_type = OP_BACKTICK;
        SvIV_set(tmpstr, '\\');
    }
    S_cline(parser);
    parser->string_start_line = (I32)S_line();
    parser->open_delim = parser->close_delim = '<';

    if (parser->quote_type == OP_SUBST && !parser->source && parser->outer_bufptr &&
        (SvFLAGS(parser->linestr) & SVrepl_EVAL)) {
        /* In the code of s///e: the body follows in the enclosing text. */
        char *const bufptr = parser->outer_bufptr;
        char *const bufend = parser->outer_bufend;
        char *const olds = s - SvCUR(herewas);
        char *t = (char *)memchr(bufptr, '\n', (size_t)(bufend - bufptr));
        if (!t)
            t = bufend;
        char *const nl = t;
        while (t < bufend && (*t != '\n' || !S_at_term(t, bufend, tb, len))) {
            if (*t++ == '\n')
                S_set_line(S_line_after(S_line()));
        }
        if (t >= bufend) {
            S_heredoc_missing(parser, herewas, tmpstr);
        }
        Tarq_sv_setpvn(tmpstr, nl + 1, (STRLEN)(t - nl));
        /* The enclosing text loses the body and the terminator line. */
        Tarq_sv_setpvn(herewas, bufptr, (STRLEN)(nl - bufptr + 1));
        t += len - 1;
        Tarq_sv_catpvn_flags(herewas, t, (STRLEN)(bufend - t), 0);
        memcpy(bufptr, SvPVX(herewas), SvCUR(herewas) + 1);
        s = found_newline ? olds + 1 : olds; /* past the byte kept in front */
    } else if (!outer) {
        /* The body is in this buffer, after the line's newline. */
        char *const d0 = s;
        while (s < parser->buf_end && (*s != '\n' || !S_at_term(s, parser->buf_end, tb, len))) {
            if (*s++ == '\n')
                S_set_line(S_line_after(S_line()));
        }
        if (s >= parser->buf_end) {
            S_heredoc_missing(parser, herewas, tmpstr);
        }
        Tarq_sv_setpvn(tmpstr, d0 + 1, (STRLEN)(s - d0));
        /* The terminator line's own newline stays: it ends the line
         * remainder, so that a comment there cannot reach the code after
         * the body, and the line count stays right. */
        s += len - 1;
        S_set_line(S_line_after(S_line()));
        Tarq_sv_catpvn_flags(herewas, s, (STRLEN)(parser->buf_end - s), 0);
        Tarq_sv_setsv_flags(parser->linestr, herewas, 0);
        S_reset_buffer_pointers(parser);
        s = SvPVX(parser->linestr) + 1;
    } else {
        /* The body is on the following source lines. */
        Tarq_sv_setpvn(tmpstr, "", 0);
        while (s >= parser->buf_end) {
            parser->read_ptr = parser->buf_end;
            S_set_line(S_line_after(S_line()));
            if (!Tarq_lex_next_chunk(0)) {
                S_heredoc_missing(parser, herewas, tmpstr);
            }
            s = parser->read_ptr;
            SvCUR_set(parser->linestr, S_fold_trailing_cr(SvPVX(parser->linestr), SvCUR(parser->linestr)));
            parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
            if (S_at_term(s, parser->buf_end, tb, len)) {
                /* The terminator line: lexing goes on with the rest of
                 * the operator's line, after a space in place of its
                 * newline. */
                const STRLEN off = (STRLEN)(parser->buf_end - 1 - SvPVX(parser->linestr));
                SvPVX(parser->linestr)[off] = ' ';
                Tarq_sv_catsv_flags(parser->linestr, herewas, 0);
                parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
                s = SvPVX(parser->linestr) + off + 1;
                parser->read_ptr = s;
            } else {
                Tarq_sv_catpvn_flags(tmpstr, s, (STRLEN)(parser->buf_end - s), 0);
                s = parser->buf_end;
            }
        }
    }

    parser->string_end_line = (I32)S_line();
    S_shrink(tmpstr);
    S_mark_utf8_text(tmpstr);
    SvREFCNT_dec(herewas);
    if (parser->quoted)
        SvREFCNT_dec(parser->quoted);
    parser->quoted = tmpstr;
    parser->lookahead_value.ival = op_type;
    return s;
}

/* The readline the program overrides: an imported sub named readline in
 * the current package, else in CORE::GLOBAL; NULL when none. */
static GV *S_readline_override(void)
{
    GV *gv = Tarq_gv_fetchpvn_flags("readline", 8, GV_NOTQUAL, SVt_PVCV);
    if (gv && isGV_with_GP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    HV *global = Tarq_gv_stashpvn("CORE::GLOBAL", 12, 0);
    SV **svp = global ? Tarq_hv_fetch(global, "readline", 8, 0) : NULL;
    gv = svp ? (GV *)*svp : NULL;
    if (gv && isGV_with_GP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    return NULL;
}

/* The read op over operand: OP_READLINE, or a call of the overriding
 * readline with operand as its argument. */
static OP *S_read_op(OP *operand, GV *override)
{
    if (override)
        return Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED,
                            Tarq_append_elem(OP_LIST, operand, Tarq_newCVREF(0, Tarq_newGVOP(OP_GV, 0, override))));
    return Tarq_newUNOP(OP_READLINE, 0, operand);
}

/* See toke.h.  Can die (too long, unterminated, glob not terminated). */
char *S_scan_inputsymbol(char *start)
{
    parser_state *const parser = TQ_parser;
    const bool utf = Tarq_lex_bufutf8();
    char *const tb = parser->token_buffer;
    char *s = start;
    const char *end = (const char *)memchr(s, '\n', (size_t)(parser->buf_end - s));
    if (!end)
        end = parser->buf_end;

    STRLEN len = 0;
    s = Tarq_delimcpy(tb, tb + sizeof parser->token_buffer - 1, s + 1, end, '>', &len);
    if (len >= sizeof parser->token_buffer)
        Tarq_croak("Excessively long <> operator");
    tb[len] = '\0';
    if (s >= end)
        Tarq_croak("Unterminated <> operator");
    s++;

    /* A handle: "", NAME, $name (word characters, "'" and ":"). */
    const char *d = tb;
    if (*d == '$' && d[1])
        d++;
    while (*d && (S_is_alnum(d, utf) || *d == '\'' || *d == ':'))
        d += utf && UTF8_IS_START(*d) ? S_utf8_len(d) : 1;
    if ((STRLEN)(d - tb) != len) {
        parser->lookahead_value.ival = OP_GLOB;
        s = S_scan_str(start, false, false);
        if (!s)
            Tarq_croak("Glob not terminated");
        return s;
    }

    if (!len) {
        strcpy(tb, "ARGV");
        len = 4;
    }
    GV *const override = S_readline_override();
    const I32 addflags = TQ_in_eval ? (GV_ADDMULTI | S_GV_ADDINEVAL) : (GV_ADD | GV_ADDMULTI);
    OP *op;
    if (tb[0] == '$') {
        const PADOFFSET slot = Tarq_pad_findmy(tb, len, 0);
        GV *gv = NULL;
        if (slot != NOT_IN_PAD && !SvPAD_OUR(PAD_COMPNAME_SV(slot))) {
            OP *o = Tarq_newOP(OP_PADSV, 0);
            o->targ = slot;
            op = S_read_op(o, override);
        } else {
            if (slot != NOT_IN_PAD) {
                /* our $fh: the package variable it was declared for. */
                HV *stash = TQ_PADNAME_OURSTASH(PAD_COMPNAME_SV(slot));
                SV *sym = Tarq_sv_2mortal(Tarq_newSVhek(stash ? HvNAME_HEK(stash) : NULL));
                if (!SvOK(sym))
                    Tarq_sv_setpvn(sym, "main", 4);
                sv_catpvs(sym, "::");
                Tarq_sv_catpvn_flags(sym, tb + 1, len - 1, 0);
                gv = Tarq_gv_fetchpvn_flags(SvPVX(sym), SvCUR(sym), addflags, SVt_PV);
            } else {
                gv = Tarq_gv_fetchpvn_flags(tb + 1, len - 1, addflags, SVt_PV);
            }
            op = S_read_op(Tarq_newUNOP(OP_RV2SV, 0, Tarq_newGVOP(OP_GV, 0, gv)), override);
        }
        if (!override)
            op->flags |= OPf_SPECIAL;
    } else {
        GV *gv = Tarq_gv_fetchpvn_flags(tb, len, GV_ADD, SVt_PVIO);
        op = S_read_op(Tarq_newGVOP(OP_GV, 0, gv), override);
    }
    parser->pending_op = op;
    parser->lookahead_value.ival = OP_NULL;
    return s;
}

/* See toke.h.  Can die (reading source). */
char *S_scan_formline(char *s)
{
    parser_state *const parser = TQ_parser;
    SV *const stuff = Tarq_newSVpvn("", 0);
    bool needargs = false;
    bool eofmt = false;

    while (!needargs) {
        if (*s == '.') {
            const char *t = s + 1;
            while (*t == ' ' || *t == '\t' || *t == '\r')
                t++;
            if (*t == '\n' || t >= parser->buf_end) {
                eofmt = true;
                break;
            }
        }
        char *eol;
        if (!parser->source) {
            /* All the text is in the buffer: a line ends after its newline. */
            eol = (char *)memchr(s, '\n', (size_t)(parser->buf_end - s));
            eol = eol ? eol + 1 : parser->buf_end;
        } else {
            eol = parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
        }
        if (*s != '#') {
            for (const char *t = s; t < eol; t++) {
                if (*t == '~' && t + 1 < eol && t[1] == '~' && SvCUR(stuff)) {
                    needargs = false;
                    goto enough; /* a "~~" line starts a group of its own */
                }
                if (*t == '@' || *t == '^')
                    needargs = true;
            }
            if (eol > s) {
                Tarq_sv_catpvn_flags(stuff, s, (STRLEN)(eol - s), 0);
                const STRLEN cur = SvCUR(stuff);
                char *p = SvPVX(stuff);
                if (cur >= 2 && p[cur - 2] == '\r' && p[cur - 1] == '\n') {
                    p[cur - 2] = '\n';
                    p[cur - 1] = '\0';
                    SvCUR_set(stuff, cur - 1);
                }
            } else {
                break;
            }
        }
        s = eol;
        if (parser->source) {
            parser->read_ptr = parser->buf_end;
            S_set_line(S_line_after(S_line()));
            const bool got = Tarq_lex_next_chunk(0);
            S_set_line(S_line() - 1);
            s = parser->read_ptr;
            if (!got)
                break;
        }
        if (s < parser->buf_end)
            S_incline(s);
        else
            S_set_line(S_line_after(S_line()));
    }
enough:
    if (SvCUR(stuff)) {
        parser->expect = EXPECT_TERM;
        if (needargs) {
            parser->lex_state = LEX_NORMAL;
            parser->next_values[parser->next_count].ival = 0;
            S_force_next(',');
        } else {
            parser->lex_state = LEX_FORMAT_LINE;
        }
        S_mark_utf8_text(stuff);
        parser->next_values[parser->next_count].opval = Tarq_newSVOP(OP_CONST, 0, stuff);
        S_force_next(TOK_TERM);
        parser->next_values[parser->next_count].ival = OP_FORMLINE;
        S_force_next(TOK_LIST_OPERATOR);
    } else {
        SvREFCNT_dec(stuff);
        if (eofmt)
            parser->format_brackets = 0;
        parser->read_ptr = s;
    }
    return s;
}
