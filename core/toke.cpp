/* The lexer.  So far: the current parser state, the keyword recogniser,
 * the keyword plug-in hook and the resolution of variable names.
 *
 * Tarq_keyword classifies a bare word with a decision tree generated from
 * core/keywords.tbl (keywords_tree.inc): it branches on the word's length,
 * then on one byte at a time, and compares the remaining bytes in one go as
 * soon as a single keyword is left, so a word costs at most as many
 * comparisons as it has bytes plus one, with no hashing.  The code's sign
 * says whether a user sub may override the built-in.  Words of a feature
 * (switch, say, state) are keywords only where the feature is on, unless
 * the caller asks for every keyword.
 *
 * S_pending_ident turns a variable name into its token: a lexical found in
 * (or declared into) the pad of the code being compiled, an `our` name
 * standing for the package variable it was declared for, or a package
 * variable, whose glob is made on the spot. */
#include "toke.h"

#include "op.h"
#include "pending.h"

#include <cstring>

parser_state *TQ_parser = NULL;

/* The hint bit saying that the hint hash %^H is in use. */
constexpr U32 S_HINT_LOCALIZE_HH = 0x20000;

/* Glob creation inside a string eval (with GV_ADD or GV_ADDMULTI). */
constexpr I32 S_GV_ADDINEVAL = 0x08;

/* TQ_in_eval (non-zero inside a string eval) and TQ_curstash are defined
 * here until their owners define them (weak, so that those definitions
 * replace these). */
__attribute__((weak)) U8 TQ_in_eval = 0;
__attribute__((weak)) HV *TQ_curstash = NULL;

Tarq_keyword_plugin_t TQ_keyword_plugin = Tarq_keyword_plugin_standard;

/* The hook's default: declines every word and touches nothing. */
int Tarq_keyword_plugin_standard(char *keyword, STRLEN keyword_len, OP **op_ptr)
{
    (void)keyword;
    (void)keyword_len;
    (void)op_ptr;
    return 0;
}

/* True when the hint hash %^H holds the key "feature_NAME".  Names are at
 * most 15 bytes (the key buffer's room); a longer one is never enabled. */
static bool S_feature_is_enabled(const char *name, STRLEN len)
{
    static const char prefix[] = "feature_";
    char key[sizeof prefix - 1 + 15];
    HV *hinthv = TQ_hintgv && GvGP(TQ_hintgv) ? GvHV(TQ_hintgv) : NULL;

    if (!hinthv || len > sizeof key - (sizeof prefix - 1))
        return false;
    memcpy(key, prefix, sizeof prefix - 1);
    memcpy(key + sizeof prefix - 1, name, len);
    return Tarq_hv_common_key_len(hinthv, key, (I32)(sizeof prefix - 1 + len), HV_FETCH_ISEXISTS, NULL, 0) != NULL;
}

/* A feature-gated word is a keyword only while the hint hash is in use
 * and names its feature. */
static bool S_keyword_feature(const char *feature, STRLEN len)
{
    return (TQ_hints & S_HINT_LOCALIZE_HH) && S_feature_is_enabled(feature, len);
}

/* A word that is one letter away from a keyword and no keyword itself. */
static void S_misspelt_keyword(const char *msg)
{
    Tarq_ck_warner_d(packWARN(WARN_SYNTAX), "%s", msg);
}

/* The keyword code of the len bytes at name (see tarq/parser.h).  Can warn
 * (a misspelt keyword); does not die unless warnings are fatal. */
I32 Tarq_keyword(const char *name, I32 len, bool all_keywords)
{
#include "keywords_tree.inc"
}

/* The glob slot a sigil names: scalar, array, or hash for anything else. */
static svtype S_sigil_type(char sigil)
{
    return sigil == '$' ? SVt_PV : sigil == '@' ? SVt_PVAV : SVt_PVHV;
}

/* A constant op holding sym, marked as a name whose glob has been made. */
static OP *S_entered_name(SV *sym)
{
    OP *o = Tarq_newSVOP(OP_CONST, 0, sym);
    o->private_ |= OPpCONST_ENTERED;
    return o;
}

/* Dies when "$a" or "$b", just found to be a lexical, is used in the
 * comparison of a sort on this line: sort compares the package variables,
 * so the lexical would never see the values. */
static void S_check_sort_lexical(parser_state *parser, const char *name, STRLEN len)
{
    if (parser->last_listop_type != OP_SORT || len != 2 || name[0] != '$' || (name[1] != 'a' && name[1] != 'b'))
        return;
    const char *p = TQ_in_eval ? parser->prev_token_ptr : parser->line_start;
    const char *end = parser->buf_end;
    if (!p || !end || p >= end)
        return;
    const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
    if (nl)
        end = nl;
    for (; p + 3 <= end; p++)
        if (memcmp(p, "<=>", 3) == 0 || memcmp(p, "cmp", 3) == 0)
            Tarq_croak("Can't use \"my %s\" in sort comparison", name);
}

/* See toke.h.  The name in token_buffer is NUL-terminated; pending_ident
 * is reset before anything else. */
I32 S_pending_ident(void)
{
    parser_state *const parser = TQ_parser;
    const char sigil = parser->pending_ident;
    const char *const name = parser->token_buffer;
    const STRLEN len = strlen(name);
    const bool qualified = memchr(name, ':', len) != NULL;
    PADOFFSET slot = NOT_IN_PAD;

    parser->pending_ident = 0;

    if (parser->declarator) {
        if (parser->declarator == KW_our) {
            if (qualified)
                Tarq_yyerror(Tarq_form("No package name allowed for variable %s in \"our\"", name));
            slot = Tarq_allocmy(name, len, 0);
        } else {
            if (qualified)
                Tarq_yyerror(Tarq_form("\"%s\" variable %s can't be in a package",
                                       parser->declarator == KW_state ? "state" : "my", name));
            OP *o = Tarq_newOP(OP_PADANY, 0);
            o->targ = Tarq_allocmy(name, len, 0);
            parser->lookahead_value.opval = o;
            return TOK_LEXICAL_VAR;
        }
    }

    if (!qualified) {
        if (slot == NOT_IN_PAD)
            slot = Tarq_pad_findmy(name, len, 0);
        if (slot != NOT_IN_PAD) {
            SV *padname = PAD_COMPNAME_SV(slot);
            if (SvPAD_OUR(padname)) {
                /* The package variable of the package the `our` was
                 * compiled in, whatever the current package is now. */
                HV *stash = TQ_PADNAME_OURSTASH(padname);
                SV *sym = Tarq_newSVhek(stash ? HvNAME_HEK(stash) : NULL);
                if (!sym)
                    sym = Tarq_newSVpvn("", 0);
                sv_catpvs(sym, "::");
                Tarq_sv_catpvn_flags(sym, name + 1, len - 1, 0);
                parser->lookahead_value.opval = S_entered_name(sym);
                Tarq_gv_fetchsv(sym, (TQ_in_eval ? S_GV_ADDINEVAL : 0) | GV_ADDMULTI, S_sigil_type(sigil));
                return TOK_BAREWORD;
            }
            S_check_sort_lexical(parser, name, len);
            OP *o = Tarq_newOP(OP_PADANY, 0);
            o->targ = slot;
            parser->lookahead_value.opval = o;
            return TOK_LEXICAL_VAR;
        }
    }

    /* A package variable.  An array named in a string that nothing has
     * created is most likely an e-mail address or the like. */
    if (sigil == '@' && parser->lex_state != LEX_NORMAL && parser->brackets == 0 && ckWARN(WARN_AMBIGUOUS)) {
        GV *gv = Tarq_gv_fetchpvn_flags(name + 1, len - 1, 0, SVt_PVAV);
        if ((!gv || !GvAV(gv)) && !(len == 2 && (name[1] == '-' || name[1] == '+')))
            Tarq_warner(packWARN(WARN_AMBIGUOUS), "Possible unintended interpolation of %s in string", name);
    }

    /* Mentioning a stash (%Pkg::) never creates it. */
    I32 add;
    if (sigil == '%' && len >= 2 && name[len - 2] == ':' && name[len - 1] == ':')
        add = 0;
    else
        add = TQ_in_eval ? S_GV_ADDINEVAL | GV_ADDMULTI : GV_ADD;
    parser->lookahead_value.opval = S_entered_name(Tarq_newSVpvn(name + 1, len - 1));
    Tarq_gv_fetchpvn_flags(name + 1, len - 1, add, S_sigil_type(sigil));
    return TOK_BAREWORD;
}

/* See toke.h. */
HV *S_find_in_my_stash(const char *name, STRLEN len)
{
    if (len == 11 && memcmp(name, "__PACKAGE__", 11) == 0)
        return TQ_curstash;

    if (len > 2 && name[len - 2] == ':' && name[len - 1] == ':') {
        GV *gv = Tarq_gv_fetchpvn_flags(name, len, 0, SVt_PVHV);
        if (gv)
            return GvHV(gv);
    }

    /* A constant sub of that name stands for the class its value names. */
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, 0, SVt_PVCV);
    if (gv && GvCV(gv)) {
        SV *sv = Tarq_cv_const_sv(GvCV(gv));
        if (sv)
            name = SvPV_const(sv, len);
    }
    return Tarq_gv_stashpvn(name, (U32)len, 0);
}
