// The code generator: walks the parse tree and builds the text of the
// translated program.
//
// `walk` returns a new string object (owned by the caller) with the text of
// a subtree, and reports whether that text is a number (1), a variable that
// type inference marked numeric (2) or neither (0).  Each text also has a
// precedence; a text used as a value inside a tighter operator is wrapped
// in parentheses.  Statements carry their indentation; the formatter
// (format.cpp) tidies blank lines and breaks long lines afterwards.
// Literal characters are protected with TMARK so that nothing later takes
// them for syntax.
#include "tqconv.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

char saw_subst, saw_system;
static bool saw_open;
static bool exit_direct, exit_begin;
strobj *opens, *subs, *curargs;
static std::vector<std::u16string> nameary;   // field names of "-n", from 1
int arymax;

enum : int {
    P_MIN = 0, P_LISTOP = 10, P_ASSIGN = 15, P_COND = 20, P_DOTDOT = 25, P_OROR = 30,
    P_ANDAND = 35, P_MATCH_FN = 35, P_REL = 55, P_UNI = 60, P_ADD = 75, P_MUL = 80,
    P_MATCH = 85, P_UNARY = 90, P_POW = 95, P_AUTO = 100, P_MAX = 999
};

static const tchar *const REMETA = u"*+?.[]()|^$\\";

static inline int op(int node, int k) { return ops[node + k].ival; }

// Set just before a variable or field is walked as the target of a store:
// the node walked next takes it (an element read elsewhere is created, as
// awk creates it; a computed field read elsewhere can be the record).
static bool S_lval_next;

// The index text of the computed field a store was last made to, when it
// can be 0: the record is then refreshed by a split, not a join.
static strobj *S_field0;

static strobj *S_walk_target(int level, int node, int *num, int minprec) {
    if (S_field0) {
        str_free(S_field0);
        S_field0 = nullptr;
    }
    S_lval_next = true;
    strobj *s = walk(1, level, node, num, minprec);
    S_lval_next = false;
    return s;
}

static bool S_is_field(int node) {
    return node && (node_type(node) == FLD || node_type(node) == VFLD);
}

// The longest index of a field reference written twice in its translation
// (once to test for field 0, once to subscript).
static constexpr size_t S_INDEX_TWICE_MAX = 64;

// True when walking the subtree twice changes nothing: no store, call or
// input in it.
static bool S_pure(int node) {
    if (!node)
        return true;
    switch (node_type(node)) {
    case STRING:
        return true;
    case VAR: case NUM: case STR: case FLD: case VFLD: case ADD: case SUBTRACT:
    case MULT: case DIV: case MOD: case POW: case UMINUS: case UPLUS: case PAREN:
    case CONCAT: case COMMA:
        for (int i = 1; i <= node_len(node); i++)
            if (!S_pure(op(node, i)))
                return false;
        return true;
    default:
        return false;
    }
}
static inline const tchar *optext(int node) { return ops[node + 1].cval; }

static bool S_isre_meta(tchar c) { return c && tindex(REMETA, c); }

// The blank separator literal, its blank protected: a long line is never
// broken inside it.
static const tchar QBLANK[] = {u'\'', tchar(u' ' | TMARK), u'\'', 0};

static void S_protect_cat(strobj *str, const tchar *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        tchar c = tchar(s[i] | TMARK);
        str_ncat(str, &c, 1);
    }
}

static void S_num_cat(strobj *str, long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", n);
    str_cat(str, widen(buf).c_str());
}

// The variable that holds field n when fields are kept one per variable.
static void S_fieldvar(strobj *str, int n) {
    if (n >= 1 && n <= arymax) {
        str_cat(str, u"$");
        str_cat(str, nameary[n].c_str());
    } else {
        str_cat(str, u"$Fld");
        S_num_cat(str, n);
    }
}

// Appends a walked subtree and frees it.
static void S_walkcat(strobj *str, int useval, int level, int node, int *num, int minprec) {
    str_take(str, walk(useval, level, node, num, minprec));
}

// The fields joined again with the output field separator.
static void S_joined_fields(strobj *str) {
    const tchar *sep = saw_OFS ? u"$," : QBLANK;
    str_cat(str, u"join(");
    str_cat(str, sep);
    if (split_to_array) {
        str_cat(str, u",@Fld)");
        return;
    }
    str_cat(str, u", ");
    for (int i = 1; i <= maxfld; i++) {
        S_fieldvar(str, i);
        str_cat(str, i < maxfld ? u"," : u")");
    }
    if (maxfld < 1)
        str_cat(str, u")");
}

// An arithmetic value: printed or joined, awk writes it as an integer when
// it is one, else in the format OFMT (print) or CONVFMT (concatenation).
static bool S_is_arith(int node) {
    while (node && node_type(node) == PAREN)
        node = op(node, 1);
    if (!node)
        return false;
    switch (node_type(node)) {
    case ADD: case SUBTRACT: case MULT: case DIV: case MOD: case POW: case UMINUS:
    case LOG: case EXP: case SQRT: case SIN: case COS: case ATAN2: case RAND:
        return true;
    case NUM: {
        // a literal with a fraction or an exponent
        int t = op(node, 1);
        return t && node_type(t) == STRING &&
               (tindex(optext(t), '.') || tindex(optext(t), 'e') || tindex(optext(t), 'E'));
    }
    default:
        return false;
    }
}

static bool saw_num, saw_srand, saw_fmt, saw_close, saw_fflush, saw_mod;

static void S_flatten(int node, std::vector<int> &items, std::vector<int> &gaps);

// What the program stores into each simple variable, and (under the
// array's name with "[]" after it) into the elements of each array: a set
// of STORE_ bits.  A variable of only arithmetic and integer stores, one at
// least arithmetic, holds numbers, some of them perhaps fractions; one of
// only string stores (literals, concatenations, substr, sprintf, the case
// functions) holds strings; any other store (a field or another variable,
// getline, sub, a loop key, a function's parameter) may be either.
static std::map<std::u16string, int> S_stores;

enum { STORE_INT = 1, STORE_ARITH = 2, STORE_OTHER = 4, STORE_STRING = 8 };

static const tchar *S_simple_name(int node) {
    if (node && node_type(node) == VAR && node_len(node) == 1 && node_type(op(node, 1)) == STRING)
        return optext(op(node, 1));
    return nullptr;
}

// The key of S_stores for a simple variable or an array element.
static bool S_store_key(int node, std::u16string &key) {
    if (const tchar *n = S_simple_name(node)) {
        key = n;
        return true;
    }
    if (node && node_type(node) == VAR && node_len(node) == 2 && node_type(op(node, 1)) == STRING) {
        key = optext(op(node, 1));
        key += u"[]";
        return true;
    }
    return false;
}

static int S_stored(int node) {
    std::u16string key;
    if (!S_store_key(node, key))
        return STORE_OTHER;
    auto it = S_stores.find(key);
    return it == S_stores.end() ? 0 : it->second;
}

static void S_note_store(int target, int kind) {
    std::u16string key;
    if (S_store_key(target, key))
        S_stores[key] |= kind;
}

static void S_note_array(const tchar *name) {
    std::u16string key = name;
    key += u"[]";
    S_stores[key] |= STORE_OTHER;
}

// A value that awk always takes as a string.
static bool S_is_string_expr(int node) {
    while (node && node_type(node) == PAREN)
        node = op(node, 1);
    if (!node)
        return false;
    switch (node_type(node)) {
    case STR: case CONCAT: case SUBSTR: case SPRINTF:
        return true;
    case USERFUN: {
        const tchar *n = optext(op(node, 1));
        return teq(n, u"toupper") || teq(n, u"tolower");
    }
    default:
        return false;
    }
}

// The most arguments any call passes to each user function.
static std::map<std::u16string, size_t> S_calls;

static void S_scan_calls(int node) {
    if (!node || node_type(node) == STRING)
        return;
    if (node_type(node) == USERFUN && op(node, 2)) {
        std::vector<int> items, gaps;
        S_flatten(op(node, 2), items, gaps);
        size_t &n = S_calls[optext(op(node, 1))];
        n = std::max(n, items.size());
    }
    for (int i = 1; i <= node_len(node); i++)
        S_scan_calls(op(node, i));
}

static void S_scan_stores(int node) {
    if (!node || node_type(node) == STRING)
        return;
    int t = node_type(node);
    if (t == ASSIGN) {
        int r = op(node, 3);
        int rt = r ? node_type(r) : 0;
        int kind = tlen(optext(op(node, 1))) > 1 || S_is_arith(r) ? STORE_ARITH :
                   rt == NUM || rt == POSTINCR || rt == PREINCR || rt == POSTDECR ||
                   rt == PREDECR ? STORE_INT : S_is_string_expr(r) ? STORE_STRING : STORE_OTHER;
        S_note_store(op(node, 2), kind);
    } else if (t == POSTINCR || t == PREINCR || t == POSTDECR || t == PREDECR) {
        S_note_store(op(node, 1), STORE_INT);
    } else if (t == GETLINE && node_len(node) >= 1) {
        S_note_store(op(node, 1), STORE_OTHER);
    } else if ((t == SUB || t == GSUB) && node_len(node) == 3) {
        S_note_store(op(node, 3), STORE_OTHER);
    } else if (t == DEFINED && node_len(node) == 2) {
        S_note_store(op(node, 2), STORE_OTHER);   // the key of for (k in a)
    } else if (t == SPLIT) {
        S_note_array(optext(op(node, 2)));
    } else if (t == USERDEF || t == USERFUN) {
        // a parameter that a call passes, and an array passed to a
        // function (which may store anything into it); the parameters
        // past those of every call are the function's own variables
        std::vector<int> items, gaps;
        S_flatten(op(node, 2), items, gaps);
        size_t passed = t == USERDEF ? S_calls[optext(op(node, 1))] : 0;
        for (size_t i = 0; i < items.size(); i++) {
            int a = items[i];
            if (t == USERDEF && i < passed)
                S_note_store(a, STORE_OTHER);
            if (a && (node_type(a) == VAR || node_type(a) == STAR) && node_len(a) == 1 &&
                node_type(op(a, 1)) == STRING)
                S_note_array(optext(op(a, 1)));
        }
    }
    for (int i = 1; i <= node_len(node); i++)
        S_scan_stores(op(node, i));
}

static bool S_is_numvar(int node) {
    const tchar *n = S_simple_name(node);
    if (!n)
        return false;
    int m = S_stored(node);
    return (m & STORE_ARITH) && !(m & (STORE_OTHER | STORE_STRING));
}

// The language's ++ steps a string such as "A" or "007" as a word; awk
// adds 1 to its number.  ++ is kept for a variable or element that only
// ever holds numbers (or nothing).
static bool S_incr_plain(int node) {
    return !(S_stored(node) & (STORE_OTHER | STORE_STRING));
}

// A variable or element of only string stores.
static bool S_is_strvar(int node) {
    return S_stored(node) == STORE_STRING;
}

static void S_numcat(strobj *str, int level, int node, int *num, const tchar *fmt) {
    str_cat(str, u"&Num(");
    S_walkcat(str, 1, level, node, num, P_LISTOP + 1);
    str_cat(str, u", ");
    str_cat(str, fmt);
    str_cat(str, u")");
    saw_num = saw_fmt = true;
}

// Set while the items of a print list are walked.
static bool S_print_items;

// Set while the main loop's actions are walked (not a function's body).
static bool S_in_main;

// Set while a function's body is walked, and when a function of a
// program with an END part holds an exit.
static bool S_in_func, S_fexit_end;

static bool saw_chr, saw_cmp, saw_gre, saw_logsqrt, saw_fsplit, saw_hsplit;

// The conversions of a literal format in order, one letter for each
// argument taken ("*" for a width or precision from the arguments).
static std::u16string S_conversions(const tchar *f) {
    std::u16string r;
    for (const tchar *p = f; *p; p++) {
        if (*p != '%')
            continue;
        if (*++p == '%')
            continue;
        while (*p && tindex(u"-+ #0", *p))
            p++;
        auto count = [&] {
            if (*p == '*') {
                r += u'*';
                p++;
            } else {
                while (*p >= '0' && *p <= '9')
                    p++;
            }
        };
        count();
        if (*p == '.') {
            p++;
            count();
        }
        while (*p && tindex(u"hlLqjzt", *p))
            p++;
        if (!*p)
            break;
        r += *p;
    }
    return r;
}

static void S_flatten(int node, std::vector<int> &items, std::vector<int> &gaps) {
    if (node && node_type(node) == COMMA) {
        S_flatten(op(node, 1), items, gaps);
        gaps.push_back(op(node, 2));
        items.push_back(op(node, 3));
    } else {
        items.push_back(node);
    }
}

static void S_valuecat(strobj *str, int level, int node, int *num, int minprec,
                       const tchar *numfmt);

// True when walking the subtree may change a variable or field: a store,
// a match (RSTART, RLENGTH), a substitution, input, a call.
static bool S_has_effects(int node) {
    if (!node || node_type(node) == STRING)
        return false;
    switch (node_type(node)) {
    case ASSIGN: case POSTINCR: case POSTDECR: case PREINCR: case PREDECR: case MATCH:
    case SUB: case GSUB: case GETLINE: case USERFUN: case SPLIT: case SRAND:
        return true;
    default:
        for (int i = 1; i <= node_len(node); i++)
            if (S_has_effects(op(node, i)))
                return true;
        return false;
    }
}

// Set while a print or printf list with such an item is walked: the
// language passes its variables and fields themselves, which a later item
// may change before they are printed (print match(s, r), RSTART); awk
// prints each item's value as it was reached, so they are copied.
static bool S_copy_items;

static bool S_copied(int node) {
    return node && (node_type(node) == VAR || S_is_field(node)) && !S_is_numvar(node);
}

// An item of a print or printf list.
static void S_itemcat(strobj *str, int level, int node, int *num, int minprec,
                      const tchar *numfmt) {
    if (!S_copy_items || !S_copied(node)) {
        S_valuecat(str, level, node, num, minprec, numfmt);
        return;
    }
    str_cat(str, u"('' . ");
    S_valuecat(str, level, node, num, P_ADD + 1, numfmt);
    str_cat(str, u")");
}

// A number written out that is a byte's code.
static bool S_is_byte_literal(int node) {
    if (!node || node_type(node) != NUM || node_type(op(node, 1)) != STRING)
        return false;
    const tchar *t = optext(op(node, 1));
    long v = 0;
    for (; *t; t++) {
        if (*t < '0' || *t > '9' || v > 255)
            return false;
        v = v * 10 + (*t - '0');
    }
    return v <= 255;
}

// The arguments of printf and sprintf.  With a literal format, arithmetic
// for "%s" is written as awk converts it (CONVFMT), and "%c" of a string is
// its first character.
static void S_format_args(strobj *str, int level, int list) {
    int num;
    std::vector<int> items, gaps;
    S_flatten(list, items, gaps);
    int f = items[0];
    if (items.size() < 2 || !f || node_type(f) != STR) {
        S_valuecat(str, level, list, &num, P_MIN, nullptr);
        return;
    }
    std::u16string conv = S_conversions(optext(op(f, 1)));
    S_walkcat(str, 1, level, f, &num, P_LISTOP + 1);
    for (size_t i = 1; i < items.size(); i++) {
        str_cat(str, u", ");
        S_walkcat(str, 0, level, gaps[i - 1], &num, P_MIN);
        tchar c = i - 1 < conv.size() ? conv[i - 1] : 0;
        int a = items[i];
        if (S_copy_items && S_copied(a)) {
            S_itemcat(str, level, a, &num, P_LISTOP + 1, c == 's' ? u"$CONVFMT" : nullptr);
        } else if (c == 's') {
            S_valuecat(str, level, a, &num, P_LISTOP + 1, u"$CONVFMT");
        } else if (c == 'c' && (S_is_string_expr(a) || S_is_strvar(a))) {
            // a string's first character, though it looks like a number
            str_cat(str, u"ord(");
            S_valuecat(str, level, a, &num, P_LISTOP + 1, nullptr);
            str_cat(str, u")");
        } else if (c == 'c' && !S_is_byte_literal(a)) {
            str_cat(str, u"&Chr(");
            S_valuecat(str, level, a, &num, P_LISTOP + 1, nullptr);
            str_cat(str, u")");
            saw_chr = true;
        } else {
            S_valuecat(str, level, a, &num, P_LISTOP + 1, nullptr);
        }
    }
}

// A condition kept as a value is 1 or 0 in awk; the language's false is
// the empty string, and && and || give one of their operands.
static bool S_is_truth(int node) {
    while (node && (node_type(node) == PAREN || node_type(node) == CPAREN ||
                    node_type(node) == RPAREN || node_type(node) == MPAREN))
        node = op(node, 1);
    if (!node)
        return false;
    int t = node_type(node);
    return t == RELOP || t == DEFINED || t == MATCHOP || t == CNOT || t == CANDAND ||
           t == COROR || t == REGEX;
}

// Appends the text of a subtree used as a value that is kept (printed,
// stored, joined, passed or returned).
static void S_valuecat(strobj *str, int level, int node, int *num, int minprec,
                       const tchar *numfmt) {
    if (numfmt && (S_is_arith(node) || S_is_numvar(node))) {
        S_numcat(str, level, node, num, numfmt);
    } else if (S_is_truth(node)) {
        str_cat(str, u"(");
        S_walkcat(str, 1, level, node, num, P_COND + 1);
        str_cat(str, u" ? 1 : 0)");
    } else {
        strobj *t = walk(1, level, node, num, minprec);
        // NR before the first record is 0 (the line counter is not set
        // yet); in the main loop a record has been read
        if (!S_in_main && teq(t->text, u"$."))
            str_set(t, u"($. || 0)");
        str_take(str, t);
    }
}

// A store into a field (or NF) rebuilds the record from the fields, as awk
// does: the statement "STORE, $_ = join(OFS, fields)", as a value the store's
// own value.
static void S_split_expr(strobj *str, int level);

// The record made again after a store into a field: the fields joined, or,
// when the store may have been to field 0 (the record itself), the
// record split into fields.
static void S_refresh_record(strobj *str) {
    if (!S_field0) {
        str_cat(str, u"$_ = ");
        S_joined_fields(str);
        return;
    }
    str_cat(str, u"((");
    str_take(str, S_field0);
    S_field0 = nullptr;
    str_cat(str, u") ? ($_ = ");
    S_joined_fields(str);
    str_cat(str, u") : (");
    S_split_expr(str, 0);
    str_cat(str, u"))");
}

static strobj *S_rejoin(int useval, strobj *store, int *prec) {
    strobj *str = str_make(useval ? u"(" : u"");
    str_take(str, store);
    str_cat(str, u", ");
    S_refresh_record(str);
    if (useval) {
        str_cat(str, u")[0]");
        *prec = 999;
    } else {
        *prec = 10;
    }
    return str;
}

// A store into a count kept as an array's last index (ARGC, NF): `o` is
// the assignment's operator, count the count's own text and off what the
// count adds to the last index; `= v` sets the last index to v - off,
// `op= v` computes the new count from the old one first.
static void S_count_store(strobj *str, const tchar *last, const tchar *count, const tchar *off, const tchar *o,
                          int level, int value, int *numeric) {
    str_set(str, last);
    str_cat(str, u" = (");
    if (!teq(o, u"=")) {
        str_cat(str, count);
        str_cat(str, u" ");
        str_ncat(str, o, tlen(o) - 1);
        str_cat(str, u" (");
    }
    S_walkcat(str, 1, level, value, numeric, P_MIN);
    str_cat(str, teq(o, u"=") ? u") - " : u")) - ");
    str_cat(str, off);
    *numeric |= 1;
}

// The list of a print without arguments: the fields when one was assigned,
// else the record (with its leading blank).
static void S_print_nolist(strobj *str) {
    if (!lval_field) {
        str_cat(str, u" $_");
        return;
    }
    str_cat(str, u" ");
    if (split_to_array) {
        str_cat(str, u"join(");
        str_cat(str, saw_OFS ? u"$," : QBLANK);
        str_cat(str, u",@Fld)");
    } else {
        for (int i = 1; i <= maxfld; i++) {
            S_fieldvar(str, i);
            if (i < maxfld)
                str_cat(str, u", ");
        }
    }
}

// The pattern that splits at the constant field separator or a newline.
// A separator that would negate or end the class, escape the newline, end
// the pattern or interpolate gets a backslash.
static void S_fs_class(strobj *str) {
    str_cat(str, u"/[");
    if (tindex(u"^\\]/$@", const_FS))
        str_cat(str, u"\\");
    str_chr(str, const_FS);
    str_cat(str, u"\\n]/");
}

void emit_split(strobj *str, int level) {
    if (split_to_array) {
        str_cat(str, u"@Fld");
    } else {
        str_cat(str, u"(");
        for (int i = 1; i <= maxfld; i++) {
            S_fieldvar(str, i);
            str_cat(str, i < maxfld ? u"," : u")");
        }
        if (maxfld < 1)
            str_cat(str, u")");
    }
    if (const_FS) {
        str_cat(str, u" = split(");
        S_fs_class(str);
        str_cat(str, u", $_, -1);\n");
    } else if (saw_FS) {
        str_cat(str, u" = &Fsplit($FS, $_);\n");
        saw_fsplit = true;
    } else {
        // splitting on blanks gives an empty field only past trailing
        // blanks, which awk does not count
        str_cat(str, u" = split(");
        str_cat(str, QBLANK);
        str_cat(str, u", $_);\n");
    }
    tab(str, level);
}

// The split statement as an expression: without its ";", newline and
// indentation.
static void S_split_expr(strobj *str, int level) {
    strobj *split = str_new(0);
    emit_split(split, level);
    str_2ptr(split);
    size_t n = split->length;
    while (n && (split->text[n - 1] == ' ' || split->text[n - 1] == '\t' ||
                 split->text[n - 1] == '\n' || split->text[n - 1] == ';'))
        n--;
    str_ncat(str, split->text, n);
    str_free(split);
}

// True when a walked text is a quoted literal: it begins and ends with the
// same (unprotected) quote.
static bool S_quoted(strobj *s) {
    str_2ptr(s);
    return s->length >= 2 && (s->text[0] == '\'' || s->text[0] == '"') &&
           s->text[s->length - 1] == s->text[0];
}

// The handle named after the characters of a quoted literal: letters in
// upper case, digits kept, anything else "_"; "_FH" when no "_" resulted.
static std::u16string S_handle(strobj *lit) {
    std::u16string h;
    bool under = false;
    for (size_t i = 1; i + 1 < lit->length; i++) {
        tchar c = tbyte(lit->text[i]);
        if (c >= 'a' && c <= 'z')
            h += tchar(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            h += c;
        else {
            h += u'_';
            under = true;
        }
    }
    if (!under)
        h += u"_FH";
    return h;
}

// The text of a string literal.  Single quotes unless the text holds a
// quote or a backslash.  Escapes that mean the same in both languages are
// kept; any other backslash is doubled.  In double quotes "@" is escaped,
// so that nothing of the literal is interpolated.
static void S_literal(strobj *str, const tchar *t) {
    bool dq = false;
    for (const tchar *p = t; *p; p++)
        if (*p == '\'' || *p == '\\')
            dq = true;
    tchar q = dq ? '"' : '\'';
    str_chr(str, q);
    for (const tchar *p = t; *p; p++) {
        if (*p == '\\' && p[1]) {
            tchar n = p[1];
            if (n == '"' || n == '$' || n == '\\' || n == 'n' || n == 't' || n == 'r' ||
                n == 'f' || n == 'b' || n == 'a' || (n >= '0' && n <= '7')) {
                S_protect_cat(str, p, 2);
            } else if (n == 'v') {
                S_protect_cat(str, u"\\013", 4);
            } else if (n == '/') {
                S_protect_cat(str, p + 1, 1);
            } else {
                S_protect_cat(str, u"\\\\", 2);
                S_protect_cat(str, p + 1, 1);
            }
            p++;
            continue;
        }
        if (*p == '@' && dq)
            S_protect_cat(str, u"\\", 1);
        S_protect_cat(str, p, 1);
    }
    str_chr(str, q);
}

// A pattern between slashes; "\ddd" becomes "[\ddd]" and "@" is escaped.
// The empty pattern matches everywhere (in the language "//" would repeat
// the last pattern).
static void S_regex(strobj *str, const tchar *t) {
    str_cat(str, u"/");
    if (!*t)
        S_protect_cat(str, u"(?:)", 4);
    for (const tchar *p = t; *p; p++) {
        if (*p == '\\' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' &&
            p[3] >= '0' && p[3] <= '9') {
            S_protect_cat(str, u"[", 1);
            S_protect_cat(str, p, 4);
            S_protect_cat(str, u"]", 1);
            p += 3;
            continue;
        }
        if (*p == '\\' && p[1]) {
            S_protect_cat(str, p, 2);
            p++;
            continue;
        }
        if (*p == '@')
            S_protect_cat(str, u"\\", 1);
        S_protect_cat(str, p, 1);
    }
    str_cat(str, u"/");
}

// True when the awk pattern can match the empty string: a branch of it
// whose every item is optional (*, ?, {0,...}), an anchor, or a group
// that can.  Groups are kept on a stack, not by recursion.
static bool S_ere_nullable(const tchar *t) {
    struct Level { bool any, branch; };
    std::vector<Level> levels{{false, true}};
    const tchar *p = t;
    while (*p) {
        bool atom;
        tchar c = *p++;
        if (c == '|') {
            levels.back().any |= levels.back().branch;
            levels.back().branch = true;
            continue;
        }
        if (c == '(') {
            levels.push_back({false, true});
            continue;
        }
        if (c == ')' && levels.size() > 1) {
            Level l = levels.back();
            levels.pop_back();
            atom = l.any || l.branch;
        } else if (c == '^' || c == '$') {
            atom = true;
        } else if (c == '[') {
            // a bracket expression: "]" first is a member, and so is
            // anything inside [: :], [. .] and [= =]
            if (*p == '^')
                p++;
            if (*p == ']')
                p++;
            while (*p && *p != ']') {
                if (*p == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
                    tchar k = p[1];
                    p += 2;
                    while (*p && !(*p == k && p[1] == ']'))
                        p++;
                    if (*p)
                        p += 2;
                    continue;
                }
                p++;
            }
            if (*p)
                p++;
            atom = false;
        } else {
            if (c == '\\' && *p)
                p++;
            atom = false;
        }
        // a quantifier after the item
        while (*p == '*' || *p == '?' || *p == '+' || *p == '{') {
            if (*p == '{') {
                const tchar *q = p + 1;
                if (!(*q >= '0' && *q <= '9') && *q != ',')
                    break;
                bool zero = *q == ',' || (*q == '0' && !(q[1] >= '0' && q[1] <= '9'));
                while (*q && *q != '}')
                    q++;
                if (!*q)
                    break;
                atom |= zero;
                p = q + 1;
                continue;
            }
            atom |= *p != '+';
            p++;
        }
        levels.back().branch &= atom;
    }
    for (;;) {
        Level l = levels.back();
        bool n = l.any || l.branch;
        levels.pop_back();
        if (levels.empty())
            return n;
        levels.back().branch &= n;
    }
}

// awk's gsub takes no empty match right where a match ended ("aaa" and
// /a*/ give one "-"); the language's s///g would take one there.  The
// pattern of such a gsub matches not empty, or empty away from where the
// last match ended (\G) or at the start (where, as in awk, a longer match
// comes first).
static void S_gsub_guard(strobj *str, strobj *pat) {
    auto guard = [str](const tchar *t) { S_protect_cat(str, t, tlen(t)); };
    guard(u"(?:");
    str_scat(str, pat);
    guard(u")(?!\\G)|(?:(?!\\G)|\\A)(?:");
    str_scat(str, pat);
    guard(u")");
}

// The replacement part of s/// for a literal replacement.  The awk text is
// read as awk reads it: first its string escapes, then the replacement
// rules ("&" is the matched text, "\&" a literal ampersand, "\\" a
// backslash); the result is written so that the language reads exactly
// that text: "$&" for the match, every other character literal.
static void S_replacement(strobj *str, const tchar *t) {
    std::u16string v;           // the awk string value
    for (const tchar *p = t; *p; p++) {
        if (*p != '\\' || !p[1]) {
            v += *p;
            continue;
        }
        tchar n = *++p;
        switch (n) {
        case '\\': v += u'\\'; break;
        case '"': v += u'"'; break;
        case '/': v += u'/'; break;
        case '$': v += u'$'; break;
        case 'n': v += u'\n'; break;
        case 't': v += u'\t'; break;
        case 'r': v += u'\r'; break;
        case 'f': v += u'\f'; break;
        case 'b': v += u'\b'; break;
        case 'a': v += u'\a'; break;
        case 'v': v += u'\v'; break;
        default:
            if (n >= '0' && n <= '7') {
                int c = 0, k = 0;
                while (k < 3 && *p >= '0' && *p <= '7')
                    c = c * 8 + (*p++ - '0'), k++;
                p--;
                v += tchar(c & 0xff);
            } else {
                v += u'\\';
                v += n;
            }
        }
    }
    for (size_t i = 0; i < v.size(); i++) {
        tchar c = v[i];
        if (c == '\\' && i + 1 < v.size() && (v[i + 1] == '&' || v[i + 1] == '\\')) {
            c = v[++i];         // a literal "&" or backslash
        } else if (c == '&') {
            S_protect_cat(str, u"$&", 2);
            continue;
        }
        if (c == '\\' || c == '$' || c == '@' || c == '/') {
            S_protect_cat(str, u"\\", 1);
            S_protect_cat(str, &c, 1);
        } else if (c == '\n') {
            S_protect_cat(str, u"\\n", 2);
        } else if (c == '\t') {
            S_protect_cat(str, u"\\t", 2);
        } else if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
            std::u16string w = widen(buf);
            S_protect_cat(str, w.c_str(), w.size());
        } else {
            S_protect_cat(str, &c, 1);
        }
    }
}

// A numerically indexed array (filled by split, and ARGV).
static bool S_is_numary(const tchar *name) {
    std::u16string key = name;
    key += u"[]";
    strobj *v = hfetch(symtab, key.c_str());
    return v && teq(str_2ptr(v), u"1");
}

// A name used as an array anywhere in the program.
static bool S_is_array(const tchar *name) {
    std::u16string key = name;
    key += u"{}";
    return hfetch(symtab, key.c_str()) != nullptr;
}

// Variables: VAR, DELETE, DEFINED, STAR.
static strobj *S_variable(int type, bool lvalue, int level, int node, int len, int *numeric,
                          int *prec) {
    int numarg;
    strobj *str = str_new(0);
    strobj *name = walk(0, level, op(node, 1), &numarg, P_MIN);
    const tchar *prefix = type == VAR ? u"$" : type == DELETE ? u"delete $" :
                          type == DEFINED ? u"defined $" : u"*";
    if (type == DEFINED)
        *prec = P_UNI;
    if (len == 1 && type == DELETE) {
        // the whole array
        str_cat(str, S_is_numary(name->text) ? u"@" : u"%");
        str_scat(str, name);
        str_cat(str, u" = ()");
    } else if (len == 1) {
        strobj *v = hfetch(symtab, name->text);
        *numeric = v && teq(str_2ptr(v), u"1") ? 2 : 0;
        str_cat(str, prefix);
        str_scat(str, name);
        const tchar *t = str->text;
        if (teq(t, u"$FNR")) {
            str_set(str, u"($.-$FNRbase)");
            *numeric = 1;
            saw_FNR = 1;
        } else if (teq(t, u"$NR")) {
            str_set(str, u"$.");
            *numeric = 1;
        } else if (teq(t, u"$NF")) {
            str_set(str, u"($#Fld+1)");
            *numeric = 1;
        } else if (teq(t, u"$0")) {
            str_set(str, u"$_");
        } else if (teq(t, u"$ARGC")) {
            str_set(str, u"($#ARGV+2)");
            *numeric = 1;
        } else if (teq(t, u"$OFMT") || teq(t, u"$CONVFMT")) {
            saw_fmt = true;
        }
    } else {
        *numeric = 0;
        bool numary_ = S_is_numary(name->text);
        strobj *sub = str_new(0);
        // a number as a key is its text as CONVFMT writes it (an integer
        // as an integer)
        S_valuecat(sub, level, op(node, 2), &numarg, P_MIN, numary_ ? nullptr : u"$CONVFMT");
        if (type == VAR && numary_ && teq(name->text, u"ARGV") && teq(sub->text, u"0")) {
            str_set(str, u"$ARGV0");
            saw_argv0 = 1;
        } else {
            if (numary_) {
                str_cat(str, prefix);
                str_scat(str, name);
                str_cat(str, u"[(");
                str_scat(str, sub);
                str_cat(str, u")-");
                str_cat(str, u"1");
                S_protect_cat(str, u"]", 1);
            } else {
                // an element that is only read comes into being, as in awk
                // (the key is then "in" the array)
                bool create = type == VAR && !lvalue;
                str_cat(str, create ? u"($" : prefix);
                str_scat(str, name);
                str_cat(str, u"{");
                str_scat(str, sub);
                S_protect_cat(str, u"}", 1);
                if (create)
                    str_cat(str, u" //= '')");
            }
        }
        str_free(sub);
    }
    str_free(name);
    return str;
}

// The argument of a one-argument built-in; an empty one stands for the
// record (or the rejoined fields after a field was assigned).
static strobj *S_builtin(int type, int level, int node, int len) {
    static const struct { int type; const char16_t *name; } names[] = {
        {LENGTH, u"length("}, {LOG, u"&Log("}, {EXP, u"exp("}, {SQRT, u"&Sqrt("},
        {INT, u"int("}, {ATAN2, u"atan2("}, {SIN, u"sin("}, {COS, u"cos("},
        {SRAND, u"&Srand("}, {SYSTEM, u"&System("},
    };
    int numarg;
    int a = len ? op(node, 1) : 0;
    if (type == LENGTH && a && node_type(a) == VAR && node_len(a) == 1 &&
        node_type(op(a, 1)) == STRING && S_is_array(optext(op(a, 1)))) {
        // the number of elements of an array
        const tchar *name = optext(op(a, 1));
        // (of an array filled by split, those not deleted)
        bool numary_ = S_is_numary(name);
        strobj *str = str_make(numary_ ? u"scalar(grep(defined, @" : u"scalar(keys %");
        str_cat(str, name);
        str_cat(str, numary_ ? u"))" : u")");
        return str;
    }
    strobj *arg;
    if (type == LENGTH && a) {
        // the length of a number's text, written as CONVFMT writes it
        arg = str_new(0);
        S_valuecat(arg, level, a, &numarg, P_MIN, u"$CONVFMT");
    } else {
        arg = len ? walk(1, level, a, &numarg, P_MIN) : str_new(0);
    }

    if (type == LENGTH && a && node_type(a) == VAR && !teq(arg->text, u"$_") && !S_is_numvar(a)) {
        // a variable never set has the length 0
        strobj *t = walk(1, level, a, &numarg, P_OROR + 1);
        str_free(arg);
        arg = t;
        str_cat(arg, u" // ''");
    }
    if (!str_len(arg) && type == SRAND) {
        // No seed: the language then seeds from the clock, as awk does.
    } else if (!str_len(arg)) {
        if (lval_field)
            S_joined_fields(arg);
        else
            str_set(arg, u"$_");
    }
    if (type == LENGTH && !a && !S_in_main && teq(arg->text, u"$_") && do_chop) {
        // before the first record (in BEGIN) the record is empty
        str_set(arg, u"$_ // ''");
    }
    strobj *str = str_new(0);
    if (type == SYSTEM)
        saw_system = 1;
    if (type == SRAND)
        saw_srand = true;
    if (type == LOG || type == SQRT)
        saw_logsqrt = true;
    bool lenfix = type == LENGTH && teq(arg->text, u"$_") && !do_chop;
    if (lenfix)
        str_cat(str, u"(");
    for (auto &n : names)
        if (n.type == type)
            str_cat(str, n.name);
    str_take(str, arg);
    str_cat(str, lenfix ? u") - 1)" : u")");
    return str;
}

static strobj *S_prog(int level, int node);
static strobj *S_userdef(int level, int node);

static bool saw_truth;

// A condition.  A field or a variable that may hold one is true in awk
// when it looks like a number other than 0, or else is not empty ("0.0"
// and " 0 " are false, where the language takes any text but "" and "0"
// as true): through the helper Truth.  A string is true when not empty
// ("0" too).
static strobj *S_cond(int level, int node, int minprec) {
    int num;
    int n = node;
    while (n && node_type(n) == PAREN)
        n = op(n, 1);
    bool var = n && node_type(n) == VAR && !S_is_numvar(n);
    if (n && (S_is_field(n) || (var && (S_stored(n) & STORE_OTHER)))) {
        strobj *str = str_make(u"&Truth(");
        S_walkcat(str, 1, level, node, &num, P_LISTOP + 1);
        str_cat(str, u")");
        saw_truth = true;
        return str;
    }
    if (n && (S_is_string_expr(n) || (var && S_is_strvar(n)))) {
        strobj *str = walk(1, level, node, &num, P_REL + 1);
        str_cat(str, u" ne ''");
        if (minprec > P_REL) {
            strobj *t = str_make(u"(");
            str_take(t, str);
            str_cat(t, u")");
            str = t;
        }
        return str;
    }
    return walk(1, level, node, &num, minprec);
}

strobj *walk(int useval, int level, int node, int *numericptr, int minprec) {
    int numarg, numeric = 0, prec = P_MAX;
    strobj *str, *fstr;
    if (!node) {
        *numericptr = 0;
        return str_make(u"");
    }
    int type = node_type(node);
    int len = node_len(node);
    bool lvalue = S_lval_next;
    S_lval_next = false;
    switch (type) {
    case PROG:
        str = S_prog(level, node);
        break;
    case CANDAND:
    case COROR: {
        bool a = type == CANDAND;
        prec = a ? P_ANDAND : P_OROR;
        str = S_cond(level, op(node, 1), prec);
        str_cat(str, a ? u" && " : u" || ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, prec + 1);
        str_take(str, S_cond(level, op(node, 3), prec + 1));
        numeric = 1;
        break;
    }
    case CNOT:
        prec = P_UNARY;
        str = str_make(u"!");
        str_take(str, S_cond(level, op(node, 1), P_UNARY));
        numeric = 1;
        break;
    case CPAREN:
    case RPAREN:
    case MPAREN:
    case PAREN:
        str = str_make(u"(");
        S_walkcat(str, useval != 0, level, op(node, 1), &numeric, P_MIN);
        str_cat(str, u")");
        break;
    case COND:
        prec = P_COND;
        str = S_cond(level, op(node, 1), prec + 1);
        str_cat(str, u" ? ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, prec + 1);
        str_cat(str, u" : ");
        S_walkcat(str, 1, level, op(node, 3), &numarg, prec + 1);
        break;
    case RANGE:
        prec = P_DOTDOT;
        str = walk(1, level, op(node, 1), &numarg, prec + 1);
        str_cat(str, u" .. ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, prec + 1);
        break;
    case MATCHOP: {
        prec = P_MATCH;
        str = walk(1, level, op(node, 2), &numarg, prec + 1);
        str_cat(str, u" ");
        const tchar *o = optext(op(node, 1));
        str_cat(str, teq(o, u"~") ? u"=~" : o);
        str_cat(str, u" ");
        S_walkcat(str, 1, level, op(node, 3), &numarg, prec + 1);
        numeric = 1;
        break;
    }
    case CONCAT: {
        prec = P_ADD;
        int l = op(node, 1), r = op(node, 2);
        str = str_new(0);
        S_valuecat(str, level, l, &numarg, l && node_type(l) == CONCAT ? P_ADD : P_ADD + 1,
                   u"$CONVFMT");
        str_cat(str, u" . ");
        S_valuecat(str, level, r, &numarg, r && node_type(r) == CONCAT ? P_ADD : P_ADD + 1,
                   u"$CONVFMT");
        break;
    }
    case ASSIGN: {
        prec = P_ASSIGN;
        const tchar *o = optext(op(node, 1));
        int tnode = op(node, 2);
        int tidx = tnode && node_type(tnode) == VFLD ? op(tnode, 1) : 0;
        if (tidx && node_type(tidx) == PAREN)
            tidx = op(tidx, 1);
        if (tidx && S_pure(tidx) && do_split && split_to_array && !teq(o, u"%=")) {
            // $n = v with n 0 stores the record, which is split again (a
            // blank line's $NF is its record): both stores, one chosen
            // when it runs; the value is the one stored
            strobj *idx = walk(1, level, tidx, &numarg, P_MIN);
            strobj *val = walk(1, level, op(node, 3), &numeric, P_ASSIGN);
            str = str_make(u"((");
            str_scat(str, idx);
            str_cat(str, u") ? ($Fld[(");
            str_scat(str, idx);
            str_cat(str, u")-1] ");
            str_cat(str, o);
            str_cat(str, u" ");
            str_scat(str, val);
            str_cat(str, u", $_ = ");
            S_joined_fields(str);
            str_cat(str, u")[0] : (($_ ");
            str_cat(str, o);
            str_cat(str, u" ");
            str_take(str, val);
            str_cat(str, u"), (");
            S_split_expr(str, level);
            str_cat(str, u"))[0])");
            str_free(idx);
            if (tlen(o) > 1)
                numeric |= 1;
            prec = P_MAX;
            break;
        }
        str = S_walk_target(level, op(node, 2), &numarg, prec + 1);
        if (teq(str->text, u"$_") && teq(o, u"=") && do_split) {
            // a new record is split into fields again
            str_set(str, u"(($_ = ");
            S_walkcat(str, 1, level, op(node, 3), &numeric, P_ASSIGN);
            str_cat(str, u"), (");
            S_split_expr(str, level);
            str_cat(str, u"))[0]");
            prec = P_MAX;
            break;
        }
        if (teq(str->text, u"($#ARGV+2)")) {
            // ARGC = n keeps the first n - 1 arguments
            S_count_store(str, u"$#ARGV", u"($#ARGV+2)", u"2", o, level, op(node, 3), &numeric);
            if (useval) {
                strobj *t = str_make(u"((");
                str_take(t, str);
                str_cat(t, u") + 2)");
                str = t;
            }
            prec = P_MAX;
            break;
        }
        if (teq(str->text, u"($#Fld+1)")) {
            // NF = n keeps the first n fields (NF += n and the like
            // compute n from NF)
            S_count_store(str, u"$#Fld", u"($#Fld+1)", u"1", o, level, op(node, 3), &numeric);
            str = S_rejoin(useval, str, &prec);
            break;
        }
        if (teq(o, u"%=") && !instr(str->text, u"++") && !instr(str->text, u"--") && !tindex(str->text, '&') &&
            !tindex(str->text, '=') && !tindex(str->text, '<')) {
            // the remainder by the helper; the target, read twice, has
            // no side effects
            saw_mod = true;
            strobj *target = str_make(str->text);
            str_cat(str, u" = &Mod(");
            str_take(str, target);
            str_cat(str, u", ");
            S_valuecat(str, level, op(node, 3), &numeric, P_LISTOP + 1, nullptr);
            str_cat(str, u")");
            numeric |= 1;
            if (S_is_field(op(node, 2)))
                str = S_rejoin(useval, str, &prec);
            break;
        }
        str_cat(str, u" ");
        str_cat(str, o);
        str_cat(str, u" ");
        if (teq(o, u"=") && S_is_field(op(node, 3)) && !S_is_field(op(node, 2))) {
            // a field past the last is the empty string, not a value
            // never set (which would compare equal to 0)
            S_valuecat(str, level, op(node, 3), &numeric, P_OROR + 1, nullptr);
            str_cat(str, u" // ''");
        } else {
            S_valuecat(str, level, op(node, 3), &numeric, prec, nullptr);
        }
        if (tlen(o) > 1)
            numeric |= 1;
        if (S_is_field(op(node, 2)))
            str = S_rejoin(useval, str, &prec);
        break;
    }
    case MOD:
        // awk's remainder has the sign of the dividend and keeps a
        // fraction (-7 % 3 is -1, 5.5 % 2 is 1.5): a helper, not "%"
        saw_mod = true;
        prec = P_MAX;
        str = str_make(u"&Mod(");
        S_walkcat(str, 1, level, op(node, 1), &numarg, P_LISTOP + 1);
        str_cat(str, u", ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, P_LISTOP + 1);
        str_cat(str, u")");
        numeric = 1;
        break;
    case ADD:
    case SUBTRACT:
    case MULT:
    case DIV: {
        prec = type == ADD || type == SUBTRACT ? P_ADD : P_MUL;
        const tchar *o = type == ADD ? u" + " : type == SUBTRACT ? u" - " :
                         type == MULT ? u" * " : type == DIV ? u" / " : u" % ";
        str = walk(1, level, op(node, 1), &numarg, prec);
        str_cat(str, o);
        S_walkcat(str, 1, level, op(node, 2), &numarg, prec + 1);
        numeric = 1;
        break;
    }
    case POW:
        prec = P_POW;
        str = walk(1, level, op(node, 1), &numarg, P_POW + 1);
        str_cat(str, u" ** ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, P_POW);
        numeric = 1;
        break;
    case POSTINCR:
    case POSTDECR:
        prec = P_AUTO;
        str = S_walk_target(level, op(node, 1), &numarg, P_AUTO + 1);
        if (teq(str->text, u"($#ARGV+2)")) {
            // ARGC++ makes room for one more argument; the value is ARGC
            // before
            str_set(str, type == POSTINCR ? u"($#ARGV++ + 2)" : u"($#ARGV-- + 2)");
            numeric = 1;
            break;
        }
        if (teq(str->text, u"($#Fld+1)")) {
            // NF++ adds an empty field, NF-- drops the last; the value is
            // NF before
            str_set(str, type == POSTINCR ? u"$#Fld++ + 1" : u"$#Fld-- + 1");
            str = S_rejoin(useval, str, &prec);
            numeric = 1;
            break;
        }
        numeric = 1;
        if (type == POSTINCR && (S_is_field(op(node, 1)) || !S_incr_plain(op(node, 1)))) {
            // a field, or a variable that may hold a string: the language's
            // ++ would step a string as a word ("b" to "c", "007" to
            // "008"); awk adds 1 to its number
            const bool field = S_is_field(op(node, 1));
            if (useval) {
                strobj *t = str_make(u"((");
                str_take(t, str);
                str_cat(t, u" += 1) - 1)");
                str = t;
            } else {
                str_cat(str, u" += 1");
                if (!field)
                    prec = P_ASSIGN;
            }
            if (field)
                str = S_rejoin(useval, str, &prec);
            break;
        }
        str_cat(str, type == POSTINCR ? u"++" : u"--");
        if (S_is_field(op(node, 1)))
            str = S_rejoin(useval, str, &prec);
        break;
    case PREINCR:
    case PREDECR:
        prec = P_AUTO;
        str = str_make(type == PREINCR ? u"++" : u"--");
        str_take(str, S_walk_target(level, op(node, 1), &numarg, P_AUTO + 1));
        numeric = 1;
        if (teq(str->text + 2, u"($#ARGV+2)")) {
            str_set(str, type == PREINCR ? u"(++$#ARGV + 2)" : u"(--$#ARGV + 2)");
        } else if (teq(str->text + 2, u"($#Fld+1)")) {
            str_set(str, type == PREINCR ? u"++$#Fld + 1" : u"--$#Fld + 1");
            str = S_rejoin(useval, str, &prec);
        } else if (type == PREINCR && !S_is_field(op(node, 1)) && !S_incr_plain(op(node, 1))) {
            // as for x++: the number plus 1
            strobj *t = str_make(u"(");
            str_cat(t, str->text + 2);
            str_cat(t, u" += 1)");
            str_free(str);
            str = t;
        } else if (S_is_field(op(node, 1))) {
            if (type == PREINCR) {
                // as for $n++: the field's number plus 1
                strobj *t = str_make(u"(");
                str_cat(t, str->text + 2);
                str_cat(t, u" += 1)");
                str_free(str);
                str = t;
            }
            str = S_rejoin(useval, str, &prec);
        }
        break;
    case UMINUS: {
        prec = P_UNARY;
        str = str_make(u"-");
        // - -3 is not --3 (a decrement)
        strobj *t = walk(1, level, op(node, 1), &numarg, P_UNARY);
        if (t->text[0] == '-' || t->text[0] == '+')
            str_cat(str, u" ");
        str_take(str, t);
        numeric = 1;
        break;
    }
    case UPLUS:
        str = walk(1, level, op(node, 1), &numarg, P_MIN);
        numeric = 1;
        break;
    case NUM:
        str = walk(1, level, op(node, 1), &numarg, P_MIN);
        numeric = 1;
        break;
    case STRING:
        str = str_make(optext(node));
        break;
    case STR:
        str = str_new(0);
        S_literal(str, optext(op(node, 1)));
        break;
    case REGEX:
        str = str_new(0);
        S_regex(str, optext(op(node, 1)));
        break;
    case SPRINTF:
        str = str_make(u"sprintf(");
        S_format_args(str, level, op(node, 1));
        str_cat(str, u")");
        break;
    case SUBSTR:
    {
        str = str_make(u"substr(");
        S_valuecat(str, level, op(node, 1), &numarg, P_LISTOP + 1, u"$CONVFMT");
        int m = op(node, 2);
        strobj *pos = walk(1, level, m, &numarg, P_LISTOP + 1);
        const tchar *pt = pos->text;
        bool neg = pt[0] == '-';
        bool digits = *(pt + neg) != 0;
        for (const tchar *d = pt + neg; *d; d++)
            digits = digits && *d >= '0' && *d <= '9';
        if (digits && (neg || teq(pt, u"0"))) {
            // awk starts at the first character
            str_cat(str, u", 0");
            str_free(pos);
        } else if (!digits && S_pure(m)) {
            // a computed position can be 0 (RSTART after a failed match,
            // index() of a string not found)
            str_cat(str, u", (");
            str_scat(str, pos);
            str_cat(str, u" > 1 ? (");
            str_take(str, pos);
            str_cat(str, u")-1 : 0)");
        } else {
            str_cat(str, u", (");
            str_take(str, pos);
            str_cat(str, u")-1");
        }
    }
        if (len == 3) {
            // a length below 1 gives the empty string (the language's
            // negative length counts from the end)
            int n = op(node, 3);
            strobj *ls = walk(1, level, n, &numarg, P_COND + 1);
            const tchar *lt = ls->text;
            bool count = *lt != 0;
            for (const tchar *d = lt; *d; d++)
                count = count && ((*d >= '0' && *d <= '9') || *d == '.');
            str_cat(str, u", ");
            if (count) {
                str_take(str, ls);
            } else if (S_pure(n)) {
                str_scat(str, ls);
                str_cat(str, u" > 0 ? ");
                str_scat(str, ls);
                str_cat(str, u" : 0");
                str_free(ls);
            } else {
                str_cat(str, u"do { my $n = ");
                str_take(str, ls);
                str_cat(str, u"; $n > 0 ? $n : 0 }");
            }
        }
        str_cat(str, u")");
        break;
    case INDEX:
        str = str_make(u"(1+index(");
        S_valuecat(str, level, op(node, 1), &numarg, P_LISTOP + 1, u"$CONVFMT");
        str_cat(str, u", ");
        S_valuecat(str, level, op(node, 2), &numarg, P_LISTOP + 1, u"$CONVFMT");
        str_cat(str, u"))");
        numeric = 1;
        break;
    case MATCH:
        prec = P_MATCH_FN;
        str = walk(1, level, op(node, 1), &numarg, P_MATCH + 1);
        str_cat(str, u" =~ ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, P_MATCH + 1);
        // as a value a number, not the variable RSTART (which a later
        // match changes)
        str_cat(str, useval ? u" ? scalar($RLENGTH = length($&), $RSTART = length($`)+1) + 0 : scalar($RLENGTH = -1, $RSTART = 0) + 0"
                            : u" ? scalar($RLENGTH = length($&), $RSTART = length($`)+1) : scalar($RLENGTH = -1, $RSTART = 0)");
        numeric = 1;
        break;
    case COMMA:
    {
        prec = P_LISTOP;
        // the items of a print list are written as print writes them
        bool items = S_print_items;
        const tchar *fmt = items ? u"$OFMT" : nullptr;
        S_print_items = false;
        str = str_new(0);
        int l = op(node, 1);
        S_print_items = items && l && node_type(l) == COMMA;
        if (items && !S_print_items)
            S_itemcat(str, level, l, &numarg, prec, fmt);
        else
            S_valuecat(str, level, l, &numarg, prec, fmt);
        S_print_items = false;
        str_cat(str, u", ");
        S_walkcat(str, 1, level, op(node, 2), &numarg, P_MIN);
        if (items)
            S_itemcat(str, level, op(node, 3), &numarg, prec + 1, fmt);
        else
            S_valuecat(str, level, op(node, 3), &numarg, prec + 1, fmt);
        S_print_items = items;
    }
        break;
    case RAND:
        str = str_make(u"rand(1)");
        break;
    case LENGTH:
    case LOG:
    case EXP:
    case SQRT:
    case INT:
    case ATAN2:
    case SIN:
    case COS:
    case SRAND:
    case SYSTEM:
        str = S_builtin(type, level, node, len);
        numeric = 1;
        break;
    case USERFUN: {
        strobj *name = walk(0, level, op(node, 1), &numarg, P_MIN);
        if (teq(name->text, u"fflush")) {
            // the arguments are not needed: everything is flushed
            str = str_make(u"&Fflush()");
            saw_fflush = true;
            str_free(name);
            break;
        }
        // awk's case functions are the language's
        if (teq(name->text, u"toupper") || teq(name->text, u"tolower")) {
            str = str_make(name->text[2] == 'u' ? u"uc(" : u"lc(");
            S_valuecat(str, level, op(node, 2), &numarg, P_MIN, u"$CONVFMT");
            str_cat(str, u")");
            str_free(name);
            break;
        }
        str = str_make(u"&");
        str_scat(str, name);
        str_cat(str, u"(");
        S_valuecat(str, level, op(node, 2), &numarg, P_MIN, nullptr);
        str_cat(str, u")");
        str_cat(name, u"(");
        strobj *v = hfetch(symtab, name->text);
        numeric = v && teq(str_2ptr(v), u"1") ? 1 : 0;
        str_free(name);
        break;
    }
    case CLOSE:
        fstr = len ? walk(1, level, op(node, 1), &numarg, P_MIN) : str_new(0);
        if (do_fancy_opens) {
            // 0, a command's exit status, or -1 for a name not open; the
            // name's input and output are both closed
            str = str_make(u"&Close(");
            str_take(str, fstr);
            str_cat(str, u")");
            saw_close = true;
            break;
        } else {
            if (!S_quoted(fstr))
                Myfatal("Internal error: OCLOSE %s", nar(fstr->text).c_str());
            str = str_make(u"close ");
            str_cat(str, S_handle(fstr).c_str());
        }
        str_free(fstr);
        break;
    case GETLINE: {
        // The getline subroutines return the status (1 for a record, 0 at
        // the end, -1 for a file that cannot be opened) and store the line
        // only when one was read: a variable is passed by reference, the
        // record is set by the subroutine itself.
        int v = len == 0 ? 0 : len == 1 ? 1 : op(node, 1) ? 3 : 2;
        str = str_make(u"&Getline");
        S_num_cat(str, v);
        str_cat(str, u"(");
        if (v & 1) {
            str_cat(str, u"\\");
            str_take(str, S_walk_target(level, op(node, 1), &numarg, P_MAX));
        }
        if (v >= 2) {
            if (v & 1)
                str_cat(str, u", ");
            bool cmd = teq(optext(op(node, 2)), u"|");
            fstr = walk(1, level, op(node, 3), &numarg, P_MIN);
            if (!do_fancy_opens) {
                // a literal name: the handle is named after it (apart from
                // the one that writes to the same name) and opened at the
                // first getline
                if (!S_quoted(fstr))
                    Myfatal("Internal error: OGETLINE %s", nar(fstr->text).c_str());
                str_cat(str, u"'IN_");
                str_cat(str, S_handle(fstr).c_str());
                str_cat(str, u"', ");
            }
            str_take(str, fstr);
            if (cmd)
                str_cat(str, u", '|'");
        }
        str_cat(str, u")");
        numeric = 1;
        saw_getline |= 1 << v;
        const tchar *vname = (v & 1) ? S_simple_name(op(node, 1)) : nullptr;
        if (vname && teq(vname, u"0") && do_split) {
            // getline $0 reads the record: its fields are split again
            fstr = str_make(useval ? u"(($gl_status = " : u"");
            str_take(fstr, str);
            str_cat(fstr, useval ? u") > 0 && (" : u" > 0 && (");
            S_split_expr(fstr, level);
            str_cat(fstr, useval ? u"), $gl_status)[1]" : u")");
            str = fstr;
            prec = useval ? P_MAX : P_ANDAND;
        } else if ((v & 1) && S_is_field(op(node, 1))) {
            // a line read into a field is a store into it: the record is
            // made again when one was read
            fstr = str_make(useval ? u"(($gl_status = " : u"");
            str_take(fstr, str);
            str_cat(fstr, useval ? u") > 0 && (" : u" > 0 && (");
            S_refresh_record(fstr);
            str_cat(fstr, useval ? u"), $gl_status)[1]" : u")");
            str = fstr;
            prec = useval ? P_MAX : P_ANDAND;
        }
        break;
    }
    case SPLIT: {
        numeric = 1;
        // as a value it is the count, in a list too (print, printf, the
        // arguments of a function).  An array passed where a function
        // also gets hashes is a hash, filled with the keys 1 .. n.
        strobj *name = walk(0, level, op(node, 2), &numarg, P_MIN);
        const bool hash = !S_is_numary(name->text);
        if (hash) {
            str = str_make(u"&Hsplit(\\%");
            str_take(str, name);
            str_cat(str, u", ");
            saw_hsplit = true;
        } else {
            str = str_make(useval ? u"scalar(@" : u"@");
            str_take(str, name);
            str_cat(str, u" = ");
        }
        strobj *sep;
        // the helper that splits, when the separator is read at run time
        // or can match the empty string (awk splits only at matches that
        // are not empty)
        const tchar *helper = nullptr;
        if (len == 3) {
            sep = walk(1, level, op(node, 3), &numarg, P_LISTOP + 1);
            const tchar *t = sep->text;
            if (sep->length == 3 && t[0] == '\'' && t[2] == '\'') {
                tchar c = tbyte(t[1]);
                strobj *n = str_new(0);
                if (S_isre_meta(c)) {
                    str_cat(n, u"/\\");
                    str_chr(n, c);
                    str_cat(n, u"/");
                } else if (c == ' ') {
                    str_cat(n, QBLANK);
                } else if (c == '/') {
                    str_cat(n, u"/\\//");
                } else {
                    str_cat(n, u"/");
                    str_chr(n, c);
                    str_cat(n, u"/");
                }
                str_free(sep);
                sep = n;
            } else if (node_type(op(node, 3)) != REGEX && node_type(op(node, 3)) != STR) {
                // a computed separator, read as FS is
                helper = u"&Fsplit(";
            } else if (node_type(op(node, 3)) == REGEX && t[0] == '/' &&
                       S_ere_nullable(optext(op(op(node, 3), 1)))) {
                strobj *n = str_make(u"qr");
                str_take(n, sep);
                sep = n;
                helper = u"&Resplit(";
            }
        } else if (const_FS) {
            sep = str_new(0);
            S_fs_class(sep);
        } else if (saw_FS) {
            sep = str_make(u"$FS");
            helper = u"&Fsplit(";
        } else {
            sep = str_make(QBLANK);
        }
        if (helper) {
            str_cat(str, helper);
            str_take(str, sep);
            str_cat(str, u", ");
            S_walkcat(str, 1, level, op(node, 1), &numarg, P_LISTOP + 1);
            str_cat(str, u")");
            if (useval || hash)
                str_cat(str, u")");
            saw_fsplit = true;
            break;
        }
        str_cat(str, u"split(");
        bool blank = teq(sep->text, QBLANK);
        // an empty separator splits into characters (without the empty
        // field after the last)
        if (teq(sep->text, u"''") || teq(sep->text, u"/(?:)/")) {
            str_set(sep, u"//");
            blank = true;
        }
        str_take(str, sep);
        str_cat(str, u", ");
        S_walkcat(str, 1, level, op(node, 1), &numarg, P_LISTOP + 1);
        str_cat(str, blank ? u")" : u", -1)");
        if (useval || hash)
            str_cat(str, u")");
        break;
    }
    case SUB:
    case GSUB: {
        numeric = 1;
        int owed = 0;
        bool g = type == GSUB;
        strobj *cmd = str_new(0);
        bool record = len < 3;
        if (len == 3) {
            fstr = S_walk_target(level, op(node, 3), &numarg, P_MATCH + 1);
            record = teq(fstr->text, u"$_");
            if (record) {
                str_cat(cmd, u"s");
            } else {
                str_scat(cmd, fstr);
                str_cat(cmd, u" =~ s");
                if (useval)
                    owed++;
            }
            str_free(fstr);
        } else {
            str_cat(cmd, u"s");
        }
        strobj *prefix = str_new(0), *repl = str_new(0);
        int r = op(node, 2);
        if (r && node_type(r) == STR) {
            S_replacement(repl, optext(op(r, 1)));
            str_cat(repl, g ? u"/g" : u"/");
        } else {
            // The replacement is data: it is evaluated once, and "&" in it
            // is replaced by the matched text through _Subst (never eval).
            str_cat(prefix, u"($s_ = ");
            S_walkcat(prefix, 1, level, r, &numarg, P_ASSIGN + 1);
            str_cat(prefix, u"), ");
            str_cat(repl, u"&_Subst($s_, $&)");
            str_cat(repl, g ? u"/ge" : u"/e");
            saw_subst = 1;
            owed++;
        }
        int p = op(node, 1);
        int pt = p ? node_type(p) : 0;
        str = str_new(0);
        if (pt == REGEX && g && S_ere_nullable(optext(op(p, 1)))) {
            str_scat(str, prefix);
            str_scat(str, cmd);
            strobj *re = walk(1, level, p, &numarg, P_MIN);
            strobj *inner = str_new(0);
            str_ncat(inner, re->text + 1, re->length - 2);
            str_free(re);
            str_cat(str, u"/");
            S_gsub_guard(str, inner);
            str_cat(str, u"/");
            str_free(inner);
            str_scat(str, repl);
        } else if (pt == REGEX) {
            str_scat(str, prefix);
            str_scat(str, cmd);
            S_walkcat(str, 1, level, p, &numarg, P_MIN);
            str_scat(str, repl);
        } else if (g) {
            // a computed pattern is guarded when it can match empty
            str_cat(str, u"$s = &Gre(");
            S_walkcat(str, 1, level, p, &numarg, P_LISTOP + 1);
            str_cat(str, u"), ");
            str_scat(str, prefix);
            str_scat(str, cmd);
            str_cat(str, u"/$s/");
            str_scat(str, repl);
            saw_gre = true;
        } else if ((pt == VAR && node_len(p) == 1) || (pt == FLD && !split_to_array)) {
            str_scat(str, prefix);
            str_scat(str, cmd);
            str_cat(str, u"/");
            S_walkcat(str, 1, level, p, &numarg, P_MIN);
            str_cat(str, u"/");
            str_scat(str, repl);
        } else {
            str_cat(str, u"$s = ");
            S_walkcat(str, 1, level, p, &numarg, P_ASSIGN + 1);
            str_cat(str, u", ");
            str_scat(str, prefix);
            str_scat(str, cmd);
            str_cat(str, u"/$s/");
            str_scat(str, repl);
            owed++;
        }
        str_free(prefix);
        str_free(repl);
        str_free(cmd);
        bool field = len == 3 && S_is_field(op(node, 3));
        if (useval || field) {
            // s/// gives the empty string when nothing matched; sub and
            // gsub count 0 (and an assignment before it is no value of
            // its own)
            fstr = str_make(u"scalar(");
            str_take(fstr, str);
            str_cat(fstr, u" || 0)");
            str = fstr;
        }
        if (field) {
            // the record is rebuilt when the field changed
            fstr = str_make(useval ? u"(($gl_subs = " : u"");
            str_take(fstr, str);
            str_cat(fstr, useval ? u") && (" : u" && (");
            S_refresh_record(fstr);
            str_cat(fstr, useval ? u"), $gl_subs)[1]" : u")");
            str = fstr;
            prec = useval ? P_MAX : P_ANDAND;
        } else if (record && do_split) {
            // a changed record is split into fields again
            fstr = str_make(useval ? u"(" : u"");
            str_take(fstr, str);
            str_cat(fstr, u", ");
            S_split_expr(fstr, level);
            str_cat(fstr, useval ? u")[0]" : u"");
            str = fstr;
            prec = useval ? P_MAX : P_LISTOP;
        }
        break;
    }
    case VAR:
    case DELETE:
    case DEFINED:
    case STAR:
        str = S_variable(type, lvalue, level, node, len, &numeric, &prec);
        break;
    case FLD: {
        const tchar *n = optext(op(node, 1));
        str = str_new(0);
        if (split_to_array) {
            str_cat(str, u"$Fld[(");
            str_cat(str, n);
            str_cat(str, u")-1]");
        } else {
            long k = 0;
            for (const tchar *d = n; *d && k <= FIELD_VARS_MAX; d++)
                k = k * 10 + (*d - '0');
            S_fieldvar(str, int(k));
        }
        break;
    }
    case VFLD: {
        int e = op(node, 1);
        if (e && node_type(e) == PAREN)
            e = op(e, 1);
        strobj *idx = walk(1, level, e, &numarg, P_MIN);
        if (!lvalue && S_pure(e) && idx->length > S_INDEX_TWICE_MAX) {
            // a long index is worked out once: written twice, its text
            // would double at each level of $$$...$1
            str = str_make(u"do { my $i = ");
            str_take(str, idx);
            str_cat(str, u"; $i ? $Fld[$i - 1] : $_ }");
        } else if (!lvalue && S_pure(e)) {
            // field 0 is the record (also $NF on a line of blanks)
            str = str_make(u"(");
            str_scat(str, idx);
            str_cat(str, u" ? $Fld[(");
            str_take(str, idx);
            str_cat(str, u")-1] : $_)");
        } else if (lvalue && S_pure(e) && idx->length <= S_INDEX_TWICE_MAX) {
            // a store into field 0 is a store into the record (also
            // $NF on a line of blanks); the refresh after it splits
            str = str_make(u"${\\((");
            str_scat(str, idx);
            str_cat(str, u") ? $Fld[(");
            str_scat(str, idx);
            str_cat(str, u")-1] : $_)}");
            if (S_field0)
                str_free(S_field0);
            S_field0 = idx;
        } else {
            str = str_make(u"$Fld[(");
            str_take(str, idx);
            str_cat(str, u")-1]");
        }
        break;
    }
    case RELOP: {
        prec = P_REL;
        int ln = op(node, 2), rn = op(node, 3);
        std::u16string o = optext(op(node, 1));
        bool lstr = S_is_string_expr(ln) || S_is_strvar(ln);
        bool rstr = S_is_string_expr(rn) || S_is_strvar(rn);
        int lnum, rnum;
        strobj *l = walk(1, level, ln, &lnum, P_REL + 1);
        strobj *r = walk(1, level, rn, &rnum, P_REL + 1);
        // a condition is 1 or 0
        if (S_is_truth(ln))
            lnum |= 1;
        if (S_is_truth(rn))
            rnum |= 1;
        // A value of unknown type (a field, getline's, a parameter, what
        // was copied from them) against another or a number written out:
        // awk compares them as numbers when both look like numbers, else
        // as strings ("abc" > 5, a field past the last == 0, $1 + 0 == $1
        // for "abc").  Against a variable only used as a number the
        // comparison stays numeric (and is marked).
        if (!lstr && !rstr && ((!lnum && rnum != 2) || (!rnum && lnum != 2))) {
            str_free(l);
            str_free(r);
            // (a field past the last is the empty string, a variable
            // never set is a number too)
            str = str_make(u"&Cmp(");
            S_walkcat(str, 1, level, ln, &lnum, S_is_field(ln) ? P_OROR + 1 : P_LISTOP + 1);
            if (S_is_field(ln))
                str_cat(str, u" // ''");
            str_cat(str, u", ");
            S_walkcat(str, 1, level, rn, &rnum, S_is_field(rn) ? P_OROR + 1 : P_LISTOP + 1);
            if (S_is_field(rn))
                str_cat(str, u" // ''");
            str_cat(str, u") ");
            str_cat(str, o.c_str());
            str_cat(str, u" 0");
            saw_cmp = true;
            numeric = 1;
            break;
        }
        int f = lnum | rnum;
        if (lstr || rstr) {
            if (o == u"==") o = u"eq";
            else if (o == u"!=") o = u"ne";
            else if (o == u"<") o = u"lt";
            else if (o == u"<=") o = u"le";
            else if (o == u">") o = u"gt";
            else if (o == u">=") o = u"ge";
            f = 0;
        }
        str = l;
        if ((f & 2) && !(f & 1))
            str_chr(str, TQUEST);
        else
            str_cat(str, u" ");
        str_cat(str, o.c_str());
        str_cat(str, u" ");
        str_take(str, r);
        numeric = 1;
        break;
    }
    case PRINT:
    case PRINTF: {
        str = str_new(0);
        std::u16string handle;
        bool paren = false;
        saw_fh = 0;
        if (len == 3) {
            strobj *redir = walk(0, level, op(node, 2), &numarg, P_MIN);
            fstr = walk(1, level, op(node, 3), &numarg, P_MIN);
            if (do_fancy_opens) {
                str_cat(str, u"&Pick('");
                str_scat(str, redir);
                str_cat(str, u"', ");
                str_scat(str, fstr);
                str_cat(str, u") &&\n");
                tab(str, level + 1);
                handle = u"$fh";
                paren = true;
            } else {
                // a literal name: the handle is named after it and opened
                // at the first print, as awk opens it
                if (!S_quoted(fstr))
                    Myfatal("Internal error: OPRINT");
                handle = S_handle(fstr);
                const tchar *r = redir->text;
                str_cat(str, u"&Open('");
                str_cat(str, handle.c_str());
                str_cat(str, u"', '");
                str_cat(str, teq(r, u"|") ? u"|-" : r);
                str_cat(str, u"', ");
                str_scat(str, fstr);
                str_cat(str, u") &&\n");
                tab(str, level + 1);
                paren = true;
                saw_open = true;
            }
            saw_fh = 1;
            str_free(redir);
            str_free(fstr);
        }
        if (paren)
            str_cat(str, u"(");
        str_cat(str, type == PRINT ? u"print" : u"printf");
        if (!handle.empty()) {
            str_cat(str, u" ");
            str_cat(str, handle.c_str());
        }
        if (op(node, 1)) {
            fstr = str_new(0);
            S_copy_items = S_has_effects(op(node, 1));
            if (type == PRINT) {
                S_print_items = true;
                S_valuecat(fstr, level, op(node, 1), &numarg, P_MIN, u"$OFMT");
                S_print_items = false;
            } else {
                S_format_args(fstr, level, op(node, 1));
            }
            str_cat(str, u" ");
            if (handle.empty() && fstr->text[0] == '(') {
                str_cat(str, u"(");
                str_take(str, fstr);
                str_cat(str, u")");
            } else {
                str_take(str, fstr);
            }
            S_copy_items = false;
        } else {
            S_print_nolist(str);
        }
        if (paren)
            str_cat(str, u")");
        break;
    }
    case NEWLINE:
        str = str_make(u"\n");
        tab(str, level);
        break;
    case SEMICOLON:
    case SNEWLINE:
        str = str_make(u";\n");
        tab(str, level);
        break;
    case COMMENT:
    case SCOMMENT: {
        str = str_make(type == SCOMMENT ? u";" : u"");
        const tchar *t = optext(op(node, 1));
        size_t n = 0;
        while (t[n] && t[n] != '\n')
            n++;
        S_protect_cat(str, t, n);
        str_cat(str, t + n);
        tab(str, level);
        break;
    }
    case STATES:
        str = walk(0, level, op(node, 1), &numarg, P_MIN);
        S_walkcat(str, 0, level, op(node, 2), &numarg, P_MIN);
        break;
    case STATE:
        str = walk(0, level, op(node, 1), &numarg, P_MIN);
        if (len > 1) {
            fstr = walk(0, level, op(node, 2), &numarg, P_MIN);
            if (fstr->text[0] == ';') {
                addsemi(str);
                str_cat(str, fstr->text + 1);
            }
            str_free(fstr);
        }
        break;
    case BREAK:
        str = str_make(u"last");
        break;
    case NEXT:
        str = str_make(u"next line");
        break;
    case CONTINUE:
        str = str_make(u"next");
        break;
    case EXIT:
        // In the END part, and in BEGIN blocks of a program without END
        // blocks (where the main loop has not started), exit is exit.
        if (S_in_func && S_fexit_end) {
            // in a function, of a program with an END part: the part that
            // called it decides (BEGIN goes on with END, the main loop
            // ends, END exits)
            str = str_new(0);
            if (len == 1) {
                str_cat(str, u"$ExitValue = ");
                S_walkcat(str, 1, level, op(node, 1), &numarg, P_ASSIGN);
                str_cat(str, u"; ");
                exitval = 1;
            }
            str_cat(str, u"$gl_exit = 1; exit $ExitValue if $gl_end; last line if $gl_main; last begin");
        } else if (realexit || exit_direct || S_in_func) {
            prec = P_UNI;
            str = str_make(u"exit");
            if (len == 1) {
                str_cat(str, u" ");
                S_walkcat(str, 1, level, op(node, 1), &numarg, P_UNI + 1);
            } else if (realexit && exitval) {
                // without a status the one an earlier exit gave stands
                str_cat(str, u" $ExitValue");
            }
        } else {
            // elsewhere the status is kept and the main loop left; in BEGIN
            // blocks of a program with END blocks the BEGIN part is left,
            // the main loop skipped and the END part runs
            str = str_new(0);
            if (len == 1) {
                str_cat(str, u"$ExitValue = ");
                S_walkcat(str, 1, level, op(node, 1), &numarg, P_ASSIGN);
                str_cat(str, u"; ");
                exitval = 1;
            }
            str_cat(str, exit_begin ? u"$gl_exit = 1; last begin" : u"last line");
        }
        break;
    case RETURN:
        str = str_make(u"return");
        if (len == 1) {
            str_cat(str, u" ");
            S_valuecat(str, level, op(node, 1), &numarg, P_UNI + 1, nullptr);
            if (numarg)
                subretnum = 1;
        }
        break;
    case IF: {
        str = str_make(u"if (");
        str_take(str, S_cond(level, op(node, 1), P_MIN));
        str_cat(str, u") ");
        S_walkcat(str, 0, level, op(node, 2), &numarg, P_MIN);
        if (len == 3 && op(node, 3)) {
            int e = op(node, 3);
            if (node_type(e) == BLOCK && op(e, 1) && node_type(op(e, 1)) == IF) {
                str_cat(str, u"els");
                S_walkcat(str, 0, level, op(e, 1), &numarg, P_MIN);
            } else {
                str_cat(str, u"else ");
                S_walkcat(str, 0, level, e, &numarg, P_MIN);
            }
        }
        break;
    }
    case WHILE:
        str = str_make(u"while (");
        str_take(str, S_cond(level, op(node, 1), P_MIN));
        str_cat(str, u") ");
        S_walkcat(str, 0, level, op(node, 2), &numarg, P_MIN);
        break;
    case DO: {
        // A loop block, so that break and continue work in it: continue
        // goes on to the test, as in awk.
        str = str_make(u"while (1) ");
        fstr = walk(1, level, op(node, 1), &numarg, P_MIN);
        size_t n = fstr->length;
        while (n && (fstr->text[n - 1] == '\n' || fstr->text[n - 1] == ' ' ||
                     fstr->text[n - 1] == '\t'))
            n--;
        str_ncat(str, fstr->text, n);
        str_free(fstr);
        str_cat(str, u"\n");
        tab(str, level);
        str_cat(str, u"continue {\n");
        tab(str, level + 1);
        str_cat(str, u"last unless ");
        str_take(str, S_cond(level, op(node, 2), P_MIN));
        str_cat(str, u";");
        fixtab(str, level);
        str_cat(str, u"}\n");
        tab(str, level);
        break;
    }
    case FOR: {
        int initnum;
        strobj *init = walk(0, level, op(node, 1), &initnum, P_MIN);
        strobj *cond = S_cond(level, op(node, 2), P_MIN);
        strobj *step = walk(0, level, op(node, 3), &numarg, P_MIN);
        if (initnum) {
            size_t k = 0;
            const tchar *t = init->text;
            while (t[k] && ((t[k] >= 'a' && t[k] <= 'z') || (t[k] >= 'A' && t[k] <= 'Z') ||
                            (t[k] >= '0' && t[k] <= '9') || t[k] == '$' || t[k] == '_'))
                k++;
            if (k >= 2 && cond->length >= k &&
                std::memcmp(cond->text, t, k * sizeof(tchar)) == 0) {
                for (size_t i = 0; i < cond->length; i++)
                    if (cond->text[i] == TQUEST)
                        cond->text[i] = ' ';
            }
        }
        str = str_make(u"for (");
        str_take(str, init);
        str_cat(str, u"; ");
        str_take(str, cond);
        str_cat(str, u"; ");
        str_take(str, step);
        str_cat(str, u") ");
        S_walkcat(str, 0, level, op(node, 4), &numarg, P_MIN);
        break;
    }
    case FORIN: {
        fstr = walk(1, level, op(node, 1), &numarg, P_MIN);
        const tchar *t = fstr->text;
        const tchar *d = tindex(t, '$');
        const tchar *b = d ? tindex(d, '{') : nullptr;
        if (d && !b)
            b = tindex(d, '[');
        if (!d || !b)
            Myfatal("Illegal for loop: %s", nar(t).c_str());
        std::u16string array(d + 1, b);
        // The subscript runs to the protected closing bracket at the end.
        // The subscript runs to the protected closing bracket at the end.
        const tchar *kend = t + fstr->length;
        if (kend > b + 1)
            kend--;
        std::u16string key(b + 1, kend);
        str = str_make(u"foreach ");
        if (*b == '[') {
            // A numerically indexed array: the subscript reads "(k)-1";
            // the loop runs over the awk indexes 1 .. n.
            if (key.size() >= 4 && key.front() == '(' && key.compare(key.size() - 3, 3, u")-1") == 0)
                key = key.substr(1, key.size() - 4);
            str_cat(str, key.c_str());
            str_cat(str, u" (1 .. $#");
            str_cat(str, array.c_str());
            str_cat(str, u"+1) ");
        } else {
            str_cat(str, key.c_str());
            str_cat(str, u" (keys %");
            str_cat(str, array.c_str());
            str_cat(str, u") ");
        }
        str_free(fstr);
        S_walkcat(str, 0, level, op(node, 2), &numarg, P_MIN);
        break;
    }
    case BLOCK:
        str = str_make(u"{");
        if (len >= 2 && op(node, 2))
            S_walkcat(str, 0, level + 1, op(node, 2), &numarg, P_MIN);
        fixtab(str, level + 1);
        S_walkcat(str, 0, level + 1, op(node, 1), &numarg, P_MIN);
        addsemi(str);
        fixtab(str, level);
        str_cat(str, u"}\n");
        tab(str, level);
        if (len >= 3 && op(node, 3))
            S_walkcat(str, 0, level, op(node, 3), &numarg, P_MIN);
        break;
    case HUNK:
        if (len == 1) {
            str = str_make(u"print");
            S_print_nolist(str);
            str_cat(str, u" if ");
            S_walkcat(str, 0, level, op(node, 1), &numarg, P_MIN);
            str_cat(str, u";");
        } else {
            fstr = walk(0, level, op(node, 1), &numarg, P_MIN);
            if (str_len(fstr)) {
                str = str_make(u"if (");
                str_take(str, fstr);
                str_cat(str, u") {\n");
                tab(str, level + 1);
                S_walkcat(str, 0, level + 1, op(node, 2), &numarg, P_MIN);
                fixtab(str, level);
                str_cat(str, u"}\n");
                tab(str, level);
            } else {
                str_free(fstr);
                str = walk(0, level, op(node, 2), &numarg, P_MIN);
            }
        }
        break;
    case USERDEF:
        str = S_userdef(level, node);
        break;
    case PAT:
        str = S_cond(level, op(node, 1), P_MIN);
        break;
    default:
        // JUNK, PAT, REDIR, HUNKS and anything else: the operands in turn.
        if (len > 5)
            Myfatal("Garbage length in walk");
        str = str_new(0);
        for (int i = 1; i <= len; i++)
            S_walkcat(str, 0, level, op(node, i), &numarg, P_MIN);
        break;
    }
    if (useval && prec < minprec) {
        fstr = str_make(u"(");
        str_take(fstr, str);
        str_cat(fstr, u")");
        str = fstr;
    }
    str_2ptr(str);
    *numericptr = numeric;
    return str;
}

// A user function: its text goes to `subs`; the node's own text is empty.
static strobj *S_userdef(int level, int node) {
    int numarg;
    subretnum = 0;
    strobj *name = walk(0, level, op(node, 1), &numarg, P_MIN);
    strobj *args = walk(1, level - 1, op(node, 2), &numarg, P_MIN);
    str_free(curargs);
    curargs = str_make(args->text);
    str_cat(curargs, u",");
    bool in_main = S_in_main;
    S_in_main = false;
    S_in_func = true;
    strobj *body = walk(0, level, op(node, 5), &numarg, P_MIN);
    S_in_func = false;
    S_in_main = in_main;
    subretnum += numarg;
    // A final "return x" is just "x": the value of the last statement.
    const tchar *t = body->text, *last = nullptr;
    for (const tchar *p = t; (p = instr(p, u"return ")) != nullptr; p++)
        last = p;
    if (last) {
        int ends = 0;
        for (const tchar *p = last; *p; p++)
            if (*p == ';' || *p == '}')
                ends++;
        if (ends == 1) {
            size_t at = size_t(last - t);
            std::memmove(body->text + at, body->text + at + 7,
                         (body->length - at - 7 + 1) * sizeof(tchar));
            body->length -= 7;
        }
    }
    strobj *s = str_make(u"\n");
    tab(s, level - 1);
    str_cat(s, u"sub ");
    str_scat(s, name);
    str_cat(s, u" {\n");
    tab(s, level);
    if (str_len(args)) {
        str_cat(s, u"local(");
        str_scat(s, args);
        str_cat(s, u") = @_;");
    }
    S_walkcat(s, 0, level, op(node, 3), &numarg, P_MIN);
    fixtab(s, level);
    S_walkcat(s, 0, level, op(node, 4), &numarg, P_MIN);
    fixtab(s, level);
    str_take(s, body);
    fixtab(s, level - 1);
    str_cat(s, u"}\n");
    tab(s, level - 1);
    str_take(subs, s);
    str_cat(name, u"(");
    hstore(symtab, name->text, str_make(subretnum ? u"1" : u""));
    str_free(name);
    str_free(args);
    return str_new(0);
}

// True when the body of a function in the subtree holds an exit.
static bool S_has_exit(int node);
static bool S_func_exit(int node) {
    if (!node || node_type(node) == STRING)
        return false;
    if (node_type(node) == USERDEF)
        return S_has_exit(op(node, 5));
    for (int i = 1; i <= node_len(node); i++)
        if (S_func_exit(op(node, i)))
            return true;
    return false;
}

// True when the subtree holds an exit statement.
static bool S_has_exit(int node) {
    if (!node || node_type(node) == STRING)
        return false;
    if (node_type(node) == EXIT)
        return true;
    for (int i = 1; i <= node_len(node); i++)
        if (S_has_exit(op(node, i)))
            return true;
    return false;
}

// The head of the main loop.  It reads no more once an exit in a BEGIN
// block was taken, or after getline reached the end of the input (a new
// read would start on standard input).  Arguments that BEGIN emptied or
// deleted name no file, as in awk; the label comes after them.
static void S_main_loop(strobj *str, bool begin_exit) {
    if (hfetch(symtab, u"ARGV[]"))
        str_cat(str, u"@ARGV = grep { defined($_) && $_ ne '' } @ARGV;\n");
    if (saw_line_op)
        str_cat(str, u"line: ");
    if (!begin_exit && !(saw_getline & 3)) {
        str_cat(str, u"while (<>)");
        return;
    }
    str_cat(str, u"while (");
    if (begin_exit)
        str_cat(str, u"!$gl_exit && ");
    if (saw_getline & 3)
        str_cat(str, u"!$gl_eof && ");
    str_cat(str, u"defined($_ = <>))");
}

static strobj *S_prog(int level, int node) {
    int numarg;
    // Field names of "-n": runs of letters, digits and "_", each starting
    // with a letter.
    nameary.assign(1, std::u16string());
    arymax = 0;
    if (namelist) {
        const tchar *s = namelist;
        auto alpha = [](tchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        auto word = [&](tchar c) { return alpha(c) || (c >= '0' && c <= '9') || c == '_'; };
        if (alpha(*s)) {
            while (*s) {
                std::u16string n;
                while (*s && word(*s))
                    n += *s++;
                nameary.push_back(n);
                arymax++;
                while (*s && !alpha(*s))
                    s++;
            }
        }
    }
    if (arymax > maxfld)
        maxfld = arymax;
    S_stores.clear();
    S_calls.clear();
    S_scan_calls(node);
    // what the environment and the command line give are strings
    S_note_array(u"ENVIRON");
    S_note_array(u"ARGV");
    S_scan_stores(node);
    opens = str_new(0);
    saw_open = saw_num = saw_srand = saw_fmt = saw_chr = saw_cmp = saw_gre = saw_logsqrt = saw_fsplit = saw_hsplit = saw_truth = saw_close = saw_fflush = saw_mod = false;
    subs = str_new(0);
    strobj *str = walk(0, level, op(node, 1), &numarg, P_MIN);

    if (do_split && need_entire && !absmaxfld)
        split_to_array = 1;
    // a store into a field rebuilds the record from all the fields
    if (lval_field) {
        do_chop = 1;
        if (!absmaxfld)
            split_to_array = 1;
    }
    if (!const_FS)
        const_FS = fswitch;
    if (saw_FS > 1 || saw_RS)
        const_FS = 0;
    if (saw_ORS && need_entire)
        do_chop = 1;

    // Every part is generated before the settings are written: generating
    // them finds out which settings the program needs.
    exit_direct = !op(node, 4);
    S_fexit_end = op(node, 4) && S_func_exit(node);
    exit_begin = op(node, 4) && op(node, 2) && (S_has_exit(op(node, 2)) || S_fexit_end);
    strobj *beg = nullptr;
    if (exit_begin) {
        beg = str_make(u"begin: {\n");
        tab(beg, level + 1);
        S_walkcat(beg, 0, level + 1, op(node, 2), &numarg, P_MIN);
        fixtab(beg, level);
        str_cat(beg, u"}");
    } else if (op(node, 2)) {
        beg = walk(0, level, op(node, 2), &numarg, P_MIN);
    }
    bool begin_exit = exit_begin;
    exit_direct = exit_begin = false;
    S_in_main = true;
    strobj *main = walk(0, level + 1, op(node, 3), &numarg, P_MIN);
    S_in_main = false;
    strobj *end = nullptr;
    if (op(node, 4)) {
        realexit = 1;
        end = walk(0, level, op(node, 4), &numarg, P_MIN);
    }

    if (fswitch) {
        str_cat(str, u"$FS = '");
        if (S_isre_meta(fswitch) || fswitch == '\'')
            str_cat(str, u"\\");
        str_chr(str, fswitch);
        str_cat(str, u"';\t\t# field separator from -F switch\n");
    } else if (saw_FS && !const_FS) {
        str_cat(str, u"$FS = ' ';\t\t# set field separator\n");
    }
    if (saw_OFS)
        str_cat(str, u"$, = ' ';\t\t# set output field separator\n");
    if (saw_ORS)
        str_cat(str, u"$\\ = \"\\n\";\t\t# set output record separator\n");
    if (saw_argv0)
        str_cat(str, u"$ARGV0 = $0;\t\t# remember what we ran as\n");
    if (saw_fmt)
        str_cat(str, u"$OFMT = $CONVFMT = '%.6g';\t\t# how numbers are written\n");
    if (str_len(str) > 20)
        str_cat(str, u"\n");

    if (beg) {
        str_take(str, beg);
        str_cat(str, u"\n\n");
    }
    // The END part sees the last record (its fields stay as the split left
    // them, the record is kept in the continue block, since the loop's
    // last read leaves $_ undefined)
    bool keep_last = end && instr(end->text, u"$_");
    if (S_fexit_end)
        str_cat(str, u"$gl_main = 1;\n");
    if (str_len(main) || (end && (keep_last || do_split))) {
        S_main_loop(str, begin_exit);
        str_cat(str, u" {\n");
        tab(str, level + 1);
        if ((saw_FS && !const_FS) || do_chop) {
            do_chop = 1;
            str_cat(str, u"chomp;\t# strip record separator\n");
            tab(str, level + 1);
        }
        if (do_split)
            emit_split(str, level + 1);
        str_take(str, main);
        fixtab(str, level);
        str_cat(str, u"}\n");
        // assignments given between the files take effect when the file
        // before them has been read
        str_cat(str, u"continue {\n    ");
        str_cat(str, assign_args(str) ? u"\n\twhile eof && " : u" while eof &&\n\t");
        str_cat(str, u"$ARGV[0] =~ /^([A-Za-z_][A-Za-z_0-9]*)=(.*)/ && shift;\n");
        // FNR starts again with each file, but the END part still sees
        // the count of the last one
        if (saw_FNR)
            str_cat(str, saw_getline & 3 ? u"    $FNRbase = $. if !$gl_eof && eof && !eof();\n"
                                         : u"    $FNRbase = $. if eof && !eof();\n");
        if (keep_last)
            str_cat(str, u"    $gl_last = $_;\n");
        str_cat(str, u"}\n");
        if (saw_getline & 3)
            str_cat(str, u"$gl_eof = 1;\n");
        if (keep_last)
            str_cat(str, u"$_ = $gl_last unless defined $_;\n");
    } else {
        str_free(main);
        // An END part runs after all the input has been read, so NR and
        // the last record are there even without line actions.
        if (old_awk || end) {
            S_main_loop(str, begin_exit);
            str_cat(str, u" { }\t\t# (no line actions)\n");
            if (saw_getline & 3)
                str_cat(str, u"$gl_eof = 1;\n");
        }
    }
    if (end) {
        str_cat(str, u"\n");
        tab(str, level);
        if (S_fexit_end)
            str_cat(str, u"$gl_end = 1;\n");
        str_take(str, end);
        str_cat(str, u"\n");
    }
    if (exitval)
        str_cat(str, u"exit $ExitValue;\n");
    if (str_len(subs)) {
        str_cat(str, u"\n");
        str_scat(str, subs);
    }
    for (int v = 0; v < 4; v++) {
        if (!(saw_getline & (1 << v)))
            continue;
        str_cat(str, u"\nsub Getline");
        S_num_cat(str, v);
        str_cat(str, u" {\n");
        if (v & 1)
            str_cat(str, v >= 2 ? u"    local($gl_ref) = shift;\n" : u"    local($gl_ref) = @_;\n");
        if (v >= 2) {
            str_cat(str, do_fancy_opens ? u"    &Pick('',@_);\n"
                                        : u"    local($gl_name, $gl_pipe);\n"
                                          u"    ($fh, $gl_name, $gl_pipe) = @_;\n"
                                          u"    &Open($fh, $gl_pipe ? '-|' : '<', $gl_name);\n");
            saw_open = true;
            // 1 for a record, 0 at the end, -1 when the file could not be
            // opened; NR stays the count of the main input
            str_cat(str, u"    $getline_ok = defined($gl_rec = <$fh>) ? 1 :\n");
            tab(str, level + 2);
            str_cat(str, u"defined(fileno($fh)) ? 0 : -1;\n    tell(ARGV);\n");
        } else {
            if (saw_FNR)
                str_cat(str, u"    $FNRbase = $. if eof;\n");
            // the main input is not read again once it has ended (a new
            // read would start on standard input)
            str_cat(str, u"    $getline_ok = !$gl_eof && defined($gl_rec = <>) ? 1 : 0;\n"
                         u"    $gl_eof = 1 unless $getline_ok;\n");
        }
        str_cat(str, u"    if ($getline_ok > 0) {\n");
        tab(str, level + 2);
        // getline gives the record without its separator even where the
        // main loop does not strip it
        str_cat(str, u"chomp($gl_rec);\n");
        tab(str, level + 2);
        if (v & 1) {
            str_cat(str, u"$$gl_ref = $gl_rec;\n");
        } else {
            str_cat(str, u"$_ = $gl_rec;\n");
            tab(str, level + 2);
            if (do_split)
                emit_split(str, level + 2);
        }
        fixtab(str, level + 1);
        str_cat(str, u"}\n    $getline_ok;\n}\n");
    }
    if (do_fancy_opens) {
        // Files are opened with an explicit mode, so that a name computed
        // from data is always a file name ("<", ">", ">>") or a command
        // (the two pipe forms), never both.
        // (a name read from is a handle of its own, apart from the same
        // name written to, as in awk)
        str_cat(str, u"\nsub Pick {\n    local($mode,$name,$pipe) = @_;\n    $fh = $mode eq '' ? \"<$name\" : $name;\n"
                     u"    $mode = $pipe ? '-|' : $mode eq '|' ? '|-' : $mode eq '' ? '<' : $mode;\n"
                     u"    &Open($fh, $mode, $name);\n}\n");
        saw_open = true;
    }
    if (saw_open) {
        // A file or command is opened at its first use.  awk's names of
        // the standard streams are the streams themselves (opening the
        // paths again would truncate a file both go to), written at once
        // as awk writes them.
        str_cat(str, u"\nsub Open {\n    local($handle, $mode, $name) = @_;\n"
                     u"    return 1 if $opened{$handle}++;\n"
                     u"    if ($mode =~ /^>/ && $name =~ m{^/dev/std(out|err)$}) {\n"
                     u"\t$| = 1 if $1 eq 'out';\n"
                     u"\topen($handle, '>&', $1 eq 'out' ? 'STDOUT' : 'STDERR') || return 0;\n"
                     u"\tselect((select($handle), $| = 1)[0]);\n"
                     u"\treturn 1;\n    }\n"
                     u"    # awk's names of standard input\n"
                     u"    if ($mode eq '<' && $name =~ m{^(-|/dev/stdin)$}) {\n"
                     u"\treturn open($handle, '<&', 'STDIN');\n    }\n"
                     u"    open($handle, $mode, $name);\n}\n"
                     u"\n# at the end standard output is written, then the files and\n"
                     u"# commands are closed (waiting for the commands), as awk does\n"
                     u"END {\n    local($?);\n    $| = 1;\n    close($_) foreach keys %opened;\n}\n");
    }
    // The other helper subroutines the translation uses.
    const struct { bool used; const char16_t *text; } helpers[] = {
        {saw_close, u"\nsub Close {\n    my($name) = @_;\n    my $r = -1;\n    local($?);\n"
                    u"    foreach my $h (\"<$name\", $name) {\n\tnext unless delete $opened{$h};\n"
                    u"\t$r = close($h) ? 0 : $? ? $? >> 8 : -1;\n    }\n    $r;\n}\n"},
        // standard output and every file and command open
        {saw_fflush, u"\nsub Fflush {\n    foreach my $h ('STDOUT', keys %opened) {\n"
                     u"\tmy $was = select($h);\n\tmy $unbuffered = $|;\n"
                     u"\t$| = 1;\n\t$| = $unbuffered;\n\tselect($was);\n    }\n    0;\n}\n"},
        // "%c" of a number is the byte of that code (its low eight bits),
        // of a string its first character
        {saw_chr, u"\nsub Chr {\n    my($c) = @_;\n    ($c =~ /^\\s*[-+]?\\.?\\d/ ? $c : ord($c)) & 255;\n}\n"},
        // srand gives the seed it replaces (awk starts from 1)
        // awk's comparison of values of unknown type: as numbers when both
        // look like numbers (a value never set is one), else as strings
        // (a string of digits alone is a number without asking the
        // matcher)
        {saw_cmp, u"\nsub Cmp {\n    return $_[0] cmp $_[1] unless !defined($_[0]) ||\n"
                  u"      ($_[0] =~ tr/0-9// || -1) == length($_[0]) ||\n"
                  u"      $_[0] =~ /^\\s*[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?\\s*$/;\n"
                  u"    return $_[0] cmp $_[1] unless !defined($_[1]) ||\n"
                  u"      ($_[1] =~ tr/0-9// || -1) == length($_[1]) ||\n"
                  u"      $_[1] =~ /^\\s*[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?\\s*$/;\n"
                  u"    $_[0] <=> $_[1];\n}\n"},
        // a computed gsub pattern that can match empty matches away from
        // where the last match ended, at the start, or not empty
        {saw_gre, u"\nsub Gre {\n    my($re) = @_;\n    return $re unless '' =~ /(?:$re)/;\n"
                  u"    \"(?:$re)(?!\\\\G)|(?:(?!\\\\G)|\\\\A)(?:$re)\";\n}\n"},
        // awk's log and sqrt give infinity or not-a-number outside
        // their domain; the language's die
        {saw_logsqrt, u"\nsub Log {\n    my($x) = @_;\n    $x > 0 ? log($x) : $x == 0 ? -9**9**9 : sin(9**9**9);\n}\n"
                      u"\nsub Sqrt {\n    my($x) = @_;\n    $x >= 0 ? sqrt($x) : sin(9**9**9);\n}\n"},
        // fields at a separator set while the program runs: a blank
        // splits at blanks, one other character is itself, the empty
        // string splits into characters, anything else is a pattern;
        // awk splits only at matches of a pattern that are not empty
        {saw_fsplit, u"\nsub Fsplit {\n    my($fs, $s) = @_;\n    return split(' ', $s) if $fs eq ' ';\n"
                     u"    return split(//, $s) if $fs eq '';\n"
                     u"    return split(/\\Q$fs\\E/, $s, -1) if length($fs) == 1;\n"
                     u"    '' =~ /(?:$fs)/ ? &Resplit($fs, $s) : split(/$fs/, $s, -1);\n}\n"
                     u"\nsub Resplit {\n    my($re, $s) = @_;\n    return () if $s eq '';\n    my($at, @f) = (0);\n"
                     u"    while ($s =~ /$re/g) {\n\tnext if $-[0] == $+[0];\n"
                     u"\tpush(@f, substr($s, $at, $-[0] - $at));\n\t$at = $+[0];\n    }\n"
                     u"    (@f, substr($s, $at));\n}\n"},
        // split into an array that is a hash: the keys 1 .. n; the count
        {saw_hsplit, u"\nsub Hsplit {\n    my $h = shift;\n    %$h = ();\n    my $n = 0;\n"
                     u"    $h->{++$n} = $_ foreach @_;\n    $n;\n}\n"},
        // awk's truth of a value from the input: a number other than 0
        // when it looks like one, else any text but the empty string
        {saw_truth, u"\nsub Truth {\n    return 0 unless defined($_[0]) && $_[0] ne '';\n"
                    u"    return $_[0] != 0 if ($_[0] =~ tr/0-9//) == length($_[0]);\n    return 1 unless\n"
                    u"      $_[0] =~ /^\\s*[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?\\s*$/;\n"
                    u"    $_[0] != 0;\n}\n"},
        {saw_srand, u"\nsub Srand {\n    my($old) = defined($gl_seed) ? $gl_seed : 1;\n"
                    u"    $gl_seed = @_ ? $_[0] : time;\n    srand($gl_seed);\n    $old;\n}\n"},
        // awk's remainder: the sign of the dividend, fractions kept (a
        // zero divisor dies as "%" does)
        {saw_mod, u"\nsub Mod {\n    my($x, $y) = @_;\n    return $x % $y if $y == 0;\n"
                  u"    if ($x == int($x) && $y == int($y) && abs($x) < 9e18 && abs($y) < 9e18) {\n"
                  u"\tmy $r = $x % $y;\n\t$r -= $y if $r && ($r < 0) != ($x < 0);\n\treturn $r;\n    }\n"
                  u"    require POSIX;\n    POSIX::fmod($x, $y);\n}\n"},
        {saw_num, u"\nsub Num {\n    my($n, $fmt) = @_;\n    return '' unless defined $n;\n"
                  u"    $n == int($n) && abs($n) < 9.2e18 ? sprintf('%d', $n) : sprintf($fmt, $n);\n}\n"},
        // awk runs the command through the shell and gives its exit
        // status, or 256 and the signal number for a command killed
        {saw_system != 0, u"\nsub System {\n    system('/bin/sh', '-c', @_);\n"
                          u"    $? & 127 ? 256 + ($? & 127) : $? >> 8;\n}\n"},
        {saw_subst != 0, u"\nsub _Subst {\n    my($repl, $match) = @_;\n"
                         u"    $repl =~ s/\\\\?&/length($&) == 1 ? $match : '&'/eg;\n"
                         u"    $repl;\n}\n"},
    };
    for (auto &h : helpers)
        if (h.used)
            str_cat(str, h.text);
    return str;
}
