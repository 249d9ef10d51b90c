// The translator's lexer.
//
// `yylex` reads the awk script a line at a time into `linestr` and scans it
// from `bufptr`.  Tokens that carry text (names, numbers, strings,
// patterns, operators, comments) hand over the index of a STRING node in
// `yylval`.  `expectterm` tells whether an operand may start here, which
// decides whether "/" opens a pattern or divides.  While scanning, the
// lexer sets the translator flags that depend only on the words used
// (fields, FS, NF, next/exit ...) and renames awk identifiers that are
// words of the language.  Scratch text grows as needed: no input is too
// long for it.
#include "tqconv.h"

#include <cstring>

strobj *linestr;
tchar *bufptr;
int expectterm = 1;
FILE *rsfp;

int line;
const char *filename;
static std::u16string tokenbuf;
static tchar *brace_at;         // the unit that stands for a pending "}"
static tchar brace_was;

// The renamed names the program uses, separated by "|".
static std::u16string renamed_seen;

void lexer_reset() {
    linestr = str_new(80);
    str_set(linestr, u"");
    bufptr = linestr->text;
    expectterm = 1;
    line = 0;
    tokenbuf.clear();
    renamed_seen.clear();
    brace_at = nullptr;
    brace_was = 0;
}

static bool S_alpha(tchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool S_digit(tchar c) { return c >= '0' && c <= '9'; }
static bool S_alnum(tchar c) { return S_alpha(c) || S_digit(c) || c == '_'; }

void yyerror(const char *msg) {
    std::fprintf(stderr, "%s in file %s at line %d\n", msg, filename, line);
}

// The words of the language that an awk identifier may not be; such an
// identifier gets an upper-case first letter.
static const char *const renamed[] = {
    "chdir", "crypt", "chop", "chmod", "chown", "die", "each", "exec", "elsif", "eq", "eval",
    "eof", "foreach", "format", "fork", "fh", "ge", "gt", "goto", "gmtime", "hex", "join",
    "keys", "kill", "last", "local", "lt", "le", "locatime", "link", "m", "ne", "open", "ord",
    "oct", "push", "pop", "reset", "redo", "rename", "s", "shift", "select", "seek", "stat",
    "study", "sleep", "symlink", "sort", "tr", "tell", "time", "times", "until", "unless",
    "umask", "unshift", "unlink", "utime", "values", "write", "wait", "x", "y",
};

static bool S_is(const std::u16string &w, const char *s) {
    size_t i = 0;
    for (; s[i]; i++)
        if (i >= w.size() || w[i] != tchar((unsigned char)s[i]))
            return false;
    return i == w.size();
}

static void S_rename(std::u16string &w) {
    for (const char *r : renamed)
        if (S_is(w, r)) {
            std::u16string bar = u"|" + w + u"|";
            if ((u"|" + renamed_seen + u"|").find(bar) == std::u16string::npos)
                renamed_seen += (renamed_seen.empty() ? u"" : u"|") + w;
            w[0] = tchar(w[0] - 'a' + 'A');
            return;
        }
}

// The statement that sets a variable from a NAME=value argument (in $1 and
// $2): a renamed awk variable is set under its new name.  True when that
// is the long form, after which the statement goes on on a new line.
bool assign_args(strobj *str) {
    if (renamed_seen.empty()) {
        str_cat(str, u"${$1} = $2");
        return false;
    }
    // (not a pattern match: that would replace $1 and $2)
    str_cat(str, u"${index('|");
    str_cat(str, renamed_seen.c_str());
    str_cat(str, u"|', \"|$1|\") >= 0 ? ucfirst($1) : $1} = $2");
    return true;
}

static int S_string(const std::u16string &s) { return string(s.c_str(), s.size()); }

static int S_text(const char *s) {
    std::u16string w = widen(s);
    return string(w.c_str(), w.size());
}

// Scans a number: digits, "." and digits, an exponent when "e"/"E" is
// followed by a sign or a digit.  The text goes to a STRING node in yylval.
static tchar *scannum(tchar *s) {
    tokenbuf.clear();
    while (S_digit(*s))
        tokenbuf += *s++;
    if (*s == '.') {
        if (!tokenbuf.empty() || S_digit(s[1]))
            tokenbuf += *s;
        s++;
        while (S_digit(*s))
            tokenbuf += *s++;
    }
    if ((*s == 'e' || *s == 'E') && (s[1] == '+' || s[1] == '-' || S_digit(s[1]))) {
        tokenbuf += *s++;
        if (*s == '+' || *s == '-')
            tokenbuf += *s++;
        while (S_digit(*s))
            tokenbuf += *s++;
    }
    // awk reads leading zeros as decimal; in the output they would make
    // an octal number (010 is 8), or an error with an 8 or a 9
    size_t zeros = 0;
    while (zeros + 1 < tokenbuf.size() && tokenbuf[zeros] == '0' && S_digit(tokenbuf[zeros + 1]))
        zeros++;
    tokenbuf.erase(0, zeros);
    yylval = S_string(tokenbuf);
    return s;
}

[[noreturn]] static void S_fatal_line(const char *fmt) {
    Myfatal(fmt, nar(linestr->text).c_str());
}

// Scans a pattern that starts at the "/" under s, up to the next unescaped
// "/".  Inside a bracket expression every "/" and a "-" right before "]"
// get a backslash; a unit escaped in the input is copied as it is.
static tchar *scanpat(tchar *s) {
    tokenbuf.clear();
    if (*s != '/')
        S_fatal_line("Search pattern not found:\n%s");
    s++;
    while (*s && *s != '\n' && *s != '/') {
        if (*s == '\\') {
            if (s[1] == '/' || s[1] == '\\' || s[1] == '[') {
                tokenbuf += *s++;
                tokenbuf += *s++;
            } else {
                tokenbuf += *s++;
            }
            continue;
        }
        if (*s == '[') {
            tokenbuf += *s++;
            while (*s && *s != '\n' && *s != ']') {
                if (*s == '\\') {
                    tokenbuf += *s++;
                    if (*s && *s != '\n')
                        tokenbuf += *s++;
                    continue;
                }
                if (*s == '/' || (*s == '-' && s[1] == ']'))
                    tokenbuf += '\\';
                tokenbuf += *s++;
            }
            if (*s != ']')
                break;
        }
        tokenbuf += *s++;
    }
    if (*s != '/')
        S_fatal_line("Search pattern not terminated:\n%s");
    yylval = S_string(tokenbuf);
    return s + 1;
}

// The next line of the script into linestr; false at its end.
static bool S_nextline() {
    if (!rsfp)
        return false;
    line++;
    if (!str_gets(linestr, rsfp)) {
        if (rsfp != stdin)
            std::fclose(rsfp);
        rsfp = nullptr;
        str_set(linestr, u"");
        bufptr = linestr->text;
        return false;
    }
    bufptr = linestr->text;
    return true;
}

static void S_dropline() {
    bufptr = linestr->text + linestr->length;
}

#define RET(tok, et)                                                                               \
    do {                                                                                           \
        bufptr = s;                                                                                \
        expectterm = (et);                                                                         \
        return (tok);                                                                              \
    } while (0)

int yylex() {
    tchar *s = bufptr;
    yylval = 0;
    for (;;) {
        tchar c = *s;
        switch (c) {
        case 0:
            if (!S_nextline()) {
                bufptr = linestr->text;
                return 0;
            }
            s = bufptr;
            continue;
        case ' ':
        case '\t':
            s++;
            continue;
        case '\n':
            bufptr = s;
            S_dropline();
            expectterm = 1;
            return TK_NEWLINE;
        case '\\':
            if (s[1] == '\n' || s[1] == 0) {
                S_dropline();
                s = bufptr;
                continue;
            }
            yyerror("Ignoring spurious backslash");
            s++;
            continue;
        case '!':
            if (s[1] == '=') {
                s += 2;
                yylval = S_text("!=");
                RET(TK_RELOP, 1);
            }
            if (s[1] == '~') {
                s += 2;
                yylval = S_text("!~");
                RET(TK_MATCHOP, 1);
            }
            s++;
            RET(TK_NOT, 1);
        case '"': {
            const tchar *e = cpy2(tokenbuf, s + 1, '"');
            if (*e != '"')
                S_fatal_line("String not terminated:\n%s");
            yylval = S_string(tokenbuf);
            s = const_cast<tchar *>(e) + 1;
            RET(TK_STRING, 0);
        }
        case '#': {
            tokenbuf.assign(s);
            yylval = S_string(tokenbuf);
            bufptr = s;
            S_dropline();
            expectterm = 1;
            return TK_COMMENT;
        }
        case '$': {
            s++;
            if (*s == '0' && !S_digit(s[1])) {
                s++;
                do_chop = need_entire = 1;
                yylval = S_text("0");
                RET(TK_VAR, 0);
            }
            if (S_digit(*s)) {
                tokenbuf.clear();
                long n = 0;
                while (S_digit(*s)) {
                    if (n <= FIELD_VARS_MAX)
                        n = n * 10 + (*s - '0');
                    tokenbuf += *s++;
                }
                do_split = 1;
                if (n > FIELD_VARS_MAX)
                    split_to_array = 1;
                else if (n > maxfld)
                    maxfld = int(n);
                yylval = S_string(tokenbuf);
                RET(TK_FIELD, 0);
            }
            if (S_alpha(*s)) {
                tokenbuf.clear();
                while (S_alnum(*s))
                    tokenbuf += *s++;
                S_rename(tokenbuf);
                do_split = split_to_array = 1;
                // $NF counts the fields, as NF does: the record loses its
                // line end first, or the split would count an empty
                // field after it.
                if (tokenbuf == u"NF")
                    do_chop = 1;
                yylval = S_string(tokenbuf);
                // An operand ends here: a "/" after it divides.
                RET(TK_SVFIELD, 0);
            }
            do_split = split_to_array = 1;
            RET(TK_VFIELD, 0);
        }
        case '%':
        case '*':
        case '^':
        case '+':
        case '-':
            if ((c == '+' || c == '-') && s[1] == c) {
                s += 2;
                RET(c == '+' ? TK_INCR : TK_DECR, 1);
            }
            // "**" and "**=" are awk's other spelling of "^" and "^="
            if (c == '*' && s[1] == '*') {
                if (s[2] == '=') {
                    yylval = S_text("**=");
                    s += 3;
                    RET(TK_ASGNOP, 1);
                }
                s += 2;
                RET('^', 1);
            }
            if (s[1] == '=') {
                yylval = c == '^' ? S_text("**=") : string(s, 2);
                s += 2;
                RET(TK_ASGNOP, 1);
            }
            s++;
            RET(c, 1);
        case '&':
            if (s[1] == '&') {
                s += 2;
                RET(TK_ANDAND, 1);
            }
            s++;
            RET('&', 1);
        case '(':
            s++;
            RET('(', 1);
        case ')':
        case ':':
        case '?':
        case '[':
        case ']':
        case '{':
            s++;
            RET(c, 0);
        case ',':
            s++;
            RET(',', 1);
        case '.':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            s = scannum(s);
            RET(TK_NUMBER, 0);
        case '/':
            if (expectterm) {
                s = scanpat(s);
                RET(TK_REGEX, 1);
            }
            if (s[1] == '=') {
                yylval = S_text("/=");
                s += 2;
                RET(TK_ASGNOP, 1);
            }
            s++;
            RET('/', 1);
        case ';':
            if (s[1] == '\n') {
                s += 2;
                RET(TK_SEMINEW, 1);
            }
            s++;
            RET(';', 1);
        case '<':
            if (s[1] == '=') {
                yylval = S_text("<=");
                s += 2;
                RET(TK_RELOP, 1);
            }
            s++;
            RET('<', 1);
        case '=':
            if (s[1] == '=') {
                yylval = S_text("==");
                s += 2;
                RET(TK_RELOP, 1);
            }
            yylval = S_text("=");
            s++;
            RET(TK_ASGNOP, 1);
        case '>':
            if (s[1] == '>') {
                yylval = S_text(">>");
                s += 2;
                RET(TK_GRGR, 1);
            }
            if (s[1] == '=') {
                yylval = S_text(">=");
                s += 2;
                RET(TK_RELOP, 1);
            }
            s++;
            RET('>', 1);
        case '|': {
            if (s[1] == '|') {
                s += 2;
                RET(TK_OROR, 1);
            }
            s++;
            while (*s == ' ' || *s == '\t')
                s++;
            static const tchar gl[] = u"getline";
            size_t k = 0;
            while (gl[k] && s[k] == gl[k])
                k++;
            if (!gl[k] && !S_alnum(s[k]))
                RET('p', 1);
            RET('|', 1);
        }
        case '}': {
            // ";" now, "}" on the next call: the unit that stands for it is
            // the "}" itself, or the last of the white space that ends the
            // line (so that line end yields no newline token).
            tchar *t = s + 1;
            while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r' || *t == '\f')
                t++;
            if (!*t && t > s + 1)
                s = t - 1;
            brace_at = s;
            brace_was = *s;
            *s = TBRACE;
            RET(';', 1);
        }
        case TBRACE:
            // The line reads as it was again (for messages that show it).
            if (s == brace_at)
                *s = brace_was;
            brace_at = nullptr;
            s++;
            RET('}', 1);
        case '~':
            s++;
            yylval = S_text("~");
            RET(TK_MATCHOP, 1);
        default:
            break;
        }
        if (!S_alpha(c)) {
            std::fprintf(stderr, "Unrecognized character %c in file %s line %d--ignoring.\n",
                         char(tbyte(c)), filename, line);
            s++;
            continue;
        }
        // An identifier or a keyword.
        tokenbuf.clear();
        while (S_alnum(*s))
            tokenbuf += *s++;
        int idtype = *s == '(' ? TK_USERFUN : TK_VAR;
        struct kw { const char *word; int tok; };
        static const kw keywords[] = {
            {"BEGIN", TK_BEGIN}, {"END", TK_END}, {"if", TK_IF}, {"else", TK_ELSE},
            {"while", TK_WHILE}, {"for", TK_FOR}, {"do", TK_DO}, {"in", TK_IN},
            {"break", TK_BREAK}, {"continue", TK_CONTINUE}, {"return", TK_RET},
            {"delete", TK_DELETE}, {"function", TK_FUNCTION}, {"print", TK_PRINT},
            {"printf", TK_PRINTF}, {"getline", TK_GETLINE}, {"substr", TK_SUBSTR},
            {"index", TK_INDEX}, {"match", TK_MATCH}, {"sub", TK_SUB}, {"gsub", TK_GSUB},
        };
        for (const kw &k : keywords)
            if (S_is(tokenbuf, k.word))
                RET(k.tok, 1);
        if (S_is(tokenbuf, "next") || S_is(tokenbuf, "exit")) {
            saw_line_op = 1;
            RET(tokenbuf[0] == 'n' ? TK_NEXT : TK_EXIT, 1);
        }
        if (S_is(tokenbuf, "split"))
            RET(TK_SPLIT, 0);
        if (S_is(tokenbuf, "sprintf"))
            RET(old_awk ? TK_SPRINTF_OLD : TK_SPRINTF_NEW, 1);
        struct fn { const char *word; int type; };
        static const fn fun1[] = {
            {"length", LENGTH}, {"log", LOG}, {"exp", EXP}, {"sqrt", SQRT}, {"int", INT},
            {"cos", COS}, {"sin", SIN}, {"rand", RAND}, {"srand", SRAND}, {"system", SYSTEM},
            {"close", CLOSE},
        };
        for (const fn &f : fun1)
            if (S_is(tokenbuf, f.word)) {
                if (f.type == CLOSE)
                    do_fancy_opens = 1;
                yylval = f.type;
                RET(TK_FUN1, 1);
            }
        if (S_is(tokenbuf, "atan2")) {
            yylval = ATAN2;
            RET(TK_FUNN, 1);
        }
        if (S_is(tokenbuf, "ARGV")) {
            yylval = numary(S_text("ARGV"));
            RET(TK_VAR, 0);
        }
        if (S_is(tokenbuf, "FILENAME")) {
            yylval = S_text("ARGV");
            RET(TK_VAR, 0);
        }
        if (S_is(tokenbuf, "FS")) {
            if (saw_FS++ == 0 && in_begin) {
                const tchar *d = s;
                while (*d == ' ' || *d == '\t')
                    d++;
                if (*d++ == '=') {
                    while (*d == ' ' || *d == '\t')
                        d++;
                    if (d[0] == '"' && d[1] && d[1] != '\n' && d[1] != '\\' && d[2] == '"')
                        const_FS = d[1];
                }
            }
            yylval = S_text("FS");
            RET(idtype, 0);
        }
        static const char *const special[][2] = {
            {"RS", "/"}, {"OFS", ","}, {"ORS", "\\"}, {"OFMT", "OFMT"}, {"SUBSEP", ";"},
        };
        for (auto &sp : special)
            if (S_is(tokenbuf, sp[0])) {
                if (sp[0][0] == 'R')
                    saw_RS = 1;
                else if (sp[0][0] == 'O' && sp[0][1] == 'F' && sp[0][2] == 'S')
                    saw_OFS = 1;
                else if (sp[0][0] == 'O' && sp[0][1] == 'R')
                    saw_ORS = 1;
                yylval = S_text(sp[1]);
                RET(idtype, 0);
            }
        if (S_is(tokenbuf, "NF")) {
            split_to_array = do_split = do_chop = 1;
            yylval = S_text("NF");
            RET(idtype, 0);
        }
        S_rename(tokenbuf);
        yylval = S_string(tokenbuf);
        RET(idtype, 0);
    }
}
