/* The lexer.  So far: compilation units and the source buffer, source
 * filters and UTF-16 sources, the buffer interface for keyword plug-ins,
 * syntax errors, the token queue and operator classification, version
 * strings, the keyword recogniser, the keyword plug-in hook and the
 * resolution of variable names.
 *
 * Each compilation unit has a parser_state (Tarq_lex_start) whose source
 * buffer linestr holds the text being lexed: a whole string, or the lines
 * of a file read one at a time through the filter list.  The buffer's
 * pointers survive every move of its text as offsets. *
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
#include "tarqy.h"

#include <cctype>
#include <cstdio>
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

/* ==================================================================
 * Compilation units and the source buffer.
 *
 * The buffer linestr always ends in a NUL at buf_end, and the pointers
 * into it keep start <= prev_token_ptr <= token_ptr <= read_ptr <=
 * buf_end.  Whatever moves the text (growth, reading the next chunk)
 * turns every pointer into an offset first and back afterwards; the two
 * last-operator pointers may be null and stay null.
 * ================================================================== */

__attribute__((weak)) bool TQ_doextract = false;
__attribute__((weak)) bool TQ_minus_n = false;
__attribute__((weak)) bool TQ_minus_p = false;
__attribute__((weak)) HV *TQ_debstash = NULL;
__attribute__((weak)) I32 TQ_subline = 0;
__attribute__((weak)) SV *TQ_subname = NULL;

/* Hint bits read by the lexer: `use bytes` in the statement's hints, and
 * the compile-time UTF-8 source hint. */
constexpr U32 S_HINT_BYTES = 0x8;
constexpr U32 S_HINT_UTF8 = 0x800000;
/* Debugger flags that keep the source lines. */
constexpr U32 S_DB_LINES = 0x2 | 0x400;

constexpr size_t S_BRACKET_STACK_SIZE = 120;
constexpr size_t S_CASEMOD_STACK_SIZE = 12;

static inline bool S_is_blank(char c) { return c == ' ' || c == '\t'; }
static inline bool S_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
static inline bool S_is_digit(char c) { return c >= '0' && c <= '9'; }
static inline bool S_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool S_is_word(char c) { return S_is_alpha(c) || S_is_digit(c) || c == '_'; }

[[noreturn]] static void S_internal_error(const char *name)
{
    Tarq_croak("Lexing code internal error (%s)", name);
}

/* The pointers of the buffer as offsets from its text start; -1 stands
 * for a null last-operator pointer. */
struct lex_offsets {
    STRLEN read, token, prev, line;
    SSize_t unary, listop;
};

static void S_save_offsets(const parser_state *parser, lex_offsets *off)
{
    const char *buf = SvPVX(parser->linestr);
    off->read = (STRLEN)(parser->read_ptr - buf);
    off->token = (STRLEN)(parser->token_ptr - buf);
    off->prev = (STRLEN)(parser->prev_token_ptr - buf);
    off->line = (STRLEN)(parser->line_start - buf);
    off->unary = parser->last_unary_ptr ? parser->last_unary_ptr - buf : -1;
    off->listop = parser->last_listop_ptr ? parser->last_listop_ptr - buf : -1;
}

/* Puts every pointer back on its offset in the (possibly moved) text and
 * buf_end at the text's current end. */
static void S_restore_offsets(parser_state *parser, const lex_offsets *off)
{
    char *buf = SvPVX(parser->linestr);
    parser->read_ptr = buf + off->read;
    parser->token_ptr = buf + off->token;
    parser->prev_token_ptr = buf + off->prev;
    parser->line_start = buf + off->line;
    parser->last_unary_ptr = off->unary >= 0 ? buf + off->unary : NULL;
    parser->last_listop_ptr = off->listop >= 0 ? buf + off->listop : NULL;
    parser->buf_end = buf + SvCUR(parser->linestr);
}

/* The name of the file being compiled: the string of the statement's file
 * glob, "" without one. */
static const char *S_cop_file(void)
{
    const COP *cop = TQ_curcop;
    GV *gv = cop ? cop->filegv : NULL;
    SV *name = gv && GvGP(gv) ? GvSV(gv) : NULL;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

static inline U32 S_cop_line(void) { return TQ_curcop ? TQ_curcop->line : 0; }

bool Tarq_lex_bufutf8(void)
{
    const parser_state *parser = TQ_parser;
    bool bytes = TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES);
    return (parser && parser->linestr && SvUTF8(parser->linestr) && !bytes) || (TQ_hints & S_HINT_UTF8);
}

/* See tarq/parser.h.  The buffer: "\n;" for no or empty text; a copy
 * (with "\n;" added unless it ends in ';') of read-only text or text not
 * ending in ';'; else the caller's value itself, which the parser then
 * holds a reference to. */
void Tarq_lex_start(SV *line, TarqIO *source, bool new_filter)
{
    parser_state *parser;
    Newxz(parser, 1, parser_state);
    parser->previous = TQ_parser;
    TQ_parser = parser;

    Newxz(parser->stack, TQ_PARSE_STACK_INITIAL, parse_frame);
    parser->stack_top = parser->stack;
    parser->stack_size = TQ_PARSE_STACK_INITIAL;
    parser->stack->state = 0;
    parser->error_status = 0;
    parser->lookahead = -2;

    Tarq_save_pushptr(parser, SAVEt_PARSER);

    parser->saved_curcop = TQ_curcop;
    parser->next_count = 0;
    parser->statement_line = U32_MAX;
    parser->lex_state = LEX_NORMAL;
    parser->expect = EXPECT_STATEMENT;
    parser->source = source;
    parser->error_count = parser->previous ? parser->previous->error_count : 0;

    if (new_filter || !parser->previous || !parser->previous->filters)
        parser->filters = Tarq_newAV();
    else
        parser->filters = (AV *)SvREFCNT_inc((SV *)parser->previous->filters);

    Newxz(parser->bracket_stack, S_BRACKET_STACK_SIZE, char);
    Newxz(parser->casemod_stack, S_CASEMOD_STACK_SIZE, char);

    STRLEN len = 0;
    const char *text = line ? SvPV_const(line, len) : NULL;
    if (!text || len == 0) {
        parser->linestr = newSVpvs("\n;");
    } else if (SvREADONLY(line) || text[len - 1] != ';') {
        parser->linestr = Tarq_newSVsv(line);
        if (text[len - 1] != ';')
            Tarq_sv_catpvn_flags(parser->linestr, "\n;", 2, 0);
    } else {
        SvTEMP_off(line);
        parser->linestr = SvREFCNT_inc(line);
    }

    char *buf = SvPVX(parser->linestr);
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->buf_end = buf + SvCUR(parser->linestr);
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
}

/* Frees the ops of the tokens still queued: a die in the middle of a
 * statement leaves them there, and nothing else owns them. */
static void S_free_queued_tokens(parser_state *parser)
{
    while (parser->next_count > 0) {
        const I32 i = --parser->next_count;
        if (Tarq_yy_token_owns_op(parser->next_types[i]) && parser->next_values[i].opval) {
            OP *o = parser->next_values[i].opval;
            parser->next_values[i].opval = NULL;
            Tarq_op_free(o);
        }
    }
}

static I32 S_utf16_textfilter(int idx, SV *sv, int maxlen);

/* Releases the UTF-16 carry-over buffers of the filter entries of a list
 * about to be freed; the entry's own slots do not own them. */
static void S_free_filter_buffers(AV *filters)
{
    for (SSize_t i = 0; i <= AvFILLp(filters); i++) {
        SV *entry = AvARRAY(filters)[i];
        if (entry && entry != &TQ_sv_undef && SvTYPE(entry) == SVt_PVIO &&
            IoDIRP((IO *)entry) == (DIR *)(void *)S_utf16_textfilter) {
            SvREFCNT_dec((SV *)IoTOP_GV((IO *)entry));
            IoTOP_GV((IO *)entry) = NULL;
        }
    }
}

/* See tarq/parser.h.  Can die only out of a closing handle's layers. */
void Tarq_parser_free(const parser_state *cparser)
{
    parser_state *parser = const_cast<parser_state *>(cparser);

    S_free_queued_tokens(parser);
    TQ_curcop = parser->saved_curcop;
    SvREFCNT_dec(parser->linestr);
    parser->linestr = NULL;

    if (parser->source) {
        if (parser->source == Tarq_TarqIO_stdin())
            Tarq_TarqIO_clearerr(parser->source);
        else if (!parser->previous || parser->source != parser->previous->source)
            Tarq_TarqIO_close(parser->source);
        parser->source = NULL;
    }
    if (parser->filters) {
        if (SvREFCNT(parser->filters) == 1)
            S_free_filter_buffers(parser->filters);
        SvREFCNT_dec((SV *)parser->filters);
    }

    Safefree(parser->stack);
    Safefree(parser->bracket_stack);
    Safefree(parser->casemod_stack);
    TQ_parser = parser->previous;
    Safefree(parser);
}

void Tarq_lex_end(void) { TQ_doextract = false; }

/* See tarq/parser.h.  Can die (memory). */
char *Tarq_lex_grow_linestr(STRLEN len)
{
    parser_state *parser = TQ_parser;
    SV *linestr = parser->linestr;
    if (len <= SvLEN(linestr))
        return SvPVX(linestr);
    lex_offsets off;
    S_save_offsets(parser, &off);
    Tarq_sv_grow(linestr, len);
    S_restore_offsets(parser, &off);
    return SvPVX(linestr);
}

/* Closes the source at end of input (standard input only has its error
 * state cleared) and appends the closing text of the program. */
static void S_end_of_input(parser_state *parser)
{
    if (parser->source) {
        if (parser->source == Tarq_TarqIO_stdin())
            Tarq_TarqIO_clearerr(parser->source);
        else
            Tarq_TarqIO_close(parser->source);
        parser->source = NULL;
    }
    TQ_doextract = false;
    SV *linestr = parser->linestr;
    if (!TQ_in_eval && TQ_minus_p) {
        sv_catpvs(linestr, ";}continue{print or die qq(-p destination: $!\\n);}");
        TQ_minus_p = TQ_minus_n = false;
    } else if (!TQ_in_eval && TQ_minus_n) {
        sv_catpvs(linestr, ";}");
        TQ_minus_n = false;
    } else {
        sv_catpvs(linestr, ";");
    }
}

/* See tarq/parser.h.  Can die (a filter, memory, a closing handle). */
bool Tarq_lex_next_chunk(U32 flags)
{
    if (flags & ~(U32)(LEX_KEEP_PREVIOUS | LEX_FAKE_EOF))
        S_internal_error("lex_next_chunk");
    parser_state *parser = TQ_parser;
    SV *linestr = parser->linestr;
    lex_offsets off;
    STRLEN old_end;

    if (!(flags & LEX_KEEP_PREVIOUS) && parser->read_ptr == parser->buf_end) {
        /* Everything was lexed: start over on an empty buffer.  A
         * last-operator pointer at the very end now means the new start. */
        off.unary = parser->last_unary_ptr == parser->buf_end ? 0 : -1;
        off.listop = parser->last_listop_ptr == parser->buf_end ? 0 : -1;
        off.read = off.token = off.prev = off.line = 0;
        SvCUR_set(linestr, 0);
        *SvPVX(linestr) = '\0';
        old_end = 0;
    } else {
        S_save_offsets(parser, &off);
        old_end = (STRLEN)(parser->buf_end - SvPVX(linestr));
    }

    bool got_some;
    bool got_line = false;
    if (flags & LEX_FAKE_EOF) {
        S_end_of_input(parser);
        got_some = true;
    } else if (!parser->source) {
        got_some = false;
    } else if (S_filter_gets(linestr, old_end)) {
        got_some = got_line = true;
    } else {
        if (!SvPOK(linestr))
            sv_setpvs(linestr, "");
        S_end_of_input(parser);
        got_some = true;
    }

    S_restore_offsets(parser, &off);
    if (got_line && (TQ_tarqdb & S_DB_LINES) && TQ_curstash != TQ_debstash) {
        const char *buf = SvPVX(linestr);
        S_update_debugger_info(NULL, buf + old_end, SvCUR(linestr) - old_end);
    }
    return got_some;
}

/* See tarq/parser.h.  Can die (reading source). */
void Tarq_lex_read_space(U32 flags)
{
    if (flags & ~(U32)(LEX_KEEP_PREVIOUS | LEX_NO_NEXT_CHUNK))
        S_internal_error("lex_read_space");
    parser_state *parser = TQ_parser;
    bool incline_owed = false;
    char *s = parser->read_ptr;

    for (;;) {
        const char c = *s;
        if (c == '#') {
            while (*s != '\n' && !(*s == '\0' && s == parser->buf_end))
                s++;
        } else if (c == '\n') {
            s++;
            parser->line_start = s;
            if (s == parser->buf_end)
                incline_owed = true;
            else
                S_incline(s);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            s++;
        } else if (c == '\0' && s == parser->buf_end) {
            if (flags & LEX_NO_NEXT_CHUNK)
                break;
            parser->read_ptr = s;
            /* The new chunk's lines count from the line after this one
             * while it is read (its debugger copy goes there). */
            TQ_curcop->line++;
            const bool got = Tarq_lex_next_chunk(flags);
            TQ_curcop->line--;
            s = parser->read_ptr;
            if (!got)
                break;
            if (incline_owed && parser->source) {
                S_incline(s);
                incline_owed = false;
            }
        } else {
            break;
        }
    }
    parser->read_ptr = s;
}

/* Shares the debugger's data of a string eval with the file name a line
 * directive gives it: the glob "_<NAME" gets the eval's lines. */
static void S_share_eval_debug_data(const char *cur, STRLEN curlen, const char *name, STRLEN len)
{
    char small[128];
    char *buf = small;
    const STRLEN need = (curlen > len ? curlen : len) + 2;
    if (need > sizeof small)
        Newx(buf, need, char);

    buf[0] = '_';
    buf[1] = '<';
    memcpy(buf + 2, cur, curlen);
    HV *stash = TQ_defstash;
    SV **svp = stash ? Tarq_hv_fetch(stash, buf, (I32)(curlen + 2), 0) : NULL;
    GV *evalgv = svp && *svp && SvTYPE(*svp) == SVt_PVGV ? (GV *)*svp : NULL;
    if (evalgv && GvGP(evalgv)) {
        memcpy(buf + 2, name, len);
        const bool existed = Tarq_hv_common_key_len(stash, buf, (I32)(len + 2), HV_FETCH_ISEXISTS, NULL, 0) != NULL;
        GV *gv2 = Tarq_gv_fetchpvn_flags(buf, len + 2, GV_ADD, SVt_PV);
        if (!existed && gv2 && GvGP(gv2)) {
            if (!GvSV(gv2))
                GvSV(gv2) = Tarq_newSV(0);
            Tarq_sv_setpvn(GvSV(gv2), name, len);
            if (GvHV(evalgv)) {
                SvREFCNT_dec((SV *)GvHV(gv2));
                GvHV(gv2) = (HV *)SvREFCNT_inc((SV *)GvHV(evalgv));
            }
            if (GvAV(evalgv)) {
                SvREFCNT_dec((SV *)GvAV(gv2));
                GvAV(gv2) = (AV *)SvREFCNT_inc((SV *)GvAV(evalgv));
            }
        }
    }
    if (buf != small)
        Safefree(buf);
}

/* See toke.h.  The directive's line number saturates at the largest
 * line rather than wrapping.  Can die (glob lookups). */
void S_incline(const char *s)
{
    TQ_curcop->line++;
    if (*s++ != '#')
        return;
    while (S_is_blank(*s))
        s++;
    if (strncmp(s, "line", 4) != 0)
        return;
    s += 4;
    if (!S_is_blank(*s))
        return;
    while (S_is_blank(*s))
        s++;
    if (!S_is_digit(*s))
        return;
    U32 n = 0;
    while (S_is_digit(*s)) {
        const U32 d = (U32)(*s - '0');
        n = n > (U32_MAX - d) / 10 ? U32_MAX : n * 10 + d;
        s++;
    }
    if (!(S_is_blank(*s) || *s == '\r' || *s == '\n' || *s == '\0'))
        return;
    while (S_is_blank(*s))
        s++;

    const char *name;
    const char *t;
    if (*s == '"' && (t = strchr(s + 1, '"')) != NULL) {
        name = s + 1;
        s = t + 1;
    } else {
        name = s;
        for (t = s; *t && !S_is_space(*t); t++)
            ;
        s = t;
    }
    const STRLEN len = (STRLEN)(t - name);
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\f')
        s++;
    if (*s != '\n' && *s != '\0')
        return;

    if (len > 0) {
        const char *cur = S_cop_file();
        const STRLEN curlen = strlen(cur);
        if (curlen > 7 && memcmp(cur, "(eval ", 6) == 0)
            S_share_eval_debug_data(cur, curlen, name, len);
        GV *gv = Tarq_gv_fetchfile_flags(name, len, 0);
        SvREFCNT_dec((SV *)TQ_curcop->filegv);
        TQ_curcop->filegv = (GV *)SvREFCNT_inc((SV *)gv);
    }
    TQ_curcop->line = n - 1;
}

/* See toke.h. */
void S_update_debugger_info(SV *value, const char *text, STRLEN len)
{
    GV *gv = TQ_curcop ? TQ_curcop->filegv : NULL;
    AV *av = gv && GvGP(gv) ? GvAV(gv) : NULL;
    if (!av)
        return;
    SV *sv = Tarq_newSV_type(SVt_PVMG);
    if (value)
        Tarq_sv_setsv_flags(sv, value, SV_GMAGIC);
    else
        Tarq_sv_setpvn(sv, text, len);
    SvIV_set(sv, 0);
    SvIOK_on(sv);
    Tarq_av_store(av, (SSize_t)S_cop_line(), sv);
}

/* See toke.h.  Can die (reading source). */
char *S_skipspace(char *s)
{
    parser_state *parser = TQ_parser;
    if (parser->format_brackets && parser->brackets <= parser->format_brackets) {
        while (s < parser->buf_end && S_is_blank(*s))
            s++;
        return s;
    }
    const STRLEN read_off = (STRLEN)(parser->read_ptr - SvPVX(parser->linestr));
    parser->read_ptr = s;
    U32 flags = LEX_KEEP_PREVIOUS;
    if (parser->sub_quote_type || parser->lex_state == LEX_FORMAT_LINE)
        flags |= LEX_NO_NEXT_CHUNK;
    Tarq_lex_read_space(flags);
    s = parser->read_ptr;
    parser->read_ptr = SvPVX(parser->linestr) + read_off;
    if (parser->read_ptr < parser->line_start)
        parser->read_ptr = parser->line_start;
    return s;
}

/* See toke.h.  Can die (a filter). */
char *S_filter_gets(SV *buffer, STRLEN append)
{
    parser_state *parser = TQ_parser;
    if (parser->filters) {
        if (!append) {
            SvCUR_set(buffer, 0);
            *SvPVX(buffer) = '\0';
        }
        return Tarq_filter_read(0, buffer, 0) > 0 ? SvPVX(buffer) : NULL;
    }
    return Tarq_sv_gets(buffer, parser->source, (I32)append);
}

/* ==================================================================
 * Source filters and source encodings.
 *
 * A filter entry is a value of the I/O kind whose directory slot holds
 * the filter function (flagged IOf_FAKE_DIRP, so it is never closed as a
 * directory); the rest of the entry is the filter's own.  The UTF-16
 * filter keeps the converted text not yet handed out in its string, the
 * byte order in LINES (1 little-endian), the status of the last read
 * below it in PAGE, and the unconverted bytes in a string in TOP_GV.
 * ================================================================== */

/* A block read from the source takes at most this many bytes at once, so
 * that a caller asking for "everything" (a negative length) does not make
 * the buffer grow by gigabytes before anything is read. */
constexpr int S_FILTER_BLOCK_MAX = 1 << 16;
/* UTF-16 bytes read from below at a time. */
constexpr int S_UTF16_CHUNK = 160;

static inline filter_t S_entry_func(SV *entry) { return (filter_t)(void *)IoDIRP((IO *)entry); }

/* See tarq/parser.h.  Can die (memory). */
SV *Tarq_filter_add(filter_t funcp, SV *datasv)
{
    parser_state *parser = TQ_parser;
    if (!funcp || !parser)
        return NULL;
    if (!parser->filters)
        parser->filters = Tarq_newAV();
    if (!datasv)
        datasv = Tarq_newSV(0);
    if (SvTYPE(datasv) < SVt_PVIO)
        Tarq_sv_upgrade(datasv, SVt_PVIO);
    IoDIRP((IO *)datasv) = (DIR *)(void *)funcp;
    IoFLAGS((IO *)datasv) |= IOf_FAKE_DIRP;
    Tarq_av_unshift(parser->filters, 1);
    Tarq_av_store(parser->filters, 0, datasv);
    return datasv;
}

/* See tarq/parser.h.  Dies "filter_del can only delete in reverse order
 * (currently)" for an entry that is not the last. */
void Tarq_filter_del(filter_t funcp)
{
    parser_state *parser = TQ_parser;
    if (!parser || !parser->filters || AvFILLp(parser->filters) < 0)
        return;
    SV *last = AvARRAY(parser->filters)[AvFILLp(parser->filters)];
    if (last && last != &TQ_sv_undef && SvTYPE(last) == SVt_PVIO && S_entry_func(last) == funcp) {
        IoFLAGS((IO *)last) &= ~IOf_FAKE_DIRP;
        IoDIRP((IO *)last) = NULL;
        if (funcp == S_utf16_textfilter) {
            SvREFCNT_dec((SV *)IoTOP_GV((IO *)last));
            IoTOP_GV((IO *)last) = NULL;
        }
        SvREFCNT_dec(Tarq_av_pop(parser->filters));
        return;
    }
    Tarq_croak("filter_del can only delete in reverse order (currently)");
}

/* Reads from the source handle for the filter chain: a block of at most
 * maxlen bytes, or a line for 0.  The buffer's whole length, 0 at end of
 * input, -1 on an error. */
static I32 S_source_read(parser_state *parser, SV *buf_sv, int maxlen)
{
    TarqIO *source = parser->source;
    if (!source)
        return 0;
    const STRLEN old = SvCUR(buf_sv);
    if (maxlen > 0) {
        if (maxlen > S_FILTER_BLOCK_MAX)
            maxlen = S_FILTER_BLOCK_MAX;
        SvGROW(buf_sv, old + (STRLEN)maxlen + 1);
        SSize_t got = Tarq_TarqIO_read(source, SvPVX(buf_sv) + old, (Size_t)maxlen);
        if (got <= 0)
            return Tarq_TarqIO_error(source) ? -1 : 0;
        SvCUR_set(buf_sv, old + (STRLEN)got);
        SvPVX(buf_sv)[SvCUR(buf_sv)] = '\0';
    } else if (!Tarq_sv_gets(buf_sv, source, (I32)old)) {
        return Tarq_TarqIO_error(source) ? -1 : 0;
    }
    return SvCUR(buf_sv) > (STRLEN)I32_MAX ? I32_MAX : (I32)SvCUR(buf_sv);
}

/* See tarq/parser.h.  Can die (a filter). */
I32 Tarq_filter_read(int idx, SV *buf_sv, int maxlen)
{
    parser_state *parser = TQ_parser;
    if (!parser || !parser->filters)
        return -1;
    if (maxlen < 0)
        maxlen = I32_MAX;
    AV *filters = parser->filters;
    while (idx >= 0 && idx <= AvFILLp(filters) &&
           (!AvARRAY(filters)[idx] || AvARRAY(filters)[idx] == &TQ_sv_undef))
        idx++;
    if (idx < 0 || idx > AvFILLp(filters))
        return S_source_read(parser, buf_sv, maxlen);
    SV *entry = AvARRAY(filters)[idx];
    filter_t f = SvTYPE(entry) == SVt_PVIO ? S_entry_func(entry) : NULL;
    if (!f)
        return Tarq_filter_read(idx + 1, buf_sv, maxlen);
    return f(idx, buf_sv, maxlen);
}

/* Installs the UTF-16 filter over the bytes from s to buf_end and reads
 * the first converted line into the buffer; returns its start. */
static char *S_add_utf16_textfilter(U8 *s, bool reversed)
{
    parser_state *parser = TQ_parser;
    SV *entry = Tarq_filter_add(S_utf16_textfilter, NULL);
    IoTOP_GV((IO *)entry) = (GV *)Tarq_newSVpvn((const char *)s, (STRLEN)((U8 *)parser->buf_end - s));
    SvGROW(entry, 80);
    SvCUR_set(entry, 0);
    *SvPVX(entry) = '\0';
    SvPOK_on(entry);
    IoLINES((IO *)entry) = reversed ? 1 : 0;
    IoPAGE((IO *)entry) = 1;

    SV *linestr = parser->linestr;
    SvCUR_set(linestr, 0);
    *SvPVX(linestr) = '\0';
    Tarq_filter_read(0, linestr, 0);
    SvUTF8_on(linestr);
    char *buf = SvPVX(linestr);
    parser->buf_end = buf + SvCUR(linestr);
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
    return buf;
}

/* See toke.h. */
char *S_swallow_bom(U8 *s)
{
    parser_state *parser = TQ_parser;
    const STRLEN slen = (STRLEN)((U8 *)parser->buf_end - s);
    switch (s[0]) {
    case 0xFF:
        if (s[1] == 0xFE) {
            if (slen >= 4 && s[2] == 0 && s[3] == 0)
                Tarq_croak("Unsupported script encoding UTF-32LE");
            s += 2;
            if ((char *)s < parser->buf_end)
                return S_add_utf16_textfilter(s, true);
            return (char *)s;
        }
        break;
    case 0xFE:
        if (s[1] == 0xFF) {
            s += 2;
            if ((char *)s < parser->buf_end)
                return S_add_utf16_textfilter(s, false);
            return (char *)s;
        }
        break;
    case 0xEF:
        if (slen > 2 && s[1] == 0xBB && s[2] == 0xBF)
            return (char *)s + 3;
        break;
    case 0:
        if (slen >= 4) {
            if (s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF)
                Tarq_croak("Unsupported script encoding UTF-32BE");
            if (s[2] == 0 && s[1] != 0 && s[3] != 0)
                return S_add_utf16_textfilter(s, false);
        }
        break;
    default:
        break;
    }
    if (slen >= 4 && s[1] == 0 && s[2] != 0 && s[3] == 0)
        return S_add_utf16_textfilter(s, true);
    return (char *)s;
}

/* The UTF-16 filter (see the section comment): hands out one converted
 * line per call.  Dies in block mode and after an error below it. */
static I32 S_utf16_textfilter(int idx, SV *sv, int maxlen)
{
    SV *entry = AvARRAY(TQ_parser->filters)[idx];
    IO *io = (IO *)entry;
    SV *utf16 = (SV *)IoTOP_GV(io);
    const bool reversed = IoLINES(io) != 0;
    I32 status = (I32)IoPAGE(io);

    if (maxlen)
        Tarq_croak("panic: utf16_textfilter called in block mode (for %d characters)", maxlen);
    if (status < 0)
        Tarq_croak("panic: utf16_textfilter called after error (status=%ld)", (long)status);

    for (;;) {
        /* A whole line, or everything at end of input. */
        char *u8 = SvPVX(entry);
        const STRLEN have = SvCUR(entry);
        const char *nl = (const char *)memchr(u8, '\n', have);
        if (nl || status == 0) {
            const STRLEN take = nl ? (STRLEN)(nl + 1 - u8) : have;
            if (!nl)
                IoPAGE(io) = 0;
            Tarq_sv_catpvn_flags(sv, u8, take, 0);
            memmove(u8, u8 + take, have - take + 1);
            SvCUR_set(entry, have - take);
            return take ? 1 : 0;
        }

        /* Read UTF-16 until the last complete unit is no high surrogate
         * waiting for its partner. */
        while (status > 0) {
            const STRLEN len = SvCUR(utf16);
            if (len >= 2) {
                const U8 *b = (const U8 *)SvPVX(utf16) + (len & ~(STRLEN)1) - 2;
                const U8 high = reversed ? b[1] : b[0];
                if (high < 0xD8 || high > 0xDB)
                    break;
            }
            status = Tarq_filter_read(idx + 1, utf16, S_UTF16_CHUNK + (int)(len & 1));
            if (status < 0) {
                IoPAGE(io) = status;
                return status;
            }
        }

        /* Convert the complete units; an odd byte waits for its partner. */
        const STRLEN len = SvCUR(utf16);
        const STRLEN units = len / 2;
        if (units) {
            SvGROW(entry, SvCUR(entry) + units * 3 + 1);
            STRLEN newlen = 0;
            U8 *src = (U8 *)SvPVX(utf16);
            U8 *dst = (U8 *)SvPVX(entry) + SvCUR(entry);
            if (reversed)
                Tarq_utf16_to_utf8_reversed(src, dst, units * 2, &newlen);
            else
                Tarq_utf16_to_utf8(src, dst, units * 2, &newlen);
            SvCUR_set(entry, SvCUR(entry) + newlen);
            SvPVX(entry)[SvCUR(entry)] = '\0';
        }
        if (len & 1) {
            SvPVX(utf16)[0] = SvPVX(utf16)[len - 1];
            SvCUR_set(utf16, 1);
        } else {
            SvCUR_set(utf16, 0);
        }
        SvPVX(utf16)[SvCUR(utf16)] = '\0';
    }
}

/* ==================================================================
 * The buffer interface for keyword plug-ins: inserting, removing,
 * consuming and discarding text, and reading characters.  Positions are
 * checked before anything changes; pointers move by arithmetic.
 * ================================================================== */

/* Dies with the decoder's message for the malformed UTF-8 sequence at s
 * (avail bytes there). */
[[noreturn]] static void S_malformed_utf8(const U8 *s, STRLEN avail)
{
    const U8 c = s[0];
    const STRLEN expect = UTF8SKIP(s);
    if (c >= 0x80 && c < 0xC0)
        Tarq_croak("Malformed UTF-8 character (unexpected continuation byte 0x%02lx, with no preceding start byte)",
                   (unsigned long)c);
    if (c >= 0xFE)
        Tarq_croak("Malformed UTF-8 character (byte 0x%02lx)", (unsigned long)c);
    STRLEN i = 1;
    while (i < expect && i < avail && (s[i] & 0xC0) == 0x80)
        i++;
    if (i < expect && i < avail) {
        if (i == 1)
            Tarq_croak("Malformed UTF-8 character (unexpected non-continuation byte 0x%02lx, immediately after "
                       "start byte 0x%02lx)",
                       (unsigned long)s[i], (unsigned long)c);
        Tarq_croak("Malformed UTF-8 character (unexpected non-continuation byte 0x%02lx, %d byte%s after start "
                   "byte 0x%02lx, expected %d bytes)",
                   (unsigned long)s[i], (int)(i - 1), i - 1 > 1 ? "s" : "", (unsigned long)c, (int)expect);
    }
    if (i < expect)
        Tarq_croak("Malformed UTF-8 character (%d byte%s, need %d, after start byte 0x%02lx)", (int)avail,
                   avail == 1 ? "" : "s", (int)expect, (unsigned long)c);
    Tarq_croak("Malformed UTF-8 character (%d byte%s, need %d, after start byte 0x%02lx)", (int)expect,
               expect == 1 ? "" : "s", 1, (unsigned long)c);
}

/* Opens a gap of n bytes at read_ptr (the tail through the NUL moves up)
 * and returns it; read_ptr stays. */
static char *S_open_gap(parser_state *parser, STRLEN n)
{
    Tarq_lex_grow_linestr(SvCUR(parser->linestr) + 1 + n);
    char *at = parser->read_ptr;
    memmove(at + n, at, (size_t)(parser->buf_end - at) + 1);
    SvCUR_set(parser->linestr, SvCUR(parser->linestr) + n);
    parser->buf_end += n;
    return at;
}

/* See tarq/parser.h. */
void Tarq_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags)
{
    if (flags & ~(U32)LEX_STUFF_UTF8)
        S_internal_error("lex_stuff_pvn");
    parser_state *parser = TQ_parser;
    const U8 *p = (const U8 *)pv;
    const U8 *const e = p + len;

    if (Tarq_lex_bufutf8()) {
        if (!(flags & LEX_STUFF_UTF8)) {
            STRLEN high = 0;
            for (const U8 *q = p; q < e; q++)
                high += *q >= 0x80;
            if (high) {
                U8 *d = (U8 *)S_open_gap(parser, len + high);
                for (; p < e; p++) {
                    if (*p < 0x80) {
                        *d++ = *p;
                    } else {
                        *d++ = (U8)(0xC0 | (*p >> 6));
                        *d++ = (U8)(0x80 | (*p & 0x3F));
                    }
                }
                return;
            }
        }
    } else if (flags & LEX_STUFF_UTF8) {
        STRLEN pairs = 0;
        for (const U8 *q = p; q < e; q++) {
            if (*q < 0x80)
                continue;
            if (*q >= 0xC4)
                Tarq_croak("Lexing code attempted to stuff non-Latin-1 character into Latin-1 input");
            if ((*q == 0xC2 || *q == 0xC3) && q + 1 < e && (q[1] & 0xC0) == 0x80) {
                q++;
                pairs++;
            } else {
                S_malformed_utf8(q, (STRLEN)(e - q));
            }
        }
        if (pairs) {
            U8 *d = (U8 *)S_open_gap(parser, len - pairs);
            for (; p < e; p++) {
                if (*p < 0x80) {
                    *d++ = *p;
                } else {
                    *d++ = (U8)(((p[0] & 3) << 6) | (p[1] & 0x3F));
                    p++;
                }
            }
            return;
        }
    }
    memcpy(S_open_gap(parser, len), pv, len);
}

/* See tarq/parser.h.  Runs get magic. */
void Tarq_lex_stuff_sv(SV *sv, U32 flags)
{
    if (flags)
        S_internal_error("lex_stuff_sv");
    STRLEN len;
    const char *pv = SvPV(sv, len);
    Tarq_lex_stuff_pvn(pv, len, flags | (SvUTF8(sv) ? LEX_STUFF_UTF8 : 0));
}

/* See tarq/parser.h. */
void Tarq_lex_unstuff(char *pos)
{
    parser_state *parser = TQ_parser;
    char *at = parser->read_ptr;
    if (pos < at || pos > parser->buf_end)
        S_internal_error("lex_unstuff");
    if (pos == at)
        return;
    const STRLEN n = (STRLEN)(pos - at);
    memmove(at, pos, (size_t)(parser->buf_end - pos) + 1);
    SvCUR_set(parser->linestr, SvCUR(parser->linestr) - n);
    parser->buf_end -= n;
}

/* See tarq/parser.h. */
void Tarq_lex_read_to(char *pos)
{
    parser_state *parser = TQ_parser;
    char *s = parser->read_ptr;
    if (pos < s || pos > parser->buf_end)
        S_internal_error("lex_read_to");
    for (; s != pos; s++) {
        if (*s == '\n') {
            TQ_curcop->line++;
            parser->line_start = s + 1;
        }
    }
    parser->read_ptr = pos;
}

/* See tarq/parser.h. */
void Tarq_lex_discard_to(char *pos)
{
    parser_state *parser = TQ_parser;
    char *buf = SvPVX(parser->linestr);
    if (pos < buf || pos > parser->read_ptr)
        S_internal_error("lex_discard_to");
    if (pos == buf)
        return;
    const STRLEN d = (STRLEN)(pos - buf);
    if (parser->token_ptr < pos)
        parser->token_ptr = pos;
    if (parser->prev_token_ptr < pos)
        parser->prev_token_ptr = pos;
    if (parser->line_start < pos)
        parser->line_start = pos;
    if (parser->last_unary_ptr && parser->last_unary_ptr < pos)
        parser->last_unary_ptr = NULL;
    if (parser->last_listop_ptr && parser->last_listop_ptr < pos)
        parser->last_listop_ptr = NULL;
    memmove(buf, pos, (size_t)(parser->buf_end - pos) + 1);
    SvCUR_set(parser->linestr, SvCUR(parser->linestr) - d);
    parser->buf_end -= d;
    parser->read_ptr -= d;
    parser->token_ptr -= d;
    parser->prev_token_ptr -= d;
    parser->line_start -= d;
    if (parser->last_unary_ptr)
        parser->last_unary_ptr -= d;
    if (parser->last_listop_ptr)
        parser->last_listop_ptr -= d;
}

/* See tarq/parser.h.  Can die (reading source, malformed UTF-8). */
I32 Tarq_lex_peek_unichar(U32 flags)
{
    if (flags & ~(U32)LEX_KEEP_PREVIOUS)
        S_internal_error("lex_peek_unichar");
    parser_state *parser = TQ_parser;
    char *s = parser->read_ptr;
    if (s == parser->buf_end) {
        if (!Tarq_lex_next_chunk(flags))
            return -1;
        s = parser->read_ptr;
        if (s == parser->buf_end)
            return -1;
    }
    if (!Tarq_lex_bufutf8())
        return (U8)*s;
    const U8 c = (U8)*s;
    if (c < 0x80)
        return c;
    if (c >= 0xC0) {
        const STRLEN need = UTF8SKIP(s);
        while ((STRLEN)(parser->buf_end - parser->read_ptr) < need) {
            if (!Tarq_lex_next_chunk(LEX_KEEP_PREVIOUS))
                break;
        }
        s = parser->read_ptr;
    }
    const STRLEN avail = (STRLEN)(parser->buf_end - s);
    STRLEN retlen;
    const UV uv = Tarq_utf8n_to_uvuni((const U8 *)s, avail, &retlen, 0);
    if (retlen == (STRLEN)-1)
        S_malformed_utf8((const U8 *)s, avail);
    return uv > (UV)I32_MAX ? I32_MAX : (I32)uv;
}

/* See tarq/parser.h. */
I32 Tarq_lex_read_unichar(U32 flags)
{
    if (flags & ~(U32)LEX_KEEP_PREVIOUS)
        S_internal_error("lex_read_unichar");
    const I32 c = Tarq_lex_peek_unichar(flags);
    if (c == -1)
        return -1;
    parser_state *parser = TQ_parser;
    if (c == '\n')
        TQ_curcop->line++;
    if (Tarq_lex_bufutf8()) {
        STRLEN step = UTF8SKIP(parser->read_ptr);
        const STRLEN left = (STRLEN)(parser->buf_end - parser->read_ptr);
        parser->read_ptr += step < left ? step : left;
    } else {
        parser->read_ptr++;
    }
    return c;
}

/* ==================================================================
 * Syntax errors and sub bodies.
 * ================================================================== */

/* Errors after which the compilation of a unit gives up. */
constexpr int S_MAX_ERRORS = 10;
/* Context shown with an error: at most this many bytes before read_ptr. */
constexpr ptrdiff_t S_CONTEXT_MAX = 200;

/* A usable context start: set, not after read_ptr, and near it. */
static inline bool S_near(const char *p, const char *read_ptr)
{
    return p && p <= read_ptr && read_ptr - p < S_CONTEXT_MAX;
}

/* See tarq/parser.h.  Dies at the tenth error ("%s has too many
 * errors.\n"). */
int Tarq_yyerror(const char *msg)
{
    parser_state *parser = TQ_parser;
    const char *context = NULL;
    STRLEN contlen = 0;
    const char *where = NULL;
    char tmpbuf[16];
    const int yychar = parser->lookahead;

    if (yychar == 0 || (yychar == ';' && !parser->source)) {
        where = "at EOF";
    } else if (S_near(parser->prev_token_ptr, parser->read_ptr) && parser->prev_token_ptr != parser->token_ptr &&
               parser->token_ptr != parser->read_ptr) {
        while (parser->prev_token_ptr < parser->read_ptr && S_is_space(*parser->prev_token_ptr))
            parser->prev_token_ptr++;
        context = parser->prev_token_ptr;
        contlen = (STRLEN)(parser->read_ptr - context);
    } else if (S_near(parser->token_ptr, parser->read_ptr)) {
        while (parser->token_ptr < parser->read_ptr && S_is_space(*parser->token_ptr))
            parser->token_ptr++;
        context = parser->token_ptr;
        contlen = (STRLEN)(parser->read_ptr - context);
    } else if (yychar > 255) {
        where = "next token ???";
    } else if (yychar == -2) {
        if (parser->lex_state == LEX_NORMAL ||
            (parser->lex_state == LEX_KNOWN_NEXT && parser->deferred_state == LEX_NORMAL))
            where = "at end of line";
        else if (parser->in_pattern)
            where = "within pattern";
        else
            where = "within string";
    } else {
        const U8 c = (U8)yychar;
        if (c < 32)
            snprintf(tmpbuf, sizeof tmpbuf, "next char ^%c", toupper(c) ^ 0x40);
        else if (isprint(c))
            snprintf(tmpbuf, sizeof tmpbuf, "next char %c", c);
        else
            snprintf(tmpbuf, sizeof tmpbuf, "next char \\%03o", c);
        where = tmpbuf;
    }

    const char *file = S_cop_file();
    const U32 line = S_cop_line();
    SV *report = Tarq_sv_2mortal(Tarq_newSVpv(msg, 0));
    Tarq_sv_catpvf(report, " at %s line %ld, ", file, (long)line);
    if (context)
        Tarq_sv_catpvf(report, "near \"%.*s\"\n", (int)contlen, context);
    else
        Tarq_sv_catpvf(report, "%s\n", where);
    if (parser->string_start_line < parser->string_end_line &&
        (line == (U32)parser->string_end_line || line == (U32)parser->string_end_line + 1)) {
        Tarq_sv_catpvf(report, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       parser->open_delim, parser->close_delim, (long)parser->string_start_line);
        parser->string_end_line = 0;
    }

    if (TQ_in_eval & EVAL_WARNONLY)
        Tarq_ck_warner_d(packWARN(WARN_SYNTAX), "%s", SvPVX(report));
    else
        Tarq_qerror(report);

    if (parser->error_count >= S_MAX_ERRORS) {
        SV *errsv = TQ_errgv && GvGP(TQ_errgv) ? GvSV(TQ_errgv) : NULL;
        if (TQ_in_eval && errsv && SvPOK(errsv) && SvCUR(errsv))
            Tarq_croak("%s%s has too many errors.\n", SvPVX(errsv), file);
        Tarq_croak("%s has too many errors.\n", file);
    }
    parser->declarator = 0;
    parser->declared_class = NULL;
    return 0;
}

/* See toke.h. */
int S_yywarn(const char *msg)
{
    TQ_in_eval |= EVAL_WARNONLY;
    Tarq_yyerror(msg);
    TQ_in_eval &= (U8)~EVAL_WARNONLY;
    return 0;
}

/* See toke.h.  Only warns. */
void S_no_op(const char *what, char *s)
{
    parser_state *parser = TQ_parser;
    char *const oldbp = parser->read_ptr;
    const bool is_first = parser->token_ptr == parser->line_start;

    if (s)
        parser->read_ptr = s;
    else
        s = oldbp;
    SV *msg = Tarq_sv_2mortal(Tarq_newSVpvf("%s found where operator expected", what));
    S_yywarn(SvPVX(msg));

    if (ckWARN_d(WARN_SYNTAX)) {
        const char *t = parser->prev_token_ptr;
        const bool utf8 = Tarq_lex_bufutf8();
        if (is_first) {
            Tarq_warner(packWARN(WARN_SYNTAX), "\t(Missing semicolon on previous line?)\n");
        } else if (t && (S_is_alpha(*t) || *t == '_' || (utf8 && (U8)*t >= 0x80))) {
            const char *name = t;
            while (S_is_word(*t) || *t == ':' || (utf8 && (U8)*t >= 0x80))
                t++;
            if (t < oldbp && S_is_space(*t))
                Tarq_warner(packWARN(WARN_SYNTAX), "\t(Do you need to predeclare %.*s?)\n", (int)(t - name), name);
        } else {
            const int n = s > oldbp ? (int)(s - oldbp) : 0;
            Tarq_warner(packWARN(WARN_SYNTAX), "\t(Missing operator before %.*s?)\n", n, oldbp);
        }
    }
    parser->read_ptr = oldbp;
}

/* See toke.h.  The terminator text s is cut at its last newline. */
void S_missingterm(char *s)
{
    char tmpbuf[3];
    if (s) {
        char *nl = strrchr(s, '\n');
        if (nl)
            *nl = '\0';
    } else {
        const U8 c = (U8)TQ_parser->close_delim;
        if (c < 32 || c == 127) {
            tmpbuf[0] = '^';
            tmpbuf[1] = (char)(toupper(c) ^ 0x40);
            tmpbuf[2] = '\0';
        } else {
            tmpbuf[0] = (char)c;
            tmpbuf[1] = '\0';
        }
        s = tmpbuf;
    }
    const char q = strchr(s, '"') ? '\'' : '"';
    Tarq_croak("Can't find string terminator %c%s%c anywhere before EOF", q, s, q);
}

/* See toke.h. */
I32 S_deprecate_commaless_var_list(void)
{
    TQ_parser->expect = EXPECT_TERM;
    Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of comma-less variable list is deprecated");
    return ',';
}

/* See tarq/parser.h.  The new code value is the caller's (it becomes the
 * sub); TQ_compcv itself is restored by the save stack. */
I32 Tarq_start_subparse(I32 is_format, U32 flags)
{
    const I32 oldsavestack_ix = TQ_savestack_ix;
    CV *const outsidecv = TQ_compcv;

    SAVEI32(TQ_subline);
    SAVESPTR(TQ_subname);
    SAVESPTR(TQ_compcv);

    TQ_compcv = (CV *)Tarq_newSV_type(is_format ? SVt_PVFM : SVt_PVCV);
    CvFLAGS(TQ_compcv) |= flags;
    TQ_subline = (I32)S_cop_line();
    CvPADLIST(TQ_compcv) = Tarq_pad_new(padnew_SAVE | padnew_SAVESUB);
    CvOUTSIDE(TQ_compcv) = (CV *)SvREFCNT_inc((SV *)outsidecv);
    CvOUTSIDE_SEQ(TQ_compcv) = TQ_cop_seqmax;
    return oldsavestack_ix;
}

/* ==================================================================
 * The token queue, operator classification and version strings.
 * ================================================================== */

/* See toke.h.  Dies when the queue is full (no caller queues more than it
 * holds; a full queue is a fault, never a silent overwrite). */
void S_force_next(I32 type)
{
    parser_state *parser = TQ_parser;
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE)
        Tarq_croak("panic: the token queue is full");
    parser->next_types[parser->next_count] = type;
    parser->next_count++;
    if (parser->lex_state != LEX_KNOWN_NEXT) {
        parser->deferred_state = parser->lex_state;
        parser->deferred_expect = parser->expect;
        parser->lex_state = LEX_KNOWN_NEXT;
    }
}

/* See toke.h.  Can die (glob creation). */
void S_force_ident(const char *name, int kind)
{
    if (!*name)
        return;
    parser_state *parser = TQ_parser;
    const STRLEN len = strlen(name);
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE)
        Tarq_croak("panic: the token queue is full");
    OP *o = Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn(name, len));
    parser->next_values[parser->next_count].opval = o;
    S_force_next(TOK_BAREWORD);
    if (kind) {
        o->private_ = OPpCONST_ENTERED;
        const svtype type = kind == '$' ? SVt_PV : kind == '@' ? SVt_PVAV : kind == '%' ? SVt_PVHV : SVt_PVGV;
        Tarq_gv_fetchpvn_flags(name, len, TQ_in_eval ? GV_ADDMULTI | S_GV_ADDINEVAL : GV_ADD, type);
    }
}

/* See toke.h.  Can die (reading source while skipping space). */
I32 S_lop(I32 optype, U8 expect, char *s)
{
    parser_state *parser = TQ_parser;
    parser->lookahead_value.tkval = optype;
    const U32 line = S_cop_line();
    if (parser->statement_line > line)
        parser->statement_line = line;
    parser->expect = expect;
    parser->read_ptr = s;
    parser->last_listop_ptr = parser->token_ptr;
    parser->last_listop_type = (U16)optype;
    if (parser->next_count)
        return TOK_LIST_OPERATOR;
    if (*s == '(')
        return TOK_LIST_PAREN;
    s = S_skipspace(s);
    return *s == '(' ? TOK_LIST_PAREN : TOK_LIST_OPERATOR;
}

/* See toke.h. */
I32 S_ao(I32 toketype)
{
    parser_state *parser = TQ_parser;
    if (*parser->read_ptr != '=')
        return toketype;
    parser->read_ptr++;
    if (toketype == TOK_LOGICAL_AND)
        parser->lookahead_value.tkval = OP_ANDASSIGN;
    else if (toketype == TOK_LOGICAL_OR)
        parser->lookahead_value.tkval = OP_ORASSIGN;
    else if (toketype == TOK_DEFINED_OR)
        parser->lookahead_value.tkval = OP_DORASSIGN;
    return TOK_ASSIGN;
}

/* See toke.h. */
void S_check_uni(void)
{
    parser_state *parser = TQ_parser;
    if (!parser->last_unary_ptr || parser->last_unary_ptr != parser->prev_token_ptr)
        return;
    while (parser->last_unary_ptr < parser->read_ptr && S_is_space(*parser->last_unary_ptr))
        parser->last_unary_ptr++;
    const char *name = parser->last_unary_ptr;
    const char *s = name;
    const bool utf8 = Tarq_lex_bufutf8();
    while (S_is_word(*s) || *s == '-' || (utf8 && (U8)*s >= 0x80))
        s++;
    if (s < parser->read_ptr && memchr(s, '(', (size_t)(parser->read_ptr - s)))
        return;
    Tarq_ck_warner_d(packWARN(WARN_AMBIGUOUS), "Warning: Use of \"%.*s\" without parentheses is ambiguous",
                     (int)(s - name), name);
}

/* True when the len bytes at s are all ASCII. */
static bool S_all_ascii(const char *s, STRLEN len)
{
    for (STRLEN i = 0; i < len; i++)
        if ((U8)s[i] >= 0x80)
            return false;
    return true;
}

/* See toke.h. */
SV *S_newSV_maybe_utf8(const char *start, STRLEN len)
{
    SV *sv = Tarq_newSVpvn(start, len);
    const bool bytes = TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES);
    if (!bytes && Tarq_lex_bufutf8() && !S_all_ascii(start, len) && Tarq_is_utf8_string((const U8 *)start, len))
        SvUTF8_on(sv);
    return sv;
}

/* See tarq/parser.h.  Runs get magic; a malformed UTF-8 byte counts as
 * its own value. */
NV Tarq_str_to_version(SV *sv)
{
    NV retval = 0.0;
    NV nshift = 1.0;
    STRLEN len;
    const char *start = SvPV_const(sv, len);
    const char *const end = start + len;
    const bool utf = SvUTF8(sv) != 0;
    while (start < end) {
        UV n;
        if (utf) {
            STRLEN skip;
            n = Tarq_utf8n_to_uvuni((const U8 *)start, (STRLEN)(end - start), &skip, 0);
            if (skip == (STRLEN)-1 || skip == 0) {
                n = (U8)*start;
                skip = 1;
            }
            start += skip;
        } else {
            n = (U8)*start++;
        }
        retval += (NV)n / nshift;
        nshift *= 1000.0;
    }
    return retval;
}

/* See tarq/parser.h.  Each number is one character of sv; the numbers
 * wrap as unsigned 32-bit values (with the overflow warning). */
char *Tarq_scan_vstring(const char *s, const char *e, SV *sv)
{
    const char *pos = s;
    if (pos < e && *pos == 'v')
        pos++;
    while (pos < e && (S_is_digit(*pos) || *pos == '_'))
        pos++;
    if (pos >= e || *pos != '.') {
        const char *next = pos;
        while (next < e && S_is_space(*next))
            next++;
        if (e - next >= 2 && next[0] == '=' && next[1] == '>') {
            Tarq_sv_setpvn(sv, s, (STRLEN)(pos - s));
            return (char *)pos;
        }
    }
    if (pos < e && S_is_alpha(*pos))
        return (char *)s;

    sv_setpvs(sv, "");
    const char *numstart = *s == 'v' ? s + 1 : s;
    for (;;) {
        U32 rev = 0;
        U32 mult = 1;
        for (const char *q = pos; q-- > numstart;) {
            if (*q == '_')
                continue;
            const U32 orev = rev;
            rev += (U32)(*q - '0') * mult;
            mult *= 10;
            if (orev > rev)
                Tarq_ck_warner_d(packWARN(WARN_OVERFLOW), "Integer overflow in decimal number");
        }
        U8 tmp[UTF8_MAXBYTES + 1];
        const U8 *tend = Tarq_uvchr_to_utf8_flags(tmp, rev, 0);
        Tarq_sv_catpvn_flags(sv, (const char *)tmp, (STRLEN)(tend - tmp), 0);
        if (rev > 0x7F)
            SvUTF8_on(sv);
        if (pos + 1 < e && *pos == '.' && S_is_digit(pos[1])) {
            numstart = ++pos;
            while (pos < e && (S_is_digit(*pos) || *pos == '_'))
                pos++;
        } else {
            break;
        }
    }
    SvPOK_on(sv);
    Tarq_sv_magicext(sv, NULL, 'V', NULL, s, (I32)(pos - s));
    SvRMAGICAL_on(sv);
    return (char *)pos;
}
