/* The lexer: compilation units and the source buffer, source filters and
 * UTF-16 sources, the buffer interface for keyword plug-ins, syntax
 * errors, the token queue and operator classification, version strings,
 * the keyword recogniser, the keyword plug-in hook, the resolution of
 * variable names, and the tokenizer itself (Tarq_yylex).  The scanners of
 * single constructs (words, names, numbers, quotes, interpolated text)
 * are in toke_scan.cpp.
 *
 * Each compilation unit has a parser_state (Tarq_lex_start) whose source
 * buffer linestr holds the text being lexed: a whole string, or the lines
 * of a file read one at a time through the filter list.  The buffer's
 * pointers survive every move of its text as offsets.
 *
 * Tarq_keyword classifies a bare word with a decision tree generated from
 * core/compiler/keywords.tbl (keywords_tree.inc): it branches on the word's length,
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
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The innermost compilation unit. Tarq_lex_start links a new state in front of it through
// `previous` and Tarq_parser_free puts the outer one back, so a pointer taken from here belongs to
// one unit and must not be kept across the start or end of another.
parser_state *TQ_parser = NULL;

/* The hint bit saying that the hint hash %^H is in use. */
constexpr U32 S_HINT_LOCALIZE_HH = 0x20000;

/* Glob creation inside a string eval (with GV_ADD or GV_ADDMULTI). */
constexpr I32 S_GV_ADDINEVAL = 0x08;

/* TQ_in_eval (non-zero inside a string eval) and TQ_curstash are defined
 * here until their owners define them (weak, so that those definitions
 * replace these). */
__attribute__((weak)) U8 TQ_in_eval = 0;
// May be null, and the readers below allow for that: S_open_data_handle falls back to TQ_defstash,
// S_lex_sub to the name "main", and __PACKAGE__ to an undefined value.
__attribute__((weak)) HV *TQ_curstash = NULL;

// S_lex_word calls this hook after it has ruled out a qualified name and a word before '=>', and
// before it looks for labels and keywords. A result of 0 declines the word, 1 stands for a whole
// statement, 2 for an expression, and another value dies.
Tarq_keyword_plugin_t TQ_keyword_plugin = Tarq_keyword_plugin_standard;

/* The hook's default: declines every word and touches nothing. */
int Tarq_keyword_plugin_standard(char *keyword, STRLEN keyword_len, OP **op_ptr)
{
    (void)keyword;
    (void)keyword_len;
    (void)op_ptr;
    // With 0, S_lex_word puts its pointers back to where they were before the call and carries on
    // with the tests for labels and keywords, as if no hook had been there.
    return 0;
}

/* True when the hint hash %^H holds the key "feature_NAME".  Names are at
 * most 15 bytes (the key buffer's room); a longer one is never enabled. */
static bool S_feature_is_enabled(const char *name, STRLEN len)
{
    // The prefix is 8 bytes without its NUL, so the key buffer below has 8 + 15 = 23 bytes. For
    // the feature "switch" the key is "feature_switch", 14 bytes long.
    static const char prefix[] = "feature_";
    char key[sizeof prefix - 1 + 15];
    // The hint hash hangs off a glob that may not exist yet, or may have no hash in it. Both cases
    // count as no feature being on.
    HV *hinthv = TQ_hintgv && GvGP(TQ_hintgv) ? GvHV(TQ_hintgv) : NULL;

    // This length test comes before the copies and is what keeps them inside `key`: 23 - 8 leaves
    // 15 bytes for the name, so a name of 16 bytes is answered with false and not copied.
    if (!hinthv || len > sizeof key - (sizeof prefix - 1))
        return false;
    memcpy(key, prefix, sizeof prefix - 1);
    memcpy(key + sizeof prefix - 1, name, len);
    // The key has no terminating NUL, so its length is passed explicitly. The question asked is
    // whether the key exists; the value stored under it is not looked at.
    return Tarq_hv_common_key_len(hinthv, key, (I32)(sizeof prefix - 1 + len), HV_FETCH_ISEXISTS, NULL, 0) != NULL;
}

/* A feature-gated word is a keyword only while the hint hash is in use
 * and names its feature. */
static bool S_keyword_feature(const char *feature, STRLEN len)
{
    // The hint bit is tested first, which spares the key building and the hash lookup for code
    // that has not touched the hint hash.
    return (TQ_hints & S_HINT_LOCALIZE_HH) && S_feature_is_enabled(feature, len);
}

/* A word that is one letter away from a keyword and no keyword itself. */
static void S_misspelt_keyword(const char *msg)
{
    // The message goes through "%s", so a percent sign in it is printed as it stands and not taken
    // as a format directive.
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
    // S_pending_ident passes the first byte of the stored name here, not the sigil that was
    // written. For the element $x[0] the stored name is "@x", so the array slot is chosen.
    return sigil == '$' ? SVt_PV : sigil == '@' ? SVt_PVAV : SVt_PVHV;
}

/* A constant op holding sym, marked as a name whose glob has been made. */
static OP *S_entered_name(SV *sym)
{
    // The op takes over `sym`: callers build a fresh value for it and do not release it
    // themselves. The flag is or-ed in so that flags the constructor may have set are kept.
    OP *o = Tarq_newSVOP(OP_CONST, 0, sym);
    o->private_ |= OPpCONST_ENTERED;
    return o;
}

/* Dies when "$a" or "$b", just found to be a lexical, is used in the
 * comparison of a sort on this line: sort compares the package variables,
 * so the lexical would never see the values. */
static void S_check_sort_lexical(parser_state *parser, const char *name, STRLEN len)
{
    // last_listop_type still names the latest operator after its arguments have ended, so it
    // cannot show by itself that the variable is inside a sort comparison. The search for an
    // operator further down narrows the case.
    if (parser->last_listop_type != OP_SORT || len != 2 || name[0] != '$' || (name[1] != 'a' && name[1] != 'b'))
        return;
    // In a string eval the search starts at the previous token, otherwise at the start of the
    // line. Either way the operator is found when it comes after the variable, as in "$a <=> $b",
    // because the whole rest of the line is searched.
    const char *p = TQ_in_eval ? parser->prev_token_ptr : parser->line_start;
    const char *end = parser->buf_end;
    // A missing start or an empty range leaves nothing to search, and the length computed below
    // would be meaningless for it.
    if (!p || !end || p >= end)
        return;
    // The buffer can hold many lines, for instance in a string eval, so the range is cut at the
    // first newline. A comparison further down belongs to other code.
    const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
    if (nl)
        end = nl;
    // The bound p + 3 <= end keeps the three-byte comparisons inside the line. The loop does not
    // run at all when fewer than three bytes are left.
    for (; p + 3 <= end; p++)
        if (memcmp(p, "<=>", 3) == 0 || memcmp(p, "cmp", 3) == 0)
            Tarq_croak("Can't use \"my %s\" in sort comparison", name);
}

/* See toke.h.  The name in token_buffer is NUL-terminated; pending_ident
 * is reset before anything else. */
I32 S_pending_ident(void)
{
    // The second half of a variable. S_lex_dollar, S_lex_at and S_lex_percent return the sigil's
    // token, leave the name in token_buffer and set pending_ident; the next Tarq_yylex call comes
    // here before anything else. A declaration is tried first, then the pad, then the package
    // variable. The result is an op in lookahead_value with TOK_LEXICAL_VAR or TOK_BAREWORD.
    parser_state *const parser = TQ_parser;
    // The sigil as written, which can differ from the first byte of the name. "$x[0]" arrives as
    // '$' with the name "@x", and "$#x" as '#' with "@x": the name carries the kind of the
    // container.
    const char sigil = parser->pending_ident;
    const char *const name = parser->token_buffer;
    const STRLEN len = strlen(name);
    // A colon anywhere in the name counts as a package name. Such a name skips the pad lookup
    // below and goes straight to the package variable.
    const bool qualified = memchr(name, ':', len) != NULL;
    PADOFFSET slot = NOT_IN_PAD;

    // Tarq_yylex tests this field at the top of its loop. Left set, it would send the next call
    // back here and the name would be resolved a second time, also after an error reported below.
    parser->pending_ident = 0;

    if (parser->declarator) {
        // An `our` declaration makes a pad entry and then falls through: the slot it got takes the
        // place of the pad lookup below, and the entry, being an `our` name, leads to the package
        // variable.
        if (parser->declarator == KW_our) {
            if (qualified)
                Tarq_yyerror(Tarq_form("No package name allowed for variable %s in \"our\"", name));
            slot = Tarq_allocmy(name, len, 0);
        } else {
            // Tarq_yyerror returns unless too many errors have piled up, so the declaration goes
            // on with the qualified name and the parser still receives a variable token.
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
        // A slot already set comes from the `our` declaration above. Looking the name up again is
        // then unnecessary.
        if (slot == NOT_IN_PAD)
            slot = Tarq_pad_findmy(name, len, 0);
        if (slot != NOT_IN_PAD) {
            // The pad entry's name tells the two kinds of slot apart: a real lexical, or an `our`
            // alias that stands for a package variable.
            SV *padname = PAD_COMPNAME_SV(slot);
            if (SvPAD_OUR(padname)) {
                /* The package variable of the package the `our` was
                 * compiled in, whatever the current package is now. */
                HV *stash = TQ_PADNAME_OURSTASH(padname);
                // Builds the full name from the package recorded in the pad. After "package Foo;
                // our $x; package Bar;" the name "$x" becomes "Foo::x": the stash name, "::", and
                // the name without its sigil. Without a stash name the result starts with "::".
                SV *sym = Tarq_newSVhek(stash ? HvNAME_HEK(stash) : NULL);
                if (!sym)
                    sym = Tarq_newSVpvn("", 0);
                sv_catpvs(sym, "::");
                Tarq_sv_catpvn_flags(sym, name + 1, len - 1, 0);
                parser->lookahead_value.opval = S_entered_name(sym);
                // The glob is made while the token is produced, which is what the OPpCONST_ENTERED
                // mark on the op says. Its kind comes from the stored name's first byte, so an
                // element of an array creates the array.
                Tarq_gv_fetchsv(sym, (TQ_in_eval ? S_GV_ADDINEVAL : 0) | GV_ADDMULTI, S_sigil_type(name[0]));
                return TOK_BAREWORD;
            }
            // Placed after the `our` case on purpose: an `our $a` is the package variable that
            // sort sets, so the complaint applies to true lexicals alone.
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
        // The lookup passes 0 for the flags, so it does not create the glob whose absence it is
        // testing for. The arrays "@-" and "@+" are exempt from the warning. The condition on
        // `brackets` keeps code inside a subscript of the string out of it.
        GV *gv = Tarq_gv_fetchpvn_flags(name + 1, len - 1, 0, SVt_PVAV);
        if ((!gv || !GvAV(gv)) && !(len == 2 && (name[1] == '-' || name[1] == '+')))
            Tarq_warner(packWARN(WARN_AMBIGUOUS), "Possible unintended interpolation of %s in string", name);
    }

    /* Mentioning a stash (%Pkg::) never creates it. */
    I32 add;
    // A name such as "%Foo::" ends in two colons and means the package itself. With add = 0 the
    // lookup can find the package but not bring it into being. The length test comes first because
    // the last two bytes are read.
    if (sigil == '%' && len >= 2 && name[len - 2] == ':' && name[len - 1] == ':')
        add = 0;
    else
        add = TQ_in_eval ? S_GV_ADDINEVAL | GV_ADDMULTI : GV_ADD;
    /* The slot is the one the name's own sigil gives: $x{...} names the
     * hash (whose glob may need its tie module, as %! does). */
    Tarq_gv_fetchpvn_flags(name + 1, len - 1, add, S_sigil_type(name[0]));
    /* (after the glob: loading its module can die, and no token would
     * own the op yet) */
    parser->lookahead_value.opval = S_entered_name(Tarq_newSVpvn(name + 1, len - 1));
    return TOK_BAREWORD;
}

/* See toke.h. */
HV *S_find_in_my_stash(const char *name, STRLEN len)
{
    // Turns the class word of a typed declaration such as "my Dog $x" into its stash. Null means
    // there is no such package; the caller in S_keyword_token turns that into the error "No such
    // class".
    if (len == 11 && memcmp(name, "__PACKAGE__", 11) == 0)
        return TQ_curstash;

    // "Foo::" names a stash through its own glob. The lookup creates nothing, and when it finds
    // nothing the name goes on to the tests below unchanged.
    if (len > 2 && name[len - 2] == ':' && name[len - 1] == ':') {
        GV *gv = Tarq_gv_fetchpvn_flags(name, len, 0, SVt_PVHV);
        if (gv)
            return GvHV(gv);
    }

    /* A constant sub of that name stands for the class its value names. */
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, 0, SVt_PVCV);
    // Here `name` and `len` are replaced together by the constant's string. With a constant sub
    // ALIAS whose value is "Foo::Bar", the declaration "my ALIAS $x" therefore looks for the
    // package Foo::Bar.
    if (gv && GvCV(gv)) {
        SV *sv = Tarq_cv_const_sv(GvCV(gv));
        if (sv)
            name = SvPV_const(sv, len);
    }
    // The flag 0 makes this a plain lookup: a misspelt class name does not leave an empty package
    // behind.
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
// Set while the loop of the -n switch still has to be closed. S_build_preamble opens the loop with
// "LINE: while (<>) {" and S_end_of_input appends the closing brace and clears the flag, so that
// the brace is written once.
__attribute__((weak)) bool TQ_minus_n = false;
// As TQ_minus_n, but the closing text also holds the `continue` block that prints each line. Both
// flags are cleared together, since one loop serves both.
__attribute__((weak)) bool TQ_minus_p = false;
// Lines compiled while this is the current package are not kept for the debugger; see the tests in
// Tarq_lex_next_chunk and S_build_preamble.
__attribute__((weak)) HV *TQ_debstash = NULL;
// The line on which the sub being compiled began. Tarq_start_subparse saves the outer value on the
// save stack and sets it.
__attribute__((weak)) I32 TQ_subline = 0;
// The full name of the sub being defined. S_lex_sub creates the value on first use and then
// overwrites it for each definition.
__attribute__((weak)) SV *TQ_subname = NULL;

/* Hint bits read by the lexer: `use bytes` in the statement's hints, and
 * the compile-time UTF-8 source hint. */
constexpr U32 S_HINT_BYTES = 0x8;
// Read from TQ_hints, the hints of the code being compiled, whereas S_HINT_BYTES is read from the
// hints of TQ_curcop.
constexpr U32 S_HINT_UTF8 = 0x800000;
/* Debugger flags that keep the source lines. */
constexpr U32 S_DB_LINES = 0x2 | 0x400;

// The size the stack starts with. S_push_bracket reallocates it once more than 100 brackets are
// open, before the first 120 entries are used up.
constexpr size_t S_BRACKET_STACK_SIZE = 120;
// Eleven open modifiers and their NUL fill these 12 bytes exactly. S_lex_casemod enlarges the
// stack when more than 10 are open: with 11 it asks for 13 bytes, room for the twelfth letter and
// the NUL.
constexpr size_t S_CASEMOD_STACK_SIZE = 12;

// Leaves newlines out, so a loop built on this test stays on the current line.
static inline bool S_is_blank(char c) { return c == ' ' || c == '\t'; }
// The vertical tab is not in this set. S_lex_code lists it as a case of its own (11) next to the
// other white space.
static inline bool S_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// These tests compare ASCII ranges and do not depend on the locale. A byte of 0x80 or above gives
// false whether char is signed or not, so callers deal with UTF-8 separately.
static inline bool S_is_digit(char c) { return c >= '0' && c <= '9'; }
static inline bool S_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static inline bool S_is_word(char c) { return S_is_alpha(c) || S_is_digit(c) || c == '_'; }

// Reports misuse of the plug-in interface, that is unknown flag bits or a position outside the
// permitted range, and names the interface function that was called. The callers check before they
// change anything.
[[noreturn]] static void S_internal_error(const char *name)
{
    Tarq_croak("Lexing code internal error (%s)", name);
}

/* The pointers of the buffer as offsets from its text start; -1 stands
 * for a null last-operator pointer. */
struct lex_offsets {
    // buf_end is not among the saved pointers: S_restore_offsets derives it from the current
    // length, so text appended between save and restore is included by itself.
    STRLEN read, token, prev, line;
    // Signed, unlike the offsets above, because -1 has to stand for a null pointer. An offset of 0
    // is a real position.
    SSize_t unary, listop;
};

// Must run before whatever may reallocate the text, while the pointers still point into it.
// Afterwards the old pointers cannot be subtracted from the new start any more.
static void S_save_offsets(const parser_state *parser, lex_offsets *off)
{
    const char *buf = SvPVX(parser->linestr);
    off->read = (STRLEN)(parser->read_ptr - buf);
    off->token = (STRLEN)(parser->token_ptr - buf);
    off->prev = (STRLEN)(parser->prev_token_ptr - buf);
    off->line = (STRLEN)(parser->line_start - buf);
    // The null test is needed since a difference between a null pointer and the buffer has no
    // meaning.
    off->unary = parser->last_unary_ptr ? parser->last_unary_ptr - buf : -1;
    off->listop = parser->last_listop_ptr ? parser->last_listop_ptr - buf : -1;
}

/* Puts every pointer back on its offset in the (possibly moved) text and
 * buf_end at the text's current end. */
static void S_restore_offsets(parser_state *parser, const lex_offsets *off)
{
    // Fetches the start anew, as the text may now be at another address. The offsets must still
    // lie within the text: nothing here checks them against the new length.
    char *buf = SvPVX(parser->linestr);
    parser->read_ptr = buf + off->read;
    parser->token_ptr = buf + off->token;
    parser->prev_token_ptr = buf + off->prev;
    parser->line_start = buf + off->line;
    // Tested with >= 0 and not > 0, since an operator at the very start of the buffer has offset
    // 0.
    parser->last_unary_ptr = off->unary >= 0 ? buf + off->unary : NULL;
    parser->last_listop_ptr = off->listop >= 0 ? buf + off->listop : NULL;
    parser->buf_end = buf + SvCUR(parser->linestr);
}

/* The name of the file being compiled: the string of the statement's file
 * glob, "" without one. */
static const char *S_cop_file(void)
{
    // The string returned belongs to the file's glob and is not copied. S_incline can put another
    // glob into the statement, so a caller should use the name at once.
    const COP *cop = TQ_curcop;
    GV *gv = cop ? cop->filegv : NULL;
    SV *name = gv && GvGP(gv) ? GvSV(gv) : NULL;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

// 0 stands for "no statement", which keeps error reports and token values usable before a
// statement exists.
static inline U32 S_cop_line(void) { return TQ_curcop ? TQ_curcop->line : 0; }

// Decides whether bytes of 0x80 and above are parts of characters or characters themselves. Two
// independent things make the answer true: a buffer flagged as UTF-8 without `use bytes` in force,
// or the UTF-8 source hint, which counts even under `use bytes` and without a parser.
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
    // Starts a unit in a fixed order: link the state to the outer one, give it a parse stack,
    // register it on the save stack, then set the lexer's fields and the buffer. Nothing is lexed
    // yet; the first token is produced when Tarq_yylex is called.
    parser_state *parser;
    Newxz(parser, 1, parser_state);
    // Units nest, as a string eval runs while outer code is being compiled. The link lets
    // Tarq_parser_free return to the outer unit, and the filters and error count below are taken
    // over through it.
    parser->previous = TQ_parser;
    TQ_parser = parser;

    Newxz(parser->stack, TQ_PARSE_STACK_INITIAL, parse_frame);
    parser->stack_top = parser->stack;
    parser->stack_size = TQ_PARSE_STACK_INITIAL;
    parser->stack->state = 0;
    parser->error_status = 0;
    // -2 means that no lookahead token has been read. Tarq_yyerror relies on this value to choose
    // its wording, and 0 is taken: it is the end of input.
    parser->lookahead = -2;

    // From here on the save stack knows the unit, so it is released when the scope is unwound,
    // whether compilation ends normally or by a die.
    Tarq_save_pushptr(parser, SAVEt_PARSER);

    parser->saved_curcop = TQ_curcop;
    parser->next_count = 0;
    // The largest value means that no line is recorded yet. S_lower_line takes the smaller of two
    // numbers, so the first token of a statement sets the field.
    parser->statement_line = U32_MAX;
    parser->lex_state = LEX_NORMAL;
    parser->expect = EXPECT_STATEMENT;
    parser->source = source;
    // A nested unit starts from the outer unit's errors, so the limit of S_MAX_ERRORS is reached
    // sooner if the surrounding code already had some.
    parser->error_count = parser->previous ? parser->previous->error_count : 0;

    // A nested unit shares the outer filter list by reference count unless a new one is asked for.
    // Tarq_parser_free uses that count to find out whether it is the last holder.
    if (new_filter || !parser->previous || !parser->previous->filters)
        parser->filters = Tarq_newAV();
    else
        parser->filters = (AV *)SvREFCNT_inc((SV *)parser->previous->filters);

    // Both stacks start zeroed. For the case-modifier stack this matters: it is searched with
    // strchr and so has to be a NUL-terminated string from the start.
    Newxz(parser->bracket_stack, S_BRACKET_STACK_SIZE, char);
    Newxz(parser->casemod_stack, S_CASEMOD_STACK_SIZE, char);

    STRLEN len = 0;
    const char *text = line ? SvPV_const(line, len) : NULL;
    // The last byte is read below as text[len - 1], so empty text must be dealt with here first.
    if (!text || len == 0) {
        parser->linestr = newSVpvs("\n;");
    } else if (SvREADONLY(line) || text[len - 1] != ';') {
        // A copy is made because the lexer writes into its buffer: it cuts lines with a NUL, swaps
        // case modifiers and appends text. The caller's value must not be changed that way when it
        // is read-only.
        parser->linestr = Tarq_newSVsv(line);
        if (text[len - 1] != ';')
            Tarq_sv_catpvn_flags(parser->linestr, "\n;", 2, 0);
    } else {
        // The value now lives as long as the unit, so it may no longer carry the mark of a
        // temporary whose string can be taken over by someone else.
        SvTEMP_off(line);
        parser->linestr = SvREFCNT_inc(line);
    }

    char *buf = SvPVX(parser->linestr);
    // The four positions start together. buf_end follows from the length, and the operator
    // pointers are null because no operator has been seen.
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->buf_end = buf + SvCUR(parser->linestr);
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
}

/* See toke.h. */
void S_free_queued_tokens(parser_state *parser)
{
    // Empties the token queue from its end. A queued value is a union, so the token's code has to
    // say that it holds an op before the op member may be used; an integer value read as a pointer
    // would be freed as one.
    while (parser->next_count > 0) {
        const I32 i = --parser->next_count;
        if (Tarq_yy_token_owns_op(parser->next_types[i]) && parser->next_values[i].opval) {
            OP *o = parser->next_values[i].opval;
            // The slot is cleared, and the count already lowered, before the op is freed. A second
            // run over the queue cannot meet the same op again.
            parser->next_values[i].opval = NULL;
            Tarq_op_free(o);
        }
    }
}

// Declared early because its address serves as a mark: the code below recognises the UTF-16
// filter's entries by comparing the stored function with it.
static I32 S_utf16_textfilter(int idx, SV *sv, int maxlen);

/* Releases the UTF-16 carry-over buffers of the filter entries of a list
 * about to be freed; the entry's own slots do not own them. */
static void S_free_filter_buffers(AV *filters)
{
    // The list may have empty slots and slots holding TQ_sv_undef. Both are passed over, as are
    // entries of other filters, whose slots are theirs to manage.
    for (SSize_t i = 0; i <= AvFILLp(filters); i++) {
        SV *entry = AvARRAY(filters)[i];
        if (entry && entry != &TQ_sv_undef && SvTYPE(entry) == SVt_PVIO &&
            IoDIRP((IO *)entry) == (DIR *)(void *)S_utf16_textfilter) {
            // The slot is declared as a glob but holds a plain string put there by
            // S_add_utf16_textfilter, hence the casts. It is cleared after the release so that
            // freeing the entry finds nothing in it.
            SvREFCNT_dec((SV *)IoTOP_GV((IO *)entry));
            IoTOP_GV((IO *)entry) = NULL;
        }
    }
}

/* See tarq/parser.h.  Can die only out of a closing handle's layers. */
void Tarq_parser_free(const parser_state *cparser)
{
    // Undoes Tarq_lex_start. The order matters: ops first, while the unit is still the current
    // one, then the buffer, the source and the filters, and at last the stacks and the state
    // itself.
    parser_state *parser = const_cast<parser_state *>(cparser);

    // Tokens that were read ahead but not handed to the parser may still own ops. They go before
    // Tarq_op_ledger_end, which deals with whatever is left.
    S_free_queued_tokens(parser);
    /* an op built ahead for a quote-like construct whose token was never
     * returned (a die in between) */
    if (parser->pending_op) {
        Tarq_op_free(parser->pending_op);
        parser->pending_op = NULL;
    }
    /* last of the ops: those a die inside an action lost */
    Tarq_op_ledger_end(parser);
    // Puts back the statement that was current when the unit started, so that messages raised from
    // here on name the outer code's file and line.
    TQ_curcop = parser->saved_curcop;
    SvREFCNT_dec(parser->linestr);
    parser->linestr = NULL;

    // Three cases: standard input stays open and has its error state cleared; a handle that the
    // outer unit also reads from is left to that unit; another handle is closed here.
    if (parser->source) {
        if (parser->source == Tarq_TarqIO_stdin())
            Tarq_TarqIO_clearerr(parser->source);
        else if (!parser->previous || parser->source != parser->previous->source)
            Tarq_TarqIO_close(parser->source);
        parser->source = NULL;
    }
    if (parser->filters) {
        // A count of 1 means that no other unit shares the list. Only then are the carry-over
        // strings released, since an outer unit still reading through the filter would need them.
        if (SvREFCNT(parser->filters) == 1)
            S_free_filter_buffers(parser->filters);
        SvREFCNT_dec((SV *)parser->filters);
    }

    Safefree(parser->stack);
    Safefree(parser->bracket_stack);
    Safefree(parser->casemod_stack);
    // The outer unit becomes current before the memory is returned, so TQ_parser does not point to
    // freed memory at any moment.
    TQ_parser = parser->previous;
    Safefree(parser);
}

// Ends skipping of documentation. Otherwise the flag, which is global and not part of the unit,
// would make the next unit throw its lines away.
void Tarq_lex_end(void) { TQ_doextract = false; }

/* See tarq/parser.h.  Can die (memory). */
char *Tarq_lex_grow_linestr(STRLEN len)
{
    // `len` is the size of the whole allocation with its NUL, not the number of bytes to add:
    // S_open_gap asks for the current length + 1 + n. The parser's own pointers are moved along,
    // but a local pointer into the text is stale after this call and has to be taken from the
    // returned start.
    parser_state *parser = TQ_parser;
    SV *linestr = parser->linestr;
    if (len <= SvLEN(linestr))
        return SvPVX(linestr);
    lex_offsets off;
    // Save, grow, restore, in this order. The growth may free the old block, after which its
    // pointers could not be turned into offsets.
    S_save_offsets(parser, &off);
    Tarq_sv_grow(linestr, len);
    S_restore_offsets(parser, &off);
    return SvPVX(linestr);
}

/* Closes the source at end of input (standard input only has its error
 * state cleared) and appends the closing text of the program. */
static void S_end_of_input(parser_state *parser)
{
    // Also used for __END__ and the like, when the handle may still have text. Clearing `source`
    // is what makes the next Tarq_lex_next_chunk call report that nothing is left.
    if (parser->source) {
        if (parser->source == Tarq_TarqIO_stdin())
            Tarq_TarqIO_clearerr(parser->source);
        else
            Tarq_TarqIO_close(parser->source);
        parser->source = NULL;
    }
    // Documentation that runs to the end of the file ends with it.
    TQ_doextract = false;
    SV *linestr = parser->linestr;
    // A string eval has no implied loop around it, so these switches concern the main program
    // alone. The first ';' in the closing text ends a last statement written without one.
    if (!TQ_in_eval && TQ_minus_p) {
        sv_catpvs(linestr, ";}continue{print or die qq(-p destination: $!\\n);}");
        TQ_minus_p = TQ_minus_n = false;
    } else if (!TQ_in_eval && TQ_minus_n) {
        sv_catpvs(linestr, ";}");
        TQ_minus_n = false;
    } else {
        // Ends a last statement that has no semicolon. In this way the grammar sees a terminated
        // statement in each of the three cases.
        sv_catpvs(linestr, ";");
    }
}

/* See tarq/parser.h.  Can die (a filter, memory, a closing handle). */
bool Tarq_lex_next_chunk(U32 flags)
{
    // Unknown flag bits are refused before the buffer is touched.
    if (flags & ~(U32)(LEX_KEEP_PREVIOUS | LEX_FAKE_EOF))
        S_internal_error("lex_next_chunk");
    parser_state *parser = TQ_parser;
    SV *linestr = parser->linestr;
    lex_offsets off;
    STRLEN old_end;

    // The text is thrown away when it has been lexed to the end and the caller does not ask to
    // keep it. S_read_line makes use of this by moving read_ptr to buf_end first. In the other
    // case the new chunk is added after the old text and the pointers keep their offsets.
    if (!(flags & LEX_KEEP_PREVIOUS) && parser->read_ptr == parser->buf_end) {
        /* Everything was lexed: start over on an empty buffer.  A
         * last-operator pointer at the very end now means the new start. */
        off.unary = parser->last_unary_ptr == parser->buf_end ? 0 : -1;
        off.listop = parser->last_listop_ptr == parser->buf_end ? 0 : -1;
        off.read = off.token = off.prev = off.line = 0;
        // With length 0 the reader below starts the buffer anew. The NUL keeps the rule that the
        // text is terminated, should nothing be read.
        SvCUR_set(linestr, 0);
        *SvPVX(linestr) = '\0';
        old_end = 0;
    } else {
        S_save_offsets(parser, &off);
        // Where the new chunk will start. S_filter_gets appends from here, and the debugger copy
        // below takes the text from here on.
        old_end = (STRLEN)(parser->buf_end - SvPVX(linestr));
    }

    bool got_some;
    bool got_line = false;
    if (flags & LEX_FAKE_EOF) {
        // The logical end is forced even if the source has more input: the handle is closed and
        // the closing text takes the place of the next line.
        S_end_of_input(parser);
        got_some = true;
    } else if (!parser->source) {
        // Without a source the whole text was in the buffer from the start, or the closing text
        // has already been added. So the end is reported on the call after the one that appended
        // it.
        got_some = false;
    } else if (S_filter_gets(linestr, old_end)) {
        got_some = got_line = true;
    } else {
        // Makes sure the value holds a string before S_end_of_input appends to it, since a read
        // that failed may have left it without one.
        if (!SvPOK(linestr))
            sv_setpvs(linestr, "");
        S_end_of_input(parser);
        // True although no line was read: the closing text just added is a chunk that has to be
        // lexed. As the source is now null, the following call returns false.
        got_some = true;
    }

    // Done after either kind of read, since both can move the text. buf_end now covers the added
    // part.
    S_restore_offsets(parser, &off);
    // Lines that really came from the source are stored, the closing text is not. The copy goes
    // under the current line number, which is why the callers raise the number around the call.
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
    // Set when a newline was the last byte of the buffer. S_incline has to look at the start of
    // the next line for a directive, and that line is not there yet, so the call is made up for
    // after the next chunk has arrived.
    bool incline_owed = false;
    char *s = parser->read_ptr;

    for (;;) {
        const char c = *s;
        if (c == '#') {
            // A comment ends at the newline, which stays for the next round. A NUL byte inside the
            // comment is skipped like other text; the one at buf_end is the end of the buffer.
            while (*s != '\n' && !(*s == '\0' && s == parser->buf_end))
                s++;
        } else if (c == '\n') {
            // The newline itself is consumed and line_start moves behind it. The line number is
            // raised in S_incline, not here.
            s++;
            parser->line_start = s;
            if (s == parser->buf_end)
                incline_owed = true;
            else
                S_incline(s);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            s++;
        } else if (c == '\0' && s == parser->buf_end) {
            // With this flag the text in the buffer is all there may be, as inside a quoted
            // construct, so the end of the buffer ends the white space too.
            if (flags & LEX_NO_NEXT_CHUNK)
                break;
            // The position has to be stored first: Tarq_lex_next_chunk works from
            // parser->read_ptr, not from the local pointer.
            parser->read_ptr = s;
            /* The new chunk's lines count from the line after this one
             * while it is read (its debugger copy goes there). */
            TQ_curcop->line = S_line_after(TQ_curcop->line);
            const bool got = Tarq_lex_next_chunk(flags);
            TQ_curcop->line--;
            // Reading may have moved the text, so the local pointer is fetched again.
            s = parser->read_ptr;
            if (!got)
                break;
            // When the read met the end of input, S_end_of_input cleared `source`. The closing
            // text it added is not a line of the file and must not be counted as one.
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
    // One buffer serves two glob names in turn, "_<" with the old name and then with the new one,
    // so it is sized for the longer plus 2. Lengths are passed along, so no room for a NUL is
    // needed.
    char small[128];
    char *buf = small;
    const STRLEN need = (curlen > len ? curlen : len) + 2;
    if (need > sizeof small)
        Newx(buf, need, char);

    buf[0] = '_';
    buf[1] = '<';
    memcpy(buf + 2, cur, curlen);
    HV *stash = TQ_defstash;
    // The lookup creates nothing. Without debugger data under the old name there is nothing to
    // share and the function does no more than free its buffer.
    SV **svp = stash ? Tarq_hv_fetch(stash, buf, (I32)(curlen + 2), 0) : NULL;
    GV *evalgv = svp && *svp && SvTYPE(*svp) == SVt_PVGV ? (GV *)*svp : NULL;
    if (evalgv && GvGP(evalgv)) {
        memcpy(buf + 2, name, len);
        // Asked before the next line creates the glob, since afterwards the answer would be yes in
        // either case. A name that existed already keeps its own data.
        const bool existed = Tarq_hv_common_key_len(stash, buf, (I32)(len + 2), HV_FETCH_ISEXISTS, NULL, 0) != NULL;
        GV *gv2 = Tarq_gv_fetchpvn_flags(buf, len + 2, GV_ADD, SVt_PV);
        if (!existed && gv2 && GvGP(gv2)) {
            if (!GvSV(gv2))
                GvSV(gv2) = Tarq_newSV(0);
            Tarq_sv_setpvn(GvSV(gv2), name, len);
            // The two globs end up with the same hash and the same array, held by reference count
            // and not copied. A line stored later through one of them shows up under both names.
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
 * line (TQ_MAXLINE) rather than wrapping.  Can die (glob lookups). */
void S_incline(const char *s)
{
    TQ_curcop->line = S_line_after(TQ_curcop->line);
    // The '#' has to be the first byte of the line; blanks are permitted after it but not before.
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
        // The test is made before the multiplication, so the 32-bit value cannot wrap: n * 10 + d
        // is formed when it stays within TQ_MAXLINE. Once at the limit, a further digit leaves n
        // there. For "12" the values are 1 and then 12.
        n = n > (TQ_MAXLINE - d) / 10 ? TQ_MAXLINE : n * 10 + d;
        s++;
    }
    if (!(S_is_blank(*s) || *s == '\r' || *s == '\n' || *s == '\0'))
        return;
    while (S_is_blank(*s))
        s++;

    const char *name;
    const char *t;
    // Between quotes the name may contain blanks. Without a closing quote the word is taken as it
    // stands, up to the next white space.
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
    // Other text after the name means that this is prose that happens to begin like a directive.
    // Nothing has been changed yet apart from the line count.
    if (*s != '\n' && *s != '\0')
        return;

    // A directive without a name changes the number and keeps the file.
    if (len > 0) {
        const char *cur = S_cop_file();
        const STRLEN curlen = strlen(cur);
        // Names of the form "(eval 12)" belong to string evals. The debugger finds their lines
        // under that name, so the data are made reachable under the new name before the file is
        // switched.
        if (curlen > 7 && memcmp(cur, "(eval ", 6) == 0)
            S_share_eval_debug_data(cur, curlen, name, len);
        GV *gv = Tarq_gv_fetchfile_flags(name, len, 0);
        // The statement holds a counted reference to its file glob: the old one is given back and
        // one is taken on the new glob.
        SvREFCNT_dec((SV *)TQ_curcop->filegv);
        TQ_curcop->filegv = (GV *)SvREFCNT_inc((SV *)gv);
    }
    TQ_curcop->line = n - 1;
}

/* See toke.h. */
void S_update_debugger_info(SV *value, const char *text, STRLEN len)
{
    // Keeps a copy of a source line for the debugger in the array of the file's glob. Without such
    // an array there is nobody to keep it for, and the call does nothing.
    GV *gv = TQ_curcop ? TQ_curcop->filegv : NULL;
    AV *av = gv && GvGP(gv) ? GvAV(gv) : NULL;
    if (!av)
        return;
    // The text comes from `value` if one is given and from `text` and `len` otherwise; the callers
    // pass one or the other. The type has room for a string and an integer at the same time.
    SV *sv = Tarq_newSV_type(SVt_PVMG);
    if (value)
        Tarq_sv_setsv_flags(sv, value, SV_GMAGIC);
    else
        Tarq_sv_setpvn(sv, text, len);
    // Gives the stored line the integer value 0 next to its text. Setting the flag afterwards
    // leaves the string valid.
    SvIV_set(sv, 0);
    SvIOK_on(sv);
    // The current line number is the index, so it must already be that of the stored line when
    // this is called. The array takes over the new value.
    Tarq_av_store(av, (SSize_t)S_cop_line(), sv);
}

/* See toke.h.  Can die (reading source). */
char *S_skipspace(char *s)
{
    // Used by nearly every construct that looks past white space. It may read more source and so
    // move the text: a caller has to go on with the returned pointer and must rebuild other
    // pointers it holds from offsets.
    parser_state *parser = TQ_parser;
    // In a format's argument line the newline ends the arguments, so no more than blanks are
    // skipped here and no further line is read.
    if (parser->format_brackets && parser->brackets <= parser->format_brackets) {
        while (s < parser->buf_end && S_is_blank(*s))
            s++;
        return s;
    }
    // read_ptr is borrowed as the working position of Tarq_lex_read_space and put back afterwards.
    // It is kept as an offset because the text can move meanwhile.
    const STRLEN read_off = (STRLEN)(parser->read_ptr - SvPVX(parser->linestr));
    parser->read_ptr = s;
    // The text before s is kept, since the token that is being lexed starts there and token_ptr
    // points into it.
    U32 flags = LEX_KEEP_PREVIOUS;
    // In these states the buffer holds a piece cut out of the source. Reading on would mix the
    // following source lines into it.
    if (parser->sub_quote_type || parser->lex_state == LEX_FORMAT_LINE)
        flags |= LEX_NO_NEXT_CHUNK;
    Tarq_lex_read_space(flags);
    s = parser->read_ptr;
    parser->read_ptr = SvPVX(parser->linestr) + read_off;
    // If a newline was skipped, line_start is now ahead of the old position. read_ptr is raised to
    // it, so that the tests for "first thing on the line" in S_bareword and S_lex_code compare
    // equal.
    if (parser->read_ptr < parser->line_start)
        parser->read_ptr = parser->line_start;
    return s;
}

/* See toke.h.  Can die (a filter). */
char *S_filter_gets(SV *buffer, STRLEN append)
{
    parser_state *parser = TQ_parser;
    // Goes through the filter chain when the unit has a list, even an empty one, in which case
    // Tarq_filter_read ends up at the source. Filters append, so the buffer has to be emptied here
    // when the caller wants to start afresh.
    if (parser->filters) {
        if (!append) {
            SvCUR_set(buffer, 0);
            *SvPVX(buffer) = '\0';
        }
        // An error (negative) and the end of input (0) both become null, which Tarq_lex_next_chunk
        // treats as the end.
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

// The filter function is kept in the slot meant for a directory handle. This is the reverse of the
// cast made in Tarq_filter_add.
static inline filter_t S_entry_func(SV *entry) { return (filter_t)(void *)IoDIRP((IO *)entry); }

/* See tarq/parser.h.  Can die (memory). */
SV *Tarq_filter_add(filter_t funcp, SV *datasv)
{
    parser_state *parser = TQ_parser;
    // Returns null when there is no function or no unit to attach it to; a value the caller passed
    // is then still the caller's.
    if (!funcp || !parser)
        return NULL;
    if (!parser->filters)
        parser->filters = Tarq_newAV();
    // `datasv` lets a filter bring its own state. Once stored in the list the value belongs to the
    // list, which also holds for a fresh one made here.
    if (!datasv)
        datasv = Tarq_newSV(0);
    if (SvTYPE(datasv) < SVt_PVIO)
        Tarq_sv_upgrade(datasv, SVt_PVIO);
    IoDIRP((IO *)datasv) = (DIR *)(void *)funcp;
    IoFLAGS((IO *)datasv) |= IOf_FAKE_DIRP;
    // The new entry goes to the front. Reading starts at index 0, so the newest filter hands out
    // the text and gets its input from the entries behind it.
    Tarq_av_unshift(parser->filters, 1);
    Tarq_av_store(parser->filters, 0, datasv);
    return datasv;
}

/* See tarq/parser.h.  Dies "filter_del can only delete in reverse order
 * (currently)" for an entry that is not the last. */
void Tarq_filter_del(filter_t funcp)
{
    parser_state *parser = TQ_parser;
    // Deleting without a filter is no error and has no effect.
    if (!parser || !parser->filters || AvFILLp(parser->filters) < 0)
        return;
    SV *last = AvARRAY(parser->filters)[AvFILLp(parser->filters)];
    if (last && last != &TQ_sv_undef && SvTYPE(last) == SVt_PVIO && S_entry_func(last) == funcp) {
        // The flag and the function are removed before the entry is freed, so that freeing does
        // not take the function's address for an open directory.
        IoFLAGS((IO *)last) &= ~IOf_FAKE_DIRP;
        IoDIRP((IO *)last) = NULL;
        // The UTF-16 filter's string of unconverted bytes is not owned by the entry's slot and has
        // to be released apart from it.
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
    // The bottom of the chain. New bytes are appended to what the buffer holds, and the result is
    // the total length, so callers compare it with 0 and do not take it for the number of bytes
    // read.
    TarqIO *source = parser->source;
    if (!source)
        return 0;
    const STRLEN old = SvCUR(buf_sv);
    if (maxlen > 0) {
        // A request for everything arrives as I32_MAX. It is cut to 65536 bytes here, so a filter
        // that needs more has to call again.
        if (maxlen > S_FILTER_BLOCK_MAX)
            maxlen = S_FILTER_BLOCK_MAX;
        // One byte more than asked for, for the NUL written below.
        SvGROW(buf_sv, old + (STRLEN)maxlen + 1);
        SSize_t got = Tarq_TarqIO_read(source, SvPVX(buf_sv) + old, (Size_t)maxlen);
        // A read of 0 bytes and a failed read look alike to the caller of the handle. The error
        // state tells them apart.
        if (got <= 0)
            return Tarq_TarqIO_error(source) ? -1 : 0;
        SvCUR_set(buf_sv, old + (STRLEN)got);
        SvPVX(buf_sv)[SvCUR(buf_sv)] = '\0';
    } else if (!Tarq_sv_gets(buf_sv, source, (I32)old)) {
        return Tarq_TarqIO_error(source) ? -1 : 0;
    }
    // The length is clamped because the result type is a signed 32-bit number; a larger length
    // must not turn negative and look like an error.
    return SvCUR(buf_sv) > (STRLEN)I32_MAX ? I32_MAX : (I32)SvCUR(buf_sv);
}

/* See tarq/parser.h.  Can die (a filter). */
I32 Tarq_filter_read(int idx, SV *buf_sv, int maxlen)
{
    // Hands the request to the filter at idx. That filter calls this function again with idx + 1
    // to get its own input, as S_utf16_textfilter does, and so the chain is walked until the
    // source is reached.
    parser_state *parser = TQ_parser;
    if (!parser || !parser->filters)
        return -1;
    if (maxlen < 0)
        maxlen = I32_MAX;
    AV *filters = parser->filters;
    // Empty slots are stepped over. The filter is then called with the index of its real slot, so
    // its idx + 1 goes on behind it and not to itself.
    while (idx >= 0 && idx <= AvFILLp(filters) &&
           (!AvARRAY(filters)[idx] || AvARRAY(filters)[idx] == &TQ_sv_undef))
        idx++;
    // Past the last entry there is no filter left and the source itself is read.
    if (idx < 0 || idx > AvFILLp(filters))
        return S_source_read(parser, buf_sv, maxlen);
    SV *entry = AvARRAY(filters)[idx];
    filter_t f = SvTYPE(entry) == SVt_PVIO ? S_entry_func(entry) : NULL;
    // An entry without a function is transparent: the request moves on to the next one.
    if (!f)
        return Tarq_filter_read(idx + 1, buf_sv, maxlen);
    return f(idx, buf_sv, maxlen);
}

/* Installs the UTF-16 filter over the bytes from s to buf_end and reads
 * the first converted line into the buffer; returns its start. */
static char *S_add_utf16_textfilter(U8 *s, bool reversed)
{
    // Switches the unit to UTF-16. The bytes already read as if they were plain text are given to
    // the filter as its first input, the buffer is emptied, and the first line is read again
    // through the filter.
    parser_state *parser = TQ_parser;
    SV *entry = Tarq_filter_add(S_utf16_textfilter, NULL);
    // The rest of the chunk behind the byte order mark would be lost if it were not carried over,
    // since the source has already moved past it.
    IoTOP_GV((IO *)entry) = (GV *)Tarq_newSVpvn((const char *)s, (STRLEN)((U8 *)parser->buf_end - s));
    // The entry's own string collects converted text. It starts empty but valid, so that the
    // filter can search it at once.
    SvGROW(entry, 80);
    SvCUR_set(entry, 0);
    *SvPVX(entry) = '\0';
    SvPOK_on(entry);
    IoLINES((IO *)entry) = reversed ? 1 : 0;
    // 1 means that the last read succeeded, which lets the filter go on reading. 0 would mean the
    // end of input, a negative value an error.
    IoPAGE((IO *)entry) = 1;

    SV *linestr = parser->linestr;
    SvCUR_set(linestr, 0);
    *SvPVX(linestr) = '\0';
    // The buffer was emptied just before because the filter appends to it. It now holds the first
    // converted line, in UTF-8, which the next line records in the flag.
    Tarq_filter_read(0, linestr, 0);
    SvUTF8_on(linestr);
    char *buf = SvPVX(linestr);
    // The text is new from its first byte, so the pointers are set afresh and not restored from
    // offsets.
    parser->buf_end = buf + SvCUR(linestr);
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
    return buf;
}

/* See toke.h. */
char *S_swallow_bom(U8 *s)
{
    // Looks at the first bytes of the source for a byte order mark, or for the zero bytes that
    // betray UTF-16 without one. Returns where lexing starts: past a mark, at the start of the
    // converted text, or at s if nothing was recognised.
    parser_state *parser = TQ_parser;
    const STRLEN slen = (STRLEN)((U8 *)parser->buf_end - s);
    switch (s[0]) {
    case 0xFF:
        if (s[1] == 0xFE) {
            // FF FE followed by two zero bytes is the mark of UTF-32LE. It begins with the
            // UTF-16LE mark, so it has to be tested before the two bytes are skipped.
            if (slen >= 4 && s[2] == 0 && s[3] == 0)
                Tarq_croak("Unsupported script encoding UTF-32LE");
            s += 2;
            // A source that consists of the mark alone leaves nothing to convert, and no filter is
            // installed.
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
        // The UTF-8 mark is skipped and nothing else is changed, since the text needs no
        // conversion.
        if (slen > 2 && s[1] == 0xBB && s[2] == 0xBF)
            return (char *)s + 3;
        break;
    case 0:
        // Four bytes are needed to judge a source that starts with a zero byte. 00 00 FE FF is
        // UTF-32BE; a pattern such as 00 '#' 00 '!' is big-endian UTF-16 without a mark.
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
    // The little-endian counterpart without a mark: '#' 00 '!' 00. The cases that ended in a break
    // above come here as well.
    if (slen >= 4 && s[1] == 0 && s[2] != 0 && s[3] == 0)
        return S_add_utf16_textfilter(s, true);
    return (char *)s;
}

/* The UTF-16 filter (see the section comment): hands out one converted
 * line per call.  Dies in block mode and after an error below it. */
static I32 S_utf16_textfilter(int idx, SV *sv, int maxlen)
{
    // Each round of the loop hands out a line if a whole one has been converted, and otherwise
    // reads and converts some more. The converted text waits in the entry and the unconverted
    // bytes in the TOP_GV string, both between calls.
    SV *entry = AvARRAY(TQ_parser->filters)[idx];
    IO *io = (IO *)entry;
    SV *utf16 = (SV *)IoTOP_GV(io);
    const bool reversed = IoLINES(io) != 0;
    I32 status = (I32)IoPAGE(io);

    // A byte count could cut a converted character in two, so line mode is the one that is
    // supported.
    if (maxlen)
        Tarq_croak("panic: utf16_textfilter called in block mode (for %d characters)", maxlen);
    if (status < 0)
        Tarq_croak("panic: utf16_textfilter called after error (status=%ld)", (long)status);

    for (;;) {
        /* A whole line, or everything at end of input. */
        char *u8 = SvPVX(entry);
        const STRLEN have = SvCUR(entry);
        const char *nl = (const char *)memchr(u8, '\n', have);
        // With status 0 nothing more will come, so the remainder is handed out even without a
        // newline. Before that, a piece without a newline has to wait for the rest of its line.
        if (nl || status == 0) {
            const STRLEN take = nl ? (STRLEN)(nl + 1 - u8) : have;
            // The end of input is remembered in the entry, so that the next call does not read
            // below again.
            if (!nl)
                IoPAGE(io) = 0;
            Tarq_sv_catpvn_flags(sv, u8, take, 0);
            // The remaining text moves to the front together with its NUL, hence the + 1.
            memmove(u8, u8 + take, have - take + 1);
            SvCUR_set(entry, have - take);
            // 0, the end of input, is returned when nothing was left to take. A last line without
            // a newline still gives 1.
            return take ? 1 : 0;
        }

        /* Read UTF-16 until the last complete unit is no high surrogate
         * waiting for its partner. */
        while (status > 0) {
            // Finds the last complete two-byte unit. With 7 bytes, 7 & ~1 is 6 and the unit starts
            // at 4; the seventh byte is half a unit and is left aside.
            const STRLEN len = SvCUR(utf16);
            if (len >= 2) {
                const U8 *b = (const U8 *)SvPVX(utf16) + (len & ~(STRLEN)1) - 2;
                // The upper byte of the unit comes second in little-endian text. From D8 to DB it
                // marks the first half of a surrogate pair; converted without its partner it would
                // not give a valid character, so another block is read.
                const U8 high = reversed ? b[1] : b[0];
                if (high < 0xD8 || high > 0xDB)
                    break;
            }
            // Reads in block mode, 160 bytes, or 161 when one byte is left over. One waiting byte
            // and 161 new ones make 162, a whole number of units.
            status = Tarq_filter_read(idx + 1, utf16, S_UTF16_CHUNK + (int)(len & 1));
            // The error is stored before it is returned. A further call then dies with the message
            // above instead of reading on.
            if (status < 0) {
                IoPAGE(io) = status;
                return status;
            }
        }

        /* Convert the complete units; an odd byte waits for its partner. */
        const STRLEN len = SvCUR(utf16);
        const STRLEN units = len / 2;
        if (units) {
            // A 16-bit unit takes up to 3 bytes in UTF-8, and a surrogate pair, two units, takes
            // 4, so three bytes per unit suffice. The last byte is for the NUL.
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
        // Half a unit is moved to the front of the string and the next block is read behind it.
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
    // Reached after the decoder refused the bytes at s. The same sequence is examined again to
    // find the message: a continuation byte without a start, then a byte that cannot start a
    // character, then a sequence broken off or cut short.
    const U8 c = s[0];
    const STRLEN expect = UTF8SKIP(s);
    if (c >= 0x80 && c < 0xC0)
        Tarq_croak("Malformed UTF-8 character (unexpected continuation byte 0x%02lx, with no preceding start byte)",
                   (unsigned long)c);
    if (c >= 0xFE)
        Tarq_croak("Malformed UTF-8 character (byte 0x%02lx)", (unsigned long)c);
    // Counts the start byte and the valid continuation bytes behind it. The loop stops at the
    // expected length, at the end of the text, or at the first byte that does not belong.
    STRLEN i = 1;
    while (i < expect && i < avail && (s[i] & 0xC0) == 0x80)
        i++;
    // Stopped at a wrong byte and not at the end of the text. For E2 82 41 the count is 2: the
    // offending byte is 41, it comes 1 byte after the start byte, and 3 bytes were expected.
    if (i < expect && i < avail) {
        if (i == 1)
            Tarq_croak("Malformed UTF-8 character (unexpected non-continuation byte 0x%02lx, immediately after "
                       "start byte 0x%02lx)",
                       (unsigned long)s[i], (unsigned long)c);
        Tarq_croak("Malformed UTF-8 character (unexpected non-continuation byte 0x%02lx, %d byte%s after start "
                   "byte 0x%02lx, expected %d bytes)",
                   (unsigned long)s[i], (int)(i - 1), i - 1 > 1 ? "s" : "", (unsigned long)c, (int)expect);
    }
    // The text ended inside the character. With E2 82 and nothing behind it the message says 2
    // bytes, need 3.
    if (i < expect)
        Tarq_croak("Malformed UTF-8 character (%d byte%s, need %d, after start byte 0x%02lx)", (int)avail,
                   avail == 1 ? "" : "s", (int)expect, (unsigned long)c);
    // The sequence has its full length and well-formed bytes, but the decoder refused it all the
    // same.
    Tarq_croak("Malformed UTF-8 character (%d byte%s, need %d, after start byte 0x%02lx)", (int)expect,
               expect == 1 ? "" : "s", 1, (unsigned long)c);
}

/* Opens a gap of n bytes at read_ptr (the tail through the NUL moves up)
 * and returns it; read_ptr stays. */
static char *S_open_gap(parser_state *parser, STRLEN n)
{
    // The size is the present text, its NUL and the gap. The call can move the text, so read_ptr
    // is fetched after it and not before.
    Tarq_lex_grow_linestr(SvCUR(parser->linestr) + 1 + n);
    char *at = parser->read_ptr;
    // The tail and its NUL move up by n; memmove is needed as the two ranges may overlap. The
    // caller has to fill the gap completely, for it still holds old bytes.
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
    // Text and buffer can differ in encoding, and then the text is converted while it is copied.
    // Pure ASCII is the same in both, so it takes the plain copy at the end whatever the flags
    // say.
    parser_state *parser = TQ_parser;
    const U8 *p = (const U8 *)pv;
    const U8 *const e = p + len;

    if (Tarq_lex_bufutf8()) {
        if (!(flags & LEX_STUFF_UTF8)) {
            // Counts the bytes of 0x80 and above first, because the gap has to be opened in its
            // final size: each of them takes two bytes in UTF-8.
            STRLEN high = 0;
            for (const U8 *q = p; q < e; q++)
                high += *q >= 0x80;
            if (high) {
                // Room for len + high bytes. Byte E9 becomes C3 A9: C0 | (E9 >> 6) is C3, and 80 |
                // (E9 & 3F) is A9.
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
        // The opposite direction: UTF-8 text for a buffer with one byte per character. The whole
        // text is checked in this pass, before the buffer is changed, so a refusal leaves it as it
        // was.
        STRLEN pairs = 0;
        for (const U8 *q = p; q < e; q++) {
            if (*q < 0x80)
                continue;
            // A start byte of C4 or more stands for a character above FF, which has no place in
            // such a buffer.
            if (*q >= 0xC4)
                Tarq_croak("Lexing code attempted to stuff non-Latin-1 character into Latin-1 input");
            // C2 and C3 start the two-byte characters from 80 to FF. Another byte here, or a
            // missing second one, is malformed text and ends in a die.
            if ((*q == 0xC2 || *q == 0xC3) && q + 1 < e && (q[1] & 0xC0) == 0x80) {
                q++;
                pairs++;
            } else {
                S_malformed_utf8(q, (STRLEN)(e - q));
            }
        }
        if (pairs) {
            // Each pair shrinks to one byte, so the gap is shorter than the text. C3 A9 gives (C3
            // & 3) << 6, which is C0, or-ed with 29: E9.
            U8 *d = (U8 *)S_open_gap(parser, len - pairs);
            for (; p < e; p++) {
                if (*p < 0x80) {
                    *d++ = *p;
                } else {
                    *d++ = (U8)(((p[0] & 3) << 6) | (p[1] & 0x3F));
                    // Steps over the second byte of the pair; the loop's own increment then passes
                    // the first.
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
    // No flags are defined for this call. Whether the text is UTF-8 is taken from the value
    // itself.
    if (flags)
        S_internal_error("lex_stuff_sv");
    STRLEN len;
    // The string is fetched before the UTF-8 flag is read in the next statement, since get magic
    // can change both.
    const char *pv = SvPV(sv, len);
    Tarq_lex_stuff_pvn(pv, len, flags | (SvUTF8(sv) ? LEX_STUFF_UTF8 : 0));
}

/* See tarq/parser.h. */
void Tarq_lex_unstuff(char *pos)
{
    parser_state *parser = TQ_parser;
    char *at = parser->read_ptr;
    // Text is removed from read_ptr up to pos, so pos may not be before the one or after the end
    // of the other.
    if (pos < at || pos > parser->buf_end)
        S_internal_error("lex_unstuff");
    if (pos == at)
        return;
    const STRLEN n = (STRLEN)(pos - at);
    // The tail closes the gap together with its NUL. read_ptr stays in place and now points to
    // what followed the removed text.
    memmove(at, pos, (size_t)(parser->buf_end - pos) + 1);
    SvCUR_set(parser->linestr, SvCUR(parser->linestr) - n);
    parser->buf_end -= n;
}

/* See tarq/parser.h. */
void Tarq_lex_read_to(char *pos)
{
    parser_state *parser = TQ_parser;
    char *s = parser->read_ptr;
    // Only forward, and not past the text in the buffer.
    if (pos < s || pos > parser->buf_end)
        S_internal_error("lex_read_to");
    // The newlines passed over are counted one by one. Setting read_ptr directly would skip text
    // without counting, and later messages would name the wrong line.
    for (; s != pos; s++) {
        if (*s == '\n') {
            TQ_curcop->line = S_line_after(TQ_curcop->line);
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
    // Text that has not been read yet cannot be discarded, so the cut lies at read_ptr at the
    // latest.
    if (pos < buf || pos > parser->read_ptr)
        S_internal_error("lex_discard_to");
    if (pos == buf)
        return;
    const STRLEN d = (STRLEN)(pos - buf);
    // Token and line positions inside the discarded part are raised to the cut. The operator
    // pointers become null instead, since their operator is gone and a raised pointer would
    // compare equal to another token.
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
    // Now each pointer is at the cut or behind it, so the text can move down and the pointers with
    // it. With a cut at 10, a token position of 4 was raised to 10 and becomes 0, and a read_ptr
    // of 25 becomes 15.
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
    // An empty buffer is refilled first. The flags are passed on, so the caller decides whether
    // the old text is kept.
    if (s == parser->buf_end) {
        if (!Tarq_lex_next_chunk(flags))
            return -1;
        s = parser->read_ptr;
        // A chunk may turn out to be empty. That counts as the end as well, so the NUL at buf_end
        // is not returned as a character.
        if (s == parser->buf_end)
            return -1;
    }
    if (!Tarq_lex_bufutf8())
        return (U8)*s;
    const U8 c = (U8)*s;
    if (c < 0x80)
        return c;
    if (c >= 0xC0) {
        // A character can be split between two chunks. Chunks are added, with the old text kept,
        // until its full length is there or the input ends; in the latter case the decoder below
        // reports the short sequence.
        const STRLEN need = UTF8SKIP(s);
        while ((STRLEN)(parser->buf_end - parser->read_ptr) < need) {
            if (!Tarq_lex_next_chunk(LEX_KEEP_PREVIOUS))
                break;
        }
        // The text may have moved while chunks were added.
        s = parser->read_ptr;
    }
    const STRLEN avail = (STRLEN)(parser->buf_end - s);
    STRLEN retlen;
    const UV uv = Tarq_utf8n_to_uvuni((const U8 *)s, avail, &retlen, 0);
    if (retlen == (STRLEN)-1)
        S_malformed_utf8((const U8 *)s, avail);
    // Clamped so that a huge code does not become negative, in particular not -1, which means the
    // end of input.
    return uv > (UV)I32_MAX ? I32_MAX : (I32)uv;
}

/* See tarq/parser.h. */
I32 Tarq_lex_read_unichar(U32 flags)
{
    if (flags & ~(U32)LEX_KEEP_PREVIOUS)
        S_internal_error("lex_read_unichar");
    // Peeking does the refilling, the decoding and the checks. What remains is to count a newline
    // and move past the character.
    const I32 c = Tarq_lex_peek_unichar(flags);
    if (c == -1)
        return -1;
    parser_state *parser = TQ_parser;
    if (c == '\n')
        TQ_curcop->line = S_line_after(TQ_curcop->line);
    if (Tarq_lex_bufutf8()) {
        // The length comes from the first byte and is limited to the bytes present, so read_ptr
        // cannot pass buf_end.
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
    // The order matters: the distance is computed after it is known that p is not behind read_ptr.
    // Long contexts are left out so that a message does not quote a whole program.
    return p && p <= read_ptr && read_ptr - p < S_CONTEXT_MAX;
}

/* See tarq/parser.h.  Dies at the tenth error ("%s has too many
 * errors.\n"). */
int Tarq_yyerror(const char *msg)
{
    // Builds "MESSAGE at FILE line N, CONTEXT". The context is the text from the previous token on
    // if that is near, else from the current token, else a description of the lookahead. It
    // normally returns, and parsing goes on so that further errors can be found.
    parser_state *parser = TQ_parser;
    const char *context = NULL;
    STRLEN contlen = 0;
    const char *where = NULL;
    char tmpbuf[16];
    const int yychar = parser->lookahead;

    // Code 0 is the end of input. With the source closed, a ';' is taken for the one that
    // S_end_of_input appended, which the user did not write.
    if (yychar == 0 || (yychar == ';' && !parser->source)) {
        where = "at EOF";
    } else if (S_near(parser->prev_token_ptr, parser->read_ptr) && parser->prev_token_ptr != parser->token_ptr &&
               parser->token_ptr != parser->read_ptr) {
        // The parser's own pointer is moved over the white space, not a copy. The message then
        // quotes from the first visible byte.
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
        // No token has been read ahead, so the state is all there is to go by. Queued tokens hide
        // the real state in deferred_state, hence the second half of the test.
        if (parser->lex_state == LEX_NORMAL ||
            (parser->lex_state == LEX_KNOWN_NEXT && parser->deferred_state == LEX_NORMAL))
            where = "at end of line";
        else if (parser->in_pattern)
            where = "within pattern";
        else
            where = "within string";
    } else {
        const U8 c = (U8)yychar;
        // A control character is shown in caret form: code 1 xor 40 hex gives 'A', printed as ^A.
        // Other unprintable bytes are shown in octal.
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
    // Mortal, since the function can leave through a die further down and the string would
    // otherwise be lost.
    SV *report = Tarq_sv_2mortal(Tarq_newSVpv(msg, 0));
    Tarq_sv_catpvf(report, " at %s line %ld, ", file, (long)line);
    if (context)
        Tarq_sv_catpvf(report, "near \"%.*s\"\n", (int)contlen, context);
    else
        Tarq_sv_catpvf(report, "%s\n", where);
    // The hint is added when a string or pattern that spans lines ended on this line or the one
    // before, for the real mistake is often its missing end delimiter.
    if (parser->string_start_line < parser->string_end_line &&
        (line == (U32)parser->string_end_line || line == (U32)parser->string_end_line + 1)) {
        Tarq_sv_catpvf(report, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       parser->open_delim, parser->close_delim, (long)parser->string_start_line);
        // Resets the range so that the same string is not blamed again for the next error.
        parser->string_end_line = 0;
    }

    // S_yywarn sets this bit to have the message issued as a warning. Otherwise the error is
    // handed to Tarq_qerror and compilation continues.
    if (TQ_in_eval & EVAL_WARNONLY)
        Tarq_ck_warner_d(packWARN(WARN_SYNTAX), "%s", SvPVX(report));
    else
        Tarq_qerror(report);

    // In an eval the messages collected so far are put in front, so that they are not lost when
    // compilation is given up.
    if (parser->error_count >= S_MAX_ERRORS) {
        SV *errsv = TQ_errgv && GvGP(TQ_errgv) ? GvSV(TQ_errgv) : NULL;
        if (TQ_in_eval && errsv && SvPOK(errsv) && SvCUR(errsv))
            Tarq_croak("%s%s has too many errors.\n", SvPVX(errsv), file);
        Tarq_croak("%s has too many errors.\n", file);
    }
    // A half-finished `my` or `our` is forgotten. If it stayed, S_pending_ident would treat the
    // variables after the error as declarations.
    parser->declarator = 0;
    parser->declared_class = NULL;
    return 0;
}

/* See toke.h. */
int S_yywarn(const char *msg)
{
    // Borrows TQ_in_eval to pass one bit to Tarq_yyerror and takes the bit out again. The other
    // bits of the variable stay as they were.
    TQ_in_eval |= EVAL_WARNONLY;
    Tarq_yyerror(msg);
    TQ_in_eval &= (U8)~EVAL_WARNONLY;
    return 0;
}

/* See toke.h.  Only warns. */
void S_no_op(const char *what, char *s)
{
    parser_state *parser = TQ_parser;
    // read_ptr is moved behind the unexpected term for the time of the message, because
    // Tarq_yyerror quotes the text up to read_ptr. It is put back at the end, so lexing is not
    // affected. A null s stands for the present position.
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
        // The term is the first thing on its line, so the statement before it probably lacks its
        // semicolon.
        if (is_first) {
            Tarq_warner(packWARN(WARN_SYNTAX), "\t(Missing semicolon on previous line?)\n");
        } else if (t && (S_is_alpha(*t) || *t == '_' || (utf8 && (U8)*t >= 0x80))) {
            const char *name = t;
            while (S_is_word(*t) || *t == ':' || (utf8 && (U8)*t >= 0x80))
                t++;
            // The token before was a plain word followed by white space, as in "foo $x" with foo
            // unknown. A sub declared earlier would have been lexed as a call.
            if (t < oldbp && S_is_space(*t))
                Tarq_warner(packWARN(WARN_SYNTAX), "\t(Do you need to predeclare %.*s?)\n", (int)(t - name), name);
        } else {
            // The text between the two positions is quoted. It is empty if s is not behind the old
            // position.
            const int n = s > oldbp ? (int)(s - oldbp) : 0;
            Tarq_warner(packWARN(WARN_SYNTAX), "\t(Missing operator before %.*s?)\n", n, oldbp);
        }
    }
    parser->read_ptr = oldbp;
}

/* See toke.h.  The terminator text s is cut at its last newline. */
void S_missingterm(char *s)
{
    // Enough for the longest form built here, a caret, a letter and the NUL. A given s is used
    // directly and is cut in place.
    char tmpbuf[3];
    if (s) {
        char *nl = strrchr(s, '\n');
        if (nl)
            *nl = '\0';
    } else {
        const U8 c = (U8)TQ_parser->close_delim;
        // Delete, code 127, is shown as "^?": 127 xor 64 is 63, the question mark.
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
    // The terminator is put between double quotes, or between single ones when it contains a
    // double quote itself.
    const char q = strchr(s, '"') ? '\'' : '"';
    Tarq_croak("Can't find string terminator %c%s%c anywhere before EOF", q, s, q);
}

/* See toke.h. */
I32 S_deprecate_commaless_var_list(void)
{
    // Acts as if the missing comma had been written. read_ptr is left at the start of the item, so
    // the next call lexes the same item again, this time where a term is expected.
    TQ_parser->expect = EXPECT_TERM;
    Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of comma-less variable list is deprecated");
    return ',';
}

/* See tarq/parser.h.  The new code value is the caller's (it becomes the
 * sub); TQ_compcv itself is restored by the save stack. */
I32 Tarq_start_subparse(I32 is_format, U32 flags)
{
    // Taken before the saves below. The caller hands this index back when the sub is finished, and
    // unwinding to it restores the outer sub's values.
    const I32 oldsavestack_ix = TQ_savestack_ix;
    // Remembered here because TQ_compcv is overwritten below, and the new code value needs a link
    // to the code around it.
    CV *const outsidecv = TQ_compcv;

    // The three variables are saved before they are changed, so a die inside the sub body also
    // brings the outer values back.
    SAVEI32(TQ_subline);
    SAVESPTR(TQ_subname);
    SAVESPTR(TQ_compcv);
    TQ_cv_has_inner = true; /* the enclosing code's, saved with its pad state */

    TQ_compcv = (CV *)Tarq_newSV_type(is_format ? SVt_PVFM : SVt_PVCV);
    CvFLAGS(TQ_compcv) |= flags;
    TQ_subline = (I32)S_cop_line();
    // The new code value must already be in TQ_compcv. Names declared from now on go into this
    // fresh pad, while the outer pad is saved by the flags.
    CvPADLIST(TQ_compcv) = Tarq_pad_new(padnew_SAVE | padnew_SAVESUB);
    // A counted reference, so the outer code value stays alive as long as the inner one needs it
    // to find outer variables.
    CvOUTSIDE(TQ_compcv) = (CV *)SvREFCNT_inc((SV *)outsidecv);
    // Marks the point in the outer code where the sub begins. A lexical declared after this point
    // in the outer code is not visible inside.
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
    // The queue is a stack: Tarq_yylex returns the token queued last first, so callers queue in
    // reverse order. The value must already be in next_values at index next_count, because this
    // function raises the count.
    parser_state *parser = TQ_parser;
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE)
        Tarq_croak("panic: the token queue is full");
    parser->next_types[parser->next_count] = type;
    parser->next_count++;
    // The first queued token puts the present state and `expect` aside, and they come back when
    // the queue is empty. A caller must therefore set both before it queues; a change made
    // afterwards is overwritten.
    if (parser->lex_state != LEX_KNOWN_NEXT) {
        parser->deferred_state = parser->lex_state;
        parser->deferred_expect = parser->expect;
        parser->lex_state = LEX_KNOWN_NEXT;
    }
}

/* See toke.h.  Can die (glob creation). */
void S_force_ident(const char *name, int kind)
{
    // An empty name means a dereference such as "*{...}". No token is queued and the caller
    // returns the bare sigil.
    if (!*name)
        return;
    parser_state *parser = TQ_parser;
    const STRLEN len = strlen(name);
    // Checked before the op is made, so that the die does not leave an op without an owner.
    // S_force_next makes the same check again.
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE)
        Tarq_croak("panic: the token queue is full");
    OP *o = Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn(name, len));
    parser->next_values[parser->next_count].opval = o;
    S_force_next(TOK_BAREWORD);
    // With a sigil the glob is created at once and the op is marked accordingly. The op is already
    // in the queue at this point, so a die during the lookup does not lose it.
    if (kind) {
        o->private_ = OPpCONST_ENTERED;
        // '&' and '*' have no slot type of their own here and ask for a glob.
        const svtype type = kind == '$' ? SVt_PV : kind == '@' ? SVt_PVAV : kind == '%' ? SVt_PVHV : SVt_PVGV;
        Tarq_gv_fetchpvn_flags(name, len, TQ_in_eval ? GV_ADDMULTI | S_GV_ADDINEVAL : GV_ADD, type);
    }
}

/* See toke.h.  Can die (reading source while skipping space). */
I32 S_lop(I32 optype, U8 expect, char *s)
{
    // The return of a list operator. The token says whether a parenthesis follows, because "print
    // (1)" takes its arguments from the parentheses and "print 1" takes the rest of the list.
    parser_state *parser = TQ_parser;
    parser->lookahead_value.tkval = optype;
    const U32 line = S_cop_line();
    if (parser->statement_line > line)
        parser->statement_line = line;
    parser->expect = expect;
    parser->read_ptr = s;
    // Records where the operator started. As token_ptr becomes prev_token_ptr with the next token,
    // the comparison of prev_token_ptr with last_listop_ptr means "directly after a list operator"
    // throughout this file.
    parser->last_listop_ptr = parser->token_ptr;
    parser->last_listop_type = (U16)optype;
    // A queued word will be returned before the text at s, so a parenthesis there would not come
    // directly after the operator.
    if (parser->next_count)
        return TOK_LIST_OPERATOR;
    if (*s == '(')
        return TOK_LIST_PAREN;
    // The skip is a look ahead; read_ptr stays at s. An operator and its parenthesis may be on
    // different lines.
    s = S_skipspace(s);
    return *s == '(' ? TOK_LIST_PAREN : TOK_LIST_OPERATOR;
}

/* See toke.h. */
I32 S_ao(I32 toketype)
{
    // Expects read_ptr directly after the operator. With "||=" it stands on the '=', which is
    // consumed, and the value becomes OP_ORASSIGN. Operators not named below keep the op type the
    // caller stored: "+=" gives TOK_ASSIGN with OP_ADD.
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
    // There is something to check when the token before this one is a named unary operator, which
    // is what the equal pointers say.
    if (!parser->last_unary_ptr || parser->last_unary_ptr != parser->prev_token_ptr)
        return;
    // Moves the stored pointer itself over white space, so the name starts at a visible byte.
    while (parser->last_unary_ptr < parser->read_ptr && S_is_space(*parser->last_unary_ptr))
        parser->last_unary_ptr++;
    const char *name = parser->last_unary_ptr;
    const char *s = name;
    const bool utf8 = Tarq_lex_bufutf8();
    while (S_is_word(*s) || *s == '-' || (utf8 && (U8)*s >= 0x80))
        s++;
    // A parenthesis between the name and the present position makes the meaning clear.
    if (s < parser->read_ptr && memchr(s, '(', (size_t)(parser->read_ptr - s)))
        return;
    // An example is "rand + 4": the '+' is taken as the sign of an argument, although an addition
    // may have been meant.
    Tarq_ck_warner_d(packWARN(WARN_AMBIGUOUS), "Warning: Use of \"%.*s\" without parentheses is ambiguous",
                     (int)(s - name), name);
}

/* True when the len bytes at s are all ASCII. */
static bool S_all_ascii(const char *s, STRLEN len)
{
    // An empty string counts as ASCII.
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
    // The flag is set when it changes something and is true: pure ASCII stays unflagged, and bytes
    // that are not valid UTF-8 stay bytes even in a UTF-8 source.
    if (!bytes && Tarq_lex_bufutf8() && !S_all_ascii(start, len) && Tarq_is_utf8_string((const U8 *)start, len))
        SvUTF8_on(sv);
    return sv;
}

/* See tarq/parser.h.  Runs get magic; a malformed UTF-8 byte counts as
 * its own value. */
NV Tarq_str_to_version(SV *sv)
{
    NV retval = 0.0;
    // Each character is a group of three decimal places. The characters 5, 10 and 1 give 5 +
    // 10/1000 + 1/1000000 = 5.010001. The empty string gives 0.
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
            // Moves on by one byte after a malformed sequence, since a step of 0 would not end the
            // loop and a step of -1 would leave the string.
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
    // The first pass finds the end of the first number and decides whether this is a version
    // string at all. The loop further down then converts the numbers between the dots.
    const char *pos = s;
    if (pos < e && *pos == 'v')
        pos++;
    while (pos < e && (S_is_digit(*pos) || *pos == '_'))
        pos++;
    // A word such as "v65" before '=>' is a hash key and stays the text it is. A dot behind the
    // number rules that out.
    if (pos >= e || *pos != '.') {
        const char *next = pos;
        while (next < e && S_is_space(*next))
            next++;
        if (e - next >= 2 && next[0] == '=' && next[1] == '>') {
            Tarq_sv_setpvn(sv, s, (STRLEN)(pos - s));
            return (char *)pos;
        }
    }
    // A letter directly after the digits makes this an ordinary word. Returning s tells the caller
    // that nothing was consumed, and sv has not been changed.
    if (pos < e && S_is_alpha(*pos))
        return (char *)s;

    sv_setpvs(sv, "");
    const char *numstart = *s == 'v' ? s + 1 : s;
    for (;;) {
        U32 rev = 0;
        U32 mult = 1;
        // Reads the digits from right to left with a growing multiplier, leaving out underscores:
        // for "1_2" the sum is 2, then 2 + 1 * 10 = 12.
        for (const char *q = pos; q-- > numstart;) {
            if (*q == '_')
                continue;
            const U32 orev = rev;
            rev += (U32)(*q - '0') * mult;
            mult *= 10;
            // An unsigned sum that got smaller has wrapped. The value is kept as it is, with the
            // warning.
            if (orev > rev)
                Tarq_ck_warner_d(packWARN(WARN_OVERFLOW), "Integer overflow in decimal number");
        }
        U8 tmp[UTF8_MAXBYTES + 1];
        const U8 *tend = Tarq_uvchr_to_utf8_flags(tmp, rev, 0);
        Tarq_sv_catpvn_flags(sv, (const char *)tmp, (STRLEN)(tend - tmp), 0);
        // Characters up to 7F are the same with and without the flag, so a string like "v1.22"
        // stays unflagged and "v1.22.333" gets it at the third number.
        if (rev > 0x7F)
            SvUTF8_on(sv);
        // Goes on when a dot is followed by a digit. A dot followed by something else, as in the
        // range "1..5", is left to the next token.
        if (pos + 1 < e && *pos == '.' && S_is_digit(pos[1])) {
            numstart = ++pos;
            while (pos < e && (S_is_digit(*pos) || *pos == '_'))
                pos++;
        } else {
            break;
        }
    }
    SvPOK_on(sv);
    // The literal as written is attached to the value, since the characters alone no longer show
    // how the version was spelt.
    Tarq_sv_magicext(sv, NULL, 'V', NULL, s, (I32)(pos - s));
    SvRMAGICAL_on(sv);
    return (char *)pos;
}

/* ==================================================================
 * The tokenizer.
 *
 * Tarq_yylex returns one token per call.  Queued tokens come first; then
 * the interpolation states cut the inside of a double-quoted string into
 * constants, variables and the joining operators; everything else is code,
 * dispatched on its first character.  What the parser expects next
 * (`expect`) settles the characters that start both a term and an operator
 * ('/', '<', '%', '&', '*', '-', '{', '?').  Words are keywords, labels,
 * sub calls, method names or barewords, in that order of tests.
 *
 * The cases below return a token, S_AGAIN (start over from the state
 * machine, as a new call would) or S_RETRY (dispatch again at the updated
 * position, keeping the token start).
 * ================================================================== */

constexpr I32 S_AGAIN = -1;
// Like S_AGAIN this is negative, so it cannot be taken for a returned token; 0 is one, the end of
// input.
constexpr I32 S_RETRY = -2;

/* Bit of a bracket_stack entry for a bracket the identifier scanner
 * pushed for `${name}` in a string: its closing brace makes no token. */
constexpr U8 S_FAKE_BRACKET = 0x80;

/* Hint bits: strict subs, an array base is set, overloaded qr constants. */
constexpr U32 S_HINT_STRICT_SUBS = 0x200;
// Looked for in the hints of TQ_compiling by S_array_base.
constexpr U32 S_HINT_ARYBASE = 0x10;
// With this hint, constant pieces of patterns go through S_new_constant under the key "qr"; see
// S_lex_interp_concat.
constexpr U32 S_HINT_NEW_RE = 0x10000;

/* The I/O flag of a handle whose input is not tainted. */
constexpr U8 S_IO_FLAG_UNTAINT = 0x10;

/* Interpreter variables of the command line and the encoding pragma that
 * the lexer reads; defined here (weak) until their owners define them. */
__attribute__((weak)) bool TQ_minus_l = false;
__attribute__((weak)) bool TQ_minus_a = false;
__attribute__((weak)) bool TQ_minus_F = false;
__attribute__((weak)) bool TQ_minus_E = false;
// S_shebang compares this before and after it has obeyed the switches, to see whether the script's
// first line turned it on.
__attribute__((weak)) bool TQ_doswitches = false;
// The argument of -F. S_build_preamble turns it into the argument of a split call.
__attribute__((weak)) char *TQ_splitstr = NULL;
// Statements to compile before the program. S_build_preamble uses the list up: it frees it and
// sets the variable to null.
__attribute__((weak)) AV *TQ_preambleav = NULL;
__attribute__((weak)) SV *TQ_encoding = NULL;
// Holds subs that override built-ins everywhere; S_bareword names them with the prefix
// CORE::GLOBAL::. When it is null, overrides imported into the package are the ones that count.
__attribute__((weak)) HV *TQ_globalstash = NULL;
// Issued with the line number lowered by one, as the semicolon is missing on the line before.
const char TQ_warn_nosemi[] = "Semicolon seems to be missing";
// Used as a format, so the single %s has to stay when the wording changes.
const char TQ_warn_reserved[] = "Unquoted string \"%s\" may clash with future reserved word";

static inline bool S_in_bytes(void) { return TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES); }

/* An identifier start at s: an ASCII letter or '_', or in a UTF-8 source
 * a character that continues identifiers and is no digit. */
static bool S_is_idfirst(const char *s, bool utf8)
{
    // s must be at the start of a character: in a UTF-8 source a continuation byte, 80 to BF, is
    // below the range tested and gives false. A digit of another script cannot start a name,
    // though it may continue one.
    const U8 c = (U8)*s;
    if (S_is_alpha((char)c) || c == '_')
        return true;
    return utf8 && c >= 0xC0 && c <= 0xFD && Tarq_is_utf8_idcont((const U8 *)s) &&
           !Tarq_is_utf8_digit((const U8 *)s);
}

/* A word character at s (UTF-8 aware as S_is_idfirst). */
static bool S_is_wordchar(const char *s, bool utf8)
{
    // The test that S_is_idfirst makes for a first character, widened by the digits.
    const U8 c = (U8)*s;
    if (S_is_word((char)c))
        return true;
    return utf8 && c >= 0xC0 && Tarq_is_utf8_alnum((const U8 *)s);
}

static inline bool S_is_lower(char c) { return c >= 'a' && c <= 'z'; }

/* Lowers the line of the statement being built to the current line. */
static inline void S_lower_line(parser_state *parser)
{
    // A statement can span several lines, and its ops are to carry the line it began on. Taking
    // the minimum lets each token report its line without knowing whether it is the first.
    const U32 line = S_cop_line();
    if (parser->statement_line > line)
        parser->statement_line = line;
}

/* The ways a token is returned: a term (an operator is expected next), an
 * operator (a term next), a block or a reference next, or `expect` left
 * alone.  Each leaves read_ptr at s. */
static inline I32 S_term(parser_state *parser, char *s, I32 token)
{
    // Returns a token after which an operator is expected, so a following '/' is a division and
    // '{' a subscript. It records the line, which the returns below leave to their callers.
    S_lower_line(parser);
    parser->expect = EXPECT_OPERATOR;
    parser->read_ptr = s;
    return token;
}
// After an operator comes a term: a following '/' starts a pattern and '-' is a sign.
static inline I32 S_oper(parser_state *parser, char *s, I32 token)
{
    parser->expect = EXPECT_TERM;
    parser->read_ptr = s;
    return token;
}
// The next '{' opens a block, not an anonymous hash.
static inline I32 S_block(parser_state *parser, char *s, I32 token)
{
    parser->expect = EXPECT_BLOCK;
    parser->read_ptr = s;
    return token;
}
// Used for a sigil without a name, as in "@{...}" or "$$x": what comes next yields the reference.
static inline I32 S_ref(parser_state *parser, char *s, I32 token)
{
    parser->expect = EXPECT_REF;
    parser->read_ptr = s;
    return token;
}
// The caller has already set `expect`, or the token returned does not change what is expected.
static inline I32 S_plain(parser_state *parser, char *s, I32 token)
{
    parser->read_ptr = s;
    return token;
}
/* An operator token with an op type, turned into TOK_ASSIGN by '='. */
static inline I32 S_assignable(parser_state *parser, char *s, I32 token, I32 optype)
{
    // The op type is stored before S_ao looks for a '='. S_ao needs it for forms like "*=", and
    // read_ptr has to be directly behind the operator by then.
    parser->lookahead_value.tkval = optype;
    parser->expect = EXPECT_TERM;
    parser->read_ptr = s;
    return S_ao(token);
}
/* An operator token with an op type (no assignment form). */
static inline I32 S_oper_op(parser_state *parser, char *s, I32 token, I32 optype)
{
    // For comparisons and the like, where a following '=' belongs to the next token and must not
    // be taken as an assignment form.
    parser->lookahead_value.tkval = optype;
    return S_oper(parser, s, token);
}

/* Queues a token with an integer value. */
static void S_force_int(I32 type, I32 value)
{
    parser_state *parser = TQ_parser;
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE)
        Tarq_croak("panic: the token queue is full");
    // The value goes into the slot that S_force_next is about to claim.
    parser->next_values[parser->next_count].tkval = value;
    S_force_next(type);
}

/* Queues a token whose value is an op (NULL allowed). */
static void S_force_op(I32 type, OP *o)
{
    // Takes over the op in either outcome: it is queued, or freed before the die.
    parser_state *parser = TQ_parser;
    if (parser->next_count >= TQ_TOKEN_QUEUE_SIZE) {
        if (o)
            Tarq_op_free(o);
        Tarq_croak("panic: the token queue is full");
    }
    parser->next_values[parser->next_count].opval = o;
    S_force_next(type);
}

/* A bare constant op of the len bytes at name. */
static OP *S_bare_const(const char *name, STRLEN len)
{
    // The flag marks a word without quotes, so that strict subs can still object to it later.
    OP *o = Tarq_newSVOP(OP_CONST, 0, S_newSV_maybe_utf8(name, len));
    o->private_ = OPpCONST_BARE;
    return o;
}

/* The piece that joins an interpolated part to what came before it: ','
 * in a pattern at the outer case level (the pattern compiler joins the
 * pieces itself), else the concatenation.  Never the assignment form: the
 * text after the joiner is string text, not an operator. */
static I32 S_joiner(parser_state *parser, I32 casemods_outer)
{
    // casemods_outer is the number of open case modifiers that still counts as outside.
    // S_lex_casemod passes 1, since it has just pushed the new one, and the other callers pass 0.
    // Inside a modifier the pieces are arguments of one function call, so they are concatenated
    // even in a pattern.
    if (parser->casemods == casemods_outer && parser->in_pattern) {
        parser->expect = EXPECT_TERM;
        return ',';
    }
    parser->lookahead_value.tkval = OP_CONCAT;
    parser->expect = EXPECT_TERM;
    return TOK_ADDITIVE;
}

/* ------------------------------------------------------------------
 * Reading ahead: words, versions, use and no, backticks. */

/* See toke.h.  The queued constant is the parser's.  Can die (reading
 * source, "Identifier too long"). */
char *S_force_word(char *start, int token, bool check_keyword, bool allow_package, bool allow_initial_tick)
{
    parser_state *parser = TQ_parser;
    const bool utf8 = Tarq_lex_bufutf8();
    // When no acceptable word follows, nothing is queued and the position behind the white space
    // is returned. Callers that need to know whether a word was read look at token_buffer or at
    // next_count.
    char *s = S_skipspace(start);
    if (!(S_is_idfirst(s, utf8) || (allow_package && *s == ':') || (allow_initial_tick && *s == '\'')))
        return s;
    STRLEN len;
    char *end = S_scan_word(s, parser->token_buffer, sizeof parser->token_buffer, allow_package, &len);
    // A keyword is left in place for the next call, as in "next if $x", where `if` is not a label.
    // token_buffer has been overwritten all the same.
    if (check_keyword && Tarq_keyword(parser->token_buffer, (I32)len, false))
        return s;
    // What follows a method name depends on the parenthesis after it. `expect` is set before the
    // word is queued because S_force_next puts it aside and it takes effect after the name.
    if (token == TOK_METHOD_NAME) {
        end = S_skipspace(end);
        parser->expect = *end == '(' ? EXPECT_TERM : EXPECT_OPERATOR;
    }
    S_force_op(token, S_bare_const(parser->token_buffer, len));
    return end;
}

/* Runs the number scanner at s in the "C" numeric locale, putting the
 * previous one back after it. */
static char *S_scan_num_c_locale(char *s, token_value *val)
{
    // The returned string may be overwritten by the next setlocale call, so it is copied. A name
    // of 64 bytes or more does not fit, and the locale is then left alone.
    const char *cur = setlocale(LC_NUMERIC, NULL);
    char saved[64];
    bool restore = false;
    if (cur && strcmp(cur, "C") != 0 && strlen(cur) < sizeof saved) {
        strcpy(saved, cur);
        setlocale(LC_NUMERIC, "C");
        restore = true;
    }
    // In a locale with a decimal comma, the conversion of "1.5" could stop at the dot; in the "C"
    // locale it does not.
    char *end = Tarq_scan_num(s, val);
    if (restore)
        setlocale(LC_NUMERIC, saved);
    return end;
}

/* See toke.h.  A version string gets its number as well, for the
 * comparison `use` makes.  Can die (reading source). */
char *S_force_version(char *s, bool guessing)
{
    // Reads a version number if there is one and queues it. Without one a null op is queued, so
    // the grammar gets its token in either case. The exception is `guessing`, where digits
    // followed by other text queue nothing and s is returned.
    OP *version = NULL;
    s = S_skipspace(s);
    char *d = s;
    if (*d == 'v')
        d++;
    if (S_is_digit(*d)) {
        while (S_is_digit(*d) || *d == '_' || *d == '.')
            d++;
        // A version ends at a ';', a '}', white space or the end of the text. "5.010foo" is none.
        if (*d == ';' || S_is_space(*d) || *d == '}' || !*d) {
            token_value val;
            val.opval = NULL;
            s = S_scan_num_c_locale(s, &val);
            version = val.opval;
            if (version) {
                SV *ver = cSVOPx_sv(version);
                // A version string such as v5.10.1 has text but no number. It keeps its string and
                // gets the number 5.010001 beside it, for which the value needs a type that holds
                // both.
                if (SvPOK(ver) && !SvNIOK(ver)) {
                    if (SvTYPE(ver) < SVt_PVNV)
                        Tarq_sv_upgrade(ver, SVt_PVNV);
                    SvNV_set(ver, Tarq_str_to_version(ver));
                    SvNOK_on(ver);
                }
            }
        } else if (guessing) {
            return s;
        }
    }
    // May queue null, which stands for "no version given".
    S_force_op(TOK_BAREWORD, version);
    return s;
}

/* See toke.h.  A version object is queued; a malformed version is a
 * syntax error and nothing is queued.  Can die (reading source). */
char *S_force_strict_version(char *s)
{
    // For the version after a package name, where a fixed syntax applies. Tarq_prescan_version
    // checks the form first, and Tarq_scan_version converts what passed.
    parser_state *parser = TQ_parser;
    OP *version = NULL;
    const char *errstr = NULL;
    s = S_skipspace(s);
    /* Nothing to parse before the end of the statement or block. */
    const char *d = *s == ';' || *s == '}' ? s : Tarq_prescan_version(s, true, &errstr, NULL, NULL, NULL, NULL);
    // `d` is past s when something was recognised, and errstr is null when it was well formed.
    if (!errstr && d > s) {
        SV *ver = Tarq_newSV(0);
        s = (char *)Tarq_scan_version(s, ver, false);
        version = Tarq_newSVOP(OP_CONST, 0, ver);
    } else if (*s != ';' && *s != '}') {
        // Something other than the end of the statement follows. read_ptr is moved there first, so
        // that the error quotes the offending text, and nothing is queued.
        char *t = S_skipspace(s);
        if (*t != ';' && *t != '}') {
            parser->read_ptr = s;
            if (errstr)
                Tarq_yyerror(errstr);
            return s;
        }
    }
    S_force_op(TOK_BAREWORD, version);
    return s;
}

/* See toke.h.  The queue returns the last token first, so the parser reads
 * the version (queued last) before the module name; a bare version is
 * queued before a null name.  Can die (reading source). */
char *S_tokenize_use(int is_use, char *s)
{
    // The grammar expects two words after `use`, so two are queued in each form, null where a part
    // is missing.
    parser_state *parser = TQ_parser;
    if (parser->expect != EXPECT_STATEMENT)
        Tarq_yyerror(Tarq_form("\"%s\" not allowed in expression", is_use ? "use" : "no"));
    s = S_skipspace(s);
    if (S_is_digit(*s) || (*s == 'v' && S_is_digit(s[1]))) {
        s = S_force_version(s, true);
        // A version alone, as in "use 5.010;". It is queued first and a null second, so the parser
        // sees the null where a module's version would be and the number where the name would be.
        if (*s == ';' || *s == '}' || (s = S_skipspace(s), *s == ';' || *s == '}')) {
            S_force_op(TOK_BAREWORD, NULL);
        } else if (*s == 'v') {
            // The text began like a version but S_force_version gave it back, for example "v6x".
            // It is a module name after all, and a version may follow it.
            s = S_force_word(s, TOK_BAREWORD, false, true, false);
            s = S_force_version(s, false);
        }
    } else {
        s = S_force_word(s, TOK_BAREWORD, false, true, false);
        s = S_force_version(s, false);
    }
    // Tells the grammar which of the two words was written, as both use the same token.
    parser->lookahead_value.tkval = is_use;
    return s;
}

/* See toke.h.  The call's first argument is a constant the interpolation
 * code fills with the command text.  Can die (glob lookups). */
void S_readpipe_override(void)
{
    parser_state *parser = TQ_parser;
    // The plain built-in is the default. A sub named readpipe replaces it when it was imported, in
    // the current package first and then in the global override stash; one merely defined there
    // does not count.
    parser->lookahead_value.tkval = OP_BACKTICK;
    GV *gv = Tarq_gv_fetchpvn_flags("readpipe", 8, GV_NOTQUAL, SVt_PVCV);
    bool overridden = gv && isGV_with_GP(gv) && GvGP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV);
    if (!overridden && TQ_globalstash) {
        SV **gvp = Tarq_hv_fetch(TQ_globalstash, "readpipe", 8, 0);
        gv = gvp ? (GV *)*gvp : NULL;
        overridden = gv && isGV_with_GP(gv) && GvGP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV);
    }
    if (overridden) {
        OP *args = Tarq_append_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, Tarq_newSV(0)),
                                    Tarq_newCVREF(0, Tarq_newGVOP(OP_GV, 0, gv)));
        // The call is kept in pending_op until the construct's token is returned. Tarq_parser_free
        // releases it if that does not happen.
        parser->pending_op = Tarq_convert(OP_ENTERSUB, OPf_STACKED, args);
    }
}

/* ------------------------------------------------------------------
 * The interpolation states. */

/* At a backslash of interpolated text or at its end: closes or opens a
 * case modifier.  Can die ("panic: yylex"). */
static I32 S_lex_casemod(parser_state *parser)
{
    char *s = parser->read_ptr;
    char *const end = parser->buf_end;
    // "\E", or the end of the text, closes the innermost open modifier. The ')' returned matches
    // the '(' queued when it was opened.
    if (s >= end || (s[0] == '\\' && s + 1 < end && s[1] == 'E')) {
        if (parser->casemods) {
            const char oldmod = parser->casemod_stack[--parser->casemods];
            parser->casemod_stack[parser->casemods] = '\0';
            if (s < end && (oldmod == 'Q' || oldmod == 'L' || oldmod == 'U')) {
                parser->read_ptr = s + 2;
                parser->lex_state = LEX_INTERP_CONCAT;
            }
            return ')';
        }
        // A "\E" with nothing open has no meaning and is dropped.
        if (s < end)
            parser->read_ptr = s + 2;
        parser->lex_state = LEX_INTERP_CONCAT;
        return S_AGAIN;
    }
    s = parser->read_ptr + 1;
    // An empty range such as "\L\E" is dropped whole. s is at the letter, so the text goes on
    // three bytes further.
    if (s + 2 < end && s[1] == '\\' && s[2] == 'E') {
        parser->read_ptr = s + 3;
        parser->lex_state = LEX_INTERP_CONCAT;
        return S_AGAIN;
    }
    /* \L\u and \U\l: the one-letter modifier goes inside the other. */
    if (s + 2 < end && s[1] == '\\') {
        if (s[0] == 'L' && s[2] == 'u') {
            s[0] = 'u';
            s[2] = 'L';
        } else if (s[0] == 'U' && s[2] == 'l') {
            s[0] = 'l';
            s[2] = 'U';
        }
    }
    const char c = s < end ? *s : '\0';
    // \L and \U replace each other and do not nest. One open modifier is closed per call and
    // read_ptr stays on the backslash, so the same escape comes back here until neither letter is
    // on the stack.
    if ((c == 'L' || c == 'U') && parser->casemods &&
        (strchr(parser->casemod_stack, 'L') || strchr(parser->casemod_stack, 'U'))) {
        parser->casemod_stack[--parser->casemods] = '\0';
        return ')';
    }
    I32 optype;
    switch (c) {
    case 'l': optype = OP_LCFIRST; break;
    case 'u': optype = OP_UCFIRST; break;
    case 'L': optype = OP_LC; break;
    case 'U': optype = OP_UC; break;
    case 'Q': optype = OP_QUOTEMETA; break;
    default: Tarq_croak("panic: yylex");
    }
    // Two bytes are written below, the letter and the NUL, so with 11 open modifiers 13 bytes are
    // needed.
    if (parser->casemods > 10)
        Renew(parser->casemod_stack, parser->casemods + 2, char);
    parser->casemod_stack[parser->casemods++] = c;
    parser->casemod_stack[parser->casemods] = '\0';
    // The state is set before the tokens are queued, since S_force_next puts it aside and it
    // resumes after them.
    parser->lex_state = LEX_INTERP_CONCAT;
    // Queued in reverse: the parser gets the function token and then the '('. "\Lab\E" thus reads
    // like lc("ab").
    S_force_int('(', 0);
    S_force_int(TOK_LIST_PAREN, optype);
    parser->read_ptr = s + 1;
    // Something came before the modifier, so a joiner goes first. The count starts again at 0, for
    // the first piece inside the parentheses has nothing in front of it to be joined to.
    if (parser->interp_starts) {
        parser->interp_starts = 0;
        return S_joiner(parser, 1);
    }
    return S_AGAIN;
}

/* At a '$' or '@' of interpolated text: an array is joined with $". */
static I32 S_lex_interp_start(parser_state *parser)
{
    // An empty remainder means that this level of text is finished.
    if (parser->read_ptr == parser->buf_end)
        return S_sublex_done();
    parser->expect = EXPECT_TERM;
    // An array in a string becomes a join call; the flag tells S_lex_interp_end to close it.
    parser->joining = *parser->read_ptr == '@';
    parser->lex_state = LEX_INTERP_NORMAL;
    if (parser->joining) {
        // Queued from the back: the parser receives the join function, '(', '$', the name '"' and
        // ','. With the array itself and the ')' that S_lex_interp_end adds, this is join($", @x).
        S_force_int(',', 0);
        S_force_ident("\"", '$');
        S_force_int('$', 0);
        S_force_int('(', 0);
        S_force_int(TOK_LIST_PAREN, OP_JOIN);
    }
    // The count is 0 for the first piece of the text, which needs no joiner. A queued join call is
    // returned after the joiner, as it should be.
    if (parser->interp_starts++)
        return S_joiner(parser, 0);
    return S_AGAIN;
}

/* After an interpolated variable or expression; S_AGAIN when the text
 * goes on as a constant, -3 when the code state must lex it. */
static I32 S_lex_interp_end(parser_state *parser)
{
    // Closes the join call opened for an array. The flag is cleared first, so the next piece is
    // not closed again.
    if (parser->joining) {
        parser->joining = false;
        parser->lex_state = LEX_INTERP_CONCAT;
        return ')';
    }
    SV *repl = parser->level_replacement;
    // The replacement part of s///e is code. It has to be used up when its expression ends; text
    // left over means that the braces did not match what was meant.
    if (parser->quote_type == OP_SUBST && repl && parser->linestr == repl && (SvFLAGS(repl) & SVrepl_EVAL)) {
        if (parser->read_ptr != parser->buf_end)
            Tarq_croak("Bad evalled substitution pattern");
        parser->level_replacement = NULL;
    }
    parser->lex_state = LEX_INTERP_CONCAT;
    return S_AGAIN;
}

/* Literal text of an interpolated string up to the next interpolation or
 * case modifier. */
static I32 S_lex_interp_concat(parser_state *parser)
{
    if (parser->read_ptr == parser->buf_end)
        return S_sublex_done();
    char *s;
    // The delimiter was stored in the integer part of the text. A single quote means no
    // interpolation, so the whole text becomes one constant and the end of the buffer is reached
    // in one step.
    if (SvTYPE(parser->linestr) >= SVt_PVIV && SvIVX(parser->linestr) == '\'') {
        // Works on a copy, as linestr stays in use until the level is closed.
        SV *sv = Tarq_newSVsv(parser->linestr);
        if (!parser->in_pattern)
            sv = S_tokeq(sv);
        else if (TQ_hints & S_HINT_NEW_RE)
            sv = S_new_constant(NULL, 0, "qr", 2, sv, sv, "q", 1);
        parser->lookahead_value.opval = Tarq_newSVOP(OP_CONST, 0, sv);
        s = parser->buf_end;
    } else {
        // Stops in front of a variable, a case modifier or the end. The byte found there chooses
        // the next state, and that state is set before the constant is queued so that it takes
        // effect after it.
        s = S_scan_const(parser->read_ptr);
        parser->lex_state = *s == '\\' ? LEX_INTERP_CASEMOD : LEX_INTERP_START;
    }
    // An empty piece makes no token, as at the start of "$x": the loop in Tarq_yylex goes on with
    // the state just chosen.
    if (s != parser->read_ptr) {
        parser->expect = EXPECT_TERM;
        S_force_op(TOK_TERM, parser->lookahead_value.opval);
        parser->read_ptr = s;
        // If other pieces came before, the joiner is returned now and the constant waits in the
        // queue behind it.
        if (parser->interp_starts++)
            return S_joiner(parser, 0);
        return S_AGAIN;
    }
    return S_AGAIN;
}

/* ------------------------------------------------------------------
 * End of the buffer, the start of the program, line ends, documentation
 * and the logical end. */

/* The preamble of the command-line switches, in place of the buffer. */
static void S_build_preamble(parser_state *parser)
{
    // Called once at the first end of the buffer, before a line of the script is read. The pieces
    // are put on one line, so the script's own line numbers are not disturbed.
    SV *ls = parser->linestr;
    sv_setpvs(ls, "");
    // The environment variable, when set, gives the code that loads the debugger in place of the
    // default.
    if (TQ_tarqdb) {
        const char *pdb = getenv("TARQ5DB");
        if (pdb) {
            Tarq_sv_setpv(ls, pdb);
            sv_catpvs(ls, ";");
        } else {
            errno = 0;
            sv_setpvs(ls, "BEGIN { require 'tarq5db.tq' };");
        }
    }
    if (TQ_preambleav) {
        // The ';' is added for an empty slot too, where it is an empty statement.
        for (SSize_t i = 0; i <= AvFILLp(TQ_preambleav); i++) {
            SV *stmt = AvARRAY(TQ_preambleav)[i];
            if (stmt)
                Tarq_sv_catsv_flags(ls, stmt, SV_GMAGIC);
            sv_catpvs(ls, ";");
        }
        // The list is given back at once, so the statements run a single time even if S_shebang
        // has the preamble built again.
        SvREFCNT_dec((SV *)TQ_preambleav);
        TQ_preambleav = NULL;
    }
    if (TQ_minus_E)
        sv_catpvs(ls, "use feature ':5.12';");
    // Opens the loop around the program that S_end_of_input closes. The flags must keep their
    // values until then.
    if (TQ_minus_n || TQ_minus_p) {
        sv_catpvs(ls, "LINE: while (<>) {");
        if (TQ_minus_l)
            sv_catpvs(ls, "chomp;");
        if (TQ_minus_a) {
            const char *split = TQ_minus_F && TQ_splitstr ? TQ_splitstr : NULL;
            // An argument that brings its own delimiters is used as written: -F/,/ gives
            // "split(/,/)".
            if (split && (*split == '/' || *split == '\'' || *split == '"') && strchr(split + 1, *split)) {
                Tarq_sv_catpvf(ls, "our @F=split(%s);", split);
            } else if (split) {
                /* A NUL byte is the quote delimiter: it cannot occur in
                 * the text. */
                sv_catpvs(ls, "our @F=split(q");
                Tarq_sv_catpvn_flags(ls, "\0", 1, 0);
                for (const char *p = split; *p; p++) {
                    // In a q string two backslashes stand for one, so doubling keeps the pattern
                    // as the user typed it.
                    if (*p == '\\')
                        Tarq_sv_catpvn_flags(ls, "\\", 1, 0);
                    Tarq_sv_catpvn_flags(ls, p, 1, 0);
                }
                Tarq_sv_catpvn_flags(ls, "\0", 1, 0);
                sv_catpvs(ls, ");");
            } else {
                sv_catpvs(ls, "our @F=split(' ');");
            }
        }
    }
    sv_catpvs(ls, "\n");
    char *buf = SvPVX(ls);
    // The preamble replaces the whole buffer, so the pointers start over.
    parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = buf;
    parser->buf_end = buf + SvCUR(ls);
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
    if ((TQ_tarqdb & S_DB_LINES) && TQ_curstash != TQ_debstash)
        S_update_debugger_info(ls, NULL, 0);
}

/* The script's #! line at s (the '#'): hands the script to another
 * interpreter, or obeys the switches after "tarq -".  S_RETRY with s at
 * where lexing goes on.  Can die. */
static I32 S_shebang(parser_state *parser, char *&s)
{
    // s is on the '#', so two bytes on is the text after "#!". The path of the interpreter is the
    // first word there.
    char *d = s + 2;
    while (S_is_blank(*d))
        d++;
    char *ipath = d;
    while (*d && !S_is_space(*d))
        d++;
    const STRLEN ipathlen = (STRLEN)(d - ipath);

    /* The names are looked for in this line only. */
    char *eol = (char *)memchr(s, '\n', (size_t)(parser->buf_end - s));
    // Without a newline the search runs to the end of the buffer. Matches behind the first line
    // are thrown away below, since strstr itself does not stop there.
    if (!eol)
        eol = parser->buf_end;
    // The form with a switch is looked for first. In "#!/opt/tarq/bin/tarq -w" a search for the
    // bare word would stop at the directory and miss the switches.
    char *found = strstr(s, "tarq -");
    if (!found || found >= eol)
        found = strstr(s, "tarq");
    if (found && found >= eol)
        found = NULL;

    if (!found) {
        const char *prog = TQ_origargv && TQ_origargv[0] ? TQ_origargv[0] : "";
        // The script is handed over when the line names another program, this is not a mere syntax
        // check, the text does not contain "indir", and the running program itself goes by the
        // name "tarq".
        if (ipathlen > 0 && !TQ_minus_c && !strstr(s, "indir") && strstr(prog, "tarq")) {
            /* Hand over: the path, the first word after it, then the
             * interpreter's own arguments after its name. */
            char *arg1 = NULL;
            // The path is cut off with a NUL in the buffer. One more word is split off the same
            // way and passed as the first argument; this text is not lexed any more if the exec
            // succeeds.
            if (*d) {
                *d++ = '\0';
                while (S_is_blank(*d))
                    d++;
                if (*d && *d != '\n' && *d != '\r') {
                    arg1 = d;
                    while (*d && !S_is_space(*d))
                        d++;
                    *d = '\0';
                }
            }
            // At most the path, the extra word, origargc - 1 arguments and the closing null are
            // stored. With 4 original arguments that is 1 + 1 + 3 + 1 = 6 of the 7 slots.
            const STRLEN slots = (STRLEN)TQ_origargc + 3;
            if (TQ_origargc < 0 || slots > SIZE_MAX / sizeof(char *))
                Tarq_croak("panic: memory wrap");
            char **newargv;
            Newx(newargv, slots, char *);
            // The save stack frees the list if the exec fails and the die unwinds the scope.
            SAVEFREEPV(newargv);
            STRLEN n = 0;
            newargv[n++] = ipath;
            if (arg1)
                newargv[n++] = arg1;
            // Starts at 1, as the new interpreter's path takes the place of the old program name.
            for (int i = 1; i < TQ_origargc; i++)
                newargv[n++] = TQ_origargv[i];
            newargv[n] = NULL;
            struct sigaction current;
            // An ignored signal stays ignored in the program started by exec, so the setting found
            // at start-up is put back first. When execv returns it has failed, and this process
            // needs its own setting again.
            sigaction(SIGFPE, &TQ_sigfpe_saved, &current);
            execv(ipath, newargv);
            sigaction(SIGFPE, &current, NULL);
            Tarq_croak("Can't exec %s", ipath);
        }
        return S_RETRY;
    }

    /* Past the word and over blanks: the switches. */
    d = found;
    // Goes from the start of the match to the end of the word, which covers names such as
    // "tarq5.12".
    while (*d && !S_is_space(*d))
        d++;
    while (S_is_blank(*d))
        d++;
    // Without a '-' behind the name there are no switches to obey.
    if (*d++ != '-')
        return S_RETRY;
    // The old values are kept to find out below which settings the script's line has newly turned
    // on.
    const bool switches_done = TQ_doswitches;
    const U32 oldtarqdb = TQ_tarqdb;
    const bool oldn = TQ_minus_n;
    const bool oldp = TQ_minus_p;
    const char *c = d;
    do {
        bool baduni = false;
        if (*c == 'C') {
            const char *opts = c + 1;
            // These options take effect at start-up. They are accepted when they repeat what is
            // already set, and refused otherwise.
            if (Tarq_parse_unicode_opts(&opts) != TQ_unicode)
                baduni = true;
        }
        if (baduni || *c == 'M' || *c == 'm') {
            const char *e = c;
            while (*e && !S_is_space(*e))
                e++;
            Tarq_croak("Too late for \"-%.*s\" option", (int)(e - c), c);
        }
        c = Tarq_moreswitches(c);
    } while (c);
    // The -s switch came from the script's line, so the arguments are gone through now: the
    // program name and the leading switches are skipped, a lone "-" ends them, and the rest is
    // handed on.
    if (TQ_doswitches && !switches_done) {
        int argc = TQ_origargc;
        char **argv = TQ_origargv;
        do {
            argc--;
            argv++;
        } while (argc > 0 && argv[0] && argv[0][0] == '-' && argv[0][1]);
        Tarq_init_argv_symbols(argc, argv);
    }
    // The preamble was built before these settings were known. The buffer is emptied and
    // preamble_done cleared, so that the next dispatch meets the NUL, finds no preamble and builds
    // it anew with the debugger or the loop.
    if (((TQ_tarqdb & S_DB_LINES) && !(oldtarqdb & S_DB_LINES)) || ((TQ_minus_n || TQ_minus_p) && !(oldn || oldp))) {
        sv_setpvs(parser->linestr, "");
        char *buf = SvPVX(parser->linestr);
        parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = s = buf;
        parser->buf_end = buf;
        parser->last_unary_ptr = parser->last_listop_ptr = NULL;
        parser->preamble_done = false;
        if (TQ_tarqdb && TQ_origfilename)
            (void)Tarq_gv_fetchfile(TQ_origfilename);
    }
    return S_RETRY;
}

/* Reads the next line of a handle source (the first read with
 * LEX_FAKE_EOF at the logical end), skipping documentation lines, and sets
 * the pointers on it.  S_RETRY with s on the new line, S_AGAIN for a format
 * picture line, or ';' when there is no more input.  Can die. */
static I32 S_read_line(parser_state *parser, char *&s, bool fake_eof)
{
    // Each round reads one line. More than one is needed while documentation is being skipped.
    bool first = true;
    do {
        // An encoding mark can be found in a line that came from a handle. The first chunk at the
        // logical end is the closing text and not such a line.
        const bool bof = !(first && fake_eof) && parser->source != NULL;
        // Declares the old text as lexed, upon which Tarq_lex_next_chunk drops it and starts over.
        parser->read_ptr = parser->buf_end;
        // Raised for the read and lowered after it, so the debugger's copy is filed under the
        // number of the new line. S_incline below does the lasting count.
        TQ_curcop->line = S_line_after(TQ_curcop->line);
        const bool got = Tarq_lex_next_chunk(first && fake_eof ? LEX_FAKE_EOF : 0);
        TQ_curcop->line--;
        first = false;
        if (!got) {
            s = parser->read_ptr;
            return S_plain(parser, s, ';');
        }
        s = parser->read_ptr;
        // A cheap test on the first two bytes for something that could be a mark or UTF-16: a zero
        // byte, EF, or FE and above.
        if (bof && parser->source &&
            (*s == '\0' || (U8)*s == 0xEF || (U8)*s >= 0xFE || (parser->buf_end - s > 1 && s[1] == '\0'))) {
            // The position in the file equals the length of the buffer when this is the first line
            // of the file. Further down such bytes have no special meaning.
            if (Tarq_TarqIO_tell(parser->source) == (Off_t)SvCUR(parser->linestr)) {
                parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
                s = S_swallow_bom((U8 *)s);
            }
        }
        // "=cut" ends the documentation if no letter follows, and the line itself is dropped with
        // the rest. The buffer is left empty, so the loop ends and the next dispatch asks for
        // another line.
        if (TQ_doextract && s[0] == '=' && strncmp(s, "=cut", 4) == 0 && !S_is_alpha(s[4])) {
            sv_setpvs(parser->linestr, "");
            s = SvPVX(parser->linestr);
            parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = parser->line_start = s;
            parser->buf_end = s;
            parser->last_unary_ptr = parser->last_listop_ptr = NULL;
            TQ_doextract = false;
        }
        // The closing text added at the end of input is not counted, for S_end_of_input has
        // cleared the source by then.
        if (parser->source)
            S_incline(s);
    } while (TQ_doextract);

    // S_swallow_bom may have moved the start or replaced the text, so the pointers are taken from
    // s again.
    parser->line_start = parser->read_ptr = parser->token_ptr = parser->prev_token_ptr = s;
    parser->buf_end = SvPVX(parser->linestr) + SvCUR(parser->linestr);
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;

    if (S_cop_line() == 1) {
        while (s < parser->buf_end && S_is_space(*s))
            s++;
        // A single ':' at the start of the first line is skipped; two colons begin a name and
        // stay.
        if (*s == ':' && s[1] != ':')
            s++;
        // The "#!" line is obeyed for the program itself, not for text compiled by a string eval.
        if (!TQ_in_eval && s[0] == '#' && s[1] == '!') {
            const I32 r = S_shebang(parser, s);
            if (r != S_RETRY)
                return r;
        }
    }
    // Within a format the new line is a picture line and not code, so the state machine is sent
    // there.
    if (parser->format_brackets && parser->brackets <= parser->format_brackets) {
        parser->read_ptr = s;
        parser->lex_state = LEX_FORMAT_LINE;
        return S_AGAIN;
    }
    return S_RETRY;
}

/* A NUL at s.  One before the end of the text is a stray byte and is
 * skipped, also in a text without a handle (whose rest would otherwise be
 * lost). */
static I32 S_lex_nul(parser_state *parser, char *&s)
{
    if (s < parser->buf_end) {
        s++;
        return S_RETRY;
    }
    // The end of text without a handle is the end of the unit. Brackets still open are reported
    // here, where it is certain that nothing more will close them.
    if (!parser->source) {
        parser->last_unary_ptr = parser->last_listop_ptr = NULL;
        if (parser->brackets > 0)
            Tarq_yyerror(parser->format_brackets ? "Format not terminated" : "Missing right curly or square bracket");
        return S_plain(parser, s, 0);
    }
    parser->last_unary_ptr = parser->last_listop_ptr = NULL;
    // The flag is set before the preamble is built. This case comes up at the first end of the
    // buffer, which is before the first line of the file has been read.
    if (!TQ_in_eval && !parser->preamble_done) {
        parser->preamble_done = true;
        S_build_preamble(parser);
        s = parser->read_ptr;
        return S_RETRY;
    }
    return S_read_line(parser, s, false);
}

/* The text after __END__ or __DATA__ becomes the DATA handle of the
 * package (main for __END__). */
static void S_open_data_handle(parser_state *parser, bool end)
{
    // __END__ belongs to the main program and uses the top package, __DATA__ the package it stands
    // in.
    HV *stash = end ? TQ_defstash : (TQ_curstash ? TQ_curstash : TQ_defstash);
    const char *pkg = stash && HvNAME(stash) ? HvNAME(stash) : "main";
    SV *name = Tarq_sv_2mortal(Tarq_newSVpvf("%s::DATA", pkg));
    GV *gv = Tarq_gv_fetchpvn_flags(SvPVX(name), SvCUR(name), GV_ADD | GV_ADDMULTI, SVt_PVIO);
    GvMULTI_on(gv);
    IO *io = GvIOn(gv);
    TarqIO *f = parser->source;
    // The handle changes its owner: DATA reads on from the position the lexer has reached. The
    // last line of the function therefore clears `source`, since the unit would otherwise close
    // the handle.
    IoIFP(io) = f;
    const int fd = Tarq_TarqIO_fileno(f);
    // Programs started by the script do not inherit the handle. Descriptors 0 to 2 are the
    // standard streams and are left as they are.
    if (fd >= 3)
        (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    IoFLAGS(io) |= S_IO_FLAG_UNTAINT;
    IoTYPE(io) = f == Tarq_TarqIO_stdin() ? '-' : '<';
    // The handle is to decode the data as the lexer decoded the program: as UTF-8, or through the
    // layer whose name the encoding object supplies.
    if (!S_in_bytes()) {
        if (Tarq_lex_bufutf8()) {
            (void)TarqIO_apply_layers(f, NULL, ":utf8");
        } else if (TQ_encoding) {
            // The method call gets a scope of its own, and the temporaries are freed after the
            // layer has been applied, since the layer's name is one of them.
            Tarq_push_scope();
            SAVETMPS;
            dSP;
            PUSHMARK(SP);
            XPUSHs(TQ_encoding);
            PUTBACK;
            Tarq_call_method("name", G_SCALAR);
            SPAGAIN;
            SV *encname = POPs;
            PUTBACK;
            SV *layer = Tarq_sv_2mortal(Tarq_newSVpvf(":encoding(%s)", SvPV_nolen(encname)));
            (void)TarqIO_apply_layers(f, NULL, SvPVX(layer));
            FREETMPS;
            Tarq_pop_scope();
        }
    }
    parser->source = NULL;
}

/* The logical end of the program at s: control-D, control-Z, __END__ or
 * __DATA__ (word names which). */
static I32 S_logical_end(parser_state *parser, char *&s, int keyword)
{
    // Control-D and control-Z pass 0 and end the text without a handle. In a string eval, __DATA__
    // still opens one but __END__ does not.
    if (keyword && parser->source && (keyword == KW___DATA__ || !TQ_in_eval))
        S_open_data_handle(parser, keyword == KW___END__);
    return S_read_line(parser, s, true);
}

/* A '#' or newline at s. */
static I32 S_lex_line_end(parser_state *parser, char *&s)
{
    // With a source the buffer holds a line at a time, so nothing of use follows the newline or
    // comment. Ending the text here sends the dispatch to S_lex_nul, which reads the next line.
    if (parser->lex_state == LEX_NORMAL && parser->source) {
        *s = '\0';
        parser->buf_end = s;
        return S_RETRY;
    }
    if (*s == '#' && s == parser->line_start && !parser->source) {
        TQ_curcop->line--;
        S_incline(s);
    }
    // Moves to the start of the next line in the buffer. Without a newline the position is the end
    // of the text.
    char *d = s;
    while (d < parser->buf_end && *d != '\n')
        d++;
    if (d < parser->buf_end)
        d++;
    else if (d > parser->buf_end)
        Tarq_croak("panic: input overflow");
    s = d;
    // Counts the new line and looks at it for a directive.
    S_incline(s);
    if (parser->format_brackets && parser->brackets <= parser->format_brackets) {
        parser->read_ptr = s;
        parser->lex_state = LEX_FORMAT_LINE;
        return S_AGAIN;
    }
    return S_RETRY;
}

/* Embedded documentation from the '=' at s - 1 of a line start. */
static I32 S_lex_pod(parser_state *parser, char *&s)
{
    // A text without a handle is searched in place, line by line, with S_incline keeping the
    // count. Without a "=cut" the documentation runs to the end of the text.
    if (!parser->source) {
        char *const end = parser->buf_end;
        while (s < end) {
            if (*s++ == '\n') {
                S_incline(s);
                if (strncmp(s, "=cut", 4) == 0) {
                    // The rest of the "=cut" line belongs to the documentation and is skipped as
                    // well.
                    char *nl = (char *)memchr(s, '\n', (size_t)(end - s));
                    s = nl ? nl + 1 : end;
                    S_incline(s);
                    return S_RETRY;
                }
            }
        }
        return S_RETRY;
    }
    // With a handle the rest of the line is dropped, and the flag makes S_read_line throw lines
    // away until "=cut".
    s = parser->buf_end;
    TQ_doextract = true;
    return S_RETRY;
}

/* An unrecognised byte at s: dies, marking it in its line. */
[[noreturn]] static void S_unrecognized(parser_state *parser, char *s)
{
    const bool utf8 = Tarq_lex_bufutf8();
    const U8 c = (U8)*s;
    // line_start can be behind s after reading ahead, so the start is limited to s.
    char *start = parser->line_start;
    if (start > s)
        start = s;
    // Counts characters, not bytes: in a UTF-8 source the continuation bytes 80 to BF are left
    // out. The column in the message is this count plus 1.
    STRLEN len = 0;
    for (const char *p = start; p < s; p++)
        if (!utf8 || ((U8)*p & 0xC0) != 0x80)
            len++;
    const char *context = start;
    // With more than 10 characters before the byte, the last 10 are shown. The walk back counts
    // starts of characters, so it does not begin in the middle of one.
    if (len > 10) {
        const char *p = s;
        for (int n = 0; n < 10 && p > start;) {
            p--;
            if (!utf8 || ((U8)*p & 0xC0) != 0x80)
                n++;
        }
        context = p;
    }
    *s = '\0';
    Tarq_croak("Unrecognized character \\x%02X; marked by <-- HERE after %s<-- HERE near column %d", c, context,
               (int)len + 1);
}

/* ------------------------------------------------------------------
 * Operators, punctuation and variables. */

static I32 S_lex_word(parser_state *parser, char *s, bool empty_name);
static I32 S_leftbrace(parser_state *parser, char *s);

/* '-': file tests, --, ->, subtraction and unary minus. */
static I32 S_lex_minus(parser_state *parser, char *s)
{
    // A '-' with a single letter may be a file test. A second word character, as in "-foo", rules
    // it out.
    if (S_is_alpha(s[1]) && !S_is_word(s[2])) {
        parser->read_ptr = s + 1;
        const char t = s[1];
        s += 2;
        while (s < parser->buf_end && S_is_blank(*s))
            s++;
        // "-e => 1" is a hash key. The letter is queued as a word and '-' is returned as the sign
        // before it.
        if (s[0] == '=' && s[1] == '>') {
            s = S_force_word(parser->read_ptr, TOK_BAREWORD, false, false, false);
            return S_oper(parser, s, '-');
        }
        I32 ftst = 0;
        switch (t) {
        case 'r': ftst = OP_FTEREAD; break;
        case 'w': ftst = OP_FTEWRITE; break;
        case 'x': ftst = OP_FTEEXEC; break;
        case 'o': ftst = OP_FTEOWNED; break;
        case 'R': ftst = OP_FTRREAD; break;
        case 'W': ftst = OP_FTRWRITE; break;
        case 'X': ftst = OP_FTREXEC; break;
        case 'O': ftst = OP_FTROWNED; break;
        case 'e': ftst = OP_FTIS; break;
        case 'z': ftst = OP_FTZERO; break;
        case 's': ftst = OP_FTSIZE; break;
        case 'f': ftst = OP_FTFILE; break;
        case 'd': ftst = OP_FTDIR; break;
        case 'l': ftst = OP_FTLINK; break;
        case 'p': ftst = OP_FTPIPE; break;
        case 'S': ftst = OP_FTSOCK; break;
        case 'u': ftst = OP_FTSUID; break;
        case 'g': ftst = OP_FTSGID; break;
        case 'k': ftst = OP_FTSVTX; break;
        case 'b': ftst = OP_FTBLK; break;
        case 'c': ftst = OP_FTCHR; break;
        case 't': ftst = OP_FTTTY; break;
        case 'T': ftst = OP_FTTEXT; break;
        case 'B': ftst = OP_FTBINARY; break;
        case 'M': case 'A': case 'C':
            (void)Tarq_gv_fetchpvn_flags("\024", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
            ftst = t == 'M' ? OP_FTMTIME : t == 'A' ? OP_FTATIME : OP_FTCTIME;
            break;
        default: break;
        }
        if (ftst) {
            // Recorded as a named unary operator in the same way as S_uni does it, so that
            // S_check_uni and the handling of "(" work after a file test too.
            parser->last_unary_ptr = parser->token_ptr;
            parser->last_listop_type = (U16)ftst;
            parser->lookahead_value.tkval = ftst;
            // The operand may be missing, so a following "//" is the defined-or operator and not
            // an empty pattern.
            parser->expect = EXPECT_TERM_OR_DORDOR;
            parser->read_ptr = s;
            return TOK_NAMED_UNARY;
        }
        // The letter names no file test. The position goes back to the '-', and the tests below
        // see it as an ordinary minus.
        s = parser->read_ptr - 1;
        parser->read_ptr = s;
    }
    // The same two characters are the postfix form after a term and the prefix form before one.
    if (s[1] == '-') {
        s += 2;
        if (parser->expect == EXPECT_OPERATOR)
            return S_term(parser, s, TOK_POST_DEC);
        return S_oper(parser, s, TOK_PRE_DEC);
    }
    if (s[1] == '>') {
        s = S_skipspace(s + 2);
        // A method name after the arrow is read ahead and queued, so a method called like a
        // keyword is not taken for the keyword.
        if (S_is_idfirst(s, Tarq_lex_bufutf8())) {
            s = S_force_word(s, TOK_METHOD_NAME, false, true, false);
            return S_plain(parser, s, TOK_ARROW);
        }
        // Before a '$' a term follows, a method held in a variable. Otherwise the arrow counts as
        // a term, so that the '{' or '[' behind it is lexed as a subscript.
        if (*s == '$')
            return S_oper(parser, s, TOK_ARROW);
        return S_term(parser, s, TOK_ARROW);
    }
    if (parser->expect == EXPECT_OPERATOR)
        return S_assignable(parser, s + 1, TOK_ADDITIVE, OP_SUBTRACT);
    // A sign directly after a unary operator could also have been meant as a subtraction, which
    // S_check_uni warns about.
    S_check_uni();
    return S_oper(parser, s + 1, '-');
}

static I32 S_lex_plus(parser_state *parser, char *s)
{
    // The same decisions as for '-', without file tests and arrows.
    if (s[1] == '+') {
        s += 2;
        if (parser->expect == EXPECT_OPERATOR)
            return S_term(parser, s, TOK_POST_INC);
        return S_oper(parser, s, TOK_PRE_INC);
    }
    if (parser->expect == EXPECT_OPERATOR)
        return S_assignable(parser, s + 1, TOK_ADDITIVE, OP_ADD);
    S_check_uni();
    return S_oper(parser, s + 1, '+');
}

static I32 S_lex_star(parser_state *parser, char *s)
{
    // Where a term is expected '*' is the sigil of a glob, elsewhere a multiplication or a power.
    if (parser->expect != EXPECT_OPERATOR) {
        s = S_scan_ident(s, parser->buf_end, parser->token_buffer, sizeof parser->token_buffer, true);
        // Set before the name is queued, as S_force_ident puts it aside to take effect after the
        // name.
        parser->expect = EXPECT_OPERATOR;
        S_force_ident(parser->token_buffer, '*');
        // No name was found, as in "*{...}". Nothing was queued and a reference is expected next.
        if (!parser->token_buffer[0])
            return S_ref(parser, s, '*');
        return S_term(parser, s, '*');
    }
    if (s[1] == '*')
        return S_assignable(parser, s + 2, TOK_POWER, OP_POW);
    return S_assignable(parser, s + 1, TOK_MULTIPLICATIVE, OP_MULTIPLY);
}

static I32 S_lex_percent(parser_state *parser, char *s)
{
    // After a term '%' is the modulus. In the other case the name is scanned behind a '%' placed
    // in the buffer, as S_pending_ident expects the sigil as its first byte.
    if (parser->expect == EXPECT_OPERATOR)
        return S_assignable(parser, s + 1, TOK_MULTIPLICATIVE, OP_MODULO);
    parser->token_buffer[0] = '%';
    s = S_scan_ident(s, parser->buf_end, parser->token_buffer + 1, sizeof parser->token_buffer - 1, false);
    if (!parser->token_buffer[1])
        return S_ref(parser, s, '%');
    parser->pending_ident = '%';
    return S_term(parser, s, '%');
}

/* Keyword codes of the words that end an attribute list. */
static bool S_ends_attributes(I32 k)
{
    // Overridable keywords have negative codes. The sign plays no part in this question.
    switch (k < 0 ? -k : k) {
    case KW_and: case KW_or: case KW_for: case KW_foreach: case KW_if: case KW_unless: case KW_while: case KW_until:
        return true;
    default:
        return false;
    }
}

/* The attribute list after a ':' at s - 1 (read_ptr is at s).  Queues the
 * list and returns TOK_ATTR_COLON, or backs off to a ':' operator. */
static I32 S_lex_attributes(parser_state *parser, char *s)
{
    const bool utf8 = Tarq_lex_bufutf8();
    OP *attrs = NULL;
    s = S_skipspace(s);
    while (S_is_idfirst(s, utf8)) {
        STRLEN len;
        // The word goes into token_buffer, and d is the position behind it; s stays at its start
        // until the next round.
        char *d = S_scan_word(s, parser->token_buffer, sizeof parser->token_buffer, false, &len);
        // A statement modifier ends the list, as the `if` in "my $x : Foo if $y" does. The word is
        // left for the next token.
        if (S_is_lower(*s) && S_ends_attributes(Tarq_keyword(parser->token_buffer, (I32)len, false)))
            goto got_attrs;
        {
            SV *sv = Tarq_newSVpvn_flags(s, len, utf8 ? SVf_UTF8 : 0);
            if (*d == '(') {
                d = S_scan_str(d, true, true);
                if (!d) {
                    // The position for the error is behind the attribute's name, where its
                    // parameter begins.
                    parser->read_ptr = s + len;
                    SvREFCNT_dec(sv);
                    if (attrs)
                        Tarq_op_free(attrs);
                    Tarq_yyerror("Unterminated attribute parameter in attribute list");
                    return 0;
                }
                // The parameter is added to the name and the whole becomes one constant. The
                // scanner's string has been copied by then and is released here.
                Tarq_sv_catsv_flags(sv, parser->quoted, 0);
                SvREFCNT_dec(parser->quoted);
                parser->quoted = NULL;
                attrs = Tarq_append_elem(OP_LIST, attrs, Tarq_newSVOP(OP_CONST, 0, sv));
            } else if (len == 6 && memcmp(SvPVX(sv), "unique", 6) == 0) {
                SvREFCNT_dec(sv);
                if (parser->declarator == KW_our)
                    Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of :unique is deprecated");
                else
                    Tarq_croak("The 'unique' attribute may only be applied to 'our' variables");
            } else if (!parser->declarator && len == 6 && memcmp(SvPVX(sv), "lvalue", 6) == 0) {
                SvREFCNT_dec(sv);
                if (TQ_compcv)
                    CvFLAGS(TQ_compcv) |= CVf_LVALUE;
            } else if (!parser->declarator && len == 6 && memcmp(SvPVX(sv), "locked", 6) == 0) {
                SvREFCNT_dec(sv);
                Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of :locked is deprecated");
            } else if (!parser->declarator && len == 6 && memcmp(SvPVX(sv), "method", 6) == 0) {
                SvREFCNT_dec(sv);
                if (TQ_compcv)
                    CvFLAGS(TQ_compcv) |= CVf_METHOD;
            } else {
                attrs = Tarq_append_elem(OP_LIST, attrs, Tarq_newSVOP(OP_CONST, 0, sv));
            }
        }
        s = S_skipspace(d);
        // Attributes may be separated by a ':' or by white space alone. If there was neither, the
        // list ends here.
        if (*s == ':' && s[1] != ':')
            s = S_skipspace(s + 1);
        else if (s == d)
            break;
    }
    {
        // A declared variable is followed by an assignment, a sub by its body. The ')' is accepted
        // for variables, which can stand in a parenthesised list.
        const char other = parser->declarator ? '=' : '{';
        if (*s != ';' && *s != '}' && *s != other && (other != '=' || *s != ')')) {
            // No attribute was found after a variable, so the ':' was probably the one of a
            // conditional. read_ptr still points directly behind it and lexing resumes there.
            if (other == '=' && !attrs)
                return S_oper(parser, parser->read_ptr, ':');
            parser->read_ptr = s;
            if (*s) {
                // The offending byte is put between the kind of quotes that it is not itself.
                const char q = *s == '\'' ? '"' : '\'';
                char msg[64];
                snprintf(msg, sizeof msg, "Invalid separator character %c%c%c in attribute list", q, *s, q);
                Tarq_yyerror(msg);
            } else {
                Tarq_yyerror("Unterminated attribute list");
            }
            if (attrs)
                Tarq_op_free(attrs);
            return S_oper(parser, s, ':');
        }
    }
got_attrs:
    // Without attributes no token is queued, and the colon token stands alone.
    if (attrs)
        S_force_op(TOK_TERM, attrs);
    return S_plain(parser, s, TOK_ATTR_COLON);
}

static I32 S_lex_colon(parser_state *parser, char *s)
{
    // A name that begins with "::" belongs to the main package.
    if (s[1] == ':')
        return S_lex_word(parser, s, true);
    s++;
    switch (parser->expect) {
    case EXPECT_OPERATOR:
        // After a term a ':' begins attributes if a declaration is under way in ordinary code.
        // Elsewhere it is the second part of a conditional.
        if (!parser->declarator || parser->lex_state != LEX_NORMAL)
            break;
        parser->read_ptr = s;
        if (*s == '=')
            Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of := for an empty attribute list is deprecated");
        return S_lex_attributes(parser, s);
    case EXPECT_ATTR_BLOCK:
        parser->read_ptr = s;
        // Set before the list is queued: once the attributes have been returned, the sub's body is
        // expected. In the next case, that of an anonymous sub, the body is part of a term.
        parser->expect = EXPECT_BLOCK;
        return S_lex_attributes(parser, s);
    case EXPECT_ATTR_TERM:
        parser->read_ptr = s;
        parser->expect = EXPECT_TERM_BLOCK;
        return S_lex_attributes(parser, s);
    default:
        break;
    }
    return S_oper(parser, s, ':');
}

/* '}' at s (also the end of a format).  Can report. */
static I32 S_rightbrace(parser_state *parser, char *s)
{
    // Closes a block, a hash or a subscript. What is expected next was put on the bracket stack
    // when the brace was opened.
    s++;
    if (parser->brackets <= 0)
        Tarq_yyerror("Unmatched right curly bracket");
    else
        parser->expect = (U8)parser->bracket_stack[--parser->brackets];
    // Falling below the level of the format's own bracket means that the format has ended.
    if (parser->brackets < parser->format_brackets && parser->lex_state != LEX_INTERP_NORMAL)
        parser->format_brackets = 0;
    // The outermost brace inside a string has closed. The expression ends here unless a subscript
    // follows directly; for "->" the decision is left to S_intuit_more.
    if (parser->lex_state == LEX_INTERP_NORMAL && parser->brackets == 0) {
        // The braces of "${name}" only delimit the name. The token for the variable was already
        // given, so the state goes on without one for the brace.
        if (parser->expect & S_FAKE_BRACKET) {
            parser->expect &= (U8)~S_FAKE_BRACKET;
            parser->lex_state = LEX_INTERP_END;
            parser->read_ptr = s;
            return S_AGAIN;
        }
        if (s[0] == '-' && s[1] == '>')
            parser->lex_state = LEX_INTERP_END_MAYBE;
        else if (*s != '[' && *s != '{')
            parser->lex_state = LEX_INTERP_END;
    }
    if (parser->expect & S_FAKE_BRACKET) {
        parser->expect &= (U8)~S_FAKE_BRACKET;
        parser->read_ptr = s;
        return S_AGAIN;
    }
    // ';' is returned first and '}' waits in the queue. The last statement of a block is thereby
    // terminated even if no semicolon was written.
    S_force_int('}', 0);
    return S_plain(parser, s, ';');
}

/* See toke.h. */
void S_check_bracket_depth(const parser_state *parser)
{
    // Called before the depth is raised, both for '{' and for '[', which share one counter.
    if (TQ_UNLIKELY(parser->brackets >= S_MAX_BRACKET_DEPTH))
        Tarq_croak("Too deeply nested brackets and braces (the limit is %d levels)", (int)S_MAX_BRACKET_DEPTH);
}

/* Pushes what the brace being opened restores when it closes. */
static void S_push_bracket(parser_state *parser, U8 what)
{
    S_check_bracket_depth(parser);
    // Grows the stack in steps of 10 entries beyond the present depth, and before the entry is
    // written. With 101 open brackets it gets 111 entries, and index 101 is the one used.
    if (parser->brackets > 100)
        Renew(parser->bracket_stack, parser->brackets + 10, char);
    parser->bracket_stack[parser->brackets++] = (char)what;
}

/* '{' at s (also the '=' of a format's argument block): a block, an
 * anonymous hash or a subscript. */
static I32 S_leftbrace(parser_state *parser, char *s)
{
    // What '{' means follows from `expect`, and in doubtful cases from a look at the text behind
    // it. Each branch puts on the stack what is expected after the matching '}'.
    const bool utf8 = Tarq_lex_bufutf8();
    char *const end = parser->buf_end;
    s++;
    switch (parser->expect) {
    case EXPECT_TERM:
        // In a format's argument lines a '{' surrounds the arguments. It is turned into a `do`
        // block: the position goes back by one, and the next call lexes the same brace where a
        // block is expected.
        if (parser->format_brackets) {
            s--;
            parser->expect = EXPECT_TERM_BLOCK;
            return S_plain(parser, s, TOK_DO);
        }
        // Directly after a list operator the braces may hold its handle, as in "print {$fh} ...",
        // so a term follows them. Otherwise the braces are the term and an operator follows.
        S_push_bracket(parser, parser->last_listop_ptr == parser->prev_token_ptr ? EXPECT_TERM : EXPECT_OPERATOR);
        return S_oper(parser, s, TOK_ANON_HASH_OPEN);
    case EXPECT_OPERATOR: {
        // A subscript. A plain word, with or without a leading '-', that is closed by '}' at once
        // is a string, even if it is a keyword: "$x{if}" and "$x{-foo}".
        while (s < end && S_is_blank(*s))
            s++;
        char *d = s;
        parser->token_buffer[0] = '\0';
        if (d < end && *d == '-') {
            parser->token_buffer[0] = '-';
            d++;
            while (d < end && S_is_blank(*d))
                d++;
        }
        if (d < end && S_is_idfirst(d, utf8)) {
            STRLEN len;
            d = S_scan_word(d, parser->token_buffer + 1, sizeof parser->token_buffer - 1, false, &len);
            while (d < end && S_is_blank(*d))
                d++;
            if (*d == '}') {
                const bool minus = parser->token_buffer[0] == '-';
                // `expect` is still EXPECT_OPERATOR when the word is queued and is restored to
                // that after it, whatever is set below. The '-' is queued second and is returned
                // first.
                s = S_force_word(s + (minus ? 1 : 0), TOK_BAREWORD, false, true, false);
                if (minus)
                    S_force_int('-', 0);
            }
        }
    }
        /* fall through */
    case EXPECT_ATTR_BLOCK:
    case EXPECT_BLOCK:
        // After a block a new statement begins, and so does one inside it.
        S_push_bracket(parser, EXPECT_STATEMENT);
        parser->expect = EXPECT_STATEMENT;
        break;
    case EXPECT_ATTR_TERM:
    case EXPECT_TERM_BLOCK:
        // The block is the body of a `do`, an `eval` or an anonymous sub: statements inside, but
        // as a whole it is a term.
        S_push_bracket(parser, EXPECT_OPERATOR);
        parser->expect = EXPECT_STATEMENT;
        break;
    default: {
        // Neither a block nor a hash is certain here, for instance at the start of a statement.
        // The entry is pushed for a term and corrected below if a block is found.
        S_push_bracket(parser, parser->prev_token_ptr == parser->last_listop_ptr ? EXPECT_TERM : EXPECT_OPERATOR);
        s = S_skipspace(s);
        // Fetched after the skip, which may have read more source and moved the text.
        char *const e = parser->buf_end;
        // "{}" is an empty anonymous hash. In a string a '}' directly after "${" is an error,
        // since the expression is missing.
        if (*s == '}') {
            if (parser->expect == EXPECT_REF && parser->lex_state == LEX_INTERP_NORMAL) {
                parser->expect = EXPECT_TERM;
                parser->read_ptr = s + 1;
                Tarq_yyerror("syntax error");
                break;
            }
            return S_oper(parser, s, TOK_ANON_HASH_OPEN);
        }
        /* Whether the first term inside is followed by ',' or '=>'
         * decides between an anonymous hash and a block. */
        const char *t = s;
        // Skips a quoted string, with a backslash protecting a second backslash or the delimiter.
        // The final step passes the closing quote.
        if (*s == '\'' || *s == '"' || *s == '`') {
            for (t++; t < e && *t != *s;)
                if (*t++ == '\\' && t < e && (*t == '\\' || *t == *s))
                    t++;
            t++;
        } else if (*s == 'q') {
            // Recognises q, qq and qx in front of a delimiter. Another word beginning with q is
            // skipped as a word further down.
            if (++t < e && (!S_is_word(*t) || ((*t == 'q' || *t == 'x') && ++t < e && !S_is_word(*t)))) {
                while (t < e && S_is_space(*t))
                    t++;
                // "{ q => 1 }": here q is a key and not a quote operator.
                if (t + 1 < e && t[0] == '=' && t[1] == '>')
                    return S_oper(parser, s, TOK_ANON_HASH_OPEN);
                const char open = *t;
                char close = open;
                // Each character of the first group has its partner 5 places on: '(' at index 0
                // finds ')' at 5. A closing bracket used as opening delimiter finds itself in the
                // last group, so ')' at 5 leads to ')' at 10.
                static const char pairs[] = "([{< )]}> )]}>";
                const char *p = open ? strchr(pairs, open) : NULL;
                if (p)
                    close = p[5];
                if (open == close) {
                    for (t++; t < e; t++) {
                        if (*t == '\\' && t + 1 < e && open != '\\')
                            t++;
                        else if (*t == open)
                            break;
                    }
                } else {
                    // Brackets of the same kind nest, so the end is where the depth returns to 0.
                    // A backslash hides the character behind it.
                    I32 depth = 1;
                    for (t++; t < e; t++) {
                        if (*t == '\\' && t + 1 < e)
                            t++;
                        else if (*t == close && --depth <= 0)
                            break;
                        else if (*t == open)
                            depth++;
                    }
                }
                t++;
            } else {
                while (t < e && S_is_wordchar(t, utf8))
                    t += utf8 ? UTF8SKIP(t) : 1;
            }
        } else if (S_is_wordchar(t, utf8)) {
            t += utf8 ? UTF8SKIP(t) : 1;
            while (t < e && S_is_wordchar(t, utf8))
                t += utf8 ? UTF8SKIP(t) : 1;
        }
        while (t < e && S_is_space(*t))
            t++;
        // "=>" after the first item means a hash. A comma does too, unless the item is a
        // lower-case word, which is more likely a function call inside a block; words with 'q' are
        // let through because they may be quoted strings.
        if (t < e && ((*t == ',' && (*s == 'q' || !S_is_lower(*s))) || (t[0] == '=' && t[1] == '>')))
            return S_oper(parser, s, TOK_ANON_HASH_OPEN);
        // After a sigil or a list operator this is a block that yields a value. Otherwise it is a
        // bare block, and the entry pushed above is corrected: a statement follows its '}'.
        if (parser->expect == EXPECT_REF) {
            parser->expect = EXPECT_TERM;
        } else {
            parser->bracket_stack[parser->brackets - 1] = EXPECT_STATEMENT;
            parser->expect = EXPECT_STATEMENT;
        }
        break;
    }
    }
    // The brace's token carries the line it stands on.
    parser->lookahead_value.tkval = (I32)S_cop_line();
    // If the brace ends its visible text, the next statement is to get the line of its own first
    // token. The largest value makes S_lower_line take that.
    if (S_is_space(*s) || *s == '#')
        parser->statement_line = U32_MAX;
    return S_plain(parser, s, '{');
}

/* Whether the text at s after `print $fh ` starts a term, so that $fh is
 * the handle. */
static bool S_starts_term_after_handle(const char *s, bool utf8)
{
    // Decides between "print $fh $x", where $fh is the handle, and "print $fh - 1", where it is a
    // value. The spacing around an ambiguous operator is taken as the hint.
    const char c = *s;
    if (!c)
        return false;
    if (strchr("$@\"'`q", c))
        return true;
    // These characters are sigils if a name follows directly, and operators otherwise.
    if (strchr("&*<%", c) && S_is_idfirst(s + 1, utf8))
        return true;
    if (S_is_idfirst(s, utf8)) {
        // A buffer of its own, since token_buffer still holds the variable whose token is being
        // made.
        char word[TQ_TOKEN_BUFFER_SIZE];
        STRLEN len;
        S_scan_word((char *)s, word, sizeof word, true, &len);
        const I32 k = Tarq_keyword(word, (I32)len, false);
        // Word operators such as x and eq mean that the variable before them is an operand. The
        // sign is dropped because overridable words have negative codes.
        switch (k < 0 ? -k : k) {
        case KW_x: case KW_eq: case KW_ne: case KW_gt: case KW_lt: case KW_ge: case KW_le: case KW_cmp:
            return false;
        default:
            return true;
        }
    }
    if (S_is_digit(c) || (c == '.' && S_is_digit(s[1])))
        return true;
    // "-1" with no space behind the sign reads as a term. "- 1" and "-=" do not.
    if ((c == '?' || c == '-' || c == '+') && !S_is_space(s[1]) && s[1] != '=')
        return true;
    if (c == '/' && !S_is_space(s[1]) && s[1] != '=' && s[1] != '/')
        return true;
    return c == '<' && s[1] == '<' && !S_is_space(s[2]) && s[2] != '=';
}

/* The array base of the code being compiled, for `$[`. */
static IV S_array_base(void)
{
    // 0 unless an array base has been set in the code being compiled.
    if (!(TQ_compiling.hints & S_HINT_ARYBASE))
        return 0;
    SV *sv = Tarq_refcounted_he_fetch(TQ_compiling.hints_hash, NULL, "$[", 2, 0, 0);
    return sv && sv != &TQ_sv_placeholder && SvOK(sv) ? SvIV(sv) : 0;
}

/* '$': a scalar, an element, `$#array`, or a dereference. */
static I32 S_lex_dollar(parser_state *parser, char *s)
{
    const bool utf8 = Tarq_lex_bufutf8();
    // Scans the name behind a '$' placed in token_buffer, then looks at the following byte: a
    // subscript changes the first byte to the sigil of the container, "@x" for $x[0] and "%x" for
    // $x{a}, and S_pending_ident then looks for that variable.
    S_lower_line(parser);
    // Two variables side by side in a format's argument line, without a comma. The comma is
    // supplied and the variable is lexed again by the next call.
    if (parser->expect == EXPECT_OPERATOR && parser->format_brackets &&
        parser->brackets == parser->format_brackets)
        return S_deprecate_commaless_var_list();

    // "$#" with a name, a brace or a further '$' behind it is the last index of an array. With
    // something else behind it, it is the variable of that name.
    if (s[1] == '#' && (S_is_idfirst(s + 2, utf8) || (s[2] && strchr("{$:+-", s[2])))) {
        // The array is what has to be found, so the name is stored with '@'.
        parser->token_buffer[0] = '@';
        s = S_scan_ident(s + 1, parser->buf_end, parser->token_buffer + 1, sizeof parser->token_buffer - 1, false);
        if (parser->expect == EXPECT_OPERATOR)
            S_no_op("Array length", s);
        // No name, as in "$#{...}" or "$#$x": an array reference follows.
        if (!parser->token_buffer[1])
            return S_ref(parser, s, TOK_LAST_INDEX);
        parser->expect = EXPECT_OPERATOR;
        parser->pending_ident = '#';
        return S_plain(parser, s, TOK_LAST_INDEX);
    }

    parser->token_buffer[0] = '$';
    s = S_scan_ident(s, parser->buf_end, parser->token_buffer + 1, sizeof parser->token_buffer - 1, false);
    // Warns about the missing operator and goes on, so the parser gets the variable and reports
    // the syntax error at its place.
    if (parser->expect == EXPECT_OPERATOR)
        S_no_op("Scalar", s);
    // A lone '$' dereferences what follows. At the end of an interpolated text nothing can follow,
    // hence the message.
    if (!parser->token_buffer[1]) {
        if (s == parser->buf_end)
            Tarq_yyerror("Final $ should be \\$ or $name");
        return S_ref(parser, s, '$');
    }
    // The variable "$[" is replaced by the constant in force at this point of the code.
    if (parser->token_buffer[1] == '[' && !parser->token_buffer[2]) {
        OP *o = Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(S_array_base()));
        o->private_ |= OPpCONST_ARYBASE;
        parser->lookahead_value.opval = o;
        return S_term(parser, s, TOK_TERM);
    }

    // The byte directly behind the name, kept before the white space is skipped. The test for a
    // handle below needs to know whether there was a space.
    const char c = *s;
    // Inside a string white space belongs to the text, so "$x [1]" has no subscript there. Within
    // brackets in the string code rules apply again.
    if (parser->lex_state == LEX_NORMAL || parser->brackets)
        s = S_skipspace(s);
    // After a sigil, as in "@$x[1]", the subscript belongs to the dereference and not to $x, so
    // the name keeps its '$'. Directly after a list operator the same expectation has another
    // origin and the subscript counts.
    if ((parser->expect != EXPECT_REF || parser->last_listop_ptr == parser->prev_token_ptr) && S_intuit_more(s)) {
        if (*s == '[') {
            parser->token_buffer[0] = '@';
            if (ckWARN(WARN_SYNTAX)) {
                const char *t = s + 1;
                while (S_is_space(*t) || S_is_wordchar(t, utf8) || *t == '$')
                    t++;
                // A comma after simple words and digits, as in "$x[1,2]", looks like a
                // two-dimensional index. The warning quotes the text up to the ']'.
                if (*t++ == ',') {
                    char *from = S_skipspace(parser->read_ptr);
                    while (t < parser->buf_end && *t != ']')
                        t++;
                    if (t >= from)
                        Tarq_warner(packWARN(WARN_SYNTAX), "Multidimensional syntax %.*s not supported",
                                    (int)(t - from + (t < parser->buf_end ? 1 : 0)), from);
                }
            }
        } else if (*s == '{') {
            parser->token_buffer[0] = '%';
            const char *t;
            // Looks for "$SIG{...} = handler;" without quotes. The warning is given when a sub of
            // that name exists, because the bare word would then call it.
            if (strcmp(parser->token_buffer + 1, "SIG") == 0 && ckWARN(WARN_SYNTAX) && (t = strchr(s, '}')) &&
                (t = strchr(t, '='))) {
                // Separate from token_buffer, which holds "%SIG" for S_pending_ident.
                char tmpbuf[TQ_TOKEN_BUFFER_SIZE];
                do {
                    t++;
                } while (S_is_space(*t));
                if (S_is_idfirst(t, utf8)) {
                    STRLEN len;
                    t = S_scan_word((char *)t, tmpbuf, sizeof tmpbuf, true, &len);
                    while (S_is_space(*t))
                        t++;
                    if (*t == ';' && Tarq_get_cvn_flags(tmpbuf, len, 0))
                        Tarq_warner(packWARN(WARN_SYNTAX), "You need to quote \"%s\"", tmpbuf);
                }
            }
        }
    }

    parser->expect = EXPECT_OPERATOR;
    // The variable directly follows a list operator and has a space behind it: if the next text
    // starts a term, the variable is a handle and a term is expected. For grep this does not
    // apply.
    if (parser->lex_state == LEX_NORMAL && S_is_space(c) && parser->last_listop_ptr == parser->prev_token_ptr &&
        parser->last_listop_type != OP_GREPSTART && S_starts_term_after_handle(s, utf8))
        parser->expect = EXPECT_TERM;
    parser->pending_ident = '$';
    return S_plain(parser, s, '$');
}

/* '@': an array, a slice or a dereference. */
static I32 S_lex_at(parser_state *parser, char *s)
{
    // Works as S_lex_dollar does. The name keeps '@' for an array and for an array slice, and gets
    // '%' for a hash slice such as "@x{...}".
    const bool utf8 = Tarq_lex_bufutf8();
    if (parser->expect == EXPECT_OPERATOR)
        S_no_op("Array", s);
    parser->token_buffer[0] = '@';
    s = S_scan_ident(s, parser->buf_end, parser->token_buffer + 1, sizeof parser->token_buffer - 1, false);
    if (!parser->token_buffer[1])
        return S_ref(parser, s, '@');
    // In a string the white space is text and is not skipped.
    if (parser->lex_state == LEX_NORMAL)
        s = S_skipspace(s);
    if ((parser->expect != EXPECT_REF || parser->last_listop_ptr == parser->prev_token_ptr) && S_intuit_more(s)) {
        if (*s == '{')
            parser->token_buffer[0] = '%';
        // A slice with one simple index, "@x[0]", is mostly a slip for "$x[0]". The scan stops at
        // a byte that could not be part of such an index, for instance a comma.
        if ((*s == '[' || *s == '{') && ckWARN(WARN_SYNTAX)) {
            const char *t = s + 1;
            while (*t && (S_is_wordchar(t, utf8) || strchr(" \t$#+-'\"", *t)))
                t++;
            if (*t == '}' || *t == ']') {
                t++;
                // The text is taken from the sigil on, so the second form in the message can put
                // '$' in its place.
                char *from = S_skipspace(parser->read_ptr);
                if (t > from)
                    Tarq_warner(packWARN(WARN_SYNTAX), "Scalar value %.*s better written as $%.*s", (int)(t - from),
                                from, (int)(t - from - 1), from + 1);
            }
        }
    }
    parser->pending_ident = '@';
    return S_term(parser, s, '@');
}

/* '/' and '?': division, defined-or, the conditional or a pattern. */
static I32 S_lex_slash_or_query(parser_state *parser, char *s)
{
    // After an operator whose operand may be missing, such as `shift`, "//" means defined-or. An
    // ordinary "/x/" there is still a pattern.
    if (*s == '/' && parser->expect == EXPECT_TERM_OR_DORDOR && s[1] == '/') {
        parser->expect = EXPECT_TERM;
        parser->read_ptr = s + 2;
        return S_ao(TOK_DEFINED_OR);
    }
    // After a term '/' and '?' are operators, and below this block they start a pattern.
    if (parser->expect == EXPECT_OPERATOR) {
        if (*s == '?')
            return S_oper(parser, s + 1, '?');
        if (s[1] == '/') {
            parser->expect = EXPECT_TERM;
            parser->read_ptr = s + 2;
            return S_ao(TOK_DEFINED_OR);
        }
        return S_assignable(parser, s + 1, TOK_MULTIPLICATIVE, OP_DIVIDE);
    }
    const char *u = parser->last_unary_ptr;
    // A unary operator stands directly before the pattern, which might have been meant as a
    // division. `study` is exempt from the check.
    if (u && parser->prev_token_ptr == u) {
        while (u < s && S_is_space(*u))
            u++;
        const bool study = s - u >= 5 && memcmp(u, "study", 5) == 0 && !S_is_word(u[5]);
        if (!study)
            S_check_uni();
    }
    // The scanner leaves the pattern in the parser, and S_sublex_start turns it into a token or
    // starts the interpolation states.
    s = S_scan_pat(s, OP_MATCH);
    parser->read_ptr = s;
    S_lower_line(parser);
    parser->expect = EXPECT_OPERATOR;
    return S_sublex_start();
}

/* A term return of the token of the quote-like construct just scanned. */
static I32 S_quote_term(parser_state *parser, char *s)
{
    // The common end of the quote-like constructs: the text has been scanned, s is behind it, and
    // an operator is expected once the construct has been returned.
    parser->read_ptr = s;
    S_lower_line(parser);
    parser->expect = EXPECT_OPERATOR;
    return S_sublex_start();
}

/* A quoted string; after a term it is reported, inside a format argument
 * line it ends the variable before it. */
static I32 S_lex_quote(parser_state *parser, char *s)
{
    const char q = *s;
    // Returns null if the end delimiter is missing. The test for that comes after the "operator
    // expected" check, whose S_no_op accepts a null position.
    s = S_scan_str(s, false, false);
    if (parser->expect == EXPECT_OPERATOR) {
        if (q != '`' && parser->format_brackets && parser->brackets == parser->format_brackets) {
            // The string is scanned again by the next call, after the comma supplied here, so this
            // copy is released.
            SvREFCNT_dec(parser->quoted);
            parser->quoted = NULL;
            return S_deprecate_commaless_var_list();
        }
        S_no_op(q == '`' ? "Backticks" : "String", s);
    }
    if (!s)
        S_missingterm(NULL);
    if (q == '`') {
        S_readpipe_override();
        return S_quote_term(parser, s);
    }
    parser->lookahead_value.tkval = OP_CONST;
    if (q == '"') {
        STRLEN len;
        const char *d = SvPV_const(parser->quoted, len);
        // A string without '$', '@', a backslash or a byte of 80 and above has nothing to
        // interpolate and becomes a constant at once. "abc" stays OP_CONST, "a\n" becomes
        // OP_STRINGIFY.
        for (; len; len--, d++) {
            if (*d == '$' || *d == '@' || *d == '\\' || (U8)*d >= 0x80) {
                parser->lookahead_value.tkval = OP_STRINGIFY;
                break;
            }
        }
    }
    return S_quote_term(parser, s);
}

/* '.': the end of a format, ..., ranges, concatenation, or a number. */
static I32 S_lex_dot(parser_state *parser, char *s)
{
    // A '.' alone on its line ends the format's argument block. S_rightbrace then closes the
    // bracket that the format's '=' opened and steps over the dot as if it were a brace.
    if (parser->format_brackets && parser->brackets == parser->format_brackets &&
        (s[1] == '\n' || (s[1] == '\r' && s[2] == '\n')) &&
        (s == parser->line_start || (s > SvPVX(parser->linestr) && s[-1] == '\n'))) {
        parser->format_brackets = 0;
        parser->expect = EXPECT_STATEMENT;
        return S_rightbrace(parser, s);
    }
    // At the start of a statement "..." stands for a body still to be written. Elsewhere it is a
    // range.
    if (parser->expect == EXPECT_STATEMENT && s[1] == '.' && s[2] == '.')
        return S_oper(parser, s + 3, TOK_ELLIPSIS);
    if (parser->expect == EXPECT_OPERATOR || !S_is_digit(s[1])) {
        if (s[1] == '.') {
            if (s[2] == '.') {
                // The flag distinguishes "..." from "..", which share a token.
                parser->lookahead_value.tkval = OPf_SPECIAL;
                return S_oper(parser, s + 3, TOK_RANGE);
            }
            parser->lookahead_value.tkval = 0;
            return S_oper(parser, s + 2, TOK_RANGE);
        }
        return S_assignable(parser, s + 1, TOK_ADDITIVE, OP_CONCAT);
    }
    // A dot with a digit behind it, where a term is expected, is a number such as .5.
    s = Tarq_scan_num(s, &parser->lookahead_value);
    return S_term(parser, s, TOK_TERM);
}

/* '=': comparisons, =>, =~, assignment, documentation, a format's
 * argument block. */
static I32 S_lex_equals(parser_state *parser, char *&s)
{
    // The byte after the '=' tells the forms apart. '~' and '=' belong to it without a space
    // between.
    const char t = s[1];
    if (t == '=')
        return S_oper_op(parser, s + 2, TOK_EQUALITY, OP_EQ);
    if (t == '>')
        return S_oper(parser, s + 2, ',');
    if (t == '~')
        return S_oper_op(parser, s + 2, TOK_BIND, OP_MATCH);
    // "=+ " with a space behind it is probably a reversed "+=". It is lexed as an assignment all
    // the same.
    if (t && strchr("+-*/%.^&|<", t) && S_is_space(s[2]) && ckWARN(WARN_SYNTAX))
        Tarq_warner(packWARN(WARN_SYNTAX), "Reversed %c= operator", t);
    // Documentation starts with '=' and a letter in the first column, where a statement could
    // begin. In the middle of an expression the same text is an assignment.
    if (parser->expect == EXPECT_STATEMENT && S_is_alpha(t) &&
        (s == parser->line_start || (s > SvPVX(parser->linestr) && s[-1] == '\n'))) {
        // S_lex_pod expects the position behind the '='.
        s += 1;
        return S_lex_pod(parser, s);
    }
    // S_lex_sub set format_brackets one above the present depth, so this holds until the format's
    // '=' has been seen. With nothing but blanks or a comment behind it, the '=' acts as the '{'
    // of the format's block and raises the depth to that level.
    if (parser->brackets < parser->format_brackets) {
        const char *p = s + 1;
        while (S_is_blank(*p) || *p == '\r')
            p++;
        if (*p == '\n' || *p == '#') {
            parser->expect = EXPECT_BLOCK;
            return S_leftbrace(parser, s);
        }
    }
    parser->lookahead_value.tkval = 0;
    return S_oper(parser, s + 1, TOK_ASSIGN);
}

/* The code states: one token of program text from read_ptr. */
static I32 S_lex_code(parser_state *parser)
{
    // Functions whose result goes into r may answer S_RETRY. They take s by reference where they
    // have to move it, and the loop dispatches again at the new position. The others return a
    // finished token.
    char *s = parser->read_ptr;
    // The step that keeps the two last token starts. The comparisons of prev_token_ptr with the
    // last operator's position depend on it, so it happens once per token and not on a retry.
    parser->prev_token_ptr = parser->token_ptr;
    parser->token_ptr = s;
    for (;;) {
        I32 r;
        const U8 c = (U8)*s;
        switch (c) {
        case '\0':
            r = S_lex_nul(parser, s);
            break;
        // Control-D and control-Z end the program like __END__, but without a DATA handle.
        case 4:
        case 26:
            r = S_logical_end(parser, s, 0);
            break;
        case ' ': case '\t': case 11: case '\f': case '\r':
            s++;
            continue;
        case '\n':
        case '#':
            r = S_lex_line_end(parser, s);
            break;
        case '-':
            return S_lex_minus(parser, s);
        case '+':
            return S_lex_plus(parser, s);
        case '*':
            return S_lex_star(parser, s);
        case '%':
            return S_lex_percent(parser, s);
        case '^':
            return S_assignable(parser, s + 1, TOK_BIT_OR, OP_BIT_XOR);
        case '[':
            // Square brackets count towards the depth but store nothing on the bracket stack: the
            // matching ']' always leads to an operator and lowers the count without reading an
            // entry.
            S_check_bracket_depth(parser);
            parser->brackets++;
            return S_oper(parser, s + 1, '[');
        case '~':
            // "~~" is the smart match after a term. Where a term is expected it is two complements
            // in a row.
            if (s[1] == '~' && (parser->expect == EXPECT_OPERATOR || parser->expect == EXPECT_TERM_OR_DORDOR))
                return S_oper_op(parser, s + 2, TOK_EQUALITY, OP_SMARTMATCH);
            return S_oper(parser, s + 1, '~');
        case ',':
            return S_oper(parser, s + 1, ',');
        case ':':
            return S_lex_colon(parser, s);
        case '(':
            // The parenthesis directly after an operator is made invisible: token_ptr goes back to
            // the operator, so the first token inside still counts as following it. In "print ($fh
            // ...)" the handle is thus recognised, and `expect` stays as the operator set it.
            if (parser->last_listop_ptr == parser->prev_token_ptr || parser->last_unary_ptr == parser->prev_token_ptr)
                parser->token_ptr = parser->prev_token_ptr;
            else
                parser->expect = EXPECT_TERM;
            s = S_skipspace(s + 1);
            return S_plain(parser, s, '(');
        case ';':
            S_lower_line(parser);
            return S_oper(parser, s + 1, ';');
        case ')':
            s = S_skipspace(s + 1);
            // "(...) {" starts the block of a statement such as `if`. After another ')' an
            // operator is expected.
            if (*s == '{')
                return S_block(parser, s, ')');
            return S_term(parser, s, ')');
        case ']':
            s++;
            if (parser->brackets <= 0)
                Tarq_yyerror("Unmatched right square bracket");
            else
                --parser->brackets;
            // As for '}': the outermost bracket in a string has closed, and the expression goes on
            // if a further subscript follows directly.
            if (parser->lex_state == LEX_INTERP_NORMAL && parser->brackets == 0) {
                if (s[0] == '-' && s[1] == '>')
                    parser->lex_state = LEX_INTERP_END_MAYBE;
                else if (*s != '[' && *s != '{')
                    parser->lex_state = LEX_INTERP_END;
            }
            return S_term(parser, s, ']');
        case '{':
            return S_leftbrace(parser, s);
        case '}':
            r = S_rightbrace(parser, s);
            break;
        case '&':
            if (s[1] == '&') {
                parser->expect = EXPECT_TERM;
                parser->read_ptr = s + 2;
                return S_ao(TOK_LOGICAL_AND);
            }
            if (parser->expect == EXPECT_OPERATOR) {
                // An '&' with a name at the start of a line, where an operator is expected, looks
                // like a call after a forgotten semicolon. The warning names the line before.
                if (parser->read_ptr == parser->line_start && S_is_idfirst(s + 1, Tarq_lex_bufutf8())) {
                    TQ_curcop->line--;
                    Tarq_ck_warner(packWARN(WARN_SEMICOLON), "%s", TQ_warn_nosemi);
                    TQ_curcop->line = S_line_after(TQ_curcop->line);
                }
                return S_assignable(parser, s + 1, TOK_BIT_AND, OP_BIT_AND);
            }
            // The sigil of a sub call. The name is queued and '&' is returned with the flag for a
            // written ampersand in its value; S_bareword passes 0 there for calls without one.
            s = S_scan_ident(s, parser->buf_end, parser->token_buffer, sizeof parser->token_buffer, true);
            if (!parser->token_buffer[0])
                return S_ref(parser, s, '&');
            parser->expect = EXPECT_OPERATOR;
            S_force_ident(parser->token_buffer, '&');
            parser->lookahead_value.tkval = OPpENTERSUB_AMPER << 8;
            return S_term(parser, s, '&');
        case '|':
            if (s[1] == '|') {
                parser->expect = EXPECT_TERM;
                parser->read_ptr = s + 2;
                return S_ao(TOK_LOGICAL_OR);
            }
            return S_assignable(parser, s + 1, TOK_BIT_OR, OP_BIT_OR);
        case '=':
            r = S_lex_equals(parser, s);
            break;
        case '!':
            if (s[1] == '=') {
                // "!=~" is lexed as "!=" followed by '~'. If a pattern comes next, "!~" was
                // probably meant.
                if (s[2] == '~' && ckWARN(WARN_SYNTAX)) {
                    const char *t = s + 3;
                    while (t < parser->buf_end && S_is_space(*t))
                        t++;
                    if (*t == '/' || *t == '?' || ((*t == 'm' || *t == 's' || *t == 'y') && !S_is_word(t[1])) ||
                        (t[0] == 't' && t[1] == 'r' && !S_is_word(t[2])))
                        Tarq_warner(packWARN(WARN_SYNTAX), "!=~ should be !~");
                }
                return S_oper_op(parser, s + 2, TOK_EQUALITY, OP_NE);
            }
            if (s[1] == '~')
                return S_oper_op(parser, s + 2, TOK_BIND, OP_NOT);
            return S_oper(parser, s + 1, '!');
        case '<':
            if (parser->expect != EXPECT_OPERATOR) {
                // Without a '>' further on this can hardly be a file handle in angle brackets, and
                // a comparison after a unary operator is likely, so the ambiguity is pointed out.
                if (s[1] != '<' && !strchr(s, '>'))
                    S_check_uni();
                // Two characters start a here-document, one a read from a handle or a file
                // pattern.
                s = s[1] == '<' ? S_scan_heredoc(s) : S_scan_inputsymbol(s);
                return S_quote_term(parser, s);
            }
            if (s[1] == '<')
                return S_assignable(parser, s + 2, TOK_SHIFT, OP_LEFT_SHIFT);
            if (s[1] == '=') {
                if (s[2] == '>')
                    return S_oper_op(parser, s + 3, TOK_EQUALITY, OP_NCMP);
                return S_oper_op(parser, s + 2, TOK_RELATIONAL, OP_LE);
            }
            return S_oper_op(parser, s + 1, TOK_RELATIONAL, OP_LT);
        case '>':
            if (s[1] == '>')
                return S_assignable(parser, s + 2, TOK_SHIFT, OP_RIGHT_SHIFT);
            if (s[1] == '=')
                return S_oper_op(parser, s + 2, TOK_RELATIONAL, OP_GE);
            return S_oper_op(parser, s + 1, TOK_RELATIONAL, OP_GT);
        case '$':
            return S_lex_dollar(parser, s);
        case '@':
            return S_lex_at(parser, s);
        case '/':
        case '?':
            return S_lex_slash_or_query(parser, s);
        case '.':
            return S_lex_dot(parser, s);
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            s = Tarq_scan_num(s, &parser->lookahead_value);
            if (parser->expect == EXPECT_OPERATOR)
                S_no_op("Number", s);
            return S_term(parser, s, TOK_TERM);
        case '\'':
        case '"':
        case '`':
            return S_lex_quote(parser, s);
        case '\\':
            s++;
            // In the replacement part of a substitution lexed as code, "\1" would take a reference
            // to the number 1.
            if (parser->quote_type && S_is_digit(*s))
                Tarq_ck_warner(packWARN(WARN_SYNTAX), "Can't use \\%c to mean $%c in expression", *s, *s);
            if (parser->expect == EXPECT_OPERATOR)
                S_no_op("Backslash", s);
            return S_oper(parser, s, TOK_TAKE_REF);
        case 'v':
            // "v" with digits and a dot followed by a digit is a version string for certain.
            // Without the dot it depends on the context.
            if (S_is_digit(s[1]) && parser->expect != EXPECT_OPERATOR) {
                char *start = s + 2;
                while (S_is_digit(*start) || *start == '_')
                    start++;
                if (*start == '.' && S_is_digit(start[1])) {
                    s = Tarq_scan_num(s, &parser->lookahead_value);
                    return S_term(parser, s, TOK_TERM);
                }
                const U8 e = parser->expect;
                if (!S_is_alpha(*start) && (e == EXPECT_TERM || e == EXPECT_REF || e == EXPECT_STATEMENT ||
                                            e == EXPECT_TERM_OR_DORDOR)) {
                    // "v65" alone could be the name of a sub. It is a version string if a term may
                    // stand here and no sub of that name is known; the lookup creates none.
                    if (!Tarq_gv_fetchpvn_flags(s, (STRLEN)(start - s), 0, SVt_PVCV)) {
                        s = Tarq_scan_num(s, &parser->lookahead_value);
                        return S_term(parser, s, TOK_TERM);
                    }
                }
            }
            return S_lex_word(parser, s, false);
        case 'x':
            // "x3" after a term is a repetition with its count, as in "$s x3", and not a word.
            if (S_is_digit(s[1]) && parser->expect == EXPECT_OPERATOR)
                return S_assignable(parser, s + 1, TOK_MULTIPLICATIVE, OP_REPEAT);
            return S_lex_word(parser, s, false);
        default:
            if (S_is_alpha((char)c) || c == '_' || S_is_idfirst(s, Tarq_lex_bufutf8()))
                return S_lex_word(parser, s, false);
            S_unrecognized(parser, s);
        }
        // S_AGAIN is passed on as well: Tarq_yylex then runs its state machine from the top.
        if (r != S_RETRY)
            return r;
    }
}

/* See tarq/parser.h.  The value of the token is left in lookahead_value.
 * Can die (fatal lexing errors, the scanners, source filters). */
I32 Tarq_yylex(void)
{
    parser_state *parser = TQ_parser;
    for (;;) {
        // Comes before the state is looked at: a sigil has just been returned, and the parser
        // expects the variable's name next.
        if (parser->pending_ident)
            return S_pending_ident();
        I32 r;
        switch (parser->lex_state) {
        case LEX_KNOWN_NEXT:
            // The queue is empty although the state says otherwise. The state put aside comes back
            // and the loop starts over with it.
            if (parser->next_count <= 0) {
                parser->lex_state = parser->deferred_state;
                parser->expect = parser->deferred_expect;
                parser->deferred_state = LEX_NORMAL;
                continue;
            }
            parser->next_count--;
            // The value is copied out and the op in it now belongs to the parser. The count is
            // already lowered, so S_free_queued_tokens does not free it.
            parser->lookahead_value = parser->next_values[parser->next_count];
            // With the last queued token the old state and `expect` return, before the parser asks
            // for the next token.
            if (!parser->next_count) {
                parser->lex_state = parser->deferred_state;
                parser->expect = parser->deferred_expect;
                parser->deferred_state = LEX_NORMAL;
            }
            return parser->next_types[parser->next_count];
        case LEX_INTERP_CASEMOD:
            r = S_lex_casemod(parser);
            break;
        case LEX_INTERP_PUSH:
            return S_sublex_push();
        case LEX_INTERP_START:
            r = S_lex_interp_start(parser);
            break;
        case LEX_INTERP_END_MAYBE:
            // After "->" in a string: if what follows looks like a subscript, lexing goes on as
            // code. Otherwise the arrow is plain text and the expression ends before it.
            if (S_intuit_more(parser->read_ptr)) {
                parser->lex_state = LEX_INTERP_NORMAL;
                r = S_lex_code(parser);
                break;
            }
            r = S_lex_interp_end(parser);
            break;
        case LEX_INTERP_END:
            r = S_lex_interp_end(parser);
            break;
        case LEX_INTERP_CONCAT:
            r = S_lex_interp_concat(parser);
            break;
        case LEX_FORMAT_LINE: {
            // The state is set before the picture is scanned, since tokens that are queued on the
            // way put it aside for later.
            parser->lex_state = LEX_NORMAL;
            char *s = S_scan_formline(parser->read_ptr);
            // The picture ended with the format itself, so the bracket is closed instead of
            // starting an argument line.
            if (!parser->format_brackets) {
                r = S_rightbrace(parser, s);
                break;
            }
            parser->expect = EXPECT_TERM;
            parser->read_ptr = s;
            return ';';
        }
        default:
            r = S_lex_code(parser);
            break;
        }
        if (r != S_AGAIN)
            return r;
    }
}

/* ------------------------------------------------------------------
 * Barewords and keywords. */

/* The sub named by a sub-call op built for a bareword, when it is known:
 * a constant holding a code reference, or a glob with a code value. */
static CV *S_known_cv(OP *rv2cv)
{
    // Looks into an op that Tarq_newCVREF built for a word, without changing it. The code value
    // returned is borrowed from that op or from its glob.
    if (!rv2cv || rv2cv->type != OP_RV2CV)
        return NULL;
    OP *kid = cUNOPx(rv2cv)->first;
    if (!kid)
        return NULL;
    if (kid->type == OP_CONST) {
        // The name was already resolved to a reference to the code.
        SV *sv = cSVOPx_sv(kid);
        return sv && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV ? (CV *)SvRV(sv) : NULL;
    }
    if (kid->type == OP_GV) {
        // A glob without a body, or without a sub in it, means that the name is not known as a
        // sub.
        GV *gv = (GV *)cSVOPx_sv(kid);
        return gv && isGV_with_GP(gv) && GvGP(gv) ? GvCVu(gv) : NULL;
    }
    return NULL;
}

static inline void S_set_anon_subname(void)
{
    // Names a sub without a name for messages, with the package part added when there is no
    // current package.
    if (!TQ_subname)
        TQ_subname = Tarq_newSV(0);
    if (TQ_curstash)
        sv_setpvs(TQ_subname, "__ANON__");
    else
        sv_setpvs(TQ_subname, "__ANON__::__ANON__");
}

/* The end of a bareword: the warnings for a class name or a plain word
 * after '*', '%' or '&', and the term return of TOK_BAREWORD. */
static I32 S_safe_bareword(parser_state *parser, char *s, char lastchar)
{
    // `lastchar` is the byte directly before the word. In "$x *foo" the '*' was lexed as an
    // operator, though a glob may have been meant.
    if ((lastchar == '*' || lastchar == '%' || lastchar == '&') && ckWARN_d(WARN_AMBIGUOUS)) {
        Tarq_warner(packWARN(WARN_AMBIGUOUS), "Operator or semicolon missing before %c%s", lastchar,
                    parser->token_buffer);
        Tarq_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c resolved as operator %c", lastchar, lastchar);
    }
    return S_plain(parser, s, TOK_BAREWORD);
}

/* A plain bareword (the constant is in lookahead_value): the strict flag
 * and the reserved-word warning, then S_safe_bareword.  strict_tested:
 * reached in order, where strict subs alone decide. */
static I32 S_plain_bareword(parser_state *parser, char *s, char lastchar, OP *rv2cv, bool strict_tested)
{
    OP *word = parser->lookahead_value.opval;
    // Marks the word so that it is refused later, should it end up as a plain string. Nothing is
    // reported here, since the word may still turn out to be a handle or a class.
    if (strict_tested && (TQ_hints & S_HINT_STRICT_SUBS)) {
        word->private_ |= OPpCONST_STRICT;
    } else {
        const U16 lop = parser->last_listop_type;
        if ((lop == OP_PRINT || lop == OP_PRTF || lop == OP_SAY || lop == OP_SYSTEM || lop == OP_EXEC) &&
            (TQ_hints & S_HINT_STRICT_SUBS))
            word->private_ |= OPpCONST_STRICT;
        // A word of lower-case letters that names no package could become a keyword in a later
        // version of the language. The loop reaches the NUL when nothing but such letters was
        // found.
        if (lastchar != '-' && ckWARN(WARN_RESERVED)) {
            const char *d = parser->token_buffer;
            while (S_is_lower(*d))
                d++;
            if (!*d && !Tarq_gv_stashpv(parser->token_buffer, 0))
                Tarq_warner(packWARN(WARN_RESERVED), TQ_warn_reserved, parser->token_buffer);
        }
    }
    // The sub-call op built to look the word up is not needed for a plain word.
    if (rv2cv)
        Tarq_op_free(rv2cv);
    return S_safe_bareword(parser, s, lastchar);
}

/* A word that is no keyword (or whose keyword is overridden by gv, from
 * the global-override stash when from_global): the name is in
 * token_buffer (len bytes) and s is after it. */
static I32 S_bareword(parser_state *parser, char *s, STRLEN len, GV *gv, bool from_global, I32 orig_keyword)
{
    const bool utf8 = Tarq_lex_bufutf8();
    char *const bufstart = SvPVX(parser->linestr);
    // Looks one byte before the word. At the start of the buffer there is none, and when the word
    // is still the previous token the byte says nothing.
    const char lastchar =
        parser->read_ptr == parser->prev_token_ptr || parser->read_ptr <= bufstart ? '\0' : parser->read_ptr[-1];
    bool pkgname = false;

    // The word scanned so far was the first part of a qualified name. The rest is added behind it
    // in token_buffer; a name that starts with "::" comes here with len 0.
    if (*s == '\'' || (s[0] == ':' && s[1] == ':')) {
        STRLEN morelen;
        const char sep = *s;
        if (len >= sizeof parser->token_buffer - 4)
            Tarq_croak("Identifier too long");
        s = S_scan_word(s, parser->token_buffer + len, sizeof parser->token_buffer - len, true, &morelen);
        if (!morelen)
            Tarq_croak("Bad name after %s%s", parser->token_buffer, sep == '\'' ? "'" : "::");
        len += morelen;
        pkgname = true;
    }

    if (parser->expect == EXPECT_OPERATOR) {
        // A word at the start of a line where an operator was expected: the line before probably
        // lacks its semicolon, so the warning is issued with the number lowered by one.
        if (parser->read_ptr == parser->line_start) {
            TQ_curcop->line--;
            Tarq_warner(packWARN(WARN_SEMICOLON), "%s", TQ_warn_nosemi);
            TQ_curcop->line = S_line_after(TQ_curcop->line);
        } else {
            S_no_op("Bareword", s);
        }
    }

    bool class_name = false;
    // "Foo::" is an explicit class name. The colons are removed, and the sub lookup is given up,
    // so a sub called Foo does not get in the way.
    if (len > 2 && parser->token_buffer[len - 2] == ':' && parser->token_buffer[len - 1] == ':') {
        if (ckWARN(WARN_BAREWORD) && !Tarq_gv_fetchpvn_flags(parser->token_buffer, len, 0, SVt_PVHV))
            Tarq_warner(packWARN(WARN_BAREWORD), "Bareword \"%s\" refers to nonexistent package", parser->token_buffer);
        len -= 2;
        parser->token_buffer[len] = '\0';
        gv = NULL;
        from_global = false;
        class_name = true;
    } else if (!gv) {
        // Asks whether a glob of that name exists without creating one.
        gv = Tarq_gv_fetchpvn_flags(parser->token_buffer, len, GV_NOADD_NOINIT, SVt_PVCV);
    }

    SV *sv;
    if (from_global) {
        // An override from the global stash is called by its full name, so the call does not
        // depend on the current package.
        sv = newSVpvs("CORE::GLOBAL::");
        Tarq_sv_catpvn_flags(sv, parser->token_buffer, len, 0);
    } else {
        sv = Tarq_newSVpvn(parser->token_buffer, len);
    }
    S_lower_line(parser);
    OP *word = Tarq_newSVOP(OP_CONST, 0, sv);
    word->private_ = OPpCONST_BARE;
    parser->lookahead_value.opval = word;
    if (utf8 && !S_in_bytes() && Tarq_is_utf8_string((const U8 *)SvPVX(sv), SvCUR(sv)) &&
        !S_all_ascii(SvPVX(sv), SvCUR(sv)))
        SvUTF8_on(sv);
    if (class_name)
        return S_safe_bareword(parser, s, lastchar);

    // From here on two ops exist: `word`, already the token's value, and `rv2cv`, the same name as
    // a sub call. Each way out of this function has to free the one it does not hand over.
    OP *const_op = Tarq_newSVOP(OP_CONST, 0, SvREFCNT_inc(sv));
    const_op->private_ = OPpCONST_BARE;
    OP *rv2cv = Tarq_newCVREF(0, const_op);
    CV *cv = S_known_cv(rv2cv);
    I32 tmp;

    /* An indirect object of the list operator or named unary operator
     * just before the word. */
    if (parser->prev_token_ptr && parser->prev_token_ptr < parser->read_ptr &&
        (parser->prev_token_ptr == parser->last_listop_ptr || parser->prev_token_ptr == parser->last_unary_ptr) &&
        (parser->expect == EXPECT_REF ||
         ((TQ_opargs[parser->last_listop_type] >> OASHIFT) & 7) == OA_FILEREF)) {
        const bool immediate_paren = *s == '(';
        s = S_skipspace(s);
        // A word or variable behind it may make this an indirect method call, "new Foo". The test
        // gets the glob and the sub, since a known sub speaks against it.
        if ((S_is_idfirst(s, utf8) || *s == '$') && (tmp = S_intuit_method(s, gv, cv))) {
            Tarq_op_free(rv2cv);
            return tmp;
        }
        const U16 lop = parser->last_listop_type;
        // The word is the operator's handle or sort sub: "print STDERR ...", "sort by_num @x". "_"
        // is the special handle of the file tests. A word with a parenthesis directly behind it is
        // a call instead.
        if ((!immediate_paren && (lop == OP_SORT || (!cv && lop != OP_MAPSTART && lop != OP_GREPSTART))) ||
            (parser->token_buffer[0] == '_' && parser->token_buffer[1] == '\0' &&
             (TQ_opargs[lop] & OA_CLASS_MASK) == OA_CLASS_FILESTATOP)) {
            parser->expect = parser->last_listop_ptr == parser->prev_token_ptr ? EXPECT_TERM : EXPECT_OPERATOR;
            return S_plain_bareword(parser, s, lastchar, rv2cv, false);
        }
    }

    parser->expect = EXPECT_OPERATOR;
    s = S_skipspace(s);

    /* A word before '=>' is a string. */
    if (s[0] == '=' && s[1] == '>' && !pkgname) {
        Tarq_op_free(rv2cv);
        S_lower_line(parser);
        // The string is set again because the constant may hold the name with the CORE::GLOBAL::
        // prefix, which must not appear in a hash key.
        Tarq_sv_setpv(cSVOPx_sv(word), parser->token_buffer);
        if (utf8 && !S_in_bytes() && Tarq_is_utf8_string((const U8 *)parser->token_buffer, len) &&
            !S_all_ascii(parser->token_buffer, len))
            SvUTF8_on(cSVOPx_sv(word));
        Tarq_share_word_const(word);
        return S_term(parser, s, TOK_BAREWORD);
    }

    /* A call with parentheses (or a constant sub written NAME()). */
    if (*s == '(') {
        S_lower_line(parser);
        if (cv) {
            char *d = s + 1;
            while (S_is_blank(*d))
                d++;
            SV *csv;
            // An empty argument list after a constant sub: the value itself replaces the call, and
            // the position moves past the ')'.
            if (*d == ')' && (csv = Tarq_cv_const_sv(cv))) {
                Tarq_op_free(rv2cv);
                // The word's constant changes its content: the name is released, a counted
                // reference to the value takes its place, and the bareword flag goes, as this is
                // now an ordinary constant.
                SvREFCNT_dec(cSVOPx_sv(word));
                cSVOPx(word)->sv = SvREFCNT_inc(csv);
                word->private_ = 0;
                return S_plain(parser, d + 1, TOK_BAREWORD);
            }
        }
        Tarq_op_free(rv2cv);
        parser->expect = EXPECT_OPERATOR;
        // "foo(" is lexed like "&foo(": '&' is returned now and the name comes from the queue. The
        // value 0 says that no ampersand was written.
        S_force_op(TOK_BAREWORD, word);
        parser->lookahead_value.tkval = 0;
        return S_plain(parser, s, '&');
    }

    /* A method name before a variable or a block, unless it is a sub. */
    if ((*s == '$' || *s == '{') && !cv) {
        Tarq_op_free(rv2cv);
        // Recorded as an operator so that the block or variable behind it is recognised as the
        // object the method is called on.
        parser->last_listop_ptr = parser->token_ptr;
        parser->last_listop_type = OP_METHOD;
        return S_block(parser, s, TOK_METHOD_NAME);
    }

    if (!orig_keyword && (S_is_idfirst(s, utf8) || *s == '$') && (tmp = S_intuit_method(s, gv, cv))) {
        Tarq_op_free(rv2cv);
        return tmp;
    }

    if (cv) {
        if (lastchar == '-')
            Tarq_ck_warner_d(packWARN(WARN_AMBIGUOUS), "Ambiguous use of -%s resolved as -&%s()",
                             parser->token_buffer, parser->token_buffer);
        // A constant sub without parentheses is replaced by its value, as above.
        SV *csv = Tarq_cv_const_sv(cv);
        if (csv) {
            Tarq_op_free(rv2cv);
            SvREFCNT_dec(cSVOPx_sv(word));
            cSVOPx(word)->sv = SvREFCNT_inc(csv);
            word->private_ = 0;
            return S_plain(parser, s, TOK_BAREWORD);
        }
        // For a call to a known sub the op that refers to the sub becomes the value and the plain
        // word is freed.
        Tarq_op_free(word);
        parser->lookahead_value.opval = rv2cv;
        rv2cv->private_ |= OPpENTERSUB_NOPAREN;
        parser->last_listop_ptr = parser->token_ptr;
        parser->last_listop_type = OP_ENTERSUB;
        // A prototype is kept as the string of the code value and decides how many arguments the
        // call takes.
        if (SvPOK((SV *)cv)) {
            const char *proto = SvPVX((SV *)cv);
            const STRLEN protolen = SvCUR((SV *)cv);
            // An empty prototype takes no arguments, so the call is a complete term and an
            // operator follows.
            if (!protolen)
                return S_term(parser, s, TOK_NULLARY_SUB);
            // A single scalar argument makes the call bind like a named unary operator.
            if ((*proto == '$' || *proto == '_') && proto[1] == '\0')
                return S_oper(parser, s, TOK_UNARY_SUB);
            while (*proto == ';')
                proto++;
            // A first argument of the type '&' lets the caller write a block without `sub`: the
            // block becomes an anonymous sub, which gets its name here.
            if (*proto == '&' && *s == '{') {
                S_set_anon_subname();
                return S_block(parser, s, TOK_BLOCK_LIST_SUB);
            }
        }
        // Otherwise the call takes the rest of the list. The sub is queued and the token that
        // announces a call without parentheses is returned first.
        parser->expect = EXPECT_TERM;
        S_force_op(TOK_BAREWORD, rv2cv);
        return S_plain(parser, s, TOK_BARE_CALL);
    }

    return S_plain_bareword(parser, s, lastchar, rv2cv, true);
}

/* Kinds of keywords that share one way of becoming a token. */
enum S_kw_kind { S_KW_SPECIAL, S_KW_LOP_TERM, S_KW_LOP_REF, S_KW_UNI_TERM, S_KW_UNI_DORDOR, S_KW_FUNC0, S_KW_LOOPEX };

/* The kind of the keyword k (a positive code) and its op type. */
static S_kw_kind S_keyword_kind(I32 k, I32 *optype)
{
    // A table in the form of a switch. The kind chooses the branch in S_keyword_token and *optype
    // the op; keywords not listed return S_KW_SPECIAL with op type 0.
    switch (k) {
    // List operators whose first argument is an ordinary term.
    case KW_accept: *optype = OP_ACCEPT; return S_KW_LOP_TERM;
    case KW_atan2: *optype = OP_ATAN2; return S_KW_LOP_TERM;
    case KW_bind: *optype = OP_BIND; return S_KW_LOP_TERM;
    case KW_binmode: *optype = OP_BINMODE; return S_KW_LOP_TERM;
    case KW_bless: *optype = OP_BLESS; return S_KW_LOP_TERM;
    case KW_chmod: *optype = OP_CHMOD; return S_KW_LOP_TERM;
    case KW_chown: *optype = OP_CHOWN; return S_KW_LOP_TERM;
    case KW_connect: *optype = OP_CONNECT; return S_KW_LOP_TERM;
    case KW_crypt: *optype = OP_CRYPT; return S_KW_LOP_TERM;
    case KW_dbmopen: *optype = OP_DBMOPEN; return S_KW_LOP_TERM;
    case KW_die: *optype = OP_DIE; return S_KW_LOP_TERM;
    case KW_fcntl: *optype = OP_FCNTL; return S_KW_LOP_TERM;
    case KW_flock: *optype = OP_FLOCK; return S_KW_LOP_TERM;
    case KW_formline: *optype = OP_FORMLINE; return S_KW_LOP_TERM;
    case KW_getpriority: *optype = OP_GETPRIORITY; return S_KW_LOP_TERM;
    case KW_getprotobynumber: *optype = OP_GPBYNUMBER; return S_KW_LOP_TERM;
    case KW_gethostbyaddr: *optype = OP_GHBYADDR; return S_KW_LOP_TERM;
    case KW_getnetbyaddr: *optype = OP_GNBYADDR; return S_KW_LOP_TERM;
    case KW_getservbyname: *optype = OP_GSBYNAME; return S_KW_LOP_TERM;
    case KW_getservbyport: *optype = OP_GSBYPORT; return S_KW_LOP_TERM;
    case KW_getsockopt: *optype = OP_GSOCKOPT; return S_KW_LOP_TERM;
    case KW_glob: *optype = OP_GLOB; return S_KW_LOP_TERM;
    case KW_index: *optype = OP_INDEX; return S_KW_LOP_TERM;
    case KW_ioctl: *optype = OP_IOCTL; return S_KW_LOP_TERM;
    case KW_join: *optype = OP_JOIN; return S_KW_LOP_TERM;
    case KW_kill: *optype = OP_KILL; return S_KW_LOP_TERM;
    case KW_link: *optype = OP_LINK; return S_KW_LOP_TERM;
    case KW_listen: *optype = OP_LISTEN; return S_KW_LOP_TERM;
    case KW_mkdir: *optype = OP_MKDIR; return S_KW_LOP_TERM;
    case KW_msgctl: *optype = OP_MSGCTL; return S_KW_LOP_TERM;
    case KW_msgget: *optype = OP_MSGGET; return S_KW_LOP_TERM;
    case KW_msgrcv: *optype = OP_MSGRCV; return S_KW_LOP_TERM;
    case KW_msgsnd: *optype = OP_MSGSND; return S_KW_LOP_TERM;
    case KW_opendir: *optype = OP_OPEN_DIR; return S_KW_LOP_TERM;
    case KW_pack: *optype = OP_PACK; return S_KW_LOP_TERM;
    case KW_pipe: *optype = OP_PIPE_OP; return S_KW_LOP_TERM;
    case KW_push: *optype = OP_PUSH; return S_KW_LOP_TERM;
    case KW_read: *optype = OP_READ; return S_KW_LOP_TERM;
    case KW_recv: *optype = OP_RECV; return S_KW_LOP_TERM;
    case KW_rename: *optype = OP_RENAME; return S_KW_LOP_TERM;
    case KW_reverse: *optype = OP_REVERSE; return S_KW_LOP_TERM;
    case KW_rindex: *optype = OP_RINDEX; return S_KW_LOP_TERM;
    case KW_seek: *optype = OP_SEEK; return S_KW_LOP_TERM;
    case KW_seekdir: *optype = OP_SEEKDIR; return S_KW_LOP_TERM;
    case KW_select: *optype = OP_SELECT; return S_KW_LOP_TERM;
    case KW_semctl: *optype = OP_SEMCTL; return S_KW_LOP_TERM;
    case KW_semget: *optype = OP_SEMGET; return S_KW_LOP_TERM;
    case KW_semop: *optype = OP_SEMOP; return S_KW_LOP_TERM;
    case KW_send: *optype = OP_SEND; return S_KW_LOP_TERM;
    case KW_setpgrp: *optype = OP_SETPGRP; return S_KW_LOP_TERM;
    case KW_setpriority: *optype = OP_SETPRIORITY; return S_KW_LOP_TERM;
    case KW_setsockopt: *optype = OP_SSOCKOPT; return S_KW_LOP_TERM;
    case KW_shmctl: *optype = OP_SHMCTL; return S_KW_LOP_TERM;
    case KW_shmget: *optype = OP_SHMGET; return S_KW_LOP_TERM;
    case KW_shmread: *optype = OP_SHMREAD; return S_KW_LOP_TERM;
    case KW_shmwrite: *optype = OP_SHMWRITE; return S_KW_LOP_TERM;
    case KW_shutdown: *optype = OP_SHUTDOWN; return S_KW_LOP_TERM;
    case KW_socket: *optype = OP_SOCKET; return S_KW_LOP_TERM;
    case KW_socketpair: *optype = OP_SOCKPAIR; return S_KW_LOP_TERM;
    case KW_splice: *optype = OP_SPLICE; return S_KW_LOP_TERM;
    case KW_split: *optype = OP_SPLIT; return S_KW_LOP_TERM;
    case KW_sprintf: *optype = OP_SPRINTF; return S_KW_LOP_TERM;
    case KW_substr: *optype = OP_SUBSTR; return S_KW_LOP_TERM;
    case KW_symlink: *optype = OP_SYMLINK; return S_KW_LOP_TERM;
    case KW_syscall: *optype = OP_SYSCALL; return S_KW_LOP_TERM;
    case KW_sysopen: *optype = OP_SYSOPEN; return S_KW_LOP_TERM;
    case KW_sysread: *optype = OP_SYSREAD; return S_KW_LOP_TERM;
    case KW_sysseek: *optype = OP_SYSSEEK; return S_KW_LOP_TERM;
    case KW_syswrite: *optype = OP_SYSWRITE; return S_KW_LOP_TERM;
    case KW_tie: *optype = OP_TIE; return S_KW_LOP_TERM;
    case KW_truncate: *optype = OP_TRUNCATE; return S_KW_LOP_TERM;
    case KW_unlink: *optype = OP_UNLINK; return S_KW_LOP_TERM;
    case KW_unpack: *optype = OP_UNPACK; return S_KW_LOP_TERM;
    case KW_unshift: *optype = OP_UNSHIFT; return S_KW_LOP_TERM;
    case KW_utime: *optype = OP_UTIME; return S_KW_LOP_TERM;
    case KW_vec: *optype = OP_VEC; return S_KW_LOP_TERM;
    case KW_waitpid: *optype = OP_WAITPID; return S_KW_LOP_TERM;
    case KW_warn: *optype = OP_WARN; return S_KW_LOP_TERM;
    // List operators whose first argument may be a handle or a block, for which S_keyword_token
    // sets EXPECT_REF.
    case KW_exec: *optype = OP_EXEC; return S_KW_LOP_REF;
    case KW_system: *optype = OP_SYSTEM; return S_KW_LOP_REF;
    case KW_grep: *optype = OP_GREPSTART; return S_KW_LOP_REF;
    case KW_map: *optype = OP_MAPSTART; return S_KW_LOP_REF;
    case KW_print: *optype = OP_PRINT; return S_KW_LOP_REF;
    case KW_printf: *optype = OP_PRTF; return S_KW_LOP_REF;
    case KW_say: *optype = OP_SAY; return S_KW_LOP_REF;
    // Named unary operators: one argument, bound more tightly than a list.
    case KW_abs: *optype = OP_ABS; return S_KW_UNI_TERM;
    case KW_alarm: *optype = OP_ALARM; return S_KW_UNI_TERM;
    case KW_caller: *optype = OP_CALLER; return S_KW_UNI_TERM;
    case KW_chdir: *optype = OP_CHDIR; return S_KW_UNI_TERM;
    case KW_chomp: *optype = OP_CHOMP; return S_KW_UNI_TERM;
    case KW_chop: *optype = OP_CHOP; return S_KW_UNI_TERM;
    case KW_chr: *optype = OP_CHR; return S_KW_UNI_TERM;
    case KW_chroot: *optype = OP_CHROOT; return S_KW_UNI_TERM;
    case KW_close: *optype = OP_CLOSE; return S_KW_UNI_TERM;
    case KW_closedir: *optype = OP_CLOSEDIR; return S_KW_UNI_TERM;
    case KW_cos: *optype = OP_COS; return S_KW_UNI_TERM;
    case KW_dbmclose: *optype = OP_DBMCLOSE; return S_KW_UNI_TERM;
    case KW_defined: *optype = OP_DEFINED; return S_KW_UNI_TERM;
    case KW_delete: *optype = OP_DELETE; return S_KW_UNI_TERM;
    case KW_each: *optype = OP_EACH; return S_KW_UNI_TERM;
    case KW_eof: *optype = OP_EOF; return S_KW_UNI_TERM;
    case KW_exists: *optype = OP_EXISTS; return S_KW_UNI_TERM;
    case KW_exit: *optype = OP_EXIT; return S_KW_UNI_TERM;
    case KW_exp: *optype = OP_EXP; return S_KW_UNI_TERM;
    case KW_fileno: *optype = OP_FILENO; return S_KW_UNI_TERM;
    case KW_getgrgid: *optype = OP_GGRGID; return S_KW_UNI_TERM;
    case KW_getgrnam: *optype = OP_GGRNAM; return S_KW_UNI_TERM;
    case KW_gethostbyname: *optype = OP_GHBYNAME; return S_KW_UNI_TERM;
    case KW_getnetbyname: *optype = OP_GNBYNAME; return S_KW_UNI_TERM;
    case KW_getpeername: *optype = OP_GETPEERNAME; return S_KW_UNI_TERM;
    case KW_getpgrp: *optype = OP_GETPGRP; return S_KW_UNI_TERM;
    case KW_getprotobyname: *optype = OP_GPBYNAME; return S_KW_UNI_TERM;
    case KW_getpwnam: *optype = OP_GPWNAM; return S_KW_UNI_TERM;
    case KW_getpwuid: *optype = OP_GPWUID; return S_KW_UNI_TERM;
    case KW_getsockname: *optype = OP_GETSOCKNAME; return S_KW_UNI_TERM;
    case KW_gmtime: *optype = OP_GMTIME; return S_KW_UNI_TERM;
    case KW_hex: *optype = OP_HEX; return S_KW_UNI_TERM;
    case KW_int: *optype = OP_INT; return S_KW_UNI_TERM;
    case KW_keys: *optype = OP_KEYS; return S_KW_UNI_TERM;
    case KW_lc: *optype = OP_LC; return S_KW_UNI_TERM;
    case KW_lcfirst: *optype = OP_LCFIRST; return S_KW_UNI_TERM;
    case KW_length: *optype = OP_LENGTH; return S_KW_UNI_TERM;
    case KW_localtime: *optype = OP_LOCALTIME; return S_KW_UNI_TERM;
    case KW_lock: *optype = OP_LOCK; return S_KW_UNI_TERM;
    case KW_log: *optype = OP_LOG; return S_KW_UNI_TERM;
    case KW_lstat: *optype = OP_LSTAT; return S_KW_UNI_TERM;
    case KW_oct: *optype = OP_OCT; return S_KW_UNI_TERM;
    case KW_ord: *optype = OP_ORD; return S_KW_UNI_TERM;
    case KW_prototype: *optype = OP_PROTOTYPE; return S_KW_UNI_TERM;
    case KW_quotemeta: *optype = OP_QUOTEMETA; return S_KW_UNI_TERM;
    case KW_rand: *optype = OP_RAND; return S_KW_UNI_TERM;
    case KW_readdir: *optype = OP_READDIR; return S_KW_UNI_TERM;
    case KW_ref: *optype = OP_REF; return S_KW_UNI_TERM;
    case KW_reset: *optype = OP_RESET; return S_KW_UNI_TERM;
    case KW_rewinddir: *optype = OP_REWINDDIR; return S_KW_UNI_TERM;
    case KW_rmdir: *optype = OP_RMDIR; return S_KW_UNI_TERM;
    case KW_scalar: *optype = OP_SCALAR; return S_KW_UNI_TERM;
    case KW_sethostent: *optype = OP_SHOSTENT; return S_KW_UNI_TERM;
    case KW_setnetent: *optype = OP_SNETENT; return S_KW_UNI_TERM;
    case KW_setprotoent: *optype = OP_SPROTOENT; return S_KW_UNI_TERM;
    case KW_setservent: *optype = OP_SSERVENT; return S_KW_UNI_TERM;
    case KW_sin: *optype = OP_SIN; return S_KW_UNI_TERM;
    case KW_sleep: *optype = OP_SLEEP; return S_KW_UNI_TERM;
    case KW_sqrt: *optype = OP_SQRT; return S_KW_UNI_TERM;
    case KW_srand: *optype = OP_SRAND; return S_KW_UNI_TERM;
    case KW_stat: *optype = OP_STAT; return S_KW_UNI_TERM;
    case KW_study: *optype = OP_STUDY; return S_KW_UNI_TERM;
    case KW_tell: *optype = OP_TELL; return S_KW_UNI_TERM;
    case KW_telldir: *optype = OP_TELLDIR; return S_KW_UNI_TERM;
    case KW_tied: *optype = OP_TIED; return S_KW_UNI_TERM;
    case KW_uc: *optype = OP_UC; return S_KW_UNI_TERM;
    case KW_ucfirst: *optype = OP_UCFIRST; return S_KW_UNI_TERM;
    case KW_untie: *optype = OP_UNTIE; return S_KW_UNI_TERM;
    case KW_values: *optype = OP_VALUES; return S_KW_UNI_TERM;
    case KW_write: *optype = OP_ENTERWRITE; return S_KW_UNI_TERM;
    // Unary operators whose argument is often left out. After them "//" is the defined-or
    // operator, as in "shift // 0".
    case KW_getc: *optype = OP_GETC; return S_KW_UNI_DORDOR;
    case KW_pop: *optype = OP_POP; return S_KW_UNI_DORDOR;
    case KW_pos: *optype = OP_POS; return S_KW_UNI_DORDOR;
    case KW_readline: *optype = OP_READLINE; return S_KW_UNI_DORDOR;
    case KW_readlink: *optype = OP_READLINK; return S_KW_UNI_DORDOR;
    case KW_readpipe: *optype = OP_BACKTICK; return S_KW_UNI_DORDOR;
    case KW_shift: *optype = OP_SHIFT; return S_KW_UNI_DORDOR;
    case KW_umask: *optype = OP_UMASK; return S_KW_UNI_DORDOR;
    case KW_undef: *optype = OP_UNDEF; return S_KW_UNI_DORDOR;
    // Built-ins without arguments; an operator is expected directly after them.
    case KW_break: *optype = OP_BREAK; return S_KW_FUNC0;
    case KW_endgrent: *optype = OP_EGRENT; return S_KW_FUNC0;
    case KW_endhostent: *optype = OP_EHOSTENT; return S_KW_FUNC0;
    case KW_endnetent: *optype = OP_ENETENT; return S_KW_FUNC0;
    case KW_endprotoent: *optype = OP_EPROTOENT; return S_KW_FUNC0;
    case KW_endpwent: *optype = OP_EPWENT; return S_KW_FUNC0;
    case KW_endservent: *optype = OP_ESERVENT; return S_KW_FUNC0;
    case KW_fork: *optype = OP_FORK; return S_KW_FUNC0;
    case KW_getgrent: *optype = OP_GGRENT; return S_KW_FUNC0;
    case KW_gethostent: *optype = OP_GHOSTENT; return S_KW_FUNC0;
    case KW_getlogin: *optype = OP_GETLOGIN; return S_KW_FUNC0;
    case KW_getnetent: *optype = OP_GNETENT; return S_KW_FUNC0;
    case KW_getppid: *optype = OP_GETPPID; return S_KW_FUNC0;
    case KW_getprotoent: *optype = OP_GPROTOENT; return S_KW_FUNC0;
    case KW_getpwent: *optype = OP_GPWENT; return S_KW_FUNC0;
    case KW_getservent: *optype = OP_GSERVENT; return S_KW_FUNC0;
    case KW_setgrent: *optype = OP_SGRENT; return S_KW_FUNC0;
    case KW_setpwent: *optype = OP_SPWENT; return S_KW_FUNC0;
    case KW_time: *optype = OP_TIME; return S_KW_FUNC0;
    case KW_times: *optype = OP_TMS; return S_KW_FUNC0;
    case KW_wait: *optype = OP_WAIT; return S_KW_FUNC0;
    case KW_wantarray: *optype = OP_WANTARRAY; return S_KW_FUNC0;
    // Loop control and its relatives. A bare word behind them is read as a label.
    case KW_last: *optype = OP_LAST; return S_KW_LOOPEX;
    case KW_next: *optype = OP_NEXT; return S_KW_LOOPEX;
    case KW_redo: *optype = OP_REDO; return S_KW_LOOPEX;
    case KW_dump: *optype = OP_DUMP; return S_KW_LOOPEX;
    case KW_goto: *optype = OP_GOTO; return S_KW_LOOPEX;

    default:
        *optype = 0;
        return S_KW_SPECIAL;
    }
}

/* The named-unary return of optype with the expectation ex. */
static I32 S_uni(parser_state *parser, char *s, I32 optype, U8 ex)
{
    // The counterpart of S_lop for named unary operators. It sets last_unary_ptr, on which
    // S_check_uni relies, and like S_lop lets the token tell whether a parenthesis follows.
    parser->lookahead_value.tkval = optype;
    parser->expect = ex;
    parser->read_ptr = s;
    parser->last_unary_ptr = parser->token_ptr;
    parser->last_listop_type = (U16)optype;
    if (*s == '(')
        return TOK_UNARY_PAREN;
    s = S_skipspace(s);
    return *s == '(' ? TOK_UNARY_PAREN : TOK_NAMED_UNARY;
}

/* The definition of a sub or a format (key: the keyword that started it;
 * my, our or state for `my sub`; the word itself for BEGIN and friends)
 * with s before its name. */
static I32 S_lex_sub(parser_state *parser, char *s, I32 key)
{
    const bool utf8 = Tarq_lex_bufutf8();
    // The name is collected apart from token_buffer, which S_force_word overwrites when it reads
    // the name again at the end.
    char tmpbuf[TQ_TOKEN_BUFFER_SIZE];
    // The distance of the name from token_ptr. The calls below can move the text and token_ptr is
    // adjusted with it, so the name can be found again through this offset.
    SSize_t tboffset = 0;
    U8 attrful;
    bool have_name;
    bool have_proto = false;
    STRLEN len;

    if (!TQ_subname)
        TQ_subname = Tarq_newSV(0);
    s = S_skipspace(s);
    if (S_is_idfirst(s, utf8) || *s == '\'' || (s[0] == ':' && s[1] == ':')) {
        // `expect` is for a body that follows at once, `attrful` for the case that attributes come
        // first.
        parser->expect = EXPECT_BLOCK;
        attrful = EXPECT_ATTR_BLOCK;
        tboffset = s - parser->token_ptr;
        char *d = S_scan_word(s, tmpbuf, sizeof tmpbuf, true, &len);
        // A name with a package part is used as it is. Otherwise the current package is put in
        // front, or "main" if there is none.
        if (memchr(tmpbuf, ':', len)) {
            Tarq_sv_setpvn(TQ_subname, tmpbuf, len);
        } else {
            const char *pkg = TQ_curstash && HvNAME(TQ_curstash) ? HvNAME(TQ_curstash) : "main";
            Tarq_sv_setpv(TQ_subname, pkg);
            sv_catpvs(TQ_subname, "::");
            Tarq_sv_catpvn_flags(TQ_subname, tmpbuf, len, 0);
        }
        have_name = true;
        s = S_skipspace(d);
    } else {
        if (key == KW_my || key == KW_our || key == KW_state)
            Tarq_croak("Missing name in \"my sub\"");
        // Without a name the sub is an expression: after its body an operator follows and not a
        // statement.
        parser->expect = EXPECT_TERM_BLOCK;
        attrful = EXPECT_ATTR_TERM;
        sv_setpvs(TQ_subname, "?");
        have_name = false;
    }

    if (key == KW_format) {
        // Notes the depth that the format's block will have once its '=' is lexed. S_lex_equals
        // recognises that '=' by the depth still being lower.
        if (*s == '=')
            parser->format_brackets = parser->brackets + 1;
        if (have_name)
            (void)S_force_word(parser->token_ptr + tboffset, TOK_BAREWORD, false, true, true);
        return S_oper(parser, s, TOK_FORMAT);
    }

    if (*s == '(') {
        s = S_scan_str(s, false, false);
        if (!s)
            Tarq_croak("Prototype not terminated");
        /* White space goes; the characters are checked. */
        char *d = SvPVX(parser->quoted);
        // The prototype is compacted in place: n counts the characters kept and does not overtake
        // i, so no unread character is overwritten.
        const STRLEN plen = SvCUR(parser->quoted);
        const bool warn_proto = ckWARN(WARN_ILLEGAL_PROTOTYPE);
        bool bad_proto = false, in_brackets = false, after_greedy = false, must_be_last = false;
        bool underscore = false, seen_underscore = false;
        char greedy = ' ';
        STRLEN n = 0;
        for (STRLEN i = 0; i < plen; i++) {
            const char p = d[i];
            if (S_is_space(p))
                continue;
            d[n++] = p;
            // White space is removed in any case. The checks below serve the warnings and are
            // skipped when those are off.
            if (!warn_proto)
                continue;
            // Set by a character that comes after a greedy '@' or '%'. These take the remaining
            // arguments, so nothing behind them can be filled: "$@$" is reported, "$@" is not.
            if (must_be_last)
                after_greedy = true;
            if (!p || !strchr("$@%*;[]&\\_", p)) {
                bad_proto = true;
                continue;
            }
            // '_' may be last or followed by ';'. The test looks at the character after it, so it
            // is made one round later.
            if (underscore) {
                if (p != ';')
                    bad_proto = true;
                underscore = false;
            }
            if (p == '[') {
                in_brackets = true;
            } else if (p == ']') {
                // A '@' or '%' behind a backslash or within brackets asks for a real array or hash
                // and takes one argument. d[n - 2] is the character kept before this one, and with
                // n < 2 there is none.
                in_brackets = false;
            } else if ((p == '@' || p == '%') && (n < 2 || d[n - 2] != '\\') && !in_brackets) {
                must_be_last = true;
                greedy = p;
            } else if (p == '_') {
                underscore = seen_underscore = true;
            }
        }
        d[n] = '\0';
        SvCUR_set(parser->quoted, n);
        if (after_greedy)
            Tarq_warner(packWARN(WARN_ILLEGAL_PROTOTYPE), "Prototype after '%c' for %-p : %s", greedy,
                        (void *)TQ_subname, d);
        if (bad_proto)
            Tarq_warner(packWARN(WARN_ILLEGAL_PROTOTYPE), "Illegal character %sin prototype for %-p : %s",
                        seen_underscore ? "after '_' " : "", (void *)TQ_subname, d);
        have_proto = true;
        s = S_skipspace(s);
    }

    if (s[0] == ':' && s[1] != ':') {
        // A ':' follows, so attributes are expected before the body.
        parser->expect = attrful;
    } else if (*s != '{' && key == KW_sub) {
        if (!have_name) {
            if (have_proto) {
                // The scanned prototype is released before the die, as it has not been put into an
                // op yet.
                SvREFCNT_dec(parser->quoted);
                parser->quoted = NULL;
            }
            Tarq_croak("Illegal declaration of anonymous subroutine");
        }
        // "sub foo;" is a declaration without a body and is permitted, also directly before a '}'.
        if (*s != ';' && *s != '}') {
            if (have_proto) {
                SvREFCNT_dec(parser->quoted);
                parser->quoted = NULL;
            }
            Tarq_croak("Illegal declaration of subroutine %-p", (void *)TQ_subname);
        }
    }

    if (have_proto) {
        // Ownership of the string passes to the op. `quoted` is cleared so that nobody releases it
        // a second time.
        OP *proto = Tarq_newSVOP(OP_CONST, 0, parser->quoted);
        parser->quoted = NULL;
        // Queued before the name, and so returned after it: the parser sees the sub token, the
        // name and then the prototype.
        S_force_op(TOK_TERM, proto);
    }
    if (!have_name) {
        S_set_anon_subname();
        return S_plain(parser, s, TOK_ANON_SUB);
    }
    (void)S_force_word(parser->token_ptr + tboffset, TOK_BAREWORD, false, true, true);
    if (key == KW_my || key == KW_our || key == KW_state)
        return S_plain(parser, s, TOK_MY_SUB);
    return S_plain(parser, s, TOK_SUB);
}

/* A constant op of sv as a term. */
static I32 S_const_term(parser_state *parser, char *s, SV *sv)
{
    parser->lookahead_value.opval = Tarq_newSVOP(OP_CONST, 0, sv);
    return S_term(parser, s, TOK_TERM);
}

/* A keyword (positive code k; orig_keyword the remembered one) with s
 * after the word. */
static I32 S_keyword_token(parser_state *parser, char *s, I32 k, I32 orig_keyword, STRLEN len)
{
    // The op type and the way of returning come from S_keyword_kind for the regular keywords. The
    // rest are dealt with one by one in the second switch.
    const bool utf8 = Tarq_lex_bufutf8();
    I32 optype;
    switch (S_keyword_kind(k, &optype)) {
    case S_KW_LOP_TERM:
        // The array @Anytie::ISA is created here and marked as used, so that it exists when the
        // operator runs.
        if (k == KW_dbmopen) {
            GV *gv = Tarq_gv_fetchpvn_flags("Anytie::ISA", 11, GV_ADDMULTI, SVt_PVAV);
            if (gv)
                GvMULTI_on(gv);
        }
        return S_lop(optype, EXPECT_TERM, s);
    case S_KW_LOP_REF:
        // Warns about a comma after the handle, which is a common slip with these operators.
        if (k == KW_print || k == KW_printf || k == KW_say)
            S_checkcomma(s, parser->token_buffer, "filehandle");
        return S_lop(optype, EXPECT_REF, s);
    case S_KW_UNI_TERM:
        // The operator uses this variable implicitly. Fetching the glob here makes sure it exists
        // even if the program does not mention it; the same holds for `write` and the variable
        // named by a form feed.
        if (k == KW_chdir)
            (void)Tarq_gv_fetchpvn_flags("ENV", 3, GV_ADD | GV_NOTQUAL, SVt_PVHV);
        else if (k == KW_write)
            (void)Tarq_gv_fetchpvn_flags("\f", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
        return S_uni(parser, s, optype, EXPECT_TERM);
    case S_KW_UNI_DORDOR:
        return S_uni(parser, s, optype, EXPECT_TERM_OR_DORDOR);
    case S_KW_FUNC0:
        parser->lookahead_value.tkval = optype;
        parser->expect = EXPECT_OPERATOR;
        return S_plain(parser, s, TOK_FUNC_NOARGS);
    case S_KW_LOOPEX:
        // With the keyword check on, "next if $x" leaves `if` alone and "next LINE" takes the
        // label.
        s = S_force_word(s, TOK_BAREWORD, true, false, false);
        return S_oper_op(parser, s, TOK_LOOP_CONTROL, optype);
    case S_KW_SPECIAL:
        break;
    }

    switch (k) {
    case KW___FILE__: {
        // The name is copied, since a line directive can change the file for the code that
        // follows.
        GV *gv = TQ_curcop ? TQ_curcop->filegv : NULL;
        SV *file = gv && GvGP(gv) && GvSV(gv) ? Tarq_newSVsv(GvSV(gv)) : Tarq_newSV(0);
        return S_const_term(parser, s, file);
    }
    case KW___LINE__:
        // The line is put into the constant as text, formatted in decimal.
        return S_const_term(parser, s, Tarq_newSVpvf("%ld", (long)S_cop_line()));
    case KW___PACKAGE__:
        return S_const_term(parser, s,
                            TQ_curstash && HvNAME_HEK(TQ_curstash) ? Tarq_newSVhek(HvNAME_HEK(TQ_curstash))
                                                                   : Tarq_newSV(0));
    case KW___DATA__:
    case KW___END__: {
        // Lexing goes on with the text S_logical_end has set up. This function cannot dispatch
        // again by itself, so it stores the position and has the state machine start over.
        const I32 r = S_logical_end(parser, s, k);
        if (r == S_RETRY) {
            parser->read_ptr = s;
            return S_AGAIN;
        }
        return r;
    }
    case KW_AUTOLOAD: case KW_BEGIN: case KW_UNITCHECK: case KW_DESTROY: case KW_END: case KW_INIT: case KW_CHECK:
        // At the start of a statement these words define a sub without the keyword `sub`. The
        // position is set back to the word, as S_lex_sub reads it as the name.
        if (parser->expect == EXPECT_STATEMENT)
            return S_lex_sub(parser, parser->read_ptr, k);
        return S_bareword(parser, s, len, NULL, false, 0);
    case KW_CORE:
        /* Only reached with "::" after it. */
        s += 2;
        s = S_scan_word(s, parser->token_buffer, sizeof parser->token_buffer, false, &len);
        // The word after "CORE::" is looked up by itself, and overrides are not considered: this
        // is how a program reaches the built-in.
        k = Tarq_keyword(parser->token_buffer, (I32)len, false);
        if (!k)
            Tarq_croak("CORE::%s is not a keyword", parser->token_buffer);
        if (k < 0)
            k = -k;
        // Remembered so that the token's value tells the grammar that the built-in was asked for
        // by name; see the tests of orig_keyword below.
        if (k == KW_require || k == KW_do)
            orig_keyword = k;
        // "CORE::CORE" is treated as a plain word and not looked up again, so the recursion below
        // is one level deep.
        if (k == KW_CORE)
            return S_bareword(parser, s, len, NULL, false, 0);
        return S_keyword_token(parser, s, k, orig_keyword, len);
    case KW_continue:
        // With the feature on, `continue` without a block is the statement that leaves a `when`.
        // With a block it belongs to a loop, as without the feature.
        if (S_keyword_feature("switch", 6)) {
            s = S_skipspace(s);
            if (*s != '{') {
                parser->lookahead_value.tkval = OP_CONTINUE;
                parser->expect = EXPECT_OPERATOR;
                return S_plain(parser, s, TOK_FUNC_NOARGS);
            }
        }
        return S_block(parser, s, TOK_CONTINUE);
    case KW_do:
        s = S_skipspace(s);
        // "do {...}" is a block that yields a value; otherwise `do` runs a file, whose name may be
        // a bare word.
        if (*s == '{') {
            parser->expect = EXPECT_TERM_BLOCK;
            return S_plain(parser, s, TOK_DO);
        }
        if (*s != '\'')
            s = S_force_word(s, TOK_BAREWORD, true, true, false);
        parser->lookahead_value.tkval = orig_keyword == KW_do ? 1 : 0;
        return S_oper(parser, s, TOK_DO);
    case KW_eval:
        // The space is skipped before `expect` is set, as the next byte decides between a block,
        // which catches errors, and an expression, whose text is compiled at run time.
        s = S_skipspace(s);
        parser->expect = *s == '{' ? EXPECT_TERM_BLOCK : EXPECT_TERM;
        parser->lookahead_value.tkval = *s == '{' ? OP_ENTERTRY : OP_ENTEREVAL;
        parser->read_ptr = s;
        parser->last_unary_ptr = parser->token_ptr;
        if (*s == '(')
            return TOK_UNARY_PAREN;
        s = S_skipspace(s);
        return *s == '(' ? TOK_UNARY_PAREN : TOK_NAMED_UNARY;
    case KW_for:
    case KW_foreach: {
        // The token carries the line of the keyword, taken before the skip below can read further
        // lines.
        parser->lookahead_value.tkval = (I32)S_cop_line();
        s = S_skipspace(s);
        // A check of the loop variable's form and no more: the position is set back afterwards and
        // the same text is lexed in the normal way.
        if (parser->expect == EXPECT_STATEMENT && S_is_idfirst(s, utf8)) {
            // Kept as an offset, since the skips below may read more source and move the text.
            const STRLEN s_off = (STRLEN)(s - SvPVX(parser->linestr));
            char *p = s;
            if (parser->buf_end - p >= 3 && strncmp(p, "my", 2) == 0 && S_is_space(p[2]))
                p += 2;
            else if (parser->buf_end - p >= 4 && strncmp(p, "our", 3) == 0 && S_is_space(p[3]))
                p += 3;
            p = S_skipspace(p);
            // A class name may stand between `my` and the variable, as in "for my Dog $x".
            if (S_is_idfirst(p, utf8)) {
                p = S_scan_ident(p, parser->buf_end, parser->token_buffer, sizeof parser->token_buffer, true);
                p = S_skipspace(p);
            }
            if (*p != '$')
                Tarq_croak("Missing $ on loop variable");
            s = SvPVX(parser->linestr) + s_off;
        }
        return S_oper(parser, s, TOK_FOR);
    }
    case KW_my:
    case KW_our:
    case KW_state:
        // Stays set for the variables that follow, where S_pending_ident turns them into
        // declarations. In this file Tarq_yyerror resets it.
        parser->declarator = (U16)k;
        s = S_skipspace(s);
        if (S_is_idfirst(s, utf8)) {
            s = S_scan_word(s, parser->token_buffer, sizeof parser->token_buffer, true, &len);
            // "my sub" is a definition, so the name is read by S_lex_sub.
            if (len == 3 && memcmp(parser->token_buffer, "sub", 3) == 0)
                return S_lex_sub(parser, s, k);
            // A word in front of the variable names its class, as in "my Dog $x".
            parser->declared_class = S_find_in_my_stash(parser->token_buffer, len);
            if (!parser->declared_class) {
                char tmpbuf[1024];
                parser->read_ptr = s;
                // The precision keeps the message in the buffer: 14 bytes of text, up to 1000 of
                // the name and the NUL are 1015 of 1024 bytes.
                snprintf(tmpbuf, sizeof tmpbuf, "No such class %.1000s", parser->token_buffer);
                Tarq_yyerror(tmpbuf);
            }
        }
        parser->lookahead_value.tkval = 1;
        return S_oper(parser, s, TOK_MY);
    case KW_not:
        // With a parenthesis `not` behaves like a function, without one like an operator of low
        // precedence.
        if (*s == '(' || (s = S_skipspace(s), *s == '(')) {
            parser->lookahead_value.tkval = OP_NOT;
            parser->expect = EXPECT_OPERATOR;
            return S_plain(parser, s, TOK_UNARY_PAREN);
        }
        return S_oper(parser, s, TOK_LOW_NOT);
    case KW_open:
        s = S_skipspace(s);
        if (S_is_idfirst(s, utf8)) {
            const char *d = s;
            while (S_is_wordchar(d, utf8))
                d += utf8 ? UTF8SKIP(d) : 1;
            const char *t = d;
            while (S_is_space(*t))
                t++;
            // "open FOO || die" applies "||" to the handle's name and not to the result. The test
            // looks for an operator right after the bare word; "=>" is excepted.
            if (*t && strchr("|&*+-=!?:.", *t) && ckWARN_d(WARN_PRECEDENCE) && !(t[0] == '=' && t[1] == '>')) {
                const int n = (int)(d - s);
                Tarq_warner(packWARN(WARN_PRECEDENCE), "Precedence problem: open %.*s should be open(%.*s)", n, s,
                            n, s);
            }
        }
        return S_lop(OP_OPEN, EXPECT_TERM, s);
    case KW_package:
        // The name is queued first and the version, or a null, second, so the parser receives the
        // version first, as with `use`.
        s = S_force_word(s, TOK_BAREWORD, false, true, false);
        s = S_skipspace(s);
        s = S_force_strict_version(s);
        return S_oper(parser, s, TOK_PACKAGE);
    case KW_require:
        /* The statement's line is the keyword's: the module name is read
         * ahead and the space after it skipped, past the end of the line. */
        S_lower_line(parser);
        s = S_skipspace(s);
        if (S_is_digit(*s)) {
            s = S_force_version(s, false);
        } else if (*s != 'v' || !S_is_digit(s[1]) || (s = S_force_version(s, true), *s == 'v')) {
            // Emptied so that the test below sees whether S_force_word has read a name.
            parser->token_buffer[0] = '\0';
            s = S_force_word(s, TOK_BAREWORD, true, true, false);
            if (S_is_idfirst(parser->token_buffer, utf8))
                (void)Tarq_gv_stashpvn(parser->token_buffer, (U32)strlen(parser->token_buffer), GV_ADD);
            else if (*s == '<')
                Tarq_yyerror("<> should be quotes");
        }
        // 1 if the word was written as CORE::require, else 0.
        parser->lookahead_value.tkval = orig_keyword == KW_require ? 1 : 0;
        parser->expect = EXPECT_TERM;
        parser->read_ptr = s;
        parser->last_unary_ptr = parser->token_ptr;
        parser->last_listop_type = OP_REQUIRE;
        (void)S_skipspace(s);
        return TOK_REQUIRE;
    case KW_sort:
        // Warns about a comma after the name of the comparison sub.
        S_checkcomma(s, parser->token_buffer, "subroutine name");
        s = S_skipspace(s);
        if (*s == ';' || *s == ')')
            Tarq_croak("sort is now a reserved word");
        parser->expect = EXPECT_TERM;
        // A queued sub name makes S_lop return the plain operator token, since the next token
        // comes from the queue. EXPECT_TERM is what is put aside here and applies after the name.
        s = S_force_word(s, TOK_BAREWORD, true, true, false);
        return S_lop(OP_SORT, EXPECT_REF, s);
    case KW_sub:
    case KW_format:
        return S_lex_sub(parser, s, k);
    case KW_x:
        // 'x' is the repetition operator after a term and an ordinary word elsewhere.
        if (parser->expect == EXPECT_OPERATOR)
            return S_assignable(parser, s, TOK_MULTIPLICATIVE, OP_REPEAT);
        S_check_uni();
        return S_bareword(parser, s, len, NULL, false, 0);
    case KW_and:
        return S_oper(parser, s, TOK_LOW_AND);
    case KW_or:
        return S_oper_op(parser, s, TOK_LOW_OR, OP_OR);
    case KW_xor:
        return S_oper_op(parser, s, TOK_LOW_OR, OP_XOR);
    case KW_lt:
        return S_oper_op(parser, s, TOK_RELATIONAL, OP_SLT);
    case KW_gt:
        return S_oper_op(parser, s, TOK_RELATIONAL, OP_SGT);
    case KW_le:
        return S_oper_op(parser, s, TOK_RELATIONAL, OP_SLE);
    case KW_ge:
        return S_oper_op(parser, s, TOK_RELATIONAL, OP_SGE);
    case KW_eq:
        return S_oper_op(parser, s, TOK_EQUALITY, OP_SEQ);
    case KW_ne:
        return S_oper_op(parser, s, TOK_EQUALITY, OP_SNE);
    case KW_cmp:
        return S_oper_op(parser, s, TOK_EQUALITY, OP_SCMP);
    // The value of the following keywords is their line number, so the statement can be given the
    // line it starts on even if its condition spans several.
    case KW_if:
        return S_oper_op(parser, s, TOK_IF, (I32)S_cop_line());
    case KW_unless:
        return S_oper_op(parser, s, TOK_UNLESS, (I32)S_cop_line());
    case KW_while:
        return S_oper_op(parser, s, TOK_WHILE, (I32)S_cop_line());
    case KW_until:
        return S_oper_op(parser, s, TOK_UNTIL, (I32)S_cop_line());
    case KW_elsif:
        return S_oper_op(parser, s, TOK_ELSIF, (I32)S_cop_line());
    case KW_given:
        return S_oper_op(parser, s, TOK_GIVEN, (I32)S_cop_line());
    case KW_when:
        return S_oper_op(parser, s, TOK_WHEN, (I32)S_cop_line());
    case KW_else:
        return S_block(parser, s, TOK_ELSE);
    case KW_default:
        return S_block(parser, s, TOK_DEFAULT);
    case KW_local:
        return S_oper_op(parser, s, TOK_LOCAL, 0);
    // Does not go through S_lop: a parenthesis after `return` does not enclose its arguments, so
    // "return (1) + 2" returns the sum.
    case KW_return:
        return S_oper_op(parser, s, TOK_LIST_OPERATOR, OP_RETURN);
    case KW_q:
        s = S_scan_str(s, false, false);
        if (!s)
            S_missingterm(NULL);
        // OP_CONST says that the text is not interpolated.
        parser->lookahead_value.tkval = OP_CONST;
        return S_quote_term(parser, s);
    case KW_qq:
        s = S_scan_str(s, false, false);
        if (!s)
            S_missingterm(NULL);
        parser->lookahead_value.tkval = OP_STRINGIFY;
        // With single quotes as delimiters, qq still interpolates. The mark the scanner left is
        // removed, because S_lex_interp_concat would otherwise take the text as one constant.
        if (SvTYPE(parser->quoted) >= SVt_PVIV && SvIVX(parser->quoted) == '\'')
            SvIV_set(parser->quoted, 0);
        return S_quote_term(parser, s);
    case KW_qx:
        s = S_scan_str(s, false, false);
        if (!s)
            S_missingterm(NULL);
        S_readpipe_override();
        return S_quote_term(parser, s);
    // The words become a list in parentheses: '(' is returned, the list and the ')' come from the
    // queue.
    case KW_qw: {
        s = S_scan_str(s, false, false);
        if (!s)
            S_missingterm(NULL);
        // Set before the first token is queued, so that an operator is expected after the closing
        // parenthesis.
        parser->expect = EXPECT_OPERATOR;
        S_force_int(')', 0);
        // The text is taken out of the parser here, and the two statements below leave it with one
        // owner.
        SV *stuff = parser->quoted;
        parser->quoted = NULL;
        OP *words = NULL;
        STRLEN qlen = SvCUR(stuff);
        const char *d = SvPVX(stuff);
        const bool word_utf8 = SvUTF8(stuff) && !S_in_bytes();
        bool warned = false;
        /* The text is mortal while the list is built, so that a warning
         * made fatal does not leak it. */
        Tarq_sv_2mortal(stuff);
        while (qlen) {
            while (qlen && S_is_space(*d)) {
                qlen--;
                d++;
            }
            if (!qlen)
                break;
            const char *b = d;
            // The warnings are given once per list. After the first, or with the warnings off, the
            // simple loop is used to find the end of a word.
            if (!warned && ckWARN(WARN_QW)) {
                for (; qlen && !S_is_space(*d); qlen--, d++) {
                    if (*d == ',') {
                        Tarq_warner(packWARN(WARN_QW), "Possible attempt to separate words with commas");
                        warned = true;
                    } else if (*d == '#') {
                        Tarq_warner(packWARN(WARN_QW), "Possible attempt to put comments in qw() list");
                        warned = true;
                    }
                }
            } else {
                for (; qlen && !S_is_space(*d); qlen--, d++)
                    ;
            }
            SV *sv = Tarq_newSVpvn_flags(b, (STRLEN)(d - b), word_utf8 ? SVf_UTF8 : 0);
            // Each word gets the treatment of a single-quoted string, where a doubled backslash
            // stands for one.
            words = Tarq_append_elem(OP_LIST, words, Tarq_newSVOP(OP_CONST, 0, S_tokeq(sv)));
        }
        // An empty list leaves just the two parentheses.
        if (words)
            S_force_op(TOK_TERM, words);
        parser->expect = EXPECT_TERM;
        return S_plain(parser, s, '(');
    }
    case KW_m:
        s = S_scan_pat(s, OP_MATCH);
        return S_quote_term(parser, s);
    case KW_qr:
        s = S_scan_pat(s, OP_QR);
        return S_quote_term(parser, s);
    case KW_s:
        s = S_scan_subst(s);
        return S_quote_term(parser, s);
    case KW_tr:
    case KW_y:
        s = S_scan_trans(s);
        return S_quote_term(parser, s);
    case KW_use:
        // The name and the version have been queued by this call, so `use` is returned in front of
        // them.
        s = S_tokenize_use(1, s);
        return S_oper(parser, s, TOK_USE);
    case KW_no:
        s = S_tokenize_use(0, s);
        return S_oper(parser, s, TOK_USE);
    default:
        Tarq_croak("panic: yylex keyword %d", (int)k);
    }
}

/* A word at s (empty_name: the "::" of a name that starts with it). */
static I32 S_lex_word(parser_state *parser, char *s, bool empty_name)
{
    // read_ptr stays at the start of the word while it is classified: S_bareword looks at the byte
    // before it, and S_lex_sub reads the word again from there.
    parser->read_ptr = s;
    // The first part is empty, and S_bareword scans the "::" and what follows it.
    if (empty_name) {
        parser->token_buffer[0] = '\0';
        return S_bareword(parser, s, 0, NULL, false, 0);
    }
    STRLEN len;
    s = S_scan_word(s, parser->token_buffer, sizeof parser->token_buffer, false, &len);
    const char *tb = parser->token_buffer;

    /* m s y q tr qq qw qx qr take any delimiter, ':' included. */
    const bool anydelim = (len == 1 && strchr("msyq", tb[0])) ||
                          (len == 2 && ((tb[0] == 't' && tb[1] == 'r') ||
                                        (tb[0] == 'q' && (tb[1] == 'q' || tb[1] == 'w' || tb[1] == 'x' || tb[1] == 'r'))));
    // A qualified name is not a keyword. The exceptions are CORE and the quote operators, for
    // which a ':' is a delimiter, as in "s:a:b:".
    if (!anydelim && s[0] == ':' && s[1] == ':' && strcmp(tb, "CORE") != 0)
        return S_bareword(parser, s, len, NULL, false, 0);

    // Looks ahead within the buffer, without reading more source. An '=>' on a following line is
    // still found in S_bareword, for words that are no keywords.
    char *d = s;
    while (d < parser->buf_end && S_is_space(*d))
        d++;
    if (d[0] == '=' && d[1] == '>') {
        // A word before '=>' is a string, even if it is a keyword. That is why this test comes
        // before the lookup.
        S_lower_line(parser);
        parser->lookahead_value.opval = Tarq_share_word_const(S_bare_const(tb, len));
        return S_term(parser, s, TOK_BAREWORD);
    }

    /* A keyword plug-in may take the word and the text after it. */
    {
        OP *o = NULL;
        // The plug-in can insert text or read more, so the positions are kept as offsets from the
        // start of the buffer.
        const STRLEN start_off = (STRLEN)(parser->read_ptr - SvPVX(parser->linestr));
        const STRLEN s_off = (STRLEN)(s - SvPVX(parser->linestr));
        const STRLEN d_off = (STRLEN)(d - SvPVX(parser->linestr));
        // The plug-in finds read_ptr directly behind the word and reads on from there through the
        // buffer interface.
        parser->read_ptr = s;
        const int result = TQ_keyword_plugin(parser->token_buffer, len, &o);
        if (result == 0) {
            /* The plug-in may have read more source, moving the text. */
            char *const buf = SvPVX(parser->linestr);
            parser->read_ptr = buf + start_off;
            s = buf + s_off;
            d = buf + d_off;
        } else if (result == 1 || result == 2) {
            // The plug-in has consumed its text and read_ptr is where it stopped. The op it made
            // is the token's value, and the result says whether a statement or an operator comes
            // next.
            parser->lookahead_value.opval = o;
            S_lower_line(parser);
            parser->expect = result == 1 ? EXPECT_STATEMENT : EXPECT_OPERATOR;
            return result == 1 ? TOK_PLUGIN_STMT : TOK_PLUGIN_EXPR;
        } else {
            Tarq_croak("Bad plugin affecting keyword '%s'", parser->token_buffer);
        }
    }

    // A word with a single ':' at the start of a statement is a label. Words that take any
    // delimiter are left out, since "s:a:b:" is a substitution.
    if (!anydelim && parser->expect == EXPECT_STATEMENT && d < parser->buf_end && d[0] == ':' && d[1] != ':') {
        // A copy, since token_buffer is reused for the next word.
        parser->lookahead_value.pval = Tarq_savepv(tb);
        S_lower_line(parser);
        return S_plain(parser, d + 1, TOK_LABEL);
    }

    // 0 for a word that is no keyword, a positive code for one that cannot be overridden, and a
    // negative code for one that can.
    I32 k = Tarq_keyword(tb, (I32)len, false);
    I32 orig_keyword = 0;
    GV *gv = NULL;
    bool from_global = false;
    if (k < 0) {
        GV *ogv = NULL;
        GV *hgv = NULL;
        bool global_entry = false;
        // After a term the word is an operator, for which no overriding sub is looked for.
        if (parser->expect != EXPECT_OPERATOR && !(s[0] == ':' && s[1] == ':')) {
            CV *cv;
            gv = Tarq_gv_fetchpvn_flags(tb, len, 0, SVt_PVCV);
            if (gv && isGV_with_GP(gv) && GvGP(gv) && (cv = GvCVu(gv))) {
                // A sub overrides a built-in when it was imported. One defined in the package
                // itself does not, and is remembered for the warning below; methods are left out
                // of that, as they are called through an object.
                if (GvFLAGS(gv) & GVf_IMPORTED_CV)
                    ogv = gv;
                else if (!(CvFLAGS(cv) & CVf_METHOD))
                    hgv = gv;
            }
            // The global override stash is asked when the package has no override of its own, so a
            // local import takes precedence.
            if (!ogv && TQ_globalstash) {
                SV **gvp = Tarq_hv_fetch(TQ_globalstash, tb, (I32)len, 0);
                if (gvp) {
                    global_entry = true;
                    GV *g = (GV *)*gvp;
                    gv = g;
                    if (g && isGV_with_GP(g) && GvGP(g) && GvCVu(g) && (GvFLAGS(g) & GVf_IMPORTED_CV)) {
                        ogv = g;
                        from_global = true;
                    }
                }
            }
        }
        if (ogv) {
            // The negative code is kept so that S_bareword knows the word is an overridden keyword
            // and does not try it as a method name.
            orig_keyword = k;
            gv = ogv;
            k = 0;
        } else if (gv && !global_entry && -k == KW_lock && isGV_with_GP(gv) && GvGP(gv) && GvCVu(gv)) {
            // `lock` gives way to a sub of that name even if it was not imported.
            k = 0;
        } else {
            k = -k;
            if (k == KW_dump)
                Tarq_ck_warner(packWARN(WARN_MISC), "dump() better written as CORE::dump()");
            gv = NULL;
            from_global = false;
            // A sub of the same name exists but the built-in is used, which may surprise the
            // author of the program.
            if (hgv && k != KW_x && k != KW_CORE)
                Tarq_ck_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous call resolved as CORE::%s(), %s", GvNAME(hgv),
                               "qualify as such or use &");
        }
    }
    // Plain words and overridden keywords end up here together; for the latter gv is the
    // overriding sub.
    if (k == 0)
        return S_bareword(parser, s, len, gv, from_global, orig_keyword);
    // CORE has a meaning in front of "::" and is an ordinary word otherwise.
    if (k == KW_CORE && !(s[0] == ':' && s[1] == ':'))
        return S_bareword(parser, s, len, NULL, false, 0);
    return S_keyword_token(parser, s, k, orig_keyword, len);
}
