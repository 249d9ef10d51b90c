// Type inference and the arguments of user functions.
//
// awk has one kind of scalar; the language compares numbers and strings
// with different operators and passes arrays by glob.  `prewalk` visits the
// whole tree once before code generation and records in `symtab` the simple
// variables used as numbers and the user functions that return numbers.
// While parsing, the grammar actions use `rememberargs`, `aryrefarg` and
// `fixfargs` to find formal arguments used as arrays (`curarghash`), and
// `fixrargs` makes the matching actual arguments globs.
#include "tqconv.h"

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

// For each function's formal argument used as an array ("name:position"),
// its name; and for each such name, the arrays the calls pass in its
// place.
static std::map<std::u16string, std::u16string> S_formal_name;
static std::map<std::u16string, std::set<std::u16string>> S_formal_actuals;

int subretnum;

static inline int op(int node, int k) { return ops[node + k].ival; }

static std::u16string S_name(int node) {
    int dummy;
    strobj *s = walk(0, 0, node, &dummy, 0);
    std::u16string r = s->text;
    str_free(s);
    return r;
}

static std::u16string S_argkey(const tchar *name, int pos) {
    std::u16string k = name;
    k += u':';
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", pos);
    k += widen(buf);
    return k;
}

static bool S_numary(const std::u16string &name) {
    strobj *v = hfetch(symtab, (name + u"[]").c_str());
    return v && teq(str_2ptr(v), u"1");
}

// After the walk: a formal argument and the arrays passed in its place are
// indexed alike, so that the function sees their elements.  When every
// call gives an array split fills (numerically indexed), the formal is
// indexed as those are; when the calls give it such arrays and others too
// (or the formal is already a hash), those arrays become hashes, which
// split fills with the keys 1 .. n.  A formal made a hash stays one, so
// the changes spread through functions passing their arguments on and
// come to an end.  ARGV stays as it is.
void prewalk_arrays() {
    std::set<std::u16string> hashes;
    for (bool changed = true; changed;) {
        changed = false;
        for (auto &f : S_formal_actuals) {
            int num = 0, other = 0;
            for (auto &a : f.second)
                (S_numary(a) ? num : other)++;
            if (!num)
                continue;
            if (!other && !hashes.count(f.first)) {
                if (!S_numary(f.first)) {
                    hstore(symtab, (f.first + u"[]").c_str(), str_make(u"1"));
                    changed = true;
                }
                continue;
            }
            hashes.insert(f.first);
            for (const std::u16string &a : f.second) {
                if (a != u"ARGV" && S_numary(a)) {
                    hstore(symtab, (a + u"[]").c_str(), str_new(0));
                    hashes.insert(a);
                    changed = true;
                }
            }
            if (S_numary(f.first)) {
                hstore(symtab, (f.first + u"[]").c_str(), str_new(0));
                changed = true;
            }
        }
    }
    prewalk_reset();
}

void prewalk_reset() {
    S_formal_name.clear();
    S_formal_actuals.clear();
}

// The arguments of a list (a COMMA tree), in order.
static void S_args(int arg, std::vector<int> &out) {
    if (!arg)
        return;
    if (node_type(arg) == COMMA) {
        S_args(op(arg, 1), out);
        S_args(op(arg, 3), out);
    } else {
        out.push_back(arg);
    }
}

static void S_find_defs(int node, std::vector<int> &defs) {
    if (!node || node_type(node) == STRING)
        return;
    if (node_type(node) == USERDEF)
        defs.push_back(node);
    for (int i = 1; i <= node_len(node); i++)
        S_find_defs(op(node, i), defs);
}

// A call in a function's body that hands one of the function's formal
// arguments on: the formal's node, its position, and whose it is.
struct S_handed {
    int def;
    int formal;
    int position;
};

// Every call in the body of def (a USERDEF) that passes one of its
// formals, by the called function's "name:position".
static void S_find_hands(int def, const std::vector<int> &formals, int node,
                         std::map<std::u16string, std::vector<S_handed>> &hands) {
    if (!node || node_type(node) == STRING)
        return;
    if (node_type(node) == USERFUN && op(node, 2)) {
        std::u16string callee = S_name(op(node, 1));
        std::vector<int> actuals;
        S_args(op(node, 2), actuals);
        for (size_t p = 0; p < actuals.size(); p++) {
            int a = actuals[p];
            if (node_type(a) != VAR || node_len(a) != 1)
                continue;
            std::u16string an = S_name(op(a, 1));
            for (size_t f = 0; f < formals.size(); f++)
                if (node_type(formals[f]) == VAR && S_name(op(formals[f], 1)) == an)
                    hands[S_argkey(callee.c_str(), int(p))].push_back({def, formals[f], int(f)});
        }
    }
    for (int i = 1; i <= node_len(node); i++)
        S_find_hands(def, formals, op(node, i), hands);
}

// Before the walk: awk passes arrays by reference whatever a function does
// with them, so a formal argument that a function only hands on to another
// function, in a place that takes an array, is an array too; and so on
// along a chain of functions handing it on, defined in any order (a work
// list of the places that became arrays).
void prewalk_handed_arrays(int root) {
    std::vector<int> defs;
    S_find_defs(root, defs);
    std::map<std::u16string, std::vector<S_handed>> hands;
    for (int def : defs) {
        std::vector<int> formals;
        S_args(op(def, 2), formals);
        S_find_hands(def, formals, op(def, 5), hands);
    }
    std::vector<std::u16string> work;
    for (auto &h : hands) {
        strobj *v = hfetch(curarghash, h.first.c_str());
        if (v && teq(str_2ptr(v), u"*"))
            work.push_back(h.first);
    }
    while (!work.empty()) {
        std::u16string place = work.back();
        work.pop_back();
        auto it = hands.find(place);
        if (it == hands.end())
            continue;
        for (const S_handed &h : it->second) {
            int fn = h.formal;
            if (node_type(fn) != VAR)
                continue;  // already an array
            ops[fn].ival = STAR | (node_len(fn) << 8);
            std::u16string key = S_argkey(ops[op(h.def, 1) + 1].cval, h.position);
            hstore(curarghash, key.c_str(), str_make(u"*"));
            S_formal_name[key] = S_name(op(fn, 1));
            std::fprintf(stderr, "Adding %s\n", nar(key.c_str()).c_str());
            work.push_back(key);
        }
    }
}

void numericize(int node) {
    if (node && node_type(node) == VAR && node_len(node) == 1)
        hstore(symtab, S_name(op(node, 1)).c_str(), str_make(u"1"));
}

void rememberargs(int arg) {
    if (!arg)
        return;
    int type = node_type(arg);
    if (type == COMMA) {
        rememberargs(op(arg, 1));
        rememberargs(op(arg, 3));
    } else if (type == VAR) {
        hstore(curarghash, S_name(op(arg, 1)).c_str(), str_new(0));
    } else {
        Myfatal("panic: unknown argument type %d, line %d\n", type, line);
    }
}

int aryrefarg(int arg) {
    if (node_type(arg) != STRING)
        Myfatal("panic: aryrefarg %d, line %d\n", node_type(arg), line);
    const tchar *name = ops[arg + 1].cval;
    // every name used as an array, for length(name) and delete name
    std::u16string key = name;
    key += u"{}";
    hstore(symtab, key.c_str(), str_make(u"1"));
    if (hfetch(curarghash, name))
        hstore(curarghash, name, str_make(u"*"));
    return arg;
}

int fixfargs(int name, int arg, int prevargs) {
    if (!arg)
        return prevargs;
    int type = node_type(arg);
    if (type == COMMA) {
        int n = fixfargs(name, op(arg, 1), prevargs);
        return fixfargs(name, op(arg, 3), n);
    }
    if (type != VAR)
        Myfatal("panic: unknown argument type %d, arg %d, line %d\n", type, prevargs + 1, line);
    std::u16string an = S_name(op(arg, 1));
    strobj *v = hfetch(curarghash, an.c_str());
    if (v && teq(str_2ptr(v), u"*")) {
        hstore(curarghash, an.c_str(), str_new(0));
        ops[arg].ival = STAR | (node_len(arg) << 8);
        std::u16string key = S_argkey(ops[name + 1].cval, prevargs);
        hstore(curarghash, key.c_str(), str_make(u"*"));
        S_formal_name[key] = an;
        std::fprintf(stderr, "Adding %s\n", nar(key.c_str()).c_str());
    }
    return prevargs + 1;
}

int fixrargs(const tchar *name, int arg, int prevargs) {
    if (!arg)
        return prevargs;
    int type = node_type(arg);
    if (type == COMMA) {
        int n = fixrargs(name, op(arg, 1), prevargs);
        return fixrargs(name, op(arg, 3), n);
    }
    std::u16string key = S_argkey(name, prevargs);
    strobj *v = hfetch(curarghash, key.c_str());
    if (v && teq(str_2ptr(v), u"*")) {
        if (type == VAR || type == STAR) {
            ops[arg].ival = STAR | (node_len(arg) << 8);
            // the caller's variable is an array too
            std::u16string a = ops[op(arg, 1) + 1].cval;
            std::u16string numkey = a + u"[]";
            strobj *num = hfetch(symtab, numkey.c_str());
            auto formal = S_formal_name.find(key);
            if (formal != S_formal_name.end()) {
                S_formal_actuals[formal->second].insert(a);
                // a formal that split fills makes the caller's array one
                // that split fills
                std::u16string fkey = formal->second + u"[]";
                strobj *fnum = hfetch(symtab, fkey.c_str());
                if (fnum && teq(str_2ptr(fnum), u"1") && !(num && teq(str_2ptr(num), u"1")))
                    hstore(symtab, numkey.c_str(), str_make(u"1"));
            }
            a += u"{}";
            hstore(symtab, a.c_str(), str_make(u"1"));
        }
        else
            Myfatal("Can't pass expression by reference as arg %d of %s\n", prevargs + 1,
                    nar(name).c_str());
    }
    return prevargs + 1;
}

// Visits a subtree; returns 0 for an absent node, else 1, and sets
// *numericptr when the node's value is a number.  numit says that the
// node's value is used as a number (a simple variable so used is marked).
int prewalk(int numit, int level, int node, int *numericptr) {
    int numarg, numeric = 0;
    if (!node) {
        *numericptr = 0;
        return 0;
    }
    int type = node_type(node);
    int len = node_len(node);
    switch (type) {
    case PROG:
        prewalk(0, level, op(node, 1), &numarg);
        if (op(node, 2))
            prewalk(0, level, op(node, 2), &numarg);
        prewalk(0, level + 1, op(node, 3), &numarg);
        if (op(node, 4))
            prewalk(0, level, op(node, 4), &numarg);
        break;
    case HUNK:
        if (len == 1) {
            prewalk(0, level, op(node, 1), &numarg);
        } else if (op(node, 1)) {
            prewalk(0, level, op(node, 1), &numarg);
            prewalk(0, level + 1, op(node, 2), &numarg);
        } else {
            prewalk(0, level, op(node, 2), &numarg);
        }
        break;
    case BLOCK:
        if (len == 2)
            prewalk(0, level, op(node, 2), &numarg);
        prewalk(0, level + 1, op(node, 1), &numarg);
        break;
    case CPAREN:
    case RPAREN:
    case MPAREN:
    case PAREN:
        prewalk(numit, level, op(node, 1), &numeric);
        break;
    case CANDAND:
    case COROR:
    case CNOT:
    case RELOP:
    case MATCHOP:
        for (int i = 1; i <= len; i++)
            prewalk(0, level, op(node, i), &numarg);
        numeric = 1;
        break;
    case ASSIGN: {
        prewalk(0, level, op(node, 2), &numarg);
        prewalk(0, level, op(node, 1), &numarg);
        prewalk(0, level, op(node, 3), &numeric);
        bool compound = tlen(ops[op(node, 1) + 1].cval) > 1;
        if (numeric || compound) {
            numericize(op(node, 2));
            if (!numeric)
                numericize(op(node, 3));
        }
        break;
    }
    case ADD:
    case SUBTRACT:
    case MULT:
    case DIV:
    case MOD:
    case POW:
    case POSTINCR:
    case POSTDECR:
    case PREINCR:
    case PREDECR:
    case UMINUS:
    case UPLUS:
        for (int i = 1; i <= len; i++)
            prewalk(1, level, op(node, i), &numarg);
        numeric = 1;
        break;
    case RANGE:
        prewalk(1, level, op(node, 1), &numarg);
        prewalk(1, level, op(node, 2), &numarg);
        break;
    case SUBSTR:
        prewalk(0, level, op(node, 1), &numarg);
        for (int i = 2; i <= len; i++)
            prewalk(1, level, op(node, i), &numarg);
        break;
    case EXIT:
        if (len)
            prewalk(1, level, op(node, 1), &numarg);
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
        if (len)
            prewalk(type != LENGTH && type != SYSTEM, level, op(node, 1), &numarg);
        numeric = 1;
        break;
    case SPLIT:
        prewalk(0, level, op(node, 2), &numarg);
        if (len == 3)
            prewalk(0, level, op(node, 3), &numarg);
        prewalk(0, level, op(node, 1), &numarg);
        numeric = 1;
        break;
    case INDEX:
    case MATCH:
    case NUM:
        for (int i = 1; i <= len; i++)
            prewalk(0, level, op(node, i), &numarg);
        numeric = 1;
        break;
    case SUB:
    case GSUB:
        if (len == 3)
            prewalk(0, level, op(node, 3), &numarg);
        prewalk(0, level, op(node, 2), &numarg);
        prewalk(0, level, op(node, 1), &numarg);
        numeric = 1;
        break;
    case PRINT:
    case PRINTF:
        if (len == 3) {
            prewalk(0, level, op(node, 3), &numarg);
            prewalk(0, level, op(node, 2), &numarg);
        }
        prewalk(0, level, op(node, 1), &numarg);
        break;
    case VAR:
    case DELETE:
    case DEFINED:
    case STAR:
        prewalk(0, level, op(node, 1), &numarg);
        if (len == 2)
            prewalk(0, level, op(node, 2), &numarg);
        else if (numit && type == VAR)
            numericize(node);
        break;
    case USERFUN: {
        std::u16string name = S_name(op(node, 1));
        fixrargs(name.c_str(), op(node, 2), 0);
        prewalk(0, level, op(node, 2), &numarg);
        name += u'(';
        strobj *v = hfetch(symtab, name.c_str());
        numeric = v ? int(std::atof(nar(str_2ptr(v)).c_str())) : 0;
        break;
    }
    case USERDEF: {
        subretnum = 0;
        int dummy;
        strobj *ns = walk(0, level - 1, op(node, 1), &dummy, 0);
        std::u16string name = ns->text;
        str_free(ns);
        prewalk(0, level, op(node, 2), &numarg);
        prewalk(0, level, op(node, 4), &numarg);
        prewalk(0, level + 1, op(node, 5), &numarg);
        name += u'(';
        hstore(symtab, name.c_str(), str_make(subretnum || numarg == 1 ? u"1" : u""));
        break;
    }
    case RETURN:
        if (len) {
            prewalk(0, level, op(node, 1), &numarg);
            if (numarg)
                subretnum = 1;
        }
        break;
    case GETLINE:
    case STRING:
    case SNEWLINE:
    case NEWLINE:
    case COMMENT:
    case SEMICOLON:
    case SCOMMENT:
    case BREAK:
    case NEXT:
    case CONTINUE:
    case RAND:
        break;
    default:
        if (len > 5)
            Myfatal("Garbage length in prewalk");
        for (int i = 1; i <= len; i++)
            prewalk(0, level, op(node, i), &numarg);
        break;
    }
    *numericptr = numeric;
    return 1;
}
